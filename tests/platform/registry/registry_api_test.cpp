// The Win32-style calls: values in both text forms, error codes, names,
// enumeration, deletion, the cache across a changed root, and threads.
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "registry_fixture.h"
#include "support/test_support.h"
#include "types/text.h"

namespace lumi::test {
namespace {

using RegistryApiTest = RegistryTest;

// Reads a value in two calls, as a caller with no known size would: the first passes no buffer and
// only learns the size, the second fills a buffer of that size. The size counts bytes in the wide
// form too. The result holds the raw bytes, including any terminator.
std::string QueryBytes(HKEY key, const char* name, bool wide, DWORD* type_out = nullptr) {
  DWORD type = 0, size = 0;
  std::u16string wname = Utf8ToUtf16(name);
  // Type and size are captured by reference, so the size set by the first call is the capacity
  // given to the second.
  auto query = [&](BYTE* data) {
    return wide ? RegQueryValueExW(key, wname.c_str(), nullptr, &type, data, &size)
                : RegQueryValueExA(key, name, nullptr, &type, data, &size);
  };
  EXPECT_EQ(ERROR_SUCCESS, query(nullptr));
  std::string data(size, '\0');
  EXPECT_EQ(ERROR_SUCCESS, query(reinterpret_cast<BYTE*>(data.data())));
  // The second call may change the size, so the result is cut to what was really returned.
  data.resize(size);
  if (type_out) *type_out = type;
  return data;
}

// One write and one read of a value, each through the A or the W call, with the exact bytes on
// both sides.
struct ValueCase {
  const char* label;
  DWORD type;
  bool write_wide;
  std::string written;  // bytes handed to RegSetValueEx
  bool read_wide;
  std::string expected;  // bytes RegQueryValueEx hands back
};

TEST_F(RegistryApiTest, ValuesComeBackInTheFormOfTheReadingCall) {
  const std::string dword = Bytes({0x0a, 0, 0, 0});
  const std::string utf8 = "h\xC3\xA9llo";  // "héllo"
  const std::u16string utf16 = u"h\u00e9llo";
  // The length is given because the text holds NULs; without it the string would end after the
  // first letter. The five bytes are a, NUL, b, NUL, NUL.
  const std::string multi = std::string("a\0b\0\0", 5);
  // Only REG_SZ is converted between the two forms, ends at its first NUL and gains a missing
  // terminator. The other types listed come back byte for byte, whichever call reads them.
  const ValueCase cases[] = {
      {"dword", REG_DWORD, false, dword, false, dword},
      {"dword read wide", REG_DWORD, false, dword, true, dword},
      {"sz A to A", REG_SZ, false, utf8 + '\0', false, utf8 + '\0'},
      {"sz A to W", REG_SZ, false, utf8 + '\0', true, WideBytes(utf16)},
      {"sz W to A", REG_SZ, true, WideBytes(utf16), false, utf8 + '\0'},
      {"sz W to W", REG_SZ, true, WideBytes(utf16), true, WideBytes(utf16)},
      {"sz without NUL gains one", REG_SZ, false, "abc", false, std::string("abc\0", 4)},
      {"sz cut at embedded NUL", REG_SZ, false, std::string("ab\0cd\0", 6), false, std::string("ab\0", 3)},
      {"empty sz", REG_SZ, false, "", true, WideBytes(u"")},
      {"binary", REG_BINARY, false, Bytes({1, 0, 0xff}), true, Bytes({1, 0, 0xff})},
      {"empty binary", REG_BINARY, true, "", false, ""},
      {"multi sz stays raw", REG_MULTI_SZ, false, multi, true, multi},
      {"qword", REG_QWORD, true, Bytes({1, 2, 3, 4, 5, 6, 7, 8}), false, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
  };
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Lumi\\Values");
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto* data = reinterpret_cast<const BYTE*>(c.written.data());
    const auto size = static_cast<DWORD>(c.written.size());
    // Every case writes the same value name, so each write must replace both the data and the type
    // of the case before it.
    ASSERT_EQ(ERROR_SUCCESS, c.write_wide ? RegSetValueExW(key, u"v", 0, c.type, data, size)
                                          : RegSetValueExA(key, "v", 0, c.type, data, size));
    DWORD type = 0;
    EXPECT_EQ(c.expected, QueryBytes(key, "v", c.read_wide, &type));
    EXPECT_EQ(c.type, type);
  }
}

TEST_F(RegistryApiTest, ErrorCodes) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Lumi");
  const DWORD ten = 10;
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ten), 4));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>("abcdef"), 7));

  // Starts as a non-null handle, so the check below proves that a failed open sets the output to
  // null.
  HKEY missing = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Nope", 0, KEY_READ, &missing));
  EXPECT_EQ(nullptr, missing);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, "Nope", nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueA(key, "Nope"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Nope"));

  // A short buffer: ERROR_MORE_DATA with the size needed, buffer untouched.
  char small[4] = {'x', 'x', 'x', 'x'};
  DWORD size = sizeof(small);
  // The text takes 7 bytes, six letters and the terminator, and the buffer has 4.
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size));
  EXPECT_EQ(7u, size);
  size = 2;
  // The wide form needs 7 units of 2 bytes, so 14 is reported although the value was written
  // through the A call.
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExW(key, u"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size));
  EXPECT_EQ(14u, size);
  // A buffer without a size pointer is refused, since the call couldn't know how much fits. The
  // query further up with neither is valid and got as far as looking for the name.
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegQueryValueExA(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(small), nullptr));
  // Null data is refused when the size says there are bytes to read.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegSetValueExA(key, "x", 0, REG_BINARY, nullptr, 4));

  // Rights the key was not opened with.
  HKEY read_only = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Lumi", 0, KEY_READ, &read_only));
  Track(read_only);
  // Rights are those asked for when opening, not those of the key: the same write succeeded
  // through the other handle. Deleting a value needs the right to set values as well.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExA(read_only, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ten), 4));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueA(read_only, "Count"));
  HKEY write_only = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Lumi", 0, KEY_SET_VALUE, &write_only));
  Track(write_only);
  // The reverse case: a handle opened only for setting values can't read them, not even their
  // size.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegQueryValueExA(write_only, "Count", nullptr, nullptr, nullptr, &size));

  // A closed handle is recognised, never reused.
  HKEY closed = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Lumi", 0, KEY_ALL_ACCESS, &closed));
  ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(closed));
  HKEY reopened = nullptr;
  // Opening the same key directly after the close gives a reused handle value the best chance to
  // show up.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Lumi", 0, KEY_ALL_ACCESS, &reopened));
  Track(reopened);
  EXPECT_NE(closed, reopened);
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(closed));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryValueExA(closed, "Count", nullptr, nullptr, nullptr, &size));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegSetValueExA(closed, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ten), 4));
  // A null handle gets the same error as a closed one.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryValueExA(nullptr, "Count", nullptr, nullptr, nullptr, &size));

  // A key deleted under an open handle.
  HKEY child = Create(HKEY_LOCAL_MACHINE, "Software\\Lumi\\Child");
  // Deleting a single key is refused while it has subkeys; here the child just created is in the
  // way.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Lumi"));  // has subkeys
  // The name is relative to the open key and differs in case from the one the child was created
  // with.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(key, "child"));
  // The child's handle was never closed, so it is still recognised, and the error says that the
  // key is gone instead of calling the handle invalid.
  EXPECT_EQ(ERROR_KEY_DELETED, RegSetValueExA(child, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ten), 4));
  EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueExA(child, "x", nullptr, nullptr, nullptr, &size));
}

TEST_F(RegistryApiTest, NamesAreCaseInsensitiveAndKeepTheirCase) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\MyApp");
  const DWORD one = 1, two = 2;
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Volume", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4));
  // The wide call with another spelling must reach the value just written, so this replaces 1 with
  // 2 and adds no second value.
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"VOLUME", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4));

  HKEY other = nullptr;
  DWORD disposition = 0;
  // The path begins with a backslash and has different case, yet it must open the key created
  // above. The disposition proves that no new one was made.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "\\SOFTWARE\\myapp", 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &other, &disposition));
  Track(other);
  EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
  DWORD value = 0, size = 4;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(other, "volume", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size));
  EXPECT_EQ(2u, value);

  char name[32];
  DWORD length = sizeof(name);
  // The length is both input and output: the buffer's capacity going in, the name's length coming
  // out. That is why it is set again before each call.
  ASSERT_EQ(ERROR_SUCCESS, RegEnumValueA(other, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  // The first spelling stays, although the later write used capitals.
  EXPECT_STREQ("Volume", name);
  length = sizeof(name);
  // Index 1 is already past the end, so the two writes left a single value.
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueA(other, 1, name, &length, nullptr, nullptr, nullptr, nullptr));
  length = sizeof(name);
  // The same holds for keys: the later SOFTWARE path did not rename the key.
  ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(HKEY_CURRENT_USER, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ("Software", name);
  // Case folding is ASCII only: É and é are different names.
  HKEY accented = Create(HKEY_CURRENT_USER, "Software\\\xC3\x89t\xC3\xA9");
  ASSERT_NE(nullptr, accented);
  HKEY lower = nullptr;
  // The two names differ only in the case of their first letter, U+00C9 against U+00E9, and the
  // lower-case one must not be found.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\\xC3\xA9t\xC3\xA9", 0, KEY_READ, &lower));
}

// Names that share long beginnings and differ (or differ only in case)
// past the first eight characters, or only in their length.
TEST_F(RegistryApiTest, LongNamesMatchWhateverTheirCaseAndOnlyThemselves) {
  // The key name is long as well, so the open below puts key lookup to the same test as value
  // lookup.
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\MyApp\\Renderer Settings For The Main Window");
  const struct {
    const char* written;
    DWORD value;
  } values[] = {{"VideoRendererTypeA", 1}, {"VIDEORENDERERTYPEB", 2}, {"videorenderertype", 3},
                {"VideoRendererTypeAB", 4}, {"VIDEORENDERERTYPEA", 5}};
  // Five writes make four values: the last name equals the first apart from its case, so its 5
  // replaces the 1.
  for (const auto& v : values) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, v.written, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.value), 4));
  }
  // The misses are a different last letter, a name one letter short of a stored one and a name one
  // letter too long, so neither a shared beginning nor an equal length is enough for a match.
  const struct {
    const char* read;
    DWORD value;  // 0: not there
  } reads[] = {{"videoRENDERERtypea", 5}, {"VideoRendererTypeb", 2}, {"VIDEORENDERERTYPE", 3},
               {"videorenderertypeAb", 4}, {"VideoRendererTypeC", 0}, {"VideoRendererTyp", 0},
               {"VideoRendererTypeABC", 0}};
  HKEY other = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\myapp\\RENDERER settings for the MAIN window", 0, KEY_READ,
                          &other));
  Track(other);
  for (const auto& r : reads) {
    DWORD value = 0, size = 4;
    const LONG status = RegQueryValueExA(other, r.read, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    // No stored value is 0, so 0 can mark a missing name. The next check also shows that a failed
    // read leaves the output at 0.
    EXPECT_EQ(r.value ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND, status) << r.read;
    EXPECT_EQ(r.value, value) << r.read;
  }
  // One letter more than the stored key name must be a miss.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\MyApp\\Renderer Settings For The Main Windows", 0, KEY_READ,
                          &other));
}

TEST_F(RegistryApiTest, Enumeration) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Enum");
  // Created out of order, so that the sorted result below can't come from the order of creation.
  for (const char* sub : {"beta", "Alpha", "gamma"}) Create(key, sub);
  const DWORD v = 7;
  for (const char* name : {"zeta", "Eta", "theta"}) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4));
  }
  // Subkeys in case-insensitive name order.
  std::vector<std::u16string> keys;
  // The loop has no count of its own and ends at ERROR_NO_MORE_ITEMS. Any other failure stops the
  // test, so it can't run forever on an error.
  for (DWORD i = 0;; ++i) {
    char16_t name[64];
    // Counted in characters and not in bytes, and reset for each key because the call overwrites
    // it with the length of the name.
    DWORD length = 64;
    FILETIME written{};
    const LONG status = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, &written);
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(ERROR_SUCCESS, status);
    EXPECT_EQ(WStrLen(name), length);
    // Only the upper half of the time is checked, enough to tell a real time from the zeroed
    // struct.
    EXPECT_NE(0u, written.dwHighDateTime);
    keys.emplace_back(name);
  }
  EXPECT_EQ((std::vector<std::u16string>{u"Alpha", u"beta", u"gamma"}), keys);
  // Values in creation order.
  std::vector<std::string> values;
  // The same walk over the values also fetches the type and data of each, so every round sets both
  // the name length and the data size afresh.
  for (DWORD i = 0;; ++i) {
    char name[64];
    DWORD length = 64, type = 0, data = 0, size = 4;
    const LONG status = RegEnumValueA(key, i, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(ERROR_SUCCESS, status);
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
    EXPECT_EQ(7u, data);
    values.emplace_back(name);
  }
  // Sorting would have put Eta first, so this order proves that values are listed as they were
  // created.
  EXPECT_EQ((std::vector<std::string>{"zeta", "Eta", "theta"}), values);

  // A name buffer too short: ERROR_MORE_DATA and the size needed with the NUL.
  char16_t name[4];
  DWORD length = 4;
  // Index 0 is Alpha, the first in sorted order. Its five letters and the terminator need 6
  // characters, and the buffer has 4.
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(6u, length);

  DWORD sub_keys = 0, max_key = 0, count = 0, max_name = 0, max_data = 0;
  // The greatest name lengths leave out the terminator, unlike the size reported for a short
  // buffer, so a caller adds one to each. The greatest data size is in bytes, 4 for a DWORD.
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &sub_keys, &max_key, nullptr, &count,
                                            &max_name, &max_data, nullptr, nullptr));
  EXPECT_EQ(3u, sub_keys);
  EXPECT_EQ(5u, max_key);  // "Alpha", "gamma"
  EXPECT_EQ(3u, count);
  EXPECT_EQ(5u, max_name);  // "theta"
  EXPECT_EQ(4u, max_data);
}

TEST_F(RegistryApiTest, DeletingKeysAndTrees) {
  HKEY app = Create(HKEY_CURRENT_USER, "App");
  // One call creates the whole path: A and Deep come into being with Deeper.
  Create(HKEY_CURRENT_USER, "App\\A\\Deep\\Deeper");
  Create(HKEY_CURRENT_USER, "App\\B");
  ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, "App\\A\\Deep", "x", 1));
  ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, "App", "keep", 1));

  // With a subkey named, the tree call removes that key along with all below it. The path's case
  // doesn't matter, and the parent's own value must survive.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeA(HKEY_CURRENT_USER, "app\\a"));
  HKEY gone = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_CURRENT_USER, "App\\A\\Deep", 0, KEY_READ, &gone));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_CURRENT_USER, "App\\A", 0, KEY_READ, &gone));
  DWORD out = 0;
  EXPECT_TRUE(RegReadDword(HKEY_CURRENT_USER, "App", "keep", out));

  // Without a subkey the tree call empties the key and leaves it.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeA(app, nullptr));
  // This call was given the handle of App and no subkey, so both the value and the remaining
  // subkey B must be gone while App itself can still be opened.
  EXPECT_FALSE(RegReadDword(HKEY_CURRENT_USER, "App", "keep", out));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_CURRENT_USER, "App\\B", 0, KEY_READ, &gone));
  HKEY still = nullptr;
  EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "App", 0, KEY_READ, &still));
  Track(still);

  // Allowed now because App has no subkeys left; with B still below it, this would be refused.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CURRENT_USER, u"App"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_CURRENT_USER, "App", 0, KEY_READ, &gone));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_CURRENT_USER, ""));  // never the root
}

// The helpers take a root, a path and a name, and need no open handle. Writing creates the missing
// keys on the path.
TEST_F(RegistryApiTest, OneShotHelpers) {
  ASSERT_TRUE(RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\Lumi\\Engine", "Buffers", 12));
  ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Lumi\\Engine", "Skin", "Blue \xE2\x98\x85"));
  DWORD dword = 0;
  std::string text;
  // Path and name are both spelled in another case than the one written.
  EXPECT_TRUE(RegReadDword(HKEY_LOCAL_MACHINE, "software\\lumi\\engine", "BUFFERS", dword));
  EXPECT_EQ(12u, dword);
  EXPECT_TRUE(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Lumi\\Engine", "Skin", text));
  EXPECT_EQ("Blue \xE2\x98\x85", text);
  // Wrong type or missing: false, output untouched.
  dword = 99;
  // 99 is a value stored nowhere here, so it would show if a failed read changed the output. The
  // first read finds a string where a DWORD is wanted, the second finds no key.
  EXPECT_FALSE(RegReadDword(HKEY_LOCAL_MACHINE, "Software\\Lumi\\Engine", "Skin", dword));
  EXPECT_FALSE(RegReadDword(HKEY_LOCAL_MACHINE, "Software\\Lumi\\Nope", "Buffers", dword));
  EXPECT_EQ(99u, dword);
  EXPECT_FALSE(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Lumi\\Engine", "Buffers", text));
  // The hives are separate.
  EXPECT_FALSE(RegReadDword(HKEY_CURRENT_USER, "Software\\Lumi\\Engine", "Buffers", dword));
  // The same path exists under HKEY_LOCAL_MACHINE alone, so neither of the other roots may answer
  // for it.
  EXPECT_FALSE(RegReadDword(HKEY_CLASSES_ROOT, "Software\\Lumi\\Engine", "Buffers", dword));

  // Cached reads follow every write.
  for (DWORD i = 0; i < 5; ++i) {
    // Each round writes a new number and reads it at once; a cached answer from the round before
    // would be one too low.
    ASSERT_TRUE(RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\Lumi\\Engine", "Buffers", i));
    ASSERT_TRUE(RegReadDword(HKEY_LOCAL_MACHINE, "Software\\Lumi\\Engine", "Buffers", dword));
    EXPECT_EQ(i, dword);
  }
}

// RegQueryKeyValueA answers what opening the key, querying and closing
// answer: the bytes, type and size, and every error code.
TEST_F(RegistryApiTest, OneReadOfAKeyValueAnswersAsOpenQueryAndClose) {
  // The key is written and closed first, so that both ways of reading start without an open handle
  // to it.
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Lumi\\Read");
  const DWORD seven = 7;
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), 4));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>("abcdef"), 7));
  RegCloseKey(key);
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(HKEY_CURRENT_USER, "AtRoot", 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&seven), 4));
  // One read, with the buffer size that is offered to both ways of reading.
  struct Case {
    const char* sub_key;
    const char* name;
    DWORD buffer;
  } cases[] = {
      {"Software\\Lumi\\Read", "Count", 4},   // a DWORD
      {"software\\lumi\\read", "COUNT", 8},   // names without case, a larger buffer
      {"Software\\Lumi\\Read", "Name", 16},   // text
      {"Software\\Lumi\\Read", "Name", 4},    // too short: ERROR_MORE_DATA and the size
      {"Software\\Lumi\\Read", "Missing", 4}, // no such value
      {"Software\\Lumi\\Nope", "Count", 4},   // no such key
      {"", "AtRoot", 4},                         // the root itself
      {nullptr, "AtRoot", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.sub_key ? c.sub_key : "(null)") << " " << c.name << " " << c.buffer);
    // Both buffers are zeroed and compared over all 16 bytes, so a write past the value, or a
    // partial copy into a short buffer, shows as a difference.
    BYTE expected[16] = {}, got[16] = {};
    DWORD expected_type = 0, got_type = 0, expected_size = c.buffer, got_size = c.buffer;
    HKEY opened = nullptr;
    // The open, query and close sequence gives the expected answer. If the open fails, its error
    // is what the single call has to return.
    LONG expected_rc = RegOpenKeyExA(HKEY_CURRENT_USER, c.sub_key, 0, KEY_READ, &opened);
    if (expected_rc == ERROR_SUCCESS) {
      expected_rc = RegQueryValueExA(opened, c.name, nullptr, &expected_type, expected, &expected_size);
      RegCloseKey(opened);
    }
    const LONG got_rc = RegQueryKeyValueA(HKEY_CURRENT_USER, c.sub_key, c.name, &got_type, got, &got_size);
    EXPECT_EQ(got_rc, expected_rc);
    // Type and size are compared only where the query reports them; after a missing key or value
    // just the error code has to agree.
    if (expected_rc == ERROR_SUCCESS || expected_rc == ERROR_MORE_DATA) {
      EXPECT_EQ(got_type, expected_type);
      EXPECT_EQ(got_size, expected_size);
      EXPECT_EQ(0, std::memcmp(got, expected, sizeof got));
    }
  }
  // The answers worked out by hand for the first and the short read.
  DWORD value = 0, size = 4, type = 0;
  // Comparing the two ways can't find a mistake that they share, so these results are also checked
  // against fixed numbers.
  ASSERT_EQ(ERROR_SUCCESS, RegQueryKeyValueA(HKEY_CURRENT_USER, "Software\\Lumi\\Read", "Count", &type,
                                             reinterpret_cast<BYTE*>(&value), &size));
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  BYTE text[4];
  size = sizeof text;
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryKeyValueA(HKEY_CURRENT_USER, "Software\\Lumi\\Read", "Name", &type, text, &size));
  // Six letters and the terminator, as written above.
  EXPECT_EQ(size, 7u);
  // A null root is refused before the path matters.
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryKeyValueA(nullptr, "Software", "Count", &type, text, &size));
}

TEST_F(RegistryApiTest, PredefinedKeysAndViewFlags) {
  HKEY same = nullptr;
  // An empty path on a predefined key returns that key itself and not a new handle.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &same));
  EXPECT_EQ(HKEY_LOCAL_MACHINE, same);
  // Closing a predefined key succeeds but has no effect, as the write through it on the next line
  // shows.
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_LOCAL_MACHINE));
  ASSERT_TRUE(RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\Lumi", "x", 3));
  // The 64-bit and 32-bit view flags are accepted but lead to the same key, so both must find the
  // 3 written without a flag.
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Lumi", 0, KEY_READ | view, &key));
    Track(key);
    DWORD value = 0, size = 4;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "x", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size));
    EXPECT_EQ(3u, value);
  }
  // The machine's hives sit in a folder apart from the user's. Each of the three roots has been
  // written to before its file is looked for.
  const std::string hklm = root_ + "/machine/registry/hklm.db";
  const std::string hkcu = root_ + "/registry/hkcu.db";
  ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, "a", "b", 1));
  ASSERT_TRUE(RegWriteDword(HKEY_CLASSES_ROOT, "a", "b", 1));
  EXPECT_EQ(0, access(hklm.c_str(), F_OK));
  EXPECT_EQ(0, access(hkcu.c_str(), F_OK));
  EXPECT_EQ(0, access((root_ + "/machine/registry/hkcr.db").c_str(), F_OK));
}

TEST_F(RegistryApiTest, CacheFollowsAChangedRoot) {
  ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, "Settings", "Level", 1));
  HKEY first_root_key = Create(HKEY_CURRENT_USER, "Settings");
  DWORD value = 0;
  // Reads the value once under the first root, so that a cached 1 exists when the root changes.
  ASSERT_TRUE(RegReadDword(HKEY_CURRENT_USER, "Settings", "Level", value));

  const std::string second = MakeTempDir("root2");
  setenv("LUMIDISC_ROOT", second.c_str(), 1);
  // The second root is empty, so an answer here could only be the cached value of the first one.
  EXPECT_FALSE(RegReadDword(HKEY_CURRENT_USER, "Settings", "Level", value));
  ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, "Settings", "Level", 2));
  // A handle keeps the hive it was opened in.
  DWORD size = 4;
  // The handle was opened under the first root and still reads 1 there, although the same path now
  // holds 2 in the second.
  ASSERT_EQ(ERROR_SUCCESS,
            RegQueryValueExA(first_root_key, "Level", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size));
  EXPECT_EQ(1u, value);

  setenv("LUMIDISC_ROOT", root_.c_str(), 1);
  // Back in the first root, the 2 written to the other one must not show.
  ASSERT_TRUE(RegReadDword(HKEY_CURRENT_USER, "Settings", "Level", value));
  EXPECT_EQ(1u, value);
}

// Four threads create and write the same key at once through handles of their own, and afterwards
// every value must be there.
TEST_F(RegistryApiTest, ThreadsWritingOneKeyLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it. The failure
    // count is shared by reference, which is why it is atomic.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kEach; ++i) {
        HKEY key = nullptr;
        LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, "Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        // Each pair of numbers gives its own value as long as kEach stays below 1000: thread 2 in
        // round 7 writes 2007 under t2_7. A mix-up between threads would show in the read below.
        const DWORD value = static_cast<DWORD>(t * 1000 + i);
        const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
        if (status == ERROR_SUCCESS) {
          status = RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
        }
        DWORD back = 0;
        // Reading back at once, while the other threads write, checks that the cache never hides a
        // thread's own finished write.
        if (status != ERROR_SUCCESS || !RegReadDword(HKEY_CURRENT_USER, "Shared", name, back) || back != value) {
          ++failures;
        }
        RegCloseKey(key);
      }
    });
  }
  // All threads must have ended before the failures and the values are counted.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  HKEY key = Create(HKEY_CURRENT_USER, "Shared");
  DWORD count = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                                            nullptr, nullptr, nullptr));
  // 4 threads with 50 names each leave 200 values. Fewer would mean that one thread's write had
  // undone another's.
  EXPECT_EQ(static_cast<DWORD>(kThreads * kEach), count);
}

}  // namespace
}  // namespace lumi::test
