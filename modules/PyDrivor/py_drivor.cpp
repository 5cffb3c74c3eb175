#include "PyDrivor/py_drivor.h"

#include "PyRelayorDisc/drive_type_text.h"
#include "com/com_runtime.h"

int PyDrivor::Initialize() {
  if (server_) return 0;
  // The service is a local server; the calling thread's COM state is used.
  const HRESULT hr =
      CoCreateInstance(CLSID_MediaServerInfo, nullptr, CLSCTX_LOCAL_SERVER, IID_IMediaServerInfo, server_.OutVoid());
  if (FAILED(hr) || !server_) {
    server_.Reset();
    return 0;
  }
  return 1;
}

int PyDrivor::Uninitialize() { return 1; }

DriveInfoText PyDrivor::GetDriveInfo(int index) {
  DriveInfoText info{kNoDriveInfoText, u""};
  if (!server_) return info;
  int32_t type = 0;
  BSTR name = nullptr;
  const HRESULT hr = server_->GetDriveInfo(index, &type, &name);
  // The name is freed whatever the answer: a failing service may still
  // have handed one out.
  lumi::BStr owned;
  owned.Attach(name);
  if (FAILED(hr)) return info;
  info.type = DriveTypeText(type);
  if (name) {
    const UINT length = SysStringLen(name);
    info.name.assign(name, length < kMaxNameChars ? length : kMaxNameChars);
    // The text ends at its terminator, as a C string would.
    const size_t nul = info.name.find(u'\0');
    if (nul != std::u16string::npos) info.name.resize(nul);
  }
  return info;
}
