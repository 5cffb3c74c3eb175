// The content-filter binding against a stand-in module (its entry calls in
// a log, any registered call-out callable), a navigator answering the
// request interface and a decoder answering the navigator control, both
// recording what they are sent, and a recording client callback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "control/content_filter.h"
#include "control_fixture.h"
#include "core/engine_module.h"
#include "core/mmapi.h"
#include "support/test_support.h"
#include "types/text.h"

namespace {

namespace priv = lumi::priv;
using lumi::ComPtr;

// Drives the content filter from both ends: the test module's log shows what Init and disposal
// called, and Call fires registered call-outs by hand to see what reaches the navigator, the
// decoder, the client callback or the transport. The fixture's fakes append what they receive to
// one list as text, payloads in hex, so a single comparison checks ids, bytes and order together.
// Tests clear that list after Init or a reset to leave just the traffic they are about. The
// module's call-out table outlives a filter, so call-outs can still be fired after destruction and
// must then answer 0 and send nothing.
std::string Hex(const void* data, uint32_t size) {
  std::string out;
  char b[4];
  for (uint32_t i = 0; i < size; ++i) {
    std::snprintf(b, sizeof b, "%02X", static_cast<const uint8_t*>(data)[i]);
    out += b;
  }
  return out;
}
// Lays the words out as they sit in memory, so on a little-endian machine Words({2, 10}) gives
// "020000000A000000", the form the fakes log for a payload of 32-bit values.
std::string Words(std::initializer_list<int32_t> words) {
  std::vector<int32_t> v(words);
  return Hex(v.data(), static_cast<uint32_t>(v.size() * 4));
}

struct RecordingCallback final : IClearPlayCallback {
  std::vector<std::string> calls;
  std::function<void()> duringCall2;  // runs inside slot 2
  HRESULT Reserved0() override { return E_NOTIMPL; }
  HRESULT Reserved1() override { return E_NOTIMPL; }
  // Records before running the hook, so nested call-outs appear in the order they were entered,
  // outermost first.
  HRESULT Call2(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override {
    calls.push_back("2 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d));
    if (duringCall2) duringCall2();
    return S_OK;
  }
  HRESULT Call3(uintptr_t a, uintptr_t b) override {
    calls.push_back("3 " + std::to_string(a) + " " + std::to_string(b));
    return S_OK;
  }
  HRESULT Call4(uintptr_t a, uintptr_t b, uintptr_t c) override {
    calls.push_back("4 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
    return S_OK;
  }
  // Not recorded in calls: the value handed back is the evidence. The offset of 1000 here and 2000
  // in Call6 tells the two slots apart, so a first argument of 1 comes back as 1001.
  HRESULT Call5(uintptr_t a, uintptr_t, uintptr_t, void** out) override {
    *out = reinterpret_cast<void*>(a + 1000);
    return S_OK;
  }
  HRESULT Call6(uintptr_t a, void** out) override {
    *out = reinterpret_cast<void*>(a + 2000);
    return S_OK;
  }
};

struct Container final : IMMAPICallbackContainer {
  IClearPlayCallback* callback = nullptr;
  // A null callback behaves like an unknown name, which lets a test take the client away by
  // clearing one field.
  HRESULT GetCallback(BSTR name, void** out) override {
    const bool ours = std::u16string(name) == u"IClearPlayCallback" && callback;
    *out = ours ? callback : nullptr;
    return ours ? S_OK : E_NOINTERFACE;
  }
};

class ContentFilterTest : public controltest::EngineOnGraph {
 protected:
  std::vector<std::string> sent;  // "req <id> <in bytes>", "opt <id> <bytes>", "rect"
  RecordingCallback callback;
  Container container;
  std::string filterFile;
  HMODULE module = nullptr;

  void SetUp() override {
    EngineOnGraph::SetUp();
    graphtest::PrivateFilter* nav = AddPrivate({priv::NavigatorRequest::kIid});
    // The navigator's side. A request without input logs an empty payload, leaving a trailing
    // space as in "req 28 ".
    nav->fake().On<priv::NavigatorRequest::Request>(
        [this](uint32_t id, void* in, uint32_t inSize, void* out, uint32_t outSize, uint32_t*) {
          sent.push_back("req " + std::to_string(id) + " " + Hex(in, in ? inSize : 0));
          // Only request 28 with an 8-byte output gets data. The reply fills all 64 bits, so a
          // call-out that cut it to 32 would be noticed.
          if (id == 28 && out && outSize == 8) {
            const uint64_t reply = 0x1122334455667788ull;
            std::memcpy(out, &reply, 8);
          }
          return S_OK;
        });
    graphtest::PrivateFilter* decoder = AddDecoder({priv::DecoderRequest::kIid});
    decoder->fake().On<priv::DecoderRequest::Request>([this](uint32_t id, void* data, uint32_t size, void*, uint32_t,
                                                             uint32_t*) {
      sent.push_back("opt " + std::to_string(id) + " " + Hex(data, data ? size : 0));
      // Word 1 of the five-word option 19 payload is the first argument of call-out 11, so passing
      // 666 there makes the decoder refuse and shows whether the error travels back.
      return id == 19 && size == 20 && static_cast<int32_t*>(data)[1] == 666 ? E_ACCESSDENIED : S_OK;
    });
    decoder->fake().On<priv::DecoderRequest::GetRect>([this](RECT* rect) {
      sent.push_back("rect");
      *rect = RECT{1, 2, 3, 4};
      return S_OK;
    });
    // Callback and container are fixture members, so they outlive the engine, which TearDown
    // deletes.
    container.callback = &callback;
    engine->callbackContainer = &container;
    filterFile = lumi::test::MakeTempDir("clearplay") + "/filter.cpf";
    std::FILE* f = std::fopen(filterFile.c_str(), "wb");
    std::fputs("CPF-DATA", f);
    std::fclose(f);
    // The path is set through a static function and carries over between tests, so each SetUp sets
    // it again.
    ClearPlayFilter::SetFilterFilePath(lumi::Utf8ToUtf16(filterFile).c_str());
    UseModule("full");
  }
  void TearDown() override {
    if (module) FreeLibrary(module);
    SetEngineModulePathForTesting("");
    EngineOnGraph::TearDown();
  }
  // Points the engine's folder at a variant of the stand-in module and
  // holds the module, so the test can read its log and call call-outs.
  void UseModule(const std::string& variant) {
    const std::string folder = std::string(TEST_LIB_DIR) + "/clearplay_" + variant;
    SetEngineModulePathForTesting(folder + "/Playvex.so");
    if (module) FreeLibrary(module);
    module = LoadLibraryW(lumi::Utf8ToUtf16(folder + "/ClearPlayModule.dll").c_str());
    ASSERT_NE(module, nullptr);
    reinterpret_cast<void (*)()>(GetProcAddress(module, "ClearPlayDouble_Clear"))();
  }
  // Copies the text into a string at once, because the module reuses one static buffer that the
  // next call overwrites.
  std::string Log() { return reinterpret_cast<const char* (*)()>(GetProcAddress(module, "ClearPlayDouble_Log"))(); }
  // An index nobody registered answers 0xDEAD, so an expected 0 also proves that a registered
  // call-out ran.
  uintptr_t Call(int index, uintptr_t a = 0, uintptr_t b = 0, uintptr_t c = 0, uintptr_t d = 0) {
    using Fn = uintptr_t (*)(int32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
    return reinterpret_cast<Fn>(GetProcAddress(module, "ClearPlayDouble_Call"))(index, a, b, c, d);
  }
  OwnedPart<ClearPlayFilter> Make(char letter = 'D') {
    const ContentFilterCreator creator = ContentFilterPartCreator();
    return OwnedPart<ClearPlayFilter>(creator.create(engine, builder(), letter), creator.destroy);
  }
};

TEST_F(ContentFilterTest, InitRegistersTheCalloutsAndTellsTheNavigator) {
  OwnedPart<ClearPlayFilter> filter = Make('D');
  ASSERT_EQ(filter->Init(), S_OK);
  std::string expected = "ReadCPF CPF-DATA;";
  // All 17 indexes, 0 to 16, in the exact order Init registers them, between reading the file and
  // initialising the module. Changing that order in the filter breaks this comparison.
  for (int index : {5, 1, 6, 7, 2, 3, 4, 8, 9, 10, 11, 13, 14, 15, 0, 12, 16})
    expected += "Register " + std::to_string(index) + ";";
  expected += "Init 68 0;";  // 'D', and the notification function answers 0
  EXPECT_EQ(Log(), expected);
  // Loading the same path twice yields the same handle, so the test's own handle equals the one
  // the filter passes on.
  const uintptr_t handle = reinterpret_cast<uintptr_t>(module);
  EXPECT_EQ(sent, (std::vector<std::string>{"req 27 " + Hex(&handle, 8), "opt 20 " + Hex(&handle, 8)}));

  sent.clear();
  filter.reset();  // Dispose: the navigator hears 0, the module ends
  const uintptr_t zero = 0;
  EXPECT_EQ(sent, (std::vector<std::string>{"req 27 " + Hex(&zero, 8), "opt 20 " + Hex(&zero, 8)}));
  // The log can still be read here because the test's own handle keeps the module loaded after the
  // filter lets go.
  EXPECT_NE(Log().find("Dispose;"), std::string::npos);
}

TEST_F(ContentFilterTest, CalloutsReachTheNavigatorTheClientAndTheTransport) {
  OwnedPart<ClearPlayFilter> filter = Make();
  ASSERT_EQ(filter->Init(), S_OK);
  sent.clear();
  EXPECT_EQ(Call(11, 10, 20, 100, 50), 0u);
  EXPECT_EQ(Call(12, 5), 0u);
  EXPECT_EQ(Call(0, 0x100000007), 0u);  // a 32-bit value: the low half
  EXPECT_EQ(Call(6, 9), 0u);
  EXPECT_EQ(Call(7, 10), 0u);
  EXPECT_EQ(Call(1), 0x1122334455667788ull);
  // Call-out 11 turns position and size into edges: 10, 20, 100, 50 becomes 10, 20, 10+100=110,
  // 20+50=70 behind a leading 2. Call-out 12 first asks the decoder for its rectangle, then sends
  // it behind a leading 1.
  EXPECT_EQ(sent, (std::vector<std::string>{"opt 19 " + Words({2, 10, 20, 110, 70}), "rect",
                                            "opt 19 " + Words({1, 1, 2, 3, 4}), "req 31 " + Words({7}),
                                            "req 29 " + Words({9}), "req 30 " + Words({10}), "req 28 "}));
  // Call-out 11 hands back the navigator's error.
  EXPECT_EQ(static_cast<HRESULT>(Call(11, 666, 0, 0, 0)), E_ACCESSDENIED);

  EXPECT_EQ(Call(2, 1, 2, 3, 4), 0u);
  EXPECT_EQ(Call(3, 5, 6), 0u);
  EXPECT_EQ(Call(4, 7, 8, 9), 0u);
  EXPECT_EQ(Call(10, 1, 2, 3), 1001u);
  EXPECT_EQ(Call(14, 4), 2004u);
  // The fourth argument of call-out 2 arrives as 0 although 4 was passed. Call-outs 10 and 14
  // leave no entry, as their slots only answer.
  EXPECT_EQ(callback.calls, (std::vector<std::string>{"2 1 2 3 0", "3 5 6", "4 7 8 9"}));
  sent.clear();
  for (int quiet : {5, 8, 9, 15, 16}) EXPECT_EQ(Call(quiet, 1, 2, 3, 4), 0u) << quiet;
  EXPECT_TRUE(sent.empty());
}

TEST_F(ContentFilterTest, CalloutThirteenPausesOrPlays) {
  OwnedPart<ClearPlayFilter> filter = Make();
  ASSERT_EQ(filter->Init(), S_OK);
  // The engine's transport reaches the graph's media control: its state
  // tells what it was told.
  ComPtr<IMediaControl> control;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.OutVoid()), S_OK);
  engine->graphMediaControl = control.Get();
  // The engine keeps this pointer beside the local one, which releases its own reference when the
  // test ends, so a second reference is taken for it.
  control->AddRef();
  EXPECT_EQ(Call(13, 1), 0u);
  // -1 is no filter state, so the check below passes only if GetState wrote a value.
  OAFilterState state = -1;
  control->GetState(0, &state);
  EXPECT_EQ(state, State_Paused);
  EXPECT_EQ(Call(13, 0), 0u);
  control->GetState(0, &state);
  EXPECT_EQ(state, State_Running);
}

TEST_F(ContentFilterTest, WithoutAClientCallbackOrAFilterCalloutsAnswerZero) {
  container.callback = nullptr;
  OwnedPart<ClearPlayFilter> filter = Make();
  ASSERT_EQ(filter->Init(), S_OK);
  EXPECT_EQ(Call(10, 1, 2, 3), 0u);
  EXPECT_EQ(Call(14, 1), 0u);
  // The call-outs stay registered in the module, so the calls below enter code whose filter is
  // gone.
  filter.reset();
  sent.clear();
  EXPECT_EQ(Call(0, 1), 0u);
  EXPECT_EQ(Call(1), 0u);
  EXPECT_EQ(Call(11, 10, 20, 100, 50), 0u);
  EXPECT_TRUE(sent.empty());
}

TEST_F(ContentFilterTest, ClosingTheEngineEndsTheFilter) {
  engine->contentFilter = Make();
  ASSERT_EQ(engine->contentFilter->Init(), S_OK);
  engine->Close();
  // Close drops the part while the engine object itself lives on until TearDown.
  EXPECT_FALSE(engine->contentFilter);
  sent.clear();
  EXPECT_EQ(Call(0, 1), 0u);
  EXPECT_TRUE(sent.empty());
}

TEST_F(ContentFilterTest, DestroyingAnOlderFilterLeavesTheNewerCurrent) {
  // Both exist at once and the later one is current. Destroying the older must not clear that, or
  // the call-out below would send nothing.
  OwnedPart<ClearPlayFilter> older = Make();
  OwnedPart<ClearPlayFilter> newer = Make();
  ASSERT_EQ(newer->Init(), S_OK);
  older.reset();
  sent.clear();
  Call(0, 3);
  EXPECT_EQ(sent, std::vector<std::string>{"req 31 " + Words({3})});
}

TEST_F(ContentFilterTest, DestroyingAFilterWaitsForACalloutOnAnotherThread) {
  // A thread's first call-out and one after it hold the filter in
  // different ways: the destructor must see either.
  for (const bool earlierCallout : {false, true}) {
    SCOPED_TRACE(earlierCallout ? "a later call-out" : "the thread's first call-out");
    OwnedPart<ClearPlayFilter> filter = Make();
    ASSERT_EQ(filter->Init(), S_OK);
    callback.calls.clear();
    std::atomic<bool> inside{false}, release{false}, destroying{false}, destroyed{false};
    // Starts as true so that the check fails if the hook never gets as far as storing the real
    // value.
    bool destroyedWhileInside = true;
    // Set anew in each round because it captures that round's flags by reference.
    callback.duringCall2 = [&] {
      inside = true;
      while (!release) std::this_thread::yield();
      destroyedWhileInside = destroyed;
    };
    std::thread caller([&] {
      // Call-out 1 does not enter the client, so it completes and makes the blocked call-out the
      // thread's second.
      if (earlierCallout) Call(1, 0);
      Call(2, 1, 2, 3);
    });
    while (!inside) std::this_thread::yield();
    std::thread destroyer([&] {
      destroying = true;
      filter.reset();
      destroyed = true;
    });
    while (!destroying) std::this_thread::yield();
    // Room for a destructor that did not wait to finish.
    for (int i = 0; i < 10000 && !destroyed; ++i) std::this_thread::yield();
    // A plain expectation, not an assertion: returning here would destroy joinable threads, which
    // ends the process, and leave the call-out spinning.
    EXPECT_FALSE(destroyed);
    // Must come before the joins, since the destructor waits for the call-out and the call-out
    // waits for this flag.
    release = true;
    caller.join();
    destroyer.join();
    EXPECT_FALSE(destroyedWhileInside);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(callback.calls, std::vector<std::string>{"2 1 2 3 0"});
    sent.clear();
    EXPECT_EQ(Call(0, 1), 0u);
    EXPECT_TRUE(sent.empty());
  }
}

TEST_F(ContentFilterTest, CalloutsNestedInACalloutReachTheFilter) {
  OwnedPart<ClearPlayFilter> filter = Make();
  ASSERT_EQ(filter->Init(), S_OK);
  // The client answers slot 2 with a call-out of its own, and so on.
  int depth = 0;
  callback.duringCall2 = [&] {
    // Depth becomes 1, then 2, and each starts another call-out with that value; at 3 it stops.
    // With the outer call that makes three records, 0, 1 and 2.
    if (++depth < 3) Call(2, static_cast<uintptr_t>(depth), 0, 0);
  };
  Call(2, 0, 0, 0);
  EXPECT_EQ(callback.calls, (std::vector<std::string>{"2 0 0 0 0", "2 1 0 0 0", "2 2 0 0 0"}));
  // Destroyed from inside a call-out on its own thread, it does not wait
  // for that call-out.
  callback.duringCall2 = [&] { filter.reset(); };
  Call(2, 9, 0, 0);
  EXPECT_FALSE(filter);
  sent.clear();
  EXPECT_EQ(Call(0, 1), 0u);
  EXPECT_TRUE(sent.empty());
}

TEST_F(ContentFilterTest, MissingPiecesFailInit) {
  struct Case {
    const char* variant;
    HRESULT result;
  };
  for (Case c : {Case{"without_readcpf", E_FAIL}, Case{"without_init", E_FAIL}, Case{"without_register", E_POINTER}}) {
    SCOPED_TRACE(c.variant);
    UseModule(c.variant);
    // The temporary filter dies at the end of this statement, before the next variant replaces the
    // module.
    EXPECT_EQ(Make()->Init(), c.result);
  }
  UseModule("full");
  // The module is complete again, so only the unreadable file can cause this failure. The last
  // case reverses it: a good file, but a folder without the module.
  ClearPlayFilter::SetFilterFilePath(u"/nonexistent/filter.cpf");
  EXPECT_EQ(Make()->Init(), E_FAIL);
  SetEngineModulePathForTesting(lumi::test::MakeTempDir("empty") + "/Playvex.so");
  ClearPlayFilter::SetFilterFilePath(lumi::Utf8ToUtf16(filterFile).c_str());
  EXPECT_EQ(Make()->Init(), E_FAIL);
}

TEST_F(ContentFilterTest, CommandSetsThePathBeforeAnyFilterExists) {
  ASSERT_FALSE(engine->contentFilter);
  const std::u16string path = lumi::Utf8ToUtf16(filterFile);
  // A wrong path first, so the later Init succeeds only if the command really replaced it. The
  // null command in between must leave the good path in place.
  ClearPlayFilter::SetFilterFilePath(u"/elsewhere");
  EXPECT_EQ(engine->ExecCommand(119, const_cast<char16_t*>(path.c_str())), S_OK);
  EXPECT_EQ(engine->ExecCommand(119, nullptr), E_POINTER);
  OwnedPart<ClearPlayFilter> filter = Make();
  EXPECT_EQ(filter->Init(), S_OK);
  EXPECT_EQ(Log().rfind("ReadCPF CPF-DATA;", 0), 0u);

  // A long path keeps its first 259 characters.
  const std::string folder = lumi::test::MakeTempDir("long");
  // Folder, slash and padding add up to 300 characters. Only the file named by the first 259 is
  // created, so Init succeeds just when the path is cut exactly there.
  std::string longPath = folder + "/" + std::string(300 - folder.size() - 1, 'p');
  std::u16string wide = lumi::Utf8ToUtf16(longPath);
  std::FILE* cut = std::fopen(longPath.substr(0, 259).c_str(), "wb");
  ASSERT_NE(cut, nullptr);
  std::fputs("CUT", cut);
  std::fclose(cut);
  ClearPlayFilter::SetFilterFilePath(wide.c_str());
  // Empties the log while the first filter is still alive, so the new file's entry has to come
  // first.
  UseModule("full");
  OwnedPart<ClearPlayFilter> second = Make();
  EXPECT_EQ(second->Init(), S_OK);
  EXPECT_EQ(Log().rfind("ReadCPF CUT;", 0), 0u);
}

}  // namespace
