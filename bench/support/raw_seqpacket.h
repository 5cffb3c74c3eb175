// The floor for a local request/reply protocol: a plain SOCK_SEQPACKET
// ping-pong of the given message sizes between two threads, in ns per
// round trip. `serve`, when given, runs on the answering thread between
// each request and its reply, as a server's own work does; the round trip
// is -1 when it fails once or a reply does not come whole.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include "support/bench_setup.h"

namespace lumi::bench {

inline double RawSeqpacketRoundTripNs(int rounds, size_t request_bytes, size_t reply_bytes,
                                      const std::function<bool()>& serve = {}) {
  int fds[2];
  socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds);
  bool served = true;
  std::thread echo([fd = fds[1], reply_bytes, &serve, &served] {
    std::vector<char> request(256), reply(reply_bytes);
    while (recv(fd, request.data(), request.size(), 0) > 0) {
      if (serve) served = serve() && served;
      if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) <= 0) break;
    }
  });
  std::vector<char> request(request_bytes), reply(256);
  bool answered = true;  // every reply came whole
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    send(fds[0], request.data(), request.size(), MSG_NOSIGNAL);
    answered = recv(fds[0], reply.data(), reply.size(), 0) == static_cast<ssize_t>(reply_bytes) && answered;
  }
  const auto stop = std::chrono::steady_clock::now();
  shutdown(fds[0], SHUT_RDWR);
  echo.join();
  close(fds[0]);
  close(fds[1]);
  if (!served || !answered) return -1;
  return std::chrono::duration<double, std::nano>(stop - start).count() / rounds;
}

}  // namespace lumi::bench
