// .reg text: export of a subtree in a stable order, and an all-or-nothing
// import that parses the whole file before it writes anything.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "files/files.h"
#include "registry/registry_internal.h"
#include "types/text.h"

namespace lumi::registry {
namespace {

// Turns a registry subtree into .reg text and applies such text back. Export resolves the key,
// reads its tree under one read guard, then formats each value as quoted text, dword or hex bytes.
// Import first parses the whole text into an ordered list of Op records, where a syntax error is
// thrown as ParseError with its line number, and then replays the list into one write transaction
// per hive, committing after the last Op has succeeded. Both directions share the header text and
// the root indexes, which also select the hive.
constexpr char kHeader[] = "Windows Registry Editor Version 5.00";
constexpr char kOldHeader[] = "REGEDIT4";

// Accepts the long and the short root name in any letter case, so "hklm" and "HKEY_LOCAL_MACHINE"
// both give kLocalMachine. The result is used as an index into per-hive arrays, so callers must
// test for -1 first.
int RootOfName(std::string_view name) {
  static const struct {
    const char* long_name;
    const char* short_name;
    int root;
  } kRoots[] = {{"HKEY_CLASSES_ROOT", "HKCR", kClassesRoot},
                {"HKEY_CURRENT_USER", "HKCU", kCurrentUser},
                {"HKEY_LOCAL_MACHINE", "HKLM", kLocalMachine}};
  for (const auto& r : kRoots) {
    if (EqualsNoCase(name, r.long_name) || EqualsNoCase(name, r.short_name)) return r.root;
  }
  return -1;
}

// "ROOT\path" split into root index and path; -1 for an unknown root.
int SplitKeyName(std::string_view full, std::string_view& path) {
  const size_t slash = full.find('\\');
  path = slash == std::string_view::npos ? std::string_view() : full.substr(slash + 1);
  return RootOfName(full.substr(0, slash));
}

// --- export ----------------------------------------------------------------

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Writes bytes as comma-separated pairs of hex digits after prefix, wrapping with a trailing
// backslash that ParseValueData joins again. Empty data leaves just the prefix and a line end.
void AppendHex(std::string& out, std::string_view prefix, std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  out += prefix;
  // Counts the characters on the current line. With an 8-character prefix, each byte and its comma
  // add 3, so the 23rd byte reaches 8 + 69 = 77 and wraps; continuation lines start at 2 and wrap
  // after 25 bytes, 2 + 75 = 77.
  size_t column = prefix.size();
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
    column += 2;
    // The wrap test sits inside the comma branch, so a backslash is never written after the last
    // byte, where it would pull the next line into the data.
    if (i + 1 < bytes.size()) {
      out += ',';
      ++column;
      // Wrapped as regedit does, so long data stays readable.
      if (column > 76) {
        out += "\\\n  ";
        column = 2;
      }
    }
  }
  out += '\n';
}

std::string TypeTag(DWORD type) {
  char buffer[24];
  std::snprintf(buffer, sizeof(buffer), "hex(%x):", type);
  return buffer;
}

// Picks the most readable form that ParseValueData reads back to the same type. A REG_DWORD whose
// data is not exactly 4 bytes cannot be written as dword: and falls through to hex(4): with its
// raw bytes.
void AppendValue(std::string& out, const Value& value) {
  std::string line = value.name.empty() ? "@" : Quote(value.name);
  line += '=';
  if (value.type == REG_DWORD && value.data.size() == 4) {
    DWORD v;
    std::memcpy(&v, value.data.data(), 4);
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "dword:%08x", v);
    out += line + buffer + '\n';
  } else if (value.type == REG_SZ) {
    std::string_view text(value.data);
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    // The explicit length 3 puts the NUL itself into the search set; without it the set would end
    // after the line feed.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos) {
      out += line + Quote(text) + '\n';
    } else {
      // Line breaks cannot sit in a quoted string: written as hex(1), the
      // UTF-16LE form .reg files use for strings.
      std::u16string wide = Utf8ToUtf16(text);
      wide.push_back(u'\0');
      std::string bytes;
      // Low byte first: "a", line feed, "b" becomes 61,00,0a,00,62,00,00,00, the last pair being
      // the terminator.
      for (char16_t unit : wide) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
      }
      AppendHex(out, line + "hex(1):", bytes);
    }
  } else if (value.type == REG_BINARY) {
    AppendHex(out, line + "hex:", value.data);
  } else {
    AppendHex(out, line + TypeTag(value.type), value.data);
  }
}

// --- import ----------------------------------------------------------------

struct Op {
  // One parsed instruction, kept in file order because replay depends on it: kSet and kDeleteValue
  // act on the key of the latest kKey. Key operations use just root and path; name, type and data
  // belong to values, with an empty name for the default value.
  enum Kind { kKey, kDeleteKey, kSet, kDeleteValue } kind;
  int root;
  std::string path;
  std::string name;
  DWORD type = 0;
  std::string data;
};

class ParseError {
 public:
  ParseError(size_t line, std::string message) : text("line " + std::to_string(line) + ": " + message) {}
  std::string text;
};

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// The file as UTF-8 lines, whatever its encoding.
std::vector<std::string> SplitLines(const std::string& raw) {
  std::string text;
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF && static_cast<unsigned char>(raw[1]) == 0xFE) {
    std::u16string wide((raw.size() - 2) / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i) {
      wide[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 + 2 * i]) |
                                      (static_cast<unsigned char>(raw[3 + 2 * i]) << 8));
    }
    text = Utf16ToUtf8(wide);
  } else if (raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text = raw.substr(3);
  } else {
    text = raw;
  }
  std::vector<std::string> lines;
  size_t start = 0;
  // A final line break ends the last line; it does not start another.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Only a carriage return directly before the line end is removed. Blank lines are kept, so an
    // element's index plus 1 is its line number in the file.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Reads a quoted string at `pos` (on the opening quote) with the \\ and \"
// escapes; leaves `pos` after the closing quote.
std::string ParseQuoted(const std::string& line, size_t& pos, size_t line_no) {
  std::string out;
  // Starts by stepping over the opening quote. On a valid escape pos moves onto the escaped
  // character, so the append below copies that one and an escaped quote does not end the text.
  for (++pos; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (c == '"') {
      ++pos;
      return out;
    }
    if (c == '\\') {
      if (pos + 1 >= line.size() || (line[pos + 1] != '\\' && line[pos + 1] != '"')) {
        throw ParseError(line_no, "bad escape in quoted text (only \\\\ and \\\" are allowed)");
      }
      ++pos;
    }
    out += line[pos];
  }
  throw ParseError(line_no, "missing closing quote");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts one or two digits per byte, with blanks around them, so "1, 2f," gives the bytes 01 and
// 2f. Three digits in a row fail, because after two the next character must be a comma. Blank text
// is an empty value, not an error.
std::string ParseHexBytes(std::string_view text, size_t line_no) {
  std::string bytes;
  size_t pos = 0;
  const auto skip_space = [&] {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  };
  skip_space();
  if (pos == text.size()) return bytes;
  for (;;) {
    skip_space();
    int value = 0, digits = 0;
    while (pos < text.size() && HexDigit(text[pos]) >= 0 && digits < 2) {
      value = value * 16 + HexDigit(text[pos++]);
      ++digits;
    }
    if (digits == 0) throw ParseError(line_no, "bad hex byte list");
    bytes += static_cast<char>(value);
    skip_space();
    if (pos == text.size()) return bytes;
    if (text[pos] != ',') throw ParseError(line_no, "bad hex byte list");
    ++pos;
    skip_space();
    if (pos == text.size()) return bytes;  // a trailing comma
  }
}

DWORD ParseDword(std::string_view text, size_t line_no) {
  const std::string digits = Trim(text);
  // Eight hex digits are the most a 32-bit value can hold, so the multiplication below cannot
  // overflow; "10" gives 16.
  if (digits.empty() || digits.size() > 8) throw ParseError(line_no, "dword needs 1 to 8 hex digits");
  DWORD v = 0;
  for (char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) throw ParseError(line_no, "dword needs 1 to 8 hex digits");
    v = v * 16 + static_cast<DWORD>(d);
  }
  return v;
}

// Brings text to the stored REG_SZ form, cut at its first NUL and ended by exactly one, so
// imported strings match those written through the API calls.
std::string StoredString(std::string text) {
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  text.push_back('\0');
  return text;
}

// Parses the value part of a line (after '='); hex data may continue over
// the following lines (a trailing '\'), which `index` moves past.
void ParseValueData(const std::vector<std::string>& lines, size_t& index, const std::string& line, size_t pos,
                    Op& op) {
  // Taken before index moves, so an error in continued data names the line where the value starts.
  const size_t line_no = index + 1;
  const std::string rest = Trim(std::string_view(line).substr(pos));
  if (rest == "-") {
    op.kind = Op::kDeleteValue;
    return;
  }
  op.kind = Op::kSet;
  if (!rest.empty() && rest[0] == '"') {
    size_t p = 0;
    std::string text = ParseQuoted(rest, p, line_no);
    if (!Trim(std::string_view(rest).substr(p)).empty()) throw ParseError(line_no, "text after the closing quote");
    op.type = REG_SZ;
    op.data = StoredString(std::move(text));
    return;
  }
  const size_t colon = rest.find(':');
  if (colon == std::string::npos) throw ParseError(line_no, "unknown value format \"" + rest + "\"");
  const std::string tag = AsciiLower(rest.substr(0, colon));
  std::string data = rest.substr(colon + 1);
  if (tag == "dword") {
    const DWORD v = ParseDword(data, line_no);
    op.type = REG_DWORD;
    op.data.assign(reinterpret_cast<const char*>(&v), sizeof(v));
    return;
  }
  if (tag == "hex") {
    op.type = REG_BINARY;
  } else if (tag.size() > 5 && tag.compare(0, 4, "hex(") == 0 && tag.back() == ')') {
    // For "hex(2)" the tag has 6 characters, so 6 - 5 = 1 character is taken from position 4,
    // giving "2".
    const std::string number = tag.substr(4, tag.size() - 5);
    if (number.empty() || number.size() > 8 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return HexDigit(c) >= 0; })) {
      throw ParseError(line_no, "bad value type \"" + tag + "\"");
    }
    op.type = static_cast<DWORD>(std::stoul(number, nullptr, 16));
  } else {
    throw ParseError(line_no, "unknown value format \"" + tag + ":\"");
  }
  // Continuation lines: the data so far ends in a backslash.
  while (!data.empty() && data.back() == '\\') {
    // The backslash is removed before joining, so "01,02,\" followed by "  03" becomes "01,02,03".
    // Advancing index here also makes Parse skip the consumed lines.
    data.pop_back();
    if (index + 1 >= lines.size()) throw ParseError(line_no, "hex data continues past the end of the file");
    data += Trim(lines[++index]);
  }
  op.data = ParseHexBytes(data, line_no);
  if (op.type == REG_SZ) {
    // hex(1) holds UTF-16LE text; the stored form is UTF-8.
    std::u16string wide(op.data.size() / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i) {
      wide[i] = static_cast<char16_t>(static_cast<unsigned char>(op.data[2 * i]) |
                                      (static_cast<unsigned char>(op.data[2 * i + 1]) << 8));
    }
    // Cutting at the first NUL drops the terminator that export writes, before StoredString adds
    // the stored one.
    wide.erase(std::find(wide.begin(), wide.end(), u'\0'), wide.end());
    op.data = StoredString(Utf16ToUtf8(wide));
  }
}

// Walks the lines as a small state machine: the header must be the first line that is not blank,
// even before comments; then section lines set root and path, and value lines attach to them.
std::vector<Op> Parse(const std::string& raw) {
  const std::vector<std::string> lines = SplitLines(raw);
  std::vector<Op> ops;
  bool header = false;
  bool in_key = false;  // values may follow
  int root = -1;
  std::string path;
  for (size_t index = 0; index < lines.size(); ++index) {
    const size_t line_no = index + 1;
    const std::string line = Trim(lines[index]);
    if (line.empty()) continue;
    if (!header) {
      if (line != kHeader && line != kOldHeader) {
        throw ParseError(line_no, std::string("not a registry file (expected \"") + kHeader + "\")");
      }
      header = true;
      continue;
    }
    if (line[0] == ';') continue;
    if (line[0] == '[') {
      // This also rejects a lone "[", so the line has at least 2 characters and size() - 2 below
      // cannot wrap around.
      if (line.back() != ']') throw ParseError(line_no, "key name without closing ']'");
      std::string_view name = std::string_view(line).substr(1, line.size() - 2);
      const bool remove = !name.empty() && name[0] == '-';
      if (remove) name.remove_prefix(1);
      std::string_view sub;
      root = SplitKeyName(name, sub);
      if (root < 0) throw ParseError(line_no, "unknown root key in \"" + std::string(name) + "\"");
      path = std::string(sub);
      // Path parts are tested rather than the text, so "[-HKLM\]" is refused like "[-HKLM]".
      if (remove && SplitPath(path).empty()) throw ParseError(line_no, "a root key cannot be deleted");
      ops.push_back(Op{remove ? Op::kDeleteKey : Op::kKey, root, path, "", 0, ""});
      in_key = !remove;
      continue;
    }
    if (line[0] == '"' || line[0] == '@') {
      if (!in_key) throw ParseError(line_no, "value outside a key section");
      Op op{Op::kSet, root, path, "", 0, ""};
      size_t pos = 0;
      if (line[0] == '@') {
        pos = 1;
      } else {
        op.name = ParseQuoted(line, pos, line_no);
      }
      while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
      if (pos >= line.size() || line[pos] != '=') throw ParseError(line_no, "expected '=' after the value name");
      ParseValueData(lines, index, line, pos + 1, op);
      ops.push_back(std::move(op));
      continue;
    }
    throw ParseError(line_no, "unexpected text \"" + line + "\"");
  }
  if (!header) throw ParseError(1, std::string("not a registry file (expected \"") + kHeader + "\")");
  return ops;
}

}  // namespace
}  // namespace lumi::registry

namespace lumi {

using namespace registry;

bool RegParseKeyName(const std::string& full_name, HKEY& root, std::string& sub_key) {
  std::string_view path;
  const int index = SplitKeyName(full_name, path);
  if (index < 0) return false;
  root = PredefinedKey(index);
  sub_key = std::string(path);
  return true;
}

bool RegExportText(HKEY root, const std::string& sub_key, std::string& text, std::string& error) {
  try {
    KeyRef ref;
    LONG status = ResolveKey(root, ref);
    if (status == ERROR_SUCCESS) status = Access(ref, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS);
    std::string base;
    std::vector<TreeKey> tree;
    if (status == ERROR_SUCCESS) {
      // The lookup, the full path and the tree are read under one guard; formatting runs after it
      // is released.
      Hive::ReadGuard guard(*ref.hive);
      int64_t id = kRootKey;
      status = guard.FindKey(ref.id, sub_key, id);
      // root may be an open key deep in a hive, so the section names are built from the key's full
      // path instead of sub_key as given.
      if (status == ERROR_SUCCESS) status = guard.KeyPath(id, base);
      if (status == ERROR_SUCCESS) status = guard.ReadTree(id, tree);
    }
    if (status != ERROR_SUCCESS) {
      error = "cannot export \"" + sub_key + "\": " + RegErrorText(status);
      return false;
    }
    std::string out = std::string(kHeader) + "\n\n";
    const std::string prefix = std::string(RootName(ref.root)) + (base.empty() ? "" : "\\" + base);
    for (const TreeKey& key : tree) {
      out += "[" + prefix + (key.path.empty() ? "" : "\\" + key.path) + "]\n";
      for (const Value& value : key.values) AppendValue(out, value);
      out += '\n';
    }
    text = std::move(out);
    return true;
  } catch (const std::exception& e) {
    error = std::string("cannot export: ") + e.what();
    return false;
  }
}

bool RegImportText(const std::string& text, std::string& error) {
  try {
    std::vector<Op> ops;
    try {
      ops = Parse(text);
    } catch (const ParseError& e) {
      error = e.text;
      return false;
    }
    // One transaction per hive, taken in a fixed order so that two imports
    // never wait on each other.
    std::unique_ptr<Hive::WriteTxn> txns[kRootCount];
    std::shared_ptr<Hive> hives[kRootCount];
    for (const Op& op : ops) {
      if (!hives[op.root]) hives[op.root] = CurrentHive(op.root);
    }
    const auto fail = [&](int root, LONG status) {
      error = std::string("cannot import into ") + RootName(root) + ": " + RegErrorText(status);
      return false;
    };
    for (int root = 0; root < kRootCount; ++root) {
      // Hives that no Op names are skipped and not locked. A transaction that could not begin ends
      // the import before the first write.
      if (!hives[root]) continue;
      txns[root] = std::make_unique<Hive::WriteTxn>(*hives[root]);
      if (txns[root]->status() != ERROR_SUCCESS) return fail(root, txns[root]->status());
    }
    // Carries the id from the last kKey to the value Ops after it. Parse refuses values after a
    // delete section, so the id always belongs to the same root as the Op using it.
    int64_t key = kRootKey;
    for (const Op& op : ops) {
      Hive::WriteTxn& txn = *txns[op.root];
      LONG status = ERROR_SUCCESS;
      switch (op.kind) {
        case Op::kKey: {
          bool created = false;
          status = txn.CreateKey(kRootKey, op.path, key, created);
          break;
        }
        case Op::kDeleteKey: {
          int64_t id = kRootKey;
          status = txn.FindKey(kRootKey, op.path, id);
          if (status == ERROR_SUCCESS) {
            status = txn.DeleteTree(id, false);
          } else if (status == ERROR_FILE_NOT_FOUND) {
            status = ERROR_SUCCESS;  // already gone
          }
          break;
        }
        case Op::kSet:
          status = txn.SetValue(key, op.name, op.type, op.data);
          break;
        case Op::kDeleteValue:
          status = txn.DeleteValue(key, op.name);
          // Removing an absent value counts as done, so a file that deletes values can be imported
          // twice.
          if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
          break;
      }
      if (status != ERROR_SUCCESS) return fail(op.root, status);
    }
    // Reached only when every Op in every hive succeeded; an earlier return leaves all
    // transactions uncommitted.
    for (int root = 0; root < kRootCount; ++root) {
      if (!txns[root]) continue;
      const LONG status = txns[root]->Commit();
      if (status != ERROR_SUCCESS) return fail(root, status);
    }
    return true;
  } catch (const std::exception& e) {
    error = std::string("cannot import: ") + e.what();
    return false;
  }
}

bool RegExportFile(HKEY root, const std::string& sub_key, const std::string& path, std::string& error) {
  std::string text;
  if (!RegExportText(root, sub_key, text, error)) return false;
  if (!SaveFile(path, text)) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace lumi
