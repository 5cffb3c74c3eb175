// The builder's helpers: graph dump, download, display probes, property
// pages, audio renderer choice and the commands that store values.
#include <arpa/inet.h>
#include <gsf/gsf.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "core/display_probes.h"
#include "core/dx_settings.h"
#include "core/filter_catalogue.h"
#include "graph/builder_helpers.h"
#include "graph/graph_builder.h"
#include "graph/graph_process_flags.h"
#include "graph_test_kit.h"
#include "test_http_server.h"
#include "propframe/property_frame.h"
#include "registry/registry.h"
#include "sync/clock.h"
#include "support/test_support.h"
#include "types/bstr.h"
#include "types/text.h"
#include "paths/paths.h"

namespace {

using graphtest::FakeEngine;
using graphtest::Id;
using graphtest::MakeFilter;
using lumi::ComPtr;
using graphtest::TestHttpServer;

// Exercises the builder's helpers with fake engines that override just the answers a test needs.
// Many inputs travel through the settings keys: a test writes a value, calls the helper, then
// reads back files, counts or builder fields. Downloads talk to a local HTTP server, and their
// reads are counted from a debug log. The clock, display sources and frame host are process-wide
// hooks, so a test that replaces one puts the default back before it ends.
class AdapterEngine : public FakeEngine {
 public:
  std::u16string description;
  // Returns a pointer into `description`, good only until that string changes or the engine goes.
  // Left unset, it yields an empty text, not null.
  const char16_t* GetDisplayAdapterDescription() override { return description.c_str(); }
};

// Tests by opening for reading, so a file that cannot be read counts as absent.
bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// Writes under the machine key, unlike the other settings in these tests, which go to the user's
// key.
void SetMachineSetting(const char* name, const std::string& value) {
  ASSERT_TRUE(lumi::RegWriteString(HKEY_LOCAL_MACHINE, GetSettingsRegistryRoot(), name, value));
}

// ---- Graph dump ----

TEST(DumpGraphToFile, ListsEachFilterAndSavesTheGraphBeside) {
  FakeEngine engine;
  TQVGraphBuilder builder(&engine);
  ASSERT_EQ(CreateFilterGraph(&builder), S_OK);
  // Two distinct ids let each dumped line be tied to its filter whatever order the graph
  // enumerates them in.
  const GUID a = Id("{0A0A0A0A-1111-2222-3333-444455556666}");
  const GUID b = Id("{0B0B0B0B-1111-2222-3333-444455556666}");
  ASSERT_EQ(builder.graphBuilder->AddFilter(MakeFilter(u"Alpha", {}, {}, a).Get(), u"Alpha"), S_OK);
  ASSERT_EQ(builder.graphBuilder->AddFilter(MakeFilter(u"Beta", {}, {}, b).Get(), u"Beta"), S_OK);

  // Unset: nothing written.
  const std::string path = lumi::test::MakeTempDir("dump") + "/P";
  // Without the setting the call still succeeds, so only the absence of both files shows that
  // nothing was dumped.
  EXPECT_EQ(builder.DumpGraphToFile(), S_OK);
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(Exists(path + ".grf"));

  // The setting's value is the path of the text file; the saved graph takes the same path with
  // ".grf" added.
  SetMachineSetting("DX_DumpGraphToFile", path);
  EXPECT_EQ(builder.DumpGraphToFile(), S_OK);

  // The lines follow the graph's own enumeration order.
  std::string expected;
  ComPtr<IEnumFilters> filters;
  ASSERT_EQ(builder.graphBuilder->EnumFilters(filters.ReleaseAndGetAddressOf()), S_OK);
  IBaseFilter* f = nullptr;
  // Each Next hands out a counted reference, given back by the Release at the end of the loop
  // body.
  while (filters->Next(1, &f, nullptr) == S_OK) {
    CLSID clsid;
    f->GetClassID(&clsid);
    expected += lumi::GuidToString(clsid) + (clsid == a ? "   Alpha\n" : "   Beta\n");
    f->Release();
  }
  EXPECT_EQ(lumi::test::ReadFile(path), expected);
  // The loop above builds its ids with the project's own formatter, and an empty enumeration would
  // match an empty file. These literal lines pin the format and prove that both filters were seen.
  EXPECT_NE(expected.find("{0A0A0A0A-1111-2222-3333-444455556666}   Alpha\n"), std::string::npos);
  EXPECT_NE(expected.find("{0B0B0B0B-1111-2222-3333-444455556666}   Beta\n"), std::string::npos);

  // The compound file, read with libgsf itself.
  GError* error = nullptr;
  GsfInput* input = gsf_input_stdio_new((path + ".grf").c_str(), &error);
  ASSERT_NE(input, nullptr);
  GsfInfile* infile = gsf_infile_msole_new(input, &error);
  ASSERT_NE(infile, nullptr);
  // The stream name under which DirectShow graph files keep their graph. Only its presence and a
  // size above zero are checked, not its contents.
  GsfInput* stream = gsf_infile_child_by_name(infile, "ActiveMovieGraph");
  ASSERT_NE(stream, nullptr);
  EXPECT_GT(gsf_input_size(stream), 0);
  g_object_unref(stream);
  g_object_unref(infile);
  g_object_unref(input);
}

// ---- Download ----

std::string Body(size_t size) {
  std::string body(size, '\0');
  // Gives a, h, o, v, c and so on, repeating after 26 bytes. Since 1024 is no multiple of 26, a
  // lost or doubled 1024-byte block shifts the pattern: byte 1024 is 's', not 'a'.
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7) % 26);
  return body;
}

std::string Ok(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

class Download : public ::testing::Test {
 protected:
  // Declared before `log`, whose initialiser uses it.
  std::string dir = lumi::test::MakeTempDir("download");
  std::string log = dir + "/debug.log";
  TestHttpServer server;

  // Sends the debug output to a file of this test, which Reads then parses. It must be set before
  // the download starts.
  void SetUp() override { setenv("LUMIDISC_DEBUG_OUTPUT", log.c_str(), 1); }
  void TearDown() override { unsetenv("LUMIDISC_DEBUG_OUTPUT"); }

  // Passes no builder: the download works without one.
  HRESULT Get(const std::string& url, const std::string& file) {
    return DownloadUrlToFile(nullptr, SysAllocString(lumi::Utf8ToUtf16(url).c_str()), file.c_str());
  }
  // The byte counts of the "ReadByte (%d) \n" lines.
  std::vector<int> Reads() {
    std::vector<int> counts;
    // A log that was never written counts as no reads instead of failing.
    std::istringstream in(Exists(log) ? lumi::test::ReadFile(log) : "");
    std::string line;
    while (std::getline(in, line)) {
      int n = -1;
      EXPECT_EQ(std::sscanf(line.c_str(), "ReadByte (%d) ", &n), 1) << line;
      // sscanf reports success once the number is read and does not vouch for what follows.
      // Rebuilding the line checks the closing bracket and the trailing space too.
      EXPECT_EQ(line, "ReadByte (" + std::to_string(n) + ") ");
      counts.push_back(n);
    }
    return counts;
  }
};

// Asks for the redirecting address, so the file's bytes prove that the redirect was followed.
TEST_F(Download, CopiesTheServedBytesInReadsOfAtMost1024) {
  const std::string body = Body(2600);
  server.answers["/file"] = Ok(body);
  server.answers["/moved"] = "HTTP/1.1 302 Found\r\nLocation: /file\r\nContent-Length: 0\r\n\r\n";
  server.Start();

  EXPECT_EQ(Get(server.Url("/moved"), dir + "/a.bin"), S_OK);
  EXPECT_EQ(lumi::test::ReadFile(dir + "/a.bin"), body);
  const std::vector<int> reads = Reads();
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads.back(), 0);  // the final empty read is logged too
  // How the bytes split into reads depends on how they arrive, so only the upper bound and the sum
  // are fixed. 2600 bytes need at least three non-empty reads, such as 1024, 1024 and 552.
  int total = 0;
  for (int n : reads) {
    EXPECT_LE(n, 1024);
    total += n;
  }
  EXPECT_EQ(total, 2600);
}

TEST_F(Download, AFailedReadKeepsThePartialFile) {
  const std::string half = Body(1500);
  // Promises 3000 bytes and sends 1500, so the transfer ends short. 1500 is more than one read of
  // 1024, so the kept part spans at least two reads.
  server.answers["/broken"] = "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\nConnection: close\r\n\r\n" + half;
  server.Start();
  EXPECT_EQ(Get(server.Url("/broken"), dir + "/b.bin"), E_FAIL);
  EXPECT_EQ(lumi::test::ReadFile(dir + "/b.bin"), half);
}

// Waits up to `ms` for the client to go away; true when it did.
bool ClientGone(int client, int ms) {
  pollfd p{client, POLLIN, 0};
  char byte;
  // A readable socket that yields no byte means the peer closed (0) or reset the connection (-1).
  // A byte still waiting from the client is consumed and counts as present; MSG_DONTWAIT keeps
  // recv from blocking.
  return poll(&p, 1, ms) > 0 && recv(client, &byte, 1, MSG_DONTWAIT) <= 0;
}

// A server that stalls after its headers, trickles one byte now and then,
// or sends without end: each download fails by its limit (set low here),
// and what came before stays in the file.
TEST_F(Download, StalledTricklingAndEndlessServersEndTheCallWithFailure) {
  const std::string root = GetSettingsRegistryRoot();
  // Together with the next setting: fewer than 100 bytes per second over one second ends a
  // transfer. The byte limit is separate and catches a server that is fast but never stops.
  ASSERT_TRUE(lumi::RegWriteDword(HKEY_CURRENT_USER, root, "DownloadLowSpeedBytesPerSecond", 100));
  ASSERT_TRUE(lumi::RegWriteDword(HKEY_CURRENT_USER, root, "DownloadLowSpeedSeconds", 1));
  ASSERT_TRUE(lumi::RegWriteDword(HKEY_CURRENT_USER, root, "DownloadMaxBytes", 50000));
  // Without a Content-Length the body runs until the connection closes, so the client cannot tell
  // in advance how much will come.
  const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
  server.behaviours["/stall"] = [&](int client) {
    send(client, (head + "abc").data(), head.size() + 3, MSG_NOSIGNAL);
    // Holds the connection open until the client leaves. Closing it here would end the body
    // normally and the download would not have to time out.
    while (!ClientGone(client, 100)) {
    }
  };
  server.behaviours["/trickle"] = [&](int client) {
    send(client, head.data(), head.size(), MSG_NOSIGNAL);
    // One byte about every 200 ms is some 5 bytes per second, well under the limit of 100. Data
    // keeps arriving, so a limit on complete silence alone would not end this one.
    while (send(client, "t", 1, MSG_NOSIGNAL) == 1 && !ClientGone(client, 200)) {
    }
  };
  server.behaviours["/endless"] = [&](int client) {
    send(client, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string chunk(4096, 'e');
    // Runs until the client has closed its end. MSG_NOSIGNAL turns that into a failed send instead
    // of a signal that would kill the test process.
    while (send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
    }
  };
  server.Start();
  EXPECT_EQ(Get(server.Url("/stall"), dir + "/stall.bin"), E_FAIL);
  EXPECT_EQ(lumi::test::ReadFile(dir + "/stall.bin"), "abc");
  EXPECT_EQ(Get(server.Url("/trickle"), dir + "/trickle.bin"), E_FAIL);
  EXPECT_EQ(Get(server.Url("/endless"), dir + "/endless.bin"), E_FAIL);
  const std::string endless = lumi::test::ReadFile(dir + "/endless.bin");
  // Where the limit cuts depends on the reads, so the size has only an upper bound; the contents
  // must still be an unbroken run of the served byte.
  EXPECT_LE(endless.size(), 50000u);
  EXPECT_EQ(endless, std::string(endless.size(), 'e'));
}

// A server whose queue of waiting connections is full takes no more: the
// kernel drops further connects, so only the connect time-out ends one.
TEST_F(Download, AServerThatTakesNoConnectionEndsTheCallAtTheConnectTimeOut) {
  ASSERT_TRUE(lumi::RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot(), "DownloadConnectTimeoutSeconds", 1));
  const int full = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at 0, so the kernel picks a free one and getsockname below reads back which.
  ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  socklen_t len = sizeof(addr);
  getsockname(full, reinterpret_cast<sockaddr*>(&addr), &len);
  // On Linux a backlog of 0 still admits one waiting connection, which is why the loop below makes
  // two attempts: one to fill the queue and one beyond it.
  ASSERT_EQ(listen(full, 0), 0);
  // Fills the queue: never accepted.
  std::vector<int> waiting;
  for (int i = 0; i < 2; ++i) {
    // Non-blocking, because a connect the kernel does not answer would otherwise hang the test
    // itself. The results are not looked at for the same reason: a pending connect reports an
    // error.
    waiting.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    connect(waiting.back(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/file";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Get(url, dir + "/never.bin"), E_FAIL);
  // Ended by the 1 s setting, not by the 30 s default nor the library's own
  // limit (a bound on the behaviour, far above the setting).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // The output file must not be created before a connection exists, or a failed call would leave
  // an empty file behind.
  EXPECT_FALSE(Exists(dir + "/never.bin"));
  for (int fd : waiting) close(fd);
  close(full);
}

TEST_F(Download, UrlsThatDoNotOpenMakeNoFile) {
  server.Start();
  const std::string local = dir + "/secret.txt";
  lumi::test::WriteFile(local, "local data");
  // The local file exists and is readable, so its failure comes from the scheme and not from a
  // missing file. The others are a path the server has no answer for, another scheme and an empty
  // address.
  const struct {
    std::string url;
  } cases[] = {{"file://" + local}, {server.Url("/missing")}, {"gopher://127.0.0.1/"}, {""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string target = dir + "/c.bin";
    EXPECT_EQ(Get(c.url, target), E_FAIL);
    EXPECT_FALSE(Exists(target));
  }
}

// ---- Displays ----

TEST(DisplayProbes, ThreeFailedProbesWaitHalfASecondEach) {
  // Waits advance this clock, so they can be measured exactly and take no real time.
  lumi::VirtualClock clock(1000);
  lumi::SetCurrentClock(&clock);
  AdapterEngine engine;
  TQVGraphBuilder builder(&engine);
  int32_t changed = 7;

  // With an empty adapter description there is nothing to compare, so the call returns at once.
  // The 7 in `changed` must still be overwritten with 0.
  EXPECT_EQ(CheckDisplayAdapterChanged(&builder, &changed), S_FALSE);  // nothing stored
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(clock.NowMs(), 1000u);

  engine.description = u"PCI VEN_10DE DEV_1C03";
  SetDisplayHardwareIdsForTesting(std::vector<std::string>{});  // every probe fails
  EXPECT_EQ(CheckDisplayAdapterChanged(&builder, &changed), S_FALSE);
  // Three waits of 500 ms: 1000 + 1500 = 2500.
  EXPECT_EQ(clock.NowMs(), 2500u);

  // With no readable id list there are no device names to look up, so the match has to come from
  // the vendor and device ids in the description.
  SetPciIdsPathForTesting("/nonexistent/pci.ids");
  SetDisplayHardwareIdsForTesting(std::vector<std::string>{"PCI\\VEN_10DE&DEV_1C03"});
  EXPECT_EQ(CheckDisplayAdapterChanged(&builder, &changed), S_OK);
  EXPECT_EQ(changed, 0);
  // Another vendor and device than the stored description, so the adapter counts as changed.
  SetDisplayHardwareIdsForTesting(std::vector<std::string>{"PCI\\VEN_1002&DEV_6798"});
  EXPECT_EQ(CheckDisplayAdapterChanged(&builder, &changed), S_OK);
  EXPECT_EQ(changed, 1);
  // A probe that succeeds adds no wait; the clock still stands where the failed ones left it.
  EXPECT_EQ(clock.NowMs(), 2500u);

  // Removes the override altogether; an empty list would instead go on making every probe fail.
  SetDisplayHardwareIdsForTesting(std::nullopt);
  SetPciIdsPathForTesting("");
  // The clock lives on this test's stack and must be uninstalled before it goes.
  lumi::SetCurrentClock(nullptr);
}

TEST(DisplayProbes, ActiveDisplaysAreConnectedAndEnabledConnectors) {
  const std::string sysfs = lumi::test::MakeTempDir("sysfs");
  const std::string root = sysfs + "/class/drm";
  // Only two rows are both connected and enabled, and they sit on different cards, so the count of
  // 2 has to span cards. The bare "card0" has neither file and must be passed over without an
  // error.
  const struct {
    const char* name;
    const char* status;
    const char* enabled;
  } connectors[] = {{"card0", nullptr, nullptr},
                    {"card0-HDMI-A-1", "connected", "enabled"},
                    {"card0-DP-1", "connected", "disabled"},
                    {"card0-eDP-1", "disconnected", "disabled"},
                    {"card1-VGA-1", "connected", "enabled"}};
  for (const auto& c : connectors) {
    const std::string folder = root + "/" + c.name;
    ASSERT_TRUE(lumi::EnsureFolder(folder));
    // The files end in a line break, as sysfs writes them, so a comparison with the bare word must
    // allow for it.
    if (c.status) lumi::test::WriteFile(folder + "/status", std::string(c.status) + "\n");
    if (c.enabled) lumi::test::WriteFile(folder + "/enabled", std::string(c.enabled) + "\n");
  }
  lumi::SetDisplaySysfsRootForTesting(sysfs);
  int32_t count = -1;
  EXPECT_EQ(CountActiveDisplays(nullptr, &count), S_OK);
  EXPECT_EQ(count, 2);
  // A machine without this folder is not an error: the call succeeds and must replace the earlier
  // 2 with 0.
  lumi::SetDisplaySysfsRootForTesting(sysfs + "/missing");
  EXPECT_EQ(CountActiveDisplays(nullptr, &count), S_OK);
  EXPECT_EQ(count, 0);
  lumi::SetDisplaySysfsRootForTesting("");
}

// ---- Property pages ----

class PagesFilter final : public lumi::DescribedFilter, public ISpecifyPropertyPages {
 public:
  PagesFilter(IUnknown* outer, std::vector<GUID> pages)
      : DescribedFilter(outer, lumi::FilterDescription{GUID_NULL, u"Pages", {}}), pages_(std::move(pages)) {}
  DECLARE_IUNKNOWN
  HRESULT GetPages(CAUUID* out) override {
    out->cElems = static_cast<ULONG>(pages_.size());
    // Under the COM contract the caller frees this array with CoTaskMemFree, so it must come from
    // the matching allocator.
    out->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * pages_.size()));
    std::copy(pages_.begin(), pages_.end(), out->pElems);
    return S_OK;
  }

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    if (iid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), out);
    return DescribedFilter::QueryExtraInterface(iid, out);
  }

 private:
  std::vector<GUID> pages_;
};

class RecordingFrameHost : public PropertyFrameHost {
 public:
  std::vector<PropertyFrameRequest> shown;
  // Keeps a copy of the request, so it can be examined after the call has returned.
  HRESULT ShowPropertyFrame(const PropertyFrameRequest& request) override {
    shown.push_back(request);
    return S_OK;
  }
};

TEST(PropertyPage, GoesToTheInstalledFrameHost) {
  const GUID p1 = Id("{11111111-2222-3333-4444-555555555555}");
  const GUID p2 = Id("{66666666-2222-3333-4444-555555555555}");
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(lumi::NewComObject<PagesFilter>(nullptr, IID_IBaseFilter, filter.OutVoid(), std::vector<GUID>{p1, p2}),
            S_OK);
  ComPtr<IGraphBuilder> graph = graphtest::NewGraph();
  // The caption expected below is this name in the graph, not the "Pages" of the filter's own
  // description.
  ASSERT_EQ(graph->AddFilter(filter.Get(), u"Scaler"), S_OK);

  // Three outcomes without a host: a null filter is an invalid argument, a filter without property
  // pages lacks the interface, and one with pages succeeds silently.
  EXPECT_EQ(ShowFilterPropertyPage(nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(ShowFilterPropertyPage(nullptr, nullptr, MakeFilter(u"plain", {}).Get()), E_NOINTERFACE);
  EXPECT_EQ(ShowFilterPropertyPage(nullptr, nullptr, filter.Get()), S_OK);  // no host: nothing shown

  RecordingFrameHost host;
  SetPropertyFrameHost(&host);
  EXPECT_EQ(ShowFilterPropertyPage(nullptr, nullptr, filter.Get()), S_OK);
  // The host is a local object, so it is uninstalled before an ASSERT below could leave the test
  // early.
  SetPropertyFrameHost(nullptr);
  // Exactly one request: the earlier call without a host was not kept for later.
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(host.shown[0].caption, u"Scaler");
  EXPECT_EQ(host.shown[0].pages, (std::vector<GUID>{p1, p2}));
  ASSERT_EQ(host.shown[0].objects.size(), 1u);
  EXPECT_EQ(host.shown[0].objects[0], static_cast<IUnknown*>(filter.Get()));
}

// ---- Builder values ----

TEST(BuilderValues, AudioRendererByForcedEngineOrSettingType) {
  FakeEngine engine;
  TQVGraphBuilder builder(&engine);
  ASSERT_EQ(CreateFilterGraph(&builder), S_OK);
  const std::string root = GetSettingsRegistryRoot();
  ASSERT_TRUE(lumi::RegWriteDword(HKEY_CURRENT_USER, root, "DX_AudioRendererType", 1));
  // The renderer type stays 1 for both calls, so the change from success to E_NOINTERFACE comes
  // from this forced value alone: 2 yields the DirectSound renderer, 3 yields none here.
  ASSERT_TRUE(lumi::RegWriteDword(HKEY_CURRENT_USER, root, "DX_ForceAudioRenderer", 2));
  ComPtr<IBaseFilter> renderer;
  EXPECT_EQ(builder.GetAudioRendererType(renderer.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_TRUE(renderer);
  CLSID clsid = GUID_NULL;
  renderer->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_DSoundRender);
  ASSERT_TRUE(lumi::RegWriteDword(HKEY_CURRENT_USER, root, "DX_ForceAudioRenderer", 3));
  EXPECT_EQ(builder.GetAudioRendererType(renderer.ReleaseAndGetAddressOf()), E_NOINTERFACE);
}

TEST(BuilderValues, AlternativeClsidsOnlyForTheFourMasks) {
  FakeEngine engine;
  TQVGraphBuilder builder(&engine);
  // A copy of the value, because the class id itself is a variable that the overrides rewrite.
  const GUID before = CLSID_QVVSD;
  EXPECT_EQ(builder.ApplyAlternativeClsids(1), E_NOTIMPL);
  EXPECT_EQ(builder.clsidOverrides.count(), 0u);
  // The mask is wider than 32 bits, hence the ull suffix; shifting a plain int by 32 would be
  // undefined.
  EXPECT_EQ(builder.ApplyAlternativeClsids(1ull << 32), S_OK);
  EXPECT_EQ(builder.clsidOverrides.count(), 6u);
  EXPECT_EQ(CLSID_QVVSD, CLSID_HDTR_QVVSD);
  EXPECT_EQ(CLSID_QVHBMIXER, CLSID_QVHBMIXER_HD);
  // The rewritten ids are shared by the whole process, so leaving them in place would change which
  // filters later tests ask for.
  EXPECT_EQ(builder.RestoreClsidOverrides(), S_OK);
  EXPECT_EQ(CLSID_QVVSD, before);
}

TEST(BuilderValues, StoredCommandsAndResetState) {
  FakeEngine engine;
  TQVGraphBuilder builder(&engine);
  TGraphUtility& u = *builder.utility;
  SurfaceAllocatorSet set;
  // Word 0 is made non-zero so that its clearing by ReleaseCustomAllocators can be seen.
  set.words[0] = reinterpret_cast<uintptr_t>(&set);
  // The upper half is set so that a store cut to 32 bits would show: it would leave just 1.
  set.words[2] = 0xFFFFFFFF00000001ull;
  EXPECT_EQ(u.SetVmr9Allocator(&set), S_OK);
  EXPECT_EQ(builder.vmr9Allocator.words[2], 0xFFFFFFFF00000001ull);
  EXPECT_EQ(u.SetVmr7Allocator(nullptr), E_POINTER);
  EXPECT_EQ(builder.ReleaseCustomAllocators(1), S_OK);
  EXPECT_EQ(builder.vmr9Allocator.words[0], 0u);

  // Command 132: type 2 names no setting.
  const std::string root = GetSettingsRegistryRoot();
  EXPECT_EQ(u.SetFeatureSetting(2, 9), S_OK);
  // Type 5 writes the digest mode, so the 9 is found under that name below. Type 2 before it also
  // answers S_OK, although it names no setting.
  EXPECT_EQ(u.SetFeatureSetting(5, 9), S_OK);
  DWORD value = 0;
  EXPECT_TRUE(lumi::RegReadDword(HKEY_CURRENT_USER, root, "DX_DigestMode", value));
  EXPECT_EQ(value, 9u);

  auto extension = MakeFilter(u"extension", {});
  EXPECT_EQ(u.SetEngineExtension(extension.Get()), S_OK);
  EXPECT_EQ(engine.presenter.Get(), static_cast<IUnknown*>(extension.Get()));

  // Only the address of this variable matters, as a non-null pointer to store.
  int32_t marker = 0;
  EXPECT_EQ(u.SetAudioEffectInsertMode(2), S_OK);
  EXPECT_EQ(u.SetUserObject(&marker), S_OK);
  // All the state is made non-zero before ResetState, since a field already at 0 would pass
  // without being reset.
  builder.stateWord = 5;
  ProcessGraphFlags().audioReconfigA = 1;
  ProcessGraphFlags().audioReconfigB = 1;
  ProcessGraphFlags().playerRequest = 1;
  EXPECT_EQ(builder.ResetState(), S_OK);
  EXPECT_EQ(builder.stateWord, 0);
  EXPECT_EQ(builder.audioEffectMode, 0);
  EXPECT_EQ(builder.userObject, nullptr);
  EXPECT_EQ(ProcessGraphFlags().audioReconfigA.load(), 0);
  EXPECT_EQ(ProcessGraphFlags().audioReconfigB.load(), 0);
  EXPECT_EQ(ProcessGraphFlags().playerRequest.load(), 1);  // not an audio flag
  // The flags belong to the process, and playerRequest is still 1 after ResetState, so it is
  // cleared here for later tests.
  ProcessGraphFlags().Reset();
}

}  // namespace

namespace {

// An engine showing a 2 x 2 picture, 32 bits, bottom-up: bottom row
// (1,2,3) (4,5,6), top row (7,8,9) (10,11,12).
class PictureEngine : public FakeEngine {
 public:
  int32_t playState = 2;
  int pauses = 0;
  int runs = 0;
  bool topDown = false;
  bool hasPicture = true;
  HRESULT GetPlayState(int32_t, int32_t* state, int32_t* speed) override {
    *state = playState;
    *speed = 10000;
    return S_OK;
  }
  HRESULT Pause() override {
    ++pauses;
    return S_OK;
  }
  HRESULT Run() override {
    ++runs;
    return S_OK;
  }
  // Follows the two-step use of IBasicVideo: with a null buffer it reports only the size needed,
  // otherwise it checks that size first and then copies. The size is in bytes: 40 for the header
  // plus two rows of 8, so 56.
  HRESULT GetCurrentImage(LONG* size, LONG* buffer) override {
    if (!hasPicture) return E_FAIL;
    BITMAPINFOHEADER h = {};
    h.biSize = 40;
    h.biWidth = 2;
    // A negative height marks a top-down bitmap, whose first row in memory is the top one; the two
    // copies below swap the rows to match.
    h.biHeight = topDown ? -2 : 2;
    h.biPlanes = 1;
    h.biBitCount = 32;
    const uint8_t bottom[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    const uint8_t top[8] = {7, 8, 9, 0, 10, 11, 12, 0};
    std::vector<uint8_t> dib(40 + 16);
    std::memcpy(dib.data(), &h, 40);
    std::memcpy(dib.data() + 40, topDown ? top : bottom, 8);
    std::memcpy(dib.data() + 48, topDown ? bottom : top, 8);
    if (buffer) {
      if (*size < static_cast<LONG>(dib.size())) return E_INVALIDARG;
      std::memcpy(buffer, dib.data(), dib.size());
    }
    *size = static_cast<LONG>(dib.size());
    return S_OK;
  }
};

// Drops the 40-byte bitmap header and keeps the rows, padding included.
std::vector<uint8_t> Pixels(const std::vector<uint8_t>& frame) { return {frame.begin() + 40, frame.end()}; }

TEST(CaptureFrame, ScalesByDroppingOrRepeatingPixels) {
  PictureEngine engine;
  TQVGraphBuilder builder(&engine);
  // A 40-byte header plus 4 pixels of 3 bytes gives 52. For 1 x 2, each row's 3 bytes are padded
  // to 4, so 40 + 8 = 48.
  EXPECT_EQ(CapturedFrameSize(4, 1), 52u);
  EXPECT_EQ(CapturedFrameSize(1, 2), 48u);  // rows padded to 4 bytes

  std::vector<uint8_t> frame(52);
  // One byte too few is refused before the engine is touched, so playback is not interrupted for a
  // call that cannot succeed.
  EXPECT_EQ(CaptureCurrentFrame(&builder, 4, 1, frame.data(), 51), E_INVALIDARG);
  EXPECT_EQ(engine.pauses, 0);
  ASSERT_EQ(CaptureCurrentFrame(&builder, 4, 1, frame.data(), 52), S_OK);
  // A playing engine is paused for the read and set running again, once each. Going from two
  // columns to four repeats each source pixel, so the row holds columns 0, 0, 1, 1.
  EXPECT_EQ(engine.pauses, 1);
  EXPECT_EQ(engine.runs, 1);
  BITMAPINFOHEADER h;
  std::memcpy(&h, frame.data(), 40);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 4);
  EXPECT_EQ(h.biHeight, 1);
  // The source has 32 bits per pixel; the captured frame drops the fourth byte of each.
  EXPECT_EQ(h.biBitCount, 24);
  // One row from two: rows map from the top, so the top row stays.
  EXPECT_EQ(Pixels(frame), (std::vector<uint8_t>{7, 8, 9, 7, 8, 9, 10, 11, 12, 10, 11, 12}));

  // A stopped engine is neither paused nor run; a top-down source keeps
  // its top row on top.
  engine.playState = 0;
  engine.topDown = true;
  // Filled with a non-zero byte so that the padding in the expected rows, 0 after each pixel, must
  // have been written by the capture.
  frame.assign(48, 0xEE);
  ASSERT_EQ(CaptureCurrentFrame(&builder, 1, 2, frame.data(), 48), S_OK);
  EXPECT_EQ(engine.pauses, 1);
  // The result is bottom-up even for a top-down source, so the bottom row 1, 2, 3 comes first in
  // memory. One column from two keeps the left pixel.
  EXPECT_EQ(Pixels(frame), (std::vector<uint8_t>{1, 2, 3, 0, 7, 8, 9, 0}));

  engine.hasPicture = false;
  engine.playState = 2;
  EXPECT_EQ(CaptureCurrentFrame(&builder, 1, 2, frame.data(), 48), E_FAIL);
  EXPECT_EQ(engine.runs, 2);  // running again after a failed read
  EXPECT_EQ(CaptureCurrentFrame(&builder, 0, 2, frame.data(), 48), E_INVALIDARG);
}

}  // namespace

namespace {

class MaskEngine : public FakeEngine {
 public:
  uint32_t mask = 0;
  uint32_t GetFilterSuppressionMask() override { return mask; }
};

TEST(GraphHelpers, FeatureSettingsFromTheEffectSwitches) {
  struct Case {
    DWORD wenu;
    DWORD adv;
    uint32_t mask;
    int32_t type;
    HRESULT result;
    int32_t enabled;
  };
  // Types 1, 3 and 4 follow the first switch, and mask 8 turns type 1 off again. Type 33 is on at
  // switch value 2 but not at 1. Type 34 needs the second switch at 2 and the first one on: {1, 2}
  // enables it, {0, 2} does not. Type 2 is not supported.
  const Case cases[] = {
      {1, 0, 0, 1, S_OK, 1},  {1, 0, 0, 4, S_OK, 1},  {0, 0, 0, 3, S_OK, 0},  {1, 0, 8, 1, S_OK, 0},
      {2, 0, 0, 33, S_OK, 1}, {1, 0, 0, 33, S_OK, 0}, {1, 2, 0, 34, S_OK, 1}, {0, 2, 0, 34, S_OK, 0},
      {1, 0, 0, 2, E_NOTIMPL, 0},
  };
  const std::string root = GetSettingsRegistryRoot();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " wenu " << c.wenu << " adv " << c.adv);
    ASSERT_TRUE(lumi::RegWriteDword(HKEY_CURRENT_USER, root, "DX_EnableQVWenu", c.wenu));
    ASSERT_TRUE(lumi::RegWriteDword(HKEY_CURRENT_USER, root, "DX_AdvFeature", c.adv));
    // A new engine and builder for each row, so no state carries over from the row before.
    MaskEngine engine;
    engine.mask = c.mask;
    TQVGraphBuilder builder(&engine);
    // Neither 0 nor 1, so a result left unwritten shows up, even in the row that returns
    // E_NOTIMPL.
    int32_t enabled = 5;
    EXPECT_EQ(GetFeatureSetting(&builder, c.type, &enabled), c.result);
    EXPECT_EQ(enabled, c.enabled);
  }
}

TEST(GraphHelpers, PeerFilterAndNamedFilterSearch) {
  FakeEngine engine;
  TQVGraphBuilder builder(&engine);
  EXPECT_FALSE(HasRageTheatreAudio(&builder));  // no graph yet
  // Set beforehand to show that creating a graph clears both values left from an earlier one.
  builder.vetDecoders = 1;
  builder.renderChainFlag = 1;
  ASSERT_EQ(CreateFilterGraph(&builder), S_OK);
  EXPECT_EQ(builder.vetDecoders, 0);
  EXPECT_EQ(builder.renderChainFlag, 0);
  IGraphBuilder* graph = builder.graphBuilder;

  auto up = MakeFilter(u"up", {graphtest::Pin(u"Out", PINDIR_OUTPUT)});
  auto down = MakeFilter(u"down", {graphtest::Pin(u"In", PINDIR_INPUT)});
  ASSERT_EQ(graph->AddFilter(up.Get(), u"up"), S_OK);
  // The search goes by the name given in the graph; the filter's own description says only "down".
  ASSERT_EQ(graph->AddFilter(down.Get(), u"ATI Rage Theatre Audio"), S_OK);
  ASSERT_EQ(graphtest::Link(graph, up.Get(), u"Out", down.Get()), S_OK);
  EXPECT_TRUE(HasRageTheatreAudio(&builder));

  ComPtr<IPin> in;
  ASSERT_EQ(down->FindPin(u"In", in.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IBaseFilter> peer;
  // Starts at the input pin of one filter and arrives at the filter on the other end of the link.
  EXPECT_EQ(GetPeerFilter(in.Get(), peer), S_OK);
  EXPECT_EQ(peer.Get(), up.Get());
  EXPECT_EQ(GetPeerFilter(nullptr, peer), E_INVALIDARG);

  IBaseFilter* removed = down.Get();
  // The removal takes over this pointer and nulls it, so it gets a reference of its own; `down`
  // keeps the object alive meanwhile.
  removed->AddRef();
  EXPECT_EQ(RemoveFilterFrom(&builder, &removed, graph), S_OK);
  EXPECT_EQ(removed, nullptr);
  EXPECT_FALSE(HasRageTheatreAudio(&builder));
  // A pointer already null is reported as S_FALSE, so a repeated removal does no harm.
  EXPECT_EQ(RemoveFilterFrom(&builder, &removed, graph), S_FALSE);
}

TEST(GraphHelpers, ExposedGraphsAreRegisteredInTheRunningObjectTable) {
  FakeEngine engine;
  TQVGraphBuilder builder(&engine);
  ASSERT_TRUE(lumi::RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot(), "DX_ExposeGraph", 1));
  ASSERT_EQ(CreateFilterGraph(&builder), S_OK);
  // Zero stands for no registration, so a cookie other than zero is the first sign that the graph
  // was entered in the table.
  EXPECT_NE(builder.rotCookie, 0u);
  ComPtr<IRunningObjectTable> table;
  ASSERT_EQ(GetRunningObjectTable(0, table.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(table->Revoke(builder.rotCookie), S_OK);  // the cookie names the registration
  // Switched off again so that graphs made by later tests are not registered too.
  ASSERT_TRUE(lumi::RegWriteDword(HKEY_CURRENT_USER, GetSettingsRegistryRoot(), "DX_ExposeGraph", 0));
}

}  // namespace
