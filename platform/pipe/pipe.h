// Named pipes (\\.\pipe\NAME) on Unix SOCK_SEQPACKET sockets.
//
// Promises:
// - A pipe name maps to a socket file in RuntimeObjectFolder("pipe") (see
//   runtime_name.h; the rule is in docs/porting.md). Names compare
//   case-insensitively. One pipe message is one socket message with nothing
//   added; text on the wire keeps the Windows form of a name.
// - Only the same user connects: both ends check the peer's uid
//   (SO_PEERCRED); a stranger is dropped by the creator and refused to the
//   opener (ERROR_ACCESS_DENIED).
// - The creator's end (CreateNamedPipe) reads in the mode it asked for
//   (message mode: a short buffer gets ERROR_MORE_DATA and the rest of the
//   message on the next read); the opener's end (CreateFile) reads in byte
//   mode until SetNamedPipeHandleState asks for message mode (a short read
//   succeeds and the rest stays for the next read). A read returns at most
//   one message's bytes; no end ever loses bytes.
// - CreateFile gives ERROR_FILE_NOT_FOUND when no instance of the name
//   exists, ERROR_PIPE_BUSY when instances exist but none waits in
//   ConnectNamedPipe. WaitNamedPipe waits (current clock) until one does.
//   A pipe served by an outside program (a plain listening socket) always
//   counts as waiting. No more clients connect than instances wait: of two
//   clients racing for the one waiting instance, the one that loses gets
//   ERROR_PIPE_BUSY, and a client whose connect succeeded is never dropped
//   (should its instance stop waiting before taking it, the next instance
//   that waits takes it).
// - One process owns a name: CreateNamedPipe of a name that another live
//   process serves fails with ERROR_ACCESS_DENIED; past max_instances it
//   gives ERROR_PIPE_BUSY.
// - Handles opened with FILE_FLAG_OVERLAPPED (or made with it) run
//   ConnectNamedPipe, ReadFile and WriteFile in the background when given an
//   OVERLAPPED: the call answers ERROR_IO_PENDING, and on completion the
//   OVERLAPPED holds the status and byte count and its event is set. The
//   handle itself is signalled while no operation is pending.
// - DisconnectNamedPipe (creator's end) ends the connection at once and
//   breaks pending reads, writes and connects on that end with
//   ERROR_PIPE_NOT_CONNECTED; the peer's reads get ERROR_BROKEN_PIPE and its
//   writes ERROR_NO_DATA. A zero-byte write sends nothing.
// - When the last reference to a handle's object goes (CloseHandle, once no
//   call on another thread still uses it), its background operations end
//   with ERROR_OPERATION_ABORTED and are joined. CancelIo does the same
//   without closing.
#pragma once

#include <string>

#include "sync/sync.h"
#include "types/hresult.h"
#include "types/wintypes.h"

struct OVERLAPPED {
  ULONG_PTR Internal;      // status: STATUS_PENDING while running, else a Win32 error
  ULONG_PTR InternalHigh;  // bytes transferred
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

struct SECURITY_ATTRIBUTES;  // accepted and ignored: pipes admit their user only

constexpr ULONG_PTR STATUS_PENDING = 0x103;
#ifndef INVALID_HANDLE_VALUE
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#endif

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
constexpr DWORD FILE_FLAG_FIRST_PIPE_INSTANCE = 0x00080000u;

constexpr DWORD PIPE_ACCESS_INBOUND = 0x1;
constexpr DWORD PIPE_ACCESS_OUTBOUND = 0x2;
constexpr DWORD PIPE_ACCESS_DUPLEX = 0x3;
constexpr DWORD PIPE_TYPE_BYTE = 0x0;
constexpr DWORD PIPE_TYPE_MESSAGE = 0x4;
constexpr DWORD PIPE_READMODE_BYTE = 0x0;
constexpr DWORD PIPE_READMODE_MESSAGE = 0x2;
constexpr DWORD PIPE_WAIT = 0x0;
constexpr DWORD PIPE_UNLIMITED_INSTANCES = 255;
constexpr DWORD NMPWAIT_USE_DEFAULT_WAIT = 0;
constexpr DWORD NMPWAIT_WAIT_FOREVER = 0xFFFFFFFFu;
constexpr DWORD ERROR_SEM_TIMEOUT = 121;
constexpr DWORD ERROR_PIPE_LISTENING = 536;

LUMI_PLATFORM_API HANDLE CreateNamedPipeW(const char16_t* name, DWORD open_mode, DWORD pipe_mode,
                                          DWORD max_instances, DWORD out_buffer, DWORD in_buffer,
                                          DWORD default_timeout_ms, SECURITY_ATTRIBUTES* security);
LUMI_PLATFORM_API HANDLE CreateNamedPipeA(const char* name, DWORD open_mode, DWORD pipe_mode, DWORD max_instances,
                                          DWORD out_buffer, DWORD in_buffer, DWORD default_timeout_ms,
                                          SECURITY_ATTRIBUTES* security);
// Waits for a client on the instance. Already connected: FALSE with
// ERROR_PIPE_CONNECTED (a success by the Windows convention).
LUMI_PLATFORM_API BOOL ConnectNamedPipe(HANDLE pipe, OVERLAPPED* overlapped);
LUMI_PLATFORM_API BOOL DisconnectNamedPipe(HANDLE pipe);
LUMI_PLATFORM_API BOOL WaitNamedPipeW(const char16_t* name, DWORD timeout_ms);
LUMI_PLATFORM_API BOOL WaitNamedPipeA(const char* name, DWORD timeout_ms);
// mode may be null; PIPE_READMODE_MESSAGE or PIPE_READMODE_BYTE.
LUMI_PLATFORM_API BOOL SetNamedPipeHandleState(HANDLE pipe, DWORD* mode, DWORD* max_collection,
                                               DWORD* collect_timeout);

// Opens the client end of a pipe ("\\.\pipe\NAME"). Other paths are a
// separate service: here they give ERROR_NOT_SUPPORTED.
LUMI_PLATFORM_API HANDLE CreateFileW(const char16_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                                     DWORD disposition, DWORD flags, HANDLE template_file);
LUMI_PLATFORM_API HANDLE CreateFileA(const char* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                                     DWORD disposition, DWORD flags, HANDLE template_file);
LUMI_PLATFORM_API BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped);
LUMI_PLATFORM_API BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written,
                                 OVERLAPPED* overlapped);
LUMI_PLATFORM_API BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait);
// Ends the calling handle's pending operations (ERROR_OPERATION_ABORTED).
LUMI_PLATFORM_API BOOL CancelIo(HANDLE file);

namespace lumi {

// The socket file of a pipe path ("\\.\pipe\NAME"), empty for other paths.
LUMI_PLATFORM_API std::string PipeSocketPath(const std::string& pipe_path);

// Breaks the connection of either end without closing the handle: reads
// and writes in progress on it, on any thread, and the peer's end with
// ERROR_BROKEN_PIPE (ERROR_NO_DATA for writes). Safe while another thread
// uses the handle, so an exchange stuck on a slow peer can be ended.
LUMI_PLATFORM_API BOOL BreakPipe(HANDLE pipe);

// Synchronous reads and writes of this handle give up after timeout_ms on
// the current clock with ERROR_SEM_TIMEOUT (INFINITE: never, the default).
LUMI_PLATFORM_API BOOL SetPipeTimeout(HANDLE pipe, DWORD timeout_ms);

}  // namespace lumi
