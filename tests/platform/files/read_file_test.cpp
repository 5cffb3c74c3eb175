/*
 * Checks the capped whole-file read and the open beneath it, first on regular files around the
 * size limit, then on paths that are something else. Each test works in a temporary folder of its
 * own. A refusal is judged by errno as well as by the false result, so errno is read right after
 * the call.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "files/files.h"
#include "support/test_support.h"

namespace {

TEST(ReadRegularFile, ReadsUpToTheCapAndRefusesOneByteMore) {
  const std::string folder = lumi::test::MakeTempDir();
  lumi::test::WriteFile(folder + "/ten", "0123456789");
  std::string bytes;
  ASSERT_TRUE(lumi::ReadRegularFile(folder + "/ten", 10, &bytes));
  EXPECT_EQ(bytes, "0123456789");
  // Ten bytes against a cap of 9 must fail with EFBIG, not succeed with the first nine.
  EXPECT_FALSE(lumi::ReadRegularFile(folder + "/ten", 9, &bytes));
  EXPECT_EQ(errno, EFBIG);
  lumi::test::WriteFile(folder + "/empty", "");
  ASSERT_TRUE(lumi::ReadRegularFile(folder + "/empty", 0, &bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(lumi::ReadRegularFile(folder + "/missing", 10, &bytes));
  EXPECT_EQ(errno, ENOENT);
}

// Without the non-blocking open, the FIFO (no writer) would hold the open
// for ever and this test would never end.
TEST(ReadRegularFile, FifoDeviceFolderAndSocketAreRefusedAtOnce) {
  const std::string folder = lumi::test::MakeTempDir();
  ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0600), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = folder + "/sock";
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    std::string path;
    int error;
  };
  // Opening a UNIX socket gives ENXIO by itself. A folder and /dev/zero can be opened for reading,
  // so their errors need a check of the file type.
  const Case cases[] = {{folder + "/fifo", EINVAL}, {"/dev/zero", EINVAL}, {folder, EISDIR}, {socket_path, ENXIO}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string bytes;
    EXPECT_FALSE(lumi::ReadRegularFile(c.path, 1 << 20, &bytes));
    EXPECT_EQ(errno, c.error);
    EXPECT_LT(lumi::OpenRegularFile(c.path), 0);
  }
  close(listener);
}

}  // namespace
