// CShellMessenger: folders, the bytes it writes, what it reads back.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "PyHubnote/shell_messenger.h"
#include "paths/paths.h"
#include "support/test_support.h"
#include "sync/clock.h"
#include "types/text.h"

namespace {

using lumi::test::ReadFile;
using lumi::test::WriteFile;

// Calendar seconds worked out by hand: 2027-01-01 00:00:00 UTC is
// (57 * 365 + 14 leap days) * 86400 = 1798761600.
constexpr int64_t k20261231 = 1798761600 - 86400;   // 2026-12-31 00:00:00
// Going back 365 days from 2027-01-01 gives 2026-01-01, and June 15 is 165 days later
// (31+28+31+30+31+14).
constexpr int64_t k20260615 = 1798761600 - 365 * 86400 + 165 * 86400;  // 2026-06-15 00:00:00

// The declaration and namespace text that the exact comparisons below expect at the head of a
// written document.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-16\"?>";
const std::string kNs =
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";

// The bytes of a written file: byte-order mark and UTF-16LE.
std::string Utf16File(const std::string& text) {
  // The units are copied in host byte order, which matches the FF FE mark on a little-endian
  // machine.
  const std::u16string wide = lumi::Utf8ToUtf16(text);
  std::string bytes("\xFF\xFE", 2);
  bytes.append(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
  return bytes;
}

// Reverses Utf16File. Bytes without the mark give a readable phrase instead of text, so a failed
// comparison shows the cause.
std::string Utf16FileText(const std::string& bytes) {
  if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE", 2) != 0) return "no byte-order mark";
  std::u16string wide((bytes.size() - 2) / 2, u'\0');
  memcpy(&wide[0], bytes.data() + 2, wide.size() * 2);
  return lumi::Utf16ToUtf8(wide);
}

// A folder that does not exist lists as empty, so an empty result means "no files", not that the
// folder is there.
std::set<std::string> List(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.insert(entry->d_name);
    }
    closedir(dir);
  }
  return names;
}

std::string U8(const char16_t* text) { return lumi::Utf16ToUtf8(text); }

// Gives each case a fresh root through the LUMIDISC_ROOT environment variable and puts the old
// value back afterwards. Paths are worked out after the variable is set, so no case sees another's
// files.
class ShellMessengerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A root of its own, also when the cases share one process.
    saved_root_ = getenv("LUMIDISC_ROOT") ? getenv("LUMIDISC_ROOT") : "";
    setenv("LUMIDISC_ROOT", lumi::test::MakeTempDir("case").c_str(), 1);
    local_ = lumi::KnownFolderPath(lumi::KnownFolder::LocalAppData);
    // The messenger does not create this folder itself. Without it the writers answer 0, as a case
    // below shows.
    ASSERT_TRUE(lumi::EnsureFolder(local_ + "/Ardentis/Palmetry"));
    root_ = local_ + "/Ardentis/Palmetry/Orbisto 2.0";
  }
  std::string Messages() { return root_ + "/Messages"; }
  std::string Controls() { return root_ + "/Controls"; }

  void TearDown() override { setenv("LUMIDISC_ROOT", saved_root_.c_str(), 1); }

  std::string saved_root_;
  std::string local_;
  std::string root_;
};

TEST_F(ShellMessengerTest, FoldersAreCreatedOneLevelUnderAnExistingShellFolder) {
  CShellMessenger messenger;
  // The getters create what they return: no writer has run here, yet the three subfolders exist at
  // the end.
  EXPECT_EQ(messenger.GetShellRootFolder(), root_);
  EXPECT_EQ(messenger.GetControlsFolder(), root_ + "/Controls");
  EXPECT_EQ(messenger.GetMessagesFolder(), root_ + "/Messages");
  EXPECT_EQ(messenger.GetRequestsFolder(), root_ + "/Requests");
  EXPECT_EQ(List(root_), (std::set<std::string>{"Controls", "Messages", "Requests"}));
}

TEST_F(ShellMessengerTest, WithoutTheShellFolderNothingIsCreatedAndWritersAnswerZero) {
  // rmdir removes only an empty folder, so this must come before a messenger creates anything in
  // it.
  ASSERT_EQ(rmdir((local_ + "/Ardentis/Palmetry").c_str()), 0);
  CShellMessenger messenger;
  EXPECT_EQ(messenger.WriteMessageFile(u"Video", u"Reminder", u"t", u"x"), 0);
  EXPECT_EQ(messenger.WriteMediaStatusFile(u"Play", 1, 2, u"a", u"b", u"c", u"d"), 0);
  EXPECT_EQ(messenger.WriteRequestFile(u"Open"), 0);
  // The removed folder must not come back either, so the parent stays empty.
  EXPECT_EQ(List(local_ + "/Ardentis"), std::set<std::string>{});
}

struct ExpirationCase {
  // Time of writing in UTC seconds; the text beside it is the expiration expected twelve hours
  // later.
  int64_t written;
  const char* text;
};

TEST_F(ShellMessengerTest, AMessageExpiresTwelveHoursAfterItsWriteOnTheTwelveHourClock) {
  const ExpirationCase cases[] = {
      {k20261231 + 10 * 60, "12/31/2026 00:10:00 PM"},        // 12:10 prints as 00
      {k20261231 + 21 * 3600, "1/1/2027 09:00:00 AM"},        // into the next year
      {k20260615 + 12 * 3600, "6/16/2026 00:00:00 AM"},       // midnight prints as 00 AM
  };
  for (const ExpirationCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The clock takes milliseconds, while the case holds seconds. It is set before the write,
    // because the expiration is computed from the current time.
    lumi::ScopedVirtualClock clock(static_cast<uint64_t>(c.written) * 1000);
    CShellMessenger messenger;
    ASSERT_EQ(messenger.WriteMessageFile(u"Photo", u"Confirm", u"t", u"x"), 1);
    const std::string text = Utf16FileText(ReadFile(Messages() + "/" + CShellMessenger::kPhotoMessageFileName));
    EXPECT_NE(text.find(std::string("<Expiration>") + c.text + "</Expiration>"), std::string::npos) << text;
    // FormatExpiration takes the moment of expiry, not of writing, so the twelve hours (43200 s)
    // are added here.
    EXPECT_EQ(U8(CShellMessenger::FormatExpiration(c.written + 43200).c_str()), c.text);
  }
}

// Checks the inverse of FormatExpiration: an afternoon word adds twelve hours to the printed hour,
// so 00:10:00 PM is 43200 + 600 = 43800 s after midnight, which gives 1798719000. Text with a
// missing field, or a number too large to read, gives 0.
TEST_F(ShellMessengerTest, ParseExpirationReadsTheTextBackAsUtc) {
  const struct {
    const char16_t* text;
    int64_t time;
  } cases[] = {
      {u"12/31/2026 00:10:00 PM", 1798719000},
      {u"12/31/2026 11:59:59 AM", k20261231 + 43199},
      {u"12/31/2026 00:00:00 PM", k20261231 + 43200},
      {u"12/31/2026 11:00:00 PM", k20261231 + 23 * 3600},
      {u"12/31/2026 00:10:00 pm", 1798719000},  // only "AM" exactly is morning
      {u"1/19/2038 03:14:08 AM", 2147483648LL},  // past the 32-bit end
      {u"", 0},
      {u"garbage", 0},
      {u"12/31/2026", 0},
      {u"12/31/2026 00:10:00", 0},  // six fields
      {u"12/31/2026 00:10 PM", 0},
      {u"99999999999/31/2026 00:10:00 PM", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.text));
    EXPECT_EQ(CShellMessenger::ParseExpiration(c.text), c.time);
  }
  EXPECT_EQ(CShellMessenger::ParseExpiration(nullptr), 0);
  // A long word is read bounded, and is not "AM".
  const std::u16string long_word = u"12/31/2026 00:10:00 " + std::u16string(5000, u'A');
  // The over-long word counts as afternoon, so the result equals that of 00:10:00 PM.
  EXPECT_EQ(CShellMessenger::ParseExpiration(long_word.c_str()), 1798719000);
}

TEST_F(ShellMessengerTest, AMessageFileIsExactlyTheComposedDocumentInUtf16) {
  lumi::ScopedVirtualClock clock(static_cast<uint64_t>(k20261231 + 600) * 1000);
  CShellMessenger messenger;
  // Title and text carry markup characters, which must come out escaped, while the quotes stay as
  // they are. The comparison is on raw bytes, so spacing, byte-order mark and encoding are all
  // fixed by it.
  ASSERT_EQ(messenger.WriteMessageFile(u"Video", u"Reminder", u"A&B <C>", u"say \"hi\" 'now'"), 1);
  EXPECT_EQ(ReadFile(Messages() + "/video_message_{B625B971-863E-4a1c-8FEE-A56DC3E62925}.xml"),
            Utf16File(kDecl + "<Message" + kNs +
                      ">  <Expiration>12/31/2026 00:10:00 PM</Expiration>  <Icon>Reminder</Icon>"
                      "  <Title>A&amp;B &lt;C&gt;</Title>  <Text>say \"hi\" 'now'</Text></Message>"));
  auto record = std::make_unique<ShellFileRecord>();
  *record = ShellFileRecord{};
  // Reading back must undo the escaping, and the kind in the record comes from the argument, since
  // the document does not hold it.
  ASSERT_EQ(messenger.ReadShellFile(record.get(), u"Video"), 1);
  EXPECT_EQ(U8(record->kind), "Video");
  EXPECT_EQ(U8(record->icon), "Reminder");
  EXPECT_EQ(U8(record->title), "A&B <C>");
  EXPECT_EQ(U8(record->text), "say \"hi\" 'now'");
  // Written 600 s after midnight plus 43200 s of life: the printed expiration survives the trip
  // through text.
  EXPECT_EQ(record->expiration, 1798719000);
}

TEST_F(ShellMessengerTest, MediaStatusAndRequestFilesAreExactlyComposed) {
  CShellMessenger messenger;
  // A negative progress is written as it stands. The album and song title are escaped, and the
  // backslashes of the path are left alone.
  ASSERT_EQ(messenger.WriteMediaStatusFile(u"Play", 215, -1, u"Al & Co", u"Art", u"Song <1>", u"C:\\Music\\a.mp3"), 1);
  EXPECT_EQ(ReadFile(Controls() + "/Mirelon.xml"),
            Utf16File(kDecl + "<MediaStatus" + kNs +
                      ">  <Action>Play</Action>  <Duration>215</Duration>  <Progress>-1</Progress>"
                      "  <Album>Al &amp; Co</Album>  <Artist>Art</Artist>  <SongTitle>Song &lt;1&gt;</SongTitle>"
                      "  <FilePath>C:\\Music\\a.mp3</FilePath></MediaStatus>"));
  ASSERT_EQ(messenger.WriteRequestFile(u"http://example.com/"), 1);
  EXPECT_EQ(ReadFile(root_ + "/Requests/request_{B625B971-863E-4a1c-8FEE-A56DC3E62925}.xml"),
            Utf16File(kDecl + "<Request" + kNs + "><Action>http://example.com/</Action></Request>"));
}

TEST_F(ShellMessengerTest, KindMusicWritesTheGeneralMessageButReadsTheControlFile) {
  CShellMessenger messenger;
  // The writer has no special case for "Music", so it falls to the general message file. The
  // reader maps the same word to the control file.
  ASSERT_EQ(messenger.WriteMessageFile(u"Music", u"Reminder", u"message title", u"x"), 1);
  EXPECT_EQ(List(Messages()), std::set<std::string>{"message_{B625B971-863E-4a1c-8FEE-A56DC3E62925}.xml"});
  WriteFile(Controls() + "/Orbisto.xml", "<?xml version=\"1.0\"?><ShellControl><Action>Stop</Action></ShellControl>");
  auto record = std::make_unique<ShellFileRecord>();
  *record = ShellFileRecord{};
  ASSERT_EQ(messenger.ReadShellFile(record.get(), u"Music"), 1);
  EXPECT_EQ(U8(record->action), "Stop");
  // An empty title proves that the general message written above was not what got read.
  EXPECT_EQ(U8(record->title), "");
  // Kinds compare exactly: "video" is some other kind, the general file.
  ASSERT_EQ(messenger.WriteMessageFile(u"video", u"Reminder", u"lower", u"x"), 1);
  // The general file now holds the second message, since both kinds share one file name and the
  // later write replaces the earlier.
  ASSERT_EQ(messenger.ReadShellFile(record.get(), u"video"), 1);
  EXPECT_EQ(U8(record->title), "lower");
}

TEST_F(ShellMessengerTest, AControlFileSetsOnlyTheFieldsItHolds) {
  CShellMessenger messenger;
  WriteFile(Controls() + "/Orbisto.xml",
            "<Orbisto><!-- <Title>commented</Title> --><Action>Next</Action><Volume>3</Volume></Orbisto>");
  auto record = std::make_unique<ShellFileRecord>();
  *record = ShellFileRecord{};
  // Values set beforehand show which fields the reader touches. The file has no title element
  // outside its comment and no expiration, so both must survive; the unknown Volume element is
  // passed over.
  lumi::CopyToField(record->title, ShellFileRecord::kTextChars, u"kept");
  record->expiration = 77;
  ASSERT_EQ(messenger.ReadShellFile(record.get(), u"Music"), 1);
  EXPECT_EQ(U8(record->action), "Next");
  EXPECT_EQ(U8(record->title), "kept");
  EXPECT_EQ(U8(record->icon), "");
  EXPECT_EQ(record->expiration, 77);
}

TEST_F(ShellMessengerTest, TheReaderTakesUtf8AndUtf16) {
  CShellMessenger messenger;
  auto record = std::make_unique<ShellFileRecord>();
  // Plain UTF-8 without a byte-order mark, holding two letters of two bytes each. The second file
  // carries the same kind of content as UTF-16 with a mark.
  WriteFile(Controls() + "/Orbisto.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><a><Action>Gr\xC3\xBC\xC3\x9F</Action></a>");
  *record = ShellFileRecord{};
  ASSERT_EQ(messenger.ReadShellFile(record.get(), u"Music"), 1);
  EXPECT_EQ(U8(record->action), "Gr\xC3\xBC\xC3\x9F");
  WriteFile(Controls() + "/Orbisto.xml",
            Utf16File("<?xml version=\"1.0\" encoding=\"utf-16\"?><a><Action>\xE6\x9D\xB1</Action></a>"));
  *record = ShellFileRecord{};
  ASSERT_EQ(messenger.ReadShellFile(record.get(), u"Music"), 1);
  EXPECT_EQ(U8(record->action), "\xE6\x9D\xB1");
}

TEST_F(ShellMessengerTest, BadControlFilesAreNotLoaded) {
  // The file really exists, so a refusal below cannot come merely from a missing target.
  const std::string secret = lumi::test::MakeTempDir("secret") + "/secret.txt";
  WriteFile(secret, "TOP SECRET");
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY l0 \"hahahahahahahahahahahahahahahaha\">";
  // Each entity names the one before it ten times, so l1 stands for 10 copies of l0 and l11 for
  // 10^11. Expanding it in full would exhaust memory.
  for (int i = 1; i < 12; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><a><Action>&l11;</Action></a>";
  const struct {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not XML", "Play the next song"},
      {"truncated", "<?xml version=\"1.0\"?><a><Action>Pla"},
      {"outside entity", "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY s SYSTEM \"file://" + secret +
                             "\">]><a><Action>&s;</Action></a>"},
      {"outside DTD", "<?xml version=\"1.0\"?><!DOCTYPE a SYSTEM \"file://" + secret + "\"><a><Action>x</Action></a>"},
      {"entity expansion", laughs},
  };
  CShellMessenger messenger;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(Controls() + "/Orbisto.xml", c.bytes);
    auto record = std::make_unique<ShellFileRecord>();
    *record = ShellFileRecord{};
    // Both checks matter: the answer is 0 and nothing reaches the record, not even the "Pla" of
    // the truncated document.
    EXPECT_EQ(messenger.ReadShellFile(record.get(), u"Music"), 0);
    EXPECT_EQ(U8(record->action), "");
  }
  auto record = std::make_unique<ShellFileRecord>();
  EXPECT_EQ(messenger.ReadShellFile(record.get(), u"Photo"), 0);  // no such file
  // A null record is answered with 0 too, rather than written through.
  EXPECT_EQ(messenger.ReadShellFile(nullptr, u"Music"), 0);
}

TEST_F(ShellMessengerTest, LongTextsAreCutTo1023UnitsNeverInsideASurrogatePair) {
  CShellMessenger messenger;
  auto record = std::make_unique<ShellFileRecord>();
  // The expiration element is present but unreadable, so the preset 5 becomes 0. An absent element
  // would leave the 5 in place.
  WriteFile(Controls() + "/Orbisto.xml", "<a><Action>" + std::string(5000, 'x') + "</Action><Expiration>soon</Expiration></a>");
  *record = ShellFileRecord{};
  record->expiration = 5;
  ASSERT_EQ(messenger.ReadShellFile(record.get(), u"Music"), 1);
  // Of the 5000 units 1023 remain, followed by the terminator.
  EXPECT_EQ(std::u16string(record->action), std::u16string(1023, u'x'));
  EXPECT_EQ(record->expiration, 0);
  // 1022 units, then a pair that would straddle the cut: the pair goes.
  WriteFile(Controls() + "/Orbisto.xml", "<a><Action>" + std::string(1022, 'y') + "\xF0\x9F\x8E\xB5z</Action></a>");
  // The record is not cleared in between, so this also shows that a shorter text fully replaces a
  // longer one. The character takes two units, 1023 and 1024, and only the first would fit.
  ASSERT_EQ(messenger.ReadShellFile(record.get(), u"Music"), 1);
  EXPECT_EQ(std::u16string(record->action), std::u16string(1022, u'y'));
}

TEST_F(ShellMessengerTest, AComposedTextThatDoesNotParseWritesNothing) {
  CShellMessenger messenger;
  // A good file goes in first, so the failed writes below have something they could damage.
  ASSERT_EQ(messenger.WriteMessageFile(u"Video", u"Reminder", u"old", u"x"), 1);
  const std::string path = Messages() + "/" + CShellMessenger::kVideoMessageFileName;
  const std::string before = ReadFile(path);
  // The icon is placed in the document unescaped, unlike title and text. A stray "<" or a bare "&"
  // therefore makes the document malformed, and the write is refused. The same goes for the action
  // of the other two writers.
  EXPECT_EQ(messenger.WriteMessageFile(u"Video", u"<Reminder", u"new", u"x"), 0);
  EXPECT_EQ(messenger.WriteMessageFile(u"Video", u"R&D", u"new", u"x"), 0);
  EXPECT_EQ(messenger.WriteMediaStatusFile(u"Play & Pause", 0, 0, u"", u"", u"", u""), 0);
  EXPECT_EQ(messenger.WriteRequestFile(u"<script>"), 0);
  // The refusal comes before the file is touched: the old message is still there byte for byte.
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(List(Controls()), std::set<std::string>{});
  EXPECT_EQ(List(root_ + "/Requests"), std::set<std::string>{});
}

TEST_F(ShellMessengerTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  CShellMessenger messenger;
  // The long title makes the old file clearly larger than the limit set below, so cutting it short
  // or overwriting it in place would show.
  ASSERT_EQ(messenger.WriteMessageFile(u"Video", u"Reminder", std::u16string(200, u'o').c_str(), u"x"), 1);
  const std::string path = Messages() + "/" + CShellMessenger::kVideoMessageFileName;
  const std::string before = ReadFile(path);
  // The file-size limit makes the write fail part-way, as a full disc would.
  struct sigaction ignore {}, previous {};
  // By default this signal ends the process when a write passes the limit. Ignored, the write
  // returns an error that the messenger has to handle.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again. The XML declaration alone
  // is 39 characters, or 78 bytes in UTF-16, so no document fits in 64.
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  const int result = messenger.WriteMessageFile(u"Video", u"Reminder", u"new", u"x");
  // Limit and signal are restored before the first check, because test output going to a file
  // would be held to the same limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile(path), before);
  // The old file alone is listed, so the partly written data was removed.
  EXPECT_EQ(List(Messages()), std::set<std::string>{CShellMessenger::kVideoMessageFileName});

  // A folder where the file should be.
  ASSERT_EQ(mkdir((Messages() + "/" + CShellMessenger::kPhotoMessageFileName).c_str(), 0755), 0);
  // A file cannot take the place of a directory, so the write fails at its last step. The listing
  // then shows the directory and the earlier video message, with no temporary left over.
  EXPECT_EQ(messenger.WriteMessageFile(u"Photo", u"Reminder", u"t", u"x"), 0);
  EXPECT_EQ(List(Messages()), (std::set<std::string>{CShellMessenger::kVideoMessageFileName,
                                                     CShellMessenger::kPhotoMessageFileName}));
}

TEST_F(ShellMessengerTest, AWrittenFileHasTheModeOfAPlainCreate) {
  // The mask belongs to the whole process, so it is put back right after the write, ahead of
  // checks that may end the test early.
  const mode_t old_mask = umask(027);
  CShellMessenger messenger;
  const int result = messenger.WriteRequestFile(u"Open");
  umask(old_mask);
  ASSERT_EQ(result, 1);
  struct stat info {};
  ASSERT_EQ(stat((root_ + "/Requests/" + CShellMessenger::kRequestFileName).c_str(), &info), 0);
  // A plain create asks for 0666, and the mask 027 leaves 0640. A temporary file made with private
  // permissions and then renamed would show 0600 here.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

}  // namespace
