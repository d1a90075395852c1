/*
 * Writes the recorder identity held in the record. A stored login reply sets the four parts
 * together, raises the epoch and leaves the identity unconfirmed with a login pending; Confirm
 * accepts only that reply's own session; Cut raises the epoch again. Each write holds the record's
 * recorder lock, so the parts, the epoch and the flags change together for readers.
 */
#include "session/RecorderIdentityStore.h"

#include <mutex>

#include "core/TraceLog.h"
#include "session/SessionRecord.h"

void RecorderIdentityStore::StoreLoginReply(const RecorderIdentity& identity) {
  std::lock_guard<std::mutex> lock(record_.mtx_Recorder);
  record_.sz_MacAddress.Set(identity.mac);
  record_.strProductID.Set(identity.productId);
  record_.str_FWVersion.Set(identity.firmware);
  g_szSessionCookie.Set(identity.sessionId);
  // Raising the epoch makes every session taken before this reply fail StillConfirmed, which
  // compares its own epoch with the record's.
  ++record_.recorderEpoch_;
  record_.recorderConfirmed_ = false;
  record_.recorderLoginPending_ = true;
}

std::optional<RecorderSession> RecorderIdentityStore::LoginSession() const {
  const SessionRecord::RecorderState now = record_.RecorderNow();
  if (!now.loginPending) return std::nullopt;
  std::string id = now.identity.sessionId;
  return RecorderSession(std::move(id), now.identity, now.epoch, RecorderSession::Kind::Login);
}

void RecorderIdentityStore::Confirm(const RecorderSession& login) {
  std::lock_guard<std::mutex> lock(record_.mtx_Recorder);
  // A cut or a later login reply since LoginSession changed the epoch, or another session id was
  // stored since; either way nothing is confirmed.
  if (login.epoch_ != record_.recorderEpoch_ || login.id_ != g_szSessionCookie.Get()) return;
  // This second raise ends the Login-kind session too, so later commands must take their sessions
  // through SessionFor.
  ++record_.recorderEpoch_;
  record_.recorderConfirmed_ = true;
  record_.recorderLoginPending_ = false;
}

void RecorderIdentityStore::Cut(const char* why) {
  {
    std::lock_guard<std::mutex> lock(record_.mtx_Recorder);
    ++record_.recorderEpoch_;
    record_.recorderLoginPending_ = false;
    // The epoch and the pending flag change on every cut, but only the cut of a confirmed identity
    // goes to the trace.
    if (!record_.recorderConfirmed_) return;
    record_.recorderConfirmed_ = false;
  }
  TraceLog_Append(std::string("recorder not confirmed: ") + why);
}

void RecorderIdentityStore::SetSessionId(const std::string& id) { record_.SetSessionId(id); }
void RecorderIdentityStore::SetProductID(const std::string& id) { record_.SetProductID(id); }
void RecorderIdentityStore::SetFWVersion(const std::string& v) { record_.SetFWVersion(v); }
void RecorderIdentityStore::SetRecorder(const RecorderIdentity& identity) {
  record_.SetRecorder(identity);
}

void SetSessionIdOfNoRecord(const std::string& id) { g_szSessionCookie.Set(id); }
