#include "config/TellTheRecorder.h"

#include <optional>
#include <utility>

#include "engine/ExitShutdown.h"
#include "ui/SignalShutdown.h"

namespace {
constexpr plat::WORD kNowBoundSec = 15;
}  // namespace

void TellTheRecorderAtTheEnd(const char* what, const RecorderIdentity& openedFor,
                             TellTheRecorderSend send) {
  AddEndStep(EndStep::TellTheRecorder, what, 2000 * kTellTheRecorderBoundSec,
             [openedFor, send = std::move(send)] {
               if (std::optional<RecorderSession> session = SessionFor(openedFor))
                 send(*session, static_cast<plat::WORD>(kTellTheRecorderBoundSec));
             });
}

void TellTheRecorderNowOrAtTheEnd(const char* what, const RecorderIdentity& openedFor,
                                  TellTheRecorderSend send) {
  if (ui::SignalShutdown::Underway()) {
    TellTheRecorderAtTheEnd(what, openedFor, std::move(send));
  } else if (std::optional<RecorderSession> session = SessionFor(openedFor)) {
    send(*session, kNowBoundSec);
  }
}

void TellTheRecorderAtTheEnd(const char* what, const RecorderSession& session,
                             TellTheRecorderSend send) {
  AddEndStep(EndStep::TellTheRecorder, what, 2000 * kTellTheRecorderBoundSec,
             [session, send = std::move(send)] {
               if (session.StillConfirmed())
                 send(session, static_cast<plat::WORD>(kTellTheRecorderBoundSec));
             });
}

void TellTheRecorderNowOrAtTheEnd(const char* what, const RecorderSession& session,
                                  TellTheRecorderSend send) {
  if (ui::SignalShutdown::Underway()) {
    TellTheRecorderAtTheEnd(what, session, std::move(send));
  } else if (session.StillConfirmed()) {
    send(session, kNowBoundSec);
  }
}
