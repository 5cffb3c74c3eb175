// A one-thread HTTP server on 127.0.0.1 for download tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <thread>

namespace graphtest {

// A one-thread HTTP server on 127.0.0.1 with canned answers by path.
class TestHttpServer {
 public:
  // Fill both maps before Start(), because the server thread reads them without a lock. A path
  // found in `behaviours` is not looked up here, and one found in neither gets a 404.
  std::map<std::string, std::string> answers;  // path -> whole response
  // path -> what the server does with the connection (it owns the socket)
  std::map<std::string, std::function<void(int client)>> behaviours;

  // The port is left at 0, so the system picks a free one and getsockname reads it back. Url() is
  // therefore usable before Start().
  TestHttpServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 8);
  }
  // The order matters: shutdown wakes the blocked accept so the thread can end, and the descriptor
  // is closed only after the join.
  ~TestHttpServer() {
    shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  void Start() {
    thread_ = std::thread([this] {
      for (;;) {
        const int client = accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = recv(client, buffer, sizeof(buffer), 0);
          if (n <= 0) break;
          request.append(buffer, static_cast<size_t>(n));
        }
        const size_t start = request.find(' ') + 1;
        // The path lies between the first two spaces: "GET /a.bin HTTP/1.1" gives "/a.bin".
        const std::string path = request.substr(start, request.find(' ', start) - start);
        if (auto b = behaviours.find(path); b != behaviours.end()) {
          b->second(client);
          close(client);
          continue;
        }
        auto it = answers.find(path);
        const std::string response =
            it != answers.end() ? it->second : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        // MSG_NOSIGNAL turns a client that has hung up into an error return instead of a SIGPIPE
        // that would end the test process.
        send(client, response.data(), response.size(), MSG_NOSIGNAL);
        close(client);
      }
    });
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace graphtest
