// A session for building requests in tests without a record (the builders' own tests): it
// stands for one the identity's check vouched for, and never stops standing.
#pragma once
#include <string>
#include <utility>

#include "session/RecorderIdentity.h"

struct RecorderSessionTestAccess {
  static RecorderSession Make(std::string id) {
    return RecorderSession(std::move(id), RecorderIdentity{}, 0, RecorderSession::Kind::Test);
  }
};

inline RecorderSession TestSession(std::string id) {
  return RecorderSessionTestAccess::Make(std::move(id));
}

// The session of the recorder the record names now, as a window opened for it gets it
// (SessionFor); throws when none is confirmed.
inline RecorderSession CurrentSession() { return SessionFor(CurrentRecorder()).value(); }
