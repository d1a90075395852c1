// The failure messages the program shows for a request that failed, as the tests expect them:
// the failure's own text and the line for what the reply said.
#pragma once
#include <string>

#include "session/Command.h"
#include "session/RecorderIdentity.h"

namespace failtest {

// `failure` for a request the recorder answered with another status than 200: the fake
// recorder's failed commands (500) by default. `sessionStands` for a 401 whose check of the
// session the recorder answered.
inline std::string Refused(const std::string& failure, int status = 500,
                           bool sessionStands = false) {
  return failure + "\n" +
         OutcomeNote(SendOutcome::Refused, RecorderAnswer::Confirmed, status, sessionStands);
}

// `failure` for a request of APPLY the recorder refused with `status`, the page it came from
// named by its title in the sheet's tree.
inline std::string RefusedPage(const std::string& failure, const std::string& title,
                               int status = 500, bool sessionStands = false) {
  return failure + "\n" + title + ": " +
         OutcomeNote(SendOutcome::Refused, RecorderAnswer::Confirmed, status, sessionStands);
}

// The box of an APPLY stopped by a request the recorder did not take while its session
// stands: `box` (the failure and what the reply said), then that the edits wait.
inline std::string ApplyStopped(const std::string& box) {
  return box + "\nNothing more was sent: the settings stay on the pages for the next APPLY.";
}

// The box of an APPLY whose requests refused with a status while the session stands are all it
// kept: `box` (the failure and, for each refused page, its title and what its reply said), then
// that the refused edits wait.
inline std::string ApplyRefused(const std::string& box) {
  return box + "\nWhat the recorder refused stays on its page for the next APPLY.";
}

// `failure` for a request that was not sent while another recorder answers (or none could be
// reached).
inline std::string NothingSent(const std::string& failure) {
  return failure + "\n" + OutcomeNote(SendOutcome::NotSent, RecorderAnswer::Another, 0, false);
}

}  // namespace failtest
