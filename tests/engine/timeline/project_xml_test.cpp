/*
 * Checks how the engine reads timeline projects from XML and writes them back, with results
 * compared down to the exact bytes saved. Fixture tests build a file from small text helpers or
 * through the engine's own calls, load it by path in a temporary folder, then query tracks, clips
 * and project information or save again and read the output. Clip ids run across the whole project
 * in document order, so the ids expected here depend on where a unit stands in its file. Other
 * tests cover refused input, completion of media paths, replacement of an existing file, and
 * export of a portable copy. Two tests stand outside the fixture because they drive the XML reader
 * alone and the start-up of the engine.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "core/guid_text.h"
#include "fake_template_host.h"
#include "support/test_support.h"
#include "timeline/plm_project_reader.h"
#include "timeline_fixtures.h"
#include "xml/xml.h"

using namespace plm_test;
using lumi::test::ReadFile;
using lumi::test::WriteFile;

namespace {

// Braces and upper-case digits matter: some tests compare this text directly with what the engine
// prints or saves, so a lower-case spelling would fail them although it names the same GUID.
const char kGuidA[] = "{0B865B8A-ABCA-4CC0-B714-E26C5E28071B}";
const char kGuidB[] = "{204D5E75-FBE8-440D-B404-E83CB8CD6496}";

// Gives a test its own engine, event sink and temporary folder, so ids start from 0 again and file
// names such as in.xml can be reused between tests.
class ProjectXml : public ::testing::Test {
 protected:
  // The ASSERT ends the set-up if no engine could be made, and googletest then skips the test
  // body, so tests may use the engine without checking it. No project is loaded yet; the track
  // count stays 0 until a test loads or builds one.
  void SetUp() override {
    engine = NewEngine();
    ASSERT_TRUE(engine);
    engine->SetSink(&sink);
    dir = lumi::test::MakeTempDir("xml");
  }
  // The engine takes UTF-16 paths while the file helpers take narrow ones, so tests use
  // File("a.xml") for engine calls and dir + "/a.xml" for direct reads and writes of the same
  // file.
  std::u16string File(const std::string& name) const { return U(dir + "/" + name); }
  // Writes the text first and then loads it from disk, which also makes that file's folder the
  // base for relative media paths. Returns the engine's own result, 1 when loaded and 0 when
  // refused, so refusals can be tested with the same helper. A second call with the same name
  // replaces the earlier file.
  int32_t LoadText(const std::string& name, const std::string& text) {
    WriteFile(dir + "/" + name, text);
    return engine->LoadFile(File(name));
  }
  // The id belongs to the project, not to a position within the track: the first clip of track 1
  // may well have id 2. EXPECT is used because ASSERT cannot return from a function with a result;
  // on a failed lookup the test goes on with a default clip, and the message "track:id" tells
  // which call failed.
  CPLMClipInfo ClipOf(int32_t track, int64_t id) {
    CPLMClipInfo clip;
    EXPECT_EQ(engine->GetClip(track, id, &clip), 1) << track << ":" << id;
    return clip;
  }

  // Declared before the engine that holds its address. Members are destroyed in reverse order, so
  // the engine goes first and its sink pointer stays valid until then. Swapping the two would
  // leave the engine with a dead sink during its own destruction.
  RecordingSink sink;
  std::unique_ptr<CPLMEngine> engine;
  std::string dir;
};

// Puts the attributes and parameters into the markup unescaped, so callers must pass text that is
// already valid XML. The extra-data element is present even when params is empty; a clip then has
// to take its defaults from missing PARAMs rather than from a missing element.
std::string Unit(const std::string& attributes, const std::string& params) {
  return "<TIMELINEUNIT " + attributes + "><TIMELINEUNIT_EXTRA_DATA>" + params +
         "</TIMELINEUNIT_EXTRA_DATA></TIMELINEUNIT>";
}
// Neither argument is escaped. A backslash in a Windows path is plain text to XML, but a quote or
// ampersand would have to be passed as an entity.
std::string Param(const std::string& name, const std::string& value) {
  return "<PARAM NAME=\"" + name + "\" VALUE=\"" + value + "\"/>";
}
// The default information is needed because a load refuses a project without an INFORMATION
// element. Tests about that element pass their own. VERSION "0100" is read back as the number 100.
std::string Project(const std::string& tracks, const std::string& information = "<INFORMATION NAME=\"n\"/>") {
  return "<?xml version=\"1.0\"?>\n<PROJECT VERSION=\"0100\" PROJECT_TYPE=\"0\">" + information + "<TIMELINE>" +
         tracks + "</TIMELINE></PROJECT>\n";
}

// The overlay and music tracks come before the master track.
std::string MasterLastFile() {
  // Ids follow this order: the title is 0 on track 0, the music 1 on track 1, and p1 and p2 are 2
  // and 3 on track 2. Both early clips lie within the 20 seconds that the master track reaches at
  // the end, so a reader that checked them against the length known so far would alter them.
  return Project(
      "<TRACK NAME=\"Titles\" TYPE=\"ZUR_TEMPLATE_TRACK\">" +
      Unit("NAME=\"t1\" START=\"00:00:12:00\" STOP=\"00:00:15:00\" ZINDEX=\"0\" TYPE=\"ZUR_TITLE_CLIP\"",
           Param("SCRIPT", "hello")) +
      "</TRACK><TRACK NAME=\"Music\" TYPE=\"BACKGROUND_AUDIO_TRACK\">" +
      Unit("NAME=\"m1\" START=\"00:00:03:10\" STOP=\"00:00:09:00\" TYPE=\"BACKGROUND_AUDIO_CLIP\"",
           Param("SRC", "Z:\\m\\a.mp3") + Param("VOLUME", "128")) +
      "</TRACK><TRACK NAME=\"Main\" TYPE=\"MASTER_AUDIOVIDEO_TRACK\">" +
      Unit("NAME=\"p1\" START=\"00:00:00:00\" STOP=\"00:00:10:00\" TYPE=\"PRIMARY_AUDIOVIDEO_CLIP\"",
           Param("GUID", kGuidA)) +
      Unit("NAME=\"p2\" START=\"00:00:10:00\" STOP=\"00:00:20:00\" TYPE=\"PRIMARY_AUDIOVIDEO_CLIP\"",
           Param("GUID", kGuidB)) +
      "</TRACK>");
}

// Start and stop times must survive although the primary clips that give the project its length
// and its anchors are read last.
TEST_F(ProjectXml, MasterTrackLastLoadsWithEveryTimeAsWritten) {
  ASSERT_EQ(LoadText("last.xml", MasterLastFile()), 1);
  const CPLMClipInfo title = ClipOf(0, 0);
  EXPECT_EQ(title.start, TC(0, 0, 12, 0));
  EXPECT_EQ(title.stop, TC(0, 0, 15, 0));
  const CPLMClipInfo music = ClipOf(1, 1);
  EXPECT_EQ(music.start, TC(0, 0, 3, 10));
  EXPECT_EQ(music.stop, TC(0, 0, 9, 0));
  // The file holds volume as a number up to 255 and the clip holds it as a fraction, so VOLUME 128
  // becomes 128/255, about 0.502. Scaling it back allows for rounding in the last digits.
  EXPECT_DOUBLE_EQ(music.background_audio.volume * 255, 128.0);
  // Anchored once the whole file was in: the title to p2, the music to p1.
  int32_t track = -1;
  int64_t id = -1;
  // The title starts at 12 s, inside p2's 10 to 20 s, and the music at 3 s, inside p1's 0 to 10 s.
  // The anchor is thus the primary clip playing when the clip starts.
  ASSERT_EQ(engine->GetAssociatedClip(0, 0, &track, &id), 1);
  EXPECT_EQ(track, 2);
  EXPECT_EQ(id, 3);
  ASSERT_EQ(engine->GetAssociatedClip(1, 1, &track, &id), 1);
  EXPECT_EQ(id, 2);
  // The offset counts from the start of the anchor: 12 s less p2's start at 10 s gives 2 s.
  EXPECT_EQ(title.start_offset, TC(0, 0, 2, 0));
  PLMTimecode total = 0;
  engine->GetTotalTime(&total);
  EXPECT_EQ(total, TC(0, 0, 20, 0));
  // The overlay clip was prepared once the file was in, with the path
  // stored only after the read.
  EXPECT_EQ(sink.Take(), std::vector<std::string>{"prepare 0:0"});
  EXPECT_EQ(engine->ProjectPath(), File("last.xml"));
  // The disc GUID is that of the first primary clip in document order.
  PLMProjectInfo info;
  ASSERT_EQ(engine->GetProjectInfo(&info), 1);
  EXPECT_STREQ(GuidToAnsiString(info.disc_guid), kGuidA);
  EXPECT_EQ(info.version, 100);
}

// A load followed by a save must give this exact text, including the defaults for what the input
// left out. The whole file is compared, so any change in attribute order, parameter order or
// default values shows up here.
TEST_F(ProjectXml, WellFormedFileSavesByteForByte) {
  const std::string media = dir + "/a.mp3";
  WriteFile(media, "x");
  // Some values are meant to change on the way through. The music stops at 25 s although the
  // primary clips end at 20 s, and its USERDATASIZE of 3 counts the two characters of "xy" and the
  // closing NUL. The second primary clip has no parameters, so its saved ones are pure defaults.
  const std::string file = Project(
      "<TRACK NAME=\"Main\" TYPE=\"MASTER_AUDIOVIDEO_TRACK\">" +
          Unit("NAME=\"p1\" START=\"00:00:00:00\" STOP=\"00:00:10:00\" TYPE=\"PRIMARY_AUDIOVIDEO_CLIP\"",
               Param("GUID", kGuidA) + Param("TITLE", "3") + Param("SCENESTART", "00:01:00:00")) +
          Unit("NAME=\"p2\" START=\"00:00:10:00\" STOP=\"00:00:20:00\" TYPE=\"PRIMARY_AUDIOVIDEO_CLIP\"", "") +
          "</TRACK><TRACK NAME=\"Music\" TYPE=\"BACKGROUND_AUDIO_TRACK\">" +
          Unit("NAME=\"m1\" START=\"00:00:12:00\" STOP=\"00:00:25:00\" TYPE=\"BACKGROUND_AUDIO_CLIP\" "
               "USERDATASIZE=\"3\" USERDATA=\"xy\"",
               Param("SRC", media) + Param("VOLUME", "33") + Param("FADEINA", "TRUE")) +
          "</TRACK>",
      "<INFORMATION NAME=\"N\" AUTHOR=\"A\" UIDATA=\"u\"/>");
  ASSERT_EQ(LoadText("in.xml", file), 1);
  ASSERT_EQ(engine->WriteXml(File("out.xml")), 1);
  // Worked out by hand (the serializer puts attributes in name order):
  // total 20 s; m1 anchored to p2 (id 1) and cut back
  // to the total; the volume 33 comes back one step lower.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>"
      "<PROJECT PROJECT_TYPE=\"0\" VERSION=\"0100\">"
      "<INFORMATION AUTHOR=\"A\" CLASS=\"\" COMPANY=\"\" CREATEDATE=\"\" DESCRIPTION=\"\" NAME=\"N\" THUMBNAIL=\"\" "
      "TOTALTIME=\"00:00:20:00\" UIDATA=\"u\"/>"
      "<TIMELINE><TRACK NAME=\"Main\" TYPE=\"MASTER_AUDIOVIDEO_TRACK\">"
      "<TIMELINEUNIT ASSOCIATE=\"0\" LOADSTART=\"00:00:00:00\" NAME=\"p1\" START=\"00:00:00:00\" STOP=\"00:00:10:00\" "
      "TYPE=\"PRIMARY_AUDIOVIDEO_CLIP\" USERDATA=\"\" USERDATASIZE=\"0\" ZINDEX=\"-1\">"
      "<TIMELINEUNIT_EXTRA_DATA>"
      "<PARAM NAME=\"GUID\" VALUE=\"{0B865B8A-ABCA-4CC0-B714-E26C5E28071B}\"/><PARAM NAME=\"TITLE\" VALUE=\"3\"/>"
      "<PARAM NAME=\"SCENESTART\" VALUE=\"00:01:00:00\"/><PARAM NAME=\"SCENESTOP\" VALUE=\"00:00:00:00\"/>"
      "<PARAM NAME=\"AUDIOSTREAM\" VALUE=\"0\"/><PARAM NAME=\"AUDIOLCID\" VALUE=\"0\"/>"
      "<PARAM NAME=\"SPSTREAM\" VALUE=\"0\"/><PARAM NAME=\"SPLCID\" VALUE=\"0\"/>"
      "<PARAM NAME=\"ISSPENABLE\" VALUE=\"0\"/><PARAM NAME=\"ANGLE\" VALUE=\"0\"/>"
      "</TIMELINEUNIT_EXTRA_DATA></TIMELINEUNIT>"
      "<TIMELINEUNIT ASSOCIATE=\"1\" LOADSTART=\"00:00:00:00\" NAME=\"p2\" START=\"00:00:10:00\" STOP=\"00:00:20:00\" "
      "TYPE=\"PRIMARY_AUDIOVIDEO_CLIP\" USERDATA=\"\" USERDATASIZE=\"0\" ZINDEX=\"-1\">"
      "<TIMELINEUNIT_EXTRA_DATA>"
      "<PARAM NAME=\"GUID\" VALUE=\"{00000000-0000-0000-0000-000000000000}\"/><PARAM NAME=\"TITLE\" VALUE=\"0\"/>"
      "<PARAM NAME=\"SCENESTART\" VALUE=\"00:00:00:00\"/><PARAM NAME=\"SCENESTOP\" VALUE=\"00:00:00:00\"/>"
      "<PARAM NAME=\"AUDIOSTREAM\" VALUE=\"0\"/><PARAM NAME=\"AUDIOLCID\" VALUE=\"0\"/>"
      "<PARAM NAME=\"SPSTREAM\" VALUE=\"0\"/><PARAM NAME=\"SPLCID\" VALUE=\"0\"/>"
      "<PARAM NAME=\"ISSPENABLE\" VALUE=\"0\"/><PARAM NAME=\"ANGLE\" VALUE=\"0\"/>"
      "</TIMELINEUNIT_EXTRA_DATA></TIMELINEUNIT></TRACK>"
      "<TRACK NAME=\"Music\" TYPE=\"BACKGROUND_AUDIO_TRACK\">"
      "<TIMELINEUNIT ASSOCIATE=\"1\" LOADSTART=\"00:00:00:00\" NAME=\"m1\" START=\"00:00:12:00\" STOP=\"00:00:20:00\" "
      "TYPE=\"BACKGROUND_AUDIO_CLIP\" USERDATA=\"xy\" USERDATASIZE=\"3\" ZINDEX=\"-1\">"
      "<TIMELINEUNIT_EXTRA_DATA>"
      "<PARAM NAME=\"SRC\" VALUE=\"" + media + "\"/><PARAM NAME=\"SCENESTART\" VALUE=\"00:00:00:00\"/>"
      "<PARAM NAME=\"SCENESTOP\" VALUE=\"00:00:00:00\"/><PARAM NAME=\"VOLUME\" VALUE=\"32\"/>"
      "<PARAM NAME=\"FADEINA\" VALUE=\"TRUE\"/><PARAM NAME=\"FADEOUTA\" VALUE=\"FALSE\"/>"
      "</TIMELINEUNIT_EXTRA_DATA></TIMELINEUNIT></TRACK></TIMELINE></PROJECT>";
  // Read as raw bytes, so even a line break after the XML declaration or at the end of the file
  // would fail the comparison.
  EXPECT_EQ(ReadFile(dir + "/out.xml"), expected);
}

// Each INFORMATION attribute absent, empty and present, the others present,
// loaded and saved. The save writes attributes in name order; a text field
// absent or empty is saved empty; TOTALTIME is not read but written from the
// length (no clips: 00:00:00:00); an absent or empty UIDATA is an empty
// UIDATA, saved as UIDATA="".
TEST_F(ProjectXml, EachInformationAttributeAbsentEmptyOrPresentSavesByItsRule) {
  // Absent and empty are kept apart on the way in, although both are expected to give the same
  // saved text.
  enum State { kAbsent, kEmpty, kPresent };
  // One text serves for input and for expected output, so it must be spelt just as the serializer
  // escapes it: a line break as &#xA;, a quote as &quot;, but a plain > left as it is. Another
  // valid spelling would load the same and fail the comparison.
  struct Attribute {
    const char* name;
    const char* text;  // as the file holds it, and as the save writes it
  };
  // Must stay in name order, because the expected output is built by walking it forwards. A new
  // attribute put at the end out of order would make the comparison fail even if the engine were
  // right.
  const Attribute present[] = {
      {"AUTHOR", "Ann"},
      {"CLASS", "Home"},
      {"COMPANY", "Acme &amp; Co"},
      {"CREATEDATE", "2008-05-01"},
      {"DESCRIPTION", "one&#xA;two"},
      {"NAME", "Trip"},
      {"THUMBNAIL", "t.jpg"},
      {"TOTALTIME", "12:34:56:07"},
      {"UIDATA", "&lt;ui a=&quot;1&quot;/>"},
  };
  // Nine attributes in three states give 27 cases. The saved text is spelt out per case instead of
  // being derived from the state, so TOTALTIME shows its own rule: even "12:34:56:07" in the file
  // comes back as 00:00:00:00.
  const struct {
    const char* name;
    State state;
    const char* saved;  // the attribute as the save writes it
  } cases[] = {
      {"AUTHOR", kAbsent, "AUTHOR=\"\""},
      {"AUTHOR", kEmpty, "AUTHOR=\"\""},
      {"AUTHOR", kPresent, "AUTHOR=\"Ann\""},
      {"CLASS", kAbsent, "CLASS=\"\""},
      {"CLASS", kEmpty, "CLASS=\"\""},
      {"CLASS", kPresent, "CLASS=\"Home\""},
      {"COMPANY", kAbsent, "COMPANY=\"\""},
      {"COMPANY", kEmpty, "COMPANY=\"\""},
      {"COMPANY", kPresent, "COMPANY=\"Acme &amp; Co\""},
      {"CREATEDATE", kAbsent, "CREATEDATE=\"\""},
      {"CREATEDATE", kEmpty, "CREATEDATE=\"\""},
      {"CREATEDATE", kPresent, "CREATEDATE=\"2008-05-01\""},
      {"DESCRIPTION", kAbsent, "DESCRIPTION=\"\""},
      {"DESCRIPTION", kEmpty, "DESCRIPTION=\"\""},
      {"DESCRIPTION", kPresent, "DESCRIPTION=\"one&#xA;two\""},
      {"NAME", kAbsent, "NAME=\"\""},
      {"NAME", kEmpty, "NAME=\"\""},
      {"NAME", kPresent, "NAME=\"Trip\""},
      {"THUMBNAIL", kAbsent, "THUMBNAIL=\"\""},
      {"THUMBNAIL", kEmpty, "THUMBNAIL=\"\""},
      {"THUMBNAIL", kPresent, "THUMBNAIL=\"t.jpg\""},
      {"TOTALTIME", kAbsent, "TOTALTIME=\"00:00:00:00\""},
      {"TOTALTIME", kEmpty, "TOTALTIME=\"00:00:00:00\""},
      {"TOTALTIME", kPresent, "TOTALTIME=\"00:00:00:00\""},
      {"UIDATA", kAbsent, "UIDATA=\"\""},
      {"UIDATA", kEmpty, "UIDATA=\"\""},
      {"UIDATA", kPresent, "UIDATA=\"&lt;ui a=&quot;1&quot;/>\""},
  };
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>"
                           "<PROJECT PROJECT_TYPE=\"0\" VERSION=\"0100\">";
  const std::string tail = "<TIMELINE/></PROJECT>";
  // One engine serves the whole loop, so a load must also clear what the previous case left
  // behind. After AUTHOR was "Ann" in one case, an absent AUTHOR has to save as empty and not keep
  // the old name.
  for (const auto& c : cases) {
    const char* const state_word = c.state == kAbsent ? "absent" : c.state == kEmpty ? "empty" : "present";
    const std::string what = std::string(c.name) + " " + state_word;
    // The file holds the attributes in another order than the save's.
    std::string information = "<INFORMATION";
    std::string saved = "<INFORMATION";
    // Walks the table backwards, so the input runs from UIDATA to AUTHOR. A save that merely kept
    // the order of the file would then be caught.
    for (auto it = std::rbegin(present); it != std::rend(present); ++it) {
      const bool varied = std::strcmp(it->name, c.name) == 0;
      // Leaves the attribute out altogether for the absent state. For the empty state it writes
      // the name with "", and the other eight attributes keep their texts.
      if (!varied || c.state != kAbsent)
        information += std::string(" ") + it->name + "=\"" + (varied && c.state == kEmpty ? "" : it->text) + "\"";
    }
    // The attribute under test takes its text from the case, so this check must come before the
    // one for TOTALTIME. In the other cases TOTALTIME still needs its own branch, since the value
    // in the file is not what is saved.
    for (const Attribute& a : present) {
      if (std::strcmp(a.name, c.name) == 0) saved += std::string(" ") + c.saved;
      else if (std::strcmp(a.name, "TOTALTIME") == 0) saved += " TOTALTIME=\"00:00:00:00\"";
      else saved += std::string(" ") + a.name + "=\"" + a.text + "\"";
    }
    ASSERT_EQ(LoadText("in.xml", Project("", information + "/>")), 1) << what;
    ASSERT_EQ(engine->WriteXml(File("out.xml")), 1) << what;
    const std::string expected = head + saved + "/>" + tail;
    EXPECT_EQ(ReadFile(dir + "/out.xml"), expected) << what;
    // What was saved loads and saves the same again.
    ASSERT_EQ(engine->LoadFile(File("out.xml")), 1) << what;
    ASSERT_EQ(engine->WriteXml(File("again.xml")), 1) << what;
    EXPECT_EQ(ReadFile(dir + "/again.xml"), expected) << what;
  }
  // An INFORMATION without any attribute: empty texts and an empty UIDATA.
  ASSERT_EQ(LoadText("bare.xml", Project("", "<INFORMATION/>")), 1);
  int32_t length = 0;
  // A null buffer asks for the length alone. The result 1 is the closing NUL, so an empty UIDATA
  // still counts as a text of one unit.
  ASSERT_EQ(engine->GetUIData(nullptr, &length), 1);
  EXPECT_EQ(length, 1);
  ASSERT_EQ(engine->WriteXml(File("bare-out.xml")), 1);
  EXPECT_EQ(ReadFile(dir + "/bare-out.xml"),
            head +
                "<INFORMATION AUTHOR=\"\" CLASS=\"\" COMPANY=\"\" CREATEDATE=\"\" DESCRIPTION=\"\" NAME=\"\" "
                "THUMBNAIL=\"\" TOTALTIME=\"00:00:00:00\" UIDATA=\"\"/>" +
                tail);
}

// A project built through the model in file order.
void BuildProject(CPLMEngine& engine) {
  // The length counts the closing NUL: eleven characters and one more make 12. The user data of
  // the voice clip follows the same rule, with 5 for "note".
  ASSERT_EQ(engine.SetUIData(u"<ui a=\"1\"/>", 12), 1);
  PLMProjectInfo info = {};
  // Ampersand, quotes, a letter outside ASCII and a line break have to be escaped or encoded on
  // saving. An unescaped line break in an attribute would be read back as a space.
  lumi::CopyToField(info.name, 256, u"Holiday & \"friends\"");
  lumi::CopyToField(info.author, 256, u"Zoë");
  lumi::CopyToField(info.description, 1024, u"line one\nline two");
  engine.SetProjectInfo(info);
  const int32_t m = engine.AddTrack(Track(PLM_TRACK_MASTER_AUDIOVIDEO, "Main"));
  const int32_t s = engine.AddTrack(Track(PLM_TRACK_SUBSTITUTE_AUDIO, "Voice"));
  const int32_t b = engine.AddTrack(Track(PLM_TRACK_BACKGROUND_AUDIO, "Music"));
  const int32_t t = engine.AddTrack(Track(PLM_TRACK_ZUR_TEMPLATE, "Titles"));
  CPLMClipInfo p1 = Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, TC(0, 0, 0, 0), TC(0, 0, 30, 0), "p1");
  p1.primary.disc_guid = GuidFromText("0B865B8A-ABCA-4CC0-B714-E26C5E28071B");
  p1.primary.title = 2;
  p1.primary.scene_start = TC(0, 5, 0, 12);
  p1.primary.scene_stop = TC(0, 5, 30, 12);
  p1.audio_lcid = 1033;
  p1.angle = 1;
  engine.AddClip(m, p1, -1);
  CPLMClipInfo p2 = Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, TC(0, 0, 30, 0), TC(0, 1, 0, 0), "p2");
  p2.primary = p1.primary;
  engine.AddClip(m, p2, -1);
  CPLMClipInfo voice = Clip(PLM_CLIP_SUBSTITUTE_AUDIO, TC(0, 0, 5, 0), TC(0, 0, 12, 15), "voice");
  lumi::CopyToField(voice.substitute_audio.src, kPLMPathChars, u"Z:\\media\\voice.wav");
  // 128 is a step that comes back unchanged from a save. A value such as 33, which drops to 32,
  // would make the first and second save differ and break the byte comparison.
  voice.substitute_audio.volume = 128 / 255.0;
  voice.substitute_audio.delay_start = 500;
  voice.substitute_audio.loop = 1;
  voice.SetUserData(u"note", 5);
  engine.AddClip(s, voice, -1);
  CPLMClipInfo music = Clip(PLM_CLIP_BACKGROUND_AUDIO, TC(0, 0, 31, 0), TC(0, 0, 50, 0), "music");
  lumi::CopyToField(music.background_audio.src, kPLMPathChars, u"\\\\server\\share\\song.mp3");
  music.background_audio.fade_out = 1;
  engine.AddClip(b, music, -1);
  CPLMClipInfo title = Clip(PLM_CLIP_ZUR_TITLE, TC(0, 0, 2, 0), TC(0, 0, 6, 0), "title");
  title.script = u"<title text='Hi'/>";
  engine.AddClip(t, title, -1);
}

// The first save is compared with a save made after loading it, which shows that the file holds
// what the writer needs. Equal files alone could hide a value lost in both, so several fields are
// also checked against what was built.
TEST_F(ProjectXml, BuiltProjectSavesLoadsAndSavesByteIdentical) {
  BuildProject(*engine);
  ASSERT_EQ(engine->WriteXml(File("one.xml")), 1);
  ASSERT_EQ(engine->LoadFile(File("one.xml")), 1);
  ASSERT_EQ(engine->WriteXml(File("two.xml")), 1);
  const std::string one = ReadFile(dir + "/one.xml");
  EXPECT_EQ(one, ReadFile(dir + "/two.xml"));
  // Paths that are not relative stay as they are (an absent drive, UNC).
  EXPECT_NE(one.find("VALUE=\"Z:\\media\\voice.wav\""), std::string::npos);
  EXPECT_NE(one.find("VALUE=\"\\\\server\\share\\song.mp3\""), std::string::npos);
  // What came back matches what was built.
  const CPLMClipInfo voice = ClipOf(1, 2);
  EXPECT_EQ(voice.Name(), u"voice");
  EXPECT_EQ(voice.start, TC(0, 0, 5, 0));
  EXPECT_EQ(voice.stop, TC(0, 0, 12, 15));
  EXPECT_EQ(voice.substitute_audio.delay_start, 500);
  EXPECT_EQ(voice.substitute_audio.loop, 1);
  EXPECT_EQ(voice.UserDataText(), u"note");
  EXPECT_EQ(ClipOf(3, 4).script, u"<title text='Hi'/>");
  EXPECT_EQ(ClipOf(3, 4).z_index, 0);
  EXPECT_EQ(ClipOf(0, 0).audio_lcid, 1033);
  PLMProjectInfo info;
  engine->GetProjectInfo(&info);
  EXPECT_EQ(std::u16string(info.name), u"Holiday & \"friends\"");
  EXPECT_EQ(std::u16string(info.description), u"line one\nline two");
}

// Saving may lower a volume by one, but repeated loads and saves must not wear it down further. Of
// the three clips, 33 becomes 32 while 128 holds, and the clip without VOLUME is saved as 255, the
// full gain.
TEST_F(ProjectXml, TheVolumeDropsOneStepOnceAndThenHolds) {
  const std::string file = Project("<TRACK TYPE=\"MASTER_AUDIOVIDEO_TRACK\">" +
                                   Unit("START=\"00:00:00:00\" STOP=\"00:01:00:00\" TYPE=\"PRIMARY_AUDIOVIDEO_CLIP\"", "") +
                                   "</TRACK><TRACK TYPE=\"SUBSTITUTE_AUDIO_TRACK\">" +
                                   Unit("TYPE=\"SUBSTITUTE_AUDIO_CLIP\" START=\"00:00:01:00\" STOP=\"00:00:02:00\"",
                                        Param("VOLUME", "33")) +
                                   Unit("TYPE=\"SUBSTITUTE_AUDIO_CLIP\" START=\"00:00:03:00\" STOP=\"00:00:04:00\"",
                                        Param("VOLUME", "128")) +
                                   Unit("TYPE=\"SUBSTITUTE_AUDIO_CLIP\" START=\"00:00:05:00\" STOP=\"00:00:06:00\"", "") +
                                   "</TRACK>");
  ASSERT_EQ(LoadText("v.xml", file), 1);
  EXPECT_EQ(ClipOf(1, 3).substitute_audio.volume, 1.0);  // no VOLUME: gain 1.0
  ASSERT_EQ(engine->WriteXml(File("v1.xml")), 1);
  const std::string first = ReadFile(dir + "/v1.xml");
  EXPECT_NE(first.find("<PARAM NAME=\"VOLUME\" VALUE=\"32\"/>"), std::string::npos);
  EXPECT_NE(first.find("<PARAM NAME=\"VOLUME\" VALUE=\"128\"/>"), std::string::npos);
  EXPECT_NE(first.find("<PARAM NAME=\"VOLUME\" VALUE=\"255\"/>"), std::string::npos);
  // Two more rounds are made: the first could still drop 32 to 31, which the search for 32 in v2
  // rules out, and the second shows that the file has stopped changing.
  ASSERT_EQ(engine->LoadFile(File("v1.xml")), 1);
  ASSERT_EQ(engine->WriteXml(File("v2.xml")), 1);
  ASSERT_EQ(engine->LoadFile(File("v2.xml")), 1);
  ASSERT_EQ(engine->WriteXml(File("v3.xml")), 1);
  EXPECT_EQ(ReadFile(dir + "/v2.xml"), ReadFile(dir + "/v3.xml"));
  EXPECT_NE(ReadFile(dir + "/v2.xml").find("VALUE=\"32\""), std::string::npos);
}

// Odd values do not make the load fail; they fall back to something defined. An unknown clip type
// or a missing track type gives the zero type, and a badly formed GUID, number or time gives zero.
TEST_F(ProjectXml, LenientValuesReadAsTheirRulesSay) {
  // The first clip has an unknown type, so its ZINDEX of 5 is not taken over. The primary clip
  // carries a VOLUME, which is not one of its parameters, and two ANGLE values to show which one
  // wins.
  const std::string file = Project(
      "<TRACK NAME=\"untyped\">" +
      Unit("NAME=\"odd\" TYPE=\"FOO\" START=\"01:02:03:04\" STOP=\"1:2:3:4\" ZINDEX=\"5\"", Param("SRC", "x")) +
      "</TRACK><TRACK TYPE=\"MASTER_AUDIOVIDEO_TRACK\">" +
      Unit("TYPE=\"PRIMARY_AUDIOVIDEO_CLIP\" START=\"00:00:00:00\" STOP=\"02:00:00:00\" USERDATASIZE=\"4\" "
           "USERDATA=\"abcdef\"",
           Param("GUID", "{}") + Param("VOLUME", "7") + Param("TITLE", "abc") + Param("ANGLE", "3") +
               Param("ANGLE", "4")) +
      "</TRACK>");
  ASSERT_EQ(LoadText("lenient.xml", file), 1);
  PLMTrackInfo track;
  ASSERT_EQ(engine->GetTrackInfo(0, &track), 1);
  EXPECT_EQ(track.type, 0);
  const CPLMClipInfo odd = ClipOf(0, 0);
  EXPECT_EQ(odd.type, PLM_CLIP_NONE);
  EXPECT_EQ(odd.z_index, 0);
  EXPECT_EQ(odd.start, TC(1, 2, 3, 4));
  // "1:2:3:4" has the right four parts but lacks the leading zeros of 01:02:03:04, so it is not
  // read as 1 h 2 min but gives zero.
  EXPECT_EQ(odd.stop, TC(0, 0, 0, 0));  // short time text
  const CPLMClipInfo primary = ClipOf(1, 1);
  // USERDATASIZE 4 leaves room for three characters and the NUL, so "abcdef" is cut to "abc". The
  // size itself is kept as given.
  EXPECT_EQ(primary.UserDataText(), u"abc");
  EXPECT_EQ(primary.UserDataSize(), 4);
  EXPECT_EQ(primary.primary.disc_guid, GUID_NULL);
  EXPECT_EQ(primary.primary.title, 0);  // not a number
  EXPECT_EQ(primary.angle, 4);          // the last of two
  ASSERT_EQ(engine->WriteXml(File("lenient2.xml")), 1);
  EXPECT_EQ(ReadFile(dir + "/lenient2.xml").find("VOLUME"), std::string::npos);  // no primary PARAM
}

// Each element is looked for anywhere below the one it belongs to, in
// document order: the first INFORMATION and TIMELINE below the root, every
// TRACK below the timeline (a track inside a track too), every unit below
// its track, a unit's first extra data and every PARAM below it. A track
// that comes from an entity's text is not one.
TEST_F(ProjectXml, ElementsAreFoundAtAnyDepthInDocumentOrder) {
  // Shared text for the unit inside the inner track. The explicit std::string is needed because
  // two string literals cannot be joined with +.
  const std::string title_unit = "<TIMELINEUNIT NAME=\"b\" TYPE=\"ZUR_TITLE_CLIP\">" +
                                 std::string("<TIMELINEUNIT_EXTRA_DATA>") + Param("SCRIPT", "bee") +
                                 "</TIMELINEUNIT_EXTRA_DATA></TIMELINEUNIT>";
  // The first INFORMATION sits inside the timeline and must win over the one after it. Unit a has
  // its first extra data wrapped one level down, so a search limited to direct children would find
  // "later" instead of "deep". The entity expands to a TRACK named hidden, which must not raise
  // the track count to 3.
  const std::string file =
      "<!DOCTYPE PROJECT [<!ENTITY t \"<TRACK NAME='hidden'/>\">]>"
      "<PROJECT VERSION=\"0100\"><TIMELINE><INFORMATION NAME=\"inside\"/><GROUP><TRACK NAME=\"outer\">"
      "<TIMELINEUNIT NAME=\"a\" TYPE=\"ZUR_TITLE_CLIP\"><WRAP><TIMELINEUNIT_EXTRA_DATA><X>" +
      Param("SCRIPT", "deep") +
      "</X></TIMELINEUNIT_EXTRA_DATA></WRAP><TIMELINEUNIT_EXTRA_DATA>" + Param("SCRIPT", "later") +
      "</TIMELINEUNIT_EXTRA_DATA></TIMELINEUNIT>"
      "<TRACK NAME=\"inner\">" + title_unit + "</TRACK></TRACK></GROUP>&t;</TIMELINE>"
      "<INFORMATION NAME=\"after\"/></PROJECT>";
  ASSERT_EQ(LoadText("deep.xml", file), 1);
  ASSERT_EQ(engine->GetTrackCount(), 2);
  PLMTrackInfo track;
  ASSERT_EQ(engine->GetTrackInfo(1, &track), 1);
  EXPECT_EQ(std::u16string(track.name), u"inner");
  // The outer track holds its own unit and the inner track's one.
  ASSERT_EQ(engine->GetClipCount(0), 2);
  ASSERT_EQ(engine->GetClipCount(1), 1);
  EXPECT_EQ(ClipOf(0, 0).script, u"deep");
  EXPECT_EQ(ClipOf(0, 1).script, u"bee");
  EXPECT_EQ(ClipOf(1, 2).script, u"bee");
  PLMProjectInfo info = {};
  engine->GetProjectInfo(&info);  // 0: no master track gives a disc
  EXPECT_EQ(std::u16string(info.name), u"inside");
}

// Element, attribute and parameter names count only when written whole and
// in upper case: a name one letter short or long, or in lower case, is
// passed over, and a PARAM without VALUE reads an empty value.
TEST_F(ProjectXml, NamesCountOnlyWhenWrittenWhole) {
  // The wrong names stand where they would do harm if they counted. Since the last PARAM of a name
  // wins, ANGL, ANGLEX, angle and PARAMS come after the real ANGLE of 3, and any of them taken for
  // it would replace that value.
  const std::string file = Project(
      "<TRACKS NAME=\"not a track\"/><TRACK NAME=\"Main\" TYPE=\"MASTER_AUDIOVIDEO_TRACK\">" +
      Unit("NAMEX=\"no\" NAME=\"real\" STAR=\"00:00:09:00\" START=\"00:00:01:00\" STOPS=\"00:00:09:00\" "
           "STOP=\"00:00:05:00\" TYPE=\"PRIMARY_AUDIOVIDEO_CLIP\"",
           Param("ANGLE", "3") + Param("ANGL", "8") + Param("ANGLEX", "9") + Param("angle", "7") +
               "<PARAMS NAME=\"ANGLE\" VALUE=\"11\"/>" + Param("TITLE", "2") + Param("TITL", "5") +
               Param("SPSTREAM", "4") + "<PARAM NAME=\"SPSTREAM\" VALUEX=\"6\"/>") +
      "<TIMELINEUNITX NAME=\"not a unit\" TYPE=\"PRIMARY_AUDIOVIDEO_CLIP\"/></TRACK>");
  ASSERT_EQ(LoadText("names.xml", file), 1);
  ASSERT_EQ(engine->GetTrackCount(), 1);
  ASSERT_EQ(engine->GetClipCount(0), 1);
  const CPLMClipInfo clip = ClipOf(0, 0);
  EXPECT_EQ(std::u16string(clip.name), u"real");
  EXPECT_EQ(clip.start, TC(0, 0, 1, 0));
  EXPECT_EQ(clip.stop, TC(0, 0, 5, 0));
  EXPECT_EQ(clip.angle, 3);
  EXPECT_EQ(clip.primary.title, 2);
  // The second SPSTREAM has VALUEX and no VALUE. It still counts as the last one, so its empty
  // value replaces the earlier 4 and reads as 0.
  EXPECT_EQ(clip.sp_stream, 0);
}

// A refused load must be all or nothing: the tracks, clips and path of the project opened before
// stay as they were, and the sink hears nothing.
TEST_F(ProjectXml, RefusedFilesLeaveTheOpenProjectAndItsPath) {
  ASSERT_EQ(LoadText("good.xml", MasterLastFile()), 1);
  // Takes out the prepare event sent by the good load, so that the check after the loop sees
  // events from the refused files alone.
  sink.Take();
  // One more than 1048576, the largest USERDATASIZE that is accepted. The declared size alone is
  // enough to refuse the file, as the text itself is a single character.
  const std::string big_unit =
      "<TRACK>" + Unit("USERDATASIZE=\"1048577\" USERDATA=\"x\"", "") + "</TRACK>";
  const struct {
    const char* what;
    std::string text;
  } bad[] = {
      {"malformed", "<PROJECT VERSION=\"0100\"><INFORMATION/><TIMELINE>"},
      {"wrong root", "<PROJECTS><INFORMATION/><TIMELINE/></PROJECTS>"},
      {"no INFORMATION", "<PROJECT><TIMELINE/></PROJECT>"},
      {"no TIMELINE", "<PROJECT><INFORMATION/></PROJECT>"},
      {"huge USERDATASIZE", Project(big_unit)},
      {"outside entity", "<!DOCTYPE PROJECT [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><PROJECT><INFORMATION "
                         "NAME=\"&e;\"/><TIMELINE/></PROJECT>"},
      {"empty", ""},
  };
  for (const auto& b : bad) {
    EXPECT_EQ(LoadText("bad.xml", b.text), 0) << b.what;
    // Three tracks, with the title at 12 s as the first clip, are what the good file gave. They
    // are checked after each refusal, so a failure names the file that disturbed them.
    EXPECT_EQ(engine->GetTrackCount(), 3) << b.what;
    EXPECT_EQ(ClipOf(0, 0).start, TC(0, 0, 12, 0)) << b.what;
    EXPECT_EQ(engine->ProjectPath(), File("good.xml")) << b.what;
  }
  // Checked before the load of edge.xml below, which succeeds and replaces the open project.
  EXPECT_TRUE(sink.Take().empty());
  EXPECT_EQ(engine->LoadFile(File("missing.xml")), 0);
  // The limit itself is accepted.
  EXPECT_EQ(LoadText("edge.xml", Project("<TRACK>" + Unit("USERDATASIZE=\"1048576\" USERDATA=\"x\"", "") +
                                         "</TRACK>")),
            1);
}

// A path is relative when it has no leading slash or backslash and no drive letter. The project's
// folder is put in front of it with a forward slash, and backslashes inside the path are left
// alone, giving dir + "/media\a.mp3".
TEST_F(ProjectXml, RelativeMediaPathsAreCompletedFromTheProjectFolder) {
  ASSERT_EQ(LoadText("p.xml", Project("<TRACK TYPE=\"BACKGROUND_AUDIO_TRACK\">" +
                                      Unit("TYPE=\"BACKGROUND_AUDIO_CLIP\"", Param("SRC", "media\\a.mp3")) +
                                      Unit("TYPE=\"BACKGROUND_AUDIO_CLIP\"", Param("SRC", "\\media\\b.mp3")) +
                                      Unit("TYPE=\"BACKGROUND_AUDIO_CLIP\"", Param("SRC", "Q:\\c.mp3")) +
                                      "</TRACK>")),
            1);
  EXPECT_EQ(engine->ResolveTemplatePaths(u"media\\a.mp3", false), File("media\\a.mp3"));
  EXPECT_EQ(engine->ResolveTemplatePaths(u"\\media\\b.mp3", false), u"\\media\\b.mp3");
  EXPECT_EQ(engine->ResolveTemplatePaths(u"Q:\\c.mp3", false), u"Q:\\c.mp3");
  EXPECT_EQ(engine->ResolveTemplatePaths(u"//host/d.mp3", false), u"//host/d.mp3");
  // Without a template library a script is written as it stands.
  EXPECT_EQ(engine->ResolveTemplatePaths(u"pics/1.jpg", true), u"pics/1.jpg");
  // Completion also happens on saving: the file now holds the full path in place of media\a.mp3,
  // while the rooted path and the one with a drive are written as they were read.
  ASSERT_EQ(engine->WriteXml(File("p2.xml")), 1);
  const std::string saved = ReadFile(dir + "/p2.xml");
  EXPECT_NE(saved.find("VALUE=\"" + dir + "/media\\a.mp3\""), std::string::npos);
  EXPECT_NE(saved.find("VALUE=\"\\media\\b.mp3\""), std::string::npos);
  EXPECT_NE(saved.find("VALUE=\"Q:\\c.mp3\""), std::string::npos);
}

// An empty SRC names no media: it is saved empty, never as the project folder.
TEST_F(ProjectXml, AnEmptyMediaPathIsSavedEmpty) {
  ASSERT_EQ(LoadText("p.xml", Project("<TRACK TYPE=\"BACKGROUND_AUDIO_TRACK\">" +
                                      Unit("TYPE=\"BACKGROUND_AUDIO_CLIP\"", Param("SRC", "")) + "</TRACK>")),
            1);
  EXPECT_EQ(engine->ResolveTemplatePaths(u"", false), u"");
  ASSERT_EQ(engine->WriteXml(File("p2.xml")), 1);
  EXPECT_NE(ReadFile(dir + "/p2.xml").find("<PARAM NAME=\"SRC\" VALUE=\"\"/>"), std::string::npos);
}

// With a template library set, a script is no longer copied as it stands: the pictures it names
// are completed and its other text is kept.
TEST_F(ProjectXml, ScriptPicturesAreCompletedThroughTheTemplateHost) {
  const std::string existing = dir + "/there.jpg";
  WriteFile(existing, "x");
  // An empty project is enough here; it is loaded so that the engine has a project folder from
  // which to complete paths.
  ASSERT_EQ(LoadText("s.xml", Project("")), 1);
  const PLMTemplateLibrary library = FakeTemplateLibrary();
  engine->SetTemplateLibrary(&library);
  // Of the four parts one should change: pics/1.jpg gets the folder in front. T:text is text and
  // not a picture, the third is already a full path to a file that exists, and the last has a
  // drive letter.
  const std::u16string script = U("pics/1.jpg|T:text|" + existing + "|Q:\\2.jpg");
  EXPECT_EQ(engine->ResolveTemplatePaths(script, true), U(dir + "/pics/1.jpg|T:text|" + existing + "|Q:\\2.jpg"));
  // Hosts created to read the script must be released again by the time the call returns.
  EXPECT_EQ(LiveFakeHosts(), 0);
}

// A save must keep what surrounds the file, its permissions and a link that points to it, and a
// failed save must leave the old content in place.
TEST_F(ProjectXml, SavingReplacesTheFileSafely) {
  BuildProject(*engine);
  const std::string target = dir + "/keep.xml";
  WriteFile(target, "old");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink("keep.xml", (dir + "/link.xml").c_str()), 0);
  // Saves through the link. Renaming a new file over link.xml would turn the link into a plain
  // file and leave keep.xml with "old", so the writer has to follow the link to its target first.
  ASSERT_EQ(engine->WriteXml(File("link.xml")), 1);
  struct stat st;
  // lstat looks at the link itself, while stat below follows it to keep.xml, whose mode must still
  // be 0640 although its content is new.
  ASSERT_EQ(lstat((dir + "/link.xml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  const std::string saved = ReadFile(target);
  // A search from the back that may start no later than position 0 can match just at the
  // beginning, so this tests that the file starts with the XML declaration.
  EXPECT_EQ(saved.rfind("<?xml", 0), 0u);

  // A text the file cannot hold fails the save and keeps the old file.
  PLMProjectInfo info = {};
  // XML 1.0 has no way to hold the character U+0001, not even escaped, so there is no valid file
  // to write for this name.
  lumi::CopyToField(info.name, 256, u"bad \x0001 char");
  engine->SetProjectInfo(info);
  EXPECT_EQ(engine->WriteXml(File("keep.xml")), 0);
  EXPECT_EQ(ReadFile(target), saved);
  // A folder that does not exist, or a folder in place of the file.
  EXPECT_EQ(engine->WriteXml(File("none/x.xml")), 0);
  std::filesystem::create_directories(dir + "/adir.xml");
  EXPECT_EQ(engine->WriteXml(File("adir.xml")), 0);
  // No temporary file is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// The export callback is a plain function pointer and cannot carry a test's own variables, so the
// reports are gathered here. Tests must clear the list before an export whose reports they count.
std::vector<std::string> g_reports;
// Keeps the caller's context number in front of the path, so a test can see that the value given
// to the export comes back with each report: 77 and D:\m\a.wav give "77 D:\m\a.wav".
void RecordProgress(PLMExportProgress* progress) {
  g_reports.push_back(std::to_string(progress->context) + " " + lumi::Utf16ToUtf8(progress->path));
}

// The export works from a file on disk, not from the open project. The copy takes the name of the
// source with "new" before the extension, x.xml giving xnew.xml, and its media paths are cut down
// to bare file names.
TEST_F(ProjectXml, ExportWritesAPortableCopyBesideTheProject) {
  const std::string file = Project(
      "<TRACK TYPE=\"MASTER_AUDIOVIDEO_TRACK\">" +
      Unit("TYPE=\"PRIMARY_AUDIOVIDEO_CLIP\" START=\"00:00:00:00\" STOP=\"00:01:00:00\"", Param("GUID", kGuidA)) +
      "</TRACK><TRACK TYPE=\"BACKGROUND_AUDIO_TRACK\">" +
      Unit("TYPE=\"BACKGROUND_AUDIO_CLIP\"", Param("SRC", "D:\\m\\a.wav")) +
      Unit("TYPE=\"SUBSTITUTE_AUDIO_CLIP\"", Param("SRC", "")) +
      "</TRACK><TRACK TYPE=\"ZUR_TEMPLATE_TRACK\">" +
      Unit("TYPE=\"ZUR_PICTURE_CLIP\"", Param("SCRIPT", "E:\\pics\\1.jpg|E:\\pics\\2.jpg")) + "</TRACK>");
  WriteFile(dir + "/x.xml", file);
  const PLMTemplateLibrary library = FakeTemplateLibrary();
  engine->SetTemplateLibrary(&library);
  g_reports.clear();
  ASSERT_EQ(engine->ExportProject(File("x.xml"), &RecordProgress, 77), 1);
  // Reports come in document order with the written copy last. The picture script gives one report
  // for each of its two pictures, and the clip with an empty SRC gives none.
  const std::vector<std::string> want = {"77 D:\\m\\a.wav", "77 E:\\pics\\1.jpg", "77 E:\\pics\\2.jpg",
                                         "77 " + dir + "/xnew.xml"};
  EXPECT_EQ(g_reports, want);
  const std::string copy = ReadFile(dir + "/xnew.xml");
  EXPECT_NE(copy.find("VALUE=\"a.wav\""), std::string::npos);
  EXPECT_NE(copy.find("VALUE=\"\""), std::string::npos);
  EXPECT_NE(copy.find("VALUE=\"1.jpg|2.jpg\""), std::string::npos);
  EXPECT_NE(copy.find(kGuidA), std::string::npos);
  EXPECT_EQ(LiveFakeHosts(), 0);
  // The open project is not touched; a second export overwrites the copy.
  EXPECT_EQ(engine->GetTrackCount(), 0);
  // A null callback is allowed, and the copy already present is no obstacle.
  ASSERT_EQ(engine->ExportProject(File("x.xml"), nullptr, 0), 1);

  // A copy that cannot be written is a failed export, and is not reported.
  std::filesystem::remove(dir + "/xnew.xml");
  // A folder under the name of the copy makes the final write fail. The media and the two pictures
  // are reported before that, hence three reports where the successful export had four.
  std::filesystem::create_directories(dir + "/xnew.xml");
  g_reports.clear();
  EXPECT_EQ(engine->ExportProject(File("x.xml"), &RecordProgress, 1), 0);
  EXPECT_EQ(g_reports.size(), 3u);
  EXPECT_EQ(engine->ExportProject(File("missing.xml"), &RecordProgress, 1), 0);
}

// Reads the information of a file while the engine has no project open, and must leave it that
// way. The total time is handed out as the text in the file, even "whenever", whereas a load works
// out the length for itself.
TEST_F(ProjectXml, ProjectInformationIsReadWithoutOpeningTheProject) {
  WriteFile(dir + "/info.xml",
            Project("<TRACK TYPE=\"BACKGROUND_AUDIO_TRACK\"/>",
                    "<INFORMATION NAME=\"Trip\" AUTHOR=\"Ann\" TOTALTIME=\"whenever\" UIDATA=\"x\"/>"));
  PLMProjectInfo info;
  // Fills the structure with junk so that a field the reader forgets to set shows up. Company,
  // version and GUID must come back empty or zero, not as leftovers.
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(engine->ReadProjectInfo(File("info.xml"), &info), 1);
  EXPECT_EQ(std::u16string(info.name), u"Trip");
  EXPECT_EQ(std::u16string(info.author), u"Ann");
  EXPECT_EQ(std::u16string(info.total_time), u"whenever");
  EXPECT_EQ(std::u16string(info.company), u"");
  // The version stays 0 even though the file says 0100, unlike the 100 reported for a loaded
  // project. The GUID is null because this file has no primary clip to take it from.
  EXPECT_EQ(info.version, 0);
  EXPECT_EQ(info.disc_guid, GUID_NULL);
  WriteFile(dir + "/last.xml", MasterLastFile());
  ASSERT_EQ(engine->ReadProjectInfo(File("last.xml"), &info), 1);
  // The primary clips stand in the last track of this file, so the reader has to look past the
  // title and music tracks to find the disc.
  EXPECT_STREQ(GuidToAnsiString(info.disc_guid), kGuidA);
  EXPECT_EQ(engine->GetTrackCount(), 0);
  EXPECT_EQ(engine->ReadProjectInfo(File("nothing.xml"), &info), 0);
}

// The information reader takes the texts and the disc from below any root,
// where loading the project refuses anything but PROJECT.
TEST_F(ProjectXml, ProjectInformationIsReadFromAnyRoot) {
  WriteFile(dir + "/foo.xml",
            "<?xml version=\"1.0\"?>\n<FOO><INFORMATION NAME=\"n\" TOTALTIME=\"garbage\"/><TIMELINE>"
            "<TRACK TYPE=\"MASTER_AUDIOVIDEO_TRACK\">" +
                Unit("NAME=\"p\" START=\"00:00:00:00\" STOP=\"00:00:10:00\" TYPE=\"PRIMARY_AUDIOVIDEO_CLIP\"",
                     Param("GUID", "{FEDCBA98-7654-3210-0123-456789ABCDEF}")) +
                "</TRACK></TIMELINE></FOO>\n");
  PLMProjectInfo info;
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(engine->ReadProjectInfo(File("foo.xml"), &info), 1);
  EXPECT_EQ(std::u16string(info.name), u"n");
  EXPECT_EQ(std::u16string(info.total_time), u"garbage");
  EXPECT_EQ(std::u16string(info.author), u"");
  EXPECT_EQ(info.version, 0);
  // The first three groups of the GUID text are read as numbers and the last two byte by byte, so
  // 0123 becomes 0x01, 0x23. The mixed digits would reveal a swapped byte or group.
  const GUID expected = {0xFEDCBA98, 0x7654, 0x3210, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(info.disc_guid, expected);
  // The same text is refused as a project, so the root element is the difference between the two
  // ways of reading.
  EXPECT_EQ(LoadText("foo2.xml", ReadFile(dir + "/foo.xml")), 0);
}

// Every value the reader hands out is a text ending in a NUL one place past
// its view: an empty attribute, an absent one and one of no element alike.
TEST(ProjectReader, AbsentAndEmptyAttributesAreEmptyTexts) {
  CPLMProjectReader reader;
  ASSERT_EQ(reader.Create(), S_OK);
  const std::string file = "<PROJECT><INFORMATION NAME=\"\" AUTHOR=\"Ann\"/><TIMELINE/></PROJECT>";
  ASSERT_TRUE(reader.Read(file.data(), file.size()));
  // The search covers the elements from index 0 up to the count and gives the index of the first
  // match, or kNone when there is none.
  const size_t information = reader.Find(PLMXmlTag::kInformation, 0, reader.ElementCount());
  ASSERT_NE(information, CPLMProjectReader::kNone);
  // Reads one place past an empty view, which a string_view alone does not permit; it relies on
  // the reader's promise of a NUL there. A default-made view would fail on its null data pointer.
  const auto is_empty_text = [](std::u16string_view text) {
    return text.data() != nullptr && text.empty() && text.data()[0] == u'\0';
  };
  EXPECT_TRUE(is_empty_text(reader.Attribute(information, PLMXmlAttribute::kName)));  // empty
  EXPECT_TRUE(is_empty_text(reader.Attribute(information, PLMXmlAttribute::kUIData)));  // absent
  EXPECT_TRUE(is_empty_text(reader.Attribute(CPLMProjectReader::kNone, PLMXmlAttribute::kUIData)));
  const std::u16string_view author = reader.Attribute(information, PLMXmlAttribute::kAuthor);
  EXPECT_EQ(author, u"Ann");
  EXPECT_EQ(author.data()[author.size()], u'\0');
  CPLMProjectReader::AttributeTexts texts;
  // Fetches the values of an element in one go, indexed by the attribute's enum value. NAME is
  // present but empty and the others apart from AUTHOR are absent, yet they must look alike.
  reader.Attributes(information, texts);
  for (size_t i = 0; i < static_cast<size_t>(PLMXmlAttribute::kCount); ++i) {
    if (i == static_cast<size_t>(PLMXmlAttribute::kAuthor)) continue;
    EXPECT_TRUE(is_empty_text(texts[i])) << i;
  }
  // The array still holds "Ann" from the call before, so this also shows that the entries are
  // overwritten when there is no element.
  reader.Attributes(CPLMProjectReader::kNone, texts);
  for (const std::u16string_view text : texts) EXPECT_TRUE(is_empty_text(text));
}

// The switch for a failed start-up is shared by the whole process, so it must be turned off again
// before the next Create, here and for tests that run later.
TEST(ProjectEngine, AFailedXmlStartUpGivesNoEngine) {
  lumi::SetXmlStartupFailureForTesting(true);
  std::unique_ptr<CPLMEngine> engine;
  EXPECT_EQ(CPLMEngine::Create(&engine), E_FAIL);
  EXPECT_EQ(engine, nullptr);
  lumi::SetXmlStartupFailureForTesting(false);
  EXPECT_EQ(CPLMEngine::Create(&engine), S_OK);
  EXPECT_NE(engine, nullptr);
  // One user means the live engine alone: the failed Create before it left no count behind.
  // Dropping the engine brings the count to 0. Both numbers hold just while no other engine is
  // alive in the process.
  EXPECT_EQ(lumi::XmlLibraryUsers(), 1);
  engine.reset();
  EXPECT_EQ(lumi::XmlLibraryUsers(), 0);
}

}  // namespace
