// lumireg: reads and writes the registry from the command line.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "types/text.h"

namespace {

// A command-line front end to the registry API. main picks a command by the first argument and
// hands it the remaining ones. Each command checks its arguments, splits the key name into a root
// and a sub key, then makes its registry calls. The parse helpers turn typed text into stored
// bytes for set, and FormatData turns stored bytes back into text for query. Exit codes are 0 for
// success, 1 when an operation fails and 2 when the command line is wrong.
constexpr char kUsage[] =
    "usage: lumireg query <KEY> [name]\n"
    "       lumireg set <KEY> <name> <type> <value>\n"
    "       lumireg delete <KEY> [name]\n"
    "       lumireg import <file|->\n"
    "       lumireg export <KEY> <file|->\n"
    "KEY   HKEY_LOCAL_MACHINE\\path (or HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKLM, HKCU, HKCR)\n"
    "name  a value name; \"\" or @ is the default value\n"
    "type  REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_QWORD, REG_BINARY, REG_NONE (REG_ optional)\n"
    "value decimal or 0x-hex for REG_DWORD/REG_QWORD, hex bytes (\"01,02,ff\") for binary types\n"
    "query with a name prints the value alone; without, one line per value\n"
    "(name, type, data) and one per subkey. delete without a name deletes the\n"
    "key and everything below it.\n";

// Returns the exit code, so a command can report and leave in a single return statement.
int Fail(const std::string& message) {
  std::cerr << "lumireg: " << message << "\n";
  return 1;
}

// Exit code 2 lets a script tell a mistyped command from a registry or file error, which gives 1.
// Both go to stderr and leave stdout to results.
int Usage(const std::string& message) {
  std::cerr << "lumireg: " << message << "\n" << kUsage;
  return 2;
}

// The registry functions take an empty name for the default value, so "@" becomes empty and an
// empty argument passes through as it is.
std::string ValueName(const std::string& arg) { return arg == "@" ? std::string() : arg; }

const char* TypeName(DWORD type) {
  switch (type) {
    case REG_NONE:
      return "REG_NONE";
    case REG_SZ:
      return "REG_SZ";
    case REG_EXPAND_SZ:
      return "REG_EXPAND_SZ";
    case REG_BINARY:
      return "REG_BINARY";
    case REG_DWORD:
      return "REG_DWORD";
    case REG_MULTI_SZ:
      return "REG_MULTI_SZ";
    case REG_QWORD:
      return "REG_QWORD";
    default:
      return "REG_UNKNOWN";
  }
}

// Case is ignored and the prefix is optional: "dword" becomes "DWORD", then "REG_DWORD".
// REG_MULTI_SZ is not in the list, so query can print that type but set refuses it.
bool ParseType(std::string name, DWORD& type) {
  name = lumi::AsciiUpper(name);
  if (name.compare(0, 4, "REG_") != 0) name = "REG_" + name;
  for (DWORD t : {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_QWORD}) {
    // Matching against TypeName keeps the accepted spellings the same as the printed ones.
    if (name == TypeName(t)) {
      type = t;
      return true;
    }
  }
  return false;
}

bool ParseNumber(const std::string& text, uint64_t max, uint64_t& out) {
  // strtoull accepts a sign and wraps negatives, so "-1" would otherwise pass as the largest
  // 64-bit number.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  // strtoull reports overflow through errno and leaves it alone on success, so an old value must
  // be cleared first.
  errno = 0;
  char* end = nullptr;
  // A bare "0x" is too short to count as hex. It is read as decimal, stops at the "x" and is
  // refused below. The base is picked here and not by strtoull, so "010" means 10 and not octal 8.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
  if (errno != 0 || !end || *end != '\0' || v > max) return false;
  out = v;
  return true;
}

// Separators are dropped before the digits are paired, so "01,02,ff" and "0102ff" both give three
// bytes. Empty text gives no bytes and succeeds. Bytes are appended, so the caller passes an empty
// string.
bool ParseHex(const std::string& text, std::string& out) {
  std::string digits;
  for (char c : text) {
    if (c == ',' || c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    digits += c;
  }
  // An odd count would leave half a byte at the end.
  if (digits.size() % 2) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return true;
}

std::string FormatData(DWORD type, const std::vector<BYTE>& data) {
  // A number whose stored size does not fit its type skips this branch and is shown as hex bytes
  // below.
  if ((type == REG_DWORD && data.size() == 4) || (type == REG_QWORD && data.size() == 8)) {
    // Zeroed first because a REG_DWORD fills just four of the eight bytes. On a little-endian
    // machine 2a 00 00 00 reads back as 42.
    uint64_t v = 0;
    std::memcpy(&v, data.data(), data.size());
    return std::to_string(v);
  }
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // Strings are stored with their terminator, as Set does; trailing NULs are cut so they do not
    // reach the output.
    std::string text(data.begin(), data.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }
  std::string out;
  // Two hex digits and the terminating NUL need three bytes.
  char buffer[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(buffer, sizeof(buffer), "%02x", data[i]);
    if (i) out += ',';
    out += buffer;
  }
  return out;
}

struct OpenedKey {
  HKEY key = nullptr;
  // Closes the key on every way out of a command. The handle stays null when opening failed, and
  // then there is nothing to close.
  ~OpenedKey() {
    if (key) RegCloseKey(key);
  }
};

bool SplitKey(const std::string& full, HKEY& root, std::string& sub_key) {
  return lumi::RegParseKeyName(full, root, sub_key);
}

int Query(const std::string& full, const std::vector<std::string>& rest) {
  HKEY root;
  std::string sub;
  if (!SplitKey(full, root, sub)) return Usage("unknown root key in \"" + full + "\"");
  OpenedKey key;
  LONG status = RegOpenKeyExA(root, sub.c_str(), 0, KEY_READ, &key.key);
  if (status != ERROR_SUCCESS) return Fail(full + ": " + lumi::RegErrorText(status));
  // Asks for the size with no buffer, then fetches the data. The second call writes the size
  // again, and the buffer is cut to it in case the value shrank in between.
  const auto read = [&](const std::string& name, DWORD& type, std::vector<BYTE>& data) {
    DWORD size = 0;
    LONG rc = RegQueryValueExA(key.key, name.c_str(), nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    data.resize(size);
    rc = RegQueryValueExA(key.key, name.c_str(), nullptr, &type, data.data(), &size);
    data.resize(size);
    return rc;
  };
  // With a name, the bare data is printed without name or type, so a script can use the output
  // directly.
  if (!rest.empty()) {
    const std::string name = ValueName(rest[0]);
    DWORD type = 0;
    std::vector<BYTE> data;
    status = read(name, type, data);
    if (status != ERROR_SUCCESS) return Fail(full + " \"" + rest[0] + "\": " + lumi::RegErrorText(status));
    std::cout << FormatData(type, data) << "\n";
    return 0;
  }
  for (DWORD i = 0;; ++i) {
    char name[16384];
    // The call takes the buffer size in and gives the name length back through this variable, so
    // it must be reset for each value.
    DWORD length = sizeof(name);
    DWORD type = 0;
    // Fetches name and type alone; the data is then read by name, through the same helper as a
    // single-value query.
    status = RegEnumValueA(key.key, i, name, &length, nullptr, &type, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return Fail(full + ": " + lumi::RegErrorText(status));
    std::vector<BYTE> data;
    status = read(name, type, data);
    if (status != ERROR_SUCCESS) return Fail(full + ": " + lumi::RegErrorText(status));
    // A length of zero marks the default value, which has no name to print.
    std::cout << (length ? name : "(default)") << "\t" << TypeName(type) << "\t" << FormatData(type, data) << "\n";
  }
  for (DWORD i = 0;; ++i) {
    char name[1024];
    DWORD length = sizeof(name);
    status = RegEnumKeyExA(key.key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) return Fail(full + ": " + lumi::RegErrorText(status));
    // The key is printed as the user typed it with the subkey added, so a line can be passed back
    // as <KEY>.
    std::cout << full << "\\" << name << "\n";
  }
  return 0;
}

int Set(const std::vector<std::string>& args) {
  if (args.size() != 4) return Usage("set needs <KEY> <name> <type> <value>");
  HKEY root;
  std::string sub;
  if (!SplitKey(args[0], root, sub)) return Usage("unknown root key in \"" + args[0] + "\"");
  DWORD type = 0;
  // Type and data are checked before the key is created, so a bad argument leaves the registry
  // unchanged.
  if (!ParseType(args[2], type)) return Usage("unknown type \"" + args[2] + "\"");
  std::string data;
  uint64_t number = 0;
  if (type == REG_DWORD) {
    // The limit refuses what 32 bits cannot hold: 4294967295 passes, 4294967296 is an error and
    // not cut to 0.
    if (!ParseNumber(args[3], 0xFFFFFFFFull, number)) return Usage("bad REG_DWORD value \"" + args[3] + "\"");
    const auto v = static_cast<DWORD>(number);
    data.assign(reinterpret_cast<const char*>(&v), sizeof(v));
  } else if (type == REG_QWORD) {
    if (!ParseNumber(args[3], ~0ull, number)) return Usage("bad REG_QWORD value \"" + args[3] + "\"");
    data.assign(reinterpret_cast<const char*>(&number), sizeof(number));
  } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
    data = args[3];
    // The terminator is part of the stored data and counts in the size: "abc" is written as four
    // bytes.
    data.push_back('\0');
  } else if (!ParseHex(args[3], data)) {
    return Usage("bad hex bytes \"" + args[3] + "\"");
  }
  OpenedKey key;
  // Opens the key or creates it when missing, so set needs no separate step to make a key.
  LONG status = RegCreateKeyExA(root, sub.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key.key, nullptr);
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExA(key.key, ValueName(args[1]).c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size()));
  }
  if (status != ERROR_SUCCESS) return Fail(args[0] + ": " + lumi::RegErrorText(status));
  return 0;
}

int Delete(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return Usage("delete needs <KEY> [name]");
  HKEY root;
  std::string sub;
  if (!SplitKey(args[0], root, sub)) return Usage("unknown root key in \"" + args[0] + "\"");
  LONG status;
  if (args.size() == 2) {
    OpenedKey key;
    // Opens without creating, so deleting a value under a missing key reports an error and leaves
    // no new key behind.
    status = RegOpenKeyExA(root, sub.c_str(), 0, KEY_SET_VALUE, &key.key);
    if (status == ERROR_SUCCESS) status = RegDeleteValueA(key.key, ValueName(args[1]).c_str());
  } else {
    // Catches an empty sub key and one made only of backslashes, such as "HKLM\\". Neither names a
    // key below the root, and the tree delete must not run on the root itself.
    if (sub.find_first_not_of('\\') == std::string::npos) return Fail("a root key cannot be deleted");
    status = RegDeleteTreeA(root, sub.c_str());
  }
  if (status != ERROR_SUCCESS) return Fail(args[0] + ": " + lumi::RegErrorText(status));
  return 0;
}

int Import(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage("import needs <file|->");
  std::ostringstream text;
  if (args[0] == "-") {
    text << std::cin.rdbuf();
  } else {
    // Binary mode hands the bytes to the importer unchanged, line ends included.
    std::ifstream in(args[0], std::ios::binary);
    if (!in) return Fail("cannot read " + args[0] + ": " + std::strerror(errno));
    text << in.rdbuf();
  }
  std::string error;
  if (!lumi::RegImportText(text.str(), error)) return Fail(args[0] + ": " + error);
  return 0;
}

int Export(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("export needs <KEY> <file|->");
  HKEY root;
  std::string sub;
  if (!SplitKey(args[0], root, sub)) return Usage("unknown root key in \"" + args[0] + "\"");
  std::string error;
  if (args[1] == "-") {
    // The text is built in full before printing, so a failed export writes nothing to stdout.
    std::string text;
    if (!lumi::RegExportText(root, sub, text, error)) return Fail(error);
    std::cout << text;
    return std::cout.good() ? 0 : Fail("cannot write to standard output");
  }
  if (!lumi::RegExportFile(root, sub, args[1], error)) return Fail(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no command");
  const std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "query") {
    // Query takes the key as a separate argument, so the count is checked here before args[0] is
    // used; the other commands check their own.
    if (args.empty() || args.size() > 2) return Usage("query needs <KEY> [name]");
    return Query(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
  }
  if (command == "set") return Set(args);
  if (command == "delete") return Delete(args);
  if (command == "import") return Import(args);
  if (command == "export") return Export(args);
  // Help that was asked for goes to stdout with exit code 0, unlike the usage text printed after
  // an error.
  if (command == "-h" || command == "--help" || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  return Usage("unknown command \"" + command + "\"");
}
