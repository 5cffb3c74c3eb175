/*
 * Checks how Win32 error codes map to HRESULT values, that each thread has its own last error, and
 * how codes are turned into text.
 */
#include "types/hresult.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(HResult, Win32ErrorsMapToFacility7) {
  // ERROR_MOD_NOT_FOUND is 126, or 0x7E; the failure bit and facility 7 make the upper half
  // 0x8007.
  EXPECT_EQ(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)), 0x8007007Eu);
  EXPECT_EQ(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)), 0x8007007Fu);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
  EXPECT_EQ(static_cast<uint32_t>(E_INVALIDARG), 0x80070057u);
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

TEST(HResult, LastErrorIsPerThread) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  std::thread([] {
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    SetLastError(ERROR_ACCESS_DENIED);
  }).join();
  // The other thread's ERROR_ACCESS_DENIED must not show here.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(HResult, NamesKnownCodesAndPrintsOthersInHex) {
  EXPECT_EQ(lumi::HResultName(E_NOINTERFACE), "E_NOINTERFACE");
  EXPECT_EQ(lumi::HResultName(static_cast<HRESULT>(0x89040001u)), "0x89040001");
}

}  // namespace
