#include "pipe/completion_workers.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace lumi::pipe_detail {
namespace {

constexpr auto kIdleLifetime = std::chrono::seconds(10);

struct Workers {
  std::mutex mu;
  std::condition_variable work;
  std::deque<std::function<void()>> jobs;
  int idle = 0;
};

// Never destroyed: a worker may still wait on it while the process exits.
Workers* g_workers = nullptr;
std::once_flag g_workers_once;

// A forked child has none of its parent's threads: it starts afresh (the
// parent's state, its lock perhaps held at the fork, is left alone).
void FreshWorkersInChild() { g_workers = new Workers; }

Workers& TheWorkers() {
  std::call_once(g_workers_once, [] {
    g_workers = new Workers;
    pthread_atfork(nullptr, nullptr, FreshWorkersInChild);
  });
  return *g_workers;
}

void Work(Workers* workers) {
  std::unique_lock<std::mutex> lock(workers->mu);
  for (;;) {
    ++workers->idle;
    const bool got = workers->work.wait_for(lock, kIdleLifetime, [workers] { return !workers->jobs.empty(); });
    --workers->idle;
    if (!got) return;
    std::function<void()> job = std::move(workers->jobs.front());
    workers->jobs.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what the job holds goes before the next wait
    lock.lock();
  }
}

}  // namespace

void RunInBackground(std::function<void()> job) {
  Workers& workers = TheWorkers();
  std::lock_guard<std::mutex> lock(workers.mu);
  workers.jobs.push_back(std::move(job));
  // Each idle worker takes one queued job; more jobs than idle workers
  // start one more.
  if (static_cast<size_t>(workers.idle) < workers.jobs.size()) std::thread(Work, &workers).detach();
  workers.work.notify_one();
}

}  // namespace lumi::pipe_detail
