// ClientReaper: ends agent clients that a script handler stopped on their
// own receiver thread.
//
// Such a client cannot be joined where it was stopped (the thread would wait
// for itself), so it is handed here with the object it belonged to. A
// thread of the reaper deletes it, which waits until the running handler has
// returned and joins the receiver. An object whose deletion had to wait for
// its handler is handed here too and freed once none of its clients is left.
// The reaper's thread runs only while it has work.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CPipeClient;

class ClientReaper {
 public:
  // The module's one reaper.
  static ClientReaper& Instance();

  ClientReaper() = default;
  ~ClientReaper();
  ClientReaper(const ClientReaper&) = delete;
  ClientReaper& operator=(const ClientReaper&) = delete;

  // Deletes `client` on the reaper's thread. `owner` names what it belonged to.
  void Add(std::unique_ptr<CPipeClient> client, const void* owner);
  // Runs `free` on the reaper's thread once no client of `owner` is left.
  void FreeAfter(const void* owner, std::function<void()> free);
  // Blocks until no client of `owner` is left (call without the
  // interpreter lock: a handler may need it to return).
  void WaitFor(const void* owner);
  // Blocks until every handed client and object is gone.
  void WaitAll();

 private:
  struct Client {
    std::unique_ptr<CPipeClient> client;
    const void* owner;
  };
  struct Free {
    const void* owner;
    std::function<void()> free;
  };
  void StartLocked(std::unique_lock<std::mutex>& lock);
  void Run();
  bool HasClientOfLocked(const void* owner) const;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Client> clients_;
  std::vector<const void*> deleting_;  // owners of the clients being deleted now
  std::vector<Free> frees_;
  bool running_ = false;
  std::thread thread_;
};
