#include "session/RecorderIdentity.h"

#include "core/StringIds.h"
#include "core/Strings.h"
#include "session/Command.h"
#include "session/SessionRecord.h"

#include <vector>

namespace {
std::string Part(const std::string& s) { return s.empty() ? std::string("?") : s; }
}  // namespace

std::string RecorderIdentity::Text() const {
  return Part(productId) + ", MAC " + Part(mac) + ", firmware " + Part(firmware);
}

namespace {
// The record's identity with its confirmation; without a record, nobody's, standing (its
// requests go nowhere: the request function needs the record).
SessionRecord::RecorderState StateNow() {
  SessionRecord* app = g_lpSession;
  return app ? app->RecorderNow() : SessionRecord::RecorderState{{}, 0, true, false};
}
}  // namespace

bool RecorderSession::StillConfirmed() const {
  if (kind_ == Kind::Test) return true;
  const SessionRecord::RecorderState now = StateNow();
  if (kind_ == Kind::HandedOut)
    return now.epoch == epoch_ && now.confirmed && now.identity.SameRecorderAs(recorder_);
  if (now.epoch != epoch_ || now.identity.sessionId != id_) return false;
  return now.confirmed || (kind_ == Kind::Login && now.loginPending);
}

RecorderIdentity CurrentRecorder() {
  SessionRecord* app = g_lpSession;
  return app ? app->Recorder() : RecorderIdentity{};
}

std::optional<RecorderSession> SessionFor(const RecorderIdentity& openedFor) {
  SessionRecord::RecorderState now = StateNow();
  if (!now.confirmed || !now.identity.SameRecorderAs(openedFor)) return std::nullopt;
  std::string id = now.identity.sessionId;
  return RecorderSession(std::move(id), std::move(now.identity), now.epoch,
                         RecorderSession::Kind::Checked);
}

std::optional<RecorderSession> SessionHandedOut(const RecorderIdentity& openedFor, std::string id) {
  SessionRecord::RecorderState now = StateNow();
  if (!now.confirmed || !now.identity.SameRecorderAs(openedFor)) return std::nullopt;
  return RecorderSession(std::move(id), std::move(now.identity), now.epoch,
                         RecorderSession::Kind::HandedOut);
}

RecorderAnswer WhoAnswers(const RecorderIdentity& openedFor) {
  const SessionRecord::RecorderState now = StateNow();
  // A login reply that named another recorder is that recorder's own word: its windows close
  // even before its device information came.
  if (!now.identity.SameRecorderAs(openedFor)) return RecorderAnswer::Another;
  return now.confirmed ? RecorderAnswer::Confirmed : RecorderAnswer::NotConfirmed;
}

std::optional<RecorderSession> WindowSession() {
  SessionRecord* app = g_lpSession;
  if (!app || app->f_StreamAwaited.load() != 0 || app->f_LinkOff.load() != 0) return std::nullopt;
  return SessionFor(app->windowRecorder.Get());
}

RecorderAnswer WindowAnswer() {
  SessionRecord* app = g_lpSession;
  if (!app) return RecorderAnswer::Another;
  const RecorderAnswer who = WhoAnswers(app->windowRecorder.Get());
  // Its own recorder answered a re-login whose stream is not asked for yet: not yet the keys'.
  if (who == RecorderAnswer::Confirmed && app->f_StreamAwaited.load() != 0)
    return RecorderAnswer::NotConfirmed;
  return who;
}

std::string RecorderChange(const RecorderIdentity& was, const RecorderIdentity& now) {
  std::vector<std::string> parts;
  if (was.productId != now.productId) parts.push_back("another model");
  if (was.mac != now.mac) parts.push_back("another MAC");
  if (was.firmware != now.firmware) parts.push_back("another firmware");
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i)
    text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return text;
}

std::string OtherRecorderRefusal(const std::string& what, const RecorderIdentity& openedFor) {
  const std::string change = RecorderChange(openedFor, CurrentRecorder());
  return "Another recorder answered at the address since this window was opened for " +
         openedFor.Text() + (change.empty() ? std::string() : " (" + change + ")") + ". " + what +
         " was not sent: nothing went to the recorder.";
}

namespace {

bool LinkSwitchedOff() {
  const SessionRecord* app = g_lpSession;
  return app && app->f_LinkOff.load() != 0;
}

// Whether anything asks the recorder again after a cut: the re-login runs or follows it while
// the link is on; after the operator's LNK switched it off nothing does.
std::string AskedAgainText() {
  if (LinkSwitchedOff()) return "Nothing asks it again until the link is switched on with LNK.";
  return "It is being asked again; try again once it has answered.";
}

}  // namespace

std::string LinkOffNote() {
  return "The link to the recorder is switched off: nothing was sent to it. Switch the link on "
         "with LNK first.";
}

std::string NotConfirmedNote() {
  // The recorder said who it is, and only its stream is not asked for again yet (a re-login's,
  // LNK's or a cut's): the main window's keys wait for the pictures.
  const SessionRecord* app = g_lpSession;
  if (app && !LinkSwitchedOff() && app->f_StreamAwaited.load() != 0 && app->RecorderNow().confirmed)
    return StreamAwaitedNote();
  return "The recorder that answers has not yet said who it is since the connection to it was "
         "made anew (LNK, or after a cut): nothing was sent to it. " +
         AskedAgainText();
}

std::string StreamAwaitedNote() {
  return "The recorder answered, but its pictures have not come back yet: nothing was sent to "
         "it. Try again once they run.";
}

std::string SessionRefusedNote() {
  return "The recorder refused the session this was sent in: it was not carried out, and "
         "nothing more is sent to the recorder until it says again who it is. " +
         AskedAgainText();
}

std::string OutcomeNote(SendOutcome outcome, RecorderAnswer who, int refusedStatus,
                        bool sessionStands) {
  switch (outcome) {
    case SendOutcome::Answered:
      return {};
    case SendOutcome::NotSent:
      if (LinkSwitchedOff()) return LinkOffNote();
      if (who == RecorderAnswer::NotConfirmed) return NotConfirmedNote();
      return "Nothing was sent to the recorder.";
    case SendOutcome::Unanswered:
      return "No answer came from the recorder: it may have carried this out.";
    case SendOutcome::Refused:
      // Only a 401 whose check the recorder answered says anything of the session.
      return RefusedNote(refusedStatus, sessionStands);
    case SendOutcome::SessionRefused:
      return SessionRefusedNote();
    case SendOutcome::Busy:
      return BusyNote(refusedStatus);
  }
  return {};
}

std::string RefusedNote(int refusedStatus, bool sessionStands) {
  return "The recorder refused this request" +
         (refusedStatus != 0 ? " (status " + std::to_string(refusedStatus) + ")" : std::string()) +
         ": it was not carried out." + (sessionStands ? " The session stands." : "");
}

std::string BusyNote(int refusedStatus) {
  // Busy is the request's own reply, or that of the check of its session after a 401.
  if (refusedStatus != 0 && refusedStatus != 202)
    return "The recorder refused this request (status " + std::to_string(refusedStatus) +
           ") and, asked whether the session stands, answered that it is busy (status 202): "
           "this was not carried out. Try again later.";
  return "The recorder is busy (status 202): this was not carried out. Try again later.";
}

std::string FailureHeading(const std::string& failure, SendOutcome outcome) {
  if (outcome == SendOutcome::Answered || outcome == SendOutcome::Unanswered) return failure;
  if (failure != LoadStr(IDS_SEND_COMMAND_TIMEOUT)) return failure;
  return LoadStr(IDS_SEND_COMMAND_FAILED);
}

std::string WithOutcomeNote(const std::string& failure, SendOutcome outcome, RecorderAnswer who,
                            int refusedStatus, bool sessionStands) {
  const std::string note = OutcomeNote(outcome, who, refusedStatus, sessionStands);
  return note.empty() ? failure : FailureHeading(failure, outcome) + "\n" + note;
}
