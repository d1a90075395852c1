#include "config/TellTheRecorder.h"

#include <optional>
#include <string>
#include <utility>

#include "core/TraceLog.h"
#include "engine/ExitShutdown.h"
#include "platform/signals.h"

namespace {
constexpr plat::WORD kNowBoundSec = 15;

// The end's last step: sends in `session` when there is one; what was not sent (its recorder no
// longer answers, or the transfer's session is gone) or not answered leaves a trace line.
void SendAtTheEnd(const std::string& what, const std::optional<RecorderSession>& session,
                  const TellTheRecorderSend& send) {
  if (!session) {
    TraceLog_Append("The program ends: " + what +
                    " not sent, its recorder no longer answers at the address");
  } else if (!send(*session, static_cast<plat::WORD>(kTellTheRecorderBoundSec))) {
    TraceLog_Append("The program ends: " + what + " sent, not answered within " +
                    std::to_string(kTellTheRecorderBoundSec) + " s");
  }
}
}  // namespace

void TellTheRecorderAtTheEnd(const char* what, const RecorderIdentity& openedFor,
                             TellTheRecorderSend send) {
  AddEndStep(EndStep::TellTheRecorder, what, kTellTheRecorderEntryBoundMs,
             [what = std::string(what), openedFor, send = std::move(send)] {
               SendAtTheEnd(what, SessionFor(openedFor), send);
             });
}

void TellTheRecorderNowOrAtTheEnd(const char* what, const RecorderIdentity& openedFor,
                                  TellTheRecorderSend send) {
  // Once the end has begun, also before the GUI thread read the signal that began it, a request
  // now would be cut.
  if (plat::TheEndHasBegun()) {
    TellTheRecorderAtTheEnd(what, openedFor, std::move(send));
  } else if (std::optional<RecorderSession> session = SessionFor(openedFor)) {
    send(*session, kNowBoundSec);
  }
}

void TellTheRecorderAtTheEnd(const char* what, const RecorderSession& session,
                             TellTheRecorderSend send) {
  AddEndStep(EndStep::TellTheRecorder, what, kTellTheRecorderEntryBoundMs,
             [what = std::string(what), session, send = std::move(send)] {
               TellTheRecorderInTheEndsLastStep(what, session, send);
             });
}

void TellTheRecorderInTheEndsLastStep(const std::string& what, const RecorderSession& session,
                                      const TellTheRecorderSend& send) {
  SendAtTheEnd(what,
               session.StillConfirmed() ? std::optional<RecorderSession>(session) : std::nullopt,
               send);
}

void TellTheRecorderNowOrAtTheEnd(const char* what, const RecorderSession& session,
                                  TellTheRecorderSend send) {
  // Once the end has begun, also before the GUI thread read the signal that began it, a request
  // now would be cut.
  if (plat::TheEndHasBegun()) {
    TellTheRecorderAtTheEnd(what, session, std::move(send));
  } else if (session.StillConfirmed()) {
    send(session, kNowBoundSec);
  }
}
