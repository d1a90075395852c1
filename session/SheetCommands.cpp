/*
 * Builds the configuration sheet's one-shot requests and sends each on the caller's thread. Every
 * request carries the session's cookie and goes through ZududSendCommand with the same bound for
 * sending and receiving. SendBare serves the requests that have no parameters and take no reply.
 * SendSyncTime and ReadDvrVersion pass a reply buffer.
 */
#include "session/SheetCommands.h"

#include "session/Command.h"
#include "session/SessionRecord.h"

namespace {

// Seconds, passed both as the send bound and as the receive bound.
constexpr plat::WORD kSheetCommandTimeoutSec = 15;

// No reply buffer is passed, so the caller sees only the request function's result.
int SendBare(unsigned command, const RecorderSession& session,
             plat::WORD boundSec = kSheetCommandTimeoutSec) {
  CCgiRequest request(command);
  request.AddCookie(session);
  return ZududSendCommand(request, nullptr, 0, nullptr, nullptr, 0, nullptr, boundSec, boundSec);
}

}  // namespace

int SendReboot(const RecorderSession& session) { return SendBare(CGI_REBOOT, session); }

int SendCancelNetworkBackup(const RecorderSession& session, plat::WORD boundSec) {
  return SendBare(CGI_CANCELNB, session, boundSec);
}

CCgiRequest BuildSyncTimeRequest(const SyncTimeChoice& c, const RecorderSession& session) {
  CCgiRequest request(CGI_SYNCTIME);
  request.AddCookie(session);
  request.AddParamInt("Mode", c.timeMode);
  // Mode 0 sends the six clock fields; any other mode sends the server and zone fields instead.
  if (c.timeMode == 0) {
    request.AddParamInt("Year", c.year);
    request.AddParamInt("Month", c.month);
    request.AddParamInt("Day", c.day);
    request.AddParamInt("Hour", c.hour);
    request.AddParamInt("Minute", c.minute);
    request.AddParamInt("Second", c.second);
  } else {
    request.AddParamInt("ServerMode", c.serverMode);
    // Server goes out only for serverMode 0, a named server.
    if (c.serverMode == 0) request.AddParam("Server", c.server);
    request.AddParamInt("NationID", c.zoneIndex);
    request.AddParamInt("Hour", c.zoneHours);
    request.AddParamInt("Minute", c.zoneMinutes);
  }
  return request;
}

int SendSyncTime(const SyncTimeChoice& choice, const RecorderSession& session) {
  const CCgiRequest request = BuildSyncTimeRequest(choice, session);
  std::uint8_t reply[2048] = {};
  plat::DWORD length = 0;
  return ZududSendCommand(request, nullptr, 0, nullptr, reply, sizeof reply, &length,
                          kSheetCommandTimeoutSec, kSheetCommandTimeoutSec);
}

bool ReadDvrVersion(const RecorderSession& session, std::string& version) {
  CCgiRequest request(CGI_GETVERSION);
  request.AddCookie(session);
  std::uint8_t reply[1024];
  plat::DWORD length = 0;
  if (!ZududSendCommand(request, nullptr, 0, nullptr, reply, sizeof reply, &length,
                        kSheetCommandTimeoutSec, kSheetCommandTimeoutSec)) {
    return false;
  }
  // Copies exactly `length` bytes of the reply body, not a zero-terminated text.
  version.assign(reinterpret_cast<const char*>(reply), length);
  return true;
}
