// Double of the media-centre service: serves IMediaServerInfo, answers
// GetDriveInfo as the test sets, records the calls, and registers itself in
// HKCR as a local or in-process server.
#include <mutex>
#include <string>

#include "PyDrivor/media_server_info.h"
#include "com_double.h"
#include "registry/registry.h"
#include "types/text.h"

namespace {

std::mutex g_mu;
HRESULT g_result = S_OK;
int32_t g_type = 0;
bool g_null_name = false;
std::u16string g_name;
int g_calls = 0;
int32_t g_last_index = -1;

class MediaServer final : public lumi_double::RefCounted<IMediaServerInfo> {
 public:
  LUMI_MEDIA_SERVER_INFO_RESERVED(LUMI_RESERVED_DOUBLE_SLOT)
  HRESULT GetDriveInfo(int32_t index, int32_t* type, BSTR* name) override {
    std::lock_guard<std::mutex> lock(g_mu);
    ++g_calls;
    g_last_index = index;
    *type = g_type;
    *name = g_null_name ? nullptr : SysAllocStringLen(g_name.data(), static_cast<UINT>(g_name.size()));
    return g_result;
  }
};

lumi_double::Factory<MediaServer> g_factory;

}  // namespace

LUMI_DOUBLE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  *out = nullptr;
  if (clsid != CLSID_MediaServerInfo) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

LUMI_DOUBLE_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }

// The next answers: result, type code, name (UTF-16 with its terminator;
// null gives a null BSTR).
LUMI_DOUBLE_EXPORT void MediaServerDouble_SetAnswer(HRESULT result, int32_t type, const char16_t* name) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_result = result;
  g_type = type;
  g_null_name = name == nullptr;
  g_name = name ? name : u"";
}

LUMI_DOUBLE_EXPORT int MediaServerDouble_Calls() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_calls;
}

LUMI_DOUBLE_EXPORT int32_t MediaServerDouble_LastIndex() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_last_index;
}

LUMI_DOUBLE_EXPORT int MediaServerDouble_Alive() { return lumi_double::g_alive.load(); }

// Registers the class: "LocalServer32" names this file as a program
// ("<folder>/MediaServerDouble.exe" /Embedding), "InprocServer32" as a
// module; any other kind removes the class.
LUMI_DOUBLE_EXPORT bool MediaServerDouble_Register(const char* kind) {
  const std::string key = "CLSID\\" + lumi::GuidToString(CLSID_MediaServerInfo);
  RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
  std::string path = lumi_double::OwnPath();
  const std::string which = kind ? kind : "";
  if (which == "LocalServer32") {
    const size_t dot = path.rfind('.');
    return lumi::RegWriteString(HKEY_CLASSES_ROOT, key + "\\LocalServer32", "",
                                "\"" + path.substr(0, dot) + ".exe\" /Embedding");
  }
  if (which == "InprocServer32") return lumi::RegWriteString(HKEY_CLASSES_ROOT, key + "\\InprocServer32", "", path);
  return true;
}
