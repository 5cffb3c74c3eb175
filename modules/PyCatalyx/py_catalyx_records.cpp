// PyCatalyx: reading the library into script values, and editing records.
#include <climits>
#include <cstring>
#include <optional>

#include "common/dump_msg.h"
#include "common/py_thread_unlock.h"
#include "localtime/local_time.h"
#include "py_catalyx.h"
#include "sql_query.h"
#include "types/format.h"

namespace {

// Media durations and FILETIME values both count in units of 100 nanoseconds, so ten million of
// them make one second.
constexpr int64_t kDurationUnitsPerSecond = 10000000;

// Builds a script string from `length` UTF-16 code units, not bytes, hence the doubling in the
// call. "surrogatepass" lets an unpaired surrogate through instead of raising, so a file name with
// broken UTF-16 still reaches the script. TextOf uses the same handler for the way back.
PyObject* Text(const char16_t* text, size_t length) {
  // Minus one fixes the order as little-endian. With the order fixed, the decoder does not look
  // for a byte order mark, and a leading U+FEFF stays in the text as an ordinary character.
  int byte_order = -1;
  return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text), static_cast<Py_ssize_t>(length * 2),
                               "surrogatepass", &byte_order);
}
PyObject* Text(const std::u16string& text) { return Text(text.data(), text.size()); }

// Adds `value` (a new reference, stolen) under `key`; false on failure.
bool Put(PyObject* dict, const char* key, PyObject* value) {
  // A null value means that creating the object failed with a Python error set. Accepting it here
  // lets callers nest the constructor inside the call and chain many Puts with &&, where the first
  // failure stops the rest.
  if (!value) return false;
  // The dictionary takes a reference of its own, so the one passed in is dropped whether or not
  // the insertion worked.
  const int rc = PyDict_SetItemString(dict, key, value);
  Py_DECREF(value);
  return rc == 0;
}
// List counterpart of Put: it consumes the reference to `value` and reports a null value as
// failure. Callers can therefore pass the result of Text or RecordDict straight in.
bool Append(PyObject* list, PyObject* value) {
  if (!value) return false;
  const int rc = PyList_Append(list, value);
  Py_DECREF(value);
  return rc == 0;
}

// The output is set to zero before the read, so a caller that ignores the result works with 0 and
// not with an uninitialised number. IntOrZero depends on this.
bool ReadInt(IMediaRecord* record, int32_t field, int32_t* out) {
  *out = 0;
  return record->GetInt(field, out) >= 0;
}
// Same contract as ReadInt for 64-bit fields. DurationSeconds and the size reads in
// GetMoreInfoByQueryCmd ignore the result and count on the zero.
bool ReadInt64(IMediaRecord* record, int32_t field, int64_t* out) {
  *out = 0;
  return record->GetInt64(field, out) >= 0;
}
// A text field; false when it cannot be read or is null.
bool ReadText(IMediaRecord* record, int32_t field, std::u16string* out) {
  out->clear();
  const char16_t* text = nullptr;
  int32_t length = 0;
  // A successful call may still hand back a null pointer for a field without a value. That case is
  // reported as false here, while Readable reports it as true, so the choice between the two
  // decides whether a null text counts as missing.
  if (record->GetString(field, &text, &length) < 0 || !text) return false;
  // A negative length would turn into a huge number in the cast to size_t below, so it is treated
  // as an empty text.
  if (length < 0) length = 0;
  // The text ends at its terminator or at the length the record gives.
  size_t n = 0;
  while (n < static_cast<size_t>(length) && text[n]) ++n;
  // The text is copied, so the result does not depend on how long the record keeps its buffer.
  out->assign(text, n);
  return true;
}
// Whether the row has the field; a null text reads as empty.
bool Readable(IMediaRecord* record, int32_t field, std::u16string* out) {
  out->clear();
  const char16_t* text = nullptr;
  int32_t length = 0;
  // Only the status of the call decides the answer here. The text is then fetched a second time
  // through ReadText, whose own result is ignored because a null text already left `out` empty.
  if (record->GetString(field, &text, &length) < 0) return false;
  ReadText(record, field, out);
  return true;
}
std::u16string TextOrEmpty(IMediaRecord* record, int32_t field) {
  std::u16string text;
  ReadText(record, field, &text);
  return text;
}
// Folds an unreadable field and a stored zero into the same 0. Where the difference matters, as
// with the count field in GetTypeListByQueryCmd, ReadInt is called directly.
int32_t IntOrZero(IMediaRecord* record, int32_t field) {
  int32_t value = 0;
  ReadInt(record, field, &value);
  return value;
}

// Local calendar fields of a media date; a picture's date is local already.
bool DateFields(int64_t date, bool picture, SYSTEMTIME* out) {
  return picture ? lumi::FileTimeToFields(date, out) : lumi::LocalFieldsOfFileTime(date, out);
}

// Date in the short form as local time. The result is empty when the field cannot be read or the
// value cannot be converted to calendar fields, so the script gets an empty string instead of an
// error. `picture` must match the kind of record, because it decides whether a time zone
// conversion takes place.
std::u16string DateText(IMediaRecord* record, int32_t field, bool picture) {
  int64_t date = 0;
  SYSTEMTIME fields{};
  if (!ReadInt64(record, field, &date) || !DateFields(date, picture, &fields)) return u"";
  return lumi::ShortDateText(fields);
}

// Whole seconds, with the fraction cut off: a stored 95000000 gives 9. An unreadable field gives
// 0.
int32_t DurationSeconds(IMediaRecord* record, int32_t field) {
  int64_t duration = 0;
  ReadInt64(record, field, &duration);
  return static_cast<int32_t>(duration / kDurationUnitsPerSecond);
}

// Formats a duration as minutes and seconds, and adds hours from 3600 seconds on. A stored
// 37250000000 is 3725 seconds and gives "01:02:05", while 3599 seconds gives "59:59". An
// unreadable field gives an empty text, which stays distinct from the "00:00" of a zero duration.
std::u16string DurationText(IMediaRecord* record, int32_t field) {
  int64_t duration = 0;
  if (!ReadInt64(record, field, &duration)) return u"";
  const int32_t seconds = static_cast<int32_t>(duration / kDurationUnitsPerSecond);
  if (seconds > 3599)
    return lumi::FormatW(u"%.2d:%.2d:%.2d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return lumi::FormatW(u"%.2d:%.2d", seconds / 60, seconds % 60);
}

// Text of a script str; false (no error set) for anything else.
bool TextOf(PyObject* object, std::u16string* out) {
  // The null check lets callers pass a dictionary lookup directly, without testing for a missing
  // key first.
  if (!object || !PyUnicode_Check(object)) return false;
  // The "utf-16-le" codec writes no byte order mark, so the bytes are exactly the code units of
  // the text. The size is halved below because it counts bytes.
  PyObject* bytes = PyUnicode_AsEncodedString(object, "utf-16-le", "surrogatepass");
  if (!bytes) {
    // The error is cleared so that false means just "not usable as text". Callers then decide for
    // themselves whether to raise, as DictPerPath does with TypeError, or to return 0, as
    // DictToRecord does.
    PyErr_Clear();
    return false;
  }
  out->assign(reinterpret_cast<const char16_t*>(PyBytes_AS_STRING(bytes)),
              static_cast<size_t>(PyBytes_GET_SIZE(bytes)) / 2);
  Py_DECREF(bytes);
  return true;
}

// The records as the plain pointer list the library's batch calls take; the
// list lives as long as `records` holds them.
std::vector<IMediaRecord*> RawRecords(const std::vector<lumi::ComPtr<IMediaRecord>>& records) {
  std::vector<IMediaRecord*> raw;
  raw.reserve(records.size());
  for (const auto& r : records) raw.push_back(r.Get());
  return raw;
}

// One dictionary per path of the script list whose query command finds a
// row: `run` runs the command built for the path, `fill` puts the first
// row's fields into the dictionary; paths without a row are passed over. A
// path that is no text raises TypeError.
template <typename RunQuery, typename Fill>
PyObject* DictPerPath(bool ready, PyObject* paths, int command, int database, RunQuery run, Fill fill) {
  PyObject* list = PyList_New(0);
  // When the library is not loaded or the argument is not a list, the script gets an empty list
  // and no exception. A failed list creation goes out through the same return as null, with the
  // Python error set.
  if (!list || !ready || !paths || !PyList_Check(paths)) return list;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(paths); ++i) {
    std::u16string path;
    if (!TextOf(PyList_GET_ITEM(paths, i), &path)) {
      PyErr_SetString(PyExc_TypeError, "Unicode string expected");
      Py_DECREF(list);
      // One element that is not text discards the dictionaries gathered so far: the script gets
      // either the whole result or the exception.
      return nullptr;
    }
    CPySQLQueryEx query;
    // The path is the first text argument of the command. The query is built anew for each path,
    // so the cost is one library query per list element.
    query.BuildFromQueryCmd(command, 0, -1, -1, -1, -1, -1, path.c_str(), nullptr, database);
    const auto records = run(&query);
    // Skipped paths leave no placeholder, so the result can be shorter than the input and its
    // positions do not match those of `paths`. A caller has to match entries by their contents.
    if (records.empty()) continue;
    PyObject* dict = PyDict_New();
    if (!dict || !fill(dict, records.front().Get()) || !Append(list, dict)) {
      Py_XDECREF(dict);
      Py_DECREF(list);
      return nullptr;
    }
  }
  return list;
}

// Strict conversion of a script integer to 32 bits. Floats, strings and a null object are refused,
// and so is a number outside the range: 2147483648 gives false and is not wrapped. Python's bool
// is a subclass of int, so True passes as 1.
bool Int32Of(PyObject* object, int32_t* out) {
  if (!object || !PyLong_Check(object)) return false;
  int overflow = 0;
  // The value is read as 64 bits because long has just 32 on Windows, which would hide the range
  // test. A number too large even for that sets `overflow` without raising. A returned -1 is
  // ambiguous, so the error state is asked before it is taken as a real -1.
  const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
  if (overflow || value < INT32_MIN || value > INT32_MAX || (value == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return false;
  }
  *out = static_cast<int32_t>(value);
  return true;
}

// The 64-bit form of Int32Of, for sizes and dates. The overflow flag replaces the range test,
// since the whole range of long long is accepted.
bool Int64Of(PyObject* object, int64_t* out) {
  if (!object || !PyLong_Check(object)) return false;
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
  if (overflow || (value == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return false;
  }
  *out = value;
  return true;
}

// The type's _id, path and rating fields.
struct TypeFields {
  int32_t id, path, rating;
};
// Types 1, 2 and 4 are pictures, music and videos. Any other type gives no value, and the callers
// return 0 for it before they build a query.
std::optional<TypeFields> FieldsOfType(int32_t record_type) {
  switch (record_type) {
    case 1: return TypeFields{2, 7, 10};
    case 2: return TypeFields{37, 42, 46};
    case 4: return TypeFields{68, 72, 76};
    default: return std::nullopt;
  }
}

}  // namespace

// Common path of the list and count methods: it sends the built query to the library and collects
// the rows. A missing library, a failed query and an empty result all come back as an empty
// vector, so callers cannot tell them apart and need no library check of their own.
std::vector<lumi::ComPtr<IMediaRecord>> PyCatalyx::Run(ISQLQuery* query, int database, int store) {
  std::vector<lumi::ComPtr<IMediaRecord>> records;
  if (!library_) return records;
  lumi::ComPtr<IMediaRecordSet> set;
  if (library_->QueryRecords(query, set.ReleaseAndGetAddressOf(), database, store) < 0 || !set) return records;
  int32_t count = 0;
  // A count of zero or below has to stop here, because a negative one would become an enormous
  // size in the reserve call.
  if (set->GetCount(&count) < 0 || count <= 0) return records;
  records.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    lumi::ComPtr<IMediaRecord> record;
    // A row the library cannot hand over is skipped.
    if (set->GetRecord(i, record.ReleaseAndGetAddressOf()) >= 0 && record) records.push_back(std::move(record));
  }
  return records;
}

// Runs one of the counting commands 56 to 77 and returns field 1 of the first row. A 0 can mean an
// actual count of zero, a command outside the range, a missing library or a failed query.
int PyCatalyx::GetCountByQueryCmd(int database, int command, int value1, int value2, const char16_t* text1,
                                  const char16_t* text2) {
  if (command < 56 || command > 77 || !library_) return 0;
  CPySQLQueryEx query;
  int store = kStoreMedia;
  // These four commands count within a span of days that ends at today's midnight, and `value1` is
  // the length of that span. They take no text arguments, so `text1` and `text2` are not passed
  // on.
  if (command == 59 || command == 60 || command == 67 || command == 68) {
    // "Today" is fixed once as local midnight. Commands 59 and 60 use it unchanged, since picture
    // dates are stored as local wall-clock time.
    const int64_t today = lumi::TodayLocalMidnight();
    int64_t reference = today;
    // Videos are stored in UTC: their "today" starts at local midnight in UTC.
    if (command == 67 || command == 68)
      reference += static_cast<int64_t>(lumi::TimeZoneBiasAt(lumi::NowFileTime())) * 60 * lumi::kFileTimeTicksPerSecond;
    // Start of the span, whole days back from the reference: with `value1` at 7 it lies seven
    // times 24 hours earlier. The product is formed in 64 bits, because a single day of ticks
    // already exceeds 32.
    const int64_t before = reference - static_cast<int64_t>(value1) * lumi::kFileTimeTicksPerDay;
    // The builder takes 32-bit arguments, so each 64-bit time travels as two halves, low half
    // first. The value 864000000000, one day in ticks, goes as 711573504 and 201, since 201 *
    // 4294967296 + 711573504 gives it back. Swapping the halves or the two times would change the
    // span.
    query.BuildFromQueryCmd(command, 0, -1, static_cast<int32_t>(reference & 0xFFFFFFFF),
                            static_cast<int32_t>(reference >> 32), static_cast<int32_t>(before & 0xFFFFFFFF),
                            static_cast<int32_t>(before >> 32), nullptr, nullptr, -1);
  } else if (command == 63) {
    // Command 63 counts in the small thumbnail store, so the store has to change together with the
    // query. The other commands stay with the media store.
    query.BuildFromQueryCmd(command, 0, -1, value1, 0, value2, 0, text1, text2, -1);
    store = kStoreThumbSmall;
  } else {
    query.BuildFromQueryCmd(command, 0, -1, value1, 0, value2, 0, text1, text2, database);
  }
  const auto records = Run(&query, database, store);
  return records.empty() ? 0 : IntOrZero(records.front().Get(), 1);
}

int PyCatalyx::HasAlbumArt(int database, const char16_t* key) {
  DumpMsgW(u"[PyCatalyx][HasAlbumArt] Enter");
  if (!library_) return 0;
  CPySQLQueryEx query;
  // Command 78 gives its answer as a number in field 1, like the counting commands. The row alone
  // proves nothing, so the value must also be above zero for the result to be 1.
  query.BuildFromQueryCmd(78, 0, -1, -1, -1, -1, -1, key, nullptr, database);
  const auto records = Run(&query, database, kStoreAlbumArt);
  return !records.empty() && IntOrZero(records.front().Get(), 1) > 0 ? 1 : 0;
}

PyObject* PyCatalyx::GetIDListByQueryCmd(int database, int command, int value1, int value2, int value3, int value4,
                                         const char16_t* text1, const char16_t* text2) {
  PyObject* list = PyList_New(0);
  // Command 29 lies inside the range but returns years and not file rows; QueryVideoYearList runs
  // it. A command that is not served gives an empty list.
  if (!list || !library_ || command < 15 || command > 37 || command == 29) return list;
  CPySQLQueryEx query;
  int32_t id_field = 2, path_field = 7;
  // The command alone decides which kind of media is listed, and with it the id and path fields to
  // read. Commands 15 to 28 are split between music and video. What is left, 30 to 37, keeps the
  // picture fields 2 and 7.
  const bool video = command == 16 || command == 18 || command == 19 || command == 24 || command == 25 ||
                     (command >= 26 && command <= 28);
  const bool music = command == 15 || command == 17 || (command >= 20 && command <= 23);
  if (video) id_field = 68, path_field = 72;
  if (music) id_field = 37, path_field = 42;
  // Commands with a span of days: here `value3` is the number of days, and `value4` is not used.
  // The span is built as in GetCountByQueryCmd, so a list and its count agree only while both use
  // the same reference time.
  if (command == 24 || command == 25 || command == 33 || command == 34) {
    int64_t today = lumi::TodayLocalMidnight();
    // Video dates are compared in UTC. The bias is in minutes and is what must be added to local
    // time: with a bias of 300, local midnight becomes 05:00 UTC, and with -60 it becomes 23:00 of
    // the day before.
    if (video)
      today += static_cast<int64_t>(lumi::TimeZoneBiasAt(lumi::NowFileTime())) * 60 * lumi::kFileTimeTicksPerSecond;
    const int64_t before = today - static_cast<int64_t>(value3) * lumi::kFileTimeTicksPerDay;
    query.BuildFromQueryCmd(command, value1, value2, static_cast<int32_t>(today & 0xFFFFFFFF),
                            static_cast<int32_t>(today >> 32), static_cast<int32_t>(before & 0xFFFFFFFF),
                            static_cast<int32_t>(before >> 32), text1, text2, -1);
  } else if (music) {
    query.BuildFromQueryCmd(command, 0, -1, value3, 0, value4, 0, text1, text2, database);
  } else {
    query.BuildFromQueryCmd(command, value1, value2, value3, 0, value4, 0, text1, text2, -1);
  }
  for (const auto& record : Run(&query, database, kStoreMedia)) {
    PyObject* dict = PyDict_New();
    if (!dict || !Put(dict, "type", PyUnicode_FromString("file")) ||
        !Put(dict, "id", PyLong_FromLong(IntOrZero(record.Get(), id_field))) ||
        !Put(dict, "mediaFullPath", Text(TextOrEmpty(record.Get(), path_field))) || !Append(list, dict)) {
      Py_XDECREF(dict);
      Py_DECREF(list);
      return nullptr;
    }
  }
  return list;
}

PyObject* PyCatalyx::GetPathListByQueryCmd(int database, int command, int value1, int value2, int value3,
                                           int value4, const char16_t* text1, const char16_t* text2) {
  PyObject* list = PyList_New(0);
  // Command 84 is the one this method serves. It reads paths from the small thumbnail store, so
  // the result covers files with an entry there and not the media table itself.
  if (!list || !library_ || command != 84) return list;
  CPySQLQueryEx query;
  query.BuildFromQueryCmd(command, value1, value2, value3, 0, value4, 0, text1, text2, -1);
  for (const auto& record : Run(&query, database, kStoreThumbSmall)) {
    std::u16string path;
    // A row without a path is left out, whereas an empty but present path is kept as an empty
    // string.
    if (!ReadText(record.Get(), 268, &path)) continue;
    if (!Append(list, Text(path))) {
      Py_DECREF(list);
      return nullptr;
    }
  }
  return list;
}

PyObject* PyCatalyx::GetTypeListByQueryCmd(int database, int command, int value1, int value2, int value3,
                                           int value4, const char16_t* text1, const char16_t* text2) {
  DumpMsgW(u"[PyCatalyx][GetTypeListByQueryCmd] Enter");
  PyObject* list = PyList_New(0);
  if (!list || !library_) return list;
  // The group commands 3 to 14 each have a row layout of their own in the switch below. A new
  // command needs both a wider range here and a case there, otherwise it falls into the playlist
  // default.
  if (command < 3 || command > 14) {
    DumpMsgW(u"[PyCatalyx][GetTypeListByQueryCmd] no match query command");
    return list;
  }
  CPySQLQueryEx query;
  query.BuildFromQueryCmd(command, value1, value2, value3, 0, value4, 0, text1, text2, database);
  for (const auto& holder : Run(&query, database, kStoreMedia)) {
    IMediaRecord* record = holder.Get();
    PyObject* dict = PyDict_New();
    // If the dictionary could not be created, `ok` becomes false and the cases below do nothing,
    // so the one exit after the switch handles that failure too.
    bool ok = dict && Put(dict, "RecordType", PyLong_FromLong(record->GetRecordType()));
    int32_t count = 0;
    std::u16string path;
    switch (command) {
      case 3: case 8:
        // An unreadable count is not an error: `ok` stays true, and the row is appended with its
        // RecordType alone. Scripts therefore have to expect entries without "name" or "count".
        if (ok && ReadInt(record, 1, &count))
          ok = Put(dict, "name", Text(TextOrEmpty(record, 52))) && Put(dict, "count", PyLong_FromLong(count));
        break;
      case 4: case 9:
        if (ok && ReadInt(record, 1, &count))
          ok = Put(dict, "name", Text(TextOrEmpty(record, 54))) && Put(dict, "byArtist", Text(TextOrEmpty(record, 55))) &&
               Put(dict, "count", PyLong_FromLong(count));
        break;
      case 5: case 7:
        if (ok && ReadInt(record, 1, &count))
          ok = Put(dict, "name", Text(TextOrEmpty(record, 58))) &&
               Put(dict, "mediaAlbumArtist", Text(TextOrEmpty(record, 60))) &&
               Put(dict, "artist", Text(TextOrEmpty(record, 54))) && Put(dict, "count", PyLong_FromLong(count));
        break;
      case 6: case 10:
        // Playlist rows are judged by their path field, and a null path counts as present and
        // gives an empty "mediaFullPath". If the field cannot be read at all, the entry keeps just
        // its RecordType.
        if (ok && Readable(record, 108, &path))
          ok = Put(dict, "id", PyLong_FromLong(IntOrZero(record, 105))) &&
               Put(dict, "name", Text(TextOrEmpty(record, 116))) &&
               Put(dict, "count", PyLong_FromLong(IntOrZero(record, 109))) &&
               Put(dict, "musicCount", PyLong_FromLong(IntOrZero(record, 112))) && Put(dict, "mediaFullPath", Text(path));
        break;
      default: {  // 11 to 14: picture and video playlists
        // Picture playlists, commands 11 and 12, keep their count in field 111, and video
        // playlists, 13 and 14, in field 113. Command 12 thus reads 111 and command 13 reads 113.
        const int32_t count_field = command <= 12 ? 111 : 113;
        if (ok && Readable(record, 108, &path))
          ok = Put(dict, "type", PyUnicode_FromString("folder")) && Put(dict, "id", PyLong_FromLong(IntOrZero(record, 105))) &&
               Put(dict, "name", Text(TextOrEmpty(record, 116))) &&
               Put(dict, "count", PyLong_FromLong(IntOrZero(record, count_field))) &&
               Put(dict, "bQVPlaylist", PyLong_FromLong(IntOrZero(record, 115))) && Put(dict, "path", Text(path));
        break;
      }
    }
    if (!ok || !Append(list, dict)) {
      Py_XDECREF(dict);
      Py_DECREF(list);
      return nullptr;
    }
  }
  DumpMsgW(u"[PyCatalyx][GetTypeListByQueryCmd] Pass");
  return list;
}

PyObject* PyCatalyx::GetAlbumListByQueryCmd(int database, int command, const char16_t* text1, const char16_t* text2) {
  DumpMsgW(u"[PyCatalyx][GetAlbumListByQueryCmd] Enter");
  PyObject* list = PyList_New(0);
  if (!list || !library_) return list;
  CPySQLQueryEx query;
  // The command is passed on unchecked by this method, and the fields below are read from whatever
  // rows come back. A field that such a row lacks shows up as an empty string.
  query.BuildFromQueryCmd(command, 0, 1, -1, -1, -1, -1, text1, text2, database);
  for (const auto& record : Run(&query, database, kStoreMedia)) {
    PyObject* dict = PyDict_New();
    if (!dict || !Put(dict, "album", Text(TextOrEmpty(record.Get(), 58))) ||
        !Put(dict, "mediaAlbumArtist", Text(TextOrEmpty(record.Get(), 60))) || !Append(list, dict)) {
      Py_XDECREF(dict);
      Py_DECREF(list);
      return nullptr;
    }
  }
  DumpMsgW(u"[PyCatalyx][GetAlbumListByQueryCmd] Pass");
  return list;
}

PyObject* PyCatalyx::GetAlbumListByPathlist(int database, PyObject* paths) {
  // Command 55 finds the album of a music file by its path. The lambda captures the database by
  // reference, which works because DictPerPath calls it before this method returns.
  return DictPerPath(library_.Get() != nullptr, paths, 55, database,
                     [&](CPySQLQueryEx* query) { return Run(query, database, kStoreMedia); },
                     [&](PyObject* dict, IMediaRecord* row) {
                       return Put(dict, "nDatabaseID", PyLong_FromLong(database)) &&
                              Put(dict, "album", Text(TextOrEmpty(row, 58))) &&
                              Put(dict, "mediaAlbumArtist", Text(TextOrEmpty(row, 60)));
                     });
}

PyObject* PyCatalyx::GetIDListByPathlist(int database, PyObject* paths) {
  // Command 41 looks up music rows, so the id and path come from the music fields 37 and 42. A
  // path that belongs to a picture or video has to be looked up in another way.
  return DictPerPath(library_.Get() != nullptr, paths, 41, database,
                     [&](CPySQLQueryEx* query) { return Run(query, database, kStoreMedia); },
                     [](PyObject* dict, IMediaRecord* row) {
                       return Put(dict, "type", PyUnicode_FromString("file")) &&
                              Put(dict, "id", PyLong_FromLong(IntOrZero(row, 37))) &&
                              Put(dict, "mediaFullPath", Text(TextOrEmpty(row, 42)));
                     });
}

namespace {
// One number per row, in row order. An unreadable field becomes 0 and keeps its place, unlike in
// TextList, where such a row is dropped.
PyObject* IntList(const std::vector<lumi::ComPtr<IMediaRecord>>& records, int32_t field) {
  PyObject* list = PyList_New(0);
  for (const auto& record : records) {
    if (!list) return nullptr;
    if (!Append(list, PyLong_FromLong(IntOrZero(record.Get(), field)))) {
      Py_DECREF(list);
      return nullptr;
    }
  }
  return list;
}
PyObject* TextList(const std::vector<lumi::ComPtr<IMediaRecord>>& records, int32_t field) {
  PyObject* list = PyList_New(0);
  for (const auto& record : records) {
    if (!list) return nullptr;
    std::u16string text;
    if (!ReadText(record.Get(), field, &text)) continue;  // rows without a text are skipped
    if (!Append(list, Text(text))) {
      Py_DECREF(list);
      return nullptr;
    }
  }
  return list;
}
}  // namespace

// No library check is needed here or in the three methods below: Run returns no rows without a
// library, and the script gets an empty list.
PyObject* PyCatalyx::QueryVideoYearList(int database) {
  CPySQLQueryEx query;
  query.BuildFromQueryCmd(29, 0, -1, -1, -1, -1, -1, nullptr, nullptr, -1);
  return IntList(Run(&query, database, kStoreMedia), 88);
}

PyObject* PyCatalyx::QueryPhotoYearList(int database) {
  CPySQLQueryEx query;
  query.BuildFromQueryCmd(38, 0, -1, -1, -1, -1, -1, nullptr, nullptr, -1);
  return IntList(Run(&query, database, kStoreMedia), 18);
}

// The folders come back as the query delivers them. Nothing here sorts them or removes duplicates,
// so that is up to the query behind command 39.
PyObject* PyCatalyx::QueryAllPhotoFolders(int database) {
  CPySQLQueryEx query;
  query.BuildFromQueryCmd(39, 0, -1, -1, -1, -1, -1, nullptr, nullptr, -1);
  return TextList(Run(&query, database, kStoreMedia), 6);
}

PyObject* PyCatalyx::QueryAllVideoFolders(int database) {
  CPySQLQueryEx query;
  query.BuildFromQueryCmd(40, 0, -1, -1, -1, -1, -1, nullptr, nullptr, -1);
  return TextList(Run(&query, database, kStoreMedia), 71);
}

// Turns one row into the dictionary that belongs to `command`. The command must be the one the row
// was queried with, because it decides which fields are read. Commands without a case give an
// empty dictionary; null is returned when a Python object could not be created or stored.
PyObject* PyCatalyx::RecordDict(int command, IMediaRecord* record) {
  PyObject* dict = PyDict_New();
  if (!dict) return nullptr;
  // A missing text still puts its key in with an empty string, so scripts can rely on the key. The
  // `missing` message goes to the log and does not affect the result.
  auto text = [&](const char* key, int32_t field, const char16_t* missing) {
    std::u16string value;
    if (!ReadText(record, field, &value) && missing) DumpMsgW(u"%s", missing);
    return Put(dict, key, Text(value));
  };
  auto integer = [&](const char* key, int32_t value) { return Put(dict, key, PyLong_FromLong(value)); };
  bool ok = true;
  switch (command) {
    case 42:
      // The chain stops at the first failed Put, and `ok` then leads to the shared cleanup below
      // the switch.
      ok = integer("RecordType", record->GetRecordType()) && integer("id", IntOrZero(record, 2)) &&
           integer("mediaRating", IntOrZero(record, 10)) &&
           text("mediaName", 4, u"[PyCatalyx][Query] Photo: mediaName is NULL") &&
           text("mediaFullPath", 7, u"[PyCatalyx][Query] Photo: mediaFullPath is NULL") &&
           Put(dict, "mediaDate", Text(DateText(record, 11, true)));
      break;
    case 43: ok = integer("id", IntOrZero(record, 2)) && text("title", 5, nullptr); break;
    case 44: case 48: {
      // Commands 44 and 48 share one layout, for pictures and videos. They differ in the id and
      // title fields, and a video also gets its duration and date.
      const bool video = command == 48;
      ok = integer("id", IntOrZero(record, video ? 68 : 2)) && text("title", video ? 70 : 5, nullptr);
      if (ok && video)
        ok = integer("mediaDuration", DurationSeconds(record, 75)) &&
             Put(dict, "mediaDate", Text(DateText(record, 77, false)));
      const uint8_t* bytes = nullptr;
      int32_t length = 0;
      // A missing or unreadable thumbnail is turned into length 0. PyBytes_FromStringAndSize
      // accepts a null pointer with that length and returns an empty bytes object, so the
      // "thumbnail" key is still present.
      if (record->GetBlob(131, &bytes, &length) < 0 || !bytes || length < 0) length = 0;
      ok = ok && Put(dict, "thumbnail", PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes), length));
      break;
    }
    case 45: case 49: {
      const bool video = command == 49;
      ok = Put(dict, "type", PyUnicode_FromString("file")) && integer("id", IntOrZero(record, video ? 68 : 2)) &&
           text("mediaFullPath", video ? 72 : 7, nullptr);
      break;
    }
    case 46:
      ok = integer("RecordType", record->GetRecordType()) && integer("id", IntOrZero(record, 68)) &&
           integer("mediaRating", IntOrZero(record, 76)) &&
           text("mediaName", 69, u"[PyCatalyx][Query] Video: mediaName is NULL") &&
           text("mediaFullPath", 72, u"[PyCatalyx][Query] Video: mediaFullPath is NULL") &&
           integer("mediaDuration", DurationSeconds(record, 75)) &&
           text("mediathumbPath", 72, u"[PyCatalyx][Query] Video: mediaThumbPath is NULL") &&
           Put(dict, "mediaDate", Text(DateText(record, 77, false)));
      break;
    case 47:
      ok = integer("id", IntOrZero(record, 68)) && text("mediaName", 69, u"[PyCatalyx][Query] Video: mediaName is NULL") &&
           integer("mediaDuration", DurationSeconds(record, 75)) &&
           Put(dict, "mediaDate", Text(DateText(record, 77, false))) && text("title", 70, nullptr);
      break;
    case 50: {
      int64_t date = 0;
      SYSTEMTIME fields{};
      std::u16string year, day;
      // Music dates are converted from UTC to local time before the year is taken, so a track
      // dated just before midnight UTC on 31 December can show the next year in a zone east of
      // Greenwich. Without a usable date both texts stay empty.
      if (ReadInt64(record, 49, &date) && DateFields(date, false, &fields)) {
        year = lumi::FormatW(u"%4d", fields.wYear);
        day = lumi::FormatW(u"%4d/%02d/%02d", fields.wYear, fields.wMonth, fields.wDay);
      }
      ok = integer("RecordType", record->GetRecordType()) && Put(dict, "year", Text(year)) &&
           Put(dict, "date", Text(day)) && integer("id", IntOrZero(record, 37)) &&
           text("mediaName", 38, u"[PyCatalyx][Query] Music: mediaName is NULL") &&
           text("mediaFullPath", 42, nullptr) && text("title", 39, nullptr) && text("mediaAlbumArtist", 60, nullptr) &&
           text("artist", 54, nullptr) && text("album", 58, nullptr) && text("genre", 52, nullptr) &&
           Put(dict, "duration", Text(DurationText(record, 45))) && integer("mediaRating", IntOrZero(record, 46));
      break;
    }
    case 51:
      ok = Put(dict, "type", PyUnicode_FromString("file")) && integer("id", IntOrZero(record, 37)) &&
           text("album", 58, nullptr) && text("artist", 54, nullptr) && text("byArtist", 55, nullptr) &&
           text("mediaAlbumArtist", 60, nullptr) && text("genre", 52, nullptr) && text("mediaFullPath", 42, nullptr) &&
           text("title", 39, nullptr);
      break;
    case 52: {
      std::u16string path;
      // If field 108 cannot be read, the dictionary stays empty but is still returned, and
      // QueryRecordListByIDlist appends it.
      if (Readable(record, 108, &path))
        ok = integer("id", IntOrZero(record, 105)) && text("name", 116, nullptr) &&
             integer("count", IntOrZero(record, 109)) && integer("musicCount", IntOrZero(record, 112)) &&
             Put(dict, "mediaFullPath", Text(path));
      break;
    }
    default: break;
  }
  if (!ok) {
    Py_DECREF(dict);
    return nullptr;
  }
  return dict;
}

PyObject* PyCatalyx::QueryRecordListByIDlist(int command, const char16_t* ids, int database) {
  PyObject* list = PyList_New(0);
  if (!list || !library_) return list;
  CPySQLQueryEx query;
  // The id list travels as the first text argument, and the builder checks it. A list it does not
  // accept leaves the SQL text empty, which the next step tests for the commands that RecordDict
  // knows.
  query.BuildFromQueryCmd(command, 0, 1, -1, -1, -1, -1, ids, nullptr, -1);
  if (command >= 42 && command <= 52 && !*query.GetSQL()) return list;  // not an id list: nothing is asked
  for (const auto& record : Run(&query, database, kStoreMedia)) {
    // A null from RecordDict passes through Append as a failure, so one broken row drops the list
    // and hands the Python error to the script.
    if (!Append(list, RecordDict(command, record.Get()))) {
      Py_DECREF(list);
      return nullptr;
    }
  }
  DumpMsgW(u"[PyCatalyx][Query] Pass");
  return list;
}

// Details of a single file, found by its path, with command 0 for pictures, 1 for videos and 2 for
// music. An unknown path gives an empty dictionary. For other commands a found row yields its
// RecordType alone.
PyObject* PyCatalyx::GetMoreInfoByQueryCmd(int database, int command, const char16_t* path) {
  PyObject* dict = PyDict_New();
  if (!dict || !library_) return dict;
  CPySQLQueryEx query;
  query.BuildFromQueryCmd(command, 0, 1, -1, -1, -1, -1, path, nullptr, -1);
  const auto records = Run(&query, database, kStoreMedia);
  if (records.empty()) return dict;
  IMediaRecord* record = records.front().Get();
  auto text = [&](const char* key, int32_t field) { return Put(dict, key, Text(TextOrEmpty(record, field))); };
  // Takes 64 bits, unlike the helper in RecordDict, because the media size goes through it: a file
  // of 5000000000 bytes would not fit into 32.
  auto integer = [&](const char* key, int64_t value) { return Put(dict, key, PyLong_FromLongLong(value)); };
  int64_t size = 0;
  bool ok = integer("RecordType", record->GetRecordType());
  switch (command) {
    case 0:
      // The result is ignored on purpose of the zero set above: an unreadable size is reported as
      // 0 and the other keys are still filled.
      ReadInt64(record, 8, &size);
      ok = ok && integer("id", IntOrZero(record, 2)) && Put(dict, "ModifyDate", Text(DateText(record, 13, true))) &&
           Put(dict, "CreateDate", Text(DateText(record, 11, true))) && integer("mediaSize", size) &&
           text("resolutionX", 27) && text("resolutionY", 28) && text("format", 9) &&
           integer("mediaRating", IntOrZero(record, 10)) && text("path", 7) && text("mediaName", 4) &&
           text("title", 5) && text("cameraInfo", 36);
      break;
    case 1:
      ReadInt64(record, 73, &size);
      ok = ok && integer("id", IntOrZero(record, 68)) && Put(dict, "mediaDate", Text(DateText(record, 77, false))) &&
           integer("mediaSize", size) && text("mediaName", 69) &&
           integer("mediaDuration", DurationSeconds(record, 75)) && integer("mediaRating", IntOrZero(record, 76));
      break;
    case 2: {
      int64_t date = 0;
      SYSTEMTIME fields{};
      std::u16string year;
      if (ReadInt64(record, 49, &date) && DateFields(date, false, &fields)) year = lumi::FormatW(u"%4d", fields.wYear);
      ok = ok && Put(dict, "year", Text(year)) && Put(dict, "date", Text(DateText(record, 49, false))) &&
           integer("id", IntOrZero(record, 37)) && text("mediaName", 38) && text("mediaFullPath", 42) &&
           text("title", 39) && text("artist", 54) && text("album", 58) && text("genre", 52) &&
           Put(dict, "duration", Text(DurationText(record, 45))) && integer("mediaRating", IntOrZero(record, 46));
      break;
    }
    default: break;
  }
  if (!ok) {
    Py_DECREF(dict);
    return nullptr;
  }
  return dict;
}

// Returns the id of the record with this path, or 0 when the type is unknown, the library is
// missing or nothing is found. A script should therefore test for 0 before it uses the id.
int PyCatalyx::QueryMediaFileID(const char16_t* path, int record_type, int database) {
  const auto fields = FieldsOfType(record_type);
  if (!fields || !library_) return 0;
  CPySQLQueryEx query;
  query.BuildByField(record_type, fields->path, path);
  lumi::ComPtr<IMediaRecord> record;
  if (library_->QueryRecord(&query, record.ReleaseAndGetAddressOf(), database, 0) < 0 || !record) return 0;
  return IntOrZero(record.Get(), fields->id);
}

PyObject* PyCatalyx::QueryThumbNailByFilePathEx(const char16_t* path, int database, int size_class, int album_art) {
  DumpMsgW(u"[PyCatalyx][QueryThumbNailByFilePathEx] Enter");
  PyObject* dict = PyDict_New();
  if (!dict || !library_) return dict;
  // Command, store and blob field belong together and have to be changed as a set, since each
  // thumbnail store has its own blob field. Small is the default, also for size classes other than
  // 1, 2 and 3. A request for album art wins over the size class.
  int command = 79, store = kStoreThumbSmall, field = 271;
  if (album_art) {
    command = 83, store = kStoreAlbumArt, field = 263;
  } else if (size_class == 1) {
    command = 80, store = kStoreThumbMedium, field = 279;
  } else if (size_class == 2) {
    command = 81, store = kStoreThumbLarge, field = 286;
  } else if (size_class == 3) {
    command = 82, store = kStoreThumbMini, field = 293;
  }
  CPySQLQueryEx query;
  query.BuildFromQueryCmd(command, 0, 1, -1, -1, -1, -1, path, nullptr, -1);
  std::vector<uint8_t> blob;
  {
    // The library's event threads may need the interpreter lock meanwhile.
    PyThreadUnlock unlock;
    // No Python object may be touched in this block, because the interpreter lock is released. The
    // image is therefore copied into `blob` first and becomes a bytes object after the block.
    // `records` is declared after `unlock`, so it is destroyed first and the rows are let go while
    // the lock is still free.
    const auto records = Run(&query, database, store);
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (!records.empty() && records.front()->GetBlob(field, &bytes, &length) >= 0 && bytes && length > 0)
      blob.assign(bytes, bytes + length);
  }
  // Without image data the dictionary stays empty, so a script can test for the "thumbnail" key
  // instead of checking for an empty value.
  if (!blob.empty()) {
    if (!Put(dict, "size", PyLong_FromLong(static_cast<long>(blob.size()))) ||
        !Put(dict, "thumbnail", PyBytes_FromStringAndSize(reinterpret_cast<const char*>(blob.data()),
                                                          static_cast<Py_ssize_t>(blob.size())))) {
      Py_DECREF(dict);
      return nullptr;
    }
  }
  DumpMsgW(u"[PyCatalyx][QueryThumbNailByFilePathEx] Leave");
  return dict;
}

// Copies the known keys of a script dictionary into a record and returns 1, or 0 at the first
// value of a wrong type or out of range. Fields set before that point stay changed in the record,
// so callers must drop it on 0; Insert and Update do so and write nothing.
int PyCatalyx::DictToRecord(PyObject* dict, IMediaRecord* record) {
  if (!dict || !PyDict_Check(dict) || !record) return 0;
  int32_t type = 0;
  // PyDict_GetItemString returns a borrowed reference, so nothing is released in this method. The
  // pointer stays valid while the dictionary holds the value.
  PyObject* type_value = PyDict_GetItemString(dict, "RecordType");
  if (type_value && !Int32Of(type_value, &type)) return 0;
  enum Kind { kInt, kInt64, kText, kBlob };
  struct Field {
    const char* key;
    Kind kind;
    int32_t id;
  };
  // The keys are those the scripts use, and each is tied to its field number and value kind. A new
  // key needs just a new row, provided its kind is one of the four handled below.
  static const Field kPicture[] = {{"_id", kInt, 2},           {"mediaName", kText, 4},       {"title", kText, 5},
                                   {"folderPath", kText, 6},    {"mediaFullPath", kText, 7},   {"mediaSize", kInt64, 8},
                                   {"mediaFormat", kText, 9},   {"mediaRating", kInt, 10},     {"mediaDate", kInt64, 11},
                                   {"mediaAccessDate", kInt64, 12}, {"mediaModifyDate", kInt64, 13}, {"actor", kText, 16},
                                   {"mediaTag", kText, 17},     {"mediaYear", kInt, 18},       {"mediaCategory", kText, 20},
                                   {"isShare", kInt, 21}};
  static const Field kPlaylist[] = {
      {"mediaName", kText, 120}, {"mediaCount", kInt, 121}, {"mediaEntry", kText, 122}, {"Type", kInt, 119}};
  static const Field kThumbnail[] = {
      {"_id", kInt, 2}, {"mediaFullPath", kText, 129}, {"resolution", kInt, 130}, {"thumbnail", kBlob, 131}};
  const Field* fields = nullptr;
  size_t count = 0;
  // Tables exist for types 1, 8 and 16. With another type, or without a "RecordType" key, `count`
  // stays 0, the loop does not run and the result is 1 with the record untouched.
  if (type == 1) fields = kPicture, count = std::size(kPicture);
  if (type == 8) fields = kPlaylist, count = std::size(kPlaylist);
  if (type == 16) fields = kThumbnail, count = std::size(kThumbnail);
  for (size_t i = 0; i < count; ++i) {
    PyObject* value = PyDict_GetItemString(dict, fields[i].key);
    if (!value) continue;  // absent keys leave the field as it is
    HRESULT hr = S_OK;
    switch (fields[i].kind) {
      case kInt: {
        int32_t number = 0;
        if (!Int32Of(value, &number)) return 0;
        hr = record->SetInt(fields[i].id, number);
        break;
      }
      case kInt64: {
        int64_t number = 0;
        if (!Int64Of(value, &number)) return 0;
        hr = record->SetInt64(fields[i].id, number);
        break;
      }
      case kText: {
        std::u16string text;
        // The library takes the length as 32 bits, so a longer text is refused before the cast
        // could cut it down.
        if (!TextOf(value, &text) || text.size() > INT32_MAX) return 0;
        hr = record->SetString(fields[i].id, text.c_str(), static_cast<int32_t>(text.size()));
        break;
      }
      case kBlob: {
        // Only bytes objects and their subclasses pass; a bytearray or a str is refused. The
        // length limit has the same reason as for texts.
        if (!PyBytes_Check(value) || PyBytes_GET_SIZE(value) > INT32_MAX) return 0;
        hr = record->SetBlob(fields[i].id, reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(value)),
                             static_cast<int32_t>(PyBytes_GET_SIZE(value)));
        break;
      }
    }
    if (hr < 0) return 0;
  }
  return 1;
}

lumi::ComPtr<IMediaRecord> PyCatalyx::QueryRecordByID(PyObject* dict, int database) {
  lumi::ComPtr<IMediaRecord> record;
  if (!library_ || !dict || !PyDict_Check(dict)) return record;
  int32_t type = 0, id = 0;
  // Both keys must be present and fit into 32 bits. A missing key arrives as null, which Int32Of
  // refuses, so the method then returns an empty pointer without asking the library.
  if (!Int32Of(PyDict_GetItemString(dict, "RecordType"), &type) || !Int32Of(PyDict_GetItemString(dict, "_id"), &id))
    return record;
  CSQLQueryBasic query;
  query.BuildByID(type, id);
  // The pointer is reset on failure, so callers can test the record alone and need not know the
  // status. A query that succeeds without a row also comes back as an empty pointer.
  if (library_->QueryRecord(&query, record.ReleaseAndGetAddressOf(), database, 0) < 0) record.Reset();
  return record;
}

// Accepts one dictionary or a list of them. In a list each element is first turned into a complete
// record, and the library is called once after the loop, so an invalid element stops the insertion
// before anything is written.
int PyCatalyx::Insert(PyObject* items, int database) {
  if (!library_ || !items) return 0;
  // Creates an empty record of the dictionary's type and fills it. An empty pointer stands for any
  // failure, such as an element that is no dictionary, a missing type or a refused value.
  auto make = [&](PyObject* dict) {
    lumi::ComPtr<IMediaRecord> record;
    int32_t type = 0;
    if (!PyDict_Check(dict) || !Int32Of(PyDict_GetItemString(dict, "RecordType"), &type)) return record;
    if (library_->NewRecord(type, record.ReleaseAndGetAddressOf()) < 0 || !record ||
        !DictToRecord(dict, record.Get()))
      record.Reset();
    return record;
  };
  if (PyDict_Check(items)) {
    const auto record = make(items);
    return record ? ResultOf(library_->InsertRecord(record.Get(), database, 0)) : 0;
  }
  if (!PyList_Check(items)) return 0;
  std::vector<lumi::ComPtr<IMediaRecord>> records;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
    auto record = make(PyList_GET_ITEM(items, i));
    if (!record) return 0;  // one bad element: nothing is inserted
    records.push_back(std::move(record));
  }
  // The pointer list is a temporary that lives until the end of this statement, so its data stays
  // valid during the call. `records` keeps the records themselves alive. An empty script list
  // still makes the call, with a count of 0.
  return ResultOf(library_->InsertRecords(RawRecords(records).data(), static_cast<int32_t>(records.size()), 2, database, 0));
}

int PyCatalyx::Update(PyObject* items, int database) {
  if (!library_ || !items) return 0;
  if (PyDict_Check(items)) {
    // The stored record is read first and then changed by the dictionary. Keys that the script
    // leaves out therefore keep their stored values, and a partial dictionary is enough for an
    // edit.
    const auto record = QueryRecordByID(items, database);
    if (!record || !DictToRecord(items, record.Get())) return 0;
    return ResultOf(library_->UpdateRecord(record.Get(), database, 0));
  }
  if (!PyList_Check(items)) return 0;
  std::vector<lumi::ComPtr<IMediaRecord>> records;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
    PyObject* dict = PyList_GET_ITEM(items, i);
    if (!PyDict_Check(dict)) return 0;
    auto record = QueryRecordByID(dict, database);
    if (!record) continue;  // not found: left out
    // A record that exists but gets a value of the wrong kind ends the whole update. The batch is
    // written after the loop, so the elements before it are not written either.
    if (!DictToRecord(dict, record.Get())) return 0;
    records.push_back(std::move(record));
  }
  return ResultOf(library_->UpdateRecords(RawRecords(records).data(), static_cast<int32_t>(records.size()), 2, database, 0));
}

int PyCatalyx::Delete(PyObject* items, int database) {
  if (!library_ || !items) return 0;
  if (PyDict_Check(items)) {
    // For a single dictionary a record that is not found gives 0. In a list it is passed over, and
    // the result then depends on the batch call for the remaining ones.
    const auto record = QueryRecordByID(items, database);
    return record ? ResultOf(library_->DeleteRecord(record.Get(), database, 0)) : 0;
  }
  if (!PyList_Check(items)) return 0;
  std::vector<lumi::ComPtr<IMediaRecord>> records;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
    PyObject* dict = PyList_GET_ITEM(items, i);
    if (!PyDict_Check(dict)) return 0;
    if (auto record = QueryRecordByID(dict, database)) records.push_back(std::move(record));
  }
  return ResultOf(library_->DeleteRecords(RawRecords(records).data(), static_cast<int32_t>(records.size()), 2, database, 0));
}

// Sets one rating on the records named by an id list. The changes are made in memory first and
// written in one batch, so a record that refuses the value leaves the library as it was. Returns 0
// for an unknown type, a bad id list or a failed write.
int PyCatalyx::SetMediaRating(const char16_t* ids, int record_type, int rating, int database) {
  const auto fields = FieldsOfType(record_type);
  if (!library_ || !fields) return 0;
  CPySQLQueryEx query;
  query.BuildByField(record_type, fields->id, ids);
  if (!*query.GetSQL()) return 0;  // not an id list
  auto records = Run(&query, database, kStoreMedia);
  // Ids that match no record count as success, since there is nothing to change. Run also returns
  // no rows after a failed query, so that case ends here with 1 as well.
  if (records.empty()) return 1;
  std::vector<IMediaRecord*> raw;
  // `raw` holds plain pointers without ownership; `records` must outlive it, up to the end of the
  // update call.
  for (const auto& r : records) {
    if (r->SetInt(fields->rating, rating) < 0) return 0;
    raw.push_back(r.Get());
  }
  return ResultOf(library_->UpdateRecords(raw.data(), static_cast<int32_t>(raw.size()), 2, database, 0));
}

// Works like SetMediaRating up to the query: the type selects the id field, an empty SQL text
// gives 0, and no matching rows give 1. The rows found are then handed to the library in one
// delete call.
int PyCatalyx::DeleteMediaFiles(const char16_t* ids, int record_type, int database) {
  const auto fields = FieldsOfType(record_type);
  if (!library_ || !fields) return 0;
  CPySQLQueryEx query;
  query.BuildByField(record_type, fields->id, ids);
  if (!*query.GetSQL()) return 0;
  auto records = Run(&query, database, kStoreMedia);
  if (records.empty()) return 1;
  return ResultOf(library_->DeleteRecords(RawRecords(records).data(), static_cast<int32_t>(records.size()), 2, database, 0));
}

int PyCatalyx::GetITunesPlaylistCount() {
  int32_t count = 0;
  // Minus one marks a missing library or a failed call, so that 0 can mean that there are no
  // playlists.
  if (!library_ || library_->GetITunesPlaylistCount(&count) < 0) return -1;
  return count;
}

PyObject* PyCatalyx::GetITunesPlaylistByIndex(int index) {
  PyObject* dict = PyDict_New();
  if (!dict || !library_) return dict;
  ITunesPlaylistRecord record{};
  // The record is used only on a status of exactly 0, so other success codes are refused here, and
  // its own `valid` and `reserved2` marks must agree as well. Otherwise the script gets an empty
  // dictionary.
  if (library_->GetITunesPlaylist(index, &record) != 0 || record.valid != 1 || record.reserved2 != 0) return dict;
  if (!Put(dict, "id", PyLong_FromLong(record.id)) || !Put(dict, "count", PyLong_FromLong(record.trackCount)) ||
      !Put(dict, "name", Text(lumi::FixedText(record.name)))) {
    Py_DECREF(dict);
    return nullptr;
  }
  return dict;
}

int PyCatalyx::GetITunesMusicCountInPlaylist(int playlist) {
  int32_t count = 0;
  if (!library_ || library_->GetITunesTrackCount(playlist, &count) < 0) return -1;
  return count;
}

namespace {
PyObject* TrackDict(const ITunesTrackRecord& track) {
  PyObject* dict = PyDict_New();
  if (!dict) return nullptr;
  if (!Put(dict, "duration", PyLong_FromLong(track.duration)) || !Put(dict, "title", Text(lumi::FixedText(track.title))) ||
      !Put(dict, "mediaFullPath", Text(lumi::FixedText(track.fullPath))) ||
      !Put(dict, "album", Text(lumi::FixedText(track.album))) || !Put(dict, "artist", Text(lumi::FixedText(track.artist))) ||
      !Put(dict, "mediaAlbumArtist", Text(lumi::FixedText(track.albumArtist)))) {
    Py_DECREF(dict);
    return nullptr;
  }
  return dict;
}
}  // namespace

PyObject* PyCatalyx::GetMusicInfoByIndex(int playlist, int track) {
  if (!library_) return PyDict_New();
  ITunesTrackRecord record{};
  // As with playlists, any status other than 0 gives an empty dictionary and no exception.
  if (library_->GetITunesTrack(playlist, track, &record) != 0) return PyDict_New();
  return TrackDict(record);
}

PyObject* PyCatalyx::GetMusicInfoByCount(int playlist, int first, int count) {
  PyObject* list = PyList_New(0);
  if (!list || !library_ || count <= 0) return list;
  // The count is checked against the playlist before anything is allocated.
  int32_t tracks = 0;
  // A count above the playlist's size is refused and not shortened: asking for 50 tracks of a
  // playlist with 20 gives an empty list. Scripts should take the count from
  // GetITunesMusicCountInPlaylist first.
  if (library_->GetITunesTrackCount(playlist, &tracks) < 0 || count > tracks) return list;
  // The vector clears its records before the call, so an entry that the library leaves unfilled
  // does not hold random data.
  std::vector<ITunesTrackRecord> records(static_cast<size_t>(count));
  if (library_->GetITunesTracks(playlist, first, count, records.data()) < 0) return list;
  for (const auto& record : records) {
    if (!Append(list, TrackDict(record))) {
      Py_DECREF(list);
      return nullptr;
    }
  }
  return list;
}

int PyCatalyx::CreateiTunesPlaylist(const char16_t* name, PyObject* names) {
  if (!library_ || !name || !names || !PyList_Check(names)) return 0;
  // A list of 1024 names is accepted, and one of 1025 gives 0 without an exception. An element
  // that is no string gives 0 as well, but with TypeError set.
  if (PyList_GET_SIZE(names) > kMaxITunesNames) return 0;
  std::vector<std::u16string> texts;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(names); ++i) {
    std::u16string text;
    if (!TextOf(PyList_GET_ITEM(names, i), &text)) {
      PyErr_SetString(PyExc_TypeError, "Unicode string expected");
      return 0;
    }
    texts.push_back(std::move(text));
  }
  // The pointers are taken in a second pass, when `texts` no longer grows. Growing would move the
  // strings, and with short ones the characters are stored inside the string object, so pointers
  // taken earlier would be left dangling.
  std::vector<const char16_t*> pointers;
  for (const auto& t : texts) pointers.push_back(t.c_str());
  return ResultOf(library_->CreateITunesPlaylist(name, pointers.data(), static_cast<int32_t>(pointers.size())));
}

// ResultOf turns the library's status into 1 or 0, where any non-negative status counts as
// success. A missing library gives 0 too.
int PyCatalyx::DeleteiTunesPlaylist(int index) { return library_ ? ResultOf(library_->DeleteITunesPlaylist(index)) : 0; }
int PyCatalyx::LaunchiTunes() { return library_ ? ResultOf(library_->LaunchITunes()) : 0; }
// The library's status number is passed on as it is and not reduced to 1 or 0. Without a library
// the answer is 0.
int PyCatalyx::GetiTunesStatus() { return library_ ? library_->GetITunesStatus() : 0; }
