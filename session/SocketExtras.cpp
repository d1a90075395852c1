// The socket class's less used operations: listening and accepting, datagrams with their
// peers, and the names of the two ends.
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/thread.h"
#include "session/Socket.h"

using namespace plat;

void CBlockingSocket::Listen() {
  // The backlog of 5 bounds the connections queued before Accept takes them.
  if (m_hSocket < 0 || ::listen(m_hSocket, 5) != 0) throw CBlockingSocketException("Listen");
}

BOOL CBlockingSocket::Accept(CBlockingSocket& connected, CSockAddr& peer) {
  // Waits in one-second rounds until WaitReady answers anything but a time-out, then accepts; each
  // round checks cancellation.
  if (m_hSocket < 0) throw CBlockingSocketException("Accept");
  // Wait in slices so a cancelled thread leaves at once.
  while (WaitReady(POLLIN, 1000) == 0) {
  }
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // accept4 sets close-on-exec on the new descriptor in the same call.
  const int fd = ::accept4(m_hSocket, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
  if (fd < 0) {
    // An interrupted accept answers FALSE_ rather than throwing, so the caller may try again.
    if (errno == EINTR) return FALSE_;
    CheckCancel();  // a socket shut down by cancellation
    throw CBlockingSocketException("Accept");
  }
  // The target socket first releases whatever it held, running its hook, then takes the new
  // descriptor with its own cancel registration.
  connected.Cleanup();
  connected.m_hSocket = fd;
  connected.m_cancel = std::make_unique<SocketCancelRegistration>(fd);
  connected.m_bConnected = 1;
  peer = CSockAddr(sa);
  return TRUE_;
}

int CBlockingSocket::ReceiveDatagram(void* buffer, std::size_t capacity, CSockAddr& from, WORD) {
  if (m_hSocket < 0 || buffer == nullptr) throw CBlockingSocketException("ReceiveDatagram");
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // MSG_DONTWAIT: when no datagram is waiting, recvfrom fails and this throws "ReceiveDatagram",
  // so callers wait for readability first.
  const ssize_t n =
      ::recvfrom(m_hSocket, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa), &len);
  if (n < 0) throw CBlockingSocketException("ReceiveDatagram");
  from = CSockAddr(sa);
  return static_cast<int>(n);
}

int CBlockingSocket::SendDatagram(const void* data, std::size_t length, const CSockAddr& to,
                                  WORD timeoutSec) {
  if (m_hSocket < 0) throw CBlockingSocketException("SendDatagram");
  // Unlike Sendto, this waits for writability first, which may throw "Cut" or "Send timeout".
  AwaitOrThrow(POLLOUT, timeoutSec, "Send timeout");
  const ssize_t n =
      ::sendto(m_hSocket, data, length, MSG_NOSIGNAL, to.AsSockAddr(), sizeof(sockaddr_in));
  if (n < 0) throw CBlockingSocketException("SendDatagram");
  return static_cast<int>(n);
}

void CBlockingSocket::GetPeerName(CSockAddr& addr) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (m_hSocket < 0 || ::getpeername(m_hSocket, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    throw CBlockingSocketException("GetPeerName");
  }
  addr = CSockAddr(sa);
}

void CBlockingSocket::GetSockName(CSockAddr& addr) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (m_hSocket < 0 || ::getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    throw CBlockingSocketException("GetSockName");
  }
  addr = CSockAddr(sa);
}

std::string CBlockingSocket::GetHostByAddr(const CSockAddr& addr) {
  char host[NI_MAXHOST];
  sockaddr_in sa = addr.Raw();
  // NI_NAMEREQD makes an address without a name fail instead of answering its dotted text.
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr,
                    0, NI_NAMEREQD) != 0) {
    throw CBlockingSocketException("GetHostByAddr");
  }
  return host;
}
