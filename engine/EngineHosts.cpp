#include "engine/EngineHosts.h"

#include "core/SystemConfig.h"
#include "engine/AppRecord.h"
#include "engine/Mailbox.h"
#include "record/RecorderHost.h"
#include "session/SessionHost.h"

namespace {

// The recorders' view of the application record and the alarm list.
class AppRecorderHost final : public IRecorderHost {
 public:
  plat::HANDLE EndOfStreamEvent() override {
    return g_lpApp ? g_lpApp->h_EndofGetJpegImageEvent.load() : 0;
  }
  std::string ServerName() override { return g_lpApp ? g_lpApp->GetServerName() : std::string(); }
  std::string UserName() override {
    return g_lpApp ? g_lpApp->CSettingINI.m_strUsername.Get() : std::string();
  }
  std::string SessionId() override { return ::GetSessionId(); }
  void ClearAlarmWord() override {
    if (g_lpApp) g_lpApp->m_RTPH_Struct.m_wAlarmData.store(0);
  }
  void ClearAlarmChannelText() override {
    if (IMainWindow* w = g_lpApp ? g_lpApp->lp_MainDialog.load() : nullptr)
      w->ClearAlarmInputText();
  }
  void AlarmListSetFileName(const std::string& path) override {
    g_SystemConfig.AlarmDB_SetFileName(path);
  }
  void AlarmListSetStartTime(const RecordTime& t) override {
    const plat::WORD w[8] = {t.wYear, t.wMonth, 0, t.wDay, t.wHour, t.wMinute, t.wSecond, 0};
    g_SystemConfig.AlarmDB_SetStartTime(w);
  }
  // Called on the alarm recorder's thread, which waits for no other process: the entry is
  // handed to the list's writer thread at once. One the list cannot take stays with the alarm
  // list (traced, tried again every few seconds) and is written as soon as the list can be
  // written or by FlushPendingAlarmEntries at the program's end.
  void AlarmListAddItem(std::uint32_t frames, const std::string& serverName) override {
    g_SystemConfig.AlarmDB_HandOffItem(frames, serverName);
  }
  void ReportRecordFailure(const std::string& text) override {
    if (IMainWindow* w = g_lpApp ? g_lpApp->lp_MainDialog.load() : nullptr) w->SetStatusText(text);
  }
  void UserRecordingEnded(const std::string& text) override {
    if (IMainWindow* w = g_lpApp ? g_lpApp->lp_MainDialog.load() : nullptr)
      w->UserRecordingEnded(text);
  }
  // Told the way a manual recording that ended by itself is (the status line and a message
  // box); the record button keeps the manual recorder's state.
  void AlarmRecordingFailed(const std::string& text) override { UserRecordingEnded(text); }
  void AlarmRecordingNotListed(const std::string& text) override { UserRecordingEnded(text); }
  CRecordFrameRing* FrameRing() override { return g_lpApp ? &g_lpApp->C_RecordFrameRing : nullptr; }
};

// The session threads' requests, answered by the mailbox and the rebuild worker.
class MailboxSessionHost final : public ISessionHost {
 public:
  bool PostKernelMessage(std::int32_t code, std::uintptr_t param, plat::DWORD lockWaitMs) override {
    return ::PostKernelMessage(code, param, lockWaitMs);
  }
  bool RequestSessionRebuild(plat::DWORD waitMs) override {
    return ::RequestSessionRebuild(waitMs);
  }
};

// Never destroyed: the recorder and stream threads call them to the end of the process.
AppRecorderHost& g_appRecorderHost = *new AppRecorderHost;
MailboxSessionHost& g_mailboxSessionHost = *new MailboxSessionHost;

}  // namespace

std::string AlarmEntriesNotListedText(const std::string& failure,
                                      const std::vector<std::string>& recordings,
                                      const std::string& keptIn, const std::string& givenUp) {
  std::string names;
  for (const std::string& r : recordings) names += (names.empty() ? "" : ", ") + r;
  if (!keptIn.empty())
    return failure + "\nThese alarm recordings are kept in " + keptIn +
           " and listed at the next start: " + names;
  return failure + "\nThese alarm recordings are given up" +
         (givenUp.empty() ? std::string() : " (" + givenUp + ")") + ": " + names;
}

std::string FlushPendingAlarmEntries() {
  std::string failure, keptIn, givenUp;
  const std::vector<std::string> unlisted =
      g_SystemConfig.AlarmDB_FlushPending(&failure, &keptIn, &givenUp);
  return unlisted.empty() ? std::string()
                          : AlarmEntriesNotListedText(failure, unlisted, keptIn, givenUp);
}

namespace {

// The list's writer cannot write the list (the file's mode, its folder, a link that cannot be
// written through, a file that is not an alarm list; not another client's lock): told as an alarm
// recording that is not listed is, on the status line and in a box.
void TellAlarmListRefused(const std::string& text) {
  g_appRecorderHost.AlarmRecordingNotListed(text);
}

// The list that refused was written after all: the window's word of the refusal gives way to
// this one.
void TellAlarmListWritten(const std::string& refused, const std::string& text) {
  if (IMainWindow* w = g_lpApp ? g_lpApp->lp_MainDialog.load() : nullptr)
    w->AlarmListWrittenAfterAll(refused, text);
}

}  // namespace

void InstallEngineHosts() {
  g_SystemConfig.AlarmDB_SetRefusalReport(&TellAlarmListRefused);
  g_SystemConfig.AlarmDB_SetListedReport(&TellAlarmListWritten);
  SetApplicationRecorderHost(&g_appRecorderHost);
  SetSessionHost(&g_mailboxSessionHost);
}
