// The threads that finish overlapped pipe operations which could not finish
// at once. Starting a thread per operation cost more than the transfer
// itself; these workers stay for the next operation instead.
#pragma once

#include <functional>

namespace lumi::pipe_detail {

// Runs `job` on a worker thread. A job never waits for another: with no
// worker idle, a new one starts, so a job blocked on a quiet pipe holds up
// nothing. Workers idle for a while end by themselves.
void RunInBackground(std::function<void()> job);

}  // namespace lumi::pipe_detail
