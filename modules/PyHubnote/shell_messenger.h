// CShellMessenger: the files through which the suite talks to the touch
// shell.
//
// The shell's root is "Ardentis/Palmetry/Orbisto 2.0" under the local
// application data folder, with the subfolders Controls, Messages and
// Requests. A folder is created when missing, but only its last level: a
// computer without the shell ("Ardentis/Palmetry" missing) gets nothing
// created and every writer answers 0.
//
// Written files are UTF-16LE with a byte-order mark, the declaration
// <?xml version="1.0" encoding="utf-16"?> and the root element as composed
// (xmlns:xsi, then xmlns:xsd; the two-space runs between children kept; no
// line break). A file is replaced whole: the bytes go to a uniquely named
// temporary file in the same folder, which is renamed over the old file.
// A failure answers 0, keeps the old file and leaves no temporary.
//
// One messenger per thread that uses it: each owns its XML parser and
// document. Nothing here throws; failures answer 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// What ReadShellFile fills. In memory only, so the expiration is 64-bit.
struct ShellFileRecord {
  static constexpr size_t kTextChars = 1024;
  char16_t kind[kTextChars];
  char16_t action[kTextChars];
  int64_t expiration;  // seconds since 1970, UTC; 0 when it could not be read
  char16_t icon[kTextChars];
  char16_t title[kTextChars];
  char16_t text[kTextChars];
};

class CShellMessenger {
 public:
  CShellMessenger();
  ~CShellMessenger();
  CShellMessenger(const CShellMessenger&) = delete;
  CShellMessenger& operator=(const CShellMessenger&) = delete;

  // Native paths; the folder is created (last level only) when missing.
  // Empty when the local application data folder is unknown.
  std::string GetShellRootFolder();
  std::string GetControlsFolder();
  std::string GetMessagesFolder();
  std::string GetRequestsFolder();

  // 1 when the file was written, else 0. `kind` "Video" and "Photo" have
  // their own message file, every other kind the general one.
  int WriteMessageFile(const char16_t* kind, const char16_t* icon, const char16_t* title, const char16_t* text);
  int WriteMediaStatusFile(const char16_t* action, int32_t duration, int32_t progress, const char16_t* album,
                           const char16_t* artist, const char16_t* song_title, const char16_t* file_path);
  int WriteRequestFile(const char16_t* action);

  // Reads the file of `kind` ("Music": the shell's control file) into the
  // record; fields whose element is missing keep what they held. Texts are
  // cut to 1023 UTF-16 units, never inside a surrogate pair. 1 when the
  // file was read, 0 when it is missing, unreadable or not accepted XML.
  int ReadShellFile(ShellFileRecord* record, const char16_t* kind);

  // The expiration text of `time` (seconds since 1970, UTC), and back (0
  // for a text without all seven fields).
  static std::u16string FormatExpiration(int64_t time);
  static int64_t ParseExpiration(const char16_t* text);
  static std::u16string XmlEscape(std::u16string_view text);
  // Now, in seconds since 1970 (the test clock's time when one is set).
  static int64_t CurrentTime();

  // File names of the touch-shell files.
  static const char* MessageFileName(std::u16string_view kind);
  static constexpr const char* kControlFileName = "Orbisto.xml";
  static constexpr const char* kMediaStatusFileName = "Mirelon.xml";
  static constexpr const char* kRequestFileName = "request_{B625B971-863E-4a1c-8FEE-A56DC3E62925}.xml";
  static constexpr const char* kVideoMessageFileName = "video_message_{B625B971-863E-4a1c-8FEE-A56DC3E62925}.xml";
  static constexpr const char* kPhotoMessageFileName = "photo_message_{B625B971-863E-4a1c-8FEE-A56DC3E62925}.xml";
  static constexpr const char* kGeneralMessageFileName = "message_{B625B971-863E-4a1c-8FEE-A56DC3E62925}.xml";
  // Seconds from writing a message to its expiration.
  static constexpr int64_t kExpirationSeconds = 43200;

 private:
  class Xml;
  std::string Folder(std::string* cache, const char* name);
  // Parses the composed text and writes its serialisation to folder/name.
  int WriteComposed(const std::string& folder, const char* name, const std::u16string& composed);
  bool EnsureXml();

  std::string root_;
  std::string controls_;
  std::string messages_;
  std::string requests_;
  std::unique_ptr<Xml> xml_;
};
