#include "session/RecorderIdentity.h"

#include "session/SessionRecord.h"

namespace {
std::string Part(const std::string& s) { return s.empty() ? std::string("?") : s; }
}  // namespace

std::string RecorderIdentity::Text() const {
  return Part(productId) + ", MAC " + Part(mac) + ", firmware " + Part(firmware);
}

RecorderIdentity CurrentRecorder() {
  SessionRecord* app = g_lpSession;
  return app ? app->Recorder() : RecorderIdentity{};
}

std::optional<std::string> SessionFor(const RecorderIdentity& openedFor) {
  RecorderIdentity now = CurrentRecorder();
  if (!now.SameRecorderAs(openedFor)) return std::nullopt;
  return std::move(now.sessionId);
}

std::string OtherRecorderRefusal(const std::string& what, const RecorderIdentity& openedFor) {
  return "Another recorder answered at the address since this window was opened for " +
         openedFor.Text() + ". " + what + " was not sent: nothing went to the recorder.";
}
