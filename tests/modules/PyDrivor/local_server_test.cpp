// Classes registered as local servers are created in this process from the
// module their LocalServer32 command line names.
#include <gtest/gtest.h>

#include <string>

#include "PyDrivor/media_server_info.h"
#include "com/com_runtime.h"
#include "registry/registry.h"
#include "support/test_support.h"

namespace {

const std::string kClassKey = "CLSID\\" + lumi::GuidToString(CLSID_MediaServerInfo);

// Deletes the whole class key first, so exactly one server key exists afterwards and nothing from
// the previous registration can answer.
void Register(const char* server_key, const std::string& value) {
  RegDeleteTreeA(HKEY_CLASSES_ROOT, kClassKey.c_str());
  ASSERT_TRUE(lumi::RegWriteString(HKEY_CLASSES_ROOT, kClassKey + "\\" + server_key, "", value));
}

HRESULT Create(DWORD context) {
  lumi::ComPtr<IMediaServerInfo> server;
  const HRESULT hr = CoCreateInstance(CLSID_MediaServerInfo, nullptr, context, IID_IMediaServerInfo, server.OutVoid());
  // A success code must come with an object and a failure with none. The smart pointer drops the
  // object on return, so callers only see the code.
  EXPECT_EQ(SUCCEEDED(hr), static_cast<bool>(server));
  return hr;
}

TEST(LocalServer, CommandLineNamesTheModule) {
  const std::string folder = lumi::test::TestLibDir();
  // Quoted and bare paths, different extensions and letter case, leading blanks, and with or
  // without a switch: each line must lead to the same module.
  for (const std::string& line : {"\"" + folder + "/MediaServerDouble.exe\" /Embedding",
                                  folder + "/MEDIASERVERDOUBLE.EXE -Embedding", folder + "/MediaServerDouble.so",
                                  "  \"" + folder + "/MediaServerDouble.so\""}) {
    SCOPED_TRACE(line);
    Register("LocalServer32", line);
    EXPECT_EQ(Create(CLSCTX_LOCAL_SERVER), S_OK);
    EXPECT_EQ(Create(CLSCTX_ALL), S_OK);
    // A LocalServer32 key does not answer a request for an in-process server alone.
    EXPECT_EQ(Create(CLSCTX_INPROC_SERVER), REGDB_E_CLASSNOTREG);
  }
}

TEST(LocalServer, MissingServerOrModule) {
  RegDeleteTreeA(HKEY_CLASSES_ROOT, kClassKey.c_str());
  EXPECT_EQ(Create(CLSCTX_LOCAL_SERVER), REGDB_E_CLASSNOTREG);
  // A registered command line whose module does not exist gives its own error, distinct from a
  // class with no server. A blank command line counts as no server.
  Register("LocalServer32", lumi::test::TestLibDir() + "/NoSuchServer.exe /Embedding");
  EXPECT_EQ(Create(CLSCTX_LOCAL_SERVER), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  Register("LocalServer32", "   ");
  EXPECT_EQ(Create(CLSCTX_LOCAL_SERVER), REGDB_E_CLASSNOTREG);
  // An in-process server alone does not answer the local-server context.
  Register("InprocServer32", lumi::test::TestLibDir() + "/MediaServerDouble.so");
  EXPECT_EQ(Create(CLSCTX_LOCAL_SERVER), REGDB_E_CLASSNOTREG);
  // With both context bits set, the in-process key is enough.
  EXPECT_EQ(Create(CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER), S_OK);
}

}  // namespace
