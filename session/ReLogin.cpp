#include "session/ReLogin.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "core/Messages.h"
#include "core/Model.h"
#include "core/TraceLog.h"
#include "core/UiInterfaces.h"
#include "platform/clock.h"
#include "platform/kernel.h"
#include "platform/messages.h"
#include "platform/signals.h"
#include "session/CgiRequest.h"
#include "session/Command.h"
#include "session/ControlDeviceTable.h"
#include "session/Login.h"
#include "session/RecorderIdentityStore.h"
#include "session/SessionHost.h"
#include "session/SessionRecord.h"
#include "session/SysCfg.h"
#include "session/Threads.h"

using namespace plat;

DWORD ReLoginBackoffMs(std::uint64_t failedBefore) {
  const std::uint64_t steps = failedBefore / 2000 + 1;
  return static_cast<DWORD>(std::min<std::uint64_t>(30000, steps * 3000));
}

std::string RecordingsAtSwitchAsTold(std::string text, bool linkOff) {
  if (!linkOff) return text;
  const std::string goesOn = kGoesOnInANewFile, once = kGoesOnOnceTheLinkIsOn;
  for (std::size_t at = text.find(goesOn); at != std::string::npos;
       at = text.find(goesOn, at + once.size()))
    text.replace(at, goesOn.size(), once);
  return text;
}

std::uint8_t ClampSelectedChannel(const std::string& id, std::uint8_t ch) {
  if (id == "K41R" && ch > 16) return 0;
  if (id == "K42R" && ch > 8) return 0;
  if (id == "K43R" && ch > 4) return 0;
  if (id == "K40R" && (ch == 0 || ch > 2)) return 1;
  return ch;
}

std::uint8_t TakeStartChannel(CSettingINI& settings, const std::string& productId) {
  // The re-login thread and the main window's rebuild both take it: one at a time.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  const std::int16_t held = settings.m_nOperatorChannel.load();
  std::uint8_t channel = 0;
  if (IsModelFamilyK44(productId) || IsModelK47R(productId)) {
    if (held < 0) settings.m_nOperatorChannel = settings.m_bySelectedChannel.load();
    channel = 2;
  } else {
    channel = ClampSelectedChannel(productId, held >= 0 ? static_cast<std::uint8_t>(held)
                                                        : settings.m_bySelectedChannel.load());
    settings.m_nOperatorChannel = -1;
  }
  settings.m_bySelectedChannel = channel;
  return channel;
}

namespace {

constexpr std::size_t kReplyBufferSize = 1024;
const char kStartLoginText[] = "Start login";

void PostStatus(SessionRecord* app, int code, WPARAM wParam = 0) {
  PostMessage(app->h_MainDialogHandle.load(), WM_SHOWSTATUS, wParam, code);
}

std::uint64_t NowSeconds() { return GetTickCount64() / 1000; }

enum class Attempt { Released, Failed, Busy };

// The rebuild posted to the main window is carried out before the stream is released, so no
// picture of the new session is drawn into the window of the recorder before; bounded, for a
// GUI thread held elsewhere (the stream then starts, and the window follows when it can).
void WaitForWindowRebuild(SessionRecord* app) {
  constexpr DWORD kStepMs = 20;
  for (DWORD waited = 0; waited < kReLoginWindowWaitMs; waited += kStepMs) {
    IMainWindow* w = app->lp_MainDialog.load();
    if (!w || !w->RebuildPending()) return;
    Sleep(kStepMs);
  }
  TraceLog_Append("window rebuild not done");
}

std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Another recorder answers than the one whose pictures the open recordings hold: each is
// finished there with its index, as the operator's stop finishes it, and a manual recording
// goes on in a new file of the recorder that answers now. What became of them is left for the
// main window's message; the stream's threads are not running.
void SwitchRecordings(SessionRecord* app, const RecorderIdentity& before,
                      const RecorderIdentity& now) {
  std::string told;
  const std::string change = RecorderChange(before, now);
  const std::string of = " of " + before.Text() + " was finished there, with its index";
  // An alarm recording left open by the stream's end is finished, with its alarm-list entry,
  // when its thread is made again.
  if (app->C_AlarmRecord.m_fFileOpen.load())
    told += "The alarm recording " + FileName(app->C_AlarmRecord.CurrentPath()) + of + ".";
  std::string finished, next;
  const bool manual = app->C_UserRecord.ContinueInNewFile(finished, next) != 0;
  if (manual) {
    if (!told.empty()) told += "\n";
    // Only a file that holds a picture is named: one that ended without any is gone, and the
    // new file has none yet.
    told += finished.empty() ? "The manual recording of " + before.Text() +
                                   " had no picture yet; its empty file was removed; "
                             : "The manual recording " + FileName(finished) + of + "; ";
    told += next.empty() ? std::string("no new file could be made, so it ended there.")
                         : std::string(kGoesOnInANewFile);
  }
  if (!told.empty()) {
    TraceLog_Append("recordings finished: another recorder answered");
    app->recordingsAtSwitch.Update([&](std::string& text) {
      if (!text.empty()) text += "\n";
      text += "Another recorder answered at the address (" + change + ").\n" + told;
      return 0;
    });
  }
}

// The operator's LNK switched the link off: nothing more follows from this re-login.
bool LinkOff(const SessionRecord* app) { return app->f_LinkOff.load() != 0; }

Attempt TryOnce(SessionRecord* app) {
  app->w_LoginResult = LOGIN_RESULT_FAILED;
  CCgiRequest login(CGI_LOGIN);
  login.AddParam("Username", app->CSettingINI.m_strUsername.Get());
  login.AddParam("Password", app->CSettingINI.m_strPassword.Get());
  // From here until the device information answers, nothing goes out in any session.
  RecorderIdentityStore store(*app);
  app->f_StreamAwaited = 1;
  store.Cut("a re-login begun");
  store.SetSessionId("");
  std::uint8_t reply[kReplyBufferSize + 1];
  std::memset(reply, 0, sizeof reply);

  std::string rememberedName;
  const std::string server = app->GetServerName();
  if (IsIPAddressString(server) != 2) rememberedName = server;

  CgiReplyRecord status;
  status.dwStatus = 0;
  DWORD length = 0;
  if (!ZududSendCommand(login, nullptr, 0, &status, reply, kReplyBufferSize, &length, 20, 20)) {
    const bool busy = status.dwStatus == 202;
    app->w_LoginResult = busy ? LOGIN_RESULT_TOO_MANY_USERS : LOGIN_RESULT_FAILED;
    TraceLog_Append("login failed");
    if (!rememberedName.empty()) app->SetServerName(rememberedName);
    return busy ? Attempt::Busy : Attempt::Failed;
  }
  TraceLog_Append("login success");
  app->w_LoginResult = LOGIN_RESULT_OK;
  app->w_UserLevel = USER_LEVEL_ADMIN;
  LoginReplyValues values;
  if (ParseLoginReply(ReplyText(reply, std::min<std::size_t>(length, kReplyBufferSize)), values) !=
      LoginParseResult::Ok) {
    app->w_LoginResult = LOGIN_RESULT_FAILED;
    return Attempt::Failed;
  }
  StoreLoginReply(values, true);

  const std::string product = app->GetProductID();
  const std::string firmware = app->GetFWVersion();
  const std::uint8_t channel = TakeStartChannel(app->CSettingINI, product);

  if (IsModelFamilyK41(product) && !IsFirmwareBelow("1035", firmware)) {
    std::uint32_t caps = 0;
    if (FetchInfCapabilityFlags(caps)) app->dw_FeatureFlags = caps;
  }

  std::memset(reply, 0, sizeof reply);
  length = 0;
  TraceLog_Append("start to send get device info command");
  if (!RequestDeviceInfo(channel, reply, kReplyBufferSize, &length, 20)) {
    TraceLog_Append("Command failed");
    return Attempt::Failed;
  }
  TraceLog_Append("Command success");
  const std::string_view text = ReplyText(reply, std::min<std::size_t>(length, kReplyBufferSize));
  if (text.empty()) return Attempt::Failed;

  DeviceInfoValues dev;
  ParseDeviceInfoReply(text, DeviceInfoScope::Full,
                       RetrKeyApplies(product, firmware, app->dw_FeatureFlags.load()), product,
                       dev);
  StoreDeviceInfo(dev, DeviceInfoScope::Full);
  // The link went off during the login: the recordings stay as they are, no stream is asked for.
  if (LinkOff(app)) return Attempt::Failed;
  // The recorder the main window was built and named for, whichever login (this thread's, an
  // attempt before that stored its reply and failed, a thread before the LNK key) stored the
  // record's identity: another recorder at the address gets its own name, or none.
  const RecorderIdentity answering = app->Recorder();
  // The recorder whose pictures the open recordings hold: the one the window stands for.
  const RecorderIdentity before = app->windowRecorder.Get();
  const bool anotherRecorder = !answering.SameRecorderAs(before);
  if (anotherRecorder) {
    std::string name;
    ReadRecorderName(product, name);
    app->strDeviceName.Set(name);
    app->windowRecorder.Set(answering);
  }

  // Before the stream's threads are made again: nothing of this recorder reaches the files of
  // the one before, and the message that tells the windows closed finds what became of them.
  if (anotherRecorder && !before.mac.empty()) SwitchRecordings(app, before, answering);

  int nth = 0;
  if (IsModelFamilyK41(product) && app->by_MultiChannel.load() != 0) {
    nth = channel;
  } else if (IsModelK40R(product)) {
    nth = channel == 1 ? 0 : 1;
  }
  app->C_ControlD.MakeCurrent(CDF_VIDEO, nth);
  // The program's end began meanwhile, or the link went off: the stream is not asked for again.
  if (TheEndHasBegun() || LinkOff(app)) return Attempt::Failed;

  PostStatus(app, msg::STATUS_CONNECTED_PICTURE);
  // The recorder at the address may be another model now: the window is built for it.
  if (IMainWindow* w = app->lp_MainDialog.load()) w->RebuildForDevice();

  // No start event for threads that do not exist: an unanswered or failed rebuild is a
  // failed attempt.
  if (!SessionRequestRebuild(kReLoginRebuildWaitMs)) {
    TraceLog_Append("rebuild failed");
    return Attempt::Failed;
  }
  WaitForWindowRebuild(app);
  if (TheEndHasBegun() || LinkOff(app)) return Attempt::Failed;
  if (app->C_UserRecord.Resume()) {
    if (ISideButtonBar* bar = app->C_SideButtonBar.load()) bar->SetStates(0x20, 1);
  }
  Sleep(kReLoginReleasePauseMs);
  if (TheEndHasBegun()) return Attempt::Failed;
  // The release and LNK's switch off exclude each other: a press in the pause, or at its end,
  // releases nothing; a press after the release finds it (f_StreamReleased), so the receiver is
  // stopped and the stream side torn down.
  if (!app->WhileTheLinkIsOn([app] {
        app->f_StreamReleased = 1;
        SetEvent(app->h_StartLifeTimeEvent.load());
        SetEvent(app->h_StartToGetJpegImageEvent.load());
      }))
    return Attempt::Failed;
  TraceLog_Append("Send start event");
  // The receiver tells the windows (IMainWindow::StreamReleased) once it has sent the stream's
  // request: the reads they held for the recorder's return cannot come before it.
  return Attempt::Released;
}

}  // namespace

DWORD ReLogin_Thread(void*) {
  SessionRecord* app = g_lpSession;
  if (!app) return 0;
  const std::uint64_t started = NowSeconds();
  app->f_Streaming = 0;
  app->f_Connected = 1;
  app->by_HotPointMode = 1;
  if (IMainWindow* w = app->lp_MainDialog.load()) w->ClearAlarmInputText();
  PostStatus(app, msg::STATUS_START_LOGIN, reinterpret_cast<WPARAM>(kStartLoginText));
  if (!app->C_ControlD.IsCurrentVideo()) {
    if (IMainWindow* w = app->lp_MainDialog.load()) w->ResetPtzModeButton();
  }
  app->C_ControlD.Reset();
  const std::string hostName = app->CSettingINI.m_szHostName.Text();
  if (!hostName.empty()) app->SetServerName(hostName);

  std::uint64_t failed = 0;
  for (;;) {
    // Once the program's end has begun no login goes out (its requests send nothing and the one
    // in flight is cut): the re-login ends instead of trying again.
    if (TheEndHasBegun()) {
      TraceLog_Append("re-login ended: the program ends");
      return 0;
    }
    // Nor once the operator's LNK switched the link off: no login, no stream start follows.
    if (LinkOff(app)) {
      TraceLog_Append("re-login ended: the link is off");
      return 0;
    }
    const Attempt a = TryOnce(app);
    if (a == Attempt::Released) return 0;
    if (TheEndHasBegun() || LinkOff(app)) continue;
    if (a == Attempt::Busy) {
      PostStatus(app, msg::STATUS_TOO_MANY_USERS);
      Sleep(kReLoginBusyPauseMs);
    }
    Sleep(kReLoginFailPauseMs);
    const std::uint64_t elapsed = NowSeconds() - started;
    PostStatus(app, msg::STATUS_LOGIN_FAILED_WAIT);
    Sleep(ReLoginBackoffMs(failed));
    ++failed;
    PostStatus(app, msg::STATUS_ESCAPED_TIME, static_cast<WPARAM>(elapsed));
    PostStatus(app, msg::STATUS_DISCONNECTED_PICTURE);
    Sleep(kReLoginRetryPauseMs);
    PostStatus(app, msg::STATUS_START_LOGIN, reinterpret_cast<WPARAM>(kStartLoginText));
  }
}
