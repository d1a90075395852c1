// What a transfer's dialog tells the recorder when it closes before the transfer ended (the
// network backup's cancel, the firmware upload's cancel): only the recorder the dialog was
// opened for, in that recorder's session at the time it goes out, or in the transfer's own
// session while that still stands (the firmware upload's). Closed by the operator, the
// request goes now, within its ordinary bounds; closed by the program's end (a shut-down
// signal), it is left to the end's last step, after the recordings and the settings, within
// kTellTheRecorderBoundSec to send and as long to read, so a recorder gone with the network
// holds nothing of those.
#pragma once
#include <functional>
#include <string>

#include "engine/ExitShutdown.h"
#include "platform/types.h"
#include "session/RecorderIdentity.h"

// Sends the request in `session` with `boundSec` to send and as long to read; answers whether
// the recorder answered it (at the end an unanswered one leaves a trace line).
using TellTheRecorderSend =
    std::function<bool(const RecorderSession& session, plat::WORD boundSec)>;

// The bound of each such request's entry in the end's last step: its send and its read.
inline constexpr int kTellTheRecorderEntryBoundMs = 2000 * kTellTheRecorderBoundSec;

// Now, or at the end when the program's end has begun (a signal's close of the dialog, or a
// close the GUI thread made before it read the signal: a request now would be cut). `what`
// names it in the trace.
void TellTheRecorderNowOrAtTheEnd(const char* what, const RecorderIdentity& openedFor,
                                  TellTheRecorderSend send);
// At the end's last step, whatever closed the dialog (its stop by the end itself).
void TellTheRecorderAtTheEnd(const char* what, const RecorderIdentity& openedFor,
                             TellTheRecorderSend send);

// The same in a session of the transfer's own (the firmware upload's, handed out to its own
// login): the request goes in it, and only while it still stands.
void TellTheRecorderNowOrAtTheEnd(const char* what, const RecorderSession& session,
                                  TellTheRecorderSend send);
void TellTheRecorderAtTheEnd(const char* what, const RecorderSession& session,
                             TellTheRecorderSend send);

// The work of an entry of the end's last step in the transfer's own session, for a dialog that
// arms that entry itself (the firmware upload's, whose cancel is owed until the recorder took
// the whole image): the request goes only while `session` still stands; what was not sent or
// not answered leaves a trace line. On the step's thread, whose requests are the end's own.
void TellTheRecorderInTheEndsLastStep(const std::string& what, const RecorderSession& session,
                                      const TellTheRecorderSend& send);
