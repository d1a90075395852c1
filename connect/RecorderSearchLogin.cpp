/*
 * Looks for a recorder for a command-line auto login by broadcasting one search request and taking
 * the IP of the first reply that parses. It falls back to kAutoLoginFallbackServer when the
 * broadcast or the reply socket fails or nothing valid answers.
 */
#include "connect/RecorderSearchLogin.h"

#include <cstdint>

#include "platform/clock.h"
#include "session/Discovery.h"
#include "session/DiscoveryPacket.h"
#include "session/SessionRecord.h"

std::string FindFirstRecorder(plat::HWND owner) {
  DiscoveryReplySocket socket;
  const bool listening = socket.Open() == DiscoveryReplySocket::OpenResult::Ok;
  if (!SendDiscoveryBroadcast(BuildSearchRequest(g_strLocalIP.Get()), owner) || !listening) {
    return kAutoLoginFallbackServer;
  }
  const plat::DWORD start = plat::GetTickCount();
  // The whole search lasts at most twice kSearchWaitMs; any Wait result other than 1 ends it at
  // once.
  while (plat::GetTickCount() - start < kSearchWaitMs * 2) {
    if (socket.Wait(kSearchWaitMs) != 1) break;
    std::uint8_t buffer[kDiscoveryPacketSize];
    const int n = socket.Receive(buffer);
    DiscoveryReply reply;
    if (n > 0 && ParseDiscoveryReply(buffer, static_cast<std::size_t>(n), reply)) return reply.ip;
  }
  return kAutoLoginFallbackServer;
}

int CommandLineAutoLogin(const std::string& serverText) {
  return CommandLineAutoLoginAt(serverText, kAutoLoginWebPort);
}

int CommandLineAutoLoginAt(const std::string& serverText, plat::WORD webPort) {
  return CommandLineAutoLoginAt(serverText, webPort, [] { return FindFirstRecorder(); });
}
