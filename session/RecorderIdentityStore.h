// The writer of the recorder identity (session/RecorderIdentity.h): the login's store of a
// reply, the confirmation by the device information, the cuts. Session code only (the login,
// the re-login, the stream, the request function) and tests; the windows read the identity
// and take sessions from SessionFor, they never set it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "session/RecorderIdentity.h"

class SessionRecord;

class RecorderIdentityStore {
 public:
  explicit RecorderIdentityStore(SessionRecord& record) : record_(record) {}

  // A login reply: the four as a whole, unconfirmed until the device information answers in
  // its session (Confirm).
  void StoreLoginReply(const RecorderIdentity& identity);
  // The session of the login reply just stored, for the device information that confirms it
  // (and what the login reads before it); its requests go only while no cut and no other
  // login came since. Nothing when no login reply waits for its device information.
  std::optional<RecorderSession> LoginSession() const;
  // The device information answered in `login`'s session: the identity stands (nothing when a
  // cut or another login came in between).
  void Confirm(const RecorderSession& login);
  // The connection that confirmed the identity is gone (`why` goes to the trace): nothing is
  // sent until a login reply and the device information confirm who answers.
  void Cut(const char* why);

  // One part at a time (tests, and the login of a record-less run): the confirmation stays as
  // it is.
  void SetSessionId(const std::string& id);
  void SetProductID(const std::string& id);
  void SetFWVersion(const std::string& v);
  void SetRecorder(const RecorderIdentity& identity);

 private:
  SessionRecord& record_;
};

// The session identifier beside the record (g_szSessionCookie), set without a record.
void SetSessionIdOfNoRecord(const std::string& id);
