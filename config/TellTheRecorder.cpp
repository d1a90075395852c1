#include "config/TellTheRecorder.h"

#include <optional>
#include <string>
#include <utility>

#include "core/TraceLog.h"
#include "engine/ExitShutdown.h"
#include "ui/SignalShutdown.h"

namespace {
constexpr plat::WORD kNowBoundSec = 15;
}  // namespace

void TellTheRecorderAtTheEnd(const char* what, const RecorderIdentity& openedFor,
                             TellTheRecorderSend send) {
  AddEndStep(EndStep::TellTheRecorder, what, 2000 * kTellTheRecorderBoundSec,
             [what = std::string(what), openedFor, send = std::move(send)] {
               std::optional<RecorderSession> session = SessionFor(openedFor);
               if (!session) {
                 TraceLog_Append("The program ends: " + what +
                                 " not sent, its recorder no longer answers at the address");
               } else if (!send(*session, static_cast<plat::WORD>(kTellTheRecorderBoundSec))) {
                 TraceLog_Append("The program ends: " + what + " sent, not answered within " +
                                 std::to_string(kTellTheRecorderBoundSec) + " s");
               }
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
