// Which recorder the client talks to: its MAC address, model, firmware and the session of the
// login that named it. The record keeps one (SessionRecord::Recorder), set as a whole where a
// login reply is stored and read as a whole under one lock, so a session identifier is never
// paired with another recorder's MAC, model or firmware.
//
// Every decision "is this still the same recorder" is taken against it: the re-login's name
// read (against the recorder the main window was built and named for), the sections kept
// across a login, the windows opened for a recorder (the configuration sheet, the colour popup
// and every window opened from them or from the main window) and every command such a window
// sends, just before it goes out (SessionFor).
//
// The identity stands only while the connection that confirmed it lives. A cut (the stream
// lost, a request refused for its session, a re-login begun) and every login reply stored
// leave it unconfirmed until the recorder's device information answers in the login's session
// (session/RecorderIdentityStore.h); meanwhile SessionFor gives no session, so nothing is sent
// to whatever answers at the address, even with the same session identifier.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

struct RecorderIdentity {
  std::string mac;  // the first 12 characters of the login reply's MAC address
  std::string productId;
  std::string firmware;
  std::string sessionId;

  bool operator==(const RecorderIdentity&) const = default;
  // The same recorder: MAC, model and firmware equal (the session aside: the same recorder
  // after a stream cut or the LNK key answers with a new one).
  bool SameRecorderAs(const RecorderIdentity& other) const {
    return mac == other.mac && productId == other.productId && firmware == other.firmware;
  }
  // "K41R, MAC 00112233AABB, firmware 1100" ("?" for a part not known).
  std::string Text() const;
};

// A session the identity's check vouched for. Only SessionFor makes one (and the login's own
// exchange, for the device information that confirms it), and every command that carries a
// session takes this type, so no command can go out in a session nobody checked. A request
// in it is sent only while the connection that confirmed it lives (StillConfirmed).
class RecorderSession {
 public:
  const std::string& Id() const { return id_; }
  // The recorder the session was checked for.
  const RecorderIdentity& Recorder() const { return recorder_; }
  // No cut and no login since the check (a login's own session: no cut and no other login
  // since its reply was stored).
  bool StillConfirmed() const;

 private:
  enum class Kind : std::uint8_t { Checked, Login, HandedOut, Test };
  RecorderSession(std::string id, RecorderIdentity recorder, std::uint64_t epoch, Kind kind)
      : id_(std::move(id)), recorder_(std::move(recorder)), epoch_(epoch), kind_(kind) {}
  friend std::optional<RecorderSession> SessionFor(const RecorderIdentity& openedFor);
  friend std::optional<RecorderSession> SessionHandedOut(const RecorderIdentity& openedFor,
                                                         std::string id);
  friend class RecorderIdentityStore;       // the login's own session
  friend struct RecorderSessionTestAccess;  // tests/support: requests built without a record

  std::string id_;
  RecorderIdentity recorder_;
  std::uint64_t epoch_ = 0;
  Kind kind_ = Kind::Checked;
};

// The recorder the record's last login named (empty without a record).
RecorderIdentity CurrentRecorder();

// The session a command of a window opened for `openedFor` goes out in: the current one while
// the recorder that answers is that recorder (MAC, model, firmware) and the connection that
// confirmed it lives; nothing otherwise. The current identity is read once, so the session
// answered belongs to the recorder compared.
std::optional<RecorderSession> SessionFor(const RecorderIdentity& openedFor);

// A session the recorder handed out to a login of the caller's own that the record did not
// store (the firmware upload asks that way who answers before it sends anything), checked as
// SessionFor checks: given only while the record's recorder is `openedFor`, confirmed, and
// standing only while the connection that confirmed it lives (no cut, no other login since).
std::optional<RecorderSession> SessionHandedOut(const RecorderIdentity& openedFor, std::string id);

// What answers at the address for a window opened for `openedFor`: its recorder, confirmed;
// nothing confirmed yet (after a cut, until a login reply and the device information name the
// recorder: a command then fails as any failed request, nothing sent, and the window stays);
// or another recorder (its login named another MAC, model or firmware: the window closes).
enum class RecorderAnswer { Confirmed, NotConfirmed, Another };
RecorderAnswer WhoAnswers(const RecorderIdentity& openedFor);

// The main window's keys and the alarm's channel switch: the session of the recorder the window
// was built for (SessionRecord::windowRecorder), while it answers, confirmed, no re-login waits
// for its stream (SessionRecord::f_StreamAwaited: after a re-login the stream comes back before
// a key goes out) and the operator's LNK has not switched the link off; nothing otherwise.
std::optional<RecorderSession> WindowSession();
// What answers for the recorder the main window was built for (WhoAnswers of it; NotConfirmed
// while a re-login that confirmed it waits for its stream).
RecorderAnswer WindowAnswer();

// What differs between two recorders, in the order model, MAC, firmware: "another model and
// another firmware". It names no part's value of the recorder that answered (that one may be
// gone again by the time it is read). Empty when they are the same recorder.
std::string RecorderChange(const RecorderIdentity& was, const RecorderIdentity& now);

// The message of a command refused because another recorder answers than the one its window
// was opened for; `what` names the command ("CLEAR SERVER LOG"). It says what changed, as the
// record's identity says it now.
std::string OtherRecorderRefusal(const std::string& what, const RecorderIdentity& openedFor);

// The line a failure message adds when a command was not sent because the operator's LNK
// switched the link off.
std::string LinkOffNote();
// The line a failure message adds when a command was not sent because the recorder that
// answers was not confirmed yet (LNK switched the link on again, a cut, a re-login under way);
// StreamAwaitedNote once the recorder has said who it is and only the stream the main window's
// keys wait for is not asked for yet.
std::string NotConfirmedNote();
std::string StreamAwaitedNote();
// The line a failure message adds when its request went in a session the recorder no longer
// takes (refused with 401, and the check of the session refused too): it was not carried out,
// the identity is cut and the recorder is asked again who it is.
std::string SessionRefusedNote();
// Both end with whether the recorder is being asked again: it is while the link is on (a
// re-login runs or follows the cut); after the operator's LNK switched it off nothing asks
// until LNK is pressed, and the note says so.

// The line a failure message adds for what the reply to its request said (session/Command.h:
// OutcomeSince, read right after the request on the thread that sent it); `who` is what
// answers for the window the request was sent for, `refusedStatus` the refusal's status
// (LastRefusedStatus) and `sessionStands` whether the recorder's answer to the check of its
// session after a 401 confirmed the session (LastSessionCheckTaken, read with them). Refused:
// RefusedNote, which says "The session stands." only when `sessionStands`; Busy: BusyNote;
// SessionRefused: SessionRefusedNote; Unanswered: no answer came, it may have been carried
// out; NotSent: nothing was sent (LinkOffNote while the link is switched off, NotConfirmedNote
// while no recorder is confirmed). Empty for
// Answered (the reply itself was wrong; the message says that).
enum class SendOutcome;
std::string OutcomeNote(SendOutcome outcome, RecorderAnswer who, int refusedStatus,
                        bool sessionStands);
// A refusal's line: the recorder refused the request (its status), it was not carried out;
// "The session stands." only when `sessionStands` (the record's session, whose 401 a check
// answered; another status is no word on the session) and nothing at all of the session
// otherwise.
std::string RefusedNote(int refusedStatus, bool sessionStands);
// A busy recorder's line (status 202): the request was not carried out, try again later; with
// the request's own refusal when the 202 answered the check of its session after it (a
// `refusedStatus` other than 202 and 0).
std::string BusyNote(int refusedStatus);
// The heading a failure message with that line opens with: `failure` itself, but never a
// time-out above a line that says something else: "Send command timeout" (IDS_SEND_COMMAND_TIMEOUT)
// stays only for Unanswered (and Answered, which adds no line) and becomes the neutral
// IDS_SEND_COMMAND_FAILED for a refusal, a busy recorder, a refused session or nothing sent.
std::string FailureHeading(const std::string& failure, SendOutcome outcome);
// A failure message (its FailureHeading) with that line below it (the message alone when
// there is none).
std::string WithOutcomeNote(const std::string& failure, SendOutcome outcome, RecorderAnswer who,
                            int refusedStatus, bool sessionStands);
