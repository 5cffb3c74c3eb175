// Double of the storage manager library: CreateQVBUMgr hands out a manager
// whose organisations, discs and shared resources the test sets up. It
// deletes as a real store would (a deleted disc leaves its organisation's
// list, so the later discs move up) and logs every call.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "PyStorvane/storage_manager.h"
#include "types/format.h"
#include "types/text.h"

// Exports a CreateQVBUMgr whose manager answers from lists held in this library's globals, plus
// StorageDouble_ functions that fill those lists, choose results and collect the log. A test
// resets first, adds an organisation and then its entries, runs the code under test and may then
// take the log. Manager methods and setup functions share this state under one mutex, so a delete
// through the manager changes what later reads return.
#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Entry {
  std::u16string id;  // may fill the whole field, unterminated
  std::u16string title;
  int64_t modified = 0;
  int64_t size = 0;
};

struct Organization {
  std::u16string id;
  std::vector<Entry> discs;
  std::vector<Entry> shared;
};

// Guards the lists, results and log below. It is not recursive, so Log and Find take no lock:
// their callers already hold it, and locking again would deadlock.
std::mutex g_mu;
std::vector<Organization> g_orgs;
int32_t g_create_result = 0;
int32_t g_count_result = 0;
int32_t g_delete_result = 0;
std::string g_log;

void Log(const std::string& entry) {
  if (!g_log.empty()) g_log += ";";
  g_log += entry;
}

std::string U8(const char16_t* text) { return text ? lumi::Utf16ToUtf8(text) : "(null)"; }

// Copies at most N code units and writes no terminator. Text that fills the field ends without
// one, and shorter text leaves the rest of the field as the caller had it, so the caller must zero
// the record beforehand.
template <size_t N>
void CopyField(char16_t (&field)[N], const std::u16string& text) {
  std::memcpy(field, text.data(), std::min(text.size(), N) * sizeof(char16_t));
}

// If two organisations share an id, the first one wins. The pointer leads into g_orgs, so it is
// good only while the lock is held and no organisation is added or erased.
Organization* Find(const char16_t* id) {
  for (auto& org : g_orgs) {
    if (org.id == id) return &org;
  }
  return nullptr;
}

void Fill(const Entry& entry, StorageDiscRecord* record) {
  CopyField(record->Identifier, entry.id);
  // FILETIME takes its low half first: 0x100000005 becomes low 5, high 1.
  record->LastModified = FILETIME{static_cast<DWORD>(entry.modified & 0xFFFFFFFF), static_cast<DWORD>(entry.modified >> 32)};
  record->Size = entry.size;
  CopyField(record->Title, entry.title);
}

class Manager final : public IStorageManager {
 public:
  int32_t Reserved0() override { return 0; }
  int32_t Reserved1() override { return 0; }
  int32_t Reserved2() override { return 0; }
  int32_t SetStorageFolder(const char16_t* folder) override {
    std::lock_guard<std::mutex> lock(g_mu);
    Log("Folder(" + U8(folder) + ")");
    return 0;
  }
  // The count is written even when g_count_result is a failure, so a caller has to go by the
  // result, not by the number.
  int32_t GetOrganizationCount(uint16_t* count) override {
    std::lock_guard<std::mutex> lock(g_mu);
    Log("Count");
    *count = static_cast<uint16_t>(g_orgs.size());
    return g_count_result;
  }
  // An index out of range still returns 0 and leaves the record untouched.
  int32_t GetOrganization(int32_t index, StorageOrganizationRecord* record) override {
    std::lock_guard<std::mutex> lock(g_mu);
    if (index >= 0 && static_cast<size_t>(index) < g_orgs.size()) CopyField(record->OrganizationId, g_orgs[index].id);
    return 0;
  }
  int32_t GetDiscCount(const char16_t* organization, uint16_t* count) override {
    std::lock_guard<std::mutex> lock(g_mu);
    const Organization* org = Find(organization);
    *count = org ? static_cast<uint16_t>(org->discs.size()) : 0;
    return 0;
  }
  int32_t GetDisc(const char16_t* organization, int32_t index, StorageDiscRecord* record) override {
    std::lock_guard<std::mutex> lock(g_mu);
    const Organization* org = Find(organization);
    // An unknown organisation or an index out of range changes nothing in the record, and the call
    // still returns 0.
    if (org && index >= 0 && static_cast<size_t>(index) < org->discs.size()) Fill(org->discs[index], record);
    return 0;
  }
  int32_t GetSharedResourceCount(const char16_t* organization, uint16_t* count) override {
    std::lock_guard<std::mutex> lock(g_mu);
    const Organization* org = Find(organization);
    *count = org ? static_cast<uint16_t>(org->shared.size()) : 0;
    return 0;
  }
  int32_t GetSharedResource(const char16_t* organization, int32_t index, StorageDiscRecord* record) override {
    std::lock_guard<std::mutex> lock(g_mu);
    const Organization* org = Find(organization);
    if (org && index >= 0 && static_cast<size_t>(index) < org->shared.size()) Fill(org->shared[index], record);
    return 0;
  }
  int32_t DeleteOrganization(const char16_t* organization) override {
    std::lock_guard<std::mutex> lock(g_mu);
    Log("DeleteOrg(" + U8(organization) + ")");
    for (auto it = g_orgs.begin(); it != g_orgs.end(); ++it) {
      if (it->id == organization) {
        g_orgs.erase(it);
        // The erase invalidates the iterator, so the loop must end here. An id that matches
        // nothing also returns 0.
        break;
      }
    }
    return 0;
  }
  int32_t SharedResourceListed(const char16_t* organization, const char16_t* name) override {
    std::lock_guard<std::mutex> lock(g_mu);
    Log("Shared(" + U8(organization) + "," + U8(name) + ")");
    return 0;
  }
  int32_t DeleteDisc(const char16_t* organization, const char16_t* identifier) override {
    std::lock_guard<std::mutex> lock(g_mu);
    Log("Delete(" + U8(organization) + "," + U8(identifier) + ")");
    // Checked after logging but before the lists change: a forced failure shows in the log and
    // deletes nothing.
    if (g_delete_result != 0) return g_delete_result;
    if (Organization* org = Find(organization)) {
      for (auto it = org->discs.begin(); it != org->discs.end(); ++it) {
        if (it->id == identifier) {
          org->discs.erase(it);
          return 0;
        }
      }
    }
    // Reached when the organisation or the disc is not found, for example on a second delete of
    // the same disc.
    return 1;
  }
};

// Has no fields of its own, so each successful CreateQVBUMgr can hand out this one static object.
// The caller does not own it.
Manager g_manager;

// The explicit length lets a test pass text without a terminator; null becomes an empty string.
std::u16string Text(const char16_t* text, size_t length) { return text ? std::u16string(text, length) : u""; }

}  // namespace

DOUBLE_EXPORT int32_t CreateQVBUMgr(IStorageManager** manager) {
  std::lock_guard<std::mutex> lock(g_mu);
  Log("Create");
  // On a forced failure the caller's pointer is left unwritten.
  if (g_create_result != 0) return g_create_result;
  *manager = &g_manager;
  return 0;
}

DOUBLE_EXPORT void StorageDouble_Reset(int32_t create_result, int32_t count_result, int32_t delete_result) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_orgs.clear();
  g_create_result = create_result;
  g_count_result = count_result;
  g_delete_result = delete_result;
  g_log.clear();
}

DOUBLE_EXPORT void StorageDouble_AddOrganization(const char16_t* id, size_t length) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_orgs.push_back(Organization{Text(id, length), {}, {}});
}

// A disc (shared = false) or shared resource of the last organisation;
// texts with their lengths (they may fill their fields unterminated).
DOUBLE_EXPORT void StorageDouble_AddEntry(bool shared, const char16_t* id, size_t id_length, const char16_t* title,
                                          size_t title_length, int64_t modified, int64_t size) {
  std::lock_guard<std::mutex> lock(g_mu);
  // Entries attach to the last organisation added, so one that comes before any organisation is
  // dropped.
  if (g_orgs.empty()) return;
  Entry entry{Text(id, id_length), Text(title, title_length), modified, size};
  (shared ? g_orgs.back().shared : g_orgs.back().discs).push_back(entry);
}

DOUBLE_EXPORT size_t StorageDouble_TakeLog(char* buffer, size_t size) {
  std::lock_guard<std::mutex> lock(g_mu);
  // Leaves room for the terminator: a 10-byte log and an 8-byte buffer give 7 bytes. The whole log
  // is then cleared, including the part that did not fit.
  const size_t n = g_log.size() < size ? g_log.size() : size - 1;
  std::memcpy(buffer, g_log.data(), n);
  buffer[n] = 0;
  g_log.clear();
  return n;
}
