/*
 * Loads a storage manager library at run time and keeps a flat list of the discs it reports across
 * organisations. The constructor binds the library and sets ready_; without it, listing and
 * deleting do nothing. SetLocation points the manager at a folder and rebuilds items_, which
 * GetDataCount, GetData and DeleteData then work from by position. Deletes go to the manager by
 * organisation and disc identifier, not by its indexes.
 */
#include "PyStorvane/storvane.h"

#include <memory>
#include <new>

#include "common/dump_msg.h"
#include "localtime/local_time.h"

namespace {

// A record's text ends at its terminator or at its field's end.
template <size_t N>
std::u16string FieldText(const char16_t (&field)[N]) {
  // The bound N comes from the array type, so a field filled to its end without a terminator is
  // still read correctly: a full 260-character title gives 260 characters.
  size_t length = 0;
  while (length < N && field[length]) ++length;
  return std::u16string(field, length);
}

// The date and size lines of a disc or shared resource.
void LogDateAndSize(const std::u16string& organization, const std::u16string& name,
                    const StorageDiscRecord& record) {
  SYSTEMTIME local{};
  // A time that cannot be converted is logged as zeros, whatever the failed call left in the
  // fields.
  if (!lumi::LocalFieldsOfFileTime(lumi::FileTimeValue(record.LastModified), &local)) local = SYSTEMTIME{};
  DumpMsgW(u"[%ws][%ws] Last modified date => %d %02d %02d  %02d:%02d:%02d\n", organization.c_str(), name.c_str(),
           local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond);
  DumpMsgW(u"[%ws][%ws] size = %I64d bytes\n", organization.c_str(), name.c_str(), record.Size);
}

}  // namespace

PyStorvane::PyStorvane(const char16_t* library_path) {
  // The flag makes Windows look for the library's own dependencies in its folder first, which
  // calls for a full path.
  if (library_path) library_ = LoadLibraryExW(library_path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library_) {
    DumpMsgA("[PyStorvane::PyStorvane] LoadLibraryExW fail!!");
    return;
  }
  auto create = reinterpret_cast<CreateQVBUMgrFn>(GetProcAddress(library_, "CreateQVBUMgr"));
  // All three conditions must hold: the export exists, it returns 0 and it hands back a manager.
  // Otherwise the library stays loaded until the destructor, but the object remains unready.
  if (create && create(&manager_) == 0 && manager_) ready_ = true;
}

PyStorvane::~PyStorvane() {
  if (library_) FreeLibrary(library_);
}

// Tells an unready object (-1) from an empty list (0).
int PyStorvane::GetDataCount() { return ready_ ? static_cast<int>(items_.size()) : -1; }

int PyStorvane::SetLocation(const char16_t* folder) {
  if (!ready_) return 0;
  // The script's text may go away (and Refresh passes our own copy).
  const std::u16string location = folder ? folder : u"";
  // Cleared before the manager is asked, so a failed count leaves an empty list. folder_ is set
  // only after the count succeeds and keeps the previous folder until then.
  items_.clear();
  manager_->SetStorageFolder(location.c_str());
  uint16_t count = 0;
  if (manager_->GetOrganizationCount(&count) != 0) return 0;
  organization_count_ = count;
  folder_ = location;

  // One record of each kind is reused for the whole listing. It is reset before each read, so a
  // read that fills nothing yields empty texts and not those of the entry before.
  auto organization = std::make_unique<StorageOrganizationRecord>();
  auto disc = std::make_unique<StorageDiscRecord>();
  for (int o = 0; o < count; ++o) {
    *organization = StorageOrganizationRecord{};
    manager_->GetOrganization(o, organization.get());
    const std::u16string org_id = FieldText(organization->OrganizationId);

    uint16_t discs = 0;
    manager_->GetDiscCount(org_id.c_str(), &discs);
    DumpMsgW(u"Number of Disc ID from %ws  = %d\n", org_id.c_str(), discs);
    for (int d = 0; d < discs; ++d) {
      *disc = StorageDiscRecord{};
      manager_->GetDisc(org_id.c_str(), d, disc.get());
      const std::u16string identifier = FieldText(disc->Identifier);
      // A disc without an identifier is logged but not listed, since DeleteDisc could not name it.
      // Positions in items_ can therefore differ from DiscIndex: if disc 0 has none, disc 1
      // becomes item 0.
      if (!identifier.empty()) {
        CDataItem item;
        item.sItemName = identifier;
        // Keeps the low 32 bits: 5,000,000,000 bytes become 705,032,704. GetData answers from
        // full_size instead.
        item.nSize = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(disc->Size)));
        item.OrgIndex = o;
        item.DiscIndex = d;
        item.full_size = disc->Size;
        item.organization_id = org_id;
        items_.push_back(std::move(item));
        DumpMsgW(u"[%ws][%ws] Title name => %ws\n", org_id.c_str(), identifier.c_str(),
                 FieldText(disc->Title).c_str());
      }
      LogDateAndSize(org_id, identifier, *disc);
    }

    uint16_t shared = 0;
    manager_->GetSharedResourceCount(org_id.c_str(), &shared);
    DumpMsgW(u"Number of Shared Resource from %ws  = %d\n", org_id.c_str(), shared);
    for (int r = 0; r < shared; ++r) {
      *disc = StorageDiscRecord{};
      manager_->GetSharedResource(org_id.c_str(), r, disc.get());
      const std::u16string name = FieldText(disc->Identifier);
      LogDateAndSize(org_id, name, *disc);
      // Shared resources do not enter items_; each is logged and then reported back to the manager
      // by name.
      manager_->SharedResourceListed(org_id.c_str(), name.c_str());
    }
  }
  return 1;
}

int PyStorvane::Refresh() {
  // Repeats the listing for the last folder whose organisation count could be read.
  const std::u16string folder = folder_;
  return SetLocation(folder.c_str());
}

// The index is a position in items_. If the manager refuses, the entry stays listed.
int PyStorvane::DeleteData(int index) {
  if (!ready_ || index < 0 || static_cast<size_t>(index) >= items_.size()) return 0;
  // The disc as it was listed: indexes move after a delete, so re-reading
  // the manager's list at them could name another disc.
  const CDataItem& item = items_[static_cast<size_t>(index)];
  if (manager_->DeleteDisc(item.organization_id.c_str(), item.sItemName.c_str()) != 0) return 0;
  // Later entries move down by one, so deleting index 2 twice removes what were items 2 and 3. The
  // reference above must not be used after this.
  items_.erase(items_.begin() + index);
  return 1;
}

int PyStorvane::DeleteAllData() {
  if (!ready_) return 0;
  uint16_t count = 0;
  if (manager_->GetOrganizationCount(&count) != 0) count = 0;
  // Every id is read before the first delete: a manager that drops a
  // deleted organisation from its list would move the others' indexes.
  std::vector<std::u16string> ids;
  auto organization = std::make_unique<StorageOrganizationRecord>();
  for (int o = 0; o < count; ++o) {
    *organization = StorageOrganizationRecord{};
    manager_->GetOrganization(o, organization.get());
    ids.push_back(FieldText(organization->OrganizationId));
  }
  // Each organisation is deleted whole by its id, after which the listed discs no longer apply and
  // the list is emptied.
  for (const auto& id : ids) manager_->DeleteOrganization(id.c_str());
  items_.clear();
  return 0;
}

StorvaneData PyStorvane::GetData(int index) {
  StorvaneData data;
  // No check of ready_ is needed: an unready object has an empty list, so every index falls
  // outside it and found stays false.
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return data;
  const CDataItem& item = items_[static_cast<size_t>(index)];
  data.found = true;
  data.name = item.sItemName;
  data.size = item.full_size;
  return data;
}
