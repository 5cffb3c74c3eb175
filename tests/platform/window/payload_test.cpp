/*
 * Checks how long data posted along with a message stays alive. The test hands over its shared_ptr
 * with the post, lParam points at the object, and a weak_ptr shows when the last owner lets go.
 * The payload outlives its own dispatch and is released when a later message is retrieved, or when
 * its window is destroyed first. The window procedure reports through globals, which are read
 * after DispatchMessageW returns.
 */
#include <gtest/gtest.h>

#include <memory>

#include "window/window.h"

namespace {

std::weak_ptr<const void> g_watched;
bool g_alive_in_procedure = false;
int g_value_in_procedure = 0;

// Only WM_APP takes the recording branch; other messages go straight to DefWindowProcW.
LRESULT Record(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_APP) {
    // Retrieving further messages inside the procedure must not free it.
    MSG other;
    // Empties the queue before the payload is read, because retrieving a message is what normally
    // releases the previous payload.
    while (PeekMessageW(&other, nullptr, 0, 0, PM_REMOVE)) {
    }
    g_alive_in_procedure = !g_watched.expired();
    g_value_in_procedure = *reinterpret_cast<const int*>(lparam);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND MakeWindow() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = Record;
  window_class.lpszClassName = u"PayloadTest";
  RegisterClassW(&window_class);
  return CreateWindowExW(0, u"PayloadTest", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

TEST(PostMessageWithPayload, LivesUntilDispatchedAndTheNextMessageIsRetrieved) {
  HWND window = MakeWindow();
  auto payload = std::make_shared<int>(42);
  g_watched = payload;
  // Moving the pointer leaves the test without a reference of its own, which would keep g_watched
  // from expiring.
  ASSERT_TRUE(lumi::PostMessageWithPayload(window, WM_APP, 1, std::move(payload)));
  // Gives the loop inside Record a message to retrieve while the payload is in use.
  PostMessageW(window, WM_USER, 0, 0);
  MSG msg;
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_FALSE(g_watched.expired());
  DispatchMessageW(&msg);
  EXPECT_TRUE(g_alive_in_procedure);
  EXPECT_EQ(g_value_in_procedure, 42);
  EXPECT_TRUE(g_watched.expired());  // the procedure retrieved the next one, the dispatch is over
}

TEST(PostMessageWithPayload, OutlivesADispatchThatRetrievesNothingUntilTheNextRetrieval) {
  HWND window = MakeWindow();
  auto payload = std::make_shared<int>(5);
  std::weak_ptr<const void> watched = payload;
  // WM_APP + 1 avoids the retrieving branch of Record, so nothing is taken from the queue during
  // dispatch.
  ASSERT_TRUE(lumi::PostMessageWithPayload(window, WM_APP + 1, 0, std::move(payload)));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DispatchMessageW(&msg);  // the procedure takes nothing further
  EXPECT_FALSE(watched.expired());
  DispatchMessageW(&msg);  // so lParam still points at live data
  EXPECT_FALSE(watched.expired());
  PostMessageW(window, WM_USER, 0, 0);
  MSG next;
  ASSERT_TRUE(PeekMessageW(&next, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_FALSE(watched.expired());  // a look without taking keeps it
  ASSERT_TRUE(PeekMessageW(&next, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(watched.expired());
  DestroyWindow(window);
}

TEST(PostMessageWithPayload, ItsReleaseMayPostToTheSameQueue) {
  HWND window = MakeWindow();
  // The record posts a follow-up when it goes, as a completion record would.
  std::shared_ptr<const void> payload(new int(3), [window](const void* p) {
    // The deleter runs inside the PeekMessageW that drops the last reference, so posting to the
    // same queue has to work from there. The cast is needed because a void pointer cannot be
    // deleted.
    delete static_cast<const int*>(p);
    PostMessageW(window, WM_USER + 7, 0, 0);
  });
  ASSERT_TRUE(lumi::PostMessageWithPayload(window, WM_APP + 1, 0, std::move(payload)));
  PostMessageW(window, WM_USER, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DispatchMessageW(&msg);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // releases the record
  // WM_USER was queued before the release, so it comes ahead of the follow-up.
  EXPECT_EQ(static_cast<UINT>(WM_USER), msg.message);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_USER + 7), msg.message);
  DestroyWindow(window);
}

TEST(PostMessageWithPayload, DroppedWithItsWindowAndRefusedForNoWindow) {
  HWND window = MakeWindow();
  auto payload = std::make_shared<int>(7);
  g_watched = payload;
  ASSERT_TRUE(lumi::PostMessageWithPayload(window, WM_APP, 1, std::move(payload)));
  DestroyWindow(window);
  // The message was never retrieved; destroying the window alone dropped it and its payload.
  EXPECT_TRUE(g_watched.expired());
  EXPECT_FALSE(lumi::PostMessageWithPayload(window, WM_APP, 1, std::make_shared<int>(1)));
  // A broadcast is refused too, as it names no single window.
  EXPECT_FALSE(lumi::PostMessageWithPayload(HWND_BROADCAST, WM_APP, 1, std::make_shared<int>(1)));
}

}  // namespace
