// Builds without a directory watch: monitoring is refused.
#include "folder_monitor.h"

namespace medialib {
std::unique_ptr<FolderMonitor> FolderMonitor::Create(CMediaLibrary*) { return nullptr; }
}  // namespace medialib
