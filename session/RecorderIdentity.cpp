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

std::string RecorderChange(const RecorderIdentity& was, const RecorderIdentity& now) {
  std::string text;
  auto part = [&text](const char* name, const std::string& before, const std::string& after) {
    if (before == after) return;
    text += std::string(text.empty() ? "another " : ", another ") + name + " (" + Part(before) +
            ", now " + Part(after) + ")";
  };
  part("model", was.productId, now.productId);
  part("MAC", was.mac, now.mac);
  part("firmware", was.firmware, now.firmware);
  return text;
}

std::string OtherRecorderRefusal(const std::string& what, const RecorderIdentity& openedFor) {
  const std::string change = RecorderChange(openedFor, CurrentRecorder());
  return "Another recorder answered at the address since this window was opened for " +
         openedFor.Text() + (change.empty() ? std::string() : " (" + change + ")") + ". " + what +
         " was not sent: nothing went to the recorder.";
}
