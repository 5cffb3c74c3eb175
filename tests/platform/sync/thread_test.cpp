/*
 * Exercises threads through the Win32 calls and through lumi::Thread, with small checks of thread
 * ids and the Interlocked calls. Several tests park a thread on a Gate's event, look at it while
 * it cannot finish, then set the event and check how it ended. The timed join runs on a virtual
 * clock, so its time-out comes when the test advances that clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "sync/clock.h"
#include "sync/sync.h"
#include "types/hresult.h"

namespace {

// The event is manual-reset, so once set it lets later waits through too. The destructor closes
// it, so a Gate must outlive the thread waiting on it; declaring it before a lumi::Thread gives
// that order.
struct Gate {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD seen_thread_id = 0;
  ~Gate() { CloseHandle(event); }
};

// The id is stored before the wait, so a nonzero seen_thread_id shows that the routine has
// started.
DWORD WaitAtGate(void* parameter) {
  auto* gate = static_cast<Gate*>(parameter);
  gate->seen_thread_id = GetCurrentThreadId();
  WaitForSingleObject(gate->event, INFINITE);
  return 42;
}

DWORD Throws(void*) { throw std::runtime_error("thread body failed"); }
DWORD RunsOutOfMemory(void*) { throw std::bad_alloc(); }

TEST(CreateThreadTest, HandleSignalsAtTheEndAndCarriesTheExitCode) {
  Gate gate;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, &id);
  ASSERT_NE(thread, nullptr);
  DWORD code = 0;
  ASSERT_EQ(GetExitCodeThread(thread, &code), TRUE);
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  SetEvent(gate.event);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  ASSERT_EQ(GetExitCodeThread(thread, &code), TRUE);
  EXPECT_EQ(code, 42u);
  // The thread writes this id, so it is read only after the wait on the thread's handle has
  // succeeded.
  EXPECT_EQ(gate.seen_thread_id, id);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(CloseHandle(thread), TRUE);
}

// An exception leaving the routine still signals the handle, and its type picks the exit code:
// bad_alloc gives E_OUTOFMEMORY, runtime_error E_FAIL.
TEST(CreateThreadTest, AThrowingRoutineEndsItsThreadWithAFailureCode) {
  const struct {
    LPTHREAD_START_ROUTINE routine;
    HRESULT code;
  } cases[] = {{Throws, E_FAIL}, {RunsOutOfMemory, E_OUTOFMEMORY}};
  for (const auto& c : cases) {
    HANDLE thread = CreateThread(nullptr, 0, c.routine, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, static_cast<DWORD>(c.code));
    CloseHandle(thread);
  }
}

TEST(CreateThreadTest, SuspendedThreadRunsOnlyAfterResume) {
  Gate gate;
  // The gate is open beforehand, so only the suspension can hold the thread back.
  SetEvent(gate.event);
  HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  EXPECT_EQ(gate.seen_thread_id, 0u);
  // The result is the suspend count before the call: 1 here, and 0 once the thread has run.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_NE(gate.seen_thread_id, 0u);
  EXPECT_EQ(ResumeThread(thread), 0u);
  CloseHandle(thread);
}

TEST(CreateThreadTest, BadArgumentsAreRefused) {
  SetLastError(0);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CreateThread(nullptr, 0, WaitAtGate, nullptr, 0x2, nullptr), nullptr);
  DWORD code = 0;
  EXPECT_EQ(GetExitCodeThread(nullptr, &code), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(ThreadTest, TimedJoinRunsOutInVirtualTime) {
  lumi::ScopedVirtualClock scoped;
  Gate gate;
  lumi::Thread worker([&] { WaitForSingleObject(gate.event, INFINITE); });
  std::atomic<int> joined{-1};
  // The join blocks on its own thread, leaving this one free to move the clock; -1 means it has
  // not returned yet.
  std::thread joiner([&] { joined = worker.Join(100) ? 1 : 0; });
  // Advancing before the join has begun would start its 100 ms at the new time, and it would never
  // run out.
  ASSERT_TRUE(scoped.clock().WaitForWaiters(2));  // the worker and the join
  scoped.clock().Advance(100);
  joiner.join();
  EXPECT_EQ(joined, 0);
  EXPECT_TRUE(worker.Running());
  SetEvent(gate.event);
  EXPECT_TRUE(worker.Join(100));  // ends without any clock movement
  EXPECT_FALSE(worker.Running());
  EXPECT_TRUE(worker.Join(0));  // joining again is harmless
}

TEST(ThreadTest, AThrowingBodyIsContained) {
  lumi::Thread worker([] { throw std::runtime_error("body failed"); });
  EXPECT_TRUE(worker.Join());
  EXPECT_FALSE(worker.Running());
}

TEST(ThreadTest, HandleIsWaitableAndMoveKeepsTheThread) {
  Gate gate;
  lumi::Thread first([&] { WaitForSingleObject(gate.event, INFINITE); });
  lumi::Thread moved(std::move(first));
  // The moved-from object is empty: it has no thread and no handle.
  EXPECT_FALSE(first.Running());
  EXPECT_EQ(first.Handle(), nullptr);
  EXPECT_EQ(WaitForSingleObject(moved.Handle(), 0), WAIT_TIMEOUT);
  SetEvent(gate.event);
  EXPECT_EQ(WaitForSingleObject(moved.Handle(), INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(moved.Join());
}

TEST(ThreadTest, ThreadIdsAreDistinctAndStable) {
  const DWORD mine = GetCurrentThreadId();
  EXPECT_EQ(GetCurrentThreadId(), mine);
  DWORD other = 0;
  lumi::Thread worker([&] { other = GetCurrentThreadId(); });
  ASSERT_TRUE(worker.Join());
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, mine);
}

TEST(InterlockedTest, ReturnsTheNewOrPreviousValue) {
  volatile LONG value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  // Exchange returns the old value, 5, while the two calls above return the new one.
  EXPECT_EQ(InterlockedExchange(&value, -3), 5);
  EXPECT_EQ(value, -3);
}

}  // namespace
