// Drive detection is not built yet: the tables stay empty, so every query
// answers E_FAIL, and no device notification is registered.
#include "agent_drives.h"

CAgentDrives::CAgentDrives(IPipeServerCallback* sink) : sink_(sink) {}

CAgentDrives::~CAgentDrives() = default;

void CAgentDrives::ScanDrive(int32_t) {}

bool CAgentDrives::RegisterDeviceChange(HWND) { return false; }

void CAgentDrives::UnregisterDeviceChange() {}

LRESULT CAgentDrives::OnDeviceChange(HWND, UINT, WPARAM, LPARAM) { return 1; }

HRESULT CAgentDrives::GetDriveInfo(int32_t, int32_t*, BSTR*) { return E_FAIL; }

HRESULT CAgentDrives::GetDiscInfo(int32_t, int32_t*) { return E_FAIL; }
