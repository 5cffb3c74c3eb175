// Command 259: the graph utility's sub-commands reach the engine's
// media-player host with their arguments, or answer without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/forwarded_operations.h"
#include "core/media_player_host.h"
#include "graph/graph_builder.h"
#include "graph/graph_utility.h"
#include "graph_test_kit.h"
#include "types/text.h"

namespace graphtest {
namespace {

// Each operation appends one line to the log and returns its own number, 11 to 22, so a test sees
// both what reached the host and that its result came back unchanged.
class RecordingHost : public CWmpHost {
 public:
  std::vector<std::string> log;
  HRESULT SetUiMode(BSTR mode) override {
    log.push_back("uiMode " + lumi::Utf16ToUtf8(mode ? mode : u""));
    // The string belongs to the host once passed, so it is freed here, after its text has been
    // copied into the log.
    SysFreeString(mode);
    return 11;
  }
  HRESULT Play(int32_t index) override { return log.push_back("play " + std::to_string(index)), 12; }
  HRESULT AttachWindows(uint32_t flags) override { return log.push_back("attach " + std::to_string(flags)), 13; }
  HRESULT DetachWindows(uint32_t flags) override { return log.push_back("detach " + std::to_string(flags)), 14; }
  HRESULT GetRateCaps(int32_t* forward, int32_t* backward, int32_t* available) override {
    // Shows which of the three pointers were given: "caps --a" means that only the last one was
    // not null.
    log.push_back(std::string("caps ") + (forward ? "f" : "-") + (backward ? "b" : "-") + (available ? "a" : "-"));
    if (available) *available = 1;
    return 15;
  }
  HRESULT SetPlayerFilterOption(uintptr_t a, uintptr_t b) override {
    return log.push_back("option " + std::to_string(a) + " " + std::to_string(b)), 16;
  }
  HRESULT SetStretchToFit(int32_t flag) override { return log.push_back("stretch " + std::to_string(flag)), 17; }
  HRESULT HasVideoWindow(int32_t* flag) override {
    *flag = 1;
    return log.push_back("video"), 18;
  }
  HRESULT GetPlayerFilterFlags(uint32_t* flags) override {
    *flags = 0x15;
    return log.push_back("flags"), 19;
  }
  HRESULT SetPlayerFilterMode(int32_t mode) override { return log.push_back("mode " + std::to_string(mode)), 20; }
  HRESULT SetPlayerFilterMode2(int32_t mode) override { return log.push_back("mode2 " + std::to_string(mode)), 21; }
  HRESULT ApplyDisplaySetting(int32_t kind, uint32_t* data) override {
    // Only the first word of the data is logged, so {1, 999, 7, 0} with kind 2 gives "display 2
    // 1".
    return log.push_back("display " + std::to_string(kind) + " " + std::to_string(data[0])), 22;
  }
};

// The members are built in this order because the builder takes the engine's address and the
// utility the builder's. The host stays unconnected until a test sets engine.mediaPlayer.
class MediaPlayerHostCommand : public ::testing::Test {
 protected:
  HRESULT Run(intptr_t sub, intptr_t argument) {
    return TGraphUtilityOps::MediaPlayerHostCommand(&utility, sub, argument);
  }
  FakeEngine engine;
  TQVGraphBuilder builder{&engine};
  TGraphUtility utility{&builder};
  RecordingHost host;
};

TEST_F(MediaPlayerHostCommand, WithoutAHostEverySubCommandFails) {
  // With a host set, 0 and 10 give E_NOTIMPL and 1 and 9 give E_POINTER for the same null
  // argument, so E_FAIL here shows that the host is checked first.
  for (intptr_t sub : {0, 1, 3, 9, 10}) EXPECT_EQ(Run(sub, 0), E_FAIL) << sub;
}

TEST_F(MediaPlayerHostCommand, EachSubCommandReachesItsHostOperation) {
  engine.mediaPlayer = &host;
  const char mini[] = "mini";
  // The second word has its top bit set: it must reach the host as 4294967295, widened without a
  // sign.
  uint32_t words[2] = {7, 0xFFFFFFFFu};
  int32_t available = 0, video = 0;
  EXPECT_EQ(Run(1, reinterpret_cast<intptr_t>(mini)), 11);
  // The sign must survive the way from intptr_t to int32_t.
  EXPECT_EQ(Run(3, -1), 12);
  EXPECT_EQ(Run(4, 3), 13);
  EXPECT_EQ(Run(5, 2), 14);
  EXPECT_EQ(Run(6, reinterpret_cast<intptr_t>(&available)), 15);
  EXPECT_EQ(Run(6, 0), 15);  // the flag's place may be null: the host takes it
  EXPECT_EQ(Run(7, reinterpret_cast<intptr_t>(words)), 16);
  EXPECT_EQ(Run(8, 1), 17);
  EXPECT_EQ(Run(9, reinterpret_cast<intptr_t>(&video)), 18);
  EXPECT_EQ(available, 1);
  EXPECT_EQ(video, 1);
  EXPECT_EQ(host.log, (std::vector<std::string>{"uiMode mini", "play -1", "attach 3", "detach 2", "caps --a", "caps ---",
                                                "option 7 4294967295", "stretch 1", "video"}));
}

TEST_F(MediaPlayerHostCommand, UnknownAndNullArgumentsCallNothing) {
  engine.mediaPlayer = &host;
  for (intptr_t sub : {0, 2, 10}) EXPECT_EQ(Run(sub, 0), E_NOTIMPL) << sub;
  // These sub-commands read or write through their argument, so null is refused before the host is
  // called, unlike sub-command 6 above.
  for (intptr_t sub : {1, 7, 9}) EXPECT_EQ(Run(sub, 0), E_POINTER) << sub;
  EXPECT_TRUE(host.log.empty());
}

// The display commands 128, 129, 145 and 337 take the host's operations on
// the media-player path, with their arguments as the command gives them.
TEST_F(MediaPlayerHostCommand, DisplayCommandsGoToTheHost) {
  engine.mediaPlayer = &host;
  uint32_t mask = 0;
  uint32_t record[4] = {1, 999, 7, 0};
  EXPECT_EQ(TGraphUtilityOps::GetVideoMixerState(&utility, &mask), 19);
  // 17 goes to SetPlayerFilterMode2, while SetFilterMode below reaches SetPlayerFilterMode; the
  // results 21 and 20 keep the two apart.
  EXPECT_EQ(TGraphUtilityOps::ApplyDisplayMode(&utility, 17), 21);
  EXPECT_EQ(TGraphUtilityOps::ApplyDisplayResolution(&utility, 2, reinterpret_cast<intptr_t>(record)), 22);
  EXPECT_EQ(TGraphUtilityOps::SetFilterMode(&utility, 6), 20);
  EXPECT_EQ(mask, 0x15u);
  EXPECT_EQ(host.log, (std::vector<std::string>{"flags", "mode2 17", "display 2 1", "mode 6"}));
}

}  // namespace
}  // namespace graphtest
