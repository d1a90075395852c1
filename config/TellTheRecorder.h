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

#include "platform/types.h"
#include "session/RecorderIdentity.h"

// Sends the request in `session` with `boundSec` to send and as long to read; answers whether
// the recorder answered it (at the end an unanswered one leaves a trace line).
using TellTheRecorderSend =
    std::function<bool(const RecorderSession& session, plat::WORD boundSec)>;

// Now, or at the end when the program's end closed the dialog. `what` names it in the trace.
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
