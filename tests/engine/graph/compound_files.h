// Compound files for tests: a stream's content, and a file made of named
// streams.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "com/unknown.h"
#include "media/storage.h"

namespace graphtest {

using lumi::ComPtr;

// The content of one stream of a compound file ("" when absent).
inline std::string ReadStream(const std::u16string& file, const char16_t* name, HRESULT* result = nullptr) {
  ComPtr<IStorage> storage;
  HRESULT hr = StgOpenStorage(file.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                              storage.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) {
    ComPtr<IStream> stream;
    hr = storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) {
      // One read of at most 256 bytes: longer content comes back cut to its first 256.
      std::string text(256, '\0');
      ULONG read = 0;
      stream->Read(text.data(), static_cast<ULONG>(text.size()), &read);
      text.resize(read);
      if (result) *result = S_OK;
      return text;
    }
  }
  // A file or a stream that fails to open ends here. An empty stream also gives "", but with S_OK,
  // so the result tells the two apart.
  if (result) *result = hr;
  return "";
}

// Returns void because ASSERT_EQ leaves a function with a plain return. A failure ends this helper
// but not the test that called it.
inline void WriteCompound(const std::u16string& file, const std::vector<std::pair<const char16_t*, std::string>>& streams) {
  ComPtr<IStorage> storage;
  ASSERT_EQ(StgCreateDocfile(file.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED, 0,
                             storage.ReleaseAndGetAddressOf()),
            S_OK);
  for (const auto& [name, content] : streams) {
    ComPtr<IStream> s;
    ASSERT_EQ(storage->CreateStream(name, STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0, s.ReleaseAndGetAddressOf()),
              S_OK);
    ULONG written = 0;
    s->Write(content.data(), static_cast<ULONG>(content.size()), &written);
  }
  // The storage is transacted, so without the commit the streams written above would be dropped
  // when the storage is released.
  ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
}

}  // namespace graphtest
