// The re-login thread (ReLogin_Thread, declared in session/Threads.h): logs in again, reads
// the device information, has the main window built for the recorder that answers (it may be
// another model than before), has the stream side rebuilt, waits (bounded) for the window's
// rebuild, pauses (kReLoginReleasePauseMs) and releases the stream unless the operator's LNK
// switched the link off (the release under LNK's switch lock, SessionRecord::WhileTheLinkIsOn);
// retries without limit with a growing pause, telling the main window each step through
// WM_SHOWSTATUS. Once the program's end has begun (plat::TheEndHasBegun: a shut-down signal, the
// display's loss) it sends nothing more and ends: the login or read in flight is cut, and no
// attempt follows.
#pragma once
#include <cstdint>
#include <string>

#include "platform/types.h"

// Pauses of a failed attempt, in ms of the product's clock.
constexpr plat::DWORD kReLoginBusyPauseMs = 20000;    // after a busy (202) answer
constexpr plat::DWORD kReLoginFailPauseMs = 3000;     // before the failure is shown
constexpr plat::DWORD kReLoginRetryPauseMs = 2000;    // before the next attempt
constexpr plat::DWORD kReLoginRebuildWaitMs = 5000;   // for the rebuild worker's reply
constexpr plat::DWORD kReLoginWindowWaitMs = 5000;    // at most, for the main window's rebuild
constexpr plat::DWORD kReLoginReleasePauseMs = 2000;  // before the stream is released

// How the recorder change's message ends a manual recording's sentence when it went on in a new
// file (the re-login finished the file before), and how it is told while the operator's LNK holds
// the link off: the new file takes pictures only once the link is on again.
constexpr char kGoesOnInANewFile[] = "it goes on in a new file.";
constexpr char kGoesOnOnceTheLinkIsOn[] =
    "it goes on in a new file once the link is on again (LNK); until then it takes no picture.";
// The recordings' part of that message as it is told now: `linkOff` while the link is off.
std::string RecordingsAtSwitchAsTold(std::string text, bool linkOff);

// The back-off after `failedBefore` failed attempts: 3 s per started 2000 attempts, at most 30 s.
plat::DWORD ReLoginBackoffMs(std::uint64_t failedBefore);

// Clamps the settings' selected channel to the connected model (K41R above 16, K42R above 8,
// K43R above 4 become 0; K40R: 0 or above 2 becomes 1).
std::uint8_t ClampSelectedChannel(const std::string& productId, std::uint8_t channel);

class CSettingINI;

// The channel a login to `productId` starts on, stored as the settings' selected channel; the
// first login and every re-login take it. A K44R to K47R always shows channel 2, its own: the
// operator's channel it replaces is kept (CSettingINI::m_nOperatorChannel) and taken back,
// clamped as above, by the next login to another model, which so starts where a fresh login
// to it would.
std::uint8_t TakeStartChannel(CSettingINI& settings, const std::string& productId);
