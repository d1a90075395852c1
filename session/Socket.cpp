/*
 * Implements the blocking socket over POSIX calls. Each wait goes through WaitReady, which polls
 * the socket in slices of at most kPollSliceMs and checks the thread's cancel token between them;
 * where the socket is cut at the end, it also polls the end's descriptor. AwaitOrThrow turns
 * WaitReady's three answers into exceptions for Connect and Send, while Receive maps every failure
 * to -1. Create registers the descriptor for cancellation. Close, Cleanup and the destructor run
 * the BeforeRelease hook, then drop that registration and close the descriptor.
 */
#include "session/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/clock.h"
#include "platform/net.h"
#include "platform/signals.h"
#include "platform/thread.h"

using plat::DWORD;
using plat::WORD;

namespace {
// Waits are cut into slices so a cancel request is noticed even if the socket shutdown
// done by the cancel registration does not wake a particular poll.
constexpr int kPollSliceMs = 100;
}  // namespace

CSockAddr::CSockAddr() {
  std::memset(&m_sa, 0, sizeof m_sa);
  m_sa.sin_family = AF_INET;
}

CSockAddr::CSockAddr(const char* ip, WORD port) {
  std::memset(&m_sa, 0, sizeof m_sa);
  m_sa.sin_family = AF_INET;
  m_sa.sin_port = htons(port);
  in_addr a{};
  // inet_aton answers 0 for text that is not a dotted address, such as a host name, which then
  // leaves INADDR_NONE; a null ip does the same.
  if (ip != nullptr && inet_aton(ip, &a) != 0) {
    m_sa.sin_addr = a;
  } else {
    m_sa.sin_addr.s_addr = INADDR_NONE;
  }
}

DWORD CSockAddr::IPAddr() const { return ntohl(m_sa.sin_addr.s_addr); }
WORD CSockAddr::Port() const { return ntohs(m_sa.sin_port); }

std::string CSockAddr::DottedText() const {
  const DWORD a = IPAddr();
  char text[20];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned((a >> 24) & 0xFF),
                unsigned((a >> 16) & 0xFF), unsigned((a >> 8) & 0xFF), unsigned(a & 0xFF));
  return text;
}

CBlockingSocket::CBlockingSocket() = default;

CBlockingSocket::~CBlockingSocket() { Cleanup(); }

void CBlockingSocket::Create(int type) {
  // Whatever the object held is released first, hook and cancel registration included, so Create
  // may be called again on the same object.
  Cleanup();
  const int kind = (type == kDatagram) ? SOCK_DGRAM : SOCK_STREAM;
  // SOCK_CLOEXEC keeps the descriptor out of programs this process starts.
  m_hSocket = ::socket(AF_INET, kind | SOCK_CLOEXEC, 0);
  if (m_hSocket < 0) {
    m_hSocket = -1;
    throw CBlockingSocketException("Create");
  }
  // The registration is made only once the descriptor exists; a failed socket call leaves no
  // registration behind.
  m_cancel = std::make_unique<plat::SocketCancelRegistration>(m_hSocket);
}

void CBlockingSocket::Bind(const CSockAddr& local) {
  if (m_hSocket < 0 || ::bind(m_hSocket, local.AsSockAddr(), sizeof(sockaddr_in)) != 0) {
    throw CBlockingSocketException("Bind");
  }
}

bool CBlockingSocket::CutNow() const { return m_cutAtTheEnd && plat::RequestsCut(); }

// With a 250 ms scaled time-out the polls last 100, 100 and 50 ms, and the call answers 0 after
// the third; a cut or a cancel is noticed within one slice at most.
int CBlockingSocket::WaitReady(short events, DWORD timeoutMs) {
  // Time-outs are product constants; the test clock shrinks them into real milliseconds.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(plat::ScaleTimeout(timeoutMs));
  // The end's descriptor is polled beside the socket only where the end cuts the wait: it stays
  // readable once the end has begun.
  const bool cuttable = m_cutAtTheEnd && !plat::RequestsAreTheEndsOwn();
  const int endFd = cuttable ? plat::TheEndsDescriptor() : -1;
  for (;;) {
    plat::CheckCancel();
    if (CutNow()) return -1;
    const auto now = std::chrono::steady_clock::now();
    const long long left =
        now < deadline
            ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()
            : 0;
    // Once the deadline has passed, left is 0, so the last poll returns at once.
    const int slice = static_cast<int>(std::min<long long>(left, kPollSliceMs));
    pollfd p[2] = {{m_hSocket, events, 0}, {endFd, POLLIN, 0}};
    // An end descriptor of -1 is kept out by polling only the first entry.
    const int r = ::poll(p, endFd >= 0 ? 2 : 1, slice);
    if (r > 0 && p[0].revents != 0) return 1;
    // Readiness that is not the socket's own comes from the end's descriptor; while that is not
    // yet a cut, the loop polls again.
    if (r > 0 && CutNow()) return -1;
    if (r < 0 && errno != EINTR) return 1;  // the call that follows reports the failure
    plat::CheckCancel();
    // A time-out is declared only in the last slice, so an earlier poll that returned without the
    // socket being ready does not end the wait.
    if (r >= 0 && left <= kPollSliceMs && std::chrono::steady_clock::now() >= deadline) return 0;
  }
}

void CBlockingSocket::AwaitOrThrow(short events, WORD timeoutSec, const char* timeoutText) {
  // Seconds become milliseconds before scaling: 20 s is passed on as 20000.
  const int ready = WaitReady(events, DWORD(timeoutSec) * 1000u);
  if (ready < 0) throw CBlockingSocketException("Cut");
  if (ready == 0) throw CBlockingSocketException(timeoutText);
}

void CBlockingSocket::Connect(const CSockAddr& remote, WORD timeoutSec) {
  if (m_hSocket < 0) throw CBlockingSocketException("Connect");
  if (CutNow()) throw CBlockingSocketException("Cut");
  // The descriptor is non-blocking only for the connect, so the wait can be bounded; the flags
  // read here are put back afterwards.
  const int flags = ::fcntl(m_hSocket, F_GETFL, 0);
  ::fcntl(m_hSocket, F_SETFL, flags | O_NONBLOCK);
  int r = ::connect(m_hSocket, remote.AsSockAddr(), sizeof(sockaddr_in));
  // A connect that completes at once (r is 0) skips the wait.
  if (r != 0) {
    // EINTR is treated like EINPROGRESS: the connect carries on and is waited for.
    if (errno != EINPROGRESS && errno != EINTR) throw CBlockingSocketException("Connect");
    AwaitOrThrow(POLLOUT, timeoutSec, "Connect timeout");
    int err = 0;
    socklen_t len = sizeof err;
    // Writability alone does not mean success; SO_ERROR tells a refused or failed connect from one
    // that was made.
    if (::getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      // A pending cancel is raised first, so a socket shut down by cancellation reports the cancel
      // rather than "Connect".
      plat::CheckCancel();
      throw CBlockingSocketException("Connect");
    }
  }
  ::fcntl(m_hSocket, F_SETFL, flags & ~O_NONBLOCK);
  m_bConnected = 1;
}

int CBlockingSocket::Send(const void* data, std::size_t length, WORD timeoutSec) {
  if (m_hSocket < 0) throw CBlockingSocketException("Send");
  // A zero length sends nothing; it only waits for writability, and a time-out or cut still
  // throws.
  if (length == 0) {
    AwaitOrThrow(POLLOUT, timeoutSec, "Send timeout");
    return 0;
  }
  plat::CheckCancel();
  if (CutNow()) throw CBlockingSocketException("Cut");
  auto trySend = [&] {
    ssize_t r;
    do {
      // MSG_DONTWAIT keeps the send from blocking, and MSG_NOSIGNAL makes a closed peer an error
      // instead of SIGPIPE; EINTR retries.
      r = ::send(m_hSocket, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    return r;
  };
  // A send that finds room goes straight out; only a full send buffer waits for writability,
  // within the time-out.
  ssize_t n = trySend();
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    AwaitOrThrow(POLLOUT, timeoutSec, "Send timeout");
    n = trySend();
    // If the buffer is still full after the wait, this answers 0 bytes, so Write comes round and
    // waits again with a fresh time-out.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;  // writable again later
  }
  if (n < 0) {
    plat::CheckCancel();
    throw CBlockingSocketException("Send");
  }
  return static_cast<int>(n);
}

int CBlockingSocket::Write(const void* data, std::size_t length, WORD timeoutSec) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t sent = 0;
  // Each round adds what the system took; a round answering 0 simply repeats. For 10000 bytes
  // taken as 6000 and then 4000, the loop runs twice and returns 10000.
  do {
    sent += static_cast<std::size_t>(Send(p + sent, length - sent, timeoutSec));
  } while (sent < length);
  return static_cast<int>(sent);
}

int CBlockingSocket::WriteAll(const void* data, std::size_t length, WORD timeoutSec) {
  return Write(data, length, timeoutSec);
}

int CBlockingSocket::Receive(void* buffer, std::size_t capacity, WORD timeoutSec) {
  if (m_hSocket < 0 || buffer == nullptr || capacity == 0) return -1;
  // A wait that does not find the socket readable, whether by time-out or cut, answers -1 before
  // recv is tried.
  if (WaitReady(POLLIN, DWORD(timeoutSec) * 1000u) <= 0) return -1;
  ssize_t n;
  do {
    n = ::recv(m_hSocket, buffer, capacity, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  // An n of 0 is the peer's orderly close, reported like an error as -1.
  if (n <= 0) {
    plat::CheckCancel();
    return -1;
  }
  return static_cast<int>(n);
}

void CBlockingSocket::RunBeforeRelease() {
  // std::exchange empties the hook before calling it, so it runs at most once even if it leads
  // back into Close or Cleanup.
  if (std::function<void()> forget = std::exchange(m_beforeRelease, nullptr)) forget();
}

void CBlockingSocket::Close() {
  if (m_hSocket < 0) return;
  RunBeforeRelease();
  // The cancel registration goes before the close, while the number still belongs to this socket.
  m_cancel.reset();
  // EINTR from close counts as closed.
  if (::close(m_hSocket) != 0 && errno != EINTR) {
    // The descriptor is released by Linux even when close reports an error; forget it so
    // that Cleanup does not close a number that may already be reused.
    m_hSocket = -1;
    throw CBlockingSocketException("Close");
  }
  m_hSocket = -1;
  m_bConnected = 0;
}

void CBlockingSocket::Cleanup() {
  RunBeforeRelease();
  m_cancel.reset();
  // The result of close is ignored, which keeps Cleanup free of throws for the destructor.
  if (m_hSocket >= 0) {
    ::close(m_hSocket);
    m_hSocket = -1;
  }
  m_bConnected = 0;
}

CSockAddr CBlockingSocket::GetHostByName(const char* name, WORD port) {
  if (name == nullptr || *name == '\0') throw CBlockingSocketException("GetHostByName");
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // Only IPv4 stream addresses are asked for, and the first answer is taken.
  if (::getaddrinfo(name, nullptr, &hints, &res) != 0 || res == nullptr) {
    if (res) ::freeaddrinfo(res);
    throw CBlockingSocketException("GetHostByName");
  }
  sockaddr_in sa{};
  // The copy is bounded by both sizes, so a shorter record is never over-read.
  std::memcpy(&sa, res->ai_addr, std::min<std::size_t>(sizeof sa, res->ai_addrlen));
  ::freeaddrinfo(res);
  // The family is set again, and the caller's port replaces the resolver's, since no service was
  // asked for.
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  return CSockAddr(sa);
}

int CBlockingSocket::Sendto(const void* data, std::size_t length) {
  if (m_hSocket < 0) throw CBlockingSocketException("Sendto");
  // The datagram goes to m_saTarget as it stands, so the target must be set before the call.
  const ssize_t n =
      ::sendto(m_hSocket, data, length, MSG_NOSIGNAL, m_saTarget.AsSockAddr(), sizeof(sockaddr_in));
  if (n < 0) throw CBlockingSocketException("Sendto");
  return static_cast<int>(n);
}

int CBlockingSocket::SetSockOpt() {
  const int on = 1;
  // Broadcast must be on before Sendto may aim at a broadcast address.
  if (m_hSocket < 0 || ::setsockopt(m_hSocket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    throw CBlockingSocketException("SetSockOpt");
  }
  return 0;
}

std::string GetLocalIPAddress() { return plat::GetLocalIPv4(); }

void GetLocalIPAddress(char* out, std::size_t capacity) {
  if (out == nullptr || capacity == 0) return;
  const std::string ip = GetLocalIPAddress();
  const std::size_t n = std::min(ip.size(), capacity - 1);
  std::memcpy(out, ip.data(), n);
  out[n] = '\0';
}
