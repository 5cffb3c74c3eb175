// The bookmark list on a real engine and a test graph: the test kit's DVD
// navigator (disc id 0xDEADBEEF, 144-byte states), a frame grab answering
// a uniform grey picture and a navigation facet answering record 4 with the
// picture's aspect ratio. Files are read back through the compound-file
// layer; hand-written files check what Load trusts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "control/bookmark_list.h"
#include "control_fixture.h"
#include "core/engine_helpers.h"
#include "fake_navigator.h"
#include "paths/paths.h"
#include "types/text.h"
#include "quiet_parts.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using lumi::ComPtr;
namespace priv = lumi::priv;

// Record 4 of the navigator: the picture's aspect ratio at offsets 8 and 12.
struct AspectFacet final : lumi::test::QuietNavigation {
  // The fixture keeps a pointer to this facet, so a test can change the ratio or the result
  // between two calls to Add.
  uint32_t x = 16, y = 9;
  HRESULT result = S_OK;
  // A preset failure wins over the argument check. Only record 4 with a buffer of exactly 52 bytes
  // is answered, and bytes outside offsets 8 to 15 keep what the caller put there.
  HRESULT NavigatorCall19(uintptr_t id, uintptr_t buffer, uintptr_t size, uintptr_t) override {
    if (id != 4 || size != 52 || FAILED(result)) return FAILED(result) ? result : E_INVALIDARG;
    std::memcpy(reinterpret_cast<uint8_t*>(buffer) + 8, &x, 4);
    std::memcpy(reinterpret_cast<uint8_t*>(buffer) + 12, &y, 4);
    return S_OK;
  }
};

// Least significant byte first whatever the host's byte order: Le32(0x1CE) gives CE 01 00 00.
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Streams of a compound file by name ("" for a missing file).
std::map<std::u16string, Bytes> ReadStreams(const std::u16string& path) {
  // The map also stays empty when the file exists but cannot be opened, for instance while another
  // opener holds it exclusively.
  std::map<std::u16string, Bytes> streams;
  ComPtr<IStorage> storage;
  if (FAILED(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                            storage.ReleaseAndGetAddressOf())))
    return streams;
  ComPtr<IEnumSTATSTG> elements;
  storage->EnumElements(0, nullptr, 0, elements.ReleaseAndGetAddressOf());
  STATSTG stat{};
  while (elements->Next(1, &stat, nullptr) == S_OK) {
    ComPtr<IStream> stream;
    // Streams inside a compound file can only be opened with exclusive sharing, so each is
    // released at the end of its loop pass.
    storage->OpenStream(stat.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.ReleaseAndGetAddressOf());
    Bytes data(static_cast<size_t>(stat.cbSize.QuadPart));
    ULONG read = 0;
    stream->Read(data.data(), static_cast<ULONG>(data.size()), &read);
    streams[stat.pwcsName] = data;
    // The enumerator allocates the name for its caller. It is freed only after it has served to
    // open the stream and as the map's key.
    CoTaskMemFree(stat.pwcsName);
  }
  return streams;
}

// The ASSERT macros need a void function. A failed one leaves only this helper, and the calling
// test runs on.
void WriteStreams(const std::u16string& path, const std::map<std::u16string, Bytes>& streams) {
  ComPtr<IStorage> storage;
  // STGM_CREATE replaces an existing file, so no stream of an earlier case is left behind when the
  // same path is written again.
  ASSERT_EQ(StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0,
                             storage.ReleaseAndGetAddressOf()),
            S_OK);
  for (const auto& [name, data] : streams) {
    ComPtr<IStream> stream;
    ASSERT_EQ(storage->CreateStream(name.c_str(), STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                    stream.ReleaseAndGetAddressOf()),
              S_OK);
    ULONG written = 0;
    stream->Write(data.data(), static_cast<ULONG>(data.size()), &written);
  }
  // By now the loop has released every stream, and the commit flushes the storage before the list
  // opens the file.
  ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
}

bool Exists(const std::u16string& path) { return access(lumi::ToNativePath(path).c_str(), F_OK) == 0; }

// 23 bytes with no terminator; in the Header stream the 32-bit count follows directly.
const Bytes kMagic = {'@', 'M', 'i', 'r', 'e', 'l', 'o', 'n', ' ', 'B', 'o', 'o', 'k', 'm', 'a', 'r', 'k', ' ',
                      'F', 'i', 'l', 'e', '@'};

// Gives each test an engine whose graph holds a navigator and a decoder that can grab a frame,
// which is what adding a bookmark draws on. The helpers reach the concrete list, so tests can also
// check its path and its dirty flag.
class BookmarkListTest : public controltest::EngineOnGraph {
 protected:
  // This pointer is the fixture's own reference, given back in TearDown. It lets tests read the
  // position and the log after the engine has closed.
  navtest::FakeNavigator* navigator = new navtest::FakeNavigator;
  // SetUp hands this object to the engine, whose deleter frees it, so the fixture must not delete
  // it.
  AspectFacet* aspect = new AspectFacet;
  int grabs = 0;

  void SetUp() override {
    // The base builds the engine and the graph that all the following steps use.
    EngineOnGraph::SetUp();
    navigator->discId = 0xDEADBEEF;
    AttachNavigator();
    engine->navigationFacet = OwnedPart<NavigationFacet>(aspect, [](NavigationFacet* f) { delete f; });
    // The decoder's frame grab: a header and a uniform grey 24-bit picture.
    graphtest::PrivateFilter* decoder = AddDecoder({priv::DecoderSettings::kIid});
    // The handler gets width, height and the address of the output buffer as plain integers. It
    // writes a 40-byte header and then the pixels, so the buffer must hold both.
    decoder->fake().On<priv::DecoderSettings::Call16>([this](uintptr_t w, uintptr_t h, uintptr_t bitmap, uintptr_t) {
      ++grabs;
      // The image size stays zero here; the round-trip test relies on that to show that the list
      // fills it in before saving.
      BITMAPINFOHEADER header{};
      header.biSize = 40;
      header.biWidth = static_cast<LONG>(w);
      header.biHeight = static_cast<LONG>(h);
      header.biPlanes = 1;
      header.biBitCount = 24;
      auto* out = reinterpret_cast<uint8_t*>(bitmap);
      std::memcpy(out, &header, sizeof header);
      // Rows of a 24-bit bitmap are padded to a multiple of four bytes: width 192 gives 576 bytes
      // a row and width 144 gives 432, both without padding.
      std::memset(out + 40, 128, ((w * 3 + 3) & ~3u) * h);
      return S_OK;
    });
  }
  // Closing the engine empties the builder's graph: the navigator comes
  // back as a disc opened again would bring it.
  void AttachNavigator() {
    // The builder's member is a raw pointer that counts as a reference, hence the AddRef. While
    // the builder still has a graph, nothing is replaced.
    if (!engine->graphBuilder->graphBuilder) {
      engine->graphBuilder->graphBuilder = graph.Get();
      graph->AddRef();
    }
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(navtest::MakeNavigatorFilter(navigator, filter.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(graph->AddFilter(filter.Get(), nullptr), S_OK);
  }
  // The engine and the graph go first, while the fixture's reference still keeps the navigator
  // alive for them.
  void TearDown() override {
    EngineOnGraph::TearDown();
    navigator->Release();
  }
  CBookmarkList* list() { return static_cast<CBookmarkList*>(engine->bookmarkList.get()); }
  // The path is asked for anew each time, so it follows a change of folder.
  std::u16string File() { return list()->PathFor(0xDEADBEEF); }
  // The string is handed over and not freed here. A null name stays null, which the list keeps
  // apart from an empty one.
  HRESULT Add(const char16_t* name) { return list()->Add(name ? SysAllocString(name) : nullptr); }
  // The pointer is borrowed and nobody releases it. When the index is refused, the expectation
  // fails and null comes back.
  BookmarkBase* Item(uint32_t i) {
    BookmarkBase* item = nullptr;
    EXPECT_EQ(list()->GetItem(i, &item), S_OK);
    return item;
  }
  uint32_t Count() {
    uint32_t count = 0;
    EXPECT_EQ(list()->GetCount(&count), S_OK);
    return count;
  }
  // A thumbnail starts with a bitmap header, whose width sits in bytes 4 to 7. The answer is 0 for
  // a blob too short to hold it, 192 on a match and 144 for every other width.
  uint32_t ThumbnailWidth(uint32_t index) {
    const Bytes& blob = static_cast<CBookmark*>(Item(index))->thumbnail;
    return blob.size() >= 8 ? Bytes(blob.begin() + 4, blob.begin() + 8) == Le32(192) ? 192u : 144u : 0u;
  }
};

// One bookmark goes the whole way: added, written by closing the engine, compared as raw bytes,
// loaded again, shown, jumped to and removed. A record holds name, position and thumbnail in that
// order, each after its 32-bit size in bytes.
TEST_F(BookmarkListTest, AddedBookmarkIsWrittenByteForByteAndReadBack) {
  ASSERT_EQ(engine->GetInterface(MMIF_BOOKMARKS), static_cast<BookmarkListBase*>(list()));
  EXPECT_EQ(File().substr(File().size() - 13), u"/DEADBEEF.bmk");
  ASSERT_EQ(Add(u"Test"), S_OK);
  EXPECT_EQ(grabs, 1);
  // There is no explicit Save: closing the engine has to write the changed list by itself.
  engine->Close();

  const auto streams = ReadStreams(File());
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams.at(u"Header"), Cat({kMagic, Le32(1)}));
  const Bytes& record = streams.at(u"Bookmark001");
  // The size counts bytes and includes the terminator: four characters and a zero, two bytes each,
  // make 10. With the size field the name takes 14 bytes.
  const Bytes name = {0x0A, 0, 0, 0, 'T', 0, 'e', 0, 's', 0, 't', 0, 0, 0};
  // The slices below reach up to byte 206, which is 14 + 4 + 144 + 4 + 40. A shorter record must
  // stop the test here, before iterators run past its end.
  ASSERT_GE(record.size(), 14u + 4 + 144 + 4 + 40);
  EXPECT_EQ(Bytes(record.begin(), record.begin() + 14), name);
  EXPECT_EQ(Bytes(record.begin() + 14, record.begin() + 18), Le32(144));
  // The expected state is built from the navigator's current position and not taken from the file,
  // so a wrong record cannot confirm itself.
  navtest::FakeDvdState state(navigator->position, 8);
  Bytes saved(144);
  state.Save(saved.data(), TRUE, 144);
  EXPECT_EQ(Bytes(record.begin() + 18, record.begin() + 162), saved);
  // 0x1CE is 462: the 40 header bytes plus the 422 bytes of packed picture checked below.
  EXPECT_EQ(Bytes(record.begin() + 162, record.begin() + 166), Le32(0x1CE));
  // The header as captured, its image size filled in (576 x 108).
  const Bytes header = Cat({Le32(40), Le32(192), Le32(108), {1, 0, 24, 0}, Le32(0), Le32(62208), Bytes(16, 0)});
  EXPECT_EQ(Bytes(record.begin() + 166, record.begin() + 206), header);
  const Bytes stream(record.begin() + 206, record.end());
  EXPECT_EQ(stream.size(), 422u);
  // The stream opens with its own width and height, high byte first: 00 C0 is 192 and 00 6C is
  // 108.
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 13),
            (Bytes{0x00, 0xC0, 0x00, 0x6C, 0x00, 0x34, 0x80, 0x00, 0x15, 0x00, 0x3F, 0x00, 0x15}));

  // Reopened: one bookmark, its picture and its position.
  AttachNavigator();
  // The navigator supplies the disc id that names the file, so it has to be back in the graph
  // before loading.
  ASSERT_EQ(list()->Load(), S_OK);
  ASSERT_EQ(Count(), 1u);
  HBITMAP bitmap = nullptr;
  ASSERT_EQ(Item(0)->GetThumbnail(&bitmap), S_OK);
  BITMAPINFO info{};
  info.bmiHeader = {40, 192, 108, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  // The buffer starts black, so the grey compared below can only have come from the bitmap.
  Bytes pixels(576 * 108, 0);
  HDC screen = GetDC(nullptr);
  // GetDIBits returns the number of rows it copied, so 108 means the whole picture.
  EXPECT_EQ(GetDIBits(screen, bitmap, 0, 108, pixels.data(), &info, DIB_RGB_COLORS), 108);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(pixels, Bytes(576 * 108, 128));
  DeleteObject(bitmap);
  // Moving the navigator away first proves that GoTo restores the position from the file and not
  // the current one.
  navigator->position = "elsewhere";
  navigator->log.clear();
  EXPECT_EQ(list()->GoTo(0), S_OK);
  EXPECT_EQ(navigator->log, std::vector<std::string>{"SetState title1-ch1 4"});

  // Removing the last bookmark deletes the file on close.
  EXPECT_EQ(list()->Remove(0), S_OK);
  engine->Close();
  EXPECT_FALSE(Exists(File()));
}

TEST_F(BookmarkListTest, AspectRatioPicksTheThumbnailWidth) {
  struct Case {
    uint32_t x, y;
    HRESULT result;
    uint32_t width;
  };
  // At a height of 108, 16:9 gives a width of 192 and 4:3 gives 144. A failed query falls back to
  // 144, and a ratio with a zero height, 5:0, counts as wide without a division by zero.
  const Case cases[] = {{16, 9, S_OK, 192}, {4, 3, S_OK, 144}, {16, 9, E_FAIL, 144}, {5, 0, S_OK, 192}};
  // The bookmarks pile up in one list, so the case number is also the index of the newest one.
  for (uint32_t i = 0; i < 4; ++i) {
    aspect->x = cases[i].x;
    aspect->y = cases[i].y;
    aspect->result = cases[i].result;
    ASSERT_EQ(Add(u"a"), S_OK);
    EXPECT_EQ(ThumbnailWidth(i), cases[i].width) << i;
  }
}

TEST_F(BookmarkListTest, NamesAndIndexes) {
  ASSERT_EQ(Add(nullptr), S_OK);
  ASSERT_EQ(Add(u""), S_OK);
  // With two bookmarks, 2 is the first index past the end. The bad index decides the result even
  // when the out pointer is null too.
  EXPECT_EQ(list()->GetItem(2, nullptr), E_INVALIDARG);
  BookmarkBase* item = nullptr;
  EXPECT_EQ(list()->GetItem(2, &item), E_INVALIDARG);
  EXPECT_EQ(list()->Remove(2), E_INVALIDARG);
  EXPECT_EQ(list()->GoTo(2), E_INVALIDARG);
  ASSERT_EQ(list()->Save(), S_OK);
  const auto streams = ReadStreams(File());
  // A missing name is stored as size 0 with no text, an empty one as size 2 with just the
  // terminator. That is how the two stay distinct after loading.
  EXPECT_EQ(Bytes(streams.at(u"Bookmark001").begin(), streams.at(u"Bookmark001").begin() + 4), Le32(0));
  EXPECT_EQ(Bytes(streams.at(u"Bookmark002").begin(), streams.at(u"Bookmark002").begin() + 6),
            (Bytes{2, 0, 0, 0, 0, 0}));

  ASSERT_EQ(list()->Load(), S_OK);
  BSTR name = SysAllocString(u"stale");
  EXPECT_EQ(Item(0)->GetName(&name), S_OK);  // the caller's string is freed
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(Item(1)->GetName(&name), S_OK);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(SysStringLen(name), 0u);
  SysFreeString(name);
  // Loading and reading names leave the list clean, so the flag checked next can only be set by
  // SetName.
  EXPECT_EQ(list()->dirty(), 0);
  // Equal texts change nothing; another text marks the list.
  EXPECT_EQ(Item(1)->SetName(SysAllocString(u"")), S_OK);
  EXPECT_EQ(list()->dirty(), 0);
  EXPECT_EQ(Item(1)->SetName(SysAllocString(u"B")), S_OK);
  EXPECT_EQ(list()->dirty(), 1);
  EXPECT_EQ(Item(1)->GetName(nullptr), E_POINTER);
  EXPECT_EQ(list()->GetCount(nullptr), E_POINTER);
  EXPECT_EQ(list()->SetFolder(nullptr), E_POINTER);
  EXPECT_EQ(list()->dirty(), 1);  // nothing saved
}

TEST_F(BookmarkListTest, MediaFilesKeepNoBookmarks) {
  // The disc's file may be left by an earlier test in this process.
  std::remove(lumi::Utf16ToUtf8(File()).c_str());
  // Precondition for the last check: a file already there would hide whether Save wrote one.
  ASSERT_FALSE(Exists(File()));
  engine->filePlayback = 1;
  EXPECT_EQ(Add(u"x"), 1);
  // The list is empty, so index 0 would otherwise be invalid. The answer 1, S_FALSE, shows that
  // file playback is checked before the index.
  EXPECT_EQ(list()->Remove(0), 1);
  EXPECT_EQ(list()->Load(), 1);
  EXPECT_EQ(list()->Save(), 1);
  EXPECT_FALSE(Exists(File()));
}

TEST_F(BookmarkListTest, LoadTrustsNoCountOrSize) {
  const Bytes thumb = {0xAB, 0xCD};
  // Builds a record with true sizes and a thumbnail size of 0, so a case differs only in its
  // header or in which streams exist.
  auto record = [](const Bytes& name, const Bytes& position) {
    return Cat({Le32(static_cast<uint32_t>(name.size())), name, Le32(static_cast<uint32_t>(position.size())), position,
                Le32(0)});
  };
  // The fill bytes 1 and 3 tell the two positions apart when the gap is examined later.
  const Bytes one = record({'1', 0, 0, 0}, Bytes(144, 1));
  const Bytes three = record({'3', 0, 0, 0}, Bytes(144, 3));
  const Bytes upper = {'@', 'M', 'I', 'R', 'E', 'L', 'O', 'N', ' ', 'B', 'O', 'O', 'K', 'M', 'A', 'R', 'K', ' ',
                       'F', 'I', 'L', 'E', '@'};
  // WriteStreams creates a file but no folders. The 13 characters cut off are the slash and the
  // file name.
  CreateDirectoryTreeA(lumi::Utf16ToUtf8(File().substr(0, File().size() - 13)).c_str());
  struct Case {
    const char* what;
    std::map<std::u16string, Bytes> streams;
    HRESULT result;
    uint32_t count;
  };
  // The count in the header is only an upper limit: the list ends at the highest stream found
  // below it, so 5 with three streams gives 3, and 0xFFFFFFFF with one gives 1. The magic is
  // compared without regard to case.
  const std::vector<Case> cases = {
      {"upper-case magic", {{u"Header", Cat({upper, Le32(1)})}, {u"Bookmark001", one}}, S_OK, 1},
      {"count 5, streams 1-3",
       {{u"Header", Cat({kMagic, Le32(5)})}, {u"Bookmark001", one}, {u"Bookmark002", one}, {u"Bookmark003", three}},
       S_OK,
       3},
      {"streams 1 and 3", {{u"Header", Cat({kMagic, Le32(3)})}, {u"Bookmark001", one}, {u"Bookmark003", three}}, S_OK, 3},
      {"count 0xFFFFFFFF", {{u"Header", Cat({kMagic, Le32(0xFFFFFFFF)})}, {u"Bookmark001", one}}, S_OK, 1},
      {"other magic", {{u"Header", Cat({Bytes(23, '@'), Le32(1)})}, {u"Bookmark001", one}}, E_FAIL, 0},
      {"no count", {{u"Header", kMagic}, {u"Bookmark001", one}}, E_FAIL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteStreams(File(), c.streams);
    EXPECT_EQ(list()->Load(), c.result);
    // After a failed load the count is 0, although the case before left a bookmark: old entries do
    // not survive a bad file.
    EXPECT_EQ(Count(), c.count);
  }
  // The gap below the highest stream is an empty bookmark.
  WriteStreams(File(), cases[2].streams);
  ASSERT_EQ(list()->Load(), S_OK);
  auto* gap = static_cast<CBookmark*>(Item(1));
  // GetName frees the string it is passed, so the variable must start as null.
  BSTR name = nullptr;
  EXPECT_EQ(gap->GetName(&name), S_OK);
  EXPECT_EQ(name, nullptr);
  EXPECT_TRUE(gap->position.empty());
  BookmarkPosition p{};
  EXPECT_EQ(gap->GetPosition(&p), E_FAIL);
  HBITMAP bitmap = nullptr;
  EXPECT_EQ(gap->GetThumbnail(&bitmap), E_UNEXPECTED);
  // The third stream stays at index 2 and does not move up into the gap.
  EXPECT_EQ(static_cast<CBookmark*>(Item(2))->position, Bytes(144, 3));

  // A position size beyond the record leaves the position and thumbnail empty.
  WriteStreams(File(), {{u"Header", Cat({kMagic, Le32(1)})},
                        {u"Bookmark001", Cat({Le32(4), {'N', 0, 0, 0}, Le32(0x7FFFFFFF), Bytes(10, 7), thumb})}});
  ASSERT_EQ(list()->Load(), S_OK);
  auto* cut = static_cast<CBookmark*>(Item(0));
  EXPECT_EQ(cut->GetName(&name), S_OK);
  // The name lies before the bad size, so it is read intact even though the rest of the record is
  // dropped.
  EXPECT_EQ(std::u16string(name), u"N");
  SysFreeString(name);
  EXPECT_TRUE(cut->position.empty());
  EXPECT_TRUE(cut->thumbnail.empty());
}

TEST_F(BookmarkListTest, SaveIsWholeAndKeepsTheListDirtyUntilItWrote) {
  ASSERT_EQ(Add(u"first"), S_OK);
  ASSERT_EQ(list()->Save(), S_OK);
  const auto before = ReadStreams(File());
  ASSERT_EQ(Add(u"second"), S_OK);
  {
    // Another opener holds the file: the save fails, the old file stays.
    ComPtr<IStorage> held;
    // Exclusive sharing makes the list's own attempt fail. The enclosing block releases the holder
    // before the file is read and saved again.
    ASSERT_EQ(StgOpenStorage(File().c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                             held.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(list()->Save(), STG_E_SHAREVIOLATION);
    // The flag must survive the failure, or the next Save would find nothing to do and lose the
    // second bookmark.
    EXPECT_EQ(list()->dirty(), 1);
  }
  EXPECT_EQ(ReadStreams(File()), before);
  EXPECT_EQ(list()->Save(), S_OK);
  EXPECT_EQ(list()->dirty(), 0);
  EXPECT_EQ(list()->Save(), 1);  // nothing to do
  // One header stream and two bookmarks.
  EXPECT_EQ(ReadStreams(File()).size(), 3u);
}

TEST_F(BookmarkListTest, ChangingTheFolderSavesAndLoads) {
  ASSERT_EQ(Add(u"kept"), S_OK);
  // Taken before the change, because File() follows the new folder. The bookmark was never saved
  // explicitly, so a file at this path proves that SetFolder wrote it.
  const std::u16string old = File();
  const std::string other = lumi::test::TestRoot() + "/other bookmarks";
  ASSERT_EQ(list()->SetFolder(SysAllocString(lumi::Utf8ToUtf16(other).c_str())), S_OK);
  EXPECT_TRUE(Exists(old));
  EXPECT_EQ(Count(), 0u);  // nothing in the new folder yet
  EXPECT_EQ(File(), lumi::Utf8ToUtf16(other + "/DEADBEEF.bmk"));
  BSTR folder = nullptr;
  EXPECT_EQ(list()->GetFolder(&folder), S_OK);
  EXPECT_EQ(std::u16string(folder), lumi::Utf8ToUtf16(other));
  SysFreeString(folder);
}

// Positions of the four navigator layouts, in hand-written blobs.
TEST(BookmarkPositionTest, LayoutsGiveTitleChapterAndTimeCode) {
  // Makes a zeroed blob, puts the layout's tag at its start and copies each field to its offset.
  // An empty tag gives the DVD layout, which has none. Fields must fit within the size.
  auto blob = [](const char* tag, size_t size, std::vector<std::pair<size_t, Bytes>> fields) {
    Bytes b(size, 0);
    std::memcpy(b.data(), tag, std::strlen(tag));
    for (const auto& [at, bytes] : fields) std::copy(bytes.begin(), bytes.end(), b.begin() + at);
    return b;
  };
  auto le16 = [](uint16_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8)}; };
  auto le64 = [](uint64_t v) { return Cat({Le32(uint32_t(v)), Le32(uint32_t(v >> 32))}); };
  struct Case {
    const char* what;
    Bytes position;
    BookmarkPosition expected;
  };
  // The time packs hours, minutes, seconds and frames from the lowest byte up. For DVD, 3723500 ms
  // is 1:02:03 and half a second, which is 15 frames with flags 2, hence 0x0F030201. For BD-ROM,
  // 5490000 / 90000 is 61 s, or 1:01, and the stored chapter 4 is reported as 5. For HD DVD the
  // half second gives 12 frames with flags 1.
  const std::vector<Case> cases = {
      {"DVD", blob("", 144, {{104, le16(3)}, {110, le16(7)}, {72, Le32(3723500)}}), {3, 7, 0x0F030201, 2}},
      {"BD-ROM", blob("BDROM", 56, {{20, le16(2)}, {26, le16(4)}, {32, le64(5490000)}}), {2, 5, 0x00010100, 2}},
      {"BD-RE", blob("BDRE", 56, {{32, le16(1)}, {34, le16(2)}, {40, le64(90000)}}), {1, 2, 0x00010000, 2}},
      {"HD DVD", blob("HDDVD", 440, {{10, le16(1)}, {12, le16(2)}, {16, Le32(1500)}, {20, Le32(1)}}),
       {1, 2, 0x0C010000, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No list is needed here: GetPosition works from the position bytes alone.
    CBookmark bookmark(nullptr);
    bookmark.position = c.position;
    BookmarkPosition p{};
    ASSERT_EQ(bookmark.GetPosition(&p), S_OK);
    EXPECT_EQ(p.title, c.expected.title);
    EXPECT_EQ(p.chapter, c.expected.chapter);
    EXPECT_EQ(p.time, c.expected.time);
    EXPECT_EQ(p.timeCodeFlags, c.expected.timeCodeFlags);
  }
  // 55 and 439 are one byte short of their layouts, and 100 is below the DVD size. The single byte
  // B is shorter than any tag, so comparing tags must not read past it.
  for (const Bytes& shortBlob : {Bytes(100, 0), blob("BDROM", 55, {}), blob("HDDVD", 439, {}), Bytes{'B'}}) {
    CBookmark bookmark(nullptr);
    bookmark.position = shortBlob;
    // The nines show that a failed call leaves the caller's structure untouched.
    BookmarkPosition p{9, 9, 9, 9};
    EXPECT_EQ(bookmark.GetPosition(&p), E_FAIL) << shortBlob.size();
    EXPECT_EQ(p.title, 9u);
    EXPECT_EQ(p.time, 9u);
  }
  CBookmark bookmark(nullptr);
  EXPECT_EQ(bookmark.GetPosition(nullptr), E_INVALIDARG);
}

TEST(BookmarkThumbnailTest, HeaderAndStreamMustAgree) {
  CBookmark bookmark(nullptr);
  HBITMAP bitmap = nullptr;
  // One byte short of the 40-byte bitmap header.
  bookmark.thumbnail = Bytes(39, 0);
  EXPECT_EQ(bookmark.GetThumbnail(&bitmap), E_UNEXPECTED);
  // A 144-wide header over a 192-wide stream.
  const Bytes header = Cat({Le32(40), Le32(144), Le32(108), {1, 0, 24, 0}, Bytes(24, 0)});
  // The stream says 00 C0, 192, where the header says 144. Decoding by one size into a bitmap of
  // the other would not fit, so the picture is refused.
  bookmark.thumbnail = Cat({header, {0x00, 0xC0, 0x00, 0x6C}, Bytes(40, 0)});
  EXPECT_EQ(bookmark.GetThumbnail(&bitmap), E_FAIL);
  EXPECT_EQ(bitmap, nullptr);
  EXPECT_EQ(bookmark.GetThumbnail(nullptr), E_POINTER);
}

}  // namespace
