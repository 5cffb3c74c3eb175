// Named pipes on SOCK_SEQPACKET sockets.
//
// The creating process owns a name through an flock on "<file>~lock". All
// instances of a name in that process share one listening socket, which
// admits only as many connects as instances wait in ConnectNamedPipe: with
// none waiting the socket file stays but refuses connections, which is how a
// client tells "busy" (ECONNREFUSED, or EAGAIN for a full queue) from "no
// such pipe" (ENOENT). While the socket admits connects the owner holds a
// shared flock on "<file>~wait", which WaitNamedPipe probes.
#include "pipe/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "pipe/completion_workers.h"
#include "pipe/runtime_name.h"
#include "sync/clock.h"
#include "types/text.h"

namespace {

constexpr uint64_t kNoDeadline = UINT64_MAX;
// Longest a connect waits for a queued client ahead of it to be taken.
constexpr long kConnectSettleMs = 500;
// What an operation tried without waiting answers when it would have to
// wait; it then finishes on a completion worker.
constexpr DWORD kWouldWait = ERROR_IO_PENDING;

// The longest message a peer can send: the kernel refuses a message longer
// than the sender's send buffer, which an unprivileged sender raises to at
// most twice net.core.wmem_max.
size_t LargestMessage() {
  static const size_t largest = [] {
    size_t wmem_max = 212992;  // the kernel's default
    std::ifstream setting("/proc/sys/net/core/wmem_max");
    size_t value = 0;
    if (setting >> value && value > 0) wmem_max = value;
    return 2 * wmem_max;
  }();
  return largest;
}

// "\\.\pipe\NAME" -> NAME; false for any other path.
bool PipeNameOf(const std::string& path, std::string* name) {
  static const std::string prefix = "\\\\.\\pipe\\";
  if (path.size() <= prefix.size() || !lumi::EqualsNoCase(path.substr(0, prefix.size()), prefix)) return false;
  *name = path.substr(prefix.size());
  return true;
}

// A socket address for a file in a folder. A path too long for sun_path is
// reached through the folder's descriptor in /proc/self/fd.
class SocketAddress {
 public:
  SocketAddress(const std::string& folder, const std::string& file) {
    std::memset(&addr_, 0, sizeof(addr_));
    addr_.sun_family = AF_UNIX;
    std::string path = folder + "/" + file;
    if (path.size() >= sizeof(addr_.sun_path)) {
      dir_fd_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      path = "/proc/self/fd/" + std::to_string(dir_fd_) + "/" + file;
    }
    ok_ = path.size() < sizeof(addr_.sun_path);
    if (ok_) std::memcpy(addr_.sun_path, path.c_str(), path.size() + 1);
  }
  ~SocketAddress() {
    if (dir_fd_ >= 0) close(dir_fd_);
  }
  bool ok() const { return ok_; }
  const sockaddr* addr() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t size() const { return sizeof(addr_); }

 private:
  sockaddr_un addr_;
  int dir_fd_ = -1;
  bool ok_ = false;
};

bool PeerIsOurUser(int fd) {
  ucred cred{};
  socklen_t size = sizeof(cred);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == geteuid();
}

// One eventfd per thread, used to wake the thread's pipe waits.
class ThreadWaker {
 public:
  ThreadWaker() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ThreadWaker() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  void Drain() const {
    uint64_t value;
    while (read(fd_, &value, sizeof(value)) > 0) {
    }
  }

 private:
  int fd_;
};

int ThreadWakeFd() {
  thread_local ThreadWaker waker;
  return waker.fd();
}

void DrainThreadWake() {
  uint64_t value;
  while (read(ThreadWakeFd(), &value, sizeof(value)) > 0) {
  }
}

// A listening socket, shared by the instances that wait on it: a waiter
// polls it while the listener may already have moved on to a new one, so
// the descriptor stays open until the last of them lets go.
class ListenSocket {
 public:
  explicit ListenSocket(int fd) : fd_(fd) {}
  ~ListenSocket() { close(fd_); }
  ListenSocket(const ListenSocket&) = delete;
  ListenSocket& operator=(const ListenSocket&) = delete;
  int fd() const { return fd_; }

 private:
  const int fd_;
};

// The sockets of one pipe name served by this process.
//
// The kernel queues a connect on a listening socket at once, before any
// accept, so the socket admits no more connects than there are instances
// to take them: with W instances waiting it listens with a backlog of
// W - 1 (which queues up to W), and with none it refuses (busy). Every
// change of that limit is made before the accept that causes it, so a
// connect can never land between an accept and the new limit; a connect
// beyond the limit fails busy instead of being queued for nobody.
class Listener {
 public:
  Listener(std::string folder, std::string file, DWORD max_instances)
      : folder_(std::move(folder)), file_(std::move(file)), max_instances_(max_instances) {}

  ~Listener() {
    CloseSocket();
    if (lock_fd_ >= 0) {
      unlink(Path().c_str());
      close(lock_fd_);  // the lock file itself stays: removing it would race with a new owner
    }
    if (wait_fd_ >= 0) close(wait_fd_);
    for (int fd : held_) close(fd);
  }

  // Takes the name for this process; false (last error set) when another
  // live process serves it.
  bool Claim() {
    lock_fd_ = open((Path() + "~lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    wait_fd_ = open((Path() + "~wait").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0 || wait_fd_ < 0) {
      SetLastError(lumi::Win32ErrorFromErrno(errno));
      return false;
    }
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    // The name exists from now on; until an instance waits it refuses
    // connections (busy). This also replaces a socket left by a dead owner.
    DWORD error = ERROR_SUCCESS;
    const int fd = BindSocket(&error);
    if (fd < 0) {
      SetLastError(error);
      return false;
    }
    close(fd);
    return true;
  }

  bool AddInstance() {
    std::lock_guard<std::mutex> lock(mu_);
    if (instances_ >= max_instances_) return false;
    ++instances_;
    return true;
  }
  void RemoveInstance() {
    std::lock_guard<std::mutex> lock(mu_);
    --instances_;
  }

  // An instance starts waiting; false with the error when the name cannot
  // listen.
  bool BeginWait(DWORD* error) {
    std::lock_guard<std::mutex> lock(mu_);
    ++waiting_;
    if (Admit(error)) return true;
    --waiting_;
    DWORD ignored;
    Admit(&ignored);
    return false;
  }

  // An instance stops waiting without having taken a client.
  void EndWait() {
    std::lock_guard<std::mutex> lock(mu_);
    --waiting_;
    DWORD ignored;
    Admit(&ignored);
  }

  // One try of a waiting instance for a client of our user. A client
  // (its descriptor) ends the instance's wait. Otherwise -1, and `socket`
  // is what to wait on before the next try; null with `error` set when the
  // name cannot listen.
  int TryAccept(std::shared_ptr<ListenSocket>* socket, DWORD* error) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!held_.empty()) {
      const int fd = held_.front();
      held_.pop_front();
      --waiting_;
      DWORD ignored;
      Admit(&ignored);
      return fd;
    }
    if (!socket_ && !Admit(error)) return -1;
    *socket = socket_;
    if (!socket_) return -1;  // every waiter has a held client to take
    pollfd ready{socket_->fd(), POLLIN, 0};
    if (poll(&ready, 1, 0) != 1 || !(ready.revents & POLLIN)) return -1;
    const int after = Capacity() - 1;
    Limit(after);
    const int fd = accept4(socket_->fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0 && PeerIsOurUser(fd)) {
      --waiting_;
      if (after <= 0) CloseSocket();
      return fd;
    }
    if (fd >= 0) close(fd);  // a stranger's connect
    // Back to the limit of before; a socket already refusing is replaced.
    if (after <= 0) CloseSocket();
    socket->reset();
    if (!Admit(error)) return -1;
    *socket = socket_;
    return -1;
  }

  // A client taken by an instance that stopped waiting meanwhile: the next
  // instance that waits takes it.
  void Hold(int fd) {
    std::lock_guard<std::mutex> lock(mu_);
    held_.push_back(fd);
    DWORD ignored;
    Admit(&ignored);
  }

 private:
  std::string Path() const { return folder_ + "/" + file_; }

  // Instances that wait for a client still to come. Lock held.
  int Capacity() const { return waiting_ - static_cast<int>(held_.size()); }

  // Makes the socket admit as many connects as Capacity(). Lock held.
  bool Admit(DWORD* error) {
    const int capacity = Capacity();
    if (capacity <= 0) {
      CloseSocket();
      return true;
    }
    if (!socket_) return OpenListening(capacity, error);
    Limit(capacity);
    return true;
  }

  // Lets `capacity` connects queue (none: refuse every connect from now
  // on, keeping those already queued). Lock held, socket open.
  void Limit(int capacity) {
    if (capacity <= 0) {
      shutdown(socket_->fd(), SHUT_RD);
      flock(wait_fd_, LOCK_UN);
      return;
    }
    listen(socket_->fd(), capacity - 1);
  }

  // A socket bound to the name. It is bound under a side name and renamed
  // into place, so that a client never sees the name missing while the
  // socket is replaced.
  int BindSocket(DWORD* error) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      *error = lumi::Win32ErrorFromErrno(errno);
      return -1;
    }
    const std::string side = folder_ + "/" + file_ + "~new";
    unlink(side.c_str());
    SocketAddress address(folder_, file_ + "~new");
    if (!address.ok() || bind(fd, address.addr(), address.size()) != 0 || chmod(side.c_str(), 0600) != 0 ||
        rename(side.c_str(), Path().c_str()) != 0) {
      *error = address.ok() ? lumi::Win32ErrorFromErrno(errno) : ERROR_INVALID_NAME;
      close(fd);
      unlink(side.c_str());
      return -1;
    }
    return fd;
  }

  bool OpenListening(int capacity, DWORD* error) {
    const int fd = BindSocket(error);
    if (fd < 0) return false;
    if (listen(fd, capacity - 1) != 0) {
      *error = lumi::Win32ErrorFromErrno(errno);
      close(fd);
      return false;
    }
    flock(wait_fd_, LOCK_SH);
    socket_ = std::make_shared<ListenSocket>(fd);
    return true;
  }

  // Stops listening. New connects are refused first; those the kernel has
  // queued already are kept for the next instance that waits (only an
  // instance that stopped waiting leaves any), never dropped.
  void CloseSocket() {
    if (!socket_) return;
    shutdown(socket_->fd(), SHUT_RD);
    flock(wait_fd_, LOCK_UN);
    for (;;) {
      const int queued = accept4(socket_->fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (queued < 0) break;
      if (PeerIsOurUser(queued)) {
        held_.push_back(queued);
      } else {
        close(queued);
      }
    }
    socket_.reset();
  }

  const std::string folder_;
  const std::string file_;
  const DWORD max_instances_;
  std::mutex mu_;
  int lock_fd_ = -1;
  int wait_fd_ = -1;
  std::shared_ptr<ListenSocket> socket_;
  int waiting_ = 0;
  DWORD instances_ = 0;
  std::deque<int> held_;  // connected clients for the next instance that waits
};

std::mutex g_listeners_mu;
std::map<std::string, std::weak_ptr<Listener>>& Listeners() {
  static auto* listeners = new std::map<std::string, std::weak_ptr<Listener>>;
  return *listeners;
}

struct IoResult {
  DWORD error = ERROR_SUCCESS;
  DWORD bytes = 0;
};

// One end of a pipe behind a HANDLE.
class PipeEnd final : public lumi::WaitableObject {
 public:
  PipeEnd(bool creator, bool overlapped, bool message_read, std::shared_ptr<Listener> listener, int fd)
      : creator_(creator),
        overlapped_(overlapped),
        message_read_(message_read),
        listener_(std::move(listener)),
        fd_(fd),
        state_(fd >= 0 ? kConnected : kIdle) {}

  ~PipeEnd() override {
    AbortAll();
    {
      std::unique_lock<std::mutex> lock(ops_mu_);
      ops_done_.wait(lock, [this] { return running_ops_ == 0; });
    }
    if (fd_ >= 0) close(fd_);
    if (listener_) listener_->RemoveInstance();
  }

  bool TryAcquire() override {
    std::lock_guard<std::mutex> lock(ops_mu_);
    return pending_ops_ == 0;
  }

  bool creator() const { return creator_; }
  bool overlapped() const { return overlapped_; }
  void set_message_read(bool on) { message_read_ = on; }
  void set_timeout(DWORD ms) { timeout_ms_ = ms; }

  uint64_t Generation() {
    std::lock_guard<std::mutex> lock(mu_);
    return generation_;
  }

  // First half of a connect, on the caller's thread: the instance listens
  // from here on. False with the error when it cannot.
  bool BeginConnect(DWORD* error) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!creator_) {
        *error = ERROR_INVALID_FUNCTION;
        return false;
      }
      if (state_ == kConnected || state_ == kListening) {
        *error = state_ == kConnected ? ERROR_PIPE_CONNECTED : ERROR_INVALID_PARAMETER;
        return false;
      }
      if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
      }
      std::vector<char>().swap(pending_);
      pending_pos_ = 0;
      state_ = kListening;
    }
    if (listener_->BeginWait(error)) return true;
    SetState(kIdle);
    return false;
  }

  // Second half: waits for a client of our user (without `wait`: answers
  // kWouldWait rather than waiting).
  IoResult FinishConnect(uint64_t generation, bool wait = true) {
    for (;;) {
      std::shared_ptr<ListenSocket> socket;
      DWORD error = ERROR_SUCCESS;
      const int fd = listener_->TryAccept(&socket, &error);
      if (fd >= 0) {
        std::lock_guard<std::mutex> lock(mu_);
        if (state_ == kListening && generation_ == generation) {
          fd_ = fd;
          state_ = kConnected;
          return {};
        }
        // Cancelled or disconnected meanwhile: the client is not ours to
        // drop.
        listener_->Hold(fd);
        if (state_ == kListening) state_ = kIdle;
        return {generation_ != generation ? ERROR_OPERATION_ABORTED : ERROR_PIPE_NOT_CONNECTED};
      }
      if (!wait && error == ERROR_SUCCESS) return {kWouldWait};
      if (socket) error = WaitReady(socket->fd(), POLLIN, generation, kNoDeadline);
      if (error != ERROR_SUCCESS) {
        {
          std::lock_guard<std::mutex> lock(mu_);
          if (state_ == kListening) state_ = kIdle;
        }
        listener_->EndWait();
        return {error};
      }
    }
  }

  // Shuts the connection down under either end: transfers in progress on
  // it, ours and the peer's, end with a broken pipe.
  void Break() {
    std::lock_guard<std::mutex> lock(mu_);
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    WakeLocked();
  }

  bool Disconnect() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!creator_) return false;
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    state_ = kDisconnected;
    WakeLocked();
    return true;
  }

  // Takes one message in one call when it is there: the part beyond
  // `buffer` lands in a spill area and stays for the next reads. Without
  // `wait`: kWouldWait rather than waiting (for the message, or for a read
  // in progress on another thread). A `cancellable` read (an overlapped
  // one, which CancelIo and closing end) and one under a time limit wait
  // in a poll; any other waits in the read itself, which only the end of
  // the connection breaks (DisconnectNamedPipe, BreakPipe, the peer's
  // close): one call per message however long the reply takes.
  IoResult Read(char* buffer, DWORD size, uint64_t generation, bool wait = true, bool cancellable = false) {
    std::unique_lock<std::mutex> read_lock(read_mu_, std::defer_lock);
    if (wait) {
      read_lock.lock();
    } else if (!read_lock.try_lock()) {
      return {kWouldWait};
    }
    if (pending_pos_ < pending_.size()) return FromPending(buffer, size);
    int fd;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (state_ != kConnected) return {state_ == kListening ? ERROR_PIPE_LISTENING : ERROR_PIPE_NOT_CONNECTED};
      fd = fd_;
    }
    const size_t spill_size = LargestMessage();
    if (!spill_) spill_.reset(new char[spill_size]);  // untouched pages cost nothing
    const bool in_read = wait && !cancellable && timeout_ms_ == INFINITE;
    uint64_t deadline = 0;
    bool have_deadline = false;
    // After a read that had to wait, the next one most likely waits too (a
    // request and its reply): it waits first and reads once, rather than
    // trying in vain. A wait that fails still takes a message that is
    // there, as a read that tried first would have.
    bool wait_first = wait && !in_read && last_read_waited_;
    DWORD wait_error = ERROR_SUCCESS;
    for (;;) {
      if (wait_first) {
        wait_first = false;
        if (!have_deadline) {
          deadline = Deadline();
          have_deadline = true;
        }
        wait_error = WaitReady(fd, POLLIN, generation, deadline);
      }
      iovec parts[2] = {{buffer, size}, {spill_.get(), spill_size}};
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = 2;
      const ssize_t length = recvmsg(fd, &message, in_read ? 0 : MSG_DONTWAIT);
      if (length < 0) {
        if (in_read && errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
          if (wait_error != ERROR_SUCCESS) return {wait_error};
          if (!wait) return {kWouldWait};
          last_read_waited_ = true;
          wait_first = true;
          continue;
        }
        return {EndError(ERROR_BROKEN_PIPE)};
      }
      if (!have_deadline) last_read_waited_ = false;
      if (length == 0) {
        // An empty message (taken now) or the peer's end.
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        if (poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP))) return {EndError(ERROR_BROKEN_PIPE)};
        return {};
      }
      if (static_cast<size_t>(length) <= size) return {ERROR_SUCCESS, static_cast<DWORD>(length)};
      pending_.assign(spill_.get(), spill_.get() + (static_cast<size_t>(length) - size));
      pending_pos_ = 0;
      return {message_read_ ? ERROR_MORE_DATA : ERROR_SUCCESS, size};
    }
  }

  // Without `wait`: kWouldWait rather than waiting.
  IoResult Write(const char* data, DWORD size, uint64_t generation, bool wait = true) {
    std::unique_lock<std::mutex> write_lock(write_mu_, std::defer_lock);
    if (wait) {
      write_lock.lock();
    } else if (!write_lock.try_lock()) {
      return {kWouldWait};
    }
    int fd;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (state_ != kConnected) return {state_ == kListening ? ERROR_PIPE_LISTENING : ERROR_PIPE_NOT_CONNECTED};
      fd = fd_;
    }
    if (size == 0) return {};
    const uint64_t deadline = Deadline();
    for (;;) {
      const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent >= 0) return {ERROR_SUCCESS, static_cast<DWORD>(sent)};
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        if (!wait) return {kWouldWait};
        const DWORD error = WaitReady(fd, POLLOUT, generation, deadline);
        if (error != ERROR_SUCCESS) return {error};
        continue;
      }
      if (errno == EMSGSIZE) return {ERROR_INVALID_PARAMETER};
      return {EndError(ERROR_NO_DATA)};
    }
  }

  // Runs `op` (given whether it may wait) for an overlapped call and
  // completes `overlapped` with its result. What can finish at once does so
  // on the caller's thread; the rest finishes on a completion worker. The
  // call answers pending either way.
  void StartAsync(OVERLAPPED* overlapped, std::function<IoResult(bool)> op) {
    overlapped->InternalHigh = 0;
    __atomic_store_n(&overlapped->Internal, STATUS_PENDING, __ATOMIC_RELEASE);
    if (overlapped->hEvent) ResetEvent(overlapped->hEvent);
    const IoResult now = op(false);
    if (now.error != kWouldWait) {
      Complete(overlapped, now);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(ops_mu_);
      ++pending_ops_;
      ++running_ops_;
    }
    lumi::pipe_detail::RunInBackground([this, overlapped, op = std::move(op)] {
      Complete(overlapped, op(true));
      {
        std::lock_guard<std::mutex> lock(ops_mu_);
        --pending_ops_;
      }
      NotifyWaiters();
      // The last touch of this object: its destructor waits for it.
      std::lock_guard<std::mutex> lock(ops_mu_);
      --running_ops_;
      ops_done_.notify_all();
    });
  }

  // Ends every operation in progress (ERROR_OPERATION_ABORTED).
  void AbortAll() {
    std::lock_guard<std::mutex> lock(mu_);
    ++generation_;
    WakeLocked();
  }

 private:
  enum State { kIdle, kListening, kConnected, kDisconnected };

  static void Complete(OVERLAPPED* overlapped, const IoResult& result) {
    const HANDLE event = overlapped->hEvent;
    overlapped->InternalHigh = result.bytes;
    __atomic_store_n(&overlapped->Internal, static_cast<ULONG_PTR>(result.error), __ATOMIC_RELEASE);
    if (event) SetEvent(event);
  }

  void SetState(State state) {
    std::lock_guard<std::mutex> lock(mu_);
    state_ = state;
  }

  // The error a failed transfer reports: a connection we ended ourselves is
  // "not connected", one the peer ended is `peer_error`.
  DWORD EndError(DWORD peer_error) {
    std::lock_guard<std::mutex> lock(mu_);
    return state_ == kDisconnected ? ERROR_PIPE_NOT_CONNECTED : peer_error;
  }

  IoResult FromPending(char* buffer, DWORD size) {
    const size_t left = pending_.size() - pending_pos_;
    const size_t n = std::min<size_t>(left, size);
    std::memcpy(buffer, pending_.data() + pending_pos_, n);
    pending_pos_ += n;
    if (pending_pos_ == pending_.size()) {
      pending_.clear();
      pending_pos_ = 0;
    }
    const bool more = n < left;
    return {more && message_read_ ? ERROR_MORE_DATA : ERROR_SUCCESS, static_cast<DWORD>(n)};
  }

  uint64_t Deadline() const {
    const DWORD timeout = timeout_ms_;
    return timeout == INFINITE ? kNoDeadline : lumi::CurrentClock().NowMs() + timeout;
  }

  // Waits until `fd` is ready for `events`. Errors: aborted (CancelIo or
  // close), not connected (DisconnectNamedPipe), time-out.
  DWORD WaitReady(int fd, short events, uint64_t generation, uint64_t deadline) {
    const int wake_fd = ThreadWakeFd();
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (generation_ != generation) return ERROR_OPERATION_ABORTED;
      if (state_ == kDisconnected) return ERROR_PIPE_NOT_CONNECTED;
      wakers_.push_back(wake_fd);
    }
    lumi::Clock& clock = lumi::CurrentClock();
    DWORD error = ERROR_SUCCESS;
    for (;;) {
      int slice = -1;
      if (deadline != kNoDeadline) {
        const uint64_t now = clock.NowMs();
        if (now >= deadline) {
          error = ERROR_SEM_TIMEOUT;
          break;
        }
        // On the system clock the rest of the wait; on another clock short
        // slices, re-reading that clock.
        slice = &clock == &lumi::SystemClock() ? static_cast<int>(std::min<uint64_t>(deadline - now, INT_MAX)) : 5;
      }
      pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
      const int n = poll(fds, 2, slice);
      if (n > 0 && (fds[1].revents & POLLIN)) {
        DrainThreadWake();
        std::lock_guard<std::mutex> lock(mu_);
        if (generation_ != generation) {
          error = ERROR_OPERATION_ABORTED;
          break;
        }
        if (state_ == kDisconnected) {
          error = ERROR_PIPE_NOT_CONNECTED;
          break;
        }
      }
      if (n > 0 && fds[0].revents) break;
    }
    std::lock_guard<std::mutex> lock(mu_);
    wakers_.erase(std::find(wakers_.begin(), wakers_.end(), wake_fd));
    return error;
  }

  void WakeLocked() {
    const uint64_t one = 1;
    for (int fd : wakers_) {
      ssize_t ignored = write(fd, &one, sizeof(one));
      (void)ignored;
    }
  }

  const bool creator_;
  const bool overlapped_;
  std::atomic<bool> message_read_;
  std::shared_ptr<Listener> listener_;
  std::atomic<DWORD> timeout_ms_{INFINITE};

  std::mutex mu_;  // fd_, state_, generation_, wakers_
  int fd_;
  State state_;
  uint64_t generation_ = 0;
  // A thread waits on one pipe call at a time, so each fd is here once;
  // a vector keeps its room between waits.
  std::vector<int> wakers_;

  std::mutex read_mu_;  // pending_, spill_, last_read_waited_
  std::vector<char> pending_;
  size_t pending_pos_ = 0;
  std::unique_ptr<char[]> spill_;
  bool last_read_waited_ = false;
  std::mutex write_mu_;

  std::mutex ops_mu_;
  std::condition_variable ops_done_;
  int pending_ops_ = 0;  // the handle is signalled while none is pending
  int running_ops_ = 0;  // operations on a worker that still use this object
};

std::shared_ptr<PipeEnd> PipeOf(HANDLE handle) {
  if (!handle || handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::dynamic_pointer_cast<PipeEnd>(lumi::ObjectOfHandle(handle));
}

BOOL Finish(const IoResult& result, DWORD* bytes) {
  if (bytes) *bytes = result.bytes;
  if (result.error != ERROR_SUCCESS) {
    SetLastError(result.error);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreatePipe(const std::string& path, DWORD open_mode, DWORD pipe_mode, DWORD max_instances) {
  std::string name;
  if (!PipeNameOf(path, &name)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  if (max_instances == 0 || max_instances > PIPE_UNLIMITED_INSTANCES) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string folder = lumi::RuntimeObjectFolder("pipe");
  const std::string file = lumi::RuntimeObjectFileName(name);
  std::shared_ptr<Listener> listener;
  {
    std::lock_guard<std::mutex> lock(g_listeners_mu);
    listener = Listeners()[file].lock();
    if (listener && (open_mode & FILE_FLAG_FIRST_PIPE_INSTANCE)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    if (!listener) {
      listener = std::make_shared<Listener>(folder, file, max_instances);
      if (!listener->Claim()) return INVALID_HANDLE_VALUE;
      Listeners()[file] = listener;
    }
  }
  if (!listener->AddInstance()) {
    SetLastError(ERROR_PIPE_BUSY);
    return INVALID_HANDLE_VALUE;
  }
  auto end = std::make_shared<PipeEnd>(true, (open_mode & FILE_FLAG_OVERLAPPED) != 0,
                                       (pipe_mode & PIPE_READMODE_MESSAGE) != 0, listener, -1);
  SetLastError(ERROR_SUCCESS);
  return lumi::MakeHandle(end);
}

HANDLE OpenPipe(const std::string& path, DWORD flags) {
  std::string name;
  if (!PipeNameOf(path, &name)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetLastError(lumi::Win32ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  // A full queue means every waiting instance has a client that it has not
  // taken yet; the connect waits briefly for that to settle (a place frees
  // up, or the server stops listening and refuses) rather than answering
  // busy while the server is still listening.
  const timeval settle{0, kConnectSettleMs * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &settle, sizeof(settle));
  SocketAddress address(lumi::RuntimeObjectFolder("pipe"), lumi::RuntimeObjectFileName(name));
  int connected = -1;
  if (address.ok()) {
    do {
      connected = connect(fd, address.addr(), address.size());
    } while (connected != 0 && errno == EINTR);
  }
  if (connected != 0) {
    const int err = errno;
    close(fd);
    SetLastError(err == ENOENT                                        ? ERROR_FILE_NOT_FOUND
                 : (err == ECONNREFUSED || err == EAGAIN)             ? ERROR_PIPE_BUSY
                 : err == EACCES                                      ? ERROR_ACCESS_DENIED
                                                                      : lumi::Win32ErrorFromErrno(err));
    return INVALID_HANDLE_VALUE;
  }
  if (!PeerIsOurUser(fd)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const timeval none{0, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof(none));
  SetLastError(ERROR_SUCCESS);
  return lumi::MakeHandle(std::make_shared<PipeEnd>(false, (flags & FILE_FLAG_OVERLAPPED) != 0, false, nullptr, fd));
}

BOOL WaitPipe(const std::string& path, DWORD timeout_ms) {
  std::string name;
  if (!PipeNameOf(path, &name)) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  const std::string base = lumi::RuntimeObjectFolder("pipe") + "/" + lumi::RuntimeObjectFileName(name);
  if (timeout_ms == NMPWAIT_USE_DEFAULT_WAIT) timeout_ms = 50;
  lumi::Clock& clock = lumi::CurrentClock();
  const uint64_t start = clock.NowMs();
  for (;;) {
    struct stat st;
    if (stat(base.c_str(), &st) != 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    const int wait_fd = open((base + "~wait").c_str(), O_RDWR | O_CLOEXEC);
    if (wait_fd < 0) return TRUE;  // a plain listening socket served by an outside program
    const bool listening = flock(wait_fd, LOCK_EX | LOCK_NB) != 0;
    close(wait_fd);  // also drops a lock taken just now
    if (listening) return TRUE;
    const uint64_t waited = clock.NowMs() - start;
    if (timeout_ms != NMPWAIT_WAIT_FOREVER && waited >= timeout_ms) {
      SetLastError(ERROR_SEM_TIMEOUT);
      return FALSE;
    }
    const DWORD step = timeout_ms == NMPWAIT_WAIT_FOREVER ? 10 : static_cast<DWORD>(std::min<uint64_t>(10, timeout_ms - waited));
    clock.SleepMs(step);
  }
}

}  // namespace

HANDLE CreateNamedPipeW(const char16_t* name, DWORD open_mode, DWORD pipe_mode, DWORD max_instances, DWORD,
                        DWORD, DWORD, SECURITY_ATTRIBUTES*) {
  if (!name) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  return CreatePipe(lumi::Utf16ToUtf8(name), open_mode, pipe_mode, max_instances);
}

HANDLE CreateNamedPipeA(const char* name, DWORD open_mode, DWORD pipe_mode, DWORD max_instances, DWORD, DWORD,
                        DWORD, SECURITY_ATTRIBUTES*) {
  if (!name) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  return CreatePipe(name, open_mode, pipe_mode, max_instances);
}

BOOL ConnectNamedPipe(HANDLE pipe, OVERLAPPED* overlapped) {
  const auto end = PipeOf(pipe);
  if (!end) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const uint64_t generation = end->Generation();
  DWORD error = ERROR_SUCCESS;
  if (!end->BeginConnect(&error)) return Finish({error}, nullptr);
  if (overlapped && end->overlapped()) {
    PipeEnd* raw = end.get();
    end->StartAsync(overlapped, [raw, generation](bool wait) { return raw->FinishConnect(generation, wait); });
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  return Finish(end->FinishConnect(generation), nullptr);
}

BOOL DisconnectNamedPipe(HANDLE pipe) {
  const auto end = PipeOf(pipe);
  if (!end || !end->Disconnect()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL WaitNamedPipeW(const char16_t* name, DWORD timeout_ms) {
  return name ? WaitPipe(lumi::Utf16ToUtf8(name), timeout_ms) : FALSE;
}

BOOL WaitNamedPipeA(const char* name, DWORD timeout_ms) { return name ? WaitPipe(name, timeout_ms) : FALSE; }

BOOL SetNamedPipeHandleState(HANDLE pipe, DWORD* mode, DWORD*, DWORD*) {
  const auto end = PipeOf(pipe);
  if (!end) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (mode) end->set_message_read((*mode & PIPE_READMODE_MESSAGE) != 0);
  return TRUE;
}

HANDLE CreateFileW(const char16_t* path, DWORD, DWORD, SECURITY_ATTRIBUTES*, DWORD, DWORD flags, HANDLE) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return OpenPipe(lumi::Utf16ToUtf8(path), flags);
}

HANDLE CreateFileA(const char* path, DWORD, DWORD, SECURITY_ATTRIBUTES*, DWORD, DWORD flags, HANDLE) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return OpenPipe(path, flags);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped) {
  const auto end = PipeOf(file);
  if (!end || (!buffer && size > 0)) {
    SetLastError(end ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const uint64_t generation = end->Generation();
  char* bytes = static_cast<char*>(buffer);
  if (overlapped && end->overlapped()) {
    if (read) *read = 0;
    PipeEnd* raw = end.get();
    end->StartAsync(overlapped, [raw, bytes, size, generation](bool wait) {
      return raw->Read(bytes, size, generation, wait, /*cancellable=*/true);
    });
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  return Finish(end->Read(bytes, size, generation), read);
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written, OVERLAPPED* overlapped) {
  const auto end = PipeOf(file);
  if (!end || (!buffer && size > 0)) {
    SetLastError(end ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const uint64_t generation = end->Generation();
  const char* bytes = static_cast<const char*>(buffer);
  if (overlapped && end->overlapped()) {
    if (written) *written = 0;
    PipeEnd* raw = end.get();
    end->StartAsync(overlapped,
                   [raw, bytes, size, generation](bool wait) { return raw->Write(bytes, size, generation, wait); });
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  return Finish(end->Write(bytes, size, generation), written);
}

BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
  if (!overlapped) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ULONG_PTR status = __atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE);
  while (status == STATUS_PENDING) {
    if (!wait) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    const HANDLE target = overlapped->hEvent ? overlapped->hEvent : file;
    if (WaitForSingleObject(target, INFINITE) == WAIT_FAILED) return FALSE;
    status = __atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE);
  }
  return Finish({static_cast<DWORD>(status), static_cast<DWORD>(overlapped->InternalHigh)}, transferred);
}

BOOL CancelIo(HANDLE file) {
  const auto end = PipeOf(file);
  if (!end) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  end->AbortAll();
  return TRUE;
}

namespace lumi {

std::string PipeSocketPath(const std::string& pipe_path) {
  std::string name;
  if (!PipeNameOf(pipe_path, &name)) return "";
  return RuntimeObjectFolder("pipe") + "/" + RuntimeObjectFileName(name);
}

BOOL BreakPipe(HANDLE pipe) {
  const auto end = PipeOf(pipe);
  if (!end) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  end->Break();
  return TRUE;
}

BOOL SetPipeTimeout(HANDLE pipe, DWORD timeout_ms) {
  const auto end = PipeOf(pipe);
  if (!end) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  end->set_timeout(timeout_ms);
  return TRUE;
}

}  // namespace lumi
