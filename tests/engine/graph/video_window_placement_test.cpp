// Saving and restoring the video window's placement around a renderer
// rebuild, with the owner a window of the process at a known place.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/dx_settings.h"
#include "graph/builder_helpers.h"
#include "graph_test_kit.h"
#include "registry/registry.h"
#include "window/window.h"

namespace {

using graphtest::MakeFilter;
using graphtest::NewGraph;
using lumi::ComPtr;

// One recorded message with its arguments, kept by value so a test can look at it after the
// sending call has returned.
struct Seen {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};
// Filled by the windows of the recording class. It is a global because a window procedure gets no
// fixture, so it outlives a single test and SetUp has to empty it.
std::vector<Seen> g_seen;

// Two creation messages are left out of the record. Other messages are noted and then still go to
// DefWindowProcW, as the creation messages do, so creation succeeds and the windows behave like
// plain ones.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_NCCREATE && message != WM_CREATE) g_seen.push_back({window, message, wparam, lparam});
  return DefWindowProcW(window, message, wparam, lparam);
}

// The static initialiser registers the class on the first call and later calls skip it, since a
// second registration of the same name fails. The outcome is not looked at here: without the class
// CreateWindowExW returns null, which the assertion on the three handles in SetUp catches.
const char16_t* RecordingClass() {
  static const bool registered = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = RecordingProc;
    window_class.lpszClassName = u"PlacementTestWindow";
    return RegisterClassW(&window_class) != 0;
  }();
  (void)registered;
  return u"PlacementTestWindow";
}

constexpr LONG kChildStyle = 0x46000000;  // WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
// What a renderer reports before anything is put on it. It differs from kChildStyle, so a style
// that was not restored shows.
constexpr LONG kStandInStyle = 0x06CF0000;

// The renderer's window as IVideoWindow reports it.
struct Reported {
  OAHWND owner, drain;
  LONG style, autoShow, visible;
  // Left, top, width and height, counted from the screen's corner even when the window has an
  // owner.
  std::array<LONG, 4> position;
  bool operator==(const Reported& o) const {
    return owner == o.owner && drain == o.drain && style == o.style && autoShow == o.autoShow &&
           visible == o.visible && position == o.position;
  }
};

// Lets gtest print both sides of a failed comparison. The switch back to std::dec matters: the
// stream keeps its base, and the position would come out in hex.
std::ostream& operator<<(std::ostream& os, const Reported& r) {
  return os << "{owner " << r.owner << ", drain " << r.drain << ", style " << std::hex << r.style << std::dec
            << ", auto-show " << r.autoShow << ", visible " << r.visible << ", at " << r.position[0] << ","
            << r.position[1] << " " << r.position[2] << "x" << r.position[3] << "}";
}

// Uses EXPECT because ASSERT needs a function returning void. A getter that fails leaves its field
// at the zero from the initialiser, and the test goes on with a recorded failure.
Reported Report(IUnknown* renderer) {
  ComPtr<IVideoWindow> w;
  EXPECT_EQ(renderer->QueryInterface(IID_IVideoWindow, w.OutVoid()), S_OK);
  Reported r{};
  EXPECT_EQ(w->get_Owner(&r.owner), S_OK);
  EXPECT_EQ(w->get_MessageDrain(&r.drain), S_OK);
  EXPECT_EQ(w->get_WindowStyle(&r.style), S_OK);
  EXPECT_EQ(w->get_AutoShow(&r.autoShow), S_OK);
  EXPECT_EQ(w->get_Visible(&r.visible), S_OK);
  EXPECT_EQ(w->GetWindowPosition(&r.position[0], &r.position[1], &r.position[2], &r.position[3]), S_OK);
  return r;
}

bool Same(const VideoWindowState& a, const VideoWindowState& b) {
  return a.saved == b.saved && a.owner == b.owner && a.messageDrain == b.messageDrain &&
         a.windowStyle == b.windowStyle && a.left == b.left && a.top == b.top && a.width == b.width &&
         a.height == b.height && a.autoShow == b.autoShow;
}

// Null deletes the value, which gives the unset case; a key that cannot be opened is passed over.
// Otherwise the digits are written as a DWORD. The value lasts beyond the test, which is why
// TearDown passes null.
void SetNotifySetting(const char* value) {
  const std::string root = GetSettingsRegistryRoot();
  if (!value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, root.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      RegDeleteValueA(key, "DX_Notify_WM_Size");
      RegCloseKey(key);
    }
  } else {
    ASSERT_TRUE(lumi::RegWriteDword(HKEY_CURRENT_USER, root, "DX_Notify_WM_Size", std::stoul(value)));
  }
}

// A frame at (100, 50) holding the owner at (20, 30), 640 x 360: the owner
// sits at (120, 80) on the screen. The graph holds a VMR-9 owned by it,
// placed at (8, 6), 320 x 240 in the owner, shown, without auto-show.
class VideoWindowPlacement : public ::testing::Test {
 protected:
  // The frame comes first because it is the owner's parent. The values put on the renderer differ
  // from those of a fresh one, so the tests can tell restored from default.
  void SetUp() override {
    g_seen.clear();
    frame = CreateWindowExW(0, RecordingClass(), u"frame", 0, 100, 50, 800, 600, nullptr, nullptr, nullptr, nullptr);
    owner = CreateWindowExW(0, RecordingClass(), u"owner", kChildStyle, 20, 30, 640, 360, frame, nullptr, nullptr,
                            nullptr);
    drain = CreateWindowExW(0, RecordingClass(), u"drain", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(frame && owner && drain);
    graph = NewGraph();
    ASSERT_TRUE(graph);
    renderer = AddRenderer();
    ComPtr<IVideoWindow> w;
    ASSERT_EQ(renderer->QueryInterface(IID_IVideoWindow, w.OutVoid()), S_OK);
    ASSERT_EQ(w->put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
    ASSERT_EQ(w->put_MessageDrain(reinterpret_cast<OAHWND>(drain)), S_OK);
    ASSERT_EQ(w->put_WindowStyle(kChildStyle), S_OK);
    ASSERT_EQ(w->put_AutoShow(OAFALSE), S_OK);
    // The owner is already set, so (8, 6) counts from the owner's corner: 120 + 8 = 128 and 80 + 6
    // = 86 on the screen.
    ASSERT_EQ(w->SetWindowPosition(8, 6, 320, 240), S_OK);
    ASSERT_EQ(w->put_Visible(OATRUE), S_OK);
  }
  // Destroying the frame takes its child, the owner, with it; the drain is a window of its own.
  // The setting goes too, or the next test would start with it.
  void TearDown() override {
    SetNotifySetting(nullptr);
    DestroyWindow(frame);
    DestroyWindow(drain);
  }

  ComPtr<IBaseFilter> AddRenderer() {
    ComPtr<IBaseFilter> r;
    EXPECT_EQ(CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, r.OutVoid()),
              S_OK);
    EXPECT_EQ(graph->AddFilter(r.Get(), u"Video Renderer"), S_OK);
    return r;
  }
  // The rebuild: the old renderer goes, a fresh one placed at (1, 2),
  // 3 x 4 (its own, unowned) takes its place.
  void ReplaceRenderer() {
    // The old filter leaves first to free the name: AddFilter answers a name in use with a success
    // code other than S_OK, which AddRenderer would report as a failure.
    ASSERT_EQ(graph->RemoveFilter(renderer.Get()), S_OK);
    renderer = AddRenderer();
    ComPtr<IVideoWindow> w;
    ASSERT_EQ(renderer->QueryInterface(IID_IVideoWindow, w.OutVoid()), S_OK);
    ASSERT_EQ(w->SetWindowPosition(1, 2, 3, 4), S_OK);
  }
  std::vector<Seen> SizesSent() {
    std::vector<Seen> sizes;
    for (const Seen& s : g_seen)
      if (s.message == WM_SIZE) sizes.push_back(s);
    return sizes;
  }

  HWND frame = nullptr, owner = nullptr, drain = nullptr;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> renderer;
};

TEST_F(VideoWindowPlacement, PlaceTakesTheStateRelativeToTheOwnerAndHidesOnRequest) {
  for (int32_t hide : {0, 1}) {
    SCOPED_TRACE(hide);
    ComPtr<IVideoWindow> w;
    ASSERT_EQ(renderer->QueryInterface(IID_IVideoWindow, w.OutVoid()), S_OK);
    // Each round starts with the window shown, so a hidden window afterwards is the call's doing.
    ASSERT_EQ(w->put_Visible(OATRUE), S_OK);
    // The renderer reports its place on the screen: (128, 86).
    ASSERT_EQ(Report(renderer.Get()).position, (std::array<LONG, 4>{128, 86, 320, 240}));

    VideoWindowState state;
    ASSERT_EQ(PlaceVideoWindow(&state, graph.Get(), hide), S_OK);
    EXPECT_EQ(state.saved, 1);
    EXPECT_EQ(state.owner, reinterpret_cast<OAHWND>(owner));
    EXPECT_EQ(state.messageDrain, reinterpret_cast<OAHWND>(drain));
    EXPECT_EQ(state.windowStyle, kChildStyle);
    // Owner coordinates: 128 - 120 = 8 and 86 - 80 = 6. The size needs no conversion.
    EXPECT_EQ((std::array<int32_t, 4>{state.left, state.top, state.width, state.height}),
              (std::array<int32_t, 4>{8, 6, 320, 240}));
    EXPECT_EQ(state.autoShow, OAFALSE);
    EXPECT_EQ(Report(renderer.Get()).visible, hide ? OAFALSE : OATRUE);
  }
}

// One saved state serves two rebuilds in a row, so applying it must not use it up. With show 0 the
// owner, drain, style and auto-show are still restored, but place and visibility are not: (1, 2)
// in an owner at (120, 80) reads as (121, 82).
TEST_F(VideoWindowPlacement, NotifyPutsTheStateOnTheRebuiltRendererAndShowsOnRequest) {
  VideoWindowState state;
  ASSERT_EQ(PlaceVideoWindow(&state, graph.Get(), 1), S_OK);
  const OAHWND ownerValue = reinterpret_cast<OAHWND>(owner);
  const OAHWND drainValue = reinterpret_cast<OAHWND>(drain);
  struct Case {
    int32_t show;
    Reported expected;
  };
  const Case cases[] = {
      // Shown: back at (8, 6) in the owner, (128, 86) on the screen.
      {1, {ownerValue, drainValue, kChildStyle, OAFALSE, OATRUE, {128, 86, 320, 240}}},
      // Not shown: the new renderer keeps its own place, now in the owner.
      {0, {ownerValue, drainValue, kChildStyle, OAFALSE, OAFALSE, {121, 82, 3, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.show);
    ReplaceRenderer();
    // Makes sure the new renderer carries none of the saved values, so a match below comes from
    // the notify call.
    ASSERT_EQ(Report(renderer.Get()), (Reported{0, 0, kStandInStyle, OATRUE, OAFALSE, {1, 2, 3, 4}}));
    EXPECT_EQ(PlaceVideoWindowNotify(&state, graph.Get(), c.show), S_OK);
    EXPECT_EQ(Report(renderer.Get()), c.expected);
  }
}

TEST_F(VideoWindowPlacement, WithoutAnOwnerThePositionStaysOnTheScreen) {
  ComPtr<IVideoWindow> w;
  ASSERT_EQ(renderer->QueryInterface(IID_IVideoWindow, w.OutVoid()), S_OK);
  // (8, 6) stays the window's place but now counts from the screen, so saving has nothing to
  // subtract.
  ASSERT_EQ(w->put_Owner(0), S_OK);
  VideoWindowState state;
  ASSERT_EQ(PlaceVideoWindow(&state, graph.Get(), 1), S_OK);
  EXPECT_EQ(state.owner, 0);
  EXPECT_EQ((std::array<int32_t, 2>{state.left, state.top}), (std::array<int32_t, 2>{8, 6}));
  ReplaceRenderer();
  // The setting is on, so the silence checked below comes from the lack of an owner and not from
  // the setting.
  SetNotifySetting("1");
  ASSERT_EQ(PlaceVideoWindowNotify(&state, graph.Get(), 1), S_OK);
  EXPECT_EQ(Report(renderer.Get()).position, (std::array<LONG, 4>{8, 6, 320, 240}));
  EXPECT_TRUE(SizesSent().empty());  // no owner to tell
}

// An absent value and 0 keep the owner uninformed; 1 and 2 both send WM_SIZE. It goes out with
// show 0 as well as with show 1, hence two messages per case.
TEST_F(VideoWindowPlacement, TheOwnerHearsItsOwnSizeOnlyWhenTheSettingAsksForIt) {
  struct Case {
    const char* setting;
    bool sent;
  };
  const Case cases[] = {{nullptr, false}, {"0", false}, {"1", true}, {"2", true}};
  VideoWindowState state;
  ASSERT_EQ(PlaceVideoWindow(&state, graph.Get(), 1), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "unset");
    SetNotifySetting(c.setting);
    // Drops what the previous case sent, so the count of two holds for this case alone.
    g_seen.clear();
    for (int32_t show : {0, 1}) ASSERT_EQ(PlaceVideoWindowNotify(&state, graph.Get(), show), S_OK);
    const auto sizes = SizesSent();
    if (!c.sent) {
      EXPECT_TRUE(sizes.empty());
      continue;
    }
    ASSERT_EQ(sizes.size(), 2u);
    for (const Seen& s : sizes) {
      EXPECT_EQ(s.window, owner);
      EXPECT_EQ(s.wparam, SIZE_RESTORED);
      // WM_SIZE packs the height in the high word and the width in the low one: 0x0168 = 360,
      // 0x0280 = 640. It is the owner's size, not the renderer's 320 x 240.
      EXPECT_EQ(s.lparam, 0x01680280);  // 640 x 360
    }
  }
}

// A default state has saved 0 and must be refused whatever show says. The setting is on so that a
// stray WM_SIZE would show up too.
TEST_F(VideoWindowPlacement, NotifyBeforeAnyPlaceIsUnexpectedAndChangesNothing) {
  SetNotifySetting("1");
  ReplaceRenderer();
  const Reported before = Report(renderer.Get());
  const VideoWindowState empty;
  for (int32_t show : {0, 1}) EXPECT_EQ(PlaceVideoWindowNotify(&empty, graph.Get(), show), E_UNEXPECTED);
  EXPECT_EQ(Report(renderer.Get()), before);
  // Stricter than SizesSent: apart from the creation messages the procedure skips, nothing was
  // recorded since SetUp cleared the list.
  EXPECT_TRUE(g_seen.empty());
}

// A refused call must leave the caller's state alone: a filled one keeps its fields, a new one
// keeps saved 0. Both flags are tried, as neither may change the answer.
TEST_F(VideoWindowPlacement, AMissingVideoWindowIsPassedOn) {
  SetNotifySetting("1");
  ComPtr<IBaseFilter> plain = MakeFilter(u"plain", {});
  ComPtr<IGraphBuilder> empty = NewGraph();  // answers IVideoWindow, has no renderer behind it
  VideoWindowState saved;
  ASSERT_EQ(PlaceVideoWindow(&saved, graph.Get(), 0), S_OK);
  const VideoWindowState kept = saved;
  // The casts give the two pointer types the common one that the list needs.
  for (IUnknown* object : {static_cast<IUnknown*>(plain.Get()), static_cast<IUnknown*>(empty.Get())}) {
    for (int32_t flag : {0, 1}) {
      VideoWindowState state = saved;
      EXPECT_EQ(PlaceVideoWindow(&state, object, flag), E_NOINTERFACE);
      EXPECT_TRUE(Same(state, kept));
      VideoWindowState fresh;
      EXPECT_EQ(PlaceVideoWindow(&fresh, object, flag), E_NOINTERFACE);
      EXPECT_EQ(fresh.saved, 0);
      EXPECT_EQ(PlaceVideoWindowNotify(&saved, object, flag), E_NOINTERFACE);
    }
  }
  EXPECT_TRUE(SizesSent().empty());
  // Null arguments answer E_POINTER, which tells them apart from an object that lacks the
  // interface.
  EXPECT_EQ(PlaceVideoWindow(nullptr, graph.Get(), 0), E_POINTER);
  EXPECT_EQ(PlaceVideoWindow(&saved, nullptr, 0), E_POINTER);
  EXPECT_EQ(PlaceVideoWindowNotify(&saved, nullptr, 0), E_POINTER);
}

}  // namespace
