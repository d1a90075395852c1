/*
 * Sends one ICMP echo request to a host and waits up to a second for a reply. BuildIcmpEchoRequest
 * fills the packet and IcmpChecksum signs it. Ping resolves the name, sends through a raw socket,
 * and reads back the reply's TTL and the round trip. The identifier and sequence counters and the
 * last round trip are members shared by every call.
 */
#include "session/IcmpPing.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "session/Socket.h"

using namespace plat;

namespace {

constexpr int kPingWaitMs = 1000;
constexpr std::size_t kPingReplyMax = 321;
constexpr std::size_t kReplyTickOffset = 29;  // 20-byte IP header + 9

bool IsDottedAddress(const std::string& s) {
  in_addr a{};
  return inet_pton(AF_INET, s.c_str(), &a) == 1;
}

}  // namespace

// Sums 16-bit words, adds a lone trailing byte, folds the carries twice and complements. Example:
// a sum of 0x1FFFE folds to 0xFFFF and complements to 0.
WORD IcmpChecksum(const std::uint8_t* d, std::size_t size) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  ByteReader in(d, size);
  for (std::uint16_t word = 0; in.U16(word); i += 2) sum += word;
  if (i < size) sum += d[i];
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum += sum >> 16;
  return static_cast<WORD>(~sum);
}

// The fields and 32 filler bytes fill 45 bytes. The send tick sits at offset 9, where Ping looks
// for it in the echoed reply.
void BuildIcmpEchoRequest(std::uint8_t* out, WORD id, WORD seq, DWORD tick) {
  ByteWriter w(out, kIcmpEchoSize);
  w.U8(8);   // echo request
  w.U8(0);   // code
  w.U16(0);  // checksum, filled in below
  w.U16(id);
  w.U16(seq);
  w.U8(0);
  w.U32(tick);
  for (int i = 0; i < 32; ++i) w.U8(static_cast<std::uint8_t>(32 + i));
  // The checksum is computed while its own field still holds 0, then written into offset 2.
  w.U16At(2, IcmpChecksum(out, kIcmpEchoSize));
}

// Returns 1 on any reply. Returns 0 for an empty name, a failed lookup, no raw socket, a failed
// send, a short reply, a poll error or a wait past one second.
int CIcmpPing::Ping(const std::string& hostName, BYTE* timeToLive) {
  if (hostName.empty()) return 0;
  CSockAddr target;
  try {
    target = IsDottedAddress(hostName) ? CSockAddr(hostName.c_str(), 0)
                                       : CBlockingSocket::GetHostByName(hostName.c_str(), 0);
  } catch (const CBlockingSocketException&) {
    return 0;
  }
  const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) return 0;  // raw sockets need privileges a normal user lacks
  // The registration lets a cancel of this thread reach the socket. The Closer closes it on every
  // return, including the one thrown by CheckCancel.
  SocketCancelRegistration cancel(fd);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  std::uint8_t packet[kIcmpEchoSize];
  BuildIcmpEchoRequest(packet, m_wIdentifier.fetch_add(1), m_wSequence.fetch_add(1),
                       GetTickCount());
  if (::sendto(fd, packet, sizeof packet, MSG_NOSIGNAL, target.AsSockAddr(), sizeof(sockaddr_in)) <
      0) {
    return 0;
  }
  // Wait up to a second in slices so a cancelled thread leaves at once.
  const std::uint64_t until = GetTickCount64() + kPingWaitMs;
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    CheckCancel();
    const std::uint64_t now = GetTickCount64();
    if (now >= until) return 0;
    // Each poll waits at most 50 ms, so a one-second wait is about 20 slices, with a cancel check
    // before each.
    const int r = ::poll(&p, 1, static_cast<int>(std::min<std::uint64_t>(until - now, 50)));
    if (r < 0) return 0;
    if (r > 0) break;
  }
  std::uint8_t reply[kPingReplyMax];
  const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
  if (n < 9) return 0;
  // Byte 8 of the IPv4 header carried in the raw reply is the TTL.
  if (timeToLive) *timeToLive = reply[8];
  // The round trip is stored only when the reply reaches the echoed tick, 33 bytes or more.
  // Otherwise the last value stays.
  if (static_cast<std::size_t>(n) >= kReplyTickOffset + 4) {
    DWORD sent = 0;
    ByteReader(reply, static_cast<std::size_t>(n)).U32At(kReplyTickOffset, sent);
    m_dwLastRoundTrip.store(GetTickCount() - sent);
  }
  return 1;
}
