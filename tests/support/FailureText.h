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

// `failure` for a request that was not sent while another recorder answers (or none could be
// reached).
inline std::string NothingSent(const std::string& failure) {
  return failure + "\n" + OutcomeNote(SendOutcome::NotSent, RecorderAnswer::Another, 0, false);
}

}  // namespace failtest
