/*
 * Runs an upgrade query against a library loaded from the module's own folder and tells a Python
 * callable when it completes. The constructor loads the library and creates the service object,
 * and without that object requests are refused and category queries answer 0 or empty text.
 * RequestServerData starts one worker thread, which reads a URL from a file, splits it into
 * parameters, hands them to the service and sends the request. The requesting_ flag and the stored
 * path are shared with that thread, so both are set before it starts.
 */
#include "PyFlarion/flarion.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include "common/dump_msg.h"
#include "common/py_thread_unlock.h"
#include "paths/paths.h"
#include "types/text.h"

namespace {

// The request parameters, in the order they are set, with their URL keys.
// "Version=" gives three of them (whole, major and minor part).
struct RequestParameter {
  const char16_t* name;
  const char16_t* key;
};
// Kept out of the table because the three version parameters are set between this one and the
// rest.
constexpr RequestParameter kProductName{u"PRODUCTNAME", u"Product="};
constexpr RequestParameter kLaterParameters[] = {
    {u"VERSIONTYPE", u"VersionType="}, {u"CHANNEL", u"Channel="},   {u"VENDORNAME", u"CustomerNO="},
    {u"LANGUAGE", u"Language="},       {u"BUILDNO", u"DisplayBuildNumber="}, {u"SR", u"SR="},
    {u"DEVICE", u"Device="},
};

bool FileExists(const std::u16string& path) {
  const std::string native = lumi::ToNativePath(path);
  struct stat st;
  return !native.empty() && stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A parameter's value from the URL: empty when the key is missing, at most
// 255 characters.
std::u16string ValueOf(const std::u16string& url, const char16_t* key) {
  std::u16string value;
  CFlarion::GetParaFromURL(url.c_str(), key, &value);
  if (value.size() > CFlarion::kMaxValueChars) value.resize(CFlarion::kMaxValueChars);
  return value;
}

}  // namespace

CFlarion::CFlarion() {
  // The address of a function in this module identifies the binary whose folder is searched,
  // whatever the current directory is.
  const std::string own = lumi::ModulePathOf(reinterpret_cast<const void*>(&CFlarion::GetURL));
  if (!own.empty()) {
    const std::string library = lumi::DirectoryOf(own) + "/Velmorax.dll";
    library_ = LoadLibraryExA(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  if (library_) {
    if (auto create = reinterpret_cast<CreateUpgradeObjFn>(GetProcAddress(library_, "CreateUpgradeObj"))) {
      service_ = create();
    }
  }
}

CFlarion::~CFlarion() {
  // The request thread takes the interpreter lock for its completion call.
  if (Py_IsInitialized() && PyGILState_Check()) {
    // Joining with the interpreter lock held could deadlock: this thread would wait for the worker
    // while the worker waits for the lock.
    PyThreadUnlock unlock;
    JoinRequest();
  } else {
    JoinRequest();
  }
  // The service's code lives in the library, so it is released before the library is unloaded, and
  // both wait until the worker has ended.
  if (service_) service_->Release();
  service_ = nullptr;
  if (library_) FreeLibrary(library_);
  library_ = nullptr;
}

void CFlarion::JoinRequest() {
  if (request_thread_.joinable()) request_thread_.join();
}

// A return of 1 means only that the worker was started; its later failures go to the trace output,
// not to the caller.
int CFlarion::RequestServerData(const char16_t* path) {
  if (!service_ || !path || !FileExists(path)) return 0;
  // One request at a time: the thread owns the path while it runs.
  if (requesting_.load()) return 0;
  // A finished worker stays joinable, and assigning a new std::thread over a joinable one would
  // terminate the process.
  JoinRequest();
  url_file_path_.assign(path, std::min(lumi::WStrLen(path), kMaxPathChars));
  // Set before the thread exists, so a worker that ends at once cannot have its clearing of the
  // flag overwritten.
  requesting_.store(true);
  try {
    request_thread_ = std::thread(&CFlarion::OnReuestingServerDataThreadProc, this);
  } catch (const std::system_error&) {
    requesting_.store(false);
    return 0;
  }
  return 1;
}

int CFlarion::CatagoryItemCount(int category) { return service_ ? service_->CategoryItemCount(category) : 0; }

std::u16string CFlarion::CatagoryItemAttribute(int first, int second, int third) {
  if (!service_) return u"";
  std::vector<char16_t> buffer(IUpgradeObject::kAttributeChars, u'\0');
  int32_t length = 0;
  // The service takes the third argument ahead of the second. The buffer starts zeroed, so if
  // nothing is written the result is empty.
  service_->CategoryItemAttribute(first, third, second, buffer.data(), &length);
  // A text that fills the whole buffer has no terminator: it ends there.
  size_t end = 0;
  while (end < buffer.size() && buffer[end]) ++end;
  return std::u16string(buffer.data(), end);
}

int CFlarion::SetFlarionCallback(PyObject* callable) {
  SetCallable(callable);
  return 1;
}

int CFlarion::GetURL(const char16_t* path, std::u16string* url) {
  if (!url) return 0;
  url->clear();
  if (!path) return 0;
  const std::string native = lumi::ToNativePath(path);
  if (native.empty()) return 0;
  std::ifstream file(native, std::ios::binary);
  if (!file) return 0;
  std::string line;
  while (std::getline(file, line)) {
    // The match is case-sensitive and at the line start; the first such line wins.
    if (line.compare(0, 4, "URL=") != 0) continue;
    // The line end (LF or CR LF) is not part of the URL.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    *url = lumi::Utf8ToUtf16(line.substr(4));
    return 1;
  }
  return 0;
}

int CFlarion::GetParaFromURL(const char16_t* url, const char16_t* key, std::u16string* value) {
  if (!value) return 0;
  value->clear();
  if (!url || !key) return 0;
  const std::u16string text(url);
  const std::u16string wanted(key);
  // In "Product=AB&SR=7" the key "SR=" is found at 11, so the value starts at 14 and, with no '&'
  // after it, runs to the end: "7".
  const size_t at = text.find(wanted);
  if (at == std::u16string::npos) return 0;
  const size_t start = at + wanted.size();
  const size_t end = text.find(u'&', start);
  *value = text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
  // A key with nothing after it also gives 1, with an empty value.
  return 1;
}

void CFlarion::OnReuestingServerDataThreadProc() {
  // Clears the flag on every way out, exceptions included. It outlives the try block, so a request
  // made from inside the completion callback is still refused.
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag.store(false); }
  } done{requesting_};
  try {
    DumpMsgA("OnReuestingServerDataThreadProc");
    if (!library_) {
      DumpMsgA("Can't load Velmorax");
      return;
    }
    auto online = reinterpret_cast<IsInterNetConnectedFn>(GetProcAddress(library_, "IsInterNetConnected"));
    if (!online || online() == 0) {
      DumpMsgA("Can't connect to the Internet");
      return;
    }
    std::u16string url;
    if (!GetURL(url_file_path_.c_str(), &url)) {
      DumpMsgA("Get URL failed");
      return;
    }
    if (url.size() > kMaxUrlChars) url.resize(kMaxUrlChars);

    const std::u16string version = ValueOf(url, u"Version=");
    std::u16string major = version;
    std::u16string minor;
    // "10.2.35" has dots at 2 and 4, giving major "10" and minor "2"; "10" alone gives major "10"
    // and an empty minor.
    const size_t first_dot = version.find(u'.');
    if (first_dot != std::u16string::npos) {
      major = version.substr(0, first_dot);
      const size_t second_dot = version.find(u'.', first_dot + 1);
      minor = version.substr(first_dot + 1,
                             second_dot == std::u16string::npos ? std::u16string::npos : second_dot - first_dot - 1);
    }
    // service_ needs no check here, since RequestServerData starts no thread without it.
    service_->SetParameter(kProductName.name, ValueOf(url, kProductName.key).c_str());
    service_->SetParameter(u"PRODUCTVERSION", version.c_str());
    service_->SetParameter(u"MAJORVER", major.c_str());
    service_->SetParameter(u"MINORVER", minor.c_str());
    for (const auto& parameter : kLaterParameters) {
      service_->SetParameter(parameter.name, ValueOf(url, parameter.key).c_str());
    }

    // Any other result ends the worker without calling Python.
    if (service_->RequestData(0, 0, 1) == IUpgradeObject::kRequestComplete) {
      DumpMsgA("Request server data complete");
      CallWithGIL("u", u"RequestDataComplete");
    }
  } catch (const std::exception&) {
    DumpMsgA("OnReuestingServerDataThreadProc failed");
  }
}
