// Records and record sets of the stand-in.
//
// A record read from a query reads the cells of its row (a field the row
// lacks cannot be read); what is set on it is kept beside the row and
// written by an update. A new record holds only what is set on it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "com/unknown.h"
#include "media_database.h"
#include "media_library.h"

namespace medialib {

class CMediaRecord : public CUnknown, public IMediaRecord {
 public:
  CMediaRecord(IUnknown* outer, int32_t record_type, std::shared_ptr<const ResultData> rows, size_t row);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  int32_t GetRecordType() override { return record_type_; }
  HRESULT GetInt(int32_t field, int32_t* out) override;
  HRESULT GetInt64(int32_t field, int64_t* out) override;
  HRESULT GetString(int32_t field, const char16_t** out, int32_t* length) override;
  HRESULT GetBlob(int32_t field, const uint8_t** out, int32_t* length) override;
  HRESULT SetInt(int32_t field, int32_t value) override;
  HRESULT SetInt64(int32_t field, int64_t value) override;
  HRESULT SetString(int32_t field, const char16_t* text, int32_t length) override;
  HRESULT SetBlob(int32_t field, const uint8_t* bytes, int32_t length) override;

  // The edit that writes this record (false when it has no table or key).
  bool MakeEdit(RowEdit::Kind kind, RowEdit* out) const;
  // After an insert: the row's new key.
  void SetKey(int64_t key);
  // Marks the set fields as written.
  void Written();
  static CMediaRecord* FromInterface(IMediaRecord* record);

 private:
  // The value of a field: a set value first (`value`), then the row's
  // (`cell`); false when the record has no such field.
  bool Find(int32_t field, const Value** value, const medialib::Cell** cell) const;
  HRESULT Set(int32_t field, Value value, bool (*allowed)(int kind));

  int32_t record_type_;
  std::shared_ptr<const ResultData> rows_;
  size_t row_;
  std::map<std::string, Value> changed_;  // column -> value
  std::map<std::string, Value> written_;  // set values kept after a write
  int64_t key_ = 0;
  bool has_key_ = false;
};

class CMediaRecordSet : public CUnknown, public IMediaRecordSet {
 public:
  CMediaRecordSet(IUnknown* outer, int32_t record_type, std::shared_ptr<const ResultData> rows);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  HRESULT GetCount(int32_t* out) override;
  HRESULT GetRecord(int32_t index, IMediaRecord** out) override;

 private:
  int32_t record_type_;
  std::shared_ptr<const ResultData> rows_;
};

// IIDs of the record interfaces (the component's own).
// {6E0F1D2A-4B8C-4E3A-9B57-1C2D3E4F5A61}
LUMI_DEFINE_GUID(IID_IMediaRecordStandIn, 0x6E0F1D2A, 0x4B8C, 0x4E3A, 0x9B, 0x57, 0x1C, 0x2D, 0x3E, 0x4F, 0x5A, 0x61);
// {6E0F1D2A-4B8C-4E3A-9B57-1C2D3E4F5A62}
LUMI_DEFINE_GUID(IID_IMediaRecordSetStandIn, 0x6E0F1D2A, 0x4B8C, 0x4E3A, 0x9B, 0x57, 0x1C, 0x2D, 0x3E, 0x4F, 0x5A,
                 0x62);

}  // namespace medialib
