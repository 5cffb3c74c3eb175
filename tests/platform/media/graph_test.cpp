// The graph manager: names, enumeration order, direct connection errors,
// state-change order, events and teardown; a filter's pin enumerators.
#include <gtest/gtest.h>

#include <thread>

#include "com/com_runtime.h"
#include "window/window.h"
#include "media_test_kit.h"

namespace lumi::test {
namespace {

// Two subtypes that differ in the last byte only; pins with kSub connect to each other and never
// to one with kOther.
const GUID kSub = {0x22222222, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
const GUID kOther = {0x22222222, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};

// Source, Transform and Sink share one media type, so an output of one fits an input of another
// and the tests can chain them freely.
FakeFilterSpec Source(const std::string& name) { return {GUID_NULL, name, {OutPin("Out", {Type(MEDIATYPE_Video, kSub)})}}; }
FakeFilterSpec Transform(const std::string& name) {
  return {GUID_NULL, name,
          {InPin("In", {Type(MEDIATYPE_Video, kSub)}), OutPin("Out", {Type(MEDIATYPE_Video, kSub)})}};
}
FakeFilterSpec Sink(const std::string& name) { return {GUID_NULL, name, {InPin("In", {Type(MEDIATYPE_Video, kSub)})}}; }

ComPtr<IPin> PinOf(IBaseFilter* f, const char16_t* name) {
  ComPtr<IPin> pin;
  EXPECT_EQ(f->FindPin(name, pin.ReleaseAndGetAddressOf()), S_OK);
  return pin;
}

// A taken name gets a numbered suffix and the success code VFW_S_DUPLICATE_NAME, while a null name
// becomes "Filter". Adding the same object a second time fails, even under a free name.
TEST(MediaGraph, NamesAreMadeUniqueAndEnumerationIsNewestFirst) {
  auto log = std::make_shared<CallLog>();
  auto graph = NewGraph();
  auto a = MakeFake(Sink("a"), log), b = MakeFake(Sink("b"), log), c = MakeFake(Sink("c"), log);
  EXPECT_EQ(graph->AddFilter(a.Get(), u"Decoder"), S_OK);
  EXPECT_EQ(graph->AddFilter(b.Get(), u"Decoder"), VFW_S_DUPLICATE_NAME);
  EXPECT_EQ(graph->AddFilter(c.Get(), nullptr), S_OK);
  EXPECT_EQ(graph->AddFilter(a.Get(), u"Again"), E_FAIL);
  EXPECT_EQ(Snapshot(graph.Get()).filters, (std::vector<std::string>{"Filter", "Decoder 0001", "Decoder"}));

  ComPtr<IBaseFilter> found;
  EXPECT_EQ(graph->FindFilterByName(u"Decoder 0001", found.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(found.Get(), b.Get());
  // Names are matched with their case, so "decoder" does not find "Decoder".
  EXPECT_EQ(graph->FindFilterByName(u"decoder", found.ReleaseAndGetAddressOf()), VFW_E_NOT_FOUND);

  FILTER_INFO info{};
  ASSERT_EQ(b->QueryFilterInfo(&info), S_OK);
  // Both sides are brought to the IFilterGraph base before comparing, because pointers to
  // different interfaces of one object may differ.
  EXPECT_EQ(static_cast<void*>(info.pGraph), static_cast<void*>(static_cast<IFilterGraph*>(graph.Get())));
  // QueryFilterInfo adds a reference to the graph it returns, which the caller has to give back.
  // After the removal below the pointer is null and there is nothing to release.
  info.pGraph->Release();

  EXPECT_EQ(graph->RemoveFilter(b.Get()), S_OK);
  EXPECT_EQ(graph->RemoveFilter(b.Get()), VFW_E_NOT_FOUND);
  ASSERT_EQ(b->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(info.pGraph, nullptr);
}

// The name field holds 128 characters including the terminator, so 200 are cut to 127. For the
// duplicate the base is cut further to make room for the five characters of " 0001": 122 + 5 =
// 127.
TEST(MediaGraph, LongNamesKeepTheFieldAndDuplicatesStillFit) {
  auto graph = NewGraph();
  const std::u16string long_name(200, u'x');
  auto a = MakeFake(Sink("a"), nullptr), b = MakeFake(Sink("b"), nullptr);
  EXPECT_EQ(graph->AddFilter(a.Get(), long_name.c_str()), S_OK);
  EXPECT_EQ(graph->AddFilter(b.Get(), long_name.c_str()), VFW_S_DUPLICATE_NAME);
  const auto names = Snapshot(graph.Get()).filters;
  // Index 1 is the filter added first, as the newest is listed first.
  EXPECT_EQ(names[1], std::string(127, 'x'));
  EXPECT_EQ(names[0], std::string(122, 'x') + " 0001");
}

TEST(MediaGraph, ConnectDirectRefusesBadPinsWithTheirCodes) {
  auto graph = NewGraph();
  auto src = MakeFake(Source("src"), nullptr), dst = MakeFake(Sink("dst"), nullptr);
  auto other = MakeFake(FakeFilterSpec{GUID_NULL, "other", {InPin("In", {Type(MEDIATYPE_Audio, kOther)})}}, nullptr);
  // Never added to the graph, so its pin is of the right type and direction but still refused.
  auto outside = MakeFake(Sink("outside"), nullptr);
  graph->AddFilter(src.Get(), u"src");
  graph->AddFilter(dst.Get(), u"dst");
  graph->AddFilter(other.Get(), u"other");
  auto out = PinOf(src.Get(), u"Out"), in = PinOf(dst.Get(), u"In");

  EXPECT_EQ(graph->ConnectDirect(in.Get(), out.Get(), nullptr), VFW_E_INVALID_DIRECTION);
  EXPECT_EQ(graph->ConnectDirect(out.Get(), PinOf(outside.Get(), u"In").Get(), nullptr), VFW_E_NOT_IN_GRAPH);
  EXPECT_EQ(graph->ConnectDirect(out.Get(), PinOf(other.Get(), u"In").Get(), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);

  // A type whose format block is shorter than its format type needs.
  MediaType short_type(MEDIATYPE_Video, kSub, FORMAT_VideoInfo);
  // One byte short of a VIDEOINFOHEADER. A pin that accepted it would later read past the end of
  // the block.
  ASSERT_TRUE(short_type.SetFormat(FORMAT_VideoInfo, nullptr, sizeof(VIDEOINFOHEADER) - 1));
  // Called on the pin itself, so the check has to be made by the pin and not just by the graph.
  EXPECT_EQ(in->ReceiveConnection(out.Get(), &short_type.Get()), VFW_E_INVALIDMEDIATYPE);
  ComPtr<IPin> peer;
  // The refused type must leave no half-made connection, or the good ConnectDirect below would
  // fail as already connected.
  EXPECT_EQ(in->ConnectedTo(peer.ReleaseAndGetAddressOf()), VFW_E_NOT_CONNECTED);

  EXPECT_EQ(graph->ConnectDirect(out.Get(), in.Get(), nullptr), S_OK);
  EXPECT_EQ(graph->ConnectDirect(out.Get(), in.Get(), nullptr), VFW_E_ALREADY_CONNECTED);
  AM_MEDIA_TYPE t{};
  ASSERT_EQ(in->ConnectionMediaType(&t), S_OK);
  EXPECT_EQ(t.subtype, kSub);
  // The pin filled t with its own copy of the format block, which the caller frees; t itself is on
  // the stack, so DeleteMediaType would be wrong here.
  FreeMediaType(t);
}

// Pausing and running start at the renderer, so each filter is ready before the one that feeds it
// begins to deliver. Stopping goes the other way: src, mid, dst. The filters are added as mid,
// dst, src, so neither order can come from the order of adding.
TEST(MediaGraph, RunPausesAndRunsFromTheRenderersUpAndStopGoesDown) {
  auto log = std::make_shared<CallLog>();
  auto graph = NewGraph();
  auto src = MakeFake(Source("src"), log), mid = MakeFake(Transform("mid"), log), dst = MakeFake(Sink("dst"), log);
  // Added in an order that differs from the stream order.
  graph->AddFilter(mid.Get(), u"mid");
  graph->AddFilter(dst.Get(), u"dst");
  graph->AddFilter(src.Get(), u"src");
  ASSERT_EQ(graph->ConnectDirect(PinOf(src.Get(), u"Out").Get(), PinOf(mid.Get(), u"In").Get(), nullptr), S_OK);
  ASSERT_EQ(graph->ConnectDirect(PinOf(mid.Get(), u"Out").Get(), PinOf(dst.Get(), u"In").Get(), nullptr), S_OK);
  ComPtr<IMediaControl> control;
  ASSERT_EQ(graph.As(control), S_OK);

  // Drops the entries made while building the graph, so that the lists below hold just the calls
  // of Run.
  log->Clear();
  ASSERT_EQ(control->Run(), S_OK);
  EXPECT_EQ(log->Of("IMediaFilter::Pause"), (std::vector<std::string>{"dst", "mid", "src"}));
  EXPECT_EQ(log->Of("IMediaFilter::Run"), (std::vector<std::string>{"dst", "mid", "src"}));
  OAFilterState state;
  EXPECT_EQ(control->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Running);
  ComPtr<IReferenceClock> clock;
  ComPtr<IMediaFilter> mf;
  ASSERT_EQ(src.As(mf), S_OK);
  EXPECT_EQ(mf->GetSyncSource(clock.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_TRUE(clock);  // the system clock reached every filter

  log->Clear();
  ASSERT_EQ(control->Stop(), S_OK);
  EXPECT_EQ(log->Of("IMediaFilter::Stop"), (std::vector<std::string>{"src", "mid", "dst"}));
}

// The stop order asks each filter for its pins and each peer pin for its
// filter, as an enumerating walk does: a refusal leaves that link out, and
// filters without links keep the order they were added in.
TEST(MediaGraph, StopOrderLeavesOutTheLinksAFilterRefusesToShow) {
  // Names the filter that fails, the method it fails in, and the resulting order of the Stop
  // calls. Two empty strings mean that nothing fails.
  struct Case {
    std::string refusing, method;
    std::vector<std::string> stops;
  };
  // In the first row the link is seen, so src stops before dst. In the second dst does not show
  // its pins, and in the third the pin of src does not name its filter. Either way the link is
  // lost and the order of adding, dst then src, remains.
  const Case cases[] = {
      {"", "", {"src", "dst"}},
      {"dst", "IBaseFilter::EnumPins", {"dst", "src"}},
      {"src", "IPin::QueryPinInfo", {"dst", "src"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusing + " " + c.method);
    auto log = std::make_shared<CallLog>();
    auto graph = NewGraph();
    auto src = MakeFake(Source("src"), log), dst = MakeFake(Sink("dst"), log);
    graph->AddFilter(dst.Get(), u"dst");
    graph->AddFilter(src.Get(), u"src");
    ASSERT_EQ(graph->ConnectDirect(PinOf(src.Get(), u"Out").Get(), PinOf(dst.Get(), u"In").Get(), nullptr), S_OK);
    // The failure is set after ConnectDirect, so the connection itself is made normally and only
    // the walk done by Stop meets the refusal.
    if (!c.refusing.empty()) dynamic_cast<FakeFilter*>((c.refusing == "src" ? src : dst).Get())->Fail(c.method, E_FAIL);
    ComPtr<IMediaControl> control;
    ASSERT_EQ(graph.As(control), S_OK);
    log->Clear();
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(log->Of("IMediaFilter::Stop"), c.stops);
    // Every filter was asked for its pins, the connected peer for its filter.
    EXPECT_EQ(log->Of("IBaseFilter::EnumPins"), (std::vector<std::string>{"dst", "src"}));
    // The link is followed from the input of dst back to the output of src, so src alone is asked.
    // If dst refuses to list its pins, the walk never gets to a peer. A refused QueryPinInfo is
    // still logged, so the third row expects "src" too.
    EXPECT_EQ(log->Of("IPin::QueryPinInfo"), c.method == "IBaseFilter::EnumPins" ? std::vector<std::string>{}
                                                                                   : std::vector<std::string>{"src"});
  }
}

TEST(MediaGraph, AFilterRefusingToRunLeavesTheGraphStopped) {
  auto log = std::make_shared<CallLog>();
  auto graph = NewGraph();
  FakeFilterSpec bad = Sink("bad");
  // The fake returns this code from Run, and the graph has to pass on the same code to its caller.
  bad.failures["IMediaFilter::Run"] = E_OUTOFMEMORY;
  auto good = MakeFake(Sink("good"), log), refusing = MakeFake(bad, log);
  graph->AddFilter(good.Get(), u"good");
  graph->AddFilter(refusing.Get(), u"bad");
  ComPtr<IMediaControl> control;
  graph.As(control);
  EXPECT_EQ(control->Run(), E_OUTOFMEMORY);
  OAFilterState state;
  control->GetState(0, &state);
  EXPECT_EQ(state, State_Stopped);
  FILTER_STATE fs;
  // The filter that works is checked as well as the graph: whether or not it had been started
  // before the other refused, it must end up stopped.
  ComPtr<IMediaFilter> mf;
  good.As(mf);
  mf->GetState(0, &fs);
  EXPECT_EQ(fs, State_Stopped);
}

TEST(MediaGraph, OneCompleteEventOnceEveryRendererHasFinished) {
  auto graph = NewGraph();
  auto r1 = MakeFake(Sink("r1"), nullptr), r2 = MakeFake(Sink("r2"), nullptr);
  graph->AddFilter(r1.Get(), u"r1");
  graph->AddFilter(r2.Get(), u"r2");
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEventEx> events;
  graph.As(control);
  graph.As(events);
  ASSERT_EQ(control->Run(), S_OK);
  LONG code;
  LONG_PTR p1, p2;
  PinOf(r1.Get(), u"In")->EndOfStream();
  // With a timeout of 0, E_ABORT means the queue is empty. One renderer has finished and the other
  // has not, so nothing may be reported yet.
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
  PinOf(r2.Get(), u"In")->EndOfStream();
  ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
  LONG done = 0;
  // The result of the completed run can still be asked for after its event has been taken from the
  // queue.
  EXPECT_EQ(events->WaitForCompletion(0, &done), S_OK);
  EXPECT_EQ(done, EC_COMPLETE);

  // Without default handling every renderer's own event comes through.
  control->Stop();
  ASSERT_EQ(events->CancelDefaultHandling(EC_COMPLETE), S_OK);
  control->Run();
  PinOf(r1.Get(), u"In")->EndOfStream();
  ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  // The second parameter tells which renderer finished. A single EndOfStream is enough now, as the
  // graph no longer waits for r2.
  EXPECT_EQ(p2, reinterpret_cast<LONG_PTR>(r1.Get()));
}

// Every queued event posts the notify window's message (wParam 0, lParam
// the instance data) to the window's own thread, also when a streaming
// thread reports it; AM_MEDIAEVENT_NONOTIFY or no window queues silently.
TEST(MediaGraph, EventsPostTheNotifyWindowMessage) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"MediaNotifyTest";
  RegisterClassW(&wc);
  // A message-only window gets no input or paint messages, so what PeekMessageW finds below comes
  // from the graph.
  HWND window = CreateWindowExW(0, u"MediaNotifyTest", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  auto graph = NewGraph();
  ComPtr<IMediaEventEx> events;
  ComPtr<IMediaEventSink> sink;
  graph.As(events);
  graph.As(sink);
  const UINT kMessage = WM_APP + 7;
  ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(window), kMessage, 0x5A5A), S_OK);

  std::thread streaming([&] { sink->Notify(EC_ERRORABORT, 0x10, 0); });
  // Joining first ensures that the message has been posted before this thread looks for it.
  streaming.join();
  MSG msg = {};
  ASSERT_TRUE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, kMessage);
  EXPECT_EQ(msg.wParam, 0u);
  EXPECT_EQ(msg.lParam, 0x5A5A);
  // One event posts one message, so the queue must be empty after the first has been taken.
  EXPECT_FALSE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));

  ASSERT_EQ(events->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY), S_OK);
  sink->Notify(EC_USERABORT, 0, 0);
  EXPECT_FALSE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));
  ASSERT_EQ(events->SetNotifyFlags(0), S_OK);
  // A window handle of 0 ends the notification even though the flags allow it again.
  ASSERT_EQ(events->SetNotifyWindow(0, kMessage, 0x5A5A), S_OK);
  sink->Notify(EC_USERABORT, 0, 0);
  EXPECT_FALSE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));

  // The silent events were queued all the same.
  LONG code;
  LONG_PTR p1, p2;
  ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, EC_ERRORABORT);
  EXPECT_EQ(p1, 0x10);
  // There are two of these, one from the time with the flag set and one from the time without a
  // window, and they follow the first event in the order of reporting.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_USERABORT);
  }
  DestroyWindow(window);
}

TEST(MediaGraph, TearDownReleasesEveryObject) {
  // The count is compared with its value at the start and not with zero, since other objects in
  // the process may be alive. The inner block makes the smart pointers release theirs before the
  // second reading.
  const LONG before = CUnknown::ObjectCount();
  {
    auto graph = NewGraph();
    auto src = MakeFake(Source("src"), nullptr), dst = MakeFake(Sink("dst"), nullptr);
    graph->AddFilter(src.Get(), u"src");
    graph->AddFilter(dst.Get(), u"dst");
    ASSERT_EQ(graph->ConnectDirect(PinOf(src.Get(), u"Out").Get(), PinOf(dst.Get(), u"In").Get(), nullptr), S_OK);
    ComPtr<IMediaControl> control;
    graph.As(control);
    // The graph is left running and connected on purpose, so dropping the last reference has to
    // undo both without a call to Stop or Disconnect.
    control->Run();
  }
  EXPECT_EQ(CUnknown::ObjectCount(), before);
}

TEST(MediaGraph, InterfaceLookupAnswersAsTheFirstFilterOfTheWalkThatHasIt) {
  auto graph = NewGraph();
  auto older = MakeFake(Sink("older"), nullptr), newer = MakeFake(Sink("newer"), nullptr);
  ComPtr<IBaseFilter> vmr9;
  ASSERT_EQ(CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, vmr9.OutVoid()),
            S_OK);
  // Added as older, vmr9, newer, so the lookup walks them as newer, vmr9, older.
  graph->AddFilter(older.Get(), u"older");
  graph->AddFilter(vmr9.Get(), u"vmr9");
  graph->AddFilter(newer.Get(), u"newer");
  ComPtr<IFilterInterfaceLookup> lookup;
  ASSERT_EQ(graph.As(lookup), S_OK);

  // Every filter is a filter: the newest, as the enumeration starts.
  ComPtr<IBaseFilter> first;
  ASSERT_EQ(lookup->FindFilterInterface(IID_IBaseFilter, first.OutVoid()), S_OK);
  EXPECT_EQ(first.Get(), newer.Get());
  // Only the renderer has its configuration, behind the newest filter.
  ComPtr<IVMRFilterConfig9> config;
  ASSERT_EQ(lookup->FindFilterInterface(IID_IVMRFilterConfig9, config.OutVoid()), S_OK);
  ComPtr<IVMRFilterConfig9> own;
  ASSERT_EQ(vmr9.As(own), S_OK);
  EXPECT_EQ(config.Get(), own.Get());
  // None has it: no pointer left behind.
  void* none = &config;
  EXPECT_EQ(lookup->FindFilterInterface(IID_IVideoFrameStep, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // Without the newest filter the walk starts at vmr9, which shows that the answer is worked out
  // anew and not remembered.
  ASSERT_EQ(graph->RemoveFilter(newer.Get()), S_OK);
  ASSERT_EQ(lookup->FindFilterInterface(IID_IBaseFilter, first.OutVoid()), S_OK);
  EXPECT_EQ(first.Get(), vmr9.Get());
}

// Pin names an enumerator hands out from where it stands.
std::vector<std::u16string> NamesLeft(IEnumPins* pins) {
  std::vector<std::u16string> names;
  IPin* pin = nullptr;
  // Each round gets two references, the pin from Next and the owning filter from QueryPinInfo.
  // Both are released here, or the object counts checked by the callers would not return to their
  // start.
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_INFO info{};
    pin->QueryPinInfo(&info);
    if (info.pFilter) info.pFilter->Release();
    names.emplace_back(info.achName);
    pin->Release();
  }
  return names;
}

// An enumerator lists the pins as they were when it was made. The first sees In and Out, the
// second also Extra, and the third, made after In is removed, sees Out and Extra.
TEST(MediaFilter, PinEnumeratorsKeepThePinsOfTheirMomentAndTheirFilterAlive) {
  const LONG before = CUnknown::ObjectCount();
  {
    auto filter = MakeFake(Transform("t"), nullptr);
    // IBaseFilter has no way to change pins, so the test goes to the class behind it for AddPin
    // and RemovePin.
    auto* described = dynamic_cast<DescribedFilter*>(filter.Get());
    ASSERT_NE(described, nullptr);
    ComPtr<IEnumPins> first, second, third;
    ASSERT_EQ(filter->EnumPins(first.ReleaseAndGetAddressOf()), S_OK);
    described->AddPin(PinDescription{u"Extra", PINDIR_OUTPUT, {}, {}, GUID_NULL});
    ASSERT_EQ(filter->EnumPins(second.ReleaseAndGetAddressOf()), S_OK);
    described->RemovePin(described->Pins().front());
    ASSERT_EQ(filter->EnumPins(third.ReleaseAndGetAddressOf()), S_OK);
    filter.Reset();  // the enumerators hold it now

    ComPtr<IEnumPins> clone;
    ASSERT_EQ(first->Skip(1), S_OK);
    // The clone starts at the position of the original, past In. Reading one to its end must not
    // move the other, so both still yield Out.
    ASSERT_EQ(first->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(NamesLeft(first.Get()), (std::vector<std::u16string>{u"Out"}));
    EXPECT_EQ(NamesLeft(clone.Get()), (std::vector<std::u16string>{u"Out"}));
    // Reset goes back to the start of the enumerator's own list, so In appears again although the
    // filter has dropped it.
    first->Reset();
    EXPECT_EQ(NamesLeft(first.Get()), (std::vector<std::u16string>{u"In", u"Out"}));
    EXPECT_EQ(NamesLeft(second.Get()), (std::vector<std::u16string>{u"In", u"Out", u"Extra"}));
    EXPECT_EQ(NamesLeft(third.Get()), (std::vector<std::u16string>{u"Out", u"Extra"}));
    // NamesLeft has already read this one to its end, so there is nothing left to skip.
    EXPECT_EQ(third->Skip(5), S_FALSE);
  }
  EXPECT_EQ(CUnknown::ObjectCount(), before);
}

TEST(MediaFilter, APinEnumeratorOverManyPinsWalksSkipsAndClonesThemAll) {
  const LONG before = CUnknown::ObjectCount();
  {
    FakeFilterSpec spec{GUID_NULL, "many", {}};
    std::vector<std::u16string> names;
    // Makes ten input pins named a to j and keeps the names in the same order for the final
    // comparison.
    for (char16_t c = u'a'; c <= u'j'; ++c) {
      names.push_back(std::u16string(1, c));
      spec.pins.push_back(InPin(std::string(1, static_cast<char>(c)), {Type(MEDIATYPE_Video, kSub)}));
    }
    auto filter = MakeFake(spec, nullptr);
    ComPtr<IEnumPins> pins, clone;
    ASSERT_EQ(filter->EnumPins(pins.ReleaseAndGetAddressOf()), S_OK);
    // From here on the enumerators alone keep the filter and its pins alive, and the count at the
    // end shows that they release them.
    filter.Reset();
    // Skipping seven of ten leaves h, i and j, which the clone has to yield from the same
    // position.
    ASSERT_EQ(pins->Skip(7), S_OK);
    ASSERT_EQ(pins->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(NamesLeft(clone.Get()), (std::vector<std::u16string>{u"h", u"i", u"j"}));
    pins->Reset();
    EXPECT_EQ(NamesLeft(pins.Get()), names);
  }
  EXPECT_EQ(CUnknown::ObjectCount(), before);
}

}  // namespace
}  // namespace lumi::test
