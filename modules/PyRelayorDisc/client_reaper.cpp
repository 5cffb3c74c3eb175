/*
 * Queues handed-over clients and their owners' cleanup calls, and works through them on a thread
 * started on demand. Add and FreeAfter push under mutex_ and call StartLocked; Run empties
 * clients_ first, then frees_, doing the slow work with the lock released. WaitFor and WaitAll
 * sleep on changed_, which Run signals after each step.
 */
#include "PyRelayorDisc/client_reaper.h"

#include <algorithm>

#include "PyRelayorDisc/pipe_client.h"

ClientReaper& ClientReaper::Instance() {
  static ClientReaper reaper;
  return reaper;
}

ClientReaper::~ClientReaper() {
  WaitAll();
  if (thread_.joinable()) thread_.join();
}

void ClientReaper::Add(std::unique_ptr<CPipeClient> client, const void* owner) {
  std::unique_lock<std::mutex> lock(mutex_);
  clients_.push_back({std::move(client), owner});
  StartLocked(lock);
}

void ClientReaper::FreeAfter(const void* owner, std::function<void()> free) {
  std::unique_lock<std::mutex> lock(mutex_);
  frees_.push_back({owner, std::move(free)});
  StartLocked(lock);
}

void ClientReaper::StartLocked(std::unique_lock<std::mutex>& lock) {
  if (running_) {
    changed_.notify_all();
    return;
  }
  // A thread that ran out of work is on its way out; it takes no lock there.
  std::thread finished = std::move(thread_);
  // Set before the lock is released, so an Add that slips in during the join below sees a running
  // worker and starts no second one.
  running_ = true;
  thread_ = std::thread([this] { Run(); });
  lock.unlock();
  if (finished.joinable()) finished.join();
  lock.lock();
}

bool ClientReaper::HasClientOfLocked(const void* owner) const {
  return std::any_of(clients_.begin(), clients_.end(), [owner](const Client& c) { return c.owner == owner; }) ||
         std::find(deleting_.begin(), deleting_.end(), owner) != deleting_.end();
}

void ClientReaper::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!clients_.empty()) {
      Client next = std::move(clients_.front());
      clients_.pop_front();
      // The client has left clients_ but still exists, so its owner is listed here to keep WaitFor
      // blocked until the deletion is over.
      deleting_.push_back(next.owner);
      lock.unlock();
      next.client.reset();  // waits for the handler, joins the receiver
      lock.lock();
      deleting_.erase(std::find(deleting_.begin(), deleting_.end(), next.owner));
      changed_.notify_all();
      continue;
    }
    // No client is left, so every object waiting for its clients can go.
    if (!frees_.empty()) {
      std::vector<Free> ready;
      ready.swap(frees_);
      lock.unlock();
      // Runs unlocked, so a callback may itself call Add or FreeAfter.
      for (Free& f : ready) f.free();
      lock.lock();
      changed_.notify_all();
      continue;
    }
    running_ = false;
    changed_.notify_all();
    return;
  }
}

void ClientReaper::WaitFor(const void* owner) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !HasClientOfLocked(owner); });
}

void ClientReaper::WaitAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !running_ && clients_.empty() && frees_.empty(); });
}
