// The two filters: which records a folder's notices become.
#include <vector>

#include "dirwatch/dir_watch_internal.h"

namespace lumi::dirwatch {

namespace {

void Add(std::vector<DirChange>* out, DWORD action, const std::string& name, DWORD tick) {
  out->push_back(DirChange{action, name, tick});
}

void TranslateLastWrite(const std::vector<DirNoticeRecord>& batch, DWORD tick, std::vector<DirChange>* out) {
  for (const DirNoticeRecord& record : batch) {
    switch (record.notice) {
      case DirNotice::kClosedAfterWrite:
      case DirNotice::kMovedTo:
        // A finished write, or a file replaced by rename: the watchers of
        // these folders count on two last-write notices per write.
        Add(out, FILE_ACTION_MODIFIED, record.name, tick);
        Add(out, FILE_ACTION_MODIFIED, record.name, tick);
        break;
      case DirNotice::kOverflow:
        Add(out, kDirActionOverflow, std::string(), tick);
        break;
      default:
        break;
    }
  }
}

void TranslateNamesAndWrites(const std::vector<DirNoticeRecord>& batch, DWORD tick, std::vector<DirChange>* out) {
  std::vector<bool> used(batch.size(), false);
  for (size_t i = 0; i < batch.size(); ++i) {
    if (used[i]) continue;
    const DirNoticeRecord& record = batch[i];
    switch (record.notice) {
      case DirNotice::kCreated:
        Add(out, FILE_ACTION_ADDED, record.name, tick);
        break;
      case DirNotice::kDeleted:
        Add(out, FILE_ACTION_REMOVED, record.name, tick);
        break;
      case DirNotice::kMovedFrom: {
        // The other half of a rename inside the folder carries the same
        // cookie; without it the file left the folder.
        size_t partner = i + 1;
        while (partner < batch.size() &&
               !(!used[partner] && batch[partner].notice == DirNotice::kMovedTo &&
                 batch[partner].cookie == record.cookie)) {
          ++partner;
        }
        if (partner < batch.size()) {
          used[partner] = true;
          Add(out, FILE_ACTION_RENAMED_OLD_NAME, record.name, tick);
          Add(out, FILE_ACTION_RENAMED_NEW_NAME, batch[partner].name, tick);
        } else {
          Add(out, FILE_ACTION_REMOVED, record.name, tick);
        }
        break;
      }
      case DirNotice::kMovedTo:
        // Unpaired: moved in from another folder.
        Add(out, FILE_ACTION_ADDED, record.name, tick);
        break;
      case DirNotice::kClosedAfterWrite:
        Add(out, FILE_ACTION_MODIFIED, record.name, tick);
        break;
      case DirNotice::kModified:
        break;
      case DirNotice::kOverflow:
        Add(out, kDirActionOverflow, std::string(), tick);
        break;
    }
  }
}

}  // namespace

void Translate(DirWatchFilter filter, const std::vector<DirNoticeRecord>& batch, DWORD tick,
               std::vector<DirChange>* out) {
  if (filter == DirWatchFilter::kLastWrite) {
    TranslateLastWrite(batch, tick, out);
  } else {
    TranslateNamesAndWrites(batch, tick, out);
  }
}

}  // namespace lumi::dirwatch
