/*
 * Gives access by field id to one row of a query result and gathers the caller's edits to it. A
 * read looks first at pending changes, then at values already written through this record, then at
 * the shared result row. Setters fill only the pending map; MakeEdit turns it into a row edit for
 * the database. Once that edit has succeeded, SetKey must follow an insert and Written an update
 * or delete, or the same changes would be sent again. Records and sets share the result data, so a
 * record stays readable after its set is gone.
 */
#include "media_record.h"

#include <climits>

#include "media_fields.h"

namespace medialib {

CMediaRecord::CMediaRecord(IUnknown* outer, int32_t record_type, std::shared_ptr<const ResultData> rows, size_t row)
    : CUnknown("CMediaRecord", outer), record_type_(record_type), rows_(std::move(rows)), row_(row) {
  if (rows_) {
    const char* key_column = KeyColumnOfType(record_type_);
    // The key is known only if the query selected the key column and the cell holds an integer.
    // Otherwise the record can be read, but MakeEdit refuses to update or delete it.
    const int index = key_column ? rows_->ColumnIndex(key_column) : -1;
    if (index >= 0) {
      // Cells lie row after row in one array: row 2 of a five-column result with column index 1 is
      // cell 2 * 5 + 1 = 11.
      const Cell& key = rows_->cells[row_ * rows_->columns.size() + static_cast<size_t>(index)];
      if (key.type == Value::kInt) {
        key_ = key.number;
        has_key_ = true;
      }
    }
  }
}

HRESULT CMediaRecord::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (iid == IID_IMediaRecordStandIn) return GetInterface(static_cast<IMediaRecord*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// The downcast relies on the private interface id, which CMediaRecord answers with its own
// IMediaRecord base. The result carries no reference of its own, so it is valid only while the
// caller holds the record.
CMediaRecord* CMediaRecord::FromInterface(IMediaRecord* record) {
  if (!record) return nullptr;
  IMediaRecord* same = nullptr;
  if (record->QueryInterface(IID_IMediaRecordStandIn, reinterpret_cast<void**>(&same)) < 0 || !same) return nullptr;
  same->Release();  // the caller holds the record
  return static_cast<CMediaRecord*>(same);
}

// On true exactly one of the two pointers is set, and the getters rely on that by reading the cell
// whenever value is null. A value pointer leads into the record's maps.
bool CMediaRecord::Find(int32_t field, const Value** value, const medialib::Cell** cell) const {
  *value = nullptr;
  *cell = nullptr;
  const FieldInfo* info = FindField(field);
  if (!info) return false;
  if (!changed_.empty() || !written_.empty()) {
    if (const auto it = changed_.find(info->column); it != changed_.end()) return (*value = &it->second), true;
    if (const auto it = written_.find(info->column); it != written_.end()) return (*value = &it->second), true;
  }
  if (!rows_) return false;
  const int index = rows_->ColumnIndex(info->column);
  // A column the query did not select looks like an unknown field to the caller: both give
  // E_INVALIDARG.
  if (index < 0) return false;
  *cell = &rows_->cells[row_ * rows_->columns.size() + static_cast<size_t>(index)];
  return true;
}

HRESULT CMediaRecord::GetInt(int32_t field, int32_t* out) {
  if (!out) return E_POINTER;
  int64_t number = 0;
  const HRESULT hr = GetInt64(field, &number);
  // Written only on success, so a caller's default survives a missing or non-numeric field.
  if (hr == S_OK) *out = static_cast<int32_t>(number);
  return hr;
}

// Reals are cut toward zero: 2.9 gives 2 and -2.9 gives -2. A null cell gives E_FAIL, which sets
// it apart from a stored zero.
HRESULT CMediaRecord::GetInt64(int32_t field, int64_t* out) {
  if (!out) return E_POINTER;
  const Value* value;
  const medialib::Cell* cell;
  if (!Find(field, &value, &cell)) return E_INVALIDARG;
  const Value::Type type = value ? value->type : cell->type;
  if (type == Value::kInt) {
    *out = value ? value->number : cell->number;
  } else if (type == Value::kReal) {
    *out = static_cast<int64_t>(value ? value->real : cell->real);
  } else {
    return E_FAIL;
  }
  return S_OK;
}

// Nothing is copied: the text belongs to the record or its result data, so setting the field again
// can invalidate the pointer. A null cell succeeds with a null pointer and length 0. Either output
// may be omitted.
HRESULT CMediaRecord::GetString(int32_t field, const char16_t** out, int32_t* length) {
  const Value* value;
  const medialib::Cell* cell;
  if (!Find(field, &value, &cell)) return E_INVALIDARG;
  const Value::Type type = value ? value->type : cell->type;
  if (type != Value::kText && type != Value::kNull) return E_FAIL;
  const char16_t* text = nullptr;
  int32_t units = 0;
  if (type == Value::kText) {
    text = value ? value->text.c_str() : static_cast<const char16_t*>(cell->data);
    units = static_cast<int32_t>(value ? value->text.size() : cell->length);
  }
  if (out) *out = text;
  if (length) *length = units;
  return S_OK;
}

HRESULT CMediaRecord::GetBlob(int32_t field, const uint8_t** out, int32_t* length) {
  const Value* value;
  const medialib::Cell* cell;
  if (!Find(field, &value, &cell)) return E_INVALIDARG;
  const Value::Type type = value ? value->type : cell->type;
  // As in GetString, null counts as a valid empty answer, while another type is an error.
  if (type != Value::kBlob && type != Value::kNull) return E_FAIL;
  const uint8_t* bytes = nullptr;
  int32_t size = 0;
  if (type == Value::kBlob) {
    bytes = value ? reinterpret_cast<const uint8_t*>(value->blob.data()) : static_cast<const uint8_t*>(cell->data);
    size = static_cast<int32_t>(value ? value->blob.size() : cell->length);
  }
  if (out) *out = bytes;
  if (length) *length = size;
  return S_OK;
}

HRESULT CMediaRecord::Set(int32_t field, Value value, bool (*allowed)(int kind)) {
  const FieldInfo* info = FindField(field);
  // Only the fields of the record's own table, with their own kind.
  if (!info || field == 1 || !(info->tables & static_cast<uint32_t>(record_type_)) || !TableOfType(record_type_) ||
      !allowed(static_cast<int>(info->kind)))
    return E_INVALIDARG;
  // Setting a column again replaces the pending value, so an edit carries each column once.
  changed_[info->column] = std::move(value);
  return S_OK;
}

// A 32-bit value fits both integer kinds, so both are allowed.
HRESULT CMediaRecord::SetInt(int32_t field, int32_t value) {
  return Set(field, Value::Int(value), [](int kind) {
    return kind == static_cast<int>(FieldKind::kInt) || kind == static_cast<int>(FieldKind::kInt64);
  });
}

HRESULT CMediaRecord::SetInt64(int32_t field, int64_t value) {
  // 32-bit fields are refused here because the value might not fit.
  return Set(field, Value::Int(value), [](int kind) { return kind == static_cast<int>(FieldKind::kInt64); });
}

HRESULT CMediaRecord::SetString(int32_t field, const char16_t* text, int32_t length) {
  if (!text && length) return E_POINTER;
  // Must come before the cast to size_t, which would turn a negative length into a huge one.
  if (length < 0) return E_INVALIDARG;
  // The length is explicit, so the text needs no terminator. Null with length 0 stores empty text,
  // not a database null.
  return Set(field, Value::Text(std::u16string(text ? text : u"", static_cast<size_t>(length))),
             [](int kind) { return kind == static_cast<int>(FieldKind::kText); });
}

HRESULT CMediaRecord::SetBlob(int32_t field, const uint8_t* bytes, int32_t length) {
  if (!bytes && length) return E_POINTER;
  if (length < 0) return E_INVALIDARG;
  // The string serves as a byte container. Its constructor must not be given a null pointer, hence
  // the literal for an empty blob.
  return Set(field, Value::Blob(std::string(reinterpret_cast<const char*>(bytes ? bytes : reinterpret_cast<const uint8_t*>("")),
                                            static_cast<size_t>(length))),
             [](int kind) { return kind == static_cast<int>(FieldKind::kBlob); });
}

// Leaves the pending changes in place, so an edit that fails in the database can be built again.
bool CMediaRecord::MakeEdit(RowEdit::Kind kind, RowEdit* out) const {
  const char* table = TableOfType(record_type_);
  const char* key_column = KeyColumnOfType(record_type_);
  if (!table || !key_column) return false;
  // Without a key there is no row to address; only an insert can do without one.
  if (kind != RowEdit::kInsert && !has_key_) return false;
  out->kind = kind;
  out->table = table;
  out->key_column = key_column;
  out->key = key_;
  out->columns.clear();
  // Inserts and updates carry just the columns set since the last write; a delete needs only the
  // key.
  if (kind != RowEdit::kDelete)
    for (const auto& entry : changed_) out->columns.emplace_back(entry.first, entry.second);
  return true;
}

void CMediaRecord::SetKey(int64_t key) {
  key_ = key;
  has_key_ = true;
  for (auto& entry : changed_) written_[entry.first] = std::move(entry.second);
  changed_.clear();
  const char* key_column = KeyColumnOfType(record_type_);
  // A record from NewRecord has no result row, so the key goes among the written values, where
  // Find can return it.
  if (key_column) written_[key_column] = Value::Int(key);
}

// Moves the pending values to where reads still find them but MakeEdit does not. After setting two
// columns, updating and setting a third, the next update carries only the third.
void CMediaRecord::Written() {
  for (auto& entry : changed_) written_[entry.first] = std::move(entry.second);
  changed_.clear();
}

CMediaRecordSet::CMediaRecordSet(IUnknown* outer, int32_t record_type, std::shared_ptr<const ResultData> rows)
    : CUnknown("CMediaRecordSet", outer), record_type_(record_type), rows_(std::move(rows)) {}

HRESULT CMediaRecordSet::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (iid == IID_IMediaRecordSetStandIn) return GetInterface(static_cast<IMediaRecordSet*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CMediaRecordSet::GetCount(int32_t* out) {
  if (!out) return E_POINTER;
  // The count is capped at INT32_MAX because the interface reports it as a signed 32-bit number.
  const size_t rows = rows_ ? rows_->rows() : 0;
  *out = rows > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rows);
  return S_OK;
}

HRESULT CMediaRecordSet::GetRecord(int32_t index, IMediaRecord** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Three rows accept indexes 0 to 2. The negative test comes before the cast to an unsigned size.
  if (!rows_ || index < 0 || static_cast<size_t>(index) >= rows_->rows()) return E_INVALIDARG;
  // Each call makes a new record, so edits made through one are not seen by another for the same
  // row.
  auto* record = new (std::nothrow) CMediaRecord(nullptr, record_type_, rows_, static_cast<size_t>(index));
  if (!record) return E_OUTOFMEMORY;
  record->NonDelegatingAddRef();
  *out = record;
  return S_OK;
}

}  // namespace medialib
