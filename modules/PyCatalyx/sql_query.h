// Query objects handed to the media library: the SQL text it runs and the
// record type of the rows it returns.
//
// CPySQLQueryEx builds them from the fixed templates of the 85 query
// commands (MediaQueryCommand), from a record field, or by id. Every text
// placed between single quotes has its quotes doubled, whole: texts are
// never cut, so a cut can never split a doubled quote. A finished text too
// long for the 10240-character buffer is kept in the SQL string instead.
// Id lists (placed unquoted) must be decimal int32 values joined by commas;
// anything else builds no SQL.
#pragma once

#include <cstdint>
#include <string>

#include "media_library.h"

class CSQLQueryBasic : public ISQLQuery {
 public:
  static constexpr size_t kBufferChars = 10240;

  CSQLQueryBasic();
  virtual ~CSQLQueryBasic() = default;

  const char16_t* GetSQL() override;
  int32_t GetRecordType() override { return record_type_; }

  // "SELECT * FROM <table> WHERE _id = <id>" (ThumbnailID for thumbnails).
  void BuildByID(int32_t record_type, int32_t id);

 protected:
  // Keeps the text in the buffer when it fits, else in the SQL string.
  void SetSQL(const std::u16string& sql);
  void SetRecordType(int32_t record_type) { record_type_ = record_type; }

 private:
  char16_t buffer_[kBufferChars];
  std::u16string sql_;
  int32_t record_type_ = 0;
};

class CPySQLQueryEx : public CSQLQueryBasic {
 public:
  static constexpr int32_t kCommandCount = 85;
  static constexpr int32_t kArtistModeByArtistColumn = -3;

  // Writes the SQL of `command` (0 to 84). A null text fills its
  // placeholder as empty. Commands 42 to 52 take an id list as text 1 and
  // write the finished SQL to the trace log.
  void BuildFromQueryCmd(int32_t command, int32_t offset, int32_t count, int32_t p1, int32_t p2, int32_t p3,
                         int32_t p4, const char16_t* text1, const char16_t* text2, int32_t artist_mode);
  // By a record field: the _id fields take an id list, the path fields a
  // path (compared upper-cased), field 120 a playlist name.
  void BuildByField(int32_t record_type, int32_t field, const char16_t* value);

  static std::u16string EscapeQuotes(const std::u16string& text);
  // "3, 5,7" -> "3,5,7"; false for anything but decimal int32 values joined
  // by commas (spaces around them allowed).
  static bool CanonicalIdList(const std::u16string& text, std::u16string* out);
};

// Table names by record type ("" for types without one).
const char16_t* MediaTableName(int32_t record_type);
