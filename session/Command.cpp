#include "session/Command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/TraceLog.h"
#include "platform/signals.h"
#include "session/Login.h"
#include "session/RecorderIdentityStore.h"
#include "session/SessionRecord.h"
#include "session/Socket.h"

using plat::DWORD;
using plat::WORD;

namespace {

// ---- pending network change -------------------------------------------------------------
std::mutex g_pendingMutex;
WORD g_wNewWebPort = 0;
bool g_fWebPortChanged = false;
std::string g_strNewServer;
bool g_fServerChanged = false;
// The thread that left the change: only a reply to one of its own requests applies it (a
// reply another thread happens to receive meanwhile comes from the old address).
std::thread::id g_pendingOwner;

// Within an UntracedRequests scope of the thread: its requests write no trace lines of their
// own.
thread_local int t_untraced = 0;

void TraceRequest(const std::string& line) {
  if (t_untraced == 0) TraceLog_Append(line);
}

void ApplyPendingNetworkChange(::CSettingINI& settings) {
  std::lock_guard<std::mutex> lock(g_pendingMutex);
  if (g_pendingOwner != std::this_thread::get_id()) return;
  if (g_fWebPortChanged) {
    settings.m_wWebPort = g_wNewWebPort;
    g_fWebPortChanged = false;
  }
  if (g_fServerChanged) {
    settings.m_strServerName = g_strNewServer;
    g_fServerChanged = false;
  }
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Finds "\r\n\r\n" in data[0..length); npos when absent.
std::size_t FindHeadEnd(const char* data, std::size_t length, std::size_t from = 0) {
  if (length < 4) return std::string::npos;
  for (std::size_t i = from; i + 4 <= length; ++i) {
    if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n')
      return i;
  }
  return std::string::npos;
}

// Leading decimal digits of [p, end) as an unsigned value that saturates; `digits` counts them.
std::uint64_t ReadDecimal(const char* p, const char* end, std::size_t* digits) {
  std::uint64_t v = 0;
  std::size_t n = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  while (p < end && *p >= '0' && *p <= '9') {
    const unsigned d = static_cast<unsigned>(*p - '0');
    v = (v > (kMax - d) / 10) ? kMax : v * 10 + d;
    ++p;
    ++n;
  }
  if (digits) *digits = n;
  return v;
}

// The status of the status line that data[0..length) starts with (the decimal text between
// the line's first and second blank); 0 when it has none. `lineEnd` is where the line ends.
int StatusOfLine(const char* data, const char* lineEnd) {
  const char* b1 = std::find(data, lineEnd, ' ');
  if (b1 == lineEnd) return 0;
  const char* s = b1 + 1;
  const char* b2 = std::find(s, lineEnd, ' ');
  std::size_t digits = 0;
  const std::uint64_t v = ReadDecimal(s, b2, &digits);
  return (digits == 0 || v > 999999) ? 0 : static_cast<int>(v);
}

// The status of a head cut short (it never reached its blank line): that of its status line
// when the line came whole (up to its LF), else 0.
int StatusOfCutHead(const char* data, std::size_t length) {
  const char* end = data + length;
  const char* lf = std::find(data, end, '\n');
  if (lf == end) return 0;
  const char* lineEnd = (lf > data && lf[-1] == '\r') ? lf - 1 : lf;
  return StatusOfLine(data, lineEnd);
}

// The status of one command exchange before the shared state is touched.
enum class Exchange { Failed, Refused, Sent, Replied };

struct ExchangeResult {
  Exchange kind = Exchange::Failed;
  bool wrote = false;  // the request went out whole: a failure after it may have been carried out
  int status = 0;
  DWORD bodyLength = 0;
};

// One connection: send the request, read and check the head, read the body into the caller's
// buffer. Never writes past `replyCapacity` nor past the head space.
ExchangeResult RunExchange(const CSockAddr& address, std::uint8_t command,
                           const std::string& request, std::uint8_t* replyBuffer,
                           std::size_t replyCapacity, bool wantBody, bool truncate,
                           WORD sendTimeout, WORD recvTimeout,
                           const std::function<void()>& onSuccessStatus) {
  ExchangeResult result;
  CBlockingSocket socket;
  socket.CutAtTheEnd();  // the program's end cuts it short
  try {
    socket.Create(CBlockingSocket::kStream);
    // Only while the operator's LNK leaves the link on: its switch off shuts the socket down.
    if (!TieToTheLink(socket)) {
      socket.Cleanup();
      return result;
    }
    // The connect is bounded by the send time-out: a recorder that never accepts cannot
    // hold the caller longer than a send could.
    socket.Connect(address, sendTimeout);
    socket.Write(request.data(), request.size(), sendTimeout);
  } catch (const CBlockingSocketException&) {
    socket.Cleanup();
    return result;
  }
  result.wrote = true;
  if (command == CGI_REBOOT) {
    socket.Cleanup();
    result.kind = Exchange::Sent;
    return result;
  }

  std::vector<char> head(kReplyHeadCapacity);
  std::size_t held = 0;
  std::size_t headEnd = std::string::npos;
  for (int read = 0; read < kReplyHeadMaxReads && headEnd == std::string::npos; ++read) {
    const std::size_t room = std::min(kReplyHeadReadSize, head.size() - held);
    if (room == 0) break;  // the head does not fit the bounded space
    const int n = socket.Receive(head.data() + held, room, recvTimeout);
    if (n <= 0) break;
    const std::size_t searchFrom = held >= 3 ? held - 3 : 0;
    held += static_cast<std::size_t>(n);
    headEnd = FindHeadEnd(head.data(), held, searchFrom);
  }
  ReplyHead parsed;
  if (headEnd == std::string::npos || !ParseReplyHead(head.data(), held, parsed)) {
    socket.Cleanup();
    // A head that never ended (closed, timed out, too long) whose status line came whole: a
    // refusal is told by that line alone (its body is never read); a 200 without its head is
    // no answer.
    const int status = StatusOfCutHead(head.data(), held);
    if (status != 0 && status != 200) {
      result.status = status;
      result.kind = Exchange::Refused;
    }
    return result;
  }
  result.status = parsed.status;
  if (parsed.status != 200) {
    socket.Cleanup();
    result.kind = Exchange::Refused;
    return result;
  }
  std::uint64_t contentLength = parsed.hasContentLength ? parsed.contentLength : 0;
  // A truncating caller keeps what fits and leaves the rest unread.
  if (truncate && contentLength > replyCapacity) contentLength = replyCapacity;
  if (wantBody && contentLength > replyCapacity) {
    // The recorder accepted the command; only the reply does not fit the caller's buffer.
    onSuccessStatus();
    socket.Cleanup();
    return result;
  }
  onSuccessStatus();
  result.kind = Exchange::Replied;
  if (contentLength == 0 || !wantBody) {
    socket.Cleanup();
    return result;
  }
  const std::size_t target = static_cast<std::size_t>(contentLength);
  std::size_t have = std::min(held - parsed.headLength, target);
  if (have > 0) std::memcpy(replyBuffer, head.data() + parsed.headLength, have);
  while (have < target) {
    const int n = socket.Receive(replyBuffer + have, target - have, recvTimeout);
    if (n <= 0) {
      // The recorder announced more than it sent: a cut reply is no answer.
      socket.Cleanup();
      result.kind = Exchange::Failed;
      return result;
    }
    have += static_cast<std::size_t>(n);
  }
  result.bodyLength = static_cast<DWORD>(have);
  socket.Cleanup();
  return result;
}

}  // namespace

bool IsSafeHeadText(const char* text, std::size_t length) {
  if (text == nullptr) return length == 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\r' || text[i] == '\n' || text[i] == '\0') return false;
  }
  return true;
}

std::string BuildCommandHead(const char* target, std::size_t targetLength, bool withBody,
                             DWORD bodyLength, const std::string& hostHeader) {
  // A line break or NUL inside the target or the host would end the request line early and
  // let the rest of the text pass as headers of its own: no head is built for it.
  if (target == nullptr || targetLength == 0 || !IsSafeHeadText(target, targetLength) ||
      !IsSafeHeadText(hostHeader.data(), hostHeader.size())) {
    return std::string();
  }
  std::string head;
  head.reserve(320 + targetLength + hostHeader.size());
  head += "GET ";
  head.append(target, targetLength);
  head += " HTTP/1.1\r\nAccept: */* \r\nAccept-Language: zh-tw\r\n";
  if (withBody) {
    head += "Content-Length: ";
    head += std::to_string(bodyLength);
    head += "\r\n";
  }
  head +=
      "Accept-Encoding: gzip, deflate\r\n"
      "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)\r\n";
  head += "Host: ";
  head += hostHeader;
  head += "\r\nConnection: Keep-Alive\r\n\r\n";
  return head;
}

bool ParseReplyHead(const char* data, std::size_t length, ReplyHead& out) {
  out = ReplyHead{};
  if (data == nullptr) return false;
  const std::size_t end = FindHeadEnd(data, length);
  if (end == std::string::npos) return false;
  out.headLength = end + 4;
  const char* p = data;
  const char* headStop = data + end + 2;  // keeps the CR LF of the last header line

  // Status line: the text between its first and second blank.
  const char* lineEnd = p;
  while (lineEnd < headStop && *lineEnd != '\r' && *lineEnd != '\n') ++lineEnd;
  out.status = StatusOfLine(p, lineEnd);

  // Header lines.
  static const char kName[] = "CONTENT-LENGTH";
  constexpr std::size_t kNameLen = sizeof kName - 1;
  const char* line = lineEnd;
  while (line < headStop) {
    while (line < headStop && (*line == '\r' || *line == '\n')) ++line;
    const char* e = line;
    while (e < headStop && *e != '\r' && *e != '\n') ++e;
    if (static_cast<std::size_t>(e - line) > kNameLen) {
      bool match = true;
      for (std::size_t i = 0; i < kNameLen && match; ++i) match = Upper(line[i]) == kName[i];
      const char* q = line + kNameLen;
      while (match && q < e && IsBlank(*q)) ++q;
      if (match && q < e && *q == ':') {
        ++q;
        while (q < e && IsBlank(*q)) ++q;
        std::size_t digits = 0;
        out.contentLength = ReadDecimal(q, e, &digits);
        out.hasContentLength = true;
        if (digits == 0) out.contentLength = 0;
        break;
      }
    }
    line = e;
  }
  return true;
}

int IsIPAddressString(const std::string& text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || c == '.')) return 1;
  }
  return 2;
}

void SetPendingWebPort(WORD port) {
  std::lock_guard<std::mutex> lock(g_pendingMutex);
  g_wNewWebPort = port;
  g_fWebPortChanged = true;
  g_pendingOwner = std::this_thread::get_id();
}

void SetPendingServer(const std::string& dottedAddress) {
  std::lock_guard<std::mutex> lock(g_pendingMutex);
  g_strNewServer = dottedAddress;
  g_fServerChanged = true;
  g_pendingOwner = std::this_thread::get_id();
}

void ClearPendingNetworkChange() {
  std::lock_guard<std::mutex> lock(g_pendingMutex);
  g_fWebPortChanged = false;
  g_fServerChanged = false;
}

bool HasPendingNetworkChange() {
  std::lock_guard<std::mutex> lock(g_pendingMutex);
  return g_fWebPortChanged || g_fServerChanged;
}

namespace {

// The exchange of one command's target and body; the request's overload checks its session
// first. `targetLength` bytes of `target` are sent (0: up to the terminating zero).
// `outcome` receives what became of it.
int SendTarget(std::uint8_t command, const char* target, std::size_t targetLength,
               const std::uint8_t* body, DWORD bodyLength, CgiReplyRecord* reply,
               std::uint8_t* replyBuffer, std::size_t replyCapacity, DWORD* replyLength,
               WORD sendTimeoutSec, WORD recvTimeoutSec, WORD flag, SendOutcome& outcome) {
  outcome = SendOutcome::NotSent;
  if (target == nullptr || g_lpSession == nullptr) return 0;
  if (plat::RequestsCut()) {  // the program's end has begun: nothing goes out
    TraceRequest("not sent: the program ends");
    return 0;
  }
  if (targetLength == 0) targetLength = std::strlen(target);
  if (targetLength == 0) return 0;
  if (body == nullptr) bodyLength = 0;
  ::CSettingINI& settings = g_lpSession->CSettingINI;

  std::string request =
      BuildCommandHead(target, targetLength, body != nullptr, bodyLength, g_strLocalIP.Get());
  if (request.empty()) return 0;  // a line break or NUL in the target: nothing is sent
  if (body != nullptr && bodyLength > 0)
    request.append(reinterpret_cast<const char*>(body), bodyLength);

  const std::string server = settings.m_strServerName.Get();
  if (server.empty() || !IsSafeHeadText(server.data(), server.size())) return 0;
  const WORD port = settings.m_wWebPort.load();
  CSockAddr address;
  if (IsIPAddressString(server) == 2) {
    address = CSockAddr(server.c_str(), port);
  } else {
    try {
      address = CBlockingSocket::GetHostByName(server.c_str(), port);
    } catch (const CBlockingSocketException&) {
      return 0;
    }
    if (command == CGI_LOGIN) {
      // Later connections (the stream among them) use the dotted address; the name is kept
      // so a failed login can put it back.
      settings.m_szHostName.Set(server);
      settings.m_strServerName = address.DottedText();
    }
  }

  const ExchangeResult r =
      RunExchange(address, command, request, replyBuffer, replyCapacity, replyBuffer != nullptr,
                  (flag & kSendFlagTruncateReply) != 0, sendTimeoutSec, recvTimeoutSec,
                  [&settings] { ApplyPendingNetworkChange(settings); });
  switch (r.kind) {
    case Exchange::Sent:
      outcome = SendOutcome::Answered;
      return 1;
    case Exchange::Refused:
      // 202 is the recorder's busy reply: like every status but 200 a failure of the request.
      outcome = r.status == 202 ? SendOutcome::Busy : SendOutcome::Refused;
      if (reply) reply->dwStatus = static_cast<DWORD>(r.status);
      return 0;
    case Exchange::Replied:
      outcome = SendOutcome::Answered;
      if (replyLength) *replyLength = r.bodyLength;
      return 1;
    case Exchange::Failed:
      outcome = r.wrote ? SendOutcome::Unanswered : SendOutcome::NotSent;
      break;
  }
  return 0;
}

thread_local SendOutcome t_lastOutcome = SendOutcome::Answered;
thread_local std::uint64_t t_sendCount = 0;
thread_local int t_lastRefusedStatus = 0;
thread_local bool t_lastCheckTaken = false;

// What the check of a session told of it.
enum class SessionCheck { Taken, Refused, Busy, NoAnswer };

// Whether the recorder still takes `session`: a read in it (the device information). Taken:
// answered with 200 (the reply's content is not used); Busy: answered 202; Refused: answered
// with any other status; NoAnswer: no whole status line came, or the check could not be sent.
SessionCheck CheckSession(const RecorderSession& session, WORD timeoutSec) {
  const CCgiRequest check = SessionCheckRequest(session);
  CgiReplyRecord status{};
  std::uint8_t reply[1024];
  DWORD length = 0;
  SendOutcome outcome = SendOutcome::NotSent;
  const int answered =
      SendTarget(check.Command(), check.GetUrl(), check.GetLength(), nullptr, 0, &status, reply,
                 sizeof reply, &length, timeoutSec, timeoutSec, kSendFlagTruncateReply, outcome);
  if (answered != 0) return SessionCheck::Taken;
  if (outcome == SendOutcome::Busy) return SessionCheck::Busy;
  return outcome == SendOutcome::Refused ? SessionCheck::Refused : SessionCheck::NoAnswer;
}

}  // namespace

int ZududSendCommand(const CCgiRequest& request, const std::uint8_t* body, DWORD bodyLength,
                     CgiReplyRecord* reply, std::uint8_t* replyBuffer, std::size_t replyCapacity,
                     DWORD* replyLength, WORD sendTimeoutSec, WORD recvTimeoutSec, WORD flag) {
  t_lastRefusedStatus = 0;
  t_lastCheckTaken = false;
  ++t_sendCount;
  if (g_lpSession && g_lpSession->f_LinkOff.load() != 0 && !plat::RequestsAreTheEndsOwn()) {
    TraceRequest("not sent: the link is switched off (LNK)");
    t_lastOutcome = SendOutcome::NotSent;
    return 0;
  }
  const RecorderSession* session = request.Session();
  if (session && !session->StillConfirmed()) {
    TraceRequest("not sent: the session's recorder is not confirmed");
    t_lastOutcome = SendOutcome::NotSent;
    return 0;
  }
  CgiReplyRecord status{};
  CgiReplyRecord* record = reply ? reply : &status;
  SendOutcome outcome = SendOutcome::NotSent;
  const int sent = SendTarget(request.Command(), request.GetUrl(), request.GetLength(), body,
                              bodyLength, record, replyBuffer, replyCapacity, replyLength,
                              sendTimeoutSec, recvTimeoutSec, flag, outcome);
  if (outcome == SendOutcome::Refused || outcome == SendOutcome::Busy)
    t_lastRefusedStatus = static_cast<int>(record->dwStatus);
  // Refused for its session? Only the recorder's answer to a read in that session tells a
  // refused request from a session it no longer takes (the device information refused is its
  // own check).
  if (!sent && outcome == SendOutcome::Refused && session && record->dwStatus == 401 &&
      g_lpSession && session->Id() == GetSessionId()) {
    const std::string path(CgiCommandPath(request.Command()));
    const SessionCheck check =
        request.Command() == CGI_GETDEVICEINFO
            ? SessionCheck::Refused
            : CheckSession(*session, std::min<WORD>(recvTimeoutSec, kSessionCheckTimeoutSec));
    switch (check) {
      case SessionCheck::Taken:
        TraceRequest("refused in a session the recorder still takes: " + path);
        t_lastCheckTaken = true;
        break;
      case SessionCheck::Busy:
        // The recorder said it is busy, not that the session is gone: nothing is cut.
        TraceRequest("refused, and the check of its session was answered busy (202): " + path);
        outcome = SendOutcome::Busy;
        break;
      case SessionCheck::NoAnswer:
        // Nothing is known of the session (also a check the program's end cut short): nothing
        // is cut, and the request is told as one without an answer.
        TraceRequest("refused, and the check of its session got no answer: " + path);
        outcome = SendOutcome::Unanswered;
        t_lastRefusedStatus = 0;
        break;
      case SessionCheck::Refused:
        if (session->StillConfirmed())
          RecorderIdentityStore(*g_lpSession).Cut("a request refused for its session");
        outcome = SendOutcome::SessionRefused;
        break;
    }
  }
  t_lastOutcome = outcome;
  return sent;
}

bool TieToTheLink(CBlockingSocket& socket) {
  if (plat::RequestsAreTheEndsOwn()) return true;
  SessionRecord* app = g_lpSession;
  return app == nullptr || app->TieToTheLink(socket);
}

UntracedRequests::UntracedRequests() { ++t_untraced; }

UntracedRequests::~UntracedRequests() { --t_untraced; }

SendOutcome LastSendOutcome() { return t_lastOutcome; }

int LastRefusedStatus() { return t_lastRefusedStatus; }

bool LastSessionCheckTaken() { return t_lastCheckTaken; }

std::uint64_t SendCount() { return t_sendCount; }

SendOutcome OutcomeSince(std::uint64_t count) {
  return t_sendCount == count ? SendOutcome::NotSent : t_lastOutcome;
}
