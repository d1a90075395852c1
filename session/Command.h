// The request/response function of the recorder's CGI commands: one fresh TCP connection per
// call to the settings' server address and web port, one HTTP/1.1 GET (with a body for the
// commands that carry one), the reply head read into bounded space, status 200 only, the body
// read to its Content-Length into the caller's buffer (never past its capacity).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/types.h"
#include "session/CgiRequest.h"

class CBlockingSocket;

// Optional reply record: dwStatus receives the HTTP status of a reply whose status is not
// 200 (and is written in no other case), so a caller that clears it first can tell a refused
// reply (202: too many users) from a broken connection.
struct CgiReplyRecord {
  plat::DWORD dwReserved = 0;
  plat::DWORD dwStatus = 0;
};

// Fixed bounds of one exchange.
constexpr std::size_t kReplyHeadCapacity = 4096;  // a head that does not end within it fails
constexpr std::size_t kReplyHeadReadSize = 1460;  // at most this much per read of the head
constexpr int kReplyHeadMaxReads = 30;

// Sends a built request (its command and target, with `body` when given) and returns 1 or 0:
//  0: empty server address, empty target or a target with CR, LF or NUL; socket, resolution,
//  connect or send failure;
//     head read time-out/error/close before a whole status line; no blank line within the
//     head bounds after a status line of 200; a status other than 200 (then
//     `reply->dwStatus` = status), whether or not the rest of its head came (the status line
//     alone says the request was not answered with 200); a Content-Length larger than
//     `replyCapacity` when a reply buffer is given; a connection that breaks off before the
//     announced Content-Length has arrived (the buffer may then hold the part that came).
//     Reply length untouched.
//  1: CGI_REBOOT once the request is sent (no reply is read); a 200 reply: `*replyLength`
//     = the body bytes placed in `replyBuffer` (0 without Content-Length).
// For CGI_LOGIN to a host name the settings' server name becomes the resolved dotted
// address and the name is kept in the settings' host name. A 200 reply applies a pending
// web-port / server change (SetPendingWebPort / SetPendingServer).
// A target holding CR, LF or NUL (a user name, password, server or session identifier with a
// line break) fails with nothing sent.
// `flag`: kSendFlagTruncateReply reads no more of a reply body than `replyCapacity` holds
// (the rest is left unread and the connection closed) and answers 1 with that length, instead
// of failing a reply that does not fit. Other bits change nothing.
constexpr plat::WORD kSendFlagTruncateReply = 0x1;
// A request in a session that no longer stands (a cut or a login since its check) fails with
// nothing sent. A request refused with 401 in the current session is not yet a lost session:
// a recorder may refuse one request to an account whose session stands. The session is then
// checked with a read in it (the device information, SessionCheckRequest), and the check's
// reply decides, every time:
//  - answered: the session stands and only the request was refused (nothing is cut);
//  - refused (any status other than 200): the recorder no longer takes the session; the
//    identity is cut (session/RecorderIdentity.h), so nothing more goes out until the recorder
//    that answers is confirmed, and the re-login asks it again;
//  - answered 202 (the recorder is busy): nothing is cut, since the recorder said it is busy,
//    not that the session is gone; the request's outcome is Busy;
//  - not answered: nothing is cut and nothing is known of the session; the request's outcome
//    is Unanswered. Whether the recorder is gone is the stream's own rule.
// Nothing bounds how often a refused check cuts: what bounds a loop of refusals and logins is
// the re-login's own growing pauses and that what the program sends by itself waits for the
// stream's release.
int ZududSendCommand(const CCgiRequest& request, const std::uint8_t* body, plat::DWORD bodyLength,
                     CgiReplyRecord* reply, std::uint8_t* replyBuffer, std::size_t replyCapacity,
                     plat::DWORD* replyLength, plat::WORD sendTimeoutSec, plat::WORD recvTimeoutSec,
                     plat::WORD flag = 0);

// While the operator's LNK holds the link off (SessionRecord::f_LinkOff) a request fails with
// nothing sent, the end's own requests aside (plat::TheEndsOwnRequests): the cancels the end
// tells the recorder. Every request's socket is tied to the link before it connects
// (TieToTheLink), so LNK's switch off ends one in flight at once and nothing more of it goes out.

// Ties a socket to the recorder (made, not yet connected) to the link until it is released:
// false, and nothing tied, while the operator's LNK holds the link off; true for the end's own
// requests, which the link never holds back, and without a record.
bool TieToTheLink(CBlockingSocket& socket);

// What became of the last request this thread sent through ZududSendCommand; a failure
// message says what its reply said, not what it guesses.
enum class SendOutcome {
  Answered,        // 200
  NotSent,         // nothing went out: no session that stands, an unsafe target, no connection
  Unanswered,      // sent, but no whole reply came (or a 401 whose session check got none):
                   // the recorder may have carried it out
  Refused,         // answered with another status (LastRefusedStatus): a 401 in a session the
                   // recorder still takes, or any other refusal but 202; the session stands
  SessionRefused,  // 401, and its check refused too: the session is gone, the identity is cut
  Busy,            // the recorder is busy (its reply 202): not carried out, nothing cut. Either
                   // the request's own reply (LastRefusedStatus 202) or that of the check of
                   // its session after a 401 (LastRefusedStatus 401)
};
SendOutcome LastSendOutcome();
// How many requests this thread has sent through ZududSendCommand. A failure's outcome is
// OutcomeSince(the count read before it): NotSent when no request went out since (no session,
// or the request function gave up before sending), else LastSendOutcome().
std::uint64_t SendCount();
SendOutcome OutcomeSince(std::uint64_t count);
// The status of the last refused request of this thread (0 unless LastSendOutcome() is
// Refused, SessionRefused or Busy).
int LastRefusedStatus();
// Whether the last request of this thread was refused with 401 and the check of its session
// was answered (200): the recorder still takes that session. False for every other request,
// also for a refusal whose session is not checked (one other than the record's current session,
// such as the firmware upload's own): nothing is known of that session.
bool LastSessionCheckTaken();

// For its scope the calling thread's requests write no trace lines of their own (a request not
// sent, what the check of its session after a 401 said): a caller that sends the same request
// again and again traces what became of its tries itself, from the outcome above.
class UntracedRequests {
 public:
  UntracedRequests();
  ~UntracedRequests();
  UntracedRequests(const UntracedRequests&) = delete;
  UntracedRequests& operator=(const UntracedRequests&) = delete;
};

// The longest wait, to send and to read, for the check of a session after a 401.
constexpr plat::WORD kSessionCheckTimeoutSec = 15;

// False when text[0..length) holds a CR, LF or NUL.
bool IsSafeHeadText(const char* text, std::size_t length);

// The request head exactly as sent (without the body); the commands and the stream's video
// request share it. Empty when the target is empty or the target or host holds a CR, LF or
// NUL (such a text would split the request); every other byte is sent as it stands.
std::string BuildCommandHead(const char* target, std::size_t targetLength, bool withBody,
                             plat::DWORD bodyLength, const std::string& hostHeader);

// Parsed reply head. `headLength` counts the bytes up to and including the blank line.
struct ReplyHead {
  std::size_t headLength = 0;
  int status = 0;
  bool hasContentLength = false;
  std::uint64_t contentLength = 0;  // saturates at UINT64_MAX
};
// Looks for the end of the head ("\r\n\r\n") in `data`; false when it is not there. Then reads
// the status (the decimal text between the first and second blank of the status line) and a
// "Content-Length" header (name in any case, the value after the colon and optional blanks).
bool ParseReplyHead(const char* data, std::size_t length, ReplyHead& out);

// 2 when every character is a digit or a full stop (the empty text included), else 1.
int IsIPAddressString(const std::string& text);

// The pending network change left by the network page; applied and cleared by the next
// command of the same thread answered with 200 (other threads' replies leave it alone).
void SetPendingWebPort(plat::WORD port);
void SetPendingServer(const std::string& dottedAddress);
void ClearPendingNetworkChange();
bool HasPendingNetworkChange();
