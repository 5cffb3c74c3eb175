// The upload poster sending 256 MiB to a local sink against the curl tool
// posting the same file, and a progress report relayed through the proxy
// window against a bare post-and-pump round trip, each pair alternating and
// checking what it did.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/bench_setup.h"
#include "support/pairs.h"
#include "types/text.h"
#include "upload_progress_proxy.h"
#include "upload_request.h"
#include "window/window.h"
#include "wininet_post.h"

// Two benchmarks share one process. For the upload pair, main writes a temporary file, starts a
// loopback server thread, and publishes the file path and port in globals that both timed posts
// read; each post must end in a success status to yield a time, and -1 marks a failure. The
// progress pair needs neither file nor server: it posts window messages on one thread and pumps
// them. The globals and the environment have to be set before the benchmarks run.
extern char** environ;

namespace {

constexpr size_t kFileBytes = size_t{256} << 20;
std::string g_file;
uint16_t g_port = 0;

// Takes POST requests on 127.0.0.1 one at a time, drops their bodies and
// answers 201.
class Sink {
 public:
  Sink() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zero-initialising leaves the port at 0, so the kernel picks a free one; getsockname then
    // reads it back into the same struct.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(listener_, 4);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // The thread starts last because Loop uses listener_ at once.
    thread_ = std::thread([this] { Loop(); });
  }
  ~Sink() {
    // On Linux, shutdown wakes an accept that is blocked on the listener, so Loop returns and join
    // can finish. A connection already being served is finished first.
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  uint16_t port() const { return port_; }

 private:
  void Loop() {
    std::string buffer(1 << 20, '\0');
    while (!stop_) {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      std::string head;
      size_t end;
      long got = 0;
      // The search runs before each receive, so end is set even when the peer closes early. In
      // that case it stays npos and the connection is closed without an answer.
      while ((end = head.find("\r\n\r\n")) == std::string::npos &&
             (got = recv(fd, buffer.data(), buffer.size(), 0)) > 0) {
        head.append(buffer.data(), static_cast<size_t>(got));
      }
      if (end != std::string::npos) {
        const size_t at = head.find("Content-Length:");
        // 15 is the length of "Content-Length:", and strtoull skips the space after it. Without
        // the header the body counts as empty.
        const size_t length = at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + 15, nullptr, 10);
        // The last receive may have brought body bytes along with the headers. With 1000 bytes in
        // head and the blank line found at 196, 1000 - 196 - 4 = 800 body bytes are already in.
        size_t body = head.size() - end - 4;
        while (body < length && (got = recv(fd, buffer.data(), buffer.size(), 0)) > 0) body += static_cast<size_t>(got);
        const char answer[] = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        // The size leaves out the terminating NUL. MSG_NOSIGNAL turns a closed peer into an error
        // return instead of a SIGPIPE that would end the benchmark.
        send(fd, answer, sizeof(answer) - 1, MSG_NOSIGNAL);
      }
      close(fd);
    }
  }
  int listener_;
  uint16_t port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Its callbacks do next to nothing, so they add little to the time PostMs takes.
class QuietSink final : public IUploadProgressCallback {
 public:
  void OnResolvingName(const char16_t*) override {}
  void OnNameResolved(const char16_t*) override {}
  void OnConnectingToServer(const char16_t*) override {}
  void OnConnectedToServer(const char16_t*) override {}
  void OnSendingRequest() override {}
  void OnRequestSent(int32_t) override {}
  void OnReceivingResponse() override {}
  void OnResponseReceived(int32_t) override {}
  void OnClosingConnection() override {}
  void OnConnectionClosed() override {}
  void OnUploadFileStart(const char16_t*) override {}
  void OnUploadProgress(const char16_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {
    ++reports;
  }
  void OnUploadFileDone(const char16_t*, HRESULT) override {}
  bool IsUploadCancelled() override { return false; }
  void OnUploadReserved() override {}
  void OnBackgroundUploadComplete(HRESULT) override {}
  int reports = 0;
};

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One 256 MiB post through CWinInetPost; -1 when it failed.
double PostMs() {
  QuietSink sink;
  CUploadRequest request;
  // The host and the default port 80 match the redirect that main puts in the environment.
  request.SetUrl("http://sink.test/u");
  request.SetSetting("client_id", "bench");
  request.AddFile(u"field_uploadfile", lumi::Utf8ToUtf16(g_file), u"application/octet-stream");
  // The second element starts at -1, so a run that never fills it in can't pass the check for 201,
  // the one status Sink sends.
  int32_t result[2] = {0, -1};
  const auto start = std::chrono::steady_clock::now();
  CWinInetPost post(&sink, &request, result);
  const bool sent = post.Run() == 0 && result[1] == 201;
  return sent ? MsSince(start) : -1;
}

// The same file posted by the curl tool; -1 when it failed or the server
// answered with an error status.
double CurlMs() {
  const std::string data = "@" + g_file;
  const std::string url = "http://127.0.0.1:" + std::to_string(g_port) + "/u";
  // -f makes curl exit nonzero on an HTTP error status. The empty "Expect:" removes that header,
  // since Sink never sends the 100 Continue that curl would otherwise wait for. The strings behind
  // data and url must live until the spawn.
  char* argv[] = {const_cast<char*>("curl"), const_cast<char*>("-sf"), const_cast<char*>("-o"),
                  const_cast<char*>("/dev/null"), const_cast<char*>("-H"), const_cast<char*>("Expect:"),
                  const_cast<char*>("--data-binary"), const_cast<char*>(data.c_str()),
                  const_cast<char*>(url.c_str()), nullptr};
  // The curl figure includes starting the process, not just the transfer.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? MsSince(start) : -1;
}

// The running count lets the benchmark prove that each report arrived exactly once.
class CountingTarget final : public IUploadProgressCallback {
 public:
  void OnResolvingName(const char16_t*) override {}
  void OnNameResolved(const char16_t*) override {}
  void OnConnectingToServer(const char16_t*) override {}
  void OnConnectedToServer(const char16_t*) override {}
  void OnSendingRequest() override {}
  void OnRequestSent(int32_t) override {}
  void OnReceivingResponse() override {}
  void OnResponseReceived(int32_t) override {}
  void OnClosingConnection() override {}
  void OnConnectionClosed() override {}
  void OnUploadFileStart(const char16_t*) override {}
  void OnUploadProgress(const char16_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {
    ++calls;
  }
  void OnUploadFileDone(const char16_t*, HRESULT) override {}
  bool IsUploadCancelled() override { return false; }
  void OnUploadReserved() override {}
  void OnBackgroundUploadComplete(HRESULT) override {}
  int calls = 0;
};

// The chunks of a file sent with every write fast: 32 KiB doubling to
// 16 MiB, then 16 MiB each.
int ChunksOfFastUpload(size_t bytes) {
  int chunks = 0;
  size_t chunk = 0x8000;
  for (size_t sent = 0; sent < bytes; sent += chunk, ++chunks) {
    // The first chunk keeps its starting size. For 256 MiB, ten chunks from 32 KiB to 16 MiB carry
    // 32 MiB less 32 KiB, fourteen more of 16 MiB still leave 32 KiB, and one last chunk makes 25.
    if (chunks > 0 && chunk < 0x1000000) chunk *= 2;
  }
  return chunks;
}

constexpr int kReports = 2000;

LRESULT BareProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// The poster writes its chunks as fast as it can and pauses 50 ms after
// each: the anchor is curl's time plus those pauses (target: at most 1.10).
void BM_PostAgainstCurlPlusPauses(benchmark::State& state) {
  // 25 chunks give 1250 ms of pauses.
  const double pauses = 50.0 * ChunksOfFastUpload(kFileBytes);
  lumi::bench::MeasurePair(
      state, 3, PostMs,
      [&] {
        const double curl = CurlMs();
        // A failure must stay negative: adding the pauses to -1 would give 1249, which looks like
        // a valid time.
        return curl > 0 ? curl + pauses : -1;
      },
      1.10, "an upload failed or no curl tool");
}
// Wall-clock time is needed because waiting for the curl process uses almost no CPU time here.
BENCHMARK(BM_PostAgainstCurlPlusPauses)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A progress report relayed through the proxy window against a bare post
// to a window and a pump (target: at most 1.5).
void BM_RelayedProgressAgainstBarePostAndPump(benchmark::State& state) {
  // Declared before the proxy, so it outlives the object holding its address.
  CountingTarget target;
  CUploadProgressProxyWindow proxy(&target);
  if (!proxy.Create()) {
    state.SkipWithError("no proxy window");
    return;
  }
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = BareProc;
  window_class.lpszClassName = u"BareBenchWindow";
  RegisterClassW(&window_class);
  const HWND window = CreateWindowExW(0, u"BareBenchWindow", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  lumi::bench::MeasureCallPair(
      state, 9, kReports,
      [&] {
        const int before = target.calls;
        proxy.OnUploadProgress(u"C:\\Videos\\clip.mp4", 1, 2, 3, 4, 5, 6, 7);
        lumi::PumpMessages();
        // The report must have been counted by the time the pump returns; a lost or doubled one
        // fails the call.
        return target.calls == before + 1;
      },
      [&] {
        const bool posted = PostMessageW(window, WM_APP + 1, 0, 0) != 0;
        lumi::PumpMessages();
        return posted;
      },
      1.5);
  DestroyWindow(window);
}
BENCHMARK(BM_RelayedProgressAgainstBarePostAndPump)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  const std::string root = lumi::bench::MakeBenchRoot();
  if (root.empty()) return 1;
  g_file = root + "/upload.bin";
  {
    // The inner scope closes the stream, so all 256 blocks of 1 MiB are flushed before an upload
    // reads the file.
    std::ofstream out(g_file, std::ios::binary);
    std::string block(1 << 20, 'u');
    for (size_t i = 0; i < kFileBytes / block.size(); ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  Sink sink;
  g_port = sink.port();
  const std::string redirect = "sink.test:80:127.0.0.1:" + std::to_string(g_port);
  setenv("LUMIDISC_HTTP_CONNECT_TO", redirect.c_str(), 1);
  // A proxy setting would lead the transfers away from the loopback server. The curl child
  // inherits this environment, so clearing it here covers both sides.
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  unsetenv("all_proxy");
  unsetenv("ALL_PROXY");

  const int status = lumi::bench::RunBenchmarks(&argc, argv);
  std::filesystem::remove_all(root);
  return status;
}
