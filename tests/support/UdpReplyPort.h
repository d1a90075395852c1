// A UDP port for a discovery test's replies, free when it is chosen. It lies below the range
// the kernel hands out for port 0, so no socket bound to port 0 (in this test or one running
// beside it) can take it before the client binds it; the start depends on the process, so two
// tests running at once look at different ports first.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

inline std::uint16_t UnusedUdpReplyPort() {
  int low = 32768;  // the first port the kernel may hand out for port 0
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  range >> low;
  const int first = low > 12000 ? low - 10000 : 1024;
  const int span = low - first;
  for (int i = 0; i < span; ++i) {
    const int port = first + (static_cast<int>(::getpid()) * 7 + i) % span;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);  // as the client binds its reply socket
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (free) return static_cast<std::uint16_t>(port);
  }
  return 0;
}
