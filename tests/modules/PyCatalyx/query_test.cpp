/*
 * Checks the SQL text that the query builders produce, without running it on a database. Each case
 * builds a query from a command number, a field or an id, then compares the complete statement
 * with the expected one, so a changed space fails too. Input that the builder refuses must give an
 * empty statement, never one with its filter left out. The remaining cases cover quoting,
 * upper-casing and texts longer than the builder's buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "sql_query.h"
#include "types/text.h"

namespace {

// Converts to UTF-8 so that a failed comparison prints readable text. Taking the base class lets
// it serve both query classes.
std::string Sql(CSQLQueryBasic& query) { return lumi::Utf16ToUtf8(query.GetSQL()); }

// The inputs stand in the order of BuildFromQueryCmd's arguments, except that artist_mode comes
// last there too; type and sql are the expected results.
struct CommandCase {
  // A count of -1 means no limit. Where a command takes a 64-bit number, the first of a pair of
  // parameters is the low half and the second the high half.
  int command, offset, count, p1, p2, p3, p4;
  const char16_t* text1;
  const char16_t* text2;
  // Chooses the column in the artist commands: -3 gives artist, -1 gives byArtist.
  int artist_mode;
  int type;
  const char* sql;
};

// The limit can change more than the end of a statement: command 26 sorts by date when count is
// -1, but with offset 40 and count 20 it ends in LIMIT 40, 20 and has no ORDER BY.
TEST(QueryBuilderTest, CommandsFillTheirTemplates) {
  // In the command 24 row, 0x01D9C000 is the high half and 0x2A3B4C5D the low one: 31047680 * 2^32
  // + 708529245 = 133348770925202525. Commands outside the table give type 0 and no SQL.
  const CommandCase cases[] = {
      {26, 0, -1, 2008, 0, 0, 0, nullptr, nullptr, -1, 4,
       "SELECT _id, mediaFullPath FROM VideoInfo WHERE mediaYear = 2008 ORDER BY mediaDate DESC"},
      {26, 40, 20, 2008, 0, 0, 0, nullptr, nullptr, -1, 4,
       "SELECT _id, mediaFullPath FROM VideoInfo WHERE mediaYear = 2008 LIMIT 40, 20"},
      {24, 0, -1, 0x2A3B4C5D, 0x01D9C000, 0, 0, nullptr, nullptr, -1, 4,
       "SELECT _id, mediaFullPath FROM VideoInfo WHERE mediaDate >= 133348770925202525 ORDER BY mediaDate DESC"},
      // Both wide numbers: p1/p2 then p3/p4 (p3 0, p4 1 is 2^32).
      {60, 0, -1, 5, 0, 0, 1, nullptr, nullptr, -1, 1,
       "SELECT COUNT(*) COUNT FROM PictureInfo WHERE mediaDate < 5 and mediaDate >= 4294967296"},
      {36, 3, 7, 2026, 0, 12, 0, nullptr, nullptr, -1, 1,
       "SELECT _id, mediaFullPath FROM PictureInfo WHERE mediaYear = 2026 and mediaMonth = 12 LIMIT 3, 7"},
      {4, 0, 10, 0, 0, 0, 0, nullptr, nullptr, -3, 2,
       "SELECT artist, COUNT(*) COUNT FROM MusicInfo GROUP BY artist HAVING artist IS NOT NULL ORDER BY UPPER(artist) "
       "LIMIT 0,10"},
      {4, 0, 10, 0, 0, 0, 0, nullptr, nullptr, -1, 2,
       "SELECT byArtist, artist, COUNT(*) COUNT FROM MusicInfo GROUP BY byArtist HAVING byArtist IS NOT NULL ORDER BY "
       "UPPER(byArtist) LIMIT 0,10"},
      {8, 0, 1, 0, 0, 0, 0, u"Rock'n Roll", nullptr, -1, 2,
       "SELECT genre, COUNT(*) COUNT FROM MusicInfo where genre = 'Rock''n Roll'"},
      {37, 0, 1, 0, 0, 0, 0, u"/media/pics/a.jpg", nullptr, -1, 1,
       "SELECT _id, mediaFullPath FROM PictureInfo WHERE mediaFullPath = '/MEDIA/PICS/A.JPG'"},
      {55, 0, 1, 0, 0, 0, 0, u"/media/pics/a.mp3", nullptr, -1, 2,
       "SELECT album, mediaAlbumArtist FROM MusicInfo where MusicInfo.mediaFullpath = '/media/pics/a.mp3'"},
      {23, 0, -1, 0, 0, 0, 0, u"Blue", u"O'Neil", -1, 2,
       "SELECT _id, mediaFullPath FROM MusicInfo WHERE album = 'Blue' and mediaAlbumArtist = 'O''Neil' ORDER BY "
       "trackNumber,UPPER(title)"},
      {22, 0, -1, 0, 0, 0, 0, u"Ann", nullptr, -3, 2,
       "SELECT _id, mediaFullPath FROM MusicInfo WHERE artist = 'Ann' ORDER BY UPPER(title)"},
      {22, 0, -1, 0, 0, 0, 0, u"Ann", nullptr, -1, 2,
       "SELECT _id, mediaFullPath FROM MusicInfo WHERE byArtist = 'Ann' ORDER BY UPPER(title)"},
      {10, 0, 1, 7, 0, 0, 0, nullptr, nullptr, -1, 0x4000,
       "SELECT _id, title, mediaCount, musicCount, mediaFullPath FROM MediaPlayListInfo where _id = '7'"},
      {84, 5, 6, 0, 0, 0, 0, nullptr, nullptr, -1, 0x20000,
       "SELECT mediaFullPath FROM ThumbnailSmall WHERE mediaType = 1 LIMIT 5, 6"},
      {45, 0, 1, 0, 0, 0, 0, u" 3, 5 ,7", nullptr, -1, 1,
       "SELECT _id, mediaFullPath FROM PictureInfo WHERE _id IN (3,5,7)"},
      // A text left out fills its placeholder as empty.
      {28, 0, 1, 0, 0, 0, 0, nullptr, nullptr, -1, 4,
       "SELECT _id, mediaFullPath FROM VideoInfo WHERE mediaFullPath = ''"},
      {85, 0, 1, 0, 0, 0, 0, u"x", nullptr, -1, 0, ""},
      {255, 0, 1, 0, 0, 0, 0, u"x", nullptr, -1, 0, ""},
      {-1, 0, 1, 0, 0, 0, 0, u"x", nullptr, -1, 0, ""},
  };
  for (const CommandCase& c : cases) {
    // A new object for each case, so that a refused command can't show the statement of the case
    // before it.
    CPySQLQueryEx query;
    query.BuildFromQueryCmd(c.command, c.offset, c.count, c.p1, c.p2, c.p3, c.p4, c.text1, c.text2, c.artist_mode);
    EXPECT_EQ(Sql(query), c.sql) << "command " << c.command;
    EXPECT_EQ(query.GetRecordType(), c.type) << "command " << c.command;
  }
}

// Id lists go into IN (...) without quotes, so escaping can't protect them and the whole text has
// to be checked. 2147483647 is the largest id that passes; one more is refused, as are empty
// entries and a trailing comma.
TEST(QueryBuilderTest, IdListsPassOnlyAsDecimalInt32Lists) {
  const struct {
    const char16_t* text;
    const char* canonical;  // null: refused
  } cases[] = {
      {u"3,5", "3,5"},          {u" 3 , 5 ", "3,5"},     {u"-7", "-7"},
      {u"2147483647", "2147483647"}, {u"0) OR (1=1", nullptr}, {u"2147483648", nullptr},
      {u"3,,5", nullptr},       {u"", nullptr},          {u"3;DROP TABLE PictureInfo", nullptr},
      {u"0x10", nullptr},       {u"3,5,", nullptr},
  };
  for (const auto& c : cases) {
    std::u16string out;
    const bool ok = CPySQLQueryEx::CanonicalIdList(c.text, &out);
    EXPECT_EQ(ok, c.canonical != nullptr) << lumi::Utf16ToUtf8(c.text);
    if (ok) {
      EXPECT_EQ(lumi::Utf16ToUtf8(out), c.canonical);
    }

    // The same text goes through both routes that accept an id list, because each of them has to
    // apply the check.
    CPySQLQueryEx by_command;
    by_command.BuildFromQueryCmd(49, 0, 1, -1, -1, -1, -1, c.text, nullptr, -1);
    CPySQLQueryEx by_field;
    by_field.BuildByField(4, 68, c.text);
    if (!ok) {
      EXPECT_EQ(Sql(by_command), "");
      EXPECT_EQ(Sql(by_field), "");
    } else {
      EXPECT_EQ(Sql(by_field), std::string("SELECT * FROM VideoInfo WHERE _id IN (") + c.canonical + ")");
    }
  }
}

// The field decides how the text is treated: a path is upper-cased and a name keeps its case,
// while quotes are doubled in the path as in any literal.
TEST(QueryBuilderTest, BuildByFieldAndById) {
  CPySQLQueryEx path;
  path.BuildByField(1, 7, u"/pics/o'neil.jpg");
  EXPECT_EQ(Sql(path), "SELECT * FROM PictureInfo WHERE mediaFullPath = '/PICS/O''NEIL.JPG'");
  CPySQLQueryEx name;
  name.BuildByField(8, 120, u"My List");
  EXPECT_EQ(Sql(name), "SELECT * FROM PlaylistInfo WHERE mediaName = 'My List'");
  CPySQLQueryEx unknown;
  unknown.BuildByField(2, 99, u"x");
  EXPECT_EQ(Sql(unknown), "");
  // The record type is kept even though the unknown field leaves no SQL.
  EXPECT_EQ(unknown.GetRecordType(), 2);

  CSQLQueryBasic small;
  // This table names its key ThumbnailID, whereas the music table below uses _id.
  small.BuildByID(131072, 7);
  EXPECT_EQ(Sql(small), "SELECT * FROM ThumbnailSmall WHERE ThumbnailID = 7");
  CSQLQueryBasic music;
  music.BuildByID(2, 7);
  EXPECT_EQ(Sql(music), "SELECT * FROM MusicInfo WHERE _id = 7");
}

TEST(QueryBuilderTest, LongTextsAreEscapedWholeAndNeverCut) {
  // A cut after escaping would leave a lone quote that ends the literal and
  // lets text 2 in as SQL.
  const std::u16string text1 = std::u16string(5999, u'a') + u"'";
  // The quote is the last of 6000 characters, so escaping makes 6001, and a cut at 6000 would
  // split the doubled quote.
  CPySQLQueryEx query;
  query.BuildFromQueryCmd(7, 0, 1, 0, 0, 0, 0, text1.c_str(), u" OR 1=1 --", -1);
  // Of the three quotes after the run of letters, two are the escaped one and the third closes the
  // literal. Text 2 has to stay inside its own literal.
  const std::string expected = "SELECT album, mediaAlbumArtist, artist, COUNT(*) COUNT FROM MusicInfo where album = '" +
                               std::string(5999, 'a') + "''' and mediaAlbumArtist = ' OR 1=1 --'";
  EXPECT_EQ(Sql(query), expected);

  // Past the 10240-character buffer the SQL string holds the whole text.
  const std::u16string huge(12000, u'b');
  CPySQLQueryEx long_query;
  long_query.BuildFromQueryCmd(8, 0, 1, 0, 0, 0, 0, huge.c_str(), nullptr, -1);
  const std::string sql = Sql(long_query);
  // Nothing in this text needs escaping, so the length is that of the statement with an empty
  // literal plus 12000.
  EXPECT_EQ(sql.size(), std::string("SELECT genre, COUNT(*) COUNT FROM MusicInfo where genre = ''").size() + 12000);
  EXPECT_EQ(sql.substr(sql.size() - 3), "bb'");

  // Upper-casing is ASCII-only: other letters keep their case.
  CPySQLQueryEx path;
  path.BuildFromQueryCmd(28, 0, 1, 0, 0, 0, 0, u"/vid/\u00e9t\u00e9.mpg", nullptr, -1);
  EXPECT_EQ(path.GetSQL(), std::u16string(u"SELECT _id, mediaFullPath FROM VideoInfo WHERE mediaFullPath = "
                                          u"'/VID/\u00e9T\u00e9.MPG'"));
}

}  // namespace
