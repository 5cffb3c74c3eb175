/*
 * Registers message texts and checks that each gets one value from 0xC000 to 0xFFFF that other
 * processes get too. The search for a free value starts at a candidate derived from the text and
 * moves up past taken and fixed values, so the tests try generated texts until one has the
 * candidate they need. A forked child registers a text and sends its value back through a pipe for
 * comparison. The last test asks a published window over a separate bus connection.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <set>
#include <string>

#include "bus/bus_window.h"
#include "support/child_process.h"
#include "support/private_bus.h"
#include "types/hresult.h"

namespace {

// The value another process of the session gets for `text`.
UINT ValueInChild(const char* text) {
  int out[2];
  if (pipe(out) != 0) return 0;
  const pid_t pid = fork();
  if (pid == 0) {
    const UINT value = RegisterWindowMessageA(text);
    (void)!write(out[1], &value, sizeof(value));
    _exit(0);
  }
  // The parent must close its copy of the write end. Otherwise a child that dies before writing
  // would leave the read below waiting forever.
  close(out[1]);
  UINT value = 0;
  // 0 is also what a failed registration returns, so callers see one failure value for both cases.
  if (read(out[0], &value, sizeof(value)) != sizeof(value)) value = 0;
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return value;
}

// A text whose search for a free value starts at `wanted`.
std::string TextStartingAt(UINT wanted) {
  // The loop has no limit. The range holds 0x4000 = 16384 values, so with evenly spread candidates
  // a hit takes about that many tries on average.
  for (int i = 0;; ++i) {
    const std::string text = "probe" + std::to_string(i);
    if (lumi::bus::FirstRegisteredMessageCandidate(text) == wanted) return text;
  }
}

TEST(RegisteredMessage, OneValuePerTextForTheWholeSession) {
  const UINT taskbar = RegisterWindowMessageW(u"TaskbarCreated");
  EXPECT_GE(taskbar, 0xC000u);
  EXPECT_LE(taskbar, 0xFFFFu);
  EXPECT_EQ(RegisterWindowMessageA("taskbarcreated"), taskbar);  // names fold ASCII case
  const UINT busy = RegisterWindowMessageW(u"{721E3A5C-CBC3-43d2-9C98-D3FFDC41212B}");
  EXPECT_NE(busy, taskbar);
  // Another process reads the same table, and a text it registers first is
  // the one this process then gets.
  EXPECT_EQ(ValueInChild("TASKBARCREATED"), taskbar);
  const UINT child_first = ValueInChild("QVAUDWIZARD_MSG_LAUNCH_QVAPP");
  ASSERT_NE(child_first, 0u);
  EXPECT_EQ(RegisterWindowMessageW(u"QVAUDWIZARD_MSG_LAUNCH_QVAPP"), child_first);
}

TEST(RegisteredMessage, NeverTheAgentsFixedMessagesAndNoTwoTextsShareAValue) {
  for (UINT fixed : {0xC500u, 0xC600u}) {
    const UINT value = RegisterWindowMessageA(TextStartingAt(fixed).c_str());
    // Both fixed values are stepped over: a search starting at 0xC500 ends at 0xC501.
    EXPECT_EQ(value, fixed + 1);
  }
  // Two texts that start at the same value: the second takes the next one.
  const std::string first = TextStartingAt(0xD123);
  std::string second;
  for (int i = 0; second.empty(); ++i) {
    // Another prefix keeps this text different from the first. The same text would simply get its
    // old value again.
    const std::string text = "other" + std::to_string(i);
    if (lumi::bus::FirstRegisteredMessageCandidate(text) == 0xD123) second = text;
  }
  // The order matters: the first text takes 0xD123, which pushes the second to 0xD124.
  EXPECT_EQ(RegisterWindowMessageA(first.c_str()), 0xD123u);
  EXPECT_EQ(RegisterWindowMessageA(second.c_str()), 0xD124u);
  // The last value wraps to the first.
  EXPECT_EQ(RegisterWindowMessageA(TextStartingAt(0xFFFF).c_str()), 0xFFFFu);
  const std::string wraps = [] {
    for (int i = 0;; ++i) {
      const std::string text = "wrap" + std::to_string(i);
      if (lumi::bus::FirstRegisteredMessageCandidate(text) == 0xFFFF) return text;
    }
  }();
  // 0xFFFF was taken by this process just above, so the child has to see that entry before it can
  // wrap to 0xC000.
  EXPECT_EQ(ValueInChild(wraps.c_str()), 0xC000u);
}

TEST(RegisteredMessage, RefusesEmptyMissingAndOverlongTexts) {
  SetLastError(0);
  EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
  // The longest accepted text has 255 characters.
  EXPECT_EQ(RegisterWindowMessageA(std::string(256, 'x').c_str()), 0u);
  EXPECT_NE(RegisterWindowMessageA(std::string(255, 'x').c_str()), 0u);
}

TEST(RegisteredMessage, OutsideProgramsAskAPublishedWindow) {
  lumi::test::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.lpszClassName = "RegisteredMessageTest";
  RegisterClassA(&window_class);
  HWND window = CreateWindowExA(0, "RegisteredMessageTest", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(lumi::bus::PublishWindow(window, "RegisteredMessageTest", ""));
  const std::string name = lumi::bus::FindWindow("RegisteredMessageTest", nullptr);
  ASSERT_FALSE(name.empty());

  sd_bus* client = nullptr;
  // A connection of its own makes this client independent of the one that publishes the window.
  ASSERT_GE(sd_bus_open_user(&client), 0);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  ASSERT_GE(sd_bus_call_method(client, name.c_str(), "/org/lumidisc/Window", "org.lumidisc.Window1", "RegisterMessage",
                               &error, &reply, "s", "{380F7D96-CE39-48f4-8C6A-775B0749B9BD}"),
            0);
  uint32_t value = 0;
  // The value stays 0 if the reply holds no unsigned number, and the comparison below then fails.
  sd_bus_message_read(reply, "u", &value);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(client);
  // The texts differ in the case of one letter, 48f4 against 48F4, so the bus method must fold
  // case as the local call does.
  EXPECT_EQ(value, RegisterWindowMessageW(u"{380F7D96-CE39-48F4-8C6A-775B0749B9BD}"));
  lumi::bus::UnpublishWindow(window);
  DestroyWindow(window);
}

}  // namespace
