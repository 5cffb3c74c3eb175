// Compound files opened for update: commit by rename with the other streams
// kept byte for byte, nothing without Commit, transacted create, CopyTo and
// the sidecar share lock, in this process and from another one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "com/com_runtime.h"
#include "media/media.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "types/text.h"

namespace lumi::test {
namespace {

using Streams = std::map<std::u16string, std::string>;

// No STGM_TRANSACTED flag means direct mode, yet the tests below still expect changes to reach the
// file only through Commit. The same value also opens streams inside such a storage.
constexpr DWORD kStateFileWrite = STGM_SHARE_EXCLUSIVE | STGM_WRITE;
// STGM_CREATE permits replacing an existing file. One test masks it out to get the refusing form.
constexpr DWORD kTransactedCreate = STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;

std::u16string W(const std::string& path) { return Utf8ToUtf16(path); }

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Bytes of every value, zeros and high bytes included.
std::string Pattern(size_t size, unsigned seed) {
  // Neighbouring bytes differ by 131, an odd step, so a run cycles through the byte values. The i
  // / 251 term stops the data repeating every 256 bytes: with seed 1, index 0 gives 7 but index
  // 256 gives 8, so a block copied to the wrong offset shows up in a comparison. The seed shifts
  // the start, which tells streams apart.
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return s;
}

// STGM_CREATE replaces a stream that already has this name, so callers use this both to add and to
// overwrite. The stream is released on return, before the caller commits or drops the storage.
HRESULT PutStream(IStorage* storage, const std::u16string& name, const std::string& bytes) {
  ComPtr<IStream> stream;
  HRESULT hr = storage->CreateStream(name.c_str(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, 0,
                                     stream.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  // A write that reports success but stores fewer bytes counts as a failure; a failed write keeps
  // its own code.
  return SUCCEEDED(hr) && written != bytes.size() ? E_FAIL : hr;
}

// Returns void because the ASSERT macros need it; a failed one leaves this helper, not the calling
// test. The storage is released on return, so its exclusive hold is gone before the test opens the
// file again.
void MakeFile(const std::string& path, const Streams& streams) {
  ComPtr<IStorage> storage;
  ASSERT_EQ(StgCreateDocfile(W(path).c_str(), kTransactedCreate, 0, storage.ReleaseAndGetAddressOf()), S_OK);
  for (const auto& [name, bytes] : streams) ASSERT_EQ(PutStream(storage.Get(), name, bytes), S_OK);
  ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
}

// Reads from the stream's current position, so callers rewind first when they have just written. A
// short last block is kept. A failing Read ends the loop just as the end of the stream does, and
// then shows as missing bytes in the comparison.
std::string StreamBytes(IStream* stream) {
  std::string bytes;
  char buffer[4096];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got) bytes.append(buffer, got);
  return bytes;
}

// Every stream of the file as a fresh reader sees it.
Streams ReadStreams(const std::string& path) {
  Streams result;
  ComPtr<IStorage> storage;
  // This open denies writers, so it needs every exclusive holder closed first; the tests put
  // theirs in inner scopes for that reason.
  HRESULT hr = StgOpenStorage(W(path).c_str(), nullptr, STGM_SHARE_DENY_WRITE | STGM_READ, nullptr, 0,
                              storage.ReleaseAndGetAddressOf());
  // EXPECT rather than ASSERT, as the function returns a value. A failed open yields an empty map.
  EXPECT_EQ(hr, S_OK) << path;
  if (FAILED(hr)) return result;
  ComPtr<IEnumSTATSTG> elements;
  EXPECT_EQ(storage->EnumElements(0, nullptr, 0, elements.ReleaseAndGetAddressOf()), S_OK);
  STATSTG stat = {};
  while (elements->Next(1, &stat, nullptr) == S_OK) {
    // The enumerator hands over a name allocated for the caller, so it is copied and then freed on
    // every round.
    const std::u16string name(stat.pwcsName);
    CoTaskMemFree(stat.pwcsName);
    ComPtr<IStream> stream;
    EXPECT_EQ(storage->OpenStream(name.c_str(), nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, 0,
                                  stream.ReleaseAndGetAddressOf()),
              S_OK);
    // A stream that cannot be opened stays out of the map, so it differs from an empty stream,
    // which is present with no bytes.
    if (stream) result[name] = StreamBytes(stream.Get());
  }
  return result;
}

// Streams on both sides of libgsf's 4096-byte small-stream cut, and an
// empty one.
Streams Discs() {
  // 4096 sits exactly on the cut, 300 is below it and 70000 spans many blocks. Different seeds
  // reveal contents swapped between streams.
  return {{u"1a2b3c4d5", Pattern(70000, 1)}, {u"10_AUDIO", Pattern(4096, 2)}, {u"ff", Pattern(300, 3)},
          {u"empty", ""}};
}

TEST(MediaCompoundFile, ACommitKeepsEveryOtherStreamByteForByte) {
  const std::string file = TestRoot() + "/keep.bmk";
  const Streams before = Discs();
  MakeFile(file, before);
  // Commit puts a new file in place by rename, so a mode other than the usual default shows
  // whether permissions are carried over.
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);

  {  // as the per-disc state file is updated: direct, exclusive, then Commit
    ComPtr<IStorage> storage;
    ASSERT_EQ(StgOpenStorage(W(file).c_str(), nullptr, kStateFileWrite, nullptr, 0, storage.ReleaseAndGetAddressOf()),
              S_OK);
    ComPtr<IStream> stream;
    // The stream was stored as "ff"; opening it as "FF" checks that lookup ignores case, and the
    // expected map checks that the stored spelling survives.
    ASSERT_EQ(storage->OpenStream(u"FF", nullptr, kStateFileWrite, 0, stream.ReleaseAndGetAddressOf()), S_OK);
    // Overwrites the first three bytes without truncating: the other 297 of the 300 must remain.
    ASSERT_EQ(stream->Write("new", 3, nullptr), S_OK);
    ASSERT_EQ(PutStream(storage.Get(), u"20", Pattern(5000, 4)), S_OK);
    // The "FF" stream is still open here, so Commit has to include what was written through it.
    ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
  }

  Streams expected = before;
  expected[u"ff"].replace(0, 3, "new");
  expected[u"20"] = Pattern(5000, 4);
  EXPECT_EQ(ReadStreams(file), expected);
  struct stat st = {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and keeps permissions along with setuid, setgid and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(Exists(file + ".lumitmp"));
}

TEST(MediaCompoundFile, WithoutCommitTheFileStaysAsItWas) {
  const std::string file = TestRoot() + "/untouched.bmk";
  MakeFile(file, Discs());
  // Raw file bytes, not streams, are compared, so even a rewrite with equal contents but another
  // layout would fail.
  const std::string bytes = ReadFile(file);
  // Direct and transacted mode must behave alike. Each pass replaces, adds and deletes a stream,
  // then releases the storage without Commit; the second pass relies on the first having left the
  // file intact.
  for (DWORD mode : {kStateFileWrite, STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE | STGM_READWRITE}) {
    {
      ComPtr<IStorage> storage;
      ASSERT_EQ(StgOpenStorage(W(file).c_str(), nullptr, mode, nullptr, 0, storage.ReleaseAndGetAddressOf()), S_OK);
      ASSERT_EQ(PutStream(storage.Get(), u"1a2b3c4d5", "changed"), S_OK);
      ASSERT_EQ(PutStream(storage.Get(), u"added", "x"), S_OK);
      ASSERT_EQ(storage->DestroyElement(u"ff"), S_OK);
    }
    EXPECT_EQ(ReadFile(file), bytes) << std::hex << mode;
  }
}

TEST(MediaCompoundFile, ATransactedCreateReachesTheDiscOnlyAtCommit) {
  const std::string root = TestRoot();
  {  // a new file
    ComPtr<IStorage> storage;
    ASSERT_EQ(StgCreateDocfile(W(root + "/new.stg").c_str(), kTransactedCreate, 0, storage.ReleaseAndGetAddressOf()),
              S_OK);
    ASSERT_EQ(PutStream(storage.Get(), u"Zeq_Audio", "0123456789ab"), S_OK);
    EXPECT_FALSE(Exists(root + "/new.stg"));
    ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
  }
  EXPECT_EQ(ReadStreams(root + "/new.stg"), (Streams{{u"Zeq_Audio", "0123456789ab"}}));

  // Over an existing file: the old one stays whole until Commit, and a
  // create that is never committed leaves it alone.
  const std::string file = root + "/old.stg";
  MakeFile(file, Discs());
  const std::string bytes = ReadFile(file);
  {
    ComPtr<IStorage> storage;
    ASSERT_EQ(StgCreateDocfile(W(file).c_str(), kTransactedCreate, 0, storage.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(PutStream(storage.Get(), u"Zeq_Audio", "abc"), S_OK);
  }
  // The storage has been released by now, so this covers discarding the pending create as well as
  // not writing early.
  EXPECT_EQ(ReadFile(file), bytes);
  {
    ComPtr<IStorage> storage;
    ASSERT_EQ(StgCreateDocfile(W(file).c_str(), kTransactedCreate, 0, storage.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(PutStream(storage.Get(), u"Zeq_Audio", "abc"), S_OK);
    EXPECT_EQ(ReadFile(file), bytes);
    ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
  }
  // Only the new stream is left: the create replaces the old contents instead of merging with
  // them.
  EXPECT_EQ(ReadStreams(file), (Streams{{u"Zeq_Audio", "abc"}}));

  // Without STGM_CREATE an existing file is refused.
  ComPtr<IStorage> refused;
  EXPECT_EQ(StgCreateDocfile(W(file).c_str(), kTransactedCreate & ~STGM_CREATE, 0, refused.ReleaseAndGetAddressOf()),
            STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(refused.Get(), nullptr);
}

TEST(MediaCompoundFile, CopyToCopiesWhatIsAskedFromTheCurrentPosition) {
  ComPtr<IStream> source;
  ComPtr<IStream> target;
  ASSERT_EQ(CreateMemoryStream(source.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(CreateMemoryStream(target.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(source->Write("0123456789", 10, nullptr), S_OK);
  LARGE_INTEGER at = {};
  at.QuadPart = 2;
  // Writing left the position at 10, so without this seek there would be nothing to copy.
  ASSERT_EQ(source->Seek(at, STREAM_SEEK_SET, nullptr), S_OK);

  ULARGE_INTEGER size = {};
  ULARGE_INTEGER read = {};
  ULARGE_INTEGER written = {};
  size.QuadPart = 5;
  // Copies "23456" and leaves the source at 7, so the next call can find only "789".
  ASSERT_EQ(source->CopyTo(target.Get(), size, &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 5u);
  EXPECT_EQ(written.QuadPart, 5u);
  size.QuadPart = 100;  // more than is left: the rest
  ASSERT_EQ(source->CopyTo(target.Get(), size, &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 3u);
  EXPECT_EQ(written.QuadPart, 3u);
  at.QuadPart = 0;
  ASSERT_EQ(target->Seek(at, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(StreamBytes(target.Get()), "23456789");
  EXPECT_EQ(source->CopyTo(nullptr, size, nullptr, nullptr), STG_E_INVALIDPOINTER);

  // Onto a clone of itself, whose writes move the shared bytes.
  const std::string big = Pattern(200000, 5);
  ComPtr<IStream> self;
  ASSERT_EQ(CreateMemoryStream(self.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(self->Write(big.data(), static_cast<ULONG>(big.size()), nullptr), S_OK);
  ComPtr<IStream> clone;
  // The clone shares the bytes but has its own position, which starts at the source's, 200000.
  // Rewinding self afterwards does not move it, so the copy appends.
  ASSERT_EQ(self->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(self->Seek(at, STREAM_SEEK_SET, nullptr), S_OK);
  // The limit stops the copy at the original end; the source grows while it is read, and the
  // result must be exactly two copies, 400000 bytes.
  size.QuadPart = big.size();
  ASSERT_EQ(self->CopyTo(clone.Get(), size, &read, &written), S_OK);
  EXPECT_EQ(written.QuadPart, big.size());
  ASSERT_EQ(self->Seek(at, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(StreamBytes(self.Get()), big + big);
}

TEST(MediaCompoundFile, CopyToMovesAStreamFromOneFileIntoAnother) {
  const std::string root = TestRoot();
  MakeFile(root + "/presets.ini", {{u"6ch", Pattern(40, 6)}});
  {
    ComPtr<IStorage> presets;
    ASSERT_EQ(StgOpenStorage(W(root + "/presets.ini").c_str(), nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, nullptr, 0,
                             presets.ReleaseAndGetAddressOf()),
              S_OK);
    ComPtr<IStream> from;
    ASSERT_EQ(presets->OpenStream(u"6ch", nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, 0, from.ReleaseAndGetAddressOf()),
              S_OK);
    ComPtr<IStorage> state;
    ASSERT_EQ(StgCreateDocfile(W(root + "/state.ini").c_str(), kTransactedCreate, 0, state.ReleaseAndGetAddressOf()),
              S_OK);
    ComPtr<IStream> to;
    ASSERT_EQ(state->CreateStream(u"Zeq_Audio", STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, 0,
                                  to.ReleaseAndGetAddressOf()),
              S_OK);
    ULARGE_INTEGER size = {};
    size.QuadPart = 12;
    // Takes 12 of the 40 bytes, so the size limit is tested across files too. The target stream
    // stays open through the Commit below.
    ASSERT_EQ(from->CopyTo(to.Get(), size, nullptr, nullptr), S_OK);
    ASSERT_EQ(state->Commit(STGC_DEFAULT), S_OK);
  }
  EXPECT_EQ(ReadStreams(root + "/state.ini"), (Streams{{u"Zeq_Audio", Pattern(40, 6).substr(0, 12)}}));
}

// Each way a second opener can come: open for update, open to read, create.
HRESULT SecondOpen(const std::string& file, int how) {
  // Released on return, so a successful open holds no lock afterwards and calls can follow one
  // another. The create case is never committed and so does not replace the file.
  ComPtr<IStorage> storage;
  switch (how) {
    case 0:
      return StgOpenStorage(W(file).c_str(), nullptr, kStateFileWrite, nullptr, 0, storage.ReleaseAndGetAddressOf());
    case 1:
      return StgOpenStorage(W(file).c_str(), nullptr, STGM_TRANSACTED | STGM_SHARE_DENY_WRITE | STGM_READ, nullptr, 0,
                            storage.ReleaseAndGetAddressOf());
    default:
      return StgCreateDocfile(W(file).c_str(), kTransactedCreate, 0, storage.ReleaseAndGetAddressOf());
  }
}

TEST(MediaCompoundFile, AnExclusiveOpenerShutsOutEveryOtherInThisProcess) {
  const std::string file = TestRoot() + "/locked.bmk";
  MakeFile(file, Discs());
  {
    ComPtr<IStorage> holder;
    ASSERT_EQ(StgOpenStorage(W(file).c_str(), nullptr, kStateFileWrite, nullptr, 0, holder.ReleaseAndGetAddressOf()),
              S_OK);
    ASSERT_EQ(PutStream(holder.Get(), u"20", "x"), S_OK);
    ASSERT_EQ(holder->Commit(STGC_DEFAULT), S_OK);  // the rename swaps the inode; the lock stays
    for (int how : {0, 1, 2}) EXPECT_EQ(SecondOpen(file, how), STG_E_SHAREVIOLATION) << how;
  }
  for (int how : {0, 1}) EXPECT_EQ(SecondOpen(file, how), S_OK) << how;

  // Readers share the file, and keep an exclusive opener out while they
  // hold it.
  ComPtr<IStorage> reader;
  ASSERT_EQ(StgOpenStorage(W(file).c_str(), nullptr, STGM_SHARE_DENY_WRITE | STGM_READ, nullptr, 0,
                           reader.ReleaseAndGetAddressOf()),
            S_OK);
  EXPECT_EQ(SecondOpen(file, 1), S_OK);
  // Case 1 denies only writers and can join the reader; case 0 asks for exclusive use and cannot.
  EXPECT_EQ(SecondOpen(file, 0), STG_E_SHAREVIOLATION);
}

TEST(MediaCompoundFile, AnotherProcessHoldingTheFileGivesShareViolation) {
  const std::string file = TestRoot() + "/shared.bmk";
  MakeFile(file, Discs());
  const std::string bytes = ReadFile(file);
  ChildProcess child([file] {
    // A raw pointer, so leaving the lambda does not release the storage and its lock.
    IStorage* held = nullptr;  // kept until the child ends
    if (FAILED(StgOpenStorage(W(file).c_str(), nullptr, kStateFileWrite, nullptr, 0, &held))) _exit(3);
  });
  for (int how : {0, 1, 2}) EXPECT_EQ(SecondOpen(file, how), STG_E_SHAREVIOLATION) << how;
  // The refused attempts, the create among them, must not have altered the held file.
  EXPECT_EQ(ReadFile(file), bytes);
  child.Kill();  // a holder that dies frees the file
  EXPECT_EQ(SecondOpen(file, 0), S_OK);
}

TEST(MediaCompoundFile, ADamagedOrForeignFileOpenedForUpdateIsRefusedAndKept) {
  const std::string root = TestRoot();
  WriteFile(root + "/text.bmk", "[DVDTitles]\nnot a compound file\n");
  // The explicit length gives exactly eight leading bytes; with the 600 pattern bytes the file is
  // 608 long. It must be reported as corrupt, whereas the plain text file gets the code for
  // something that is not a compound file.
  std::string cut("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  cut += Pattern(600, 7);
  WriteFile(root + "/cut.bmk", cut);
  const struct {
    const char* file;
    HRESULT expected;
  } cases[] = {{"/text.bmk", STG_E_FILEALREADYEXISTS}, {"/cut.bmk", STG_E_DOCFILECORRUPT}};
  for (const auto& c : cases) {
    const std::string path = root + c.file;
    const std::string bytes = ReadFile(path);
    for (DWORD mode : {kStateFileWrite, STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE | STGM_READWRITE}) {
      ComPtr<IStorage> storage;
      EXPECT_EQ(StgOpenStorage(W(path).c_str(), nullptr, mode, nullptr, 0, storage.ReleaseAndGetAddressOf()),
                c.expected)
          << c.file;
      EXPECT_EQ(storage.Get(), nullptr);
    }
    EXPECT_EQ(ReadFile(path), bytes) << c.file;
    // A leftover lock would turn this result into STG_E_SHAREVIOLATION.
    EXPECT_EQ(SecondOpen(path, 0), c.expected) << c.file << ": the failed opens left no lock behind";
  }
}

}  // namespace
}  // namespace lumi::test
