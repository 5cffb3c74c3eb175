/*
 * Checks named mutexes across handles, threads and processes: when a name counts as taken, when it
 * is free again, and who owns the lock. Creating succeeds for a new and an existing name alike, so
 * the difference is read from GetLastError straight after the call. A child process holds the name
 * where its end, normal or killed, has to free it.
 */
#include "mutex/mutex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "pipe/runtime_name.h"
#include "support/child_process.h"

namespace {

TEST(NamedMutex, AlreadyExistsExactlyWhileAnotherHolderLives) {
  const char* name = "{AB0953B1-754D-4629-A9EB-C0C2C7ED5178}";
  HANDLE first = CreateMutexA(nullptr, FALSE, name);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateMutexW(nullptr, FALSE, u"{ab0953b1-754d-4629-a9eb-c0c2c7ed5178}");  // case folds
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(second);
  CloseHandle(first);
  HANDLE third = CreateMutexA(nullptr, FALSE, name);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(third);

  struct stat st;
  // The file behind the name is still there after the last handle has closed, so its existence
  // alone does not mean the name is taken.
  ASSERT_EQ(stat((lumi::RuntimeObjectFolder("mutex") + "/" + lumi::RuntimeObjectFileName(name)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(NamedMutex, AnotherProcessHoldsTheNameUntilItEndsHoweverItEnds) {
  const char* name = "Lumivo startup";
  for (bool crash : {false, true}) {
    lumi::test::ChildProcess child([name] { CreateMutexA(nullptr, FALSE, name); });
    HANDLE seen = CreateMutexA(nullptr, FALSE, name);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, name);
    EXPECT_NE(opened, nullptr);
    CloseHandle(opened);
    // This process must let go of both handles before the child ends, or they would keep the name
    // alive themselves.
    CloseHandle(seen);
    if (crash) {
      child.Kill();
    } else {
      child.Exit();
    }
    HANDLE mine = CreateMutexA(nullptr, FALSE, name);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "crash " << crash;
    CloseHandle(mine);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  }
}

TEST(NamedMutex, OwnershipIsSharedByTheHandlesOfOneName) {
  HANDLE a = CreateMutexA(nullptr, TRUE, "owned");
  HANDLE b = CreateMutexA(nullptr, TRUE, "owned");  // existing: not taken again
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // recursive for the owner
  DWORD other = WAIT_FAILED;
  std::thread([&] { other = WaitForSingleObject(b, 0); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  std::thread([&] {
    other = ReleaseMutex(a) ? 0 : GetLastError();
  }).join();
  EXPECT_EQ(other, ERROR_NOT_OWNER);
  // The owner holds the mutex twice, from creating a and from waiting on b, so two releases
  // succeed through either handle and a third fails.
  EXPECT_TRUE(ReleaseMutex(a));
  EXPECT_TRUE(ReleaseMutex(b));
  EXPECT_FALSE(ReleaseMutex(a));
  std::thread([&] { other = WaitForSingleObject(a, 0); }).join();
  EXPECT_EQ(other, WAIT_OBJECT_0);
  CloseHandle(a);
  CloseHandle(b);
}

}  // namespace
