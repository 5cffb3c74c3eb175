/*
 * Runs a check without superuser rights, either directly or in a forked child that gives up root
 * for good. The child reports through its exit status, because test failures recorded in its
 * memory do not reach the parent.
 */
#include "support/ordinary_user.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/test_support.h"

namespace lumi::test {

bool RunAsOrdinaryUser(const std::function<void(const std::string& home)>& body) {
  if (geteuid() != 0) {
    const std::string home = MakeTempDir("user");
    const std::string saved = std::getenv("LUMIDISC_ROOT") ? std::getenv("LUMIDISC_ROOT") : "";
    setenv("LUMIDISC_ROOT", home.c_str(), 1);
    body(home);
    setenv("LUMIDISC_ROOT", saved.c_str(), 1);
    return true;
  }
  const char* name = std::getenv("LUMI_TEST_USER");
  const passwd* user = name && *name ? getpwnam(name) : nullptr;
  if (!user || user->pw_uid == 0) return false;
  const uid_t uid = user->pw_uid;
  const gid_t gid = user->pw_gid;
  // Text still buffered at the fork would be printed by both processes.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    // Groups go first: once the user id is dropped, the process may no longer change them.
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) _exit(3);
    char home[] = "/tmp/lumi-user.XXXXXX";
    if (!mkdtemp(home)) _exit(4);
    setenv("LUMIDISC_ROOT", home, 1);
    body(home);
    std::system((std::string("rm -rf '") + home + "'").c_str());
    std::fflush(stdout);
    // _exit skips the parent's inherited exit handlers and stdio flushing, hence the explicit
    // flush above.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  EXPECT_GT(pid, 0);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the checks run as " << name << " failed (status " << status << ")";
  return true;
}

}  // namespace lumi::test
