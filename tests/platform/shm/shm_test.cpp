/*
 * Exercises named shared memory through the Win32 mapping calls, first within one process and then
 * between two. Both tests use the same object name, so each has to drop its handles and views
 * before the next create can count on a fresh block. A create returns a handle for a new and for
 * an existing object alike, so GetLastError is what tells the two apart.
 */
#include "shm/shm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "pipe/runtime_name.h"
#include "support/child_process.h"

namespace {

bool AllZero(const void* view, size_t n) {
  const auto* bytes = static_cast<const unsigned char*>(view);
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST(SharedMemory, CreateOpenShareAndKeepToTheUser) {
  HANDLE first = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4100, "Gritmark");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  auto* view = static_cast<char*>(MapViewOfFile(first, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(AllZero(view, 4100));
  // These are the last four of the 4100 bytes, beyond the first 4096.
  std::memcpy(view + 4096, "last", 4);

  // A second create hands out the same object with its size.
  HANDLE second = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, "gritmark");
  // The name differs only in case, and the 64 bytes asked for do not shrink the block: offset 4096
  // still reads back below.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  auto* again = static_cast<char*>(MapViewOfFile(second, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::memcmp(again + 4096, "last", 4), 0);
  EXPECT_EQ(MapViewOfFile(second, FILE_MAP_ALL_ACCESS, 0, 0, 4101), nullptr);  // past the end
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // A view outlives its handle and keeps the object in use.
  CloseHandle(first);
  CloseHandle(second);
  HANDLE opened = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "Gritmark");
  ASSERT_NE(opened, nullptr);
  CloseHandle(opened);
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_TRUE(UnmapViewOfFile(again));
  // Each mapping is released once; its address is no view any more.
  EXPECT_FALSE(UnmapViewOfFile(again));

  // The backing file outlives the last view, under the lower-case name, yet the name no longer
  // opens.
  struct stat st;
  ASSERT_EQ(stat((lumi::RuntimeObjectFolder("shm") + "/gritmark").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "Gritmark"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(SharedMemory, AnotherProcessSharesTheBytesAndADeadOnesAreCleared) {
  lumi::test::ChildProcess child([] {
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4100, "Gritmark");
    std::memcpy(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0), "child", 5);
  });
  HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4100, "Gritmark");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  void* view = MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0);
  EXPECT_EQ(std::memcmp(view, "child", 5), 0);
  UnmapViewOfFile(view);
  CloseHandle(h);
  // The parent has let go already, so the killed child was the last holder and never unmapped.
  child.Kill();

  h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4100, "Gritmark");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // the dead holder's block is not handed out
  view = MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0);
  EXPECT_TRUE(AllZero(view, 4100));
  UnmapViewOfFile(view);
  CloseHandle(h);
}

}  // namespace
