// The open disc's bookmarks (interface id 10) and their file: one compound
// file per disc, "<folder>\<disc id in upper-case hex>.bmk", holding the
// stream "Header" (the magic text and the count) and one stream
// "BookmarkNNN" per bookmark (name, navigator position, thumbnail).
//
// A save is whole or nothing: the file is made transacted and committed
// only after every stream was written, and the list stays dirty until the
// commit (or, for an empty list, the deletion) succeeded. A load trusts no
// size in the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/engine_creators.h"
#include "core/engine_parts.h"
#include "media/storage.h"

class CBookmarkList;

class CBookmark final : public BookmarkBase {
 public:
  explicit CBookmark(CBookmarkList* owner) : owner_(owner) {}
  ~CBookmark() override;
  CBookmark(const CBookmark&) = delete;
  CBookmark& operator=(const CBookmark&) = delete;

  HRESULT GetName(BSTR* name) override;
  HRESULT SetName(BSTR name) override;
  // E_FAIL, the record untouched, for a blob shorter than its layout.
  HRESULT GetPosition(BookmarkPosition* position) override;
  // E_UNEXPECTED without a thumbnail (a blob under 40 bytes); E_FAIL when
  // the stream does not match its header or cannot be decoded.
  HRESULT GetThumbnail(HBITMAP* bitmap) override;

  // The stream's record: nameBytes, name, positionSize, position,
  // thumbnailSize, thumbnail (sizes little-endian 32-bit).
  std::vector<uint8_t> Record() const;
  // Reads a record; a size beyond the bytes left leaves that field and the
  // ones after it empty.
  void ReadRecord(const uint8_t* data, size_t size);
  HRESULT LoadFromStream(IStorage* storage, const char16_t* name);
  HRESULT SaveToStream(IStorage* storage, const char16_t* name) const;

  // What Add fills.
  void TakeName(BSTR name) { name_ = name; }
  std::vector<uint8_t> position;
  std::vector<uint8_t> thumbnail;

 private:
  CBookmarkList* owner_;
  BSTR name_ = nullptr;
};

class CBookmarkList final : public BookmarkList {
 public:
  // Throws std::invalid_argument for a null engine.
  explicit CBookmarkList(CMMAPI* engine);
  ~CBookmarkList() override;

  HRESULT SetFolder(BSTR folder) override;
  HRESULT GetFolder(BSTR* folder) override;
  HRESULT GetCount(uint32_t* count) override;
  HRESULT Add(BSTR name) override;
  HRESULT Remove(uint32_t index) override;
  HRESULT RemoveAll() override;
  HRESULT GoTo(uint32_t index) override;
  HRESULT GetItem(uint32_t index, BookmarkBase** item) override;
  HRESULT Load() override;
  HRESULT Save() override;

  void MarkDirty() { dirty_ = 1; }
  int32_t dirty() const { return dirty_; }
  // Reads the bookmarks of an open file (Load's steps after the open) into
  // `items`, owned by `owner` (null: no list to mark dirty).
  static HRESULT ReadFile(IStorage* storage, CBookmarkList* owner, std::vector<std::unique_ptr<CBookmark>>& items);
  // The file's path for a disc: the folder, its own separator, the id.
  std::u16string PathFor(uint64_t discId) const;

  // The file's "Header" magic, without terminator.
  static constexpr char kMagic[] = "@Mirelon Bookmark File@";
  static constexpr size_t kMagicBytes = sizeof kMagic - 1;

 private:
  bool FileSource() const;
  HRESULT NavigatorDiscId(uint64_t* id) const;
  HRESULT DvdDiscId(uint64_t* id) const;
  HRESULT OpenFile(bool create, lumi::ComPtr<IStorage>& storage);
  HRESULT DeleteFile();
  HRESULT WriteTo(IStorage* storage);

  CMMAPI* engine_;
  int32_t dirty_ = 0;
  BSTR folder_ = nullptr;
  std::vector<std::unique_ptr<CBookmark>> items_;
};

// The engine's entry for the list.
PartCreator<BookmarkList> BookmarkListCreator();
