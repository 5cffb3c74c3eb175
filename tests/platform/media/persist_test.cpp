// Graphs saved to the "ActiveMovieGraph" stream of a compound file and
// loaded back; damaged and foreign files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "com/com_runtime.h"
#include "files/files.h"
#include "media_files.h"
#include "media_test_kit.h"
#include "support/test_support.h"
#include "types/text.h"

namespace lumi::test {
namespace {

// The storage is transacted, so the written stream becomes part of the file at Commit, and Commit
// is reached only when Save has succeeded. The first failing result is returned, and the smart
// pointers release whatever was opened by then.
HRESULT SaveGraph(IGraphBuilder* graph, const std::string& path) {
  ComPtr<IStorage> storage;
  HRESULT hr = StgCreateDocfile(Utf8ToUtf16(path).c_str(), STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_EXCLUSIVE |
                                                               STGM_READWRITE,
                                0, storage.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  hr = storage->CreateStream(u"ActiveMovieGraph", STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, 0,
                             stream.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IPersistStream> persist;
  hr = graph->QueryInterface(IID_IPersistStream, persist.OutVoid());
  if (SUCCEEDED(hr)) hr = persist->Save(stream.Get(), TRUE);
  if (SUCCEEDED(hr)) hr = storage->Commit(STGC_DEFAULT);
  return hr;
}

// Opens for reading the same stream name that SaveGraph writes. A missing or broken file stops at
// StgOpenStorage, while a damaged graph text gets as far as the graph's own Load; the tests tell
// the two apart by the result.
HRESULT LoadGraph(IGraphBuilder* graph, const std::string& path) {
  ComPtr<IStorage> storage;
  HRESULT hr = StgOpenStorage(Utf8ToUtf16(path).c_str(), nullptr, STGM_TRANSACTED | STGM_SHARE_DENY_WRITE | STGM_READ,
                              nullptr, 0, storage.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  hr = storage->OpenStream(u"ActiveMovieGraph", nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, 0,
                           stream.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IPersistStream> persist;
  hr = graph->QueryInterface(IID_IPersistStream, persist.OutVoid());
  return SUCCEEDED(hr) ? persist->Load(stream.Get()) : hr;
}

TEST(MediaGraphFile, ARenderedGraphLoadsBackIdentical) {
  // The count is taken before any graph exists and compared after both inner scopes have closed,
  // so a reference leaked by saving or by loading shows as a difference.
  const LONG before = CUnknown::ObjectCount();
  const std::string file = TestRoot() + "/saved.grf";
  std::string saved;
  {
    // The scope destroys this graph before the load, so the second graph can get its filters from
    // the file alone. Only the text snapshot survives.
    auto graph = NewGraph();
    ASSERT_EQ(graph->RenderFile(Utf8ToUtf16(MediaFixture("mpeg2")).c_str(), nullptr), S_OK);
    saved = Snapshot(graph.Get()).ToString();
    ASSERT_EQ(SaveGraph(graph.Get(), file), S_OK);
  }
  EXPECT_EQ(StgIsStorageFile(Utf8ToUtf16(file).c_str()), S_OK);
  {
    auto loaded = NewGraph();
    ASSERT_EQ(LoadGraph(loaded.Get(), file), S_OK);
    EXPECT_EQ(Snapshot(loaded.Get()).ToString(), saved);
  }
  EXPECT_EQ(CUnknown::ObjectCount(), before);
}

TEST(MediaGraphFile, DamagedOrForeignFilesAreRefusedAndLeaveTheGraphEmpty) {
  const std::string root = TestRoot();
  WriteFile(root + "/plain.grf", "not a compound file at all");
  // A file that exists but is no compound file is a plain "no" (S_FALSE), whereas a missing file
  // is an error.
  EXPECT_EQ(StgIsStorageFile(Utf8ToUtf16(root + "/plain.grf").c_str()), S_FALSE);
  EXPECT_EQ(StgIsStorageFile(Utf8ToUtf16(root + "/missing.grf").c_str()), STG_E_FILENOTFOUND);

  // A compound file cut short after its signature.
  std::string cut("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  // The 8 signature bytes and 40 zeros make 48 bytes, far short of a compound file's 512-byte
  // header. The file is thus recognised by its signature and then found corrupt, unlike plain.grf.
  cut += std::string(40, '\0');
  WriteFile(root + "/cut.grf", cut);

  // A good compound file whose graph stream is damaged.
  {
    ComPtr<IStorage> storage;
    ASSERT_EQ(StgCreateDocfile(Utf8ToUtf16(root + "/bad.grf").c_str(), STGM_CREATE | STGM_READWRITE, 0,
                               storage.ReleaseAndGetAddressOf()),
              S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(storage->CreateStream(u"ActiveMovieGraph", STGM_CREATE | STGM_WRITE, 0, 0,
                                    stream.ReleaseAndGetAddressOf()),
              S_OK);
    const std::string text = "LUMIGRAPH 1\nFILTERS 1\n{E436EBB5-524F-11CE-9F53-0020AF0BA770} 99:short";
    stream->Write(text.data(), static_cast<ULONG>(text.size()), nullptr);
    ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
  }

  // STG_E_FILEALREADYEXISTS looks odd for an open, but it is how StgOpenStorage reports an
  // existing file that is not a storage.
  const struct {
    const char* file;
    HRESULT expected;
  } cases[] = {{"/plain.grf", STG_E_FILEALREADYEXISTS},
               {"/missing.grf", STG_E_FILENOTFOUND},
               {"/cut.grf", STG_E_DOCFILECORRUPT},
               {"/bad.grf", VFW_E_INVALID_FILE_FORMAT}};
  for (const auto& c : cases) {
    // A fresh graph per case means that any filter found afterwards was left behind by this failed
    // load.
    auto graph = NewGraph();
    EXPECT_EQ(LoadGraph(graph.Get(), root + c.file), c.expected) << c.file;
    EXPECT_TRUE(Snapshot(graph.Get()).filters.empty()) << c.file;
  }
}

TEST(MediaGraphFile, AFailedSaveKeepsTheOldFile) {
  const std::string file = TestRoot() + "/keep.grf";
  auto graph = NewGraph();
  ASSERT_EQ(SaveGraph(graph.Get(), file), S_OK);
  const std::string before = ReadFile(file);
  // The second graph holds a filter and the first holds none, so a save that went through would
  // change the file's bytes.
  auto other = NewGraph();
  auto sink = MakeFake({GUID_NULL, "sink", {InPin("In", {})}}, nullptr);
  other->AddFilter(sink.Get(), u"sink");
  {
    // The new file cannot be made beside the old one.
    lumi::ScopedSaveFault fault(lumi::SaveStep::kOpen);
    // The fault ends with its block, before the file is read back and compared.
    EXPECT_EQ(SaveGraph(other.Get(), file), STG_E_ACCESSDENIED);
  }
  EXPECT_EQ(ReadFile(file), before);
  {
    // Here the save fails in the middle of writing rather than at the start, the case in which a
    // file overwritten in place would lose its old content.
    lumi::ScopedSaveFault fault(lumi::SaveStep::kShortWrite);
    EXPECT_EQ(SaveGraph(other.Get(), file), STG_E_WRITEFAULT);
  }
  EXPECT_EQ(ReadFile(file), before);
}

// EnumElements lists the streams (name and size, names handed to the
// caller) as they were when it was called; Skip, Clone and the short count.
TEST(MediaGraphFile, ElementsAreEnumeratedFromASnapshot) {
  ComPtr<IStorage> storage;
  ASSERT_EQ(StgCreateDocfile(Utf8ToUtf16(TestRoot() + "/enum.stg").c_str(),
                             STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, storage.ReleaseAndGetAddressOf()),
            S_OK);
  for (const char16_t* name : {u"Beta", u"alpha"}) {
    ComPtr<IStream> stream;
    ASSERT_EQ(storage->CreateStream(name, STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, 0, stream.ReleaseAndGetAddressOf()),
              S_OK);
    // One stream gets three bytes and the other stays empty, so the sizes 3 and 0 show that sizes
    // go with the right names.
    if (name[0] == u'a') stream->Write("abc", 3, nullptr);
  }
  ComPtr<IEnumSTATSTG> elements;
  ASSERT_EQ(storage->EnumElements(0, nullptr, 0, elements.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(storage->DestroyElement(u"Beta"), S_OK);  // after the snapshot

  STATSTG got[3] = {};
  // Starting from 9 shows that Next really writes the count.
  ULONG fetched = 9;
  ASSERT_EQ(elements->Next(1, got, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  // "alpha" comes first although "Beta" was created earlier and a capital B sorts before a small a
  // by character code.
  EXPECT_EQ(std::u16string(got[0].pwcsName), u"alpha");
  EXPECT_EQ(got[0].type, STGTY_STREAM);
  EXPECT_EQ(got[0].cbSize.QuadPart, 3u);
  // The name was allocated for the caller, who frees it after use.
  CoTaskMemFree(got[0].pwcsName);

  ComPtr<IEnumSTATSTG> copy;
  ASSERT_EQ(elements->Clone(copy.ReleaseAndGetAddressOf()), S_OK);
  // The clone starts where the original stood, after "alpha". Asked for three with one left, it
  // returns that one with S_FALSE, and "Beta" is still listed although it has been destroyed.
  ASSERT_EQ(copy->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(std::u16string(got[0].pwcsName), u"Beta");
  EXPECT_EQ(got[0].cbSize.QuadPart, 0u);
  CoTaskMemFree(got[0].pwcsName);

  // Reading from the clone did not move the original, which has one element left, so skipping two
  // runs off the end.
  EXPECT_EQ(elements->Skip(2), S_FALSE);
  EXPECT_EQ(elements->Next(1, got, nullptr), S_FALSE);
  // The count pointer may be null only when a single element is asked for; with two the caller
  // could not know how many arrived.
  EXPECT_EQ(elements->Next(2, got, nullptr), STG_E_INVALIDPOINTER);
  ASSERT_EQ(elements->Reset(), S_OK);
  // After Reset both elements are ahead again, so the same Skip now succeeds.
  EXPECT_EQ(elements->Skip(2), S_OK);
}

}  // namespace
}  // namespace lumi::test
