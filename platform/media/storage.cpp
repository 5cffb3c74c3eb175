/*
 * Serves COM structured storage from compound files, with libgsf doing the parsing and composing
 * and all stream contents held in memory. Opening a file takes the sidecar lock, checks the
 * signature and loads the top-level streams into shared byte buffers; creating one starts from an
 * empty set. Streams handed out work directly on those buffers, so a write is seen at once by
 * others using the same buffer, but it reaches the disc only when the storage's Commit rewrites
 * the complete file. The storage object keeps the lock until it is destroyed.
 */
#include "media/storage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "com/com_runtime.h"
#include "files/files.h"
#include "media/described_filter.h"
#include "paths/paths.h"
#include "types/text.h"

extern "C" {
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>
}

namespace lumi {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Counted in UTF-16 units without the terminator: a name of 31 units passes CheckName, one of 32
// is refused.
constexpr size_t kMaxElementName = 31;
// Upper bound for one round of MemoryStream::CopyTo. Copying 150000 bytes takes rounds of 65536,
// 65536 and 18928.
constexpr uint64_t kCopyChunk = 64 * 1024;

// Both ReadFile and Commit call this, because a newly created storage can commit without ever
// having read a file.
void InitGsf() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

// A cursor over a byte buffer that may have several holders: the storage's map entry, other opened
// streams and clones. The bytes are common to them all, while the position belongs to each stream.
// Shared ownership keeps a stream usable after its element is destroyed or its storage released,
// though Commit then no longer sees its bytes.
class MemoryStream final : public CUnknown, public IStream {
 public:
  MemoryStream(IUnknown* outer, std::shared_ptr<Bytes> data, bool writable, std::u16string name)
      : CUnknown("MemoryStream", outer), data_(std::move(data)), writable_(writable), name_(std::move(name)) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    // ISequentialStream is a base of IStream, so one pointer answers for both.
    if (iid == IID_IStream || iid == IID_ISequentialStream) return GetInterface(static_cast<IStream*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  // A short read is a success with S_FALSE and the smaller count. With 10 bytes held and the
  // position at 8, a request for 4 copies 2 and returns S_FALSE; the next one copies 0.
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    if (!buffer && size) return STG_E_INVALIDPOINTER;
    // Seek and SetSize can leave the position beyond the end. The test comes first because the
    // unsigned subtraction would wrap round.
    const size_t left = pos_ < data_->size() ? data_->size() - pos_ : 0;
    const ULONG n = static_cast<ULONG>(std::min<size_t>(size, left));
    if (n) std::memcpy(buffer, data_->data() + pos_, n);
    pos_ += n;
    if (read) *read = n;
    return n == size ? S_OK : S_FALSE;
  }
  // Overwrites in place and grows the buffer when the write runs past its end. A gap left by an
  // earlier Seek is filled with zeros: 4 bytes held, position 6 and a write of 2 give 8 bytes, of
  // which bytes 4 and 5 are zero.
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
    if (!writable_) return STG_E_ACCESSDENIED;
    if (!buffer && size) return STG_E_INVALIDPOINTER;
    // An exception must not cross the COM boundary. Growing comes before the copy and the move of
    // the position, so a failed allocation leaves the stream as it was.
    try {
      if (pos_ + size > data_->size()) data_->resize(pos_ + size);
    } catch (...) {
      return STG_E_MEDIUMFULL;
    }
    // The address is taken after the resize, which may have moved the bytes.
    if (size) std::memcpy(data_->data() + pos_, buffer, size);
    pos_ += size;
    if (written) *written = size;
    return S_OK;
  }
  // An unknown origin gives base -1 and is refused, as is a target before the start. With 100
  // bytes held, STREAM_SEEK_END and -10 lead to 90. A target past the end is accepted and does not
  // grow the buffer; a later Write does.
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    int64_t base = origin == STREAM_SEEK_SET ? 0
                   : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(pos_)
                   : origin == STREAM_SEEK_END ? static_cast<int64_t>(data_->size())
                                               : -1;
    if (base < 0) return STG_E_INVALIDFUNCTION;
    const int64_t target = base + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    pos_ = static_cast<size_t>(target);
    if (position) position->QuadPart = pos_;
    return S_OK;
  }
  // Cuts the buffer or extends it with zeros. The position stays where it is, even if that is now
  // past the end.
  HRESULT SetSize(ULARGE_INTEGER size) override {
    if (!writable_) return STG_E_ACCESSDENIED;
    try {
      data_->resize(static_cast<size_t>(size.QuadPart));
    } catch (...) {
      return STG_E_MEDIUMFULL;
    }
    return S_OK;
  }
  // Copies through a buffer of its own: the target may share this stream's
  // bytes (a clone), and its writes may move them.
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (!target) return STG_E_INVALIDPOINTER;
    uint64_t done_read = 0;
    uint64_t done_written = 0;
    HRESULT hr = S_OK;
    Bytes chunk;
    // Both limits are tested afresh each round, since writing to a target that shares these bytes
    // can change their number. Running out of data before the requested size is still S_OK, and
    // the counts tell the caller how much was copied.
    while (done_read < size.QuadPart && pos_ < data_->size()) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>({size.QuadPart - done_read, data_->size() - pos_,
                                                                kCopyChunk}));
      chunk.assign(data_->begin() + static_cast<std::ptrdiff_t>(pos_),
                   data_->begin() + static_cast<std::ptrdiff_t>(pos_ + n));
      // The position moves before the write, so after a failed write the chunk counts as read,
      // while the written count holds just what the target reported.
      pos_ += n;
      done_read += n;
      ULONG put = 0;
      hr = target->Write(chunk.data(), static_cast<ULONG>(n), &put);
      done_written += put;
      if (FAILED(hr)) break;
    }
    if (read) read->QuadPart = done_read;
    if (written) written->QuadPart = done_written;
    return FAILED(hr) ? hr : S_OK;
  }
  // Writes already sit in the shared buffer, so there is nothing to flush here; bringing them to
  // disc is the storage's Commit.
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    std::memset(stat, 0, sizeof(*stat));
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = data_->size();
    // The name is a fresh task allocation that the caller must free; STATFLAG_NONAME spares both
    // sides that work.
    if (!(flags & STATFLAG_NONAME)) stat->pwcsName = CoTaskStrDup(name_);
    return S_OK;
  }
  HRESULT Clone(IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    HRESULT hr = NewComObject<MemoryStream>(nullptr, IID_IStream, reinterpret_cast<void**>(out), data_, writable_, name_);
    // A new stream starts at 0, so the position is carried over by hand. The cast is valid because
    // the object behind the pointer was just made as a MemoryStream. From here the two positions
    // move independently.
    if (SUCCEEDED(hr)) static_cast<MemoryStream*>(*out)->pos_ = pos_;
    return hr;
  }

 private:
  std::shared_ptr<Bytes> data_;
  bool writable_;
  std::u16string name_;
  size_t pos_ = 0;
};

// Makes the key for the storage's map, so that "Index" and "INDEX" find the same element. The key
// serves for lookup; the spelling that is shown and written to disc is kept in Stream::name.
std::string Lower(const std::u16string& name) {
  std::string s = Utf16ToUtf8(name);
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The storage's elements as they were when EnumElements was called.
class ElementEnum final : public CUnknown, public IEnumSTATSTG {
 public:
  struct Element {
    std::u16string name;
    uint64_t size;
  };
  ElementEnum(IUnknown* outer, std::shared_ptr<const std::vector<Element>> elements, size_t pos)
      : CUnknown("ElementEnum", outer), elements_(std::move(elements)), pos_(pos) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IEnumSTATSTG) return GetInterface(static_cast<IEnumSTATSTG*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  // The fetched count may be omitted only when at most one element is asked for, as the return
  // code alone then tells the result. With three elements and a count of 2, the first call gives 2
  // and S_OK, the second 1 and S_FALSE.
  HRESULT Next(ULONG count, STATSTG* out, ULONG* fetched) override {
    if (!out || (count > 1 && !fetched)) return STG_E_INVALIDPOINTER;
    ULONG n = 0;
    for (; n < count && pos_ < elements_->size(); ++n, ++pos_) {
      const Element& e = (*elements_)[pos_];
      std::memset(&out[n], 0, sizeof(STATSTG));
      out[n].type = STGTY_STREAM;
      out[n].cbSize.QuadPart = e.size;
      // Each name is its own task allocation, which the caller frees.
      out[n].pwcsName = CoTaskStrDup(e.name);
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  // Stops at the end: with three elements and the position at 1, Skip(5) moves to 3 and returns
  // S_FALSE. The position never passes the end, so the subtraction cannot wrap.
  HRESULT Skip(ULONG count) override {
    const size_t left = elements_->size() - pos_;
    pos_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  // The clone shares the unchanging list and starts at the current position, so it lists the same
  // snapshot even if the storage has changed since.
  HRESULT Clone(IEnumSTATSTG** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    return NewComObject<ElementEnum>(nullptr, IID_IEnumSTATSTG, reinterpret_cast<void**>(out), elements_, pos_);
  }

 private:
  std::shared_ptr<const std::vector<Element>> elements_;
  size_t pos_;
};

// The sidecar "<file>.lock": an exclusive opener holds LOCK_EX on it, any
// other opener LOCK_SH, from open to the storage's last release. The lock
// cannot be on the file itself, whose inode Commit's rename replaces. The
// sidecar is never removed: unlinking it would let two openers lock two
// different inodes.
class ShareLock {
 public:
  ShareLock() = default;
  // The source is left with -1, so its destructor does not close the descriptor and thereby drop
  // the lock that has just changed hands.
  ShareLock(ShareLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ShareLock& operator=(ShareLock&&) = delete;
  ~ShareLock() {
    if (fd_ >= 0) close(fd_);
  }

  // Does not wait: a conflicting holder gives STG_E_SHAREVIOLATION at once. Any number of shared
  // holders can coexist, but an exclusive one tolerates no other. As flock belongs to the open
  // file description, two openings within one process conflict just as two processes do.
  HRESULT Acquire(const std::string& path, bool exclusive) {
    const std::string name = path + ".lock";
    fd_ = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) fd_ = open(name.c_str(), O_RDONLY | O_CLOEXEC);  // another user's sidecar
    if (fd_ < 0) {
      // No sidecar and none can be made (a read-only folder): nobody holds
      // the file exclusively, and a reader may go on without one.
      if (!exclusive) return S_OK;
      return errno == ENOENT || errno == ENOTDIR ? STG_E_PATHNOTFOUND : STG_E_ACCESSDENIED;
    }
    if (flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return S_OK;
    // Saved first, because close may overwrite errno.
    const int error = errno;
    close(fd_);
    fd_ = -1;
    return error == EWOULDBLOCK ? STG_E_SHAREVIOLATION : STG_E_ACCESSDENIED;
  }

 private:
  int fd_ = -1;
};

// The share mode is a value within the mask, not a single flag: STGM_SHARE_DENY_READ (0x30) also
// contains the bit of STGM_SHARE_EXCLUSIVE (0x10), so testing that bit alone would confuse them.
bool Exclusive(DWORD mode) { return (mode & 0x70) == STGM_SHARE_EXCLUSIVE; }

// A flat storage: it offers the top-level streams and refuses the calls that create, open, copy or
// move sub-storages. Its map is the current state, which may be ahead of the disc until Commit.
class CompoundFile final : public CUnknown, public IStorage {
 public:
  CompoundFile(IUnknown* outer, std::string path, DWORD mode, ShareLock lock)
      : CUnknown("CompoundFile", outer), path_(std::move(path)), mode_(mode), lock_(std::move(lock)) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IStorage) return GetInterface(static_cast<IStorage*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  // Adds to the map without clearing it, so callers start with an empty one. After a failure the
  // map may hold part of the file; StgOpenStorage then discards the object.
  HRESULT ReadFile() {
    InitGsf();
    // A FIFO or device in the file's place is refused before anything
    // reads from it.
    const int fd = OpenRegularFile(path_);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED;
    // Ownership moves on step by step: the descriptor to the FILE, then the FILE to the gsf input,
    // which closes it (keep_open is FALSE). Each failure branch therefore closes only what has not
    // yet been handed over.
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
      close(fd);
      return STG_E_INSUFFICIENTMEMORY;
    }
    GsfInput* input = gsf_input_stdio_new_FILE(path_.c_str(), file, FALSE);
    if (!input) {
      std::fclose(file);
      return STG_E_FILENOTFOUND;
    }
    GError* error = nullptr;
    GsfInfile* root = gsf_infile_msole_new(input, &error);
    // Our reference goes whether or not parsing succeeded; the infile holds on to the source for
    // itself.
    g_object_unref(input);
    if (!root) {
      if (error) g_error_free(error);
      return STG_E_DOCFILECORRUPT;
    }
    HRESULT hr = S_OK;
    const int count = gsf_infile_num_children(root);
    for (int i = 0; i < count && SUCCEEDED(hr); ++i) {
      GsfInput* child = gsf_infile_child_by_index(root, i);
      const char* name = gsf_infile_name_by_index(root, i);
      if (!child || !name) {
        hr = STG_E_DOCFILECORRUPT;
      } else if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
        has_nested_ = true;  // kept on disc; this storage cannot rewrite it
      } else {
        auto data = std::make_shared<Bytes>(static_cast<size_t>(gsf_input_size(child)));
        // An empty stream skips the read, where a null result means failure.
        if (!data->empty() && !gsf_input_read(child, data->size(), data->data())) {
          hr = STG_E_READFAULT;
        } else {
          const std::u16string wide = Utf8ToUtf16(name);
          streams_[Lower(wide)] = {wide, data};
        }
      }
      if (child) g_object_unref(child);
    }
    g_object_unref(root);
    return hr;
  }

  // An existing name needs STGM_CREATE. It then gets a new buffer instead of having the old one
  // emptied, so streams opened earlier keep the old bytes, which are no longer part of the
  // storage.
  HRESULT CreateStream(LPCOLESTR name, DWORD mode, DWORD, DWORD, IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    HRESULT hr = CheckName(name);
    if (FAILED(hr)) return hr;
    if (!Writable()) return STG_E_ACCESSDENIED;
    const std::string key = Lower(name);
    if (streams_.count(key) && !(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
    auto data = std::make_shared<Bytes>();
    streams_[key] = {name, data};
    return NewComObject<MemoryStream>(nullptr, IID_IStream, reinterpret_cast<void**>(out), data, true,
                                      std::u16string(name));
  }
  // The stream shares the element's buffer and starts at position 0. Write access needs a writable
  // storage, while reading works on either kind.
  HRESULT OpenStream(LPCOLESTR name, void*, DWORD mode, DWORD, IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    HRESULT hr = CheckName(name);
    if (FAILED(hr)) return hr;
    auto it = streams_.find(Lower(name));
    if (it == streams_.end()) return STG_E_FILENOTFOUND;
    const bool write = (mode & 3) != STGM_READ;
    if (write && !Writable()) return STG_E_ACCESSDENIED;
    return NewComObject<MemoryStream>(nullptr, IID_IStream, reinterpret_cast<void**>(out), it->second.data, write,
                                      it->second.name);
  }
  HRESULT CreateStorage(LPCOLESTR, DWORD, DWORD, DWORD, IStorage**) override { return STG_E_INVALIDFUNCTION; }
  HRESULT OpenStorage(LPCOLESTR, IStorage*, DWORD, SNB, DWORD, IStorage**) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT CopyTo(DWORD, const IID*, SNB, IStorage*) override { return STG_E_INVALIDFUNCTION; }
  HRESULT MoveElementTo(LPCOLESTR, IStorage*, LPCOLESTR, DWORD) override { return STG_E_INVALIDFUNCTION; }

  // The whole file is composed in memory, then replaces the old one: every
  // stream, changed or not, is written from memory, so the old file stays
  // whole until the new one is complete on disc.
  HRESULT Commit(DWORD) override {
    if (!Writable()) return STG_E_ACCESSDENIED;
    // Nested storages were not loaded, so a file composed from the map would lose them.
    if (has_nested_) return STG_E_INVALIDFUNCTION;
    InitGsf();
    GsfOutput* output = gsf_output_memory_new();
    GsfOutfile* root = gsf_outfile_msole_new(output);
    bool ok = root != nullptr;
    for (auto& [key, s] : streams_) {
      if (!ok) break;
      GsfOutput* child = gsf_outfile_new_child(root, Utf16ToUtf8(s.name).c_str(), FALSE);
      ok = child && (s.data->empty() || gsf_output_write(child, s.data->size(), s.data->data()));
      if (child) {
        // The close stands first in the expression so that it runs even when the write has failed.
        // Children are closed before the root, which completes the file's structure on its own
        // close.
        ok = gsf_output_close(child) && ok;
        g_object_unref(child);
      }
    }
    if (root) {
      ok = gsf_output_close(GSF_OUTPUT(root)) && ok;
      g_object_unref(root);
    }
    // The compound file closes its sink itself.
    if (!gsf_output_is_closed(output)) ok = gsf_output_close(output) && ok;
    HRESULT hr = ok ? S_OK : STG_E_WRITEFAULT;
    if (ok) {
      // These bytes belong to the memory output, which must therefore outlive SaveFile.
      const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(output));
      const gsf_off_t size = gsf_output_size(output);
      if (!bytes || size < 0) {
        hr = STG_E_WRITEFAULT;
      } else if (!SaveFile(path_, bytes, static_cast<size_t>(size))) {
        hr = errno == EACCES || errno == EPERM || errno == EROFS ? STG_E_ACCESSDENIED : STG_E_WRITEFAULT;
      }
    }
    g_object_unref(output);
    return hr;
  }
  // Transacted mode drops the uncommitted map and loads the file again. Streams opened before keep
  // their old buffers, apart from the reloaded ones.
  HRESULT Revert() override { return (mode_ & STGM_TRANSACTED) ? ReadFileOrEmpty() : S_OK; }
  HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    auto elements = std::make_shared<std::vector<ElementEnum::Element>>();
    // The list follows the map's order, that is the lowered names, not the order of creation.
    // Sizes include uncommitted writes, and nested storages do not appear.
    for (const auto& [key, s] : streams_) elements->push_back({s.name, s.data->size()});
    return NewComObject<ElementEnum>(nullptr, IID_IEnumSTATSTG, reinterpret_cast<void**>(out),
                                     std::shared_ptr<const std::vector<ElementEnum::Element>>(elements), size_t{0});
  }
  // Removes the element from the map; the file on disc changes with the next Commit. Streams
  // already open on it keep their buffer alive.
  HRESULT DestroyElement(LPCOLESTR name) override {
    HRESULT hr = CheckName(name);
    if (FAILED(hr)) return hr;
    if (!Writable()) return STG_E_ACCESSDENIED;
    if (!streams_.erase(Lower(name))) return STG_E_FILENOTFOUND;
    return S_OK;
  }
  HRESULT RenameElement(LPCOLESTR, LPCOLESTR) override { return STG_E_INVALIDFUNCTION; }
  // This call and the two after it accept their values without storing them, so neither Stat nor
  // Commit reflects them.
  HRESULT SetElementTimes(LPCOLESTR, const FILETIME*, const FILETIME*, const FILETIME*) override { return S_OK; }
  HRESULT SetClass(REFCLSID) override { return S_OK; }
  HRESULT SetStateBits(DWORD, DWORD) override { return S_OK; }
  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    std::memset(stat, 0, sizeof(*stat));
    stat->type = STGTY_STORAGE;
    stat->grfMode = mode_;
    if (!(flags & STATFLAG_NONAME)) stat->pwcsName = CoTaskStrDup(Utf8ToUtf16(path_));
    return S_OK;
  }

 private:
  struct Stream {
    std::u16string name;
    std::shared_ptr<Bytes> data;
  };
  // The low two bits hold the access mode as a value; STGM_READ is 0, so it cannot be tested as a
  // flag.
  bool Writable() const { return (mode_ & 3) != STGM_READ; }
  static HRESULT CheckName(LPCOLESTR name) {
    if (!name) return STG_E_INVALIDPOINTER;
    const std::u16string n(name);
    if (n.empty() || n.size() > kMaxElementName) return STG_E_INVALIDNAME;
    for (char16_t c : n) {
      if (c == u'/' || c == u'\\' || c == u':' || c == u'!') return STG_E_INVALIDNAME;
    }
    return S_OK;
  }
  HRESULT ReadFileOrEmpty() {
    streams_.clear();
    // A transacted storage that was never committed has no file yet, and its last committed state
    // is empty.
    if (access(path_.c_str(), F_OK) != 0) return S_OK;
    return ReadFile();
  }

  std::string path_;
  DWORD mode_;
  std::map<std::string, Stream> streams_;
  bool has_nested_ = false;
  ShareLock lock_;
};

// Has three outcomes: S_OK for a match, S_FALSE for a regular file with another or too short a
// beginning, and an error if it cannot be opened. S_FALSE passes FAILED(), so callers must test
// for it separately. A file of 5 bytes gives S_FALSE.
HRESULT Signature(const std::string& path) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED;
  uint8_t head[8] = {};
  ssize_t got;
  do {
    got = pread(fd, head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  close(fd);
  return got == 8 && std::memcmp(head, kSignature, 8) == 0 ? S_OK : S_FALSE;
}

}  // namespace

// The buffer is held by the stream and its clones alone, and goes with the last of them.
HRESULT CreateMemoryStream(IStream** out) {
  if (!out) return E_POINTER;
  return NewComObject<MemoryStream>(nullptr, IID_IStream, reinterpret_cast<void**>(out), std::make_shared<Bytes>(),
                                    true, std::u16string());
}

}  // namespace lumi

// Takes no lock, so it answers even while another opener holds the file exclusively.
HRESULT StgIsStorageFile(LPCOLESTR path) {
  if (!path) return STG_E_INVALIDPOINTER;
  return lumi::Signature(lumi::ToNativePath(std::u16string(path)));
}

HRESULT StgCreateDocfile(LPCOLESTR path, DWORD mode, DWORD, IStorage** out) {
  if (!path || !out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  // Creation ends in a Commit, now or later, and Commit refuses a read-only mode.
  if ((mode & 3) == STGM_READ) return STG_E_INVALIDFLAG;
  const std::string native = lumi::ToNativePath(std::u16string(path));
  lumi::ShareLock lock;
  HRESULT hr = lock.Acquire(native, lumi::Exclusive(mode));
  if (FAILED(hr)) return hr;
  // Tested after locking, so under an exclusive lock no other opener using the sidecar can create
  // the file in between.
  if (!(mode & STGM_CREATE) && access(native.c_str(), F_OK) == 0) return STG_E_FILEALREADYEXISTS;
  lumi::ComPtr<IStorage> storage;
  // The lock moves into the storage here. On the earlier returns the local object lets it go; from
  // now on the storage's destruction does.
  hr = lumi::NewComObject<lumi::CompoundFile>(nullptr, IID_IStorage, storage.OutVoid(), native, mode, std::move(lock));
  if (FAILED(hr)) return hr;
  // A direct-mode file exists on disc from the start, as on Windows; a
  // transacted one only once it is committed.
  if (!(mode & STGM_TRANSACTED)) {
    // The map is still empty, so with STGM_CREATE this replaces an existing file by an empty
    // storage at once. In transacted mode the old file stays until the caller commits.
    hr = storage->Commit(STGC_DEFAULT);
    if (FAILED(hr)) return hr;
  }
  *out = storage.Detach();
  return S_OK;
}

HRESULT StgOpenStorage(LPCOLESTR path, IStorage*, DWORD mode, SNB, DWORD, IStorage** out) {
  if (!path || !out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  const std::string native = lumi::ToNativePath(std::u16string(path));
  // Comes before the lock, because Acquire would otherwise leave a new sidecar beside a file that
  // does not exist.
  if (access(native.c_str(), F_OK) != 0) return STG_E_FILENOTFOUND;
  lumi::ShareLock lock;
  HRESULT hr = lock.Acquire(native, lumi::Exclusive(mode));
  if (FAILED(hr)) return hr;
  hr = lumi::Signature(native);
  if (FAILED(hr)) return hr;
  // Here this code means that the file exists but is not a compound file.
  if (hr == S_FALSE) return STG_E_FILEALREADYEXISTS;
  lumi::CompoundFile* file = new (std::nothrow) lumi::CompoundFile(nullptr, native, mode, std::move(lock));
  if (!file) return E_OUTOFMEMORY;
  // ReadFile is not part of IStorage, so the object is handled by its concrete type. This
  // reference holds it through the load; the query below takes the caller's own. If loading fails
  // no such reference is taken, and the release destroys the object and frees the lock.
  file->NonDelegatingAddRef();
  hr = file->ReadFile();
  if (SUCCEEDED(hr)) hr = file->NonDelegatingQueryInterface(IID_IStorage, reinterpret_cast<void**>(out));
  file->NonDelegatingRelease();
  return hr;
}
