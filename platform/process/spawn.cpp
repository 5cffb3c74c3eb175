// Starting programs with posix_spawn: the Windows program path is
// translated, the argument tail split by the Windows rules, and the child
// gets only the standard descriptors, default signal handling and an empty
// signal mask.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "paths/paths.h"
#include "process/process.h"
#include "process/process_errors.h"
#include "types/hresult.h"
#include "types/text.h"

extern char** environ;

namespace lumi {
namespace {

bool EndsWithExe(const std::string& path) {
  return path.size() > 4 && EqualsNoCase(std::string_view(path).substr(path.size() - 4), ".exe");
}

// Native file for one candidate Windows or native path, with the module
// name rule: "Tool.exe" is the file "Tool" when that exists.
std::string Candidate(const std::string& path) {
  struct stat st;
  if (EndsWithExe(path)) {
    const std::string stripped = ToNativePath(path.substr(0, path.size() - 4));
    if (!stripped.empty() && stat(stripped.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return stripped;
  }
  const std::string native = ToNativePath(path);
  if (!native.empty() && stat(native.c_str(), &st) == 0) return native;
  return "";
}

// The program's native path, or empty with `error` set.
std::string ResolveProgram(const std::string& program, DWORD* error) {
  *error = ERROR_FILE_NOT_FOUND;
  if (program.empty()) return "";
  std::string found;
  if (program.find_first_of("/\\:") == std::string::npos) {
    // A bare name is looked for along $PATH.
    const char* env = std::getenv("PATH");
    const std::string search = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (found.empty() && start <= search.size()) {
      size_t colon = search.find(':', start);
      if (colon == std::string::npos) colon = search.size();
      const std::string dir = search.substr(start, colon - start);
      if (!dir.empty() && dir[0] == '/') found = Candidate(dir + "/" + program);
      start = colon + 1;
    }
  } else {
    found = Candidate(program);
    if (found.empty()) {
      const std::string native = ToNativePath(program);
      struct stat st;
      if (native.empty() || stat(DirectoryOf(native).c_str(), &st) != 0) *error = ERROR_PATH_NOT_FOUND;
    }
  }
  if (found.empty()) return "";
  struct stat st;
  if (stat(found.c_str(), &st) != 0) return "";
  if (S_ISDIR(st.st_mode)) {
    *error = ERROR_ACCESS_DENIED;
    return "";
  }
  if (access(found.c_str(), X_OK) != 0) {
    *error = errno == EACCES && S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0 ? ERROR_BAD_EXE_FORMAT
                                                                                  : ERROR_ACCESS_DENIED;
    return "";
  }
  *error = ERROR_SUCCESS;
  return found;
}

DWORD ErrorFromSpawn(int err) {
  switch (err) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    default:
      return Win32ErrorFromErrno(err);
  }
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);  // as shells report it
  return -1;
}

// A child nobody waits for is reaped in the background so it never stays
// a zombie.
void ReapLater(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Waits for `pid` at most `timeout_ms` of real time; true when it ended.
bool WaitForExit(pid_t pid, DWORD timeout_ms, int* status) {
  if (timeout_ms == INFINITE) {
    for (;;) {
      if (waitpid(pid, status, 0) == pid) return true;
      if (errno != EINTR) return false;
    }
  }
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const pid_t done = waitpid(pid, status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      if (pidfd >= 0) close(pidfd);
      return false;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      if (pidfd >= 0) close(pidfd);
      return false;
    }
    if (pidfd >= 0) {
      // Wakes as soon as the child ends.
      pollfd p{pidfd, POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 5)));
    }
  }
  if (pidfd >= 0) close(pidfd);
  return true;
}

}  // namespace

SpawnResult SpawnProgram(const std::string& program, const std::string& arguments, const SpawnOptions& options) {
  SpawnResult result;
  const std::string path = ResolveProgram(program, &result.error);
  if (path.empty()) return result;

  std::string directory;
  if (!options.working_directory.empty()) {
    directory = ToNativePath(options.working_directory);
    struct stat st;
    if (directory.empty() || stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      result.error = ERROR_DIRECTORY;
      return result;
    }
  }

  std::vector<std::string> args = SplitWindowsCommandLine(arguments);
  args.insert(args.begin(), path);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  // Whatever the rest of the process opened without close-on-exec stays here.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attributes, flags);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    result.error = ErrorFromSpawn(rc);
    return result;
  }
  result.pid = pid;
  if (!options.wait) {
    ReapLater(pid);
    return result;
  }
  int status = 0;
  if (WaitForExit(pid, options.wait_timeout_ms, &status)) {
    result.exit_code = ExitCodeOf(status);
  } else {
    result.error = WAIT_TIMEOUT;  // still running; reaped once it ends
    ReapLater(pid);
  }
  return result;
}

}  // namespace lumi
