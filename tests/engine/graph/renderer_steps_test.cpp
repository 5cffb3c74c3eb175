// Renderer-side decoder steps: the renderer helper (plain and with
// captions), the client's VMR allocators, the decoder-to-renderer pins and
// the HB mixer tear-down.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "builder_fixture.h"
#include "graph/builder_helpers.h"
#include "graph/vmr_client_allocator.h"
#include "core/filter_catalogue.h"
#include "private_fake.h"

namespace {

using graphtest::BuilderOnGraph;
using graphtest::MakeFilter;
using graphtest::Pin;
using graphtest::Setting;
using lumi::ComPtr;
namespace priv = lumi::priv;

// A failure code that differs from E_FAIL. The tests can thus tell a step that passes on the
// refusing call's own code from one that replaces it with a general failure.
constexpr HRESULT kRefused = static_cast<HRESULT>(0x80041234);

// Lower case without prefix or leading zeros, so 0x7FFFFFFF becomes "7fffffff" as in the expected
// lists. Eight digits and the terminator fit the buffer easily.
std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%x", v);
  return b;
}

// Everything the helper steps send, in order, from the helper and from the
// EVR choice.
std::vector<std::string>* g_log = nullptr;
// The helper last given to ForceEvr. No reference is taken; it serves for comparing identity after
// the call.
IUnknown* g_forcedHelper = nullptr;

// Replaces the builder's EVR choice. It writes to the same log as the helper, which is how the
// tests can check that the choice falls between two helper calls. It has no access to the fixture,
// so g_log must point to a live log before a step runs.
HRESULT ForceEvr(TQVGraphBuilder*, int32_t first, int32_t second, IUnknown* helper) {
  g_log->push_back("evr " + std::to_string(first) + " " + std::to_string(second));
  g_forcedHelper = helper;
  return 0;
}

// A renderer helper: its private interface through an aggregated recording
// fake, and an event sink. Method `n` answers fail[n] (S_OK when absent);
// method 3 reports `mode`, method 7 hands out `input` with a reference.
class HelperFilter final : public lumi::DescribedFilter, public IMediaEventSink {
 public:
  // The private interface lives in an inner object that is aggregated on this filter's owner, so a
  // caller sees one COM object. The handlers capture this, which holds because the filter owns the
  // fake and releases it in its destructor.
  HelperFilter(IUnknown* outer, std::vector<std::string>* log)
      : DescribedFilter(outer, lumi::FilterDescription{GUID_NULL, u"helper", {}}), log_(log) {
    fake_ = new lumi::test::PrivateFake(GetOwner(), {priv::RendererHelper::kIid});
    // The reference must go to the inner object itself. In COM aggregation a plain AddRef is
    // passed on to the owner, and the filter would then keep itself alive.
    fake_->NonDelegatingAddRef();
    auto& f = *fake_;
    // The second value is a constant 9. No entry in the log depends on it; the mode alone varies
    // between cases.
    f.On<priv::RendererHelper::GetMode>([this](int32_t* a, int32_t* b) {
      *a = mode;
      *b = 9;
      return Log(3, "3");
    });
    // Flags and the limit are logged in hex, the other arguments in decimal, and the expected
    // lists follow that mix.
    f.On<priv::RendererHelper::SetFlags>([this](uint32_t v) { return Log(16, "16 " + Hex(v)); });
    f.On<priv::RendererHelper::SetLimit>(
        [this](uint32_t limit, int32_t on) { return Log(6, "6 " + Hex(limit) + " " + std::to_string(on)); });
    f.On<priv::RendererHelper::Start>([this](int32_t v) { return Log(5, "5 " + std::to_string(v)); });
    // Hands out the pin with a reference for the caller, as COM requires of an output pointer. A
    // missing pointer and an empty input are both tolerated, and the call is logged either way.
    f.On<priv::RendererHelper::GetInputPin>([this](int32_t i, IPin** pin) {
      if (pin) {
        *pin = input.Get();
        if (*pin) (*pin)->AddRef();
      }
      return Log(7, "7 " + std::to_string(i));
    });
  }
  // Gives back the inner reference taken in the constructor; this too must bypass the owner, which
  // is being destroyed.
  ~HelperFilter() override { fake_->NonDelegatingRelease(); }
  DECLARE_IUNKNOWN
  HRESULT Notify(LONG code, LONG_PTR a, LONG_PTR b) override {
    // Goes into the same log as the private calls, so an event's place in the sequence is checked
    // as well.
    log_->push_back("notify " + std::to_string(code) + " " + std::to_string(a) + " " + std::to_string(b));
    return S_OK;
  }
  int32_t mode = 1;
  // Keyed by method number, as in fail[5] for Start. An entry stays until it is cleared, so tests
  // that loop over cases clear the map first.
  std::map<int, HRESULT> fail;
  ComPtr<IPin> input;

 protected:
  // The private interface is asked of the inner object without delegation; a delegating query
  // would come back here through the owner. The event sink is a second base class, so it needs its
  // own cast and its own AddRef.
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid == priv::RendererHelper::kIid) return fake_->NonDelegatingQueryInterface(iid, out);
    if (iid != IID_IMediaEventSink) return DescribedFilter::QueryExtraInterface(iid, out);
    *out = static_cast<IMediaEventSink*>(this);
    AddRef();
    return S_OK;
  }

 private:
  // The entry is written before the answer is looked up. A refused call therefore still appears,
  // and the expected list of a failing case ends with the call that refused.
  HRESULT Log(int method, std::string entry) {
    log_->push_back(std::move(entry));
    auto it = fail.find(method);
    return it == fail.end() ? S_OK : it->second;
  }
  // Borrowed from the fixture, which must outlive every call on the filter.
  std::vector<std::string>* log_;
  lumi::test::PrivateFake* fake_ = nullptr;
};

// Two interface pointers of one COM object may differ, so the comparison is made on IUnknown, the
// one pointer that COM guarantees to be the same. Null matches nothing, not even another null.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return false;
  ComPtr<IUnknown> ia, ib;
  a->QueryInterface(IID_IUnknown, ia.OutVoid());
  b->QueryInterface(IID_IUnknown, ib.OutVoid());
  return ia.Get() == ib.Get();
}

// Prepares a helper filter and the EVR hook, both writing to one log. The helper isn't placed in
// the graph here: a test either adds it or queues it as the next filter to be created, since both
// routes are under test.
class HelperSteps : public BuilderOnGraph {
 protected:
  std::vector<std::string> log;
  // The same object as helperFilter, seen as its concrete class to set mode, fail and input. It is
  // valid as long as helperFilter holds the object.
  HelperFilter* helper = nullptr;
  ComPtr<IBaseFilter> helperFilter;
  void SetUp() override {
    BuilderOnGraph::SetUp();
    g_log = &log;
    g_forcedHelper = nullptr;
    // Sends the EVR decision to the recorder, so no real choice is made and its two arguments
    // become visible.
    ExternalGraphSteps().shouldForceEvr = ForceEvr;
    lumi::NewComObject<HelperFilter>(nullptr, IID_IBaseFilter, helperFilter.OutVoid(), &log);
    helper = static_cast<HelperFilter*>(static_cast<lumi::DescribedFilter*>(helperFilter.Get()));
    // The pin that the helper hands out belongs to this filter, which stays outside the graph. It
    // therefore can't be taken for a sink when a step looks for something to connect.
    inputOwner = MakeFilter(u"input owner", {Pin(u"In", PINDIR_INPUT)});
    ComPtr<IEnumPins> pins;
    inputOwner->EnumPins(pins.ReleaseAndGetAddressOf());
    // A null count is allowed by the COM enumerator rules because exactly one pin is asked for.
    pins->Next(1, helper->input.ReleaseAndGetAddressOf(), nullptr);
  }
  ComPtr<IBaseFilter> inputOwner;
  void TearDown() override {
    BuilderOnGraph::TearDown();
    g_log = nullptr;
    Setting("DX_RejectLine21", 0);
  }
};

TEST_F(HelperSteps, RendererHelperStartsThenRendersOneSourcePin) {
  struct Case {
    const char* name;
    bool helperInGraph;  // else it is the one QVGLINTOR adds
    int failing;         // helper method that refuses, 0 none
    bool sink;           // something in the graph takes the source's pin
    std::vector<std::string> sent;
  };
  // The full sequence: the limit is set, the EVR choice is made, the helper is started, and its
  // input pin is fetched. The 3 in "evr 3 0" is the second argument of AttachRendererHelper,
  // passed through.
  const std::vector<std::string> all = {"6 7fffffff 1", "evr 3 0", "5 0", "7 0"};
  // A refusal cuts the list right after the refused call. Method 7 is the last one sent, so its
  // refusal leaves the full list and shows in the result alone.
  const Case cases[] = {
      {"helper found in the graph", true, 0, true, all},
      {"helper added when none is there", false, 0, true, all},
      {"limit refused", true, 6, true, {"6 7fffffff 1"}},
      {"start refused", true, 5, true, {"6 7fffffff 1", "evr 3 0", "5 0"}},
      {"value refused", true, 7, true, all},
      {"nothing renders the source", true, 0, false, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveAllFilters(gb.Get());
    // Emptying the graph isn't enough: the builder keeps its own cache of filter instances, and a
    // case must not depend on what the previous one left there.
    builder.ClearFilterInstanceCache();
    log.clear();
    helper->fail.clear();
    if (c.failing) helper->fail[c.failing] = kRefused;
    // Either the helper is already there to be found, or it is queued as the filter that creating
    // CLSID_QVGLINTOR yields.
    if (c.helperInGraph) Add(helperFilter, u"helper");
    else Next(CLSID_QVGLINTOR, helperFilter);
    auto source = Add(MakeFilter(u"source", {Pin(u"A", PINDIR_OUTPUT), Pin(u"B", PINDIR_OUTPUT)}), u"source");
    ComPtr<IBaseFilter> sink, sink2;
    // Two sinks for two source pins: a step that rendered all outputs would connect both, and the
    // check on pin B would fail.
    if (c.sink) {
      sink = Add(MakeFilter(u"sink", {Pin(u"In", PINDIR_INPUT)}), u"sink");
      sink2 = Add(MakeFilter(u"sink 2", {Pin(u"In", PINDIR_INPUT)}), u"sink 2");
    }
    const HRESULT hr = builder.AttachRendererHelper(source.Get(), 3);
    EXPECT_EQ(log, c.sent);
    // Holds for the refused cases too: a helper that was found or added isn't taken out again on
    // failure.
    EXPECT_TRUE(InGraph(helperFilter));
    if (c.failing) {
      EXPECT_EQ(hr, kRefused);
      // The source must remain unconnected although both sinks are waiting, so rendering starts
      // after the helper's calls have all succeeded.
      EXPECT_EQ(PeerOf(source, u"A"), nullptr);
    } else if (!c.sink) {
      EXPECT_TRUE(FAILED(hr));
    } else {
      EXPECT_EQ(hr, S_OK);
      EXPECT_TRUE(SameObject(g_forcedHelper, helperFilter.Get()));
      // One pin only, though a second sink waits.
      EXPECT_NE(PeerOf(source, u"A"), nullptr);
      EXPECT_EQ(PeerOf(source, u"B"), nullptr);
    }
  }
}

TEST_F(HelperSteps, RendererHelperThatCannotBeMadeIsTheResult) {
  auto source = Add(MakeFilter(u"source", {Pin(u"A", PINDIR_OUTPUT)}), u"source");
  // No helper in the graph and no helper module: the creation's failure.
  EXPECT_TRUE(FAILED(builder.AttachRendererHelper(source.Get(), 0)));
  EXPECT_TRUE(log.empty());
  // Only the source is left, so the failed creation put nothing into the graph.
  EXPECT_EQ(Filters().size(), 1u);
  // A helper filter without the helper interface.
  auto plain = MakeFilter(u"not a helper", {});
  // This time the creation succeeds, and what fails is the query for the private interface. The
  // result names that reason.
  Next(CLSID_QVGLINTOR, plain);
  EXPECT_EQ(builder.AttachRendererHelper(source.Get(), 0), E_NOINTERFACE);
}

TEST_F(HelperSteps, CaptionHelperSequenceByModeKindsAndLine21Setting) {
  struct Case {
    const char* name;
    int32_t mode;
    uint64_t kinds;
    DWORD rejectLine21;
    int failing;
    HRESULT result;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"mode 1, H.264 kinds", 1, 0x80000000ull, 0, 0, S_OK,
       {"3", "16 809c", "evr 1 0", "6 7fffffff 1", "5 0", "7 0"}},
      {"mode 2, VC-1 kinds, line 21 rejected", 2, 2ull << 32, 1, 0, S_OK,
       {"3", "16 809c", "evr 0 1", "notify 22 0 1", "6 7fffffff 1", "5 0", "7 0"}},
      {"other kinds force nothing", 2, 2, 0, 0, S_OK, {"3", "16 809c", "evr 0 0", "6 7fffffff 1", "5 0", "7 0"}},
      {"mode 0 refused", 0, 0x80000000ull, 0, 0, E_FAIL, {"3"}},
      {"mode 3 refused", 3, 0x80000000ull, 0, 0, E_FAIL, {"3"}},
      {"start refused", 1, 0, 0, 5, kRefused, {"3", "16 809c", "evr 0 0", "6 7fffffff 1", "5 0"}},
  };
  // One helper serves all the cases, so it is added once. What changes between them is its mode,
  // its refusals and the log.
  Add(helperFilter, u"helper");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    helper->fail.clear();
    if (c.failing) helper->fail[c.failing] = kRefused;
    helper->mode = c.mode;
    Setting("DX_RejectLine21", c.rejectLine21);
    // Must start as null: a slot that is already filled makes the call return S_FALSE without
    // doing anything, as the next test shows.
    IUnknown* slot = nullptr;
    IPin* input = nullptr;
    EXPECT_EQ(builder.AttachRendererHelperWithCaptions(nullptr, &slot, &input, c.kinds), c.result);
    EXPECT_EQ(log, c.sent);
    if (c.result == S_OK) {
      EXPECT_EQ(input, helper->input.Get());  // the helper's pin, with its reference
      // Both outputs arrive with a reference that the caller owns. Without these releases the
      // helper and its pin would gain one more reference with each successful case.
      if (input) input->Release();
      EXPECT_TRUE(SameObject(slot, helperFilter.Get()));
      if (slot) slot->Release();
    } else {
      // Even when Start refuses, long after the helper was found, neither output is filled, so the
      // caller has nothing to release.
      EXPECT_EQ(input, nullptr);
      EXPECT_EQ(slot, nullptr);
    }
  }
}

TEST_F(HelperSteps, CaptionHelperAlreadySetIsLeftAlone) {
  Add(helperFilter, u"helper");
  // Borrowed from helperFilter without an extra reference. The call has to leave the slot as it
  // is, so there is nothing to release afterwards.
  IUnknown* slot = helperFilter.Get();
  IPin* input = nullptr;
  // The mask would lead to an EVR choice with an empty slot. S_FALSE and the empty log show that
  // the slot is checked before the helper is asked for its mode.
  EXPECT_EQ(builder.AttachRendererHelperWithCaptions(nullptr, &slot, &input, 0x80000000ull), S_FALSE);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(slot, helperFilter.Get());
  EXPECT_EQ(input, nullptr);
}

// ---- client allocators for VMR7 and VMR9 ----

// The client's VMR9 allocator; it records the notify interface it is
// advised.
struct ClientAllocator9 : IVMRSurfaceAllocator9 {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The object lives on the test's stack, so reference counts are ignored. It has to outlive the
  // builder's use of it, which is why the tests clear the allocator sets at the end.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT InitializeDevice(DWORD_PTR, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT TerminateDevice(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT GetSurface(DWORD_PTR, DWORD, DWORD, void**) override { return E_NOTIMPL; }
  // Logs first and then answers, so a refused notify still shows up. The log pointer isn't checked
  // and must be set before the allocator is used.
  HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) override {
    log->push_back("notify");
    advised = notify;
    return answer;
  }
  // Points to the renderer's own log in the table test, which puts the client's call and the
  // renderer's calls into one sequence.
  std::vector<std::string>* log = nullptr;
  // Kept for comparison alone, without a reference.
  IVMRSurfaceAllocatorNotify9* advised = nullptr;
  HRESULT answer = S_OK;
};

// A VMR (7 or 9) recording its configuration calls; the call named `failing`
// refuses.
class VmrFake final : public lumi::DescribedFilter,
                      public IVMRFilterConfig,
                      public IVMRFilterConfig9,
                      public IVMRSurfaceAllocatorNotify,
                      public IVMRSurfaceAllocatorNotify9 {
 public:
  // The flag picks both the class id and, in QueryExtraInterface, the set of interfaces that is
  // answered. One class can thus play either renderer. The name of the refusing call is fixed for
  // the object's life.
  VmrFake(IUnknown* outer, bool nine, std::string failing)
      : DescribedFilter(outer, lumi::FilterDescription{nine ? CLSID_VideoMixingRenderer9 : CLSID_VideoMixingRenderer,
                                                       u"vmr", {Pin(u"In", PINDIR_INPUT)}}),
        nine_(nine), failing_(std::move(failing)) {}
  DECLARE_IUNKNOWN
  std::vector<std::string> log;
  // Untyped, because the VMR7 and VMR9 allocator interfaces are unrelated types and the tests
  // compare nothing but the address.
  const void* allocator = nullptr;
  void* ddraw[2] = {};

  HRESULT SetImageCompositor(IVMRImageCompositor*) override { return E_NOTIMPL; }
  HRESULT SetImageCompositor(IVMRImageCompositor9*) override { return E_NOTIMPL; }
  HRESULT SetNumberOfStreams(DWORD) override { return E_NOTIMPL; }
  HRESULT GetNumberOfStreams(DWORD*) override { return E_NOTIMPL; }
  HRESULT SetRenderingPrefs(DWORD) override { return E_NOTIMPL; }
  HRESULT GetRenderingPrefs(DWORD*) override { return E_NOTIMPL; }
  // Both configuration interfaces declare this method with the same signature, so one override
  // serves the two. The mode is stored even when the call then refuses.
  HRESULT SetRenderingMode(DWORD mode) override {
    mode_ = mode;
    return Log("mode " + std::to_string(mode), "mode");
  }
  // Reports the stored mode, so a caller that reads it back after setting renderless mode gets 4.
  // The read is logged too, because reading back is part of the VMR9 sequence.
  HRESULT GetRenderingMode(DWORD* mode) override {
    *mode = mode_;
    return Log("getmode", "getmode");
  }
  // The overload is chosen by the allocator's type, and both meet in Advise, which gives the two
  // renderers the same log entry.
  HRESULT AdviseSurfaceAllocator(DWORD_PTR id, IVMRSurfaceAllocator* a) override { return Advise(id, a); }
  HRESULT AdviseSurfaceAllocator(DWORD_PTR id, IVMRSurfaceAllocator9* a) override { return Advise(id, a); }
  // Keeps both pointers in the order received, so the test can tell if they were swapped.
  HRESULT SetDDrawDevice(void* d, void* m) override {
    ddraw[0] = d;
    ddraw[1] = m;
    return Log("ddraw", "ddraw");
  }
  HRESULT ChangeDDrawDevice(void*, void*) override { return E_NOTIMPL; }
  HRESULT RestoreDDrawSurfaces() override { return E_NOTIMPL; }
  HRESULT NotifyEvent(LONG, LONG_PTR, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT SetBorderColor(COLORREF) override { return E_NOTIMPL; }
  HRESULT SetD3DDevice(void*, void*) override { return E_NOTIMPL; }
  HRESULT ChangeD3DDevice(void*, void*) override { return E_NOTIMPL; }
  HRESULT AllocateSurfaceHelper(void*, DWORD*, void**) override { return E_NOTIMPL; }

 protected:
  // A renderer answers the interfaces of its own version and leaves the other version's to the
  // base class. A step that asks for the wrong version is thus noticed. Each match needs its own
  // cast because the class has several interface bases; the reference is then added in one place.
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (!nine_ && iid == IID_IVMRFilterConfig) *out = static_cast<IVMRFilterConfig*>(this);
    else if (!nine_ && iid == IID_IVMRSurfaceAllocatorNotify) *out = static_cast<IVMRSurfaceAllocatorNotify*>(this);
    else if (nine_ && iid == IID_IVMRFilterConfig9) *out = static_cast<IVMRFilterConfig9*>(this);
    else if (nine_ && iid == IID_IVMRSurfaceAllocatorNotify9) *out = static_cast<IVMRSurfaceAllocatorNotify9*>(this);
    else return DescribedFilter::QueryExtraInterface(iid, out);
    AddRef();
    return S_OK;
  }

 private:
  HRESULT Advise(DWORD_PTR id, const void* a) {
    allocator = a;
    return Log("advise " + std::to_string(id), "advise");
  }
  // The entry may hold an argument, as in "mode 4", so the refusing call is matched by its bare
  // name. An empty failing name matches none of the calls.
  HRESULT Log(std::string entry, const char* name) {
    log.push_back(std::move(entry));
    return failing_ == name ? kRefused : S_OK;
  }
  bool nine_;
  std::string failing_;
  // Differs from renderless mode, so a read that gives 4 means the mode was really set.
  DWORD mode_ = 1;
};

// The returned pointer owns the object; raw is a view of it for reading the log, valid while a
// reference exists.
ComPtr<IBaseFilter> MakeVmr(bool nine, const std::string& failing, VmrFake** raw) {
  ComPtr<IBaseFilter> f;
  lumi::NewComObject<VmrFake>(nullptr, IID_IBaseFilter, f.OutVoid(), nine, failing);
  *raw = static_cast<VmrFake*>(static_cast<lumi::DescribedFilter*>(f.Get()));
  return f;
}

class ClientAllocators : public BuilderOnGraph {};

TEST_F(ClientAllocators, VmrRenderlessWithTheClientsAllocatorOrAFreshRenderer) {
  struct Case {
    const char* name;
    bool nine;
    const char* failing;   // the renderer call that refuses ("" none)
    bool clientRefuses;    // the VMR9 client's AdviseNotify fails
    HRESULT result;
    std::vector<std::string> sent;
  };
  // The two renderers differ after the mode: VMR7 gets the allocator and then the DirectDraw
  // device, while VMR9 has its mode read back, then gets the allocator, and last the client is
  // given the notify interface. A refused mode returns the renderer's own code and keeps it. A
  // refusal after that leaves a half-configured renderer, so the result is E_FAIL and a fresh one
  // takes its place.
  const Case cases[] = {
      {"VMR7", false, "", false, S_OK, {"mode 4", "advise 0", "ddraw"}},
      {"VMR7 mode refused", false, "mode", false, kRefused, {"mode 4"}},
      {"VMR7 allocator refused", false, "advise", false, E_FAIL, {"mode 4", "advise 0"}},
      {"VMR7 device refused", false, "ddraw", false, E_FAIL, {"mode 4", "advise 0", "ddraw"}},
      {"VMR9", true, "", false, S_OK, {"mode 4", "getmode", "advise 0", "notify"}},
      {"VMR9 mode refused", true, "mode", false, kRefused, {"mode 4"}},
      {"VMR9 allocator refused", true, "advise", false, E_FAIL, {"mode 4", "getmode", "advise 0"}},
      {"VMR9 client refuses the notify", true, "", true, E_FAIL, {"mode 4", "getmode", "advise 0", "notify"}},
  };
  // Their addresses serve as device and monitor arguments; the fake stores them and never reads
  // through them.
  int ddrawA = 0, ddrawB = 0;
  ClientAllocator9 client9;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveAllFilters(gb.Get());
    builder.ClearFilterInstanceCache();
    const CLSID clsid = c.nine ? CLSID_VideoMixingRenderer9 : CLSID_VideoMixingRenderer;
    VmrFake* vmr = nullptr;
    VmrFake* fresh = nullptr;
    auto first = Add(MakeVmr(c.nine, c.failing, &vmr), u"vmr");
    // Built without a refusing call and queued for the same class, so that a replacement, if one
    // is made, is this known object.
    auto replacement = MakeVmr(c.nine, "", &fresh);
    Next(clsid, replacement);
    client9.log = &vmr->log;
    client9.answer = c.clientRefuses ? kRefused : S_OK;
    client9.advised = nullptr;
    // For VMR7 the address of an int is enough as the allocator: the fake keeps it as an untyped
    // pointer and calls nothing on it.
    int client7 = 0;
    builder.vmr7Allocator = SurfaceAllocatorSet{};
    builder.vmr9Allocator = SurfaceAllocatorSet{};
    // Just the set that belongs to the tested version is filled; the other one stays empty.
    SurfaceAllocatorSet& set = c.nine ? builder.vmr9Allocator : builder.vmr7Allocator;
    const void* allocator = c.nine ? static_cast<const void*>(&client9) : static_cast<const void*>(&client7);
    // The order within the set is fixed: word 0 is the allocator, words 1 and 2 become the first
    // and second argument of SetDDrawDevice.
    set.words[0] = reinterpret_cast<uintptr_t>(allocator);
    set.words[1] = reinterpret_cast<uintptr_t>(&ddrawA);
    set.words[2] = reinterpret_cast<uintptr_t>(&ddrawB);

    IBaseFilter* renderer = first.Get();
    // The call may replace the renderer through the pointer it is given, so the pointer has to own
    // a reference. The Release at the end of the case balances whichever object it then holds.
    renderer->AddRef();
    EXPECT_EQ(builder.AttachCustomAllocator(&renderer, clsid), c.result);
    EXPECT_EQ(vmr->log, c.sent);
    // E_FAIL stands for replacement here. The refused mode gives kRefused and belongs to the other
    // branch, where the first renderer stays.
    if (c.result == E_FAIL) {
      // Replaced in place by a fresh renderer of the class, untouched.
      EXPECT_EQ(renderer, replacement.Get());
      EXPECT_FALSE(InGraph(first));
      EXPECT_TRUE(InGraph(replacement));
      // The new renderer isn't configured again: it stays in its default mode without the client's
      // allocator.
      EXPECT_TRUE(fresh->log.empty());
    } else {
      EXPECT_EQ(renderer, first.Get());
      EXPECT_TRUE(InGraph(first));
    }
    if (c.result == S_OK) {
      EXPECT_EQ(vmr->allocator, allocator);
      if (c.nine) {
        // The client must receive the VMR9 notify interface itself. The cast selects that base,
        // whose address may differ from the object's start.
        EXPECT_EQ(client9.advised, static_cast<IVMRSurfaceAllocatorNotify9*>(vmr));
      } else {
        EXPECT_EQ(vmr->ddraw[0], static_cast<void*>(&ddrawA));
        EXPECT_EQ(vmr->ddraw[1], static_cast<void*>(&ddrawB));
      }
    }
    if (renderer) renderer->Release();
  }
  // The sets hold addresses of local variables, which are gone once the test returns.
  builder.vmr7Allocator = SurfaceAllocatorSet{};
  builder.vmr9Allocator = SurfaceAllocatorSet{};
}

TEST_F(ClientAllocators, WithoutAClientAllocatorNothingIsTouched) {
  for (bool nine : {false, true}) {
    SCOPED_TRACE(nine ? "VMR9" : "VMR7");
    VmrFake* vmr = nullptr;
    // The renderer would accept every call, so the empty log below means that none was made.
    auto first = Add(MakeVmr(nine, "", &vmr), u"vmr");
    // The other renderer's allocator does not count.
    int other = 0;
    (nine ? builder.vmr7Allocator : builder.vmr9Allocator).words[0] = reinterpret_cast<uintptr_t>(&other);
    // No reference is added, since S_FALSE promises that the renderer isn't exchanged.
    IBaseFilter* renderer = first.Get();
    EXPECT_EQ(builder.AttachCustomAllocator(&renderer, nine ? CLSID_VideoMixingRenderer9 : CLSID_VideoMixingRenderer),
              S_FALSE);
    EXPECT_EQ(renderer, first.Get());
    EXPECT_TRUE(vmr->log.empty());
    // Done inside the loop because the variable whose address was stored ends with the iteration,
    // and because the next version needs an empty set of its own.
    builder.vmr7Allocator = SurfaceAllocatorSet{};
    builder.vmr9Allocator = SurfaceAllocatorSet{};
    RemoveAllFilters(gb.Get());
  }
}

TEST_F(ClientAllocators, StandInVmr9TakesTheClientAllocatorInRenderlessMode) {
  ComPtr<IBaseFilter> vmr;
  // Uses the VMR9 that the builder creates by class id instead of the recording fake, so the
  // sequence also runs against a renderer that keeps its own state.
  ASSERT_EQ(builder.AddFilterByClsid(CLSID_VideoMixingRenderer9, vmr.ReleaseAndGetAddressOf(), ""), S_OK);
  ClientAllocator9 client;
  std::vector<std::string> log;
  client.log = &log;
  // Words 1 and 2 stay as they are: the VMR9 route doesn't need them, while VMR7 passes them on as
  // its device arguments.
  builder.vmr9Allocator.words[0] = reinterpret_cast<uintptr_t>(&client);
  IBaseFilter* renderer = vmr.Get();
  EXPECT_EQ(builder.AttachCustomAllocator(&renderer, CLSID_VideoMixingRenderer9), S_OK);
  EXPECT_EQ(renderer, vmr.Get());
  ComPtr<IVMRFilterConfig9> config;
  ASSERT_EQ(vmr->QueryInterface(IID_IVMRFilterConfig9, config.OutVoid()), S_OK);
  DWORD mode = 0;
  EXPECT_EQ(config->GetRenderingMode(&mode), S_OK);
  EXPECT_EQ(mode, static_cast<DWORD>(VMRMode_Renderless));
  ComPtr<IVMRSurfaceAllocatorNotify9> notify;
  ASSERT_EQ(vmr->QueryInterface(IID_IVMRSurfaceAllocatorNotify9, notify.OutVoid()), S_OK);
  // The client must hold the same notify interface that a query on the renderer returns.
  EXPECT_EQ(client.advised, notify.Get());
  builder.vmr9Allocator = SurfaceAllocatorSet{};
}

// ---- decoder to renderer ----

uint32_t g_status = 0;
// Separate from the value, so a case can pair a status that has the top bit with a failing call.
HRESULT g_statusAnswer = S_OK;
// Collects id and value in order of arrival; a second or a wrong property would make the
// comparison fail.
std::vector<std::pair<uint32_t, uint32_t>> g_properties;

// Writes the status even when it answers with a failure. A caller that ignored the result would
// then see the top bit and wrongly send the property.
HRESULT Status(TQVGraphBuilder*, uint32_t* status) {
  *status = g_status;
  return g_statusAnswer;
}
HRESULT Property(TQVGraphBuilder*, uint32_t id, uint32_t value) {
  g_properties.push_back({id, value});
  return S_OK;
}

class DecoderToRenderer : public BuilderOnGraph {
 protected:
  // Both the setting and the flags steer how the decoder is connected, so they go back to 0 and
  // later tests see a plain build.
  void TearDown() override {
    BuilderOnGraph::TearDown();
    Setting("DX_MobilityFeature", 0);
    builder.buildFlags = 0;
  }
};

TEST_F(DecoderToRenderer, CaptionAndSubPicturePinsByFlagsSettingAndMixer) {
  // Names where a pin should end up. The filters don't exist yet when the table is written, so the
  // choice is turned into a pointer inside the loop.
  enum Peer { kNone, kRenderer, kLine21, kNewLine21 };
  struct Case {
    const char* name;
    uint32_t flags;
    DWORD mobility;
    bool overlay, line21;
    Peer captions, subpicture;
  };
  const Case cases[] = {
      {"plain build", 0, 0, false, false, kRenderer, kRenderer},
      {"captions left alone", 0x00400000, 0, false, false, kNone, kRenderer},
      {"no sub-picture", 0x01000000, 0, false, false, kRenderer, kNone},
      {"mobility with overlay: the line-21 decoder there", 0x00400000, 1, true, true, kLine21, kRenderer},
      {"mobility with overlay: a new line-21 decoder", 0, 1, true, false, kNewLine21, kRenderer},
      {"mobility without overlay", 0, 1, false, true, kRenderer, kRenderer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveAllFilters(gb.Get());
    builder.ClearFilterInstanceCache();
    Setting("DX_MobilityFeature", c.mobility);
    builder.buildFlags = c.flags;
    // Three inputs, one for each decoder output, so a missing connection comes from the rules
    // under test and not from a lack of free pins.
    auto renderer = Add(MakeFilter(u"renderer", {Pin(u"In0", PINDIR_INPUT), Pin(u"In1", PINDIR_INPUT),
                                                 Pin(u"In2", PINDIR_INPUT)}, {IID_IBasicVideo}),
                        u"renderer");
    // The outputs are told apart by name. The next test spells its pin "Video Out" and must
    // connect just as well, so the case of the letters doesn't matter.
    auto decoder = Add(MakeFilter(u"decoder", {Pin(u"VIDEO OUT", PINDIR_OUTPUT), Pin(u"~Closed Caption Out", PINDIR_OUTPUT),
                                               Pin(u"~SubPicture Out", PINDIR_OUTPUT)}),
                       u"decoder");
    if (c.overlay) Add(MakeFilter(u"overlay", {}, {}, CLSID_OverlayMixer), u"overlay");
    // Made for all cases and queued below, so that a decoder created without need would turn up in
    // the graph and fail the last check of the loop.
    ComPtr<IBaseFilter> line21, fresh = MakeFilter(u"new line 21", {Pin(u"In", PINDIR_INPUT)});
    if (c.line21) line21 = Add(MakeFilter(u"line 21", {Pin(u"In", PINDIR_INPUT)}, {IID_IAMLine21Decoder}), u"line 21");
    Next(CLSID_QVLINE21, fresh);
    EXPECT_EQ(builder.ConnectDecoderToRenderer(decoder.Get(), renderer.Get()), S_OK);
    EXPECT_EQ(PeerOf(decoder, u"VIDEO OUT"), renderer.Get());
    // Null stands for "not connected", which is also what PeerOf gives for a pin without a peer,
    // so one comparison covers both kinds of expectation.
    auto expected = [&](Peer p) -> IBaseFilter* {
      switch (p) {
        case kRenderer: return renderer.Get();
        case kLine21: return line21.Get();
        case kNewLine21: return fresh.Get();
        default: return nullptr;
      }
    };
    EXPECT_EQ(PeerOf(decoder, u"~Closed Caption Out"), expected(c.captions));
    EXPECT_EQ(PeerOf(decoder, u"~SubPicture Out"), expected(c.subpicture));
    EXPECT_EQ(InGraph(fresh), c.captions == kNewLine21);
  }
}

TEST_F(DecoderToRenderer, EnhancedRendererGetsNavigatorProperty13OnlyWithTheStatusTopBit) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool evr;
    uint32_t status;
    HRESULT statusAnswer;
    bool told;
  };
  // The first row is the base and the others each take away one condition. 0x7FFFFFFF has all bits
  // but the top one, which rules out a test for non-zero; 0xFFFFFFFF on a VMR shows that the
  // status alone isn't enough. The flag that drops the sub-picture also stops the property.
  const Case cases[] = {
      {"EVR with the top bit", 0, true, 0x80000000u, S_OK, true},
      {"EVR, status without it", 0, true, 0x7FFFFFFFu, S_OK, false},
      {"EVR, status unreadable", 0, true, 0x80000000u, E_FAIL, false},
      {"EVR in a build without sub-picture", 0x01000000, true, 0x80000000u, S_OK, false},
      {"VMR with the top bit", 0, false, 0xFFFFFFFFu, S_OK, false},
  };
  // The two hooks form the path under test: the status is read through the first, and what follows
  // from it is sent through the second.
  ExternalGraphSteps().decoderCall6 = Status;
  ExternalGraphSteps().navigatorProperty = Property;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveAllFilters(gb.Get());
    // The list is global and would otherwise carry the entry of the first case into the rest.
    g_properties.clear();
    g_status = c.status;
    g_statusAnswer = c.statusAnswer;
    builder.buildFlags = c.flags;
    auto renderer = Add(MakeFilter(u"renderer", {Pin(u"In", PINDIR_INPUT)},
                                   {c.evr ? IID_IEVRFilterConfig : IID_IBasicVideo}),
                        u"renderer");
    // With a single video output there are no caption or sub-picture pins, and the connection must
    // still succeed.
    auto decoder = Add(MakeFilter(u"decoder", {Pin(u"Video Out", PINDIR_OUTPUT)}), u"decoder");
    EXPECT_EQ(builder.ConnectDecoderToRenderer(decoder.Get(), renderer.Get()), S_OK);
    using Sent = std::vector<std::pair<uint32_t, uint32_t>>;
    // Property 13 with value 1, sent once; in the other cases nothing at all may be sent.
    const Sent expected = c.told ? Sent{{13, 1}} : Sent{};
    EXPECT_EQ(g_properties, expected);
  }
}

// ---- HB mixer chain ----

std::vector<IBaseFilter*> g_downstreamOf;

// Records the filter and then runs the builder's own removal. The graph really changes, so the
// test can check both the request and its effect.
HRESULT RemoveDownstream(TQVGraphBuilder* b, IBaseFilter* filter) {
  g_downstreamOf.push_back(filter);
  return b->RemoveDownstreamFilters(filter);
}

class HbMixerChain : public BuilderOnGraph {};

TEST_F(HbMixerChain, WithoutAnAudioRendererTheMixerItsDecoderAndDownstreamGo) {
  // The last entry isn't a renderer state: it keeps the filter and its links but takes away the
  // mixer's class id, so that no mixer is recognised.
  enum Renderer { kNoRenderer, kUnconnectedRenderer, kConnectedRenderer, kNoMixer };
  struct Case {
    const char* name;
    Renderer renderer;
    bool chainGoes;
  };
  const Case cases[] = {
      {"no audio renderer", kNoRenderer, true},
      {"an unconnected audio renderer is pruned first", kUnconnectedRenderer, true},
      {"a connected audio renderer keeps everything", kConnectedRenderer, false},
      {"no mixer", kNoMixer, false},
  };
  ExternalGraphSteps().removeDownstream = RemoveDownstream;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveAllFilters(gb.Get());
    g_downstreamOf.clear();
    // Recognised as the mixer's decoder by its class. The other source feeds the same mixer
    // without that class and must stay.
    auto audio = Add(MakeFilter(u"audio decoder", {Pin(u"Out", PINDIR_OUTPUT)}, {}, CLSID_QVAUD), u"audio decoder");
    auto other = Add(MakeFilter(u"other source", {Pin(u"Out", PINDIR_OUTPUT)}), u"other source");
    const CLSID mixerClass = c.renderer == kNoMixer ? GUID_NULL : CLSID_QVHBMIXER;
    auto mixer = Add(MakeFilter(u"mixer", {Pin(u"In0", PINDIR_INPUT), Pin(u"In1", PINDIR_INPUT), Pin(u"Out", PINDIR_OUTPUT)},
                                {}, mixerClass),
                     u"mixer");
    auto down = Add(MakeFilter(u"downstream", {Pin(u"In", PINDIR_INPUT)}), u"downstream");
    // Never connected, so it shows that pruning runs even in the cases that keep the chain.
    auto stray = Add(MakeFilter(u"stray", {Pin(u"In", PINDIR_INPUT)}), u"stray");
    ASSERT_EQ(graphtest::Link(gb.Get(), audio.Get(), u"Out", mixer.Get()), S_OK);
    ComPtr<IPin> otherOut;
    ASSERT_EQ(other->FindPin(u"Out", otherOut.ReleaseAndGetAddressOf()), S_OK);
    // Takes the mixer's second input, as the audio decoder already holds the first.
    ASSERT_EQ(ConnectPinToFilterDirect(otherOut.Get(), mixer.Get(), nullptr), S_OK);
    ASSERT_EQ(graphtest::Link(gb.Get(), mixer.Get(), u"Out", down.Get()), S_OK);
    ComPtr<IBaseFilter> renderer;
    if (c.renderer == kUnconnectedRenderer || c.renderer == kConnectedRenderer)
      renderer = Add(MakeFilter(u"audio renderer", {Pin(u"In", PINDIR_INPUT)}, {IID_IBasicAudio}), u"audio renderer");
    ComPtr<IBaseFilter> feed;
    // The feed is what separates the last two renderer states: a connected input saves the
    // renderer from pruning, and its presence then saves the mixer chain.
    if (c.renderer == kConnectedRenderer) {
      feed = Add(MakeFilter(u"feed", {Pin(u"Out", PINDIR_OUTPUT)}), u"feed");
      ASSERT_EQ(graphtest::Link(gb.Get(), feed.Get(), u"Out", renderer.Get()), S_OK);
    }

    // The result is S_OK whether or not the chain went, so the graph itself has to be checked.
    EXPECT_EQ(builder.RemoveHbMixerChain(), S_OK);
    EXPECT_FALSE(InGraph(stray));  // pruned in every case
    EXPECT_TRUE(InGraph(other));   // not the audio decoder class
    EXPECT_EQ(InGraph(mixer), !c.chainGoes);
    EXPECT_EQ(InGraph(audio), !c.chainGoes);
    EXPECT_EQ(InGraph(down), !c.chainGoes);
    const std::vector<IBaseFilter*> told = c.chainGoes ? std::vector<IBaseFilter*>{mixer.Get()} : std::vector<IBaseFilter*>{};
    // The removal below the mixer is asked for once and starts at the mixer, not at the decoder or
    // at the filter downstream.
    EXPECT_EQ(g_downstreamOf, told);
    if (renderer) {
      // The unconnected renderer has to go before the step looks for one; if it were counted
      // first, the chain would stay.
      EXPECT_EQ(InGraph(renderer), c.renderer == kConnectedRenderer);
    }
  }
}

}  // namespace

namespace {

// ---- the renderer callback reaching the digest source ----

TEST(RendererCallbackTest, DigestSourceGetsBothValuesAsOperation10) {
  graphtest::FakeEngine engine;
  TQVGraphBuilder builder(&engine);
  RendererCallbackRecord record;
  // The record carries the builder as an integer, which the callback has to turn back into a
  // pointer. The builder must therefore still exist when the callback runs.
  record.builder = reinterpret_cast<uintptr_t>(&builder);
  // Uses all eight bytes, so a value cut to 32 bits on the way would not match.
  record.valueA = 0x1122334455667788ull;
  record.valueB = 7;
  // Without a digest source nothing is called; a null record is refused.
  EXPECT_EQ(RendererCallback(&record), 0);
  EXPECT_EQ(RendererCallback(nullptr), -1);
  // Keeps the fake alive to the end of the test; the raw pointer beside it owns nothing.
  ComPtr<IUnknown> source;
  lumi::test::PrivateFake* fake = nullptr;
  ASSERT_EQ(lumi::test::MakePrivateFake({priv::SubstituteAudioMixer::kIid}, source, &fake), S_OK);
  ComPtr<IUnknown> digest;
  ASSERT_EQ(lumi::QueryPrivate(source.Get(), priv::SubstituteAudioMixer::kIid, digest), S_OK);
  // Detach passes the reference to the builder without releasing it, so the stored pointer doesn't
  // depend on the local smart pointer.
  builder.digestSource = digest.Detach();
  EXPECT_EQ(RendererCallback(&record), 0);
  auto calls = fake->Calls();
  // One record leads to one call, with both values in a single operation.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "SubstituteAudioMixer.10");
  EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{0x1122334455667788ull, 7u}));
}

}  // namespace
