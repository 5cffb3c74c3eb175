/*
 * Fills one key-to-text map from the XML files of the chosen language and answers lookups from it.
 * LoadLanguage must come first, as it sets the code that LoadFile builds its path from. Each file
 * is parsed into a map of its own and merged only after a full read; merging overwrites, so the
 * later of two files wins for a shared key. Until a load succeeds, GetString hands back the key.
 */
#include "ui_strings.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "agent_folders.h"
#include "locale/locale.h"
#include "types/text.h"
#include "xml/xml.h"

namespace {

// Works as a filter on loading: an element whose key is not listed exactly, case included, is
// dropped, so a new text needs an entry here.
constexpr const char16_t* kKnownKeys[] = {
    u"tv.recording.prepare",
    u"tv.recording.start",
    u"tv.recording.prepare_nochannel",
    u"tv.recording.start_nochannel",
    u"radio.recording.prepare",
    u"radio.recording.start",
    u"tv.iepg.system_tray.updating",
    u"tv.iepg.system_tray.updating_percentage",
    u"Recording in progress, no standby allowed",
    u"Recording in progress, no power off",
    u"App CaptionBar Name",
    u"Stop Recording and Go Sleep",
    u"It is currently in low battery mode",
    u"Dummy decoder",
    u"Movie.QXBrisolaMovie",
    u"YouTube.UploadToYouTube",
    u"Video.Title.UploadYouTubeSucceeded",
    u"Video.Title.UploadYouTubeFailed",
    u"Photo.UploadPhoto",
    u"Photo.Title.UploadPicorraSucceeded",
    u"Photo.Title.UploadPicorraFailed",
};

struct LanguageCode {
  char prefix[3];
  const char16_t* code;
};
// Matched by the first two letters alone, so "DEA" and "DEU" both select DEU, and a prefix not
// listed ends as ENU.
constexpr LanguageCode kCodes[] = {
    {"EN", u"ENU"}, {"ES", u"ESP"}, {"FR", u"FRA"}, {"AR", u"ARA"}, {"NL", u"NLD"},
    {"DE", u"DEU"}, {"IT", u"ITA"}, {"SV", u"SVE"}, {"NO", u"NOR"}, {"ZH", u"CHT"},
};

bool IsFolder(const std::u16string& path) {
  struct stat st {};
  return stat(lumi::Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The kept texts of one file: the `L` elements right below the root, by
// their "from" and "to" (a missing attribute reads as the empty text, as
// the reader hands it).
class StringFileTexts : public lumi::XmlStreamReader::Handler {
 public:
  void StartElement(const char16_t* name, const lumi::XmlAttributes& attributes) override {
    // The depth is raised before any return, so that the decrease in EndElement stays balanced;
    // the root is at 1 and its children at 2.
    if (++depth_ != 2 || std::u16string_view(name) != u"L") return;
    std::u16string key = attributes.Value(u"from");
    if (!CUiStrings::IsKnownKey(key)) return;
    texts[std::move(key)] = attributes.Value(u"to");
  }
  void EndElement() override { --depth_; }

  std::unordered_map<std::u16string, std::u16string> texts;

 private:
  int depth_ = 0;
};

}  // namespace

std::u16string GetUiLanguage() {
  char16_t name[260] = {};
  GetLocaleInfoW(GetUserDefaultUILanguage(), LOCALE_SABBREVLANGNAME, name, 260);
  const std::string text = lumi::Utf16ToUtf8(name);
  if (text.size() < 2) return u"ENU";
  for (const LanguageCode& c : kCodes) {
    if (lumi::EqualsNoCase(std::string_view(text).substr(0, 2), c.prefix)) return c.code;
  }
  return u"ENU";
}

CUiStrings::CUiStrings(std::u16string language_folder) : language_folder_(std::move(language_folder)) {}

int CUiStrings::LoadLanguage() {
  std::u16string code = GetUiLanguage();
  // Only the folder is checked, not its files; a missing one falls back to ENU.
  if (!IsFolder(language_folder_ + code + u"/")) code = u"ENU";
  // A language already chosen is not read again, so changes in its files go unseen.
  if (code == code_) return 1;
  code_ = code;
  // One start of the XML library and one reader serve every file.
  lumi::XmlLibraryRef library;
  // Declared after the library reference, so it is destroyed before the library is released.
  lumi::XmlStreamReader reader;
  const bool ready = SUCCEEDED(library.Acquire()) && SUCCEEDED(reader.Create());
  for (const char16_t* file : {u"Movie.xml", u"Common.xml", u"Music.xml", u"Video.xml", u"Photo.xml"}) {
    if (ready) LoadFileWith(reader, file);
  }
  return 1;
}

int CUiStrings::LoadFile(const char16_t* file_name) {
  lumi::XmlLibraryRef library;
  if (FAILED(library.Acquire())) return 0;
  lumi::XmlStreamReader reader;
  if (FAILED(reader.Create())) return 0;
  return LoadFileWith(reader, file_name);
}

int CUiStrings::LoadFileWith(lumi::XmlStreamReader& reader, const char16_t* file_name) {
  const std::string path = lumi::Utf16ToUtf8(language_folder_ + code_ + u"/" + file_name);
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  std::stringstream content;
  content << in.rdbuf();
  const std::string bytes = content.str();
  try {
    // The files are local data: no outside entities or schemas are fetched.
    // A file that does not read whole changes nothing.
    StringFileTexts read;
    if (!reader.Read(bytes.data(), bytes.size(), &read)) return 0;
    for (auto& [key, text] : read.texts) map_[key] = std::move(text);
    return 1;
  } catch (...) {
    return 0;
  }
}

int CUiStrings::GetString(const std::u16string& key, std::u16string& text) const {
  const auto it = map_.find(key);
  if (it == map_.end()) {
    text = key;
    return 0;
  }
  text = it->second;
  return 1;
}

bool CUiStrings::IsKnownKey(const std::u16string& key) {
  for (const char16_t* known : kKnownKeys) {
    if (key == known) return true;
  }
  return false;
}

CUiStrings& UiStrings() {
  // Built on the first call; the constructor just stores the folder, so no text is there until
  // LoadLanguage runs.
  static CUiStrings strings(AgentFolders().languageFolder);
  return strings;
}
