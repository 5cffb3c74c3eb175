/*
 * Builds, for each kind of saved file, a set of closures that drive the module's own writer and
 * reader. A save turns a generation number into a recognisable payload and stores it in that
 * file's format; a read takes it back out and answers with the generation, or -1 when the content
 * is missing, cut or not exactly what a save would have written. Tests can therefore compare plain
 * numbers to learn whether the old or the new file survived. The drive map and the touch-shell
 * file have fixed places, and the registry export goes through a shared key, so for these a new
 * folder does not give fully separate state.
 */
#include "every_save.h"

#include <Python.h>

#include <cstring>
#include <memory>

#include "PyHubnote/shell_messenger.h"
#include "PyJacketon/sdk_files.h"
#include "PyPictavo/image_metadata.h"
#include "agent_ini_file.h"
#include "com/com_runtime.h"
#include "core/mass_store.h"
#include "embedded_python.h"
#include "files/files.h"
#include "imaging/imaging.h"
#include "ini/ini.h"
#include "locale/locale.h"
#include "media/media.h"
#include "paths/paths.h"
#include "registry/registry.h"
#include "settings_files.h"
#include "thumbnails/thumbnails.h"
#include "timeline/plm_engine.h"
#include "types/text.h"

namespace lumi::test {
namespace {

// A payload large enough that a kill often lands inside its write, and
// different in every generation, so a torn or stale file cannot pass.
std::string Payload(int generation, size_t size) {
  // Each filler letter depends on its position and the generation: for generation 3 the text
  // starts "g3:", then (3*7+3)%26 = 24 gives 'y' and (4*7+3)%26 = 5 gives 'f'. Generations 26
  // apart share the filler and differ only in the prefix. Only letters, digits and a colon occur,
  // so no format here has to escape anything.
  std::string text = "g" + std::to_string(generation) + ":";
  while (text.size() < size) text += static_cast<char>('a' + (text.size() * 7 + generation) % 26);
  return text;
}

// The generation a payload names when it is exactly Payload(g, size).
int GenerationOf(const std::string& text, size_t size) {
  if (text.size() < 3 || text[0] != 'g') return -1;
  // atoi stops at the colon and gives 0 when there is no number. The number is only a guess until
  // the whole text is rebuilt and compared, so one lost or changed byte gives -1.
  const int generation = std::atoi(text.c_str() + 1);
  return text == Payload(generation, size) ? generation : -1;
}

const GUID kValueId = {0x5a1e0001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr size_t kBig = 48 * 1024;
constexpr size_t kSmall = 600;  // fields with a fixed size
constexpr size_t kName = 200;   // a project name holds 255

SaveKind SettingsStore() {
  SaveKind kind;
  kind.name = "settings store";
  kind.file = [](const std::string& folder) { return folder + "/settings.dat"; };
  // The closure keeps its own copy of the file function, because kind is a local that is gone once
  // the SaveKind has been returned. The other kinds do the same.
  kind.save = [file = kind.file](const std::string& folder, int generation) {
    MassStore store(MassStoreKeys::Defaults(), 7);
    const std::u16string text = Utf8ToUtf16(Payload(generation, kSmall));
    return SUCCEEDED(store.PutString(&kValueId, text.c_str())) && SUCCEEDED(store.Save(file(folder)));
  };
  kind.read = [file = kind.file](const std::string& folder) {
    // A new store, built with the same arguments as the one that saved, means that the value can
    // only come from the file.
    MassStore store(MassStoreKeys::Defaults(), 7);
    char16_t text[2048] = {};
    if (FAILED(store.Load(file(folder))) || FAILED(store.GetString(&kValueId, text, 2048))) return -1;
    return GenerationOf(Utf16ToUtf8(text), kSmall);
  };
  return kind;
}

// This is the input for the export kind. It puts the payload in the NAME attribute, the field that
// ProjectGeneration reads back, so one reader serves both the project file and its export.
std::string ProjectText(int generation) {
  return "<?xml version=\"1.0\"?>\n<PROJECT VERSION=\"0100\" PROJECT_TYPE=\"0\"><INFORMATION NAME=\"" +
         Payload(generation, kName) + "\"/><TIMELINE/></PROJECT>\n";
}

int ProjectGeneration(const std::string& path) {
  std::unique_ptr<CPLMEngine> engine;
  PLMProjectInfo info{};
  // Create returns an HRESULT, while the engine's own calls report success as 1, hence the two
  // styles of check.
  if (FAILED(CPLMEngine::Create(&engine)) || engine->ReadProjectInfo(Utf8ToUtf16(path), &info) != 1) return -1;
  return GenerationOf(Utf16ToUtf8(info.name), kName);
}

SaveKind ProjectFile() {
  SaveKind kind;
  kind.name = "project file";
  kind.file = [](const std::string& folder) { return folder + "/project.xml"; };
  kind.save = [file = kind.file](const std::string& folder, int generation) {
    std::unique_ptr<CPLMEngine> engine;
    if (FAILED(CPLMEngine::Create(&engine))) return false;
    PLMProjectInfo info{};
    const std::u16string name = Utf8ToUtf16(Payload(generation, kName));
    // The copy includes the terminator: 200 characters and one more make 201 units, within the 255
    // that the name holds. Raising kName past that would overrun the field.
    std::memcpy(info.name, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    return engine->SetProjectInfo(info) == 1 && engine->WriteXml(Utf8ToUtf16(file(folder))) == 1;
  };
  kind.read = [file = kind.file](const std::string& folder) { return ProjectGeneration(file(folder)); };
  return kind;
}

// The export reads a project and writes its portable copy "<name>new.xml".
SaveKind ProjectExport() {
  SaveKind kind;
  kind.name = "project export";
  kind.file = [](const std::string& folder) { return folder + "/sourcenew.xml"; };
  kind.save = [](const std::string& folder, int generation) {
    // The source is rewritten for each generation before the export reads it. A failure in either
    // write fails the save, but only the exported copy is read back.
    const std::string source = folder + "/source.xml";
    if (!SaveFile(source, ProjectText(generation))) return false;
    std::unique_ptr<CPLMEngine> engine;
    return SUCCEEDED(CPLMEngine::Create(&engine)) && engine->ExportProject(Utf8ToUtf16(source), nullptr, 0) == 1;
  };
  kind.read = [file = kind.file](const std::string& folder) { return ProjectGeneration(file(folder)); };
  return kind;
}

SaveKind IniFileKind() {
  SaveKind kind;
  kind.name = "ini file";
  kind.file = [](const std::string& folder) { return folder + "/settings.ini"; };
  kind.save = [file = kind.file](const std::string& folder, int generation) {
    const std::string path = file(folder);
    return WritePrivateProfileStringA("Main", "Value", Payload(generation, kBig).c_str(), path.c_str()) != FALSE;
  };
  kind.read = [file = kind.file](const std::string& folder) {
    const std::string path = file(folder);
    // The 16 spare bytes leave room for the terminator and let a value that is too long show up as
    // too long, instead of being cut to the expected size and accepted.
    std::string value(kBig + 16, '\0');
    // A missing file or key yields the empty default, so n is 0 and GenerationOf returns -1.
    const DWORD n = GetPrivateProfileStringA("Main", "Value", "", value.data(), static_cast<DWORD>(value.size()),
                                             path.c_str());
    value.resize(n);
    return GenerationOf(value, kBig);
  };
  return kind;
}

// The drive map lives under the root, whatever the folder.
SaveKind DriveMap() {
  SaveKind kind;
  kind.name = "drive map";
  kind.file = [](const std::string&) { return Root() + "/drives.map"; };
  kind.save = [](const std::string& folder, int generation) {
    // The payload is used as the last folder name of the mapped path. Its 200 characters stay
    // below the usual limit of 255 for one name.
    return SetDriveDirectory('Q', folder + "/" + Payload(generation, 200));
  };
  kind.read = [](const std::string& folder) {
    DriveMapEntry entry;
    // The map is shared, so an entry left by a test with another folder must not count. The path
    // has to start with this folder and a slash before the rest is taken as the payload.
    if (!DriveMapEntryOf('Q', &entry) || entry.path.compare(0, folder.size() + 1, folder + "/") != 0) return -1;
    return GenerationOf(entry.path.substr(folder.size() + 1), 200);
  };
  return kind;
}

SaveKind RegistryExport() {
  SaveKind kind;
  kind.name = "registry export";
  kind.file = [](const std::string& folder) { return folder + "/export.reg"; };
  kind.save = [file = kind.file](const std::string& folder, int generation) {
    std::string error;
    // The value goes into the registry first and is exported from there. If the export fails, the
    // registry already holds the new generation while the file should still hold the old one, and
    // it is the file that gets read.
    return RegWriteString(HKEY_CURRENT_USER, "Software\\SaveTest", "Value", Payload(generation, kBig)) &&
           RegExportFile(HKEY_CURRENT_USER, "Software\\SaveTest", file(folder), error);
  };
  kind.read = [file = kind.file](const std::string& folder) {
    std::string text;
    if (!ReadRegularFile(file(folder), 1 << 20, &text)) return -1;
    // The whole export: header, key, the one value, the closing blank line.
    const std::string head = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\SaveTest]\n\"Value\"=\"";
    // The length check comes before the tail comparison and keeps the head and the three closing
    // bytes (quote and two newlines) from overlapping.
    if (text.compare(0, head.size(), head) != 0 || text.size() < head.size() + 3 ||
        text.compare(text.size() - 3, 3, "\"\n\n") != 0)
      return -1;
    return GenerationOf(text.substr(head.size(), text.size() - head.size() - 3), kBig);
  };
  return kind;
}

// Touch-shell files sit in the messages folder below the root.
SaveKind TouchShellFile() {
  SaveKind kind;
  kind.name = "touch-shell file";
  // Tells the tests that this writer takes no file sync or folder sync step, so a fault set on
  // either is not expected to fail the save.
  kind.syncs = false;
  kind.file = [](const std::string&) {
    // The shell makes the folders above its own.
    EnsureFolder(KnownFolderPath(KnownFolder::LocalAppData) + "/Ardentis/Palmetry");
    CShellMessenger messenger;
    return messenger.GetMessagesFolder() + "/" + CShellMessenger::MessageFileName(u"Video");
  };
  kind.save = [file = kind.file](const std::string& folder, int generation) {
    // Called for its side effect: it creates the folders that the messenger needs, and the
    // returned path is dropped. Without it a save that runs before anything asked for the path
    // could find no folder.
    file(folder);
    CShellMessenger messenger;
    const std::u16string title = Utf8ToUtf16(Payload(generation, kSmall));
    return messenger.WriteMessageFile(u"Video", u"icon", title.c_str(), u"text") == 1;
  };
  kind.read = [](const std::string&) {
    CShellMessenger messenger;
    ShellFileRecord record{};
    if (messenger.ReadShellFile(&record, u"Video") != 1) return -1;
    return GenerationOf(Utf16ToUtf8(record.title), kSmall);
  };
  return kind;
}

SaveKind CompoundFile() {
  SaveKind kind;
  kind.name = "compound file";
  kind.file = [](const std::string& folder) { return folder + "/state.dat"; };
  kind.save = [file = kind.file](const std::string& folder, int generation) {
    // In transacted mode changes are held back until Commit, so the save counts only if Commit
    // succeeds. The checks below are chained because each step uses the object that the one before
    // it opened.
    constexpr DWORD kCreate = STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
    ComPtr<IStorage> storage;
    ComPtr<IStream> stream;
    const std::string payload = Payload(generation, kBig);
    ULONG written = 0;
    return SUCCEEDED(StgCreateDocfile(Utf8ToUtf16(file(folder)).c_str(), kCreate, 0, storage.ReleaseAndGetAddressOf())) &&
           SUCCEEDED(storage->CreateStream(u"Data", STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, 0,
                                           stream.ReleaseAndGetAddressOf())) &&
           SUCCEEDED(stream->Write(payload.data(), static_cast<ULONG>(payload.size()), &written)) &&
           written == payload.size() && SUCCEEDED(storage->Commit(STGC_DEFAULT));
  };
  kind.read = [file = kind.file](const std::string& folder) {
    ComPtr<IStorage> storage;
    ComPtr<IStream> stream;
    if (FAILED(StgOpenStorage(Utf8ToUtf16(file(folder)).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr,
                              0, storage.ReleaseAndGetAddressOf())) ||
        FAILED(storage->OpenStream(u"Data", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                   stream.ReleaseAndGetAddressOf())))
      return -1;
    std::string bytes;
    char buffer[8192];
    // The 48 KB payload arrives in six full buffers, and a read of 0 bytes ends the loop. A failed
    // read ends it too, leaving the text short and the result -1.
    ULONG got = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got) bytes.append(buffer, got);
    return GenerationOf(bytes, kBig);
  };
  return kind;
}

// Pixels that differ in every generation and do not compress away.
void Paint(Gdiplus::Bitmap& bitmap, int generation) {
  uint8_t* pixels = bitmap.MutablePixels();
  // A xorshift generator seeded by the generation, so the same number paints the same noise. The
  // state must not be 0, because xorshift would stay there and paint every byte 0.
  uint32_t state = 2463534242u + static_cast<uint32_t>(generation);
  for (size_t i = 0; pixels && i < bitmap.PixelBytes(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    pixels[i] = static_cast<uint8_t>(state);
  }
}

bool EndsWith(const std::string& bytes, const std::string& tail) {
  // The size test has to come first, since the subtraction would wrap around for a text shorter
  // than the tail.
  return bytes.size() >= tail.size() && bytes.compare(bytes.size() - tail.size(), tail.size(), tail) == 0;
}

// The picture module's save takes the script's dict: the tests' embedded
// interpreter runs in this process from the first use on (and so in the
// forked children), its lock held for the scope.
class InterpreterLock {
 public:
  InterpreterLock() {
    // The interpreter has to be running before PyGILState_Ensure may be called, so the order of
    // these two lines matters.
    EmbeddedPython::Instance();
    state_ = PyGILState_Ensure();
  }
  ~InterpreterLock() { PyGILState_Release(state_); }
  // A copy would release the same lock state twice, while each Ensure must be matched by exactly
  // one Release.
  InterpreterLock(const InterpreterLock&) = delete;
  InterpreterLock& operator=(const InterpreterLock&) = delete;

 private:
  PyGILState_STATE state_;
};

constexpr size_t kDescription = 8 * 1024;  // well inside one EXIF segment

SaveKind PictureMetadata() {
  SaveKind kind;
  kind.name = "picture metadata";
  kind.file = [](const std::string& folder) { return folder + "/photo.jpg"; };
  kind.save = [file = kind.file](const std::string& folder, int generation) {
    // Declared first so that it is destroyed last: the dict is built, used and released while the
    // lock is held.
    InterpreterLock lock;
    Gdiplus::Bitmap bitmap(160, 120);
    Paint(bitmap, generation);
    // Py_BuildValue copies the text, so the temporary payload may go away after this statement. A
    // null dict skips the save and is reported as a failure.
    PyObject* dict = Py_BuildValue("{s:s}", "ImageDescription", Payload(generation, kDescription).c_str());
    const int saved = dict ? pictavo::SaveImageWithExifImpl(Utf8ToUtf16(file(folder)), dict, &bitmap) : 0;
    Py_XDECREF(dict);
    return saved == 1;
  };
  kind.read = [file = kind.file](const std::string& folder) {
    InterpreterLock lock;
    // A JPEG ends with its end-of-image marker: a cut file does not count.
    std::string bytes;
    if (!ReadRegularFile(file(folder), 16 << 20, &bytes) || !EndsWith(bytes, "\xFF\xD9")) return -1;
    PyObject* dict = pictavo::GetImageMetaDataImpl(Utf8ToUtf16(file(folder)));
    // The item is a borrowed reference, so only dict is released below. The UTF-8 pointer belongs
    // to that item, which is why the generation is worked out before the release.
    PyObject* text = dict && PyDict_Check(dict) ? PyDict_GetItemString(dict, "ImageDescription") : nullptr;
    const char* utf8 = text && PyUnicode_Check(text) ? PyUnicode_AsUTF8(text) : nullptr;
    const int generation = utf8 ? GenerationOf(utf8, kDescription) : -1;
    Py_XDECREF(dict);
    // Drops an error left by a failed lookup or conversion, so that the next Python call does not
    // start with one pending.
    PyErr_Clear();
    return generation;
  };
  return kind;
}

// A video's entry in the store beside it; the generation is the entry's
// modification time.
SaveKind ThumbnailStoreEntry() {
  SaveKind kind;
  kind.name = "thumbnail store";
  kind.file = [](const std::string& folder) {
    // The clip is never created here. Its path only tells the store where the entry belongs, and
    // all three closures must pass the same one.
    return thumbnails::ThumbnailStore(folder + "/clip.mpg", false).EntryPath();
  };
  kind.save = [](const std::string& folder, int generation) {
    Gdiplus::Bitmap picture(thumbnails::kThumbnailWidth, thumbnails::kThumbnailHeight);
    Paint(picture, generation);
    return thumbnails::ThumbnailStore(folder + "/clip.mpg", false).Store(picture, generation);
  };
  kind.read = [](const std::string& folder) {
    const thumbnails::ThumbnailStore store(folder + "/clip.mpg", false);
    std::string bytes;
    thumbnails::ThumbnailEntry entry;
    // A PNG ends with its IEND chunk: a cut file does not count.
    if (!ReadRegularFile(store.EntryPath(), 16 << 20, &bytes) ||
        !EndsWith(bytes, std::string("IEND\xAE\x42\x60\x82", 8)) ||
        !thumbnails::ReadThumbnailEntry(bytes.data(), bytes.size(), &entry))
      return -1;
    const int generation = std::atoi(entry.mtime.c_str());
    // Turning the number back into text rejects values that atoi would accept in part: "12x" gives
    // 12, and "12" is not "12x". The store's own lookup must then find the entry under that time
    // as well.
    return std::to_string(generation) == entry.mtime && store.Lookup(generation) ? generation : -1;
  };
  return kind;
}

// The disc cover module's SDK files: the user line and a list.
SaveKind DiscCoverUserFile() {
  SaveKind kind;
  kind.name = "disc-cover user file";
  kind.file = [](const std::string& folder) { return folder + "/user.txt"; };
  kind.save = [file = kind.file](const std::string& folder, int generation) {
    // GenerationOf wants the exact payload, so the round trip relies on ReadUserFile returning the
    // line without this newline.
    return jacketon::WriteSdkFile(file(folder), Payload(generation, kSmall) + "\n", jacketon::kUserFileMode);
  };
  kind.read = [file = kind.file](const std::string& folder) {
    std::string line;
    return jacketon::ReadUserFile(file(folder), &line) ? GenerationOf(line, kSmall) : -1;
  };
  return kind;
}

SaveKind DiscCoverListFile() {
  SaveKind kind;
  kind.name = "disc-cover list file";
  kind.file = [](const std::string& folder) { return folder + "/list.txt"; };
  kind.save = [file = kind.file](const std::string& folder, int generation) {
    return jacketon::WriteSdkFile(file(folder), Payload(generation, kBig), jacketon::kListFileMode);
  };
  kind.read = [file = kind.file](const std::string& folder) {
    std::string text;
    return jacketon::ReadListFile(file(folder), &text) ? GenerationOf(text, kBig) : -1;
  };
  return kind;
}

// The agent's info.ini key, through its ini wrapper. (At start-up the agent
// first empties info.ini with a save of its own, then writes the key.)
SaveKind AgentIniFile() {
  SaveKind kind;
  kind.name = "agent ini file";
  kind.file = [](const std::string& folder) { return folder + "/info.ini"; };
  kind.save = [file = kind.file](const std::string& folder, int generation) {
    const std::u16string text = Utf8ToUtf16(Payload(generation, kSmall));
    return CAgentIniFile(Utf8ToUtf16(file(folder))).WriteString(u"Info", u"LANG", text.c_str()) != FALSE;
  };
  kind.read = [file = kind.file](const std::string& folder) {
    // The empty default turns a missing file or key into -1.
    return GenerationOf(Utf16ToUtf8(CAgentIniFile(Utf8ToUtf16(file(folder))).ReadString(u"Info", u"LANG", u"")),
                        kSmall);
  };
  return kind;
}

// The agent's language map, from a locale table of one entry whose name is
// the payload. Its writer reports nothing: a save counts as done when the
// file then holds that generation.
SaveKind AgentLanguageMap() {
  SaveKind kind;
  kind.name = "agent language map";
  kind.file = [](const std::string& folder) { return folder + "/Lang.xml"; };
  // Set before save, unlike in the other kinds, because save captures a copy of it.
  kind.read = [file = kind.file](const std::string& folder) {
    std::string text;
    if (!ReadRegularFile(file(folder), 1 << 20, &text)) return -1;
    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<Language>\r\n"
                             "<L from = \"LCID_00000409\"   to = \"";
    const std::string tail = "\"/>\r\n</Language>\r\n";
    // The combined length check keeps head and tail from sharing bytes, and so keeps the
    // subtraction below from wrapping.
    if (text.compare(0, head.size(), head) != 0 || text.size() < head.size() + tail.size() || !EndsWith(text, tail))
      return -1;
    return GenerationOf(text.substr(head.size(), text.size() - head.size() - tail.size()), kName);
  };
  kind.save = [read = kind.read](const std::string& folder, int generation) {
    // The replaced table applies beyond this call, so it is put back as soon as the map is
    // written.
    SetLocaleTableForTesting(std::vector<LocaleEntry>{{0x0409, "ENU", "en", "US", Payload(generation, kName)}});
    WriteLangXml(Utf8ToUtf16(folder + "/"));
    SetLocaleTableForTesting(std::nullopt);
    // If writing generation 2 fails over a file holding 1, the read gives 1 and the save reports
    // false. This works only when the new generation differs from the one already in the file.
    return read(folder) == generation;
  };
  return kind;
}

}  // namespace

std::vector<SaveKind> EverySaveKind() {
  // The tests pick some kinds by name and count the matches, so renaming or removing an entry can
  // break them. The list order is also the order in which the kill test saves.
  return {SettingsStore(),     ProjectFile(),         ProjectExport(),     IniFileKind(),
          DriveMap(),          RegistryExport(),      TouchShellFile(),    CompoundFile(),
          PictureMetadata(),   ThumbnailStoreEntry(), DiscCoverUserFile(), DiscCoverListFile(),
          AgentIniFile(),      AgentLanguageMap()};
}

}  // namespace lumi::test
