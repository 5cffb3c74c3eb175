// CUiStrings: the agent's few localized texts, read from the script layer's
// XML string files of the user's UI language.
#pragma once

#include <string>
#include <unordered_map>

namespace lumi {
class XmlStreamReader;
}

// The language code of the user's UI language ("ENU", "DEU", ...; "ENU"
// for languages the agent has no texts for).
std::u16string GetUiLanguage();

class CUiStrings {
 public:
  // Reads from `<language folder><code>/`; the process's instance uses the
  // agent's language folder.
  explicit CUiStrings(std::u16string language_folder);

  int LoadLanguage();
  int LoadFile(const char16_t* file_name);
  // 1 and the text when known, else 0 and the key itself.
  int GetString(const std::u16string& key, std::u16string& text) const;
  static bool IsKnownKey(const std::u16string& key);

  const std::u16string& CurrentCode() const { return code_; }

 private:
  // Reads one file with a reader the caller made (and holds the library
  // for).
  int LoadFileWith(lumi::XmlStreamReader& reader, const char16_t* file_name);

  std::u16string language_folder_;
  std::u16string code_;
  std::unordered_map<std::u16string, std::u16string> map_;
};

// The process's instance, on the agent's language folder.
CUiStrings& UiStrings();
