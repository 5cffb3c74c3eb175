// Window classes, window lifetime, properties and lookup.
#include <gtest/gtest.h>

#include "sync/sync.h"
#include "types/hresult.h"
#include "window/window.h"
#include "window_fixture.h"

namespace {

using lumi::test::Handler;
using lumi::test::MakeWindow;
using lumi::test::TestClassName;

// Serves the classes registered in this file, whose windows carry no Handler.
LRESULT Plain(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

using Messages = std::vector<UINT>;

TEST(WindowClassTest, ANameExistsOnceInTheProcessWhateverItsCase) {
  WNDCLASSW wide{};
  wide.style = 0x0008;
  wide.lpfnWndProc = Plain;
  wide.cbWndExtra = 16;
  wide.lpszClassName = u"Callback Window";
  const ATOM atom = RegisterClassW(&wide);
  ASSERT_NE(atom, 0);

  // The narrow registration differs in case and in character width, yet it collides: both variants
  // share one set of names.
  WNDCLASSA narrow{};
  narrow.lpfnWndProc = Plain;
  narrow.lpszClassName = "CALLBACK WINDOW";
  // Clearing the error first ensures that the code checked below was set by this call and is not
  // left from an earlier one.
  SetLastError(0);
  EXPECT_EQ(RegisterClassA(&narrow), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  wide.lpszClassName = u"callback window";
  EXPECT_EQ(RegisterClassW(&wide), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  // The registration is found by any case of its name, and by its atom.
  for (const char16_t* name : {u"CALLBACK window", reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(atom))}) {
    // The second name is the atom's number cast to a pointer, the Win32 way to pass an atom where
    // a class name is expected.
    WNDCLASSW found{};
    ASSERT_EQ(GetClassInfoW(nullptr, name, &found), TRUE);
    EXPECT_EQ(found.lpfnWndProc, wide.lpfnWndProc);
    EXPECT_EQ(found.style, wide.style);
    EXPECT_EQ(found.cbWndExtra, wide.cbWndExtra);
  }

  // A class with a live window stays; without one it goes and may come back.
  HWND window = CreateWindowExA(0, "callback WINDOW", "Callback Window", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
  ASSERT_NE(window, nullptr);
  // The class is still in use by the window, so it is kept. Once the window is destroyed, the same
  // request succeeds below, under another spelling of the name.
  EXPECT_EQ(UnregisterClassW(u"Callback Window", nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  DestroyWindow(window);
  EXPECT_EQ(UnregisterClassA("CALLBACK window", nullptr), TRUE);
  EXPECT_EQ(UnregisterClassW(u"Callback Window", nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
  WNDCLASSW gone{};
  EXPECT_EQ(GetClassInfoW(nullptr, u"Callback Window", &gone), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
  // wide now holds the lower-case name. The cleanup on the next line uses the mixed-case one and
  // still finds the class, which leaves the name free for another run in this process.
  EXPECT_NE(RegisterClassW(&wide), 0);
  UnregisterClassW(u"Callback Window", nullptr);
}

TEST(WindowClassTest, BadClassesAndUnknownNamesAreRefused) {
  WNDCLASSW no_name{};
  no_name.lpfnWndProc = Plain;
  WNDCLASSW empty_name = no_name;
  empty_name.lpszClassName = u"";
  WNDCLASSW no_proc{};
  no_proc.lpszClassName = u"NoProc";
  // Apart from the null pointer, each entry has a single fault: the first two classes have a
  // procedure but no usable name, the last has a name but no procedure.
  const WNDCLASSW* bad_classes[] = {nullptr, &no_name, &empty_name, &no_proc};
  for (const WNDCLASSW* bad : bad_classes) {
    SetLastError(0);
    EXPECT_EQ(RegisterClassW(bad), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  SetLastError(0);
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  // An unknown class has its own error code, distinct from the one for a malformed registration.
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST(WindowClassTest, AClassAtomNamesTheClass) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = Plain;
  window_class.lpszClassName = u"ByAtom";
  const ATOM atom = RegisterClassW(&window_class);
  ASSERT_NE(atom, 0);
  HWND window = CreateWindowExW(0, reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(atom)), u"t", 0, 0, 0, 1,
                                1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  char16_t name[16];
  // The returned length leaves out the terminator: "ByAtom" has 6 characters. The text comes back
  // although the window was created from the atom alone.
  EXPECT_EQ(GetClassNameW(window, name, 16), 6);
  EXPECT_EQ(std::u16string(name), u"ByAtom");
  DestroyWindow(window);
  EXPECT_EQ(UnregisterClassW(reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(atom)), nullptr), TRUE);
}

TEST(WindowTest, LifetimeMessagesComeInOrderAndTheWindowStaysUsableUntilTheEnd) {
  Handler handler;
  bool usable_in_destroy = false;
  // The answer runs inside MakeWindow and DestroyWindow, on the calling thread, so it can write
  // the local flag without locking.
  handler.answer = [&](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message == WM_CREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      EXPECT_EQ(create->lpCreateParams, &handler);
      EXPECT_EQ(std::u16string(create->lpszName), u"life");
      EXPECT_EQ(create->style, static_cast<LONG>(WS_CLIPCHILDREN));
    }
    if (message == WM_DESTROY) {
      // At WM_DESTROY the handle must still be valid and the user data intact, since procedures
      // commonly free their state at this point or later.
      usable_in_destroy = IsWindow(window) &&
                          GetWindowLongPtrW(window, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(&handler);
    }
    return DefWindowProcW(window, message, wparam, lparam);
  };
  HWND window = MakeWindow(&handler, u"life", nullptr, WS_CLIPCHILDREN);
  ASSERT_NE(window, nullptr);
  // Creation sends its messages before it returns, so the record is complete without pumping. The
  // same holds for destruction below.
  EXPECT_EQ(handler.Messages(), (Messages{WM_NCCREATE, WM_CREATE}));
  EXPECT_EQ(DestroyWindow(window), TRUE);
  EXPECT_EQ(handler.Messages(), (Messages{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_TRUE(usable_in_destroy);

  EXPECT_EQ(IsWindow(window), FALSE);
  SetLastError(0);
  EXPECT_EQ(DestroyWindow(window), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  SetLastError(0);
  // 0 is also a legal user data value, so only the error code tells a dead window from an empty
  // slot.
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

  // The next window gets a new handle; the old one stays dead.
  Handler next_handler;
  HWND next = MakeWindow(&next_handler);
  // If the handle were used again at once, a stale copy would appear to name a live window.
  EXPECT_NE(next, window);
  EXPECT_EQ(IsWindow(window), FALSE);
  DestroyWindow(next);
}

TEST(WindowTest, CloseThroughTheDefaultProcedureDestroysTheWindow) {
  Handler handler;
  HWND window = MakeWindow(&handler);
  // The close is sent, not posted: the default procedure destroys the window before SendMessageW
  // returns, so no pumping is needed.
  EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(IsWindow(window), FALSE);
  EXPECT_EQ(handler.MessagesAfterCreate(), (Messages{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
}

TEST(WindowTest, AProcedureCanRefuseCreation) {
  // The two refusals differ in answer and in effect. 0 at WM_NCCREATE ends creation with no
  // further message, while -1 at WM_CREATE comes late enough that the window is also taken down
  // with WM_DESTROY and WM_NCDESTROY.
  const struct {
    UINT refused_at;
    LRESULT answer;
    Messages expected;
  } cases[] = {
      {WM_NCCREATE, 0, {WM_NCCREATE}},
      {WM_CREATE, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
  };
  for (const auto& c : cases) {
    Handler handler;
    handler.answer = [&](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
      return message == c.refused_at ? c.answer : DefWindowProcW(window, message, wparam, lparam);
    };
    EXPECT_EQ(MakeWindow(&handler), nullptr);
    EXPECT_EQ(handler.Messages(), c.expected);
    // A refused window must not stay behind in the lookup. The title is the default one that
    // MakeWindow gave it.
    EXPECT_EQ(FindWindowW(TestClassName(), u"test window"), nullptr);
  }
}

TEST(WindowTest, ChildrenGoWithTheirParent) {
  Handler parent_handler, child_handler;
  HWND parent = MakeWindow(&parent_handler, u"parent");
  HWND child = MakeWindow(&child_handler, u"child", parent);
  ASSERT_NE(child, nullptr);
  // Only the parent is destroyed by hand, yet the child's own procedure must still get its closing
  // messages.
  DestroyWindow(parent);
  EXPECT_EQ(IsWindow(child), FALSE);
  EXPECT_EQ(child_handler.MessagesAfterCreate(), (Messages{WM_DESTROY, WM_NCDESTROY}));
  SetLastError(0);
  // A destroyed window cannot be a parent: creation fails instead of making a top-level window.
  EXPECT_EQ(MakeWindow(&child_handler, u"orphan", parent), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(WindowTest, AWindowBelongsToItsCreatingThread) {
  Handler handler;
  HWND window = nullptr;
  DWORD creator = 0;
  BOOL destroyed_elsewhere = TRUE;
  DWORD error = 0;
  {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The owner stays alive at the event without reading messages, so the window exists while this
    // thread tries to destroy it.
    lumi::Thread owner([&] {
      window = MakeWindow(&handler);
      creator = GetCurrentThreadId();
      SetEvent(done);
      WaitForSingleObject(go, INFINITE);
    });
    WaitForSingleObject(done, INFINITE);
    DWORD process = 0;
    EXPECT_EQ(GetWindowThreadProcessId(window, &process), creator);
    EXPECT_EQ(process, GetCurrentProcessId());
    destroyed_elsewhere = DestroyWindow(window);
    // The last error belongs to the calling thread and may be changed by later calls, so it is
    // saved right after the attempt.
    error = GetLastError();
    EXPECT_EQ(IsWindow(window), TRUE);
    SetEvent(go);
    // The join must come before the final IsWindow check, because the window goes when its thread
    // ends.
    ASSERT_TRUE(owner.Join());
    CloseHandle(done);
    CloseHandle(go);
  }
  EXPECT_EQ(destroyed_elsewhere, FALSE);
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  // The owner ended, and its window with it.
  EXPECT_EQ(IsWindow(window), FALSE);
}

TEST(WindowLongTest, StyleUserDataAndExtraBytes) {
  Handler handler;
  HWND window = MakeWindow(&handler, u"t", nullptr, WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION);
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  // The cast keeps the low 32 bits, where the style lives, whatever the wider LONG_PTR holds above
  // them.
  EXPECT_EQ(static_cast<DWORD>(style), WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION);
  // Clearing the caption bits keeps the rest.
  EXPECT_EQ(SetWindowLongPtrW(window, GWL_STYLE, style & 0xFF3FFFFF), style);
  // The mask 0xFF3FFFFF lacks exactly the bits of WS_CAPTION, 0x00C00000, so the two clip styles
  // are left.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  // A style with the top bit set reads back the same.
  SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG>(WS_POPUP));
  // WS_POPUP is 0x80000000, negative as a LONG and so sign-extended on its way in. Comparing as
  // DWORD ignores that extension.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)), WS_POPUP);

  int object = 0;
  // The setter returns the previous value, here the Handler pointer that TestProc stored at
  // WM_NCCREATE.
  EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&object)),
            reinterpret_cast<LONG_PTR>(&handler));
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&object));
  // This has to happen before DestroyWindow: TestProc would otherwise take the address of the int
  // for a Handler and call into it. With 0 it falls back to the default procedure.
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);

  // The class asked for 16 extra bytes: two pointer slots.
  EXPECT_EQ(SetWindowLongPtrW(window, 8, 0x1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(window, 8), 0x1234);
  // Writing the slot at offset 8 leaves the one at offset 0 untouched, and extra bytes start out
  // as zero.
  EXPECT_EQ(GetWindowLongPtrW(window, 0), 0);
  // A pointer slot needs 8 bytes within the 16. Index 9 would end at 17 and 16 starts past the
  // end, while -100 names no predefined value.
  for (int index : {9, 16, -100}) {
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrW(window, index), 0) << index;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX) << index;
  }
  DestroyWindow(window);
}

TEST(WindowLongTest, UserDataIsSharedAcrossThreads) {
  Handler handler;
  lumi::test::WindowThread owner(&handler);
  // The pointer was stored on the owner's thread during creation and is read here from the test's
  // thread.
  EXPECT_EQ(GetWindowLongPtrW(owner.window(), GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&handler));
}

TEST(WindowTextTest, TitleAndClassNameAreCutToTheBuffer) {
  Handler handler;
  HWND window = MakeWindow(&handler, u"Callback Window");
  char16_t buffer[9];
  // The size counts the terminator: 9 units hold the 8 characters of "Callback" and the closing
  // zero, and the result is 8.
  EXPECT_EQ(GetWindowTextW(window, buffer, 9), 8);
  EXPECT_EQ(std::u16string(buffer), u"Callback");
  // In the same way, 5 units leave room for the 4 characters "Lumi".
  EXPECT_EQ(GetClassNameW(window, buffer, 5), 4);
  EXPECT_EQ(std::u16string(buffer), u"Lumi");
  // With no room even for a terminator, nothing is copied and the length is 0.
  EXPECT_EQ(GetWindowTextW(window, buffer, 0), 0);
  DestroyWindow(window);
}

TEST(FindWindowTest, FindsLiveTopLevelWindowsByClassAndTitleInAnyCase) {
  // One handler serves all four windows, because only lookup matters here and the recorded
  // messages are not examined.
  Handler h;
  HWND first = MakeWindow(&h, u"Player");
  HWND second = MakeWindow(&h, u"Other");
  HWND child = MakeWindow(&h, u"Inner", first);
  HWND message_only = MakeWindow(&h, u"Hidden", HWND_MESSAGE);
  ASSERT_NE(message_only, nullptr);

  EXPECT_EQ(FindWindowW(nullptr, u"player"), first);
  EXPECT_EQ(FindWindowA("LUMITESTWINDOW", "OTHER"), second);
  // The child and the message-only window were made later with the same class, but neither is
  // top-level, so second is the newest match.
  EXPECT_EQ(FindWindowW(TestClassName(), nullptr), second);  // the newest
  EXPECT_EQ(FindWindowW(nullptr, u"Inner"), nullptr);
  EXPECT_EQ(FindWindowW(nullptr, u"Hidden"), nullptr);
  EXPECT_EQ(FindWindowW(u"NoSuchClass", nullptr), nullptr);
  // Only case is ignored. The trailing space makes this a different title.
  EXPECT_EQ(FindWindowW(TestClassName(), u"Player "), nullptr);

  DestroyWindow(second);
  EXPECT_EQ(FindWindowW(nullptr, u"Other"), nullptr);
  // With second gone, the search falls back to the older window of the class.
  EXPECT_EQ(FindWindowW(TestClassName(), nullptr), first);

  Handler elsewhere;
  lumi::test::WindowThread other_thread(&elsewhere);
  // The lookup spans threads: this window was made by the other thread under the default title of
  // MakeWindow.
  EXPECT_EQ(FindWindowW(nullptr, u"test window"), other_thread.window());
  DestroyWindow(first);
  DestroyWindow(message_only);
  // The child was never destroyed directly; it went with first.
  EXPECT_EQ(IsWindow(child), FALSE);
}

TEST(WindowHandleTextTest, DecimalTextRoundTrips) {
  Handler h;
  HWND window = MakeWindow(&h);
  const std::string text = lumi::WindowHandleToText(window);
  EXPECT_EQ(text, std::to_string(reinterpret_cast<uintptr_t>(window)));
  EXPECT_EQ(lumi::WindowHandleFromText(text), window);
  // Blanks around the number are skipped, unlike the blank inside "1 2" below.
  EXPECT_EQ(lumi::WindowHandleFromText(" " + text + "\t"), window);
  EXPECT_EQ(lumi::WindowHandleToText(nullptr), "0");
  EXPECT_EQ(lumi::WindowHandleFromText("65552"), reinterpret_cast<HWND>(65552));
  // The whole text must be decimal digits that fit a handle. A trailing letter, a sign, a hex
  // prefix or an inner blank spoils it, and the 23 digits of the last entry exceed 64 bits, which
  // hold at most 20.
  for (const char* bad : {"", "  ", "12a", "-5", "0x10", "1 2", "99999999999999999999999"}) {
    EXPECT_EQ(lumi::WindowHandleFromText(bad), nullptr) << bad;
  }
  DestroyWindow(window);
}

}  // namespace
