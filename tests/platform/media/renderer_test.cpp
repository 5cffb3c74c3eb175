// The stand-in video renderers: which interfaces each answers, the state
// they keep, and the refusals of bad input; pin property sets.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iterator>

#include "com/com_runtime.h"
#include "media_test_kit.h"
#include "types/bstr.h"
#include "types/text.h"

namespace lumi::test {
namespace {

// EXPECT is used because ASSERT cannot return from a function that yields a value. When creation
// fails, the failure is recorded and the caller gets a null pointer.
ComPtr<IBaseFilter> Make(const CLSID& clsid) {
  ComPtr<IBaseFilter> f;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.OutVoid()), S_OK);
  return f;
}

// The reference that Next hands out goes straight into the returned pointer. The result is null
// when the filter has no pins or cannot enumerate them.
ComPtr<IPin> FirstPin(IBaseFilter* f) {
  ComPtr<IEnumPins> pins;
  ComPtr<IPin> pin;
  if (SUCCEEDED(f->EnumPins(pins.ReleaseAndGetAddressOf()))) pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr);
  return pin;
}

// The reference is dropped on return, so probing an object leaves the counts as they were. Success
// with a null pointer does not count as an answer.
bool Answers(IUnknown* object, const GUID& iid) {
  ComPtr<IUnknown> got;
  return SUCCEEDED(object->QueryInterface(iid, got.OutVoid())) && got;
}

// Fetches an interface that the test depends on, so a refusal is a test failure, where Answers
// merely reports it. The returned pointer keeps the object alive by itself, which lets callers
// pass in a temporary.
template <class I>
ComPtr<I> Query(IUnknown* object) {
  ComPtr<I> got;
  EXPECT_EQ(object->QueryInterface(I::kIid, got.OutVoid()), S_OK);
  return got;
}

// 720x480 YUY2 with a 16:9 picture, 29.97 frames a second.
MediaType Dvd() {
  MediaType t(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
  VIDEOINFOHEADER2 v = {};
  // In units of 100 ns: 10,000,000 / 333,667 is about 29.97 frames a second.
  v.AvgTimePerFrame = 333667;
  v.dwBitRate = 1000;
  // 720:480 is 3:2, so the picture shape cannot be worked out from the pixel size and has to be
  // carried separately.
  v.dwPictAspectRatioX = 16;
  v.dwPictAspectRatioY = 9;
  v.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  v.bmiHeader.biWidth = 720;
  // A negative height marks a top-down image; the tests expect the video size to be reported as a
  // positive 480.
  v.bmiHeader.biHeight = -480;
  t.SetFormat(FORMAT_VideoInfo2, &v, sizeof v);
  return t;
}

// A renderer fed by a fake decoder in a graph.
struct Fed {
  ComPtr<IGraphBuilder> graph = NewGraph();
  // The source offers a single type, so a successful connection fixes the renderer's input to
  // Dvd().
  ComPtr<IBaseFilter> source = MakeFake({GUID_NULL, "decoder", {OutPin("Out", {Dvd()})}}, nullptr);
  ComPtr<IBaseFilter> renderer;
  explicit Fed(const CLSID& clsid) : renderer(Make(clsid)) {
    EXPECT_EQ(graph->AddFilter(source.Get(), u"decoder"), S_OK);
    EXPECT_EQ(graph->AddFilter(renderer.Get(), u"renderer"), S_OK);
    // Both filters must be in the graph before their pins can be connected. The null type leaves
    // the choice to the pins.
    EXPECT_EQ(graph->ConnectDirect(FirstPin(source.Get()).Get(), FirstPin(renderer.Get()).Get(), nullptr), S_OK);
  }
  // The filters leave the graph while it still exists. The members are released after this body in
  // reverse order: renderer, source, graph.
  ~Fed() {
    graph->RemoveFilter(renderer.Get());
    graph->RemoveFilter(source.Get());
  }
};

TEST(MediaRenderers, EachStandInAnswersItsInterfaces) {
  // A position in this array is a column in the mark strings below, so adding or moving an id
  // means changing every string in the same way.
  const GUID* const filter_ids[] = {&IID_IBasicVideo2,
                                    &IID_IVideoWindow,
                                    &IID_IVMRFilterConfig,
                                    &IID_IVMRSurfaceAllocatorNotify,
                                    &IID_IVMRMixerControl,
                                    &IID_IVMRAspectRatioControl,
                                    &IID_IVMRDeinterlaceControl,
                                    &IID_IVMRFilterConfig9,
                                    &IID_IVMRSurfaceAllocatorNotify9,
                                    &IID_IVMRMixerControl9,
                                    &IID_IVMRAspectRatioControl9,
                                    &IID_IVMRDeinterlaceControl9,
                                    &IID_IVMRWindowlessControl9,
                                    &IID_IEVRFilterConfig,
                                    &IID_IMFGetService,
                                    &IID_IMFVideoRenderer};
  const GUID* const pin_ids[] = {&IID_IVMRVideoStreamControl, &IID_IVMRVideoStreamControl9, &IID_IMixerPinConfig,
                                 &IID_IKsPropertySet};
  const struct {
    const char* name;
    const CLSID* clsid;
    const char* filter;  // one mark per filter id: y answers, . does not
    const char* pin;
  } cases[] = {
      {"video renderer", &CLSID_VideoRenderer, "yy..............", "...."},
      {"default video renderer", &CLSID_VideoRendererDefault, "yy..............", "...."},
      {"overlay mixer", &CLSID_OverlayMixer, "................", "..y."},
      {"VMR-7", &CLSID_VideoMixingRenderer, "yyyyyyy.........", "y..."},
      {"VMR-9 (windowed)", &CLSID_VideoMixingRenderer9, "yy.....yyyyy....", ".y.."},
      {"EVR", &CLSID_EnhancedVideoRenderer, "yy...........yyy", "...."},
  };
  // Everything made below must be gone again by the final comparison, including what the failed
  // queries touched.
  const LONG before = CUnknown::ObjectCount();
  for (const auto& c : cases) {
    auto f = Make(*c.clsid);
    ASSERT_TRUE(f) << c.name;
    for (size_t i = 0; i < std::size(filter_ids); ++i) {
      // For the VMR-9, marks 7 to 11 are the five version 9 interfaces. Mark 12, the windowless
      // control, is a dot because a new filter is not in windowless mode.
      EXPECT_EQ(Answers(f.Get(), *filter_ids[i]), c.filter[i] == 'y') << c.name << " filter id " << i;
    }
    auto pin = FirstPin(f.Get());
    for (size_t i = 0; i < std::size(pin_ids); ++i) {
      EXPECT_EQ(Answers(pin.Get(), *pin_ids[i]), c.pin[i] == 'y') << c.name << " pin id " << i;
    }
    // A pin's interface leads back to the pin, a filter's to the filter.
    for (size_t i = 0; i < 3; ++i) {
      // The loop stops before pin id 3, IKsPropertySet, which none of these renderers' pins
      // answers.
      if (c.pin[i] != 'y') continue;
      ComPtr<IUnknown> part;
      ASSERT_EQ(pin->QueryInterface(*pin_ids[i], part.OutVoid()), S_OK);
      // The comparison goes through IPin on both sides, because pointers to different interfaces
      // of one object need not be equal.
      EXPECT_EQ(Query<IPin>(part.Get()).Get(), pin.Get()) << c.name;
    }
  }
  // The VMR-9 is windowless only on request.
  auto vmr9 = Make(CLSID_VideoMixingRenderer9);
  // The same interface was refused in the table above; after the mode is set, the query succeeds.
  ASSERT_EQ(Query<IVMRFilterConfig9>(vmr9.Get())->SetRenderingMode(VMR9Mode_Windowless), S_OK);
  auto windowless = Query<IVMRWindowlessControl9>(vmr9.Get());
  EXPECT_EQ(Query<IBaseFilter>(windowless.Get()).Get(), vmr9.Get());
  // Both pointers hold references, so they are let go before the object count is compared.
  windowless.Reset();
  vmr9.Reset();
  EXPECT_EQ(CUnknown::ObjectCount(), before);
}

// The picture and window state of IBasicVideo2 and IVideoWindow, worked
// out from the 720x480 16:9 input, on every renderer.
TEST(MediaRenderers, BasicVideoAndWindowKeepTheirState) {
  for (const CLSID* clsid : {&CLSID_VideoRenderer, &CLSID_VideoMixingRenderer, &CLSID_VideoMixingRenderer9,
                             &CLSID_EnhancedVideoRenderer}) {
    // A new graph and renderer for each pass keep settings from one renderer out of the next.
    Fed fed(*clsid);
    auto video = Query<IBasicVideo2>(fed.renderer.Get());
    auto window = Query<IVideoWindow>(fed.renderer.Get());
    // No value expected below is -1, so an output that was not written stands out.
    LONG l = -1, t = -1, w = -1, h = -1;
    ASSERT_EQ(video->GetVideoSize(&w, &h), S_OK);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 480);
    ASSERT_EQ(video->GetPreferredAspectRatio(&w, &h), S_OK);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 9);
    REFTIME frame = 0;
    ASSERT_EQ(video->get_AvgTimePerFrame(&frame), S_OK);
    // 333,667 units of 100 ns are 0.0333667 seconds. The value is a floating-point number, hence
    // the tolerance.
    EXPECT_NEAR(frame, 0.0333667, 1e-9);

    // Source: the whole picture until set; it must stay inside.
    EXPECT_EQ(video->IsUsingDefaultSource(), S_OK);
    // 8 + 704 = 712 and 4 + 472 = 476, both inside 720x480.
    ASSERT_EQ(video->SetSourcePosition(8, 4, 704, 472), S_OK);
    EXPECT_EQ(video->IsUsingDefaultSource(), S_FALSE);
    // In turn: one pixel too wide, a negative left edge, no width, and a right edge at 20 + 710 =
    // 730.
    for (const auto& bad : {std::array<LONG, 4>{0, 0, 721, 480}, {-1, 0, 10, 10}, {0, 0, 0, 10}, {20, 20, 710, 10}}) {
      EXPECT_EQ(video->SetSourcePosition(bad[0], bad[1], bad[2], bad[3]), E_INVALIDARG);
    }
    // Setting one side is checked against the others: the left edge is still 8, and 8 + 713 = 721
    // is one past the picture.
    EXPECT_EQ(video->put_SourceWidth(713), E_INVALIDARG);
    ASSERT_EQ(video->GetSourcePosition(&l, &t, &w, &h), S_OK);
    // The five refused calls must have changed nothing, so the rectangle set earlier is read back
    // whole.
    EXPECT_EQ((std::array<LONG, 4>{l, t, w, h}), (std::array<LONG, 4>{8, 4, 704, 472}));

    // Window: the video's size until placed; the destination fills it.
    ASSERT_EQ(window->GetWindowPosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ((std::array<LONG, 4>{l, t, w, h}), (std::array<LONG, 4>{0, 0, 720, 480}));
    ASSERT_EQ(window->SetWindowPosition(5, 6, 640, 360), S_OK);
    ASSERT_EQ(window->get_Width(&w), S_OK);
    EXPECT_EQ(w, 640);
    ASSERT_EQ(video->GetDestinationPosition(&l, &t, &w, &h), S_OK);
    // The destination takes the window's size but starts at 0, 0, since it is relative to the
    // window and not to where the window was placed.
    EXPECT_EQ((std::array<LONG, 4>{l, t, w, h}), (std::array<LONG, 4>{0, 0, 640, 360}));
    EXPECT_EQ(video->SetDestinationPosition(0, 0, 0, 10), E_INVALIDARG);
    EXPECT_EQ(window->put_Height(-1), E_INVALIDARG);

    // 9 is neither OATRUE nor OAFALSE, so reading either back proves that the value was written.
    LONG visible = 9;
    ASSERT_EQ(window->get_Visible(&visible), S_OK);
    EXPECT_EQ(visible, OAFALSE);
    ASSERT_EQ(window->put_Visible(OATRUE), S_OK);
    // Only the two automation booleans are accepted. The read that follows shows that the refused
    // 5 left the window visible.
    EXPECT_EQ(window->put_Visible(5), E_INVALIDARG);
    ASSERT_EQ(window->get_Visible(&visible), S_OK);
    EXPECT_EQ(visible, OATRUE);
    OAHWND owner = 0;
    // An arbitrary number serves as the handle here; this part checks just that it is kept and
    // returned.
    ASSERT_EQ(window->put_Owner(0x1234), S_OK);
    ASSERT_EQ(window->get_Owner(&owner), S_OK);
    EXPECT_EQ(owner, 0x1234);
    BStr title(u"Lumidisc");
    ASSERT_EQ(window->put_Caption(title.Get()), S_OK);
    BSTR caption = nullptr;
    ASSERT_EQ(window->get_Caption(&caption), S_OK);
    EXPECT_EQ(std::u16string(caption), u"Lumidisc");
    // get_Caption hands over a string of its own, which the caller frees.
    SysFreeString(caption);

    // The current image: its size first, then a too-small buffer.
    LONG size = 0;
    ASSERT_EQ(video->GetCurrentImage(&size, nullptr), S_OK);
    // A 40-byte bitmap header and four bytes for each pixel: 40 + 1,382,400 = 1,382,440 bytes.
    EXPECT_EQ(size, 40 + 720 * 480 * 4);
    LONG small = 100;
    // 25 LONGs are 100 bytes, so the stated size is true and the refusal is about the image not
    // fitting.
    LONG buffer[25];
    EXPECT_EQ(video->GetCurrentImage(&small, buffer), E_OUTOFMEMORY);

    // Null out pointers.
    EXPECT_EQ(video->GetVideoSize(nullptr, &h), E_POINTER);
    EXPECT_EQ(video->GetSourcePosition(&l, &t, nullptr, &h), E_POINTER);
    EXPECT_EQ(video->get_SourceLeft(nullptr), E_POINTER);
    EXPECT_EQ(window->GetWindowPosition(&l, nullptr, &w, &h), E_POINTER);
    EXPECT_EQ(window->get_Caption(nullptr), E_POINTER);
    EXPECT_EQ(window->get_Owner(nullptr), E_POINTER);
  }
  // Unconnected: no picture to describe.
  auto alone = Make(CLSID_VideoMixingRenderer9);
  LONG w = 0, h = 0;
  // The video size and the limits of the source rectangle come from the connected input, so
  // without one both calls fail, even for a 1x1 rectangle.
  EXPECT_EQ(Query<IBasicVideo2>(alone.Get())->GetVideoSize(&w, &h), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(Query<IBasicVideo2>(alone.Get())->SetSourcePosition(0, 0, 1, 1), VFW_E_NOT_CONNECTED);
}

// The test windows need a procedure but no behaviour of their own, so messages get the default
// handling.
LRESULT PlainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

// Placed relative to the owner, read on the screen: the owner's corner is
// added while the owner window lives.
TEST(MediaRenderers, TheVideoWindowIsReadInScreenCoordinatesOfItsOwner) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = PlainProc;
  window_class.lpszClassName = u"RendererOwnerTest";
  ASSERT_NE(RegisterClassW(&window_class), 0);
  HWND frame = CreateWindowExW(0, u"RendererOwnerTest", u"frame", 0, 100, 50, 800, 600, nullptr, nullptr, nullptr,
                               nullptr);
  HWND owner = CreateWindowExW(0, u"RendererOwnerTest", u"owner", 0, 20, 30, 640, 480, frame, nullptr, nullptr,
                               nullptr);
  ASSERT_TRUE(frame && owner);
  for (const CLSID* clsid : {&CLSID_VideoRenderer, &CLSID_VideoMixingRenderer9, &CLSID_EnhancedVideoRenderer}) {
    // The filter's own pointer is a temporary that ends with this statement; the window interface
    // keeps the filter alive from then on.
    auto window = Query<IVideoWindow>(Make(*clsid).Get());
    ASSERT_EQ(window->SetWindowPosition(5, 6, 320, 240), S_OK);
    ASSERT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
    LONG l = 0, t = 0, w = 0, h = 0;
    ASSERT_EQ(window->GetWindowPosition(&l, &t, &w, &h), S_OK);
    // The corners add up: frame 100, 50 plus owner 20, 30 plus window 5, 6 gives 125, 86. The size
    // is not affected by the owner.
    EXPECT_EQ((std::array<LONG, 4>{l, t, w, h}), (std::array<LONG, 4>{125, 86, 320, 240}));
    ASSERT_EQ(window->GetRestorePosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ((std::array<LONG, 2>{l, t}), (std::array<LONG, 2>{125, 86}));
    // Writing one side keeps the other relative.
    ASSERT_EQ(window->put_Left(7), S_OK);
    ASSERT_EQ(window->get_Left(&l), S_OK);
    ASSERT_EQ(window->get_Top(&t), S_OK);
    // The new left is 120 + 7 = 127. The top stays 80 + 6 = 86; had the screen value been stored
    // back as a relative one, it would read 80 + 86 = 166.
    EXPECT_EQ((std::array<LONG, 2>{l, t}), (std::array<LONG, 2>{127, 86}));
    ASSERT_EQ(window->get_Width(&w), S_OK);
    EXPECT_EQ(w, 320);

    // Moving the frame shows that the owner's corner is looked up at each read and not remembered
    // from put_Owner: 0 + 20 + 7 = 27 and 0 + 30 + 6 = 36.
    ASSERT_EQ(MoveWindow(frame, 0, 0, 800, 600, TRUE), TRUE);
    ASSERT_EQ(window->GetWindowPosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ((std::array<LONG, 2>{l, t}), (std::array<LONG, 2>{27, 36}));
    // The next renderer in the loop expects the frame at its first position again.
    ASSERT_EQ(MoveWindow(frame, 100, 50, 800, 600, TRUE), TRUE);

    // Without an owner the stored position stands alone, with the 7 written by put_Left and the 6
    // from the first placement.
    ASSERT_EQ(window->put_Owner(0), S_OK);
    ASSERT_EQ(window->GetWindowPosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ((std::array<LONG, 2>{l, t}), (std::array<LONG, 2>{7, 6}));
  }
  // An owner that is gone adds nothing.
  auto window = Query<IVideoWindow>(Make(CLSID_VideoMixingRenderer).Get());
  ASSERT_EQ(window->SetWindowPosition(5, 6, 320, 240), S_OK);
  ASSERT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
  // Destroying the frame takes the owner window with it, so the handle kept by the renderer no
  // longer names a window. This has to wait until the loop is done with both.
  DestroyWindow(frame);
  LONG l = 0, t = 0;
  ASSERT_EQ(window->get_Left(&l), S_OK);
  ASSERT_EQ(window->get_Top(&t), S_OK);
  EXPECT_EQ((std::array<LONG, 2>{l, t}), (std::array<LONG, 2>{5, 6}));
  // A window class can be unregistered only once its windows are gone, so this follows
  // DestroyWindow.
  UnregisterClassW(u"RendererOwnerTest", nullptr);
}

TEST(MediaRenderers, VmrMixersWorkInMixingModeOnExistingStreams) {
  auto vmr7 = Make(CLSID_VideoMixingRenderer);
  auto vmr9 = Make(CLSID_VideoMixingRenderer9);
  auto mixer7 = Query<IVMRMixerControl>(vmr7.Get());
  auto mixer9 = Query<IVMRMixerControl9>(vmr9.Get());
  float alpha = 0;
  // A new VMR is not in mixing mode, and even stream 0 is refused until the number of streams has
  // been set.
  EXPECT_EQ(mixer7->SetAlpha(0, 0.5f), VFW_E_VMR_NOT_IN_MIXER_MODE);
  EXPECT_EQ(mixer9->GetAlpha(0, &alpha), VFW_E_VMR_NOT_IN_MIXER_MODE);
  // Setting the number of streams is what turns mixing on. The two filters get different counts,
  // so the limits checked below differ: streams 0 and 1 here, 0 to 2 on the VMR-9.
  ASSERT_EQ(Query<IVMRFilterConfig>(vmr7.Get())->SetNumberOfStreams(2), S_OK);
  ASSERT_EQ(Query<IVMRFilterConfig9>(vmr9.Get())->SetNumberOfStreams(3), S_OK);
  DWORD streams = 0;
  ASSERT_EQ(Query<IVMRFilterConfig9>(vmr9.Get())->GetNumberOfStreams(&streams), S_OK);
  EXPECT_EQ(streams, 3u);
  // Added inputs are named by their index, past one digit too.
  ComPtr<IPin> input;
  EXPECT_EQ(vmr9->FindPin(u"VMR Input2", input.ReleaseAndGetAddressOf()), S_OK);
  auto wide = Make(CLSID_VideoMixingRenderer9);
  ASSERT_EQ(Query<IVMRFilterConfig9>(wide.Get())->SetNumberOfStreams(12), S_OK);
  // Twelve streams are numbered 0 to 11, so the last name has a two-digit index.
  EXPECT_EQ(wide->FindPin(u"VMR Input11", input.ReleaseAndGetAddressOf()), S_OK);

  DWORD prefs = 0;
  ASSERT_EQ(mixer7->GetMixingPrefs(&prefs), S_OK);
  EXPECT_EQ(prefs, 0x111u);  // no decimation, bilinear, RGB target
  ASSERT_EQ(mixer9->GetMixingPrefs(&prefs), S_OK);
  EXPECT_EQ(prefs, 0x1011u);

  // A full-width band three quarters of the height. The fractions used here are exact in binary,
  // so they can be compared for equality after the round trip.
  const NORMALIZEDRECT band = {0.0f, 0.125f, 1.0f, 0.875f};
  ASSERT_EQ(mixer7->SetAlpha(1, 0.5f), S_OK);
  ASSERT_EQ(mixer7->GetAlpha(1, &alpha), S_OK);
  EXPECT_EQ(alpha, 0.5f);
  EXPECT_EQ(mixer7->SetAlpha(2, 0.5f), E_INVALIDARG);  // no third stream
  // Alpha runs from 0 to 1; stream 0 exists, so the value is what gets refused.
  EXPECT_EQ(mixer7->SetAlpha(0, 1.5f), E_INVALIDARG);
  ASSERT_EQ(mixer9->SetOutputRect(2, &band), S_OK);
  NORMALIZEDRECT got = {};
  ASSERT_EQ(mixer9->GetOutputRect(2, &got), S_OK);
  EXPECT_EQ(got.top, 0.125f);
  EXPECT_EQ(got.bottom, 0.875f);
  // The left edge lies to the right of the right edge, which makes the rectangle invalid although
  // each number is within 0 to 1.
  const NORMALIZEDRECT inverted = {1.0f, 0.0f, 0.0f, 1.0f};
  EXPECT_EQ(mixer9->SetOutputRect(0, &inverted), E_INVALIDARG);
  EXPECT_EQ(mixer9->SetOutputRect(0, nullptr), E_POINTER);
  EXPECT_EQ(mixer9->GetZOrder(0, nullptr), E_POINTER);

  // Procamp: the record's size, the flags and the ranges are checked.
  VMR9ProcAmpControl amp = {sizeof amp, ProcAmpControl9_Brightness, 50.0f, 0, 0, 0};
  ASSERT_EQ(mixer9->SetProcAmpControl(0, &amp), S_OK);
  VMR9ProcAmpControl read = {sizeof read, 0, 0, 0, 0, 0};
  ASSERT_EQ(mixer9->GetProcAmpControl(0, &read), S_OK);
  // The record was passed in with no flags set, yet the read returns all values and marks them all
  // as valid.
  EXPECT_EQ(read.dwFlags, ProcAmpControl9_Mask);
  EXPECT_EQ(read.Brightness, 50.0f);
  EXPECT_EQ(read.Contrast, 1.0f);  // untouched default
  amp.Brightness = 200.0f;
  EXPECT_EQ(mixer9->SetProcAmpControl(0, &amp), E_INVALIDARG);
  amp.dwSize = 20;
  EXPECT_EQ(mixer9->SetProcAmpControl(0, &amp), E_INVALIDARG);
  VMR9ProcAmpControlRange range = {sizeof range, ProcAmpControl9_Contrast, 0, 0, 0, 0};
  ASSERT_EQ(mixer9->GetProcAmpControlRange(0, &range), S_OK);
  EXPECT_EQ(range.MinValue, 0.0f);
  EXPECT_EQ(range.MaxValue, 10.0f);
  EXPECT_EQ(range.DefaultValue, 1.0f);
  range.dwProperty = 3;  // two properties at once
  EXPECT_EQ(mixer9->GetProcAmpControlRange(0, &range), E_INVALIDARG);

  // Aspect ratio modes: none or letter box.
  auto aspect = Query<IVMRAspectRatioControl9>(vmr9.Get());
  DWORD mode = 9;
  ASSERT_EQ(aspect->SetAspectRatioMode(VMR9ARMode_LetterBox), S_OK);
  ASSERT_EQ(aspect->GetAspectRatioMode(&mode), S_OK);
  EXPECT_EQ(mode, 1u);
  // None is 0 and letter box is 1, so 2 is the first value outside the range.
  EXPECT_EQ(aspect->SetAspectRatioMode(2), E_INVALIDARG);
}

TEST(MediaRenderers, ClientAllocatorsNeedRenderlessModeAndAreOnlyRecorded) {
  auto vmr9 = Make(CLSID_VideoMixingRenderer9);
  auto notify = Query<IVMRSurfaceAllocatorNotify9>(vmr9.Get());
  // There is no object behind this address, so even an AddRef on it would crash. The renderer may
  // store the value and nothing more.
  auto* allocator = reinterpret_cast<IVMRSurfaceAllocator9*>(0x5000);  // never called
  // The same call succeeds below once the mode is renderless, so the order is mode first,
  // allocator second.
  EXPECT_EQ(notify->AdviseSurfaceAllocator(0, allocator), VFW_E_WRONG_STATE);
  auto config = Query<IVMRFilterConfig9>(vmr9.Get());
  // The modes are single bits, with renderless reading back as 4, so 3 combines two of them and is
  // no mode.
  EXPECT_EQ(config->SetRenderingMode(3), E_INVALIDARG);
  ASSERT_EQ(config->SetRenderingMode(VMR9Mode_Renderless), S_OK);
  DWORD mode = 0;
  ASSERT_EQ(config->GetRenderingMode(&mode), S_OK);
  EXPECT_EQ(mode, 4u);
  EXPECT_EQ(notify->AdviseSurfaceAllocator(0, allocator), S_OK);
  // Null is accepted as well once the filter is renderless.
  EXPECT_EQ(notify->AdviseSurfaceAllocator(0, nullptr), S_OK);

  auto vmr7 = Make(CLSID_VideoMixingRenderer);
  ASSERT_EQ(Query<IVMRFilterConfig>(vmr7.Get())->SetRenderingMode(VMRMode_Renderless), S_OK);
  auto notify7 = Query<IVMRSurfaceAllocatorNotify>(vmr7.Get());
  EXPECT_EQ(notify7->AdviseSurfaceAllocator(0, reinterpret_cast<IVMRSurfaceAllocator*>(0x6000)), S_OK);
  EXPECT_EQ(notify7->SetDDrawDevice(reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20)), S_OK);

  auto evr = Make(CLSID_EnhancedVideoRenderer);
  auto init = Query<IMFVideoRenderer>(evr.Get());
  // The renderer is fresh and no mode was set on it, so unlike the VMRs it needs no such step
  // first.
  EXPECT_EQ(init->InitializeRenderer(nullptr, reinterpret_cast<IUnknown*>(0x7000)), S_OK);
  EXPECT_EQ(init->InitializeRenderer(nullptr, nullptr), S_OK);
}

TEST(MediaRenderers, DeinterlaceModesComeFromAWellFormedDescription) {
  // The test's own copy of the one mode id that the renderer is expected to report.
  constexpr GUID kBob = {0x335AA36E, 0x7884, 0x43A4, {0x9C, 0x91, 0x7F, 0x87, 0xFA, 0xF3, 0xE3, 0x7E}};
  auto vmr9 = Make(CLSID_VideoMixingRenderer9);
  auto control = Query<IVMRDeinterlaceControl9>(vmr9.Get());
  // No frame time known: the frequencies' denominators are 0. (The layout
  // of VMR9VideoDesc: size, width, height, sample format, FourCC, two
  // frequencies.)
  struct Desc {
    DWORD dwSize, width, height, SampleFormat, fourcc, in[2], out[2];
  };
  // Nine DWORDs, so the size field is 36. It is checked on input, as the unsized copy below shows.
  Desc desc = {sizeof desc, 720, 480, 3, 0, {10000000, 0}, {20000000, 0}};
  DWORD count = 0;
  // With no array the call just counts. With an array, count goes in as its capacity, 30 below,
  // and comes out as the number of ids found.
  ASSERT_EQ(control->GetNumberOfDeinterlaceModes(&desc, &count, nullptr), S_OK);
  EXPECT_EQ(count, 1u);
  GUID modes[30] = {};
  count = 30;
  ASSERT_EQ(control->GetNumberOfDeinterlaceModes(&desc, &count, modes), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(modes[0], kBob);
  VMR9DeinterlaceCaps caps = {sizeof caps, 0, 0, 0, 0};
  EXPECT_EQ(control->GetDeinterlaceModeCaps(&modes[0], &desc, &caps), S_OK);

  Desc progressive = desc;
  // The copy differs from desc in the sample format alone, and that is enough to leave no
  // deinterlace mode to offer.
  progressive.SampleFormat = 2;
  ASSERT_EQ(control->GetNumberOfDeinterlaceModes(&progressive, &count, nullptr), S_OK);
  EXPECT_EQ(count, 0u);
  Desc unsized = desc;
  unsized.dwSize = 0;
  EXPECT_EQ(control->GetNumberOfDeinterlaceModes(&unsized, &count, nullptr), E_INVALIDARG);
  EXPECT_EQ(control->GetNumberOfDeinterlaceModes(&desc, nullptr, nullptr), E_POINTER);
  // The capabilities record carries its size too; the call that succeeded above now fails for this
  // field alone.
  caps.dwSize = 4;
  EXPECT_EQ(control->GetDeinterlaceModeCaps(&modes[0], &desc, &caps), E_INVALIDARG);

  // Starting from a real mode id shows that the call clears the value when no mode was set,
  // besides answering S_FALSE.
  GUID mode = kBob;
  EXPECT_EQ(control->GetDeinterlaceMode(0, &mode), S_FALSE);
  EXPECT_EQ(mode, GUID_NULL);
  // A preference is accepted but does not pick a mode: the actual mode stays empty until
  // SetDeinterlaceMode names one for the stream.
  ASSERT_EQ(control->SetDeinterlacePrefs(DeinterlacePref_Weave), S_OK);
  ASSERT_EQ(control->GetActualDeinterlaceMode(0, &mode), S_OK);
  EXPECT_EQ(mode, GUID_NULL);
  ASSERT_EQ(control->SetDeinterlaceMode(0, &modes[0]), S_OK);
  ASSERT_EQ(control->GetActualDeinterlaceMode(0, &mode), S_OK);
  EXPECT_EQ(mode, kBob);
  // A well-formed id that is not a deinterlace mode, so the refusal depends on the value.
  GUID unknown = MEDIATYPE_Video;
  EXPECT_EQ(control->SetDeinterlaceMode(0, &unknown), E_INVALIDARG);
  EXPECT_EQ(control->SetDeinterlaceMode(1, &modes[0]), E_INVALIDARG);  // one stream only
  // Either preference alone is a valid choice; the two together are not.
  EXPECT_EQ(control->SetDeinterlacePrefs(DeinterlacePref_BOB | DeinterlacePref_Weave), E_INVALIDARG);
}

TEST(MediaRenderers, PinControlsKeepTheirStreamsSettings) {
  auto vmr7 = Make(CLSID_VideoMixingRenderer);
  // These settings belong to one input, so the interface comes from the pin and not from the
  // filter. It holds its own reference after the temporary pin pointer is gone.
  auto stream = Query<IVMRVideoStreamControl>(FirstPin(vmr7.Get()).Get());
  DDCOLORKEY key = {0x100010, 0x100010};
  ASSERT_EQ(stream->SetColorKey(&key), S_OK);
  DDCOLORKEY got = {};
  ASSERT_EQ(stream->GetColorKey(&got), S_OK);
  EXPECT_EQ(got.dwColorSpaceHighValue, 0x100010u);
  EXPECT_EQ(stream->GetColorKey(nullptr), E_POINTER);
  BOOL active = FALSE;
  ASSERT_EQ(stream->SetStreamActiveState(FALSE), S_OK);
  ASSERT_EQ(stream->GetStreamActiveState(&active), S_OK);
  EXPECT_EQ(active, FALSE);

  auto mixer = Make(CLSID_OverlayMixer);
  auto config = Query<IMixerPinConfig>(FirstPin(mixer.Get()).Get());
  COLORKEY overlay = {};
  DWORD color = 0;
  // Nothing has been set yet, so this reads the default: an RGB key whose low value is also
  // returned as the plain colour.
  ASSERT_EQ(config->GetColorKey(&overlay, &color), S_OK);
  EXPECT_EQ(overlay.KeyType, CK_RGB);
  EXPECT_EQ(color, overlay.LowColorValue);
  ASSERT_EQ(config->SetAspectRatioMode(1), S_OK);
  DWORD mode = 0;
  ASSERT_EQ(config->GetAspectRatioMode(&mode), S_OK);
  EXPECT_EQ(mode, 1u);
  EXPECT_EQ(config->SetAspectRatioMode(4), E_INVALIDARG);
  // The right edge is one past 10000, the far side of the display. The next call has equal left
  // and right edges and so no width.
  EXPECT_EQ(config->SetRelativePosition(0, 0, 10001, 100), E_INVALIDARG);
  EXPECT_EQ(config->SetRelativePosition(50, 0, 50, 100), E_INVALIDARG);
  // The record still holds the valid key read above, so its type is the one thing wrong with it.
  overlay.KeyType = 7;
  EXPECT_EQ(config->SetColorKey(&overlay), E_INVALIDARG);
}

TEST(MediaRenderers, TheEvrServicesAnswerAsTheyAreAsked) {
  // The graph, the renderer and the service objects all live in the inner block, so the count at
  // the end covers references between them as well.
  const LONG before = CUnknown::ObjectCount();
  {
    Fed fed(CLSID_EnhancedVideoRenderer);
    auto service = Query<IMFGetService>(fed.renderer.Get());
    ComPtr<IMFVideoDisplayControl> display;
    ComPtr<IMFVideoMixerControl> mixer;
    ComPtr<IMFVideoProcessor> processor;
    ComPtr<IUnknown> none;
    // A service id and an interface id are asked for together: the display control belongs to the
    // render service, the other two to the mixer service.
    ASSERT_EQ(service->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl, display.OutVoid()), S_OK);
    ASSERT_EQ(service->GetService(MR_VIDEO_MIXER_SERVICE, IID_IMFVideoMixerControl, mixer.OutVoid()), S_OK);
    ASSERT_EQ(service->GetService(MR_VIDEO_MIXER_SERVICE, IID_IMFVideoProcessor, processor.OutVoid()), S_OK);
    // A known service without the wanted interface and an unknown service give different errors,
    // so a caller can tell which id was wrong.
    EXPECT_EQ(service->GetService(MR_VIDEO_MIXER_SERVICE, IID_IMFVideoDisplayControl, none.OutVoid()), E_NOINTERFACE);
    EXPECT_EQ(service->GetService(MEDIATYPE_Video, IID_IMFVideoDisplayControl, none.OutVoid()),
              MF_E_UNSUPPORTED_SERVICE);
    EXPECT_EQ(service->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl, nullptr), E_POINTER);
    EXPECT_FALSE(Answers(display.Get(), IID_IBaseFilter));  // a service object of its own

    SIZE native = {}, aspect = {};
    // The values come from the type agreed in the connection, which is why this test uses a
    // connected renderer.
    ASSERT_EQ(display->GetNativeVideoSize(&native, &aspect), S_OK);
    EXPECT_EQ(native.cx, 720);
    EXPECT_EQ(aspect.cx, 16);
    DWORD mode = 0;
    ASSERT_EQ(display->SetAspectRatioMode(MFVideoARMode_PreservePicture | MFVideoARMode_PreservePixel), S_OK);
    ASSERT_EQ(display->GetAspectRatioMode(&mode), S_OK);
    // The two flags are 1 and 2 and combine to 3. The 8 tried next lies outside the mode flags.
    EXPECT_EQ(mode, 3u);
    EXPECT_EQ(display->SetAspectRatioMode(8), E_INVALIDARG);
    const MFVideoNormalizedRect zoom = {0.25f, 0.25f, 0.75f, 0.75f};
    // Either argument may be null to leave that rectangle alone; with both null, as tried below,
    // there is nothing to set.
    ASSERT_EQ(display->SetVideoPosition(&zoom, nullptr), S_OK);
    MFVideoNormalizedRect src = {};
    RECT dst = {};
    ASSERT_EQ(display->GetVideoPosition(&src, &dst), S_OK);
    EXPECT_EQ(src.right, 0.75f);
    // The right edge at 1.5 lies beyond the picture, which ends at 1.
    const MFVideoNormalizedRect outside = {0.5f, 0.0f, 1.5f, 1.0f};
    EXPECT_EQ(display->SetVideoPosition(&outside, nullptr), E_INVALIDARG);
    EXPECT_EQ(display->SetVideoPosition(nullptr, nullptr), E_POINTER);

    const MFVideoNormalizedRect band = {0.0f, 0.125f, 1.0f, 0.875f};
    ASSERT_EQ(mixer->SetStreamOutputRect(0, &band), S_OK);
    MFVideoNormalizedRect got = {};
    ASSERT_EQ(mixer->GetStreamOutputRect(0, &got), S_OK);
    EXPECT_EQ(got.bottom, 0.875f);
    EXPECT_EQ(mixer->SetStreamOutputRect(4, &band), MF_E_INVALIDSTREAMNUMBER);
    EXPECT_EQ(mixer->SetStreamZOrder(0, 1), E_INVALIDARG);

    UINT count = 0;
    GUID* modes = nullptr;
    // The callee allocates the array of ids. It is used until the mode has been compared below and
    // is then freed with CoTaskMemFree.
    ASSERT_EQ(processor->GetAvailableVideoProcessorModes(&count, &modes), S_OK);
    ASSERT_EQ(count, 2u);
    DXVA2_VideoProcessorCaps caps = {};
    ASSERT_EQ(processor->GetVideoProcessorCaps(&modes[0], &caps), S_OK);
    // One bit each for brightness, contrast, hue and saturation. The 0x10 passed to
    // GetProcAmpRange further down is the next bit and names no property.
    EXPECT_EQ(caps.ProcAmpControlCaps, 0xFu);
    ASSERT_EQ(processor->SetVideoProcessorMode(&modes[1]), S_OK);
    GUID mode_now = GUID_NULL;
    ASSERT_EQ(processor->GetVideoProcessorMode(&mode_now), S_OK);
    EXPECT_EQ(mode_now, modes[1]);
    CoTaskMemFree(modes);
    // Procamp values in 16.16: brightness 50, contrast range 0..10 default 1.
    DXVA2_ProcAmpValues values = {50 << 16, 0, 0, 0};
    // The flag says that only brightness is meant. The zero contrast in the same record is
    // ignored, so the read below still finds the default 1 << 16.
    ASSERT_EQ(processor->SetProcAmpValues(DXVA2_ProcAmp_Brightness, &values), S_OK);
    DXVA2_ProcAmpValues read = {};
    ASSERT_EQ(processor->GetProcAmpValues(DXVA2_ProcAmp_Brightness | DXVA2_ProcAmp_Contrast, &read), S_OK);
    EXPECT_EQ(read.Brightness, 50 << 16);
    EXPECT_EQ(read.Contrast, 1 << 16);
    // 50 was accepted and 101 is refused, so the whole part of the 16.16 number is checked against
    // the range.
    values.Brightness = 101 << 16;
    EXPECT_EQ(processor->SetProcAmpValues(DXVA2_ProcAmp_Brightness, &values), E_INVALIDARG);
    DXVA2_ValueRange range = {};
    ASSERT_EQ(processor->GetProcAmpRange(DXVA2_ProcAmp_Contrast, &range), S_OK);
    EXPECT_EQ(range.MaxValue, 10 << 16);
    EXPECT_EQ(range.DefaultValue, 1 << 16);
    EXPECT_EQ(processor->GetProcAmpRange(0x10, &range), E_INVALIDARG);
  }
  EXPECT_EQ(CUnknown::ObjectCount(), before);
}

// A pin with a category answers IKsPropertySet for that property only.
TEST(MediaRenderers, PinCategoriesAreReadOnlyProperties) {
  PinDescription captured = OutPin("Capture", {});
  // The category is set before the description goes into the fake. The second pin gets none and
  // must not answer the property set at all.
  captured.category = PIN_CATEGORY_CAPTURE;
  auto filter = MakeFake({GUID_NULL, "camera", {captured, OutPin("Plain", {})}}, nullptr);
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(filter->EnumPins(pins.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IPin> first, second;
  // Pins are expected in the order of the description, so the first is the capture pin.
  ASSERT_EQ(pins->Next(1, first.ReleaseAndGetAddressOf(), nullptr), S_OK);
  ASSERT_EQ(pins->Next(1, second.ReleaseAndGetAddressOf(), nullptr), S_OK);
  EXPECT_FALSE(Answers(second.Get(), IID_IKsPropertySet));

  auto props = Query<IKsPropertySet>(first.Get());
  GUID category = GUID_NULL;
  DWORD returned = 0;
  ASSERT_EQ(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category, &returned),
            S_OK);
  EXPECT_EQ(category, PIN_CATEGORY_CAPTURE);
  // The returned count is the size of the value itself, 16 bytes for a GUID.
  EXPECT_EQ(returned, sizeof(GUID));
  DWORD support = 0;
  ASSERT_EQ(props->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support), S_OK);
  // Reading is the only access reported, which agrees with the E_NOTIMPL expected from Set below.
  EXPECT_EQ(support, KSPROPERTY_SUPPORT_GET);

  // Each row gets one thing wrong: the set, the property within the right set, or a buffer of 8
  // bytes for a 16-byte GUID.
  const struct {
    const char* name;
    const GUID* set;
    DWORD id;
    DWORD size;
    HRESULT expected;
  } refused[] = {{"other set", &MEDIATYPE_Video, AMPROPERTY_PIN_CATEGORY, 16, E_PROP_SET_UNSUPPORTED},
                 {"medium", &AMPROPSETID_Pin, AMPROPERTY_PIN_MEDIUM, 16, E_PROP_ID_UNSUPPORTED},
                 {"short buffer", &AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, 8, E_UNEXPECTED}};
  for (const auto& c : refused) {
    GUID out = GUID_NULL;
    EXPECT_EQ(props->Get(*c.set, c.id, nullptr, 0, &out, c.size, &returned), c.expected) << c.name;
    // A refused read must leave the caller's buffer as it was, even when part of the value would
    // have fitted.
    EXPECT_EQ(out, GUID_NULL) << c.name;
  }
  EXPECT_EQ(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, nullptr, 0, nullptr), E_POINTER);
  EXPECT_EQ(props->Set(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category), E_NOTIMPL);
  EXPECT_EQ(props->QuerySupported(MEDIATYPE_Video, 0, &support), E_PROP_SET_UNSUPPORTED);
  // Asking the property set for IPin leads back to the very pin it came from.
  EXPECT_EQ(Query<IPin>(props.Get()).Get(), first.Get());
}

}  // namespace
TEST(MediaRenderers, MixedBitmapsAreRecordedAndTheEvrSharesItsDevice) {
  // No surface exists at this address, so the renderers may keep and return the pointer but must
  // not call through it.
  auto fake_surface = reinterpret_cast<IDirect3DSurface9*>(0x5000);  // recorded, never touched
  auto vmr9 = Make(CLSID_VideoMixingRenderer9);
  auto bitmap9 = Query<IVMRMixerBitmap9>(vmr9.Get());
  // The bitmap comes from the surface, so the device context is null. The source is in pixels, the
  // destination in fractions of the output, here all of it.
  VMR9AlphaBitmap given = {VMR9AlphaBitmap_EntireDDS, nullptr, fake_surface, {0, 0, 720, 480}, {0, 0, 1, 1}, 0.5f, 0, 0};
  ASSERT_EQ(bitmap9->SetAlphaBitmap(&given), S_OK);
  VMR9AlphaBitmap read = {};
  ASSERT_EQ(bitmap9->GetAlphaBitmapParameters(&read), S_OK);
  EXPECT_EQ(read.pDDS, fake_surface);
  EXPECT_EQ(read.fAlpha, 0.5f);
  VMR9AlphaBitmap bad = given;
  // With the device context null as well, the bitmap now has no source.
  bad.pDDS = nullptr;
  EXPECT_EQ(bitmap9->SetAlphaBitmap(&bad), E_INVALIDARG);
  // Starting again from the good record leaves the alpha above 1 as the only error.
  bad = given;
  bad.fAlpha = 1.5f;
  EXPECT_EQ(bitmap9->SetAlphaBitmap(&bad), E_INVALIDARG);
  EXPECT_EQ(bitmap9->SetAlphaBitmap(nullptr), E_POINTER);
  given.dwFlags = VMR9AlphaBitmap_Disable;
  given.pDDS = nullptr;
  ASSERT_EQ(bitmap9->SetAlphaBitmap(&given), S_OK);  // turning it off needs no source

  auto evr = Make(CLSID_EnhancedVideoRenderer);
  auto services = Query<IMFGetService>(evr.Get());
  ComPtr<IMFVideoMixerBitmap> bitmap;
  ASSERT_EQ(services->GetService(MR_VIDEO_MIXER_SERVICE, IID_IMFVideoMixerBitmap, bitmap.OutVoid()), S_OK);
  MFVideoAlphaBitmapParams params = {};
  // Before a bitmap has been set there are no parameters to return, and that is an error rather
  // than a set of zeros.
  EXPECT_EQ(bitmap->GetAlphaBitmapParameters(&params), MF_E_NOT_INITIALIZED);
  MFVideoAlphaBitmap mixed = {};
  mixed.bitmap.pDDS = fake_surface;
  mixed.params.fAlpha = 1.0f;
  mixed.params.nrcDest = {0, 0, 1, 1};
  ASSERT_EQ(bitmap->SetAlphaBitmap(&mixed), S_OK);
  params.fAlpha = 0.25f;
  // The parameters can be changed without handing over the bitmap again, but only while one is
  // set; after ClearAlphaBitmap the same call fails.
  ASSERT_EQ(bitmap->UpdateAlphaBitmapParameters(&params), S_OK);
  MFVideoAlphaBitmapParams now = {};
  ASSERT_EQ(bitmap->GetAlphaBitmapParameters(&now), S_OK);
  EXPECT_EQ(now.fAlpha, 0.25f);
  ASSERT_EQ(bitmap->ClearAlphaBitmap(), S_OK);
  EXPECT_EQ(bitmap->UpdateAlphaBitmapParameters(&params), MF_E_NOT_INITIALIZED);

  // One device manager, one device, for every asker.
  ComPtr<IDirect3DDeviceManager9> first, second;
  ASSERT_EQ(services->GetService(MR_VIDEO_RENDER_SERVICE, IID_IDirect3DDeviceManager9, first.OutVoid()), S_OK);
  ASSERT_EQ(services->GetService(MR_VIDEO_RENDER_SERVICE, IID_IDirect3DDeviceManager9, second.OutVoid()), S_OK);
  // Both references are held at once, so equal pointers mean one shared manager and not a second
  // one made at the same address.
  EXPECT_EQ(first.Get(), second.Get());
  HANDLE handle = nullptr;
  ASSERT_EQ(first->OpenDeviceHandle(&handle), S_OK);
  ComPtr<IDirect3DDevice9> device;
  // The device is reached through an open handle and a lock. They are undone in reverse: unlock
  // first, then close the handle.
  ASSERT_EQ(first->LockDevice(handle, device.ReleaseAndGetAddressOf(), TRUE), S_OK);
  EXPECT_TRUE(device);
  EXPECT_EQ(first->UnlockDevice(handle, TRUE), S_OK);
  EXPECT_EQ(first->CloseDeviceHandle(handle), S_OK);
}

}  // namespace lumi::test
