// Which recorder the client talks to: its MAC address, model, firmware and the session of the
// login that named it. The record keeps one (SessionRecord::Recorder), set as a whole where a
// login reply is stored and read as a whole under one lock, so a session identifier is never
// paired with another recorder's MAC, model or firmware.
//
// Every decision "is this still the same recorder" is taken against it: the re-login's name
// read (against the recorder the main window was built and named for), the sections kept
// across a login, the windows opened for a recorder (the configuration sheet, the colour popup
// and every window opened from them or from the main window) and every command such a window
// sends, just before it goes out (SessionFor).
#pragma once
#include <optional>
#include <string>

struct RecorderIdentity {
  std::string mac;  // the first 12 characters of the login reply's MAC address
  std::string productId;
  std::string firmware;
  std::string sessionId;

  bool operator==(const RecorderIdentity&) const = default;
  // The same recorder: MAC, model and firmware equal (the session aside: the same recorder
  // after a stream cut or the LNK key answers with a new one).
  bool SameRecorderAs(const RecorderIdentity& other) const {
    return mac == other.mac && productId == other.productId && firmware == other.firmware;
  }
  // "K41R, MAC 00112233AABB, firmware 1100" ("?" for a part not known).
  std::string Text() const;
};

// The recorder the record's last login named (empty without a record).
RecorderIdentity CurrentRecorder();

// The session a command of a window opened for `openedFor` goes out in: the current one while
// the recorder that answers is that recorder (MAC, model, firmware), nothing otherwise. The
// current identity is read once, so the session answered belongs to the recorder compared.
std::optional<std::string> SessionFor(const RecorderIdentity& openedFor);

// What differs between two recorders, in the order model, MAC, firmware: "another model and
// another firmware". It names no part's value of the recorder that answered (that one may be
// gone again by the time it is read). Empty when they are the same recorder.
std::string RecorderChange(const RecorderIdentity& was, const RecorderIdentity& now);

// The message of a command refused because another recorder answers than the one its window
// was opened for; `what` names the command ("CLEAR SERVER LOG"). It says what changed, as the
// record's identity says it now.
std::string OtherRecorderRefusal(const std::string& what, const RecorderIdentity& openedFor);
