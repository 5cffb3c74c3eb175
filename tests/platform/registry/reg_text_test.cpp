// .reg text: every value form, a stable export, the round trip, deletions
// and the all-or-nothing refusal of a malformed file.
#include "registry_fixture.h"
#include "types/text.h"

namespace lumi::test {
namespace {

using RegTextTest = RegistryTest;

// The input differs on purpose from what an export produces: a comment line, values out of order,
// upper-case hex digits, a different wrap of the long hex value and the short root name HKCU.
const char kImport[] =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "; settings of the engine\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Lumi]\n"
    "\"Count\"=dword:0000000A\n"
    "\"Path\"=\"C:\\\\Program Files\\\\Lumi \\\"beta\\\"\"\n"
    "@=\"default text\"\n"
    "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,\\\n"
    "  18,19,1a,1b,1c,1d,1e,1f\n"
    "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\n"
    "\"Lines\"=hex(1):61,00,0a,00,62,00,00,00\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Lumi\\Sub]\n"
    "\"Inner\"=dword:00000001\n"
    "\n"
    "[HKCU\\Software\\Lumi]\n"
    "\"User\"=\"me\"\n";

// Sorted by name, default value first; long hex wrapped after column 76.
const char kExport[] =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Lumi]\n"
    "@=\"default text\"\n"
    "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
    "  16,17,18,19,1a,1b,1c,1d,1e,1f\n"
    "\"Count\"=dword:0000000a\n"
    "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\n"
    "\"Lines\"=hex(1):61,00,0a,00,62,00,00,00\n"
    "\"Path\"=\"C:\\\\Program Files\\\\Lumi \\\"beta\\\"\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Lumi\\Sub]\n"
    "\"Inner\"=dword:00000001\n"
    "\n";

// Imports the text, checks single values, and then compares whole exports, so that both parsing
// and the exact output format are covered.
TEST_F(RegTextTest, ImportExportRoundTrip) {
  std::string error;
  ASSERT_TRUE(RegImportText(kImport, error)) << error;

  DWORD count = 0;
  std::string text;
  EXPECT_TRUE(RegReadDword(HKEY_LOCAL_MACHINE, "Software\\Lumi", "Count", count));
  EXPECT_EQ(10u, count);
  EXPECT_TRUE(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Lumi", "Path", text));
  EXPECT_EQ("C:\\Program Files\\Lumi \"beta\"", text);
  // An empty value name reads the key's default value, written as @ in the text.
  EXPECT_TRUE(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Lumi", "", text));
  EXPECT_EQ("default text", text);
  // This value is given as hex(1), the raw UTF-16LE bytes of a string. The units 0061, 000A and
  // 0062 with a closing 0000 read back as a, newline, b, and the export keeps the hex form.
  EXPECT_TRUE(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Lumi", "Lines", text));
  EXPECT_EQ("a\nb", text);
  EXPECT_TRUE(RegReadString(HKEY_CURRENT_USER, "Software\\Lumi", "User", text));
  EXPECT_EQ("me", text);

  std::string exported;
  // The path is given in lower case, yet the export must show the names as they were created. The
  // value under HKEY_CURRENT_USER is not part of it.
  ASSERT_TRUE(RegExportText(HKEY_LOCAL_MACHINE, "software\\lumi", exported, error)) << error;
  EXPECT_EQ(kExport, exported);

  // Back in from the exported text, the same text comes out again.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software"));
  // The tree was deleted just before, so whatever the next export holds can come only from the
  // exported text.
  ASSERT_TRUE(RegImportText(exported, error)) << error;
  std::string again;
  ASSERT_TRUE(RegExportText(HKEY_LOCAL_MACHINE, "Software\\Lumi", again, error)) << error;
  EXPECT_EQ(kExport, again);

  // An open handle exports its own subtree under its full name.
  HKEY sub = Create(HKEY_LOCAL_MACHINE, "Software\\Lumi\\Sub");
  // The empty path means the handle's own key, and the heading still has to give the full path
  // from the root.
  ASSERT_TRUE(RegExportText(sub, "", again, error)) << error;
  EXPECT_EQ(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Lumi\\Sub]\n\"Inner\"=dword:00000001\n\n",
      again);

  EXPECT_FALSE(RegExportText(HKEY_LOCAL_MACHINE, "Software\\Nope", again, error));
  EXPECT_NE(std::string::npos, error.find("Software\\Nope")) << error;
}

TEST_F(RegTextTest, DeletionLines) {
  std::string error;
  ASSERT_TRUE(RegImportText(kImport, error)) << error;
  // The lines end in CRLF here, unlike those of kImport. Deleting a key or a value that doesn't
  // exist is no error, so the import still succeeds.
  ASSERT_TRUE(RegImportText("Windows Registry Editor Version 5.00\r\n\r\n"
                            "[-HKEY_LOCAL_MACHINE\\Software\\Lumi\\Sub]\r\n\r\n"
                            "[-HKEY_LOCAL_MACHINE\\Software\\Never\\There]\r\n\r\n"
                            "[HKEY_LOCAL_MACHINE\\Software\\Lumi]\r\n"
                            "\"Count\"=-\r\n"
                            "\"Missing\"=-\r\n",
                            error))
      << error;
  HKEY gone = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Lumi\\Sub", 0, KEY_READ, &gone));
  DWORD count = 0;
  std::string text;
  EXPECT_FALSE(RegReadDword(HKEY_LOCAL_MACHINE, "Software\\Lumi", "Count", count));
  // Naming a key without a minus sign only selects it: Count is gone, but Path must still be
  // there.
  EXPECT_TRUE(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Lumi", "Path", text));
}

TEST_F(RegTextTest, Utf16FileWithBom) {
  const std::u16string wide =
      u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Wide]\r\n\"Name\"=\"\u00e9t\u00e9\"\r\n";
  // The two bytes are the UTF-16 little-endian mark, so each unit follows with its low byte first:
  // U+00E9 is stored as E9 00. Reading the value gives UTF-8, where the same letter is C3 A9.
  std::string raw = "\xFF\xFE";
  for (char16_t unit : wide) {
    raw += static_cast<char>(unit & 0xFF);
    raw += static_cast<char>(unit >> 8);
  }
  std::string error, text;
  ASSERT_TRUE(RegImportText(raw, error)) << error;
  EXPECT_TRUE(RegReadString(HKEY_CURRENT_USER, "Wide", "Name", text));
  EXPECT_EQ("\xC3\xA9t\xC3\xA9", text);
}

// A line to put after the sound ones, and a piece of the message that it must cause.
struct Malformed {
  const char* bad_line;
  const char* message_part;
};

TEST_F(RegTextTest, MalformedFileImportsNothingAndNamesTheLine) {
  // Lines 1-4 are sound; line 5 is not.
  const std::string good =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Good]\n\"a\"=dword:00000001\n";
  const Malformed cases[] = {
      {"[HKEY_NOWHERE\\X]", "unknown root key"},
      {"[HKEY_CURRENT_USER\\X", "closing ']'"},
      {"[-HKEY_CURRENT_USER]", "root key cannot be deleted"},
      {"\"b\"=dword:xyz", "hex digits"},
      {"\"b\"=dword:123456789", "hex digits"},
      {"\"b\"=dword:", "hex digits"},
      {"\"b\"=hex:01,zz", "hex byte"},
      {"\"b\"=hex(q):01", "bad value type"},
      {"\"b\"=\"unterminated", "closing quote"},
      {"\"b\"=\"bad \\n escape\"", "bad escape"},
      {"\"b\"=\"x\" trailing", "after the closing quote"},
      {"\"b\"=qword:1", "unknown value format"},
      {"\"b\" dword:1", "expected '='"},
      {"just text", "unexpected text"},
      {"\"b\"=hex:01,\\", "past the end"},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.bad_line);
    std::string error;
    EXPECT_FALSE(RegImportText(good + c.bad_line + "\n", error));
    // A search that may match only at position 0, so the message has to begin with the line
    // number.
    EXPECT_EQ(0u, error.rfind("line 5: ", 0)) << error;
    EXPECT_NE(std::string::npos, error.find(c.message_part)) << error;
    DWORD a = 0;
    EXPECT_FALSE(RegReadDword(HKEY_CURRENT_USER, "Good", "a", a));
  }
  const struct {
    const char* text;
    const char* line;
  } whole_files[] = {
      {"REGEDIT5\n[HKEY_CURRENT_USER\\Good]\n", "line 1: "},
      {"", "line 1: "},
      {"Windows Registry Editor Version 5.00\n\n\"a\"=dword:1\n", "line 3: "},
      {"Windows Registry Editor Version 5.00\n[-HKEY_CURRENT_USER\\X]\n\"a\"=dword:1\n", "line 3: "},
  };
  for (const auto& c : whole_files) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(RegImportText(c.text, error));
    EXPECT_EQ(0u, error.rfind(c.line, 0)) << error;
  }
}

}  // namespace
}  // namespace lumi::test
