// The bookmark file: the compound file, its "Header" and "BookmarkNNN"
// streams, then each bookmark's position and thumbnail.
#include <cstdint>
#include <memory>
#include <vector>

#include "control/bookmark_list.h"
#include "support/fuzz_input.h"
#include "types/text.h"

// Stores the fuzz input as a bookmark file, opens it as structured storage and reads each bookmark
// it lists, down to position, thumbnail and name. Input that the storage layer refuses ends the
// run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = lumi::Utf8ToUtf16(lumi::fuzz::PutFile("DEADBEEF.bmk", data, size));
  lumi::ComPtr<IStorage> storage;
  if (FAILED(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                            storage.ReleaseAndGetAddressOf())))
    return 0;
  std::vector<std::unique_ptr<CBookmark>> items;
  CBookmarkList::ReadFile(storage.Get(), nullptr, items);
  for (const auto& item : items) {
    BookmarkPosition position{};
    item->GetPosition(&position);
    HBITMAP bitmap = nullptr;
    // A bitmap that was handed out is deleted here, or a long run would use up GDI handles.
    if (SUCCEEDED(item->GetThumbnail(&bitmap))) DeleteObject(bitmap);
    BSTR name = nullptr;
    item->GetName(&name);
    SysFreeString(name);
  }
  return 0;
}
