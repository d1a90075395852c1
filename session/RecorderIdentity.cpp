#include "session/RecorderIdentity.h"

#include "session/SessionRecord.h"

#include <vector>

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
  std::vector<std::string> parts;
  if (was.productId != now.productId) parts.push_back("another model");
  if (was.mac != now.mac) parts.push_back("another MAC");
  if (was.firmware != now.firmware) parts.push_back("another firmware");
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i)
    text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return text;
}

std::string OtherRecorderRefusal(const std::string& what, const RecorderIdentity& openedFor) {
  const std::string change = RecorderChange(openedFor, CurrentRecorder());
  return "Another recorder answered at the address since this window was opened for " +
         openedFor.Text() + (change.empty() ? std::string() : " (" + change + ")") + ". " + what +
         " was not sent: nothing went to the recorder.";
}
