#include "mainwnd/ChannelBar.h"
#include "mainwnd/ChannelBarForTest.h"

#include <QWidget>
#include <optional>
#include <string>
#include <utility>

#include "core/Model.h"
#include "core/Strings.h"
#include "core/TraceLog.h"
#include "engine/AppRecord.h"
#include "engine/ExitShutdown.h"
#include "mainwnd/RecorderWindows.h"
#include "platform/clock.h"
#include "platform/kernel.h"
#include "platform/messages.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "session/Command.h"
#include "session/OperatorCommands.h"
#include "session/RecorderIdentity.h"
#include "session/SessionRecord.h"
#include "ui/VtxButton.h"

namespace {

constexpr std::uint16_t kRecorderButtonId = 8410;
constexpr std::uint16_t kFirstChannelId = 8411;
constexpr std::uint16_t kPageLeftId = 8427;
constexpr std::uint16_t kPageRightId = 8428;

std::vector<ChannelButtonDesc> RecorderTable(int channels) {
  std::vector<ChannelButtonDesc> t;
  t.push_back({40, 28, CBK_CHANNEL, kRecorderButtonId, kRecorderButtonId, 0});
  for (int c = 1; c <= channels; ++c) {
    const auto id = static_cast<std::uint16_t>(kFirstChannelId + c - 1);
    t.push_back({35, 28, CBK_CHANNEL, id, id, static_cast<std::uint32_t>(c)});
  }
  t.push_back(
      {9, 16, CBK_PAGELEFT, kPageLeftId, kPageLeftId, static_cast<std::uint32_t>(channels + 1)});
  t.push_back(
      {9, 16, CBK_PAGERIGHT, kPageRightId, kPageRightId, static_cast<std::uint32_t>(channels + 2)});
  return t;
}

bool IsQvgaMode(std::uint8_t mode) { return mode == 1 || mode == 3; }

std::uint8_t ResolutionModeNow() { return g_lpApp ? g_lpApp->by_ResolutionMode.load() : 0; }

// How long a stop waits for the cancelled worker before it checks once more (plat::StopThread
// then waits up to 2 s of its own).
constexpr plat::DWORD kAlarmSwitchStopMs = 2000;
// The bound of the worker's entry in the program's end.
constexpr int kAlarmSwitchEndBoundMs = 5000;
// After a switch that got no answer or a busy reply, the next goes out this long after it
// began at the soonest (on the tick count).
constexpr std::uint64_t kAlarmSwitchRetryMs = 1000;

}  // namespace

// What the receive thread hands over and what the worker keeps, co-owned by the bar and the
// worker (a worker left running by a stop keeps it).
struct CChannelBar::AlarmSwitch {
  ~AlarmSwitch() {
    if (wake) plat::CloseHandle(wake);
  }

  // Under `mutex`: whether an alarm's switch to `channel` is held now, in the confirmed
  // stretch `epoch` of the recorder's identity: stopped, its channel the last taken, or every
  // switch held by a refusal in this stretch. A switch that got no answer or a busy reply holds
  // nothing (only `retryAt` spaces the next try).
  bool HoldsLocked(std::uint8_t channel, std::uint64_t epoch) const {
    if (closed || taken == channel) return true;
    return held && heldEpoch == epoch;
  }
  // Under `mutex`: the recorder took a switch to `channel` (the operator's or an alarm's): the
  // run of failures ends, and the alarms do not ask for that channel until the stream reports
  // another. Answers how many tries of the run failed (0: none ran).
  int TakenLocked(std::uint8_t channel) {
    held = false;
    failureTold = false;
    holdTold = false;
    retryAt = 0;
    taken = channel;
    return std::exchange(failures, 0);
  }

  std::mutex mutex;
  // Under `mutex`:
  bool closed = false;                 // stopped for good: no worker starts again
  std::optional<std::uint8_t> wanted;  // the channel the latest alarm asks for, not yet taken
  bool inFlight = false;               // the worker asks the recorder now
  plat::HANDLE thread = 0;             // the worker, from the first hand-off to the stop
  plat::HANDLE wake = 0;               // auto-reset: a channel is wanted, or the stop
  // Whether the last switch the recorder did not take was refused (in a session that stands,
  // or its session refused) in the confirmed stretch `heldEpoch`: that holds every alarm's
  // switch for the rest of the stretch.
  bool held = false;
  std::uint64_t heldEpoch = 0;
  // The tick count before which no switch goes out after one that got no answer or a busy
  // reply (0: none).
  std::uint64_t retryAt = 0;
  // Whether the operator was told of a failure, and of a hold, since the last switch taken.
  bool failureTold = false;
  bool holdTold = false;
  // The tries that failed since the last switch taken: the run of failures, traced once as it
  // begins and once with this count as a switch taken ends it.
  int failures = 0;
  // The channel of the last switch the recorder took, until the stream reports another
  // channel: the alarms do not ask for it again meanwhile (-1: none).
  int taken = -1;

  // The worker's entry in the program's end, armed with the worker.
  ExitStep endEntry;
};

namespace {

using AlarmSwitchPtr = std::shared_ptr<CChannelBar::AlarmSwitch>;

// The line the box of a switch refused in a session that stands adds: what it holds.
constexpr const char kAlarmSwitchHeldNote[] =
    "Alarms will not switch the view until the recorder is confirmed again or a channel is "
    "taken by hand.";

// The line that ends a run of failed switches: a switch was taken after `failures` tries failed.
void TraceRunEnded(int failures) {
  if (failures == 0 || plat::TheEndHasBegun()) return;
  TraceLog_Append("the alarm's channel switch was taken after " + std::to_string(failures) +
                  (failures == 1 ? " failed try" : " failed tries"));
}

// The worker's one try: `channel` to the window's recorder, unless the state holds it, with
// the outcome kept for the next. Once the program's end has begun it sends nothing and traces
// nothing (the end cuts every request). While the operator's LNK holds the link off nothing is
// sent (WindowSession gives no session, and the request function sends nothing), and a try
// that met LNK's press (not sent, or ended in flight by it) is given up: nothing kept, told or
// traced, so the alarms after the next CONNECT switch as before it.
void SendAlarmSwitch(CChannelBar::AlarmSwitch& s, std::uint8_t channel) {
  if (plat::TheEndHasBegun()) return;
  SessionRecord* app = g_lpSession;
  const std::uint64_t epoch = app ? app->RecorderNow().epoch : 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.HoldsLocked(channel, epoch)) return;
  }
  const std::uint64_t linkOffs = app ? app->qw_LinkOffCount.load() : 0;
  const std::optional<RecorderSession> session = WindowSession();
  if (!session) return;
  const std::uint64_t started = plat::GetTickCount64();
  const std::uint64_t sends = SendCount();
  bool taken = false;
  {
    // The tries of a run trace only its beginning and its end (below).
    UntracedRequests untraced;
    taken = SendSetChannel(*session, channel) != 0;
  }
  const SendOutcome outcome = OutcomeSince(sends);
  plat::CheckCancel();                 // a stopped worker keeps nothing and tells nothing
  if (plat::TheEndHasBegun()) return;  // a try the end cut short is neither kept nor told
  if (app && (app->f_LinkOff.load() != 0 || app->qw_LinkOffCount.load() != linkOffs))
    return;  // given up at LNK's press
  // Refused, in a session that stands or not: asked again in the next confirmed stretch (a
  // session refused cuts the identity, and the re-login's confirmation starts one). No answer
  // (also a refusal whose check got none), a busy recorder (202 to the switch or to its check)
  // or nothing sent holds nothing: the next alarm that asks for a channel not shown, this one
  // included, sends its switch, a second after this try at the soonest.
  const bool holds = outcome == SendOutcome::Refused || outcome == SendOutcome::SessionRefused;
  bool tell = false;
  bool runBegins = false;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    if (taken) {
      const int failures = s.TakenLocked(channel);
      lock.unlock();
      TraceRunEnded(failures);
      return;
    }
    runBegins = s.failures++ == 0;
    s.held = holds;
    s.heldEpoch = epoch;
    s.retryAt = holds ? 0 : started + kAlarmSwitchRetryMs;
    // The first failure since a switch was taken is told, and so is the first hold among
    // them (the alarms then switch nothing until the operator or the recorder's confirmation
    // ends it); the others trace their line.
    const bool heldInStandingSession = outcome == SendOutcome::Refused;
    tell = !s.failureTold || (heldInStandingSession && !s.holdTold);
    s.failureTold = true;
    if (heldInStandingSession) s.holdTold = true;
    tell = tell && !s.closed;
  }
  if (runBegins) {
    TraceLog_Append(
        std::string("the alarm's channel switch failed, the first of a run counted until a "
                    "switch is taken: ") +
        (holds ? "refused; the alarms switch no channel until the recorder is confirmed again "
                 "or a switch is taken"
               : "no answer or a busy recorder; asked again at the next alarm, a second after "
                 "this try at the soonest") +
        " (" + OutcomeNote(outcome, WindowAnswer(), LastRefusedStatus(), LastSessionCheckTaken()) +
        ")");
  }
  if (!tell) return;
  plat::HWND owner = 0;
  if (g_lpApp) owner = g_lpApp->h_MainDialogHandle.load();
  // An MB_OK box from a worker is handed to the GUI thread and not waited for.
  if (outcome != SendOutcome::Refused) {
    KeyFailedBox(owner, IDS_SEND_COMMAND_TIMEOUT, outcome);
    return;
  }
  plat::MessageBox(owner,
                   WithOutcomeNote(LoadStr(IDS_SEND_COMMAND_TIMEOUT), outcome, WindowAnswer(),
                                   LastRefusedStatus(), LastSessionCheckTaken()) +
                       "\n" + kAlarmSwitchHeldNote);
}

plat::DWORD RunAlarmSwitch(const AlarmSwitchPtr& s) {
  for (;;) {
    std::optional<std::uint8_t> next;
    std::uint64_t notBefore = 0;
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      if (s->closed) return 0;
      if (s->wanted && s->retryAt > plat::GetTickCount64()) {
        notBefore = s->retryAt;  // the channel waits, and a newer alarm may replace it
      } else {
        next = std::exchange(s->wanted, std::nullopt);
        s->inFlight = next.has_value();
      }
    }
    if (notBefore != 0) {
      plat::SleepUntil(notBefore);  // cancellable
      continue;
    }
    if (!next) {
      plat::WaitForSingleObject(s->wake, plat::INFINITE);  // cancellable
      continue;
    }
    const std::uint8_t channel = *next;
    SendAlarmSwitch(*s, channel);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->inFlight = false;
  }
}

void StopAlarmSwitchOf(const AlarmSwitchPtr& s) {
  plat::HANDLE thread = 0;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->closed = true;
    s->wanted.reset();
    thread = std::exchange(s->thread, 0);
  }
  s->endEntry.Disarm();
  if (!thread) return;
  plat::SetEvent(s->wake);
  plat::CancelThread(thread, 31);  // a request in flight ends at once
  const bool ended = plat::StopThread(thread, kAlarmSwitchStopMs) == plat::WAIT_OBJECT_0 ||
                     plat::WaitForSingleObject(thread, 0) == plat::WAIT_OBJECT_0;
  if (ended) {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->inFlight = false;  // the cancelled worker left it
  } else {
    TraceLog_Append("kept the alarm's channel switch: its thread did not end within its bound");
  }
  plat::CloseHandle(thread);
}

// The receive thread's hand-off: never waits for the worker (only for the moment the state's
// lock is held) and keeps one channel at most; nothing once the program's end has begun.
void HandOverAlarmSwitch(const AlarmSwitchPtr& s, std::uint8_t channel, std::uint64_t epoch) {
  if (plat::TheEndHasBegun()) return;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->HoldsLocked(channel, epoch)) return;
    if (s->wanted == channel) return;  // already waits for the worker
    s->wanted = channel;
    if (!s->thread) {
      if (!s->wake) s->wake = plat::CreateEvent(false, false);
      std::weak_ptr<CChannelBar::AlarmSwitch> weak = s;
      s->thread =
          s->wake ? plat::CreateThread([s] { return RunAlarmSwitch(s); }, nullptr, "alarm-switch")
                  : 0;
      if (!s->thread) {
        // Traced once: the alarms then switch no channel.
        s->closed = true;
        s->wanted.reset();
        TraceLog_Append(
            "the alarm's channel switch could not start its thread; the alarms "
            "switch no channel");
        return;
      }
      s->endEntry.Arm(EndStep::FinishRecordings, "the alarm's channel switch",
                      kAlarmSwitchEndBoundMs, [weak] {
                        if (AlarmSwitchPtr held = weak.lock()) StopAlarmSwitchOf(held);
                      });
    }
  }
  plat::SetEvent(s->wake);
}

}  // namespace

std::vector<ChannelButtonDesc> ChannelButtonsOf(const std::string& productId) {
  if (productId == "K41R") return RecorderTable(16);
  if (productId == "K42R") return RecorderTable(8);
  if (productId == "K43R") return RecorderTable(4);
  if (productId == "K40R") {
    return {{35, 28, CBK_CHANNEL, kFirstChannelId, kFirstChannelId, 1},
            {35, 28, CBK_CHANNEL, kFirstChannelId + 1, kFirstChannelId + 1, 2}};
  }
  return {};
}

std::vector<std::string> ChannelButtonPictures(const ChannelButtonDesc& d) {
  if (d.dwKind == CBK_PAGELEFT) {
    return {"BMP\\Channel_Left.bmp", "BMP\\Channel_Left.bmp", "BMP\\Channel_Left_Down.bmp",
            "BMP\\Channel_Left.bmp"};
  }
  if (d.dwKind == CBK_PAGERIGHT) {
    return {"BMP\\Channel_Right.bmp", "BMP\\Channel_Right.bmp", "BMP\\Channel_Right_Down.bmp",
            "BMP\\Channel_Right.bmp"};
  }
  const std::string base = d.wCtrlId == kRecorderButtonId
                               ? "BMP\\Channel_dvr"
                               : "BMP\\Channel_" + std::to_string(d.wCtrlId - kFirstChannelId + 1);
  return {base + "_Enable.bmp", base + "_Enable_over.bmp", base + "_Disable.bmp",
          base + "_Disable_over.bmp"};
}

int CChannelBar::Create(QWidget* parent, CVtxButton** buttons) {
  AppRecord* app = g_lpApp;
  if (!app) return 1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Everything of an earlier model goes: the bar is that of the model connected now.
    product_ = app->GetProductID();
    buttons_.clear();
    placements_.clear();
    hidden_ = false;
    m_fActive = 0;
    m_byCount = 0;
    m_byCurrent = 0;
    m_byPage = 0;
    m_wLeft = m_wRightQvga = m_wRightVga = 0;
    multi_ = false;
    {
      // Nor does an alarm's switch asked of it wait.
      std::lock_guard<std::mutex> alarmLock(alarm_->mutex);
      alarm_->wanted.reset();
      alarm_->taken = -1;
    }
    std::uint8_t selected = app->CSettingINI.m_bySelectedChannel.load();
    if (IsModelFamilyK41(product_) && IsMultiChannel()) {
      buttons_ = ChannelButtonsOf(product_);
      multi_ = true;
      m_fActive = 1;
      m_byCount = static_cast<std::uint8_t>(buttons_.size());
      const int channels = static_cast<int>(buttons_.size()) - 3;
      m_wLeft = product_ == "K43R" ? 1 : 21;
      m_wRightQvga = product_ == "K43R" ? 200 : 160;
      m_wRightVga = product_ == "K41R" ? 340 : 350;
      if (selected > channels) selected = 0;
      app->CSettingINI.m_bySelectedChannel = selected;
      for (std::size_t i = 0; i < buttons_.size(); ++i) {
        Placement p;
        p.rect = QRect(m_wLeft, kChannelBarTop, buttons_[i].wWidth, buttons_[i].wHeight);
        p.image = i == selected ? 0 : 1;
        placements_.push_back(p);
      }
      m_byCurrent = selected;
      m_byPage = selected;
      ArrangeLocked();
    } else if (IsModelK40R(product_)) {
      buttons_ = ChannelButtonsOf(product_);
      m_fActive = 1;
      m_byCount = 2;
      if (selected < 1 || selected > 2) selected = 1;
      app->CSettingINI.m_bySelectedChannel = selected;
      for (std::size_t i = 0; i < buttons_.size(); ++i) {
        Placement p;
        p.visible = true;
        p.rect = QRect(20 + 35 * static_cast<int>(i), kChannelBarTop, 35, 28);
        p.image = i + 1 == selected ? 0 : 1;
        placements_.push_back(p);
      }
      m_byCurrent = selected;
    }
  }
  if (parent && buttons) {
    std::vector<ChannelButtonDesc> descs;
    int left = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      descs = buttons_;
      left = m_wLeft;
    }
    for (std::size_t i = 0; i < descs.size() && i < kChannelButtonMax; ++i) {
      auto* b = new CVtxButton(parent);
      b->Create(QRect(left, kChannelBarTop, descs[i].wWidth, descs[i].wHeight), parent,
                descs[i].wCtrlId);
      b->setToolTip(QString::fromLatin1(LoadStr(descs[i].wTipId)));
      b->LoadButtonBitmap(2, ChannelButtonPictures(descs[i]), 0x40);
      b->hide();
      buttons[i] = b;
    }
    ApplyToButtons(buttons);
  }
  return 1;
}

void CChannelBar::ArrangeLocked() {
  if (!m_fActive || !multi_) return;
  const int limit = IsQvgaMode(ResolutionModeNow()) ? m_wRightQvga : m_wRightVga;
  const int s = PageStartLocked(m_byPage);
  int x = m_wLeft;
  std::size_t next = static_cast<std::size_t>(s);
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    Placement& p = placements_[i];
    const ChannelButtonDesc& d = buttons_[i];
    if (d.dwKind == CBK_CHANNEL) {
      if (static_cast<int>(i) >= s && x < limit) {
        p.visible = true;
        p.rect = QRect(x, kChannelBarTop, d.wWidth, d.wHeight);
        x += d.wWidth;
        ++next;
      } else {
        p.visible = false;
      }
    }
  }
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    Placement& p = placements_[i];
    const ChannelButtonDesc& d = buttons_[i];
    if (d.dwKind == CBK_PAGELEFT) {
      p.visible = s != 0;
      p.rect = QRect(m_wLeft - 12, kChannelArrowTop, d.wWidth, d.wHeight);
    } else if (d.dwKind == CBK_PAGERIGHT) {
      p.visible = next < buttons_.size() && buttons_[next].dwKind == CBK_CHANNEL;
      p.rect = QRect(x + 3, kChannelArrowTop, d.wWidth, d.wHeight);
    }
  }
}

void CChannelBar::Arrange() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ArrangeLocked();
  }
  Notify();
}

int CChannelBar::PageStartLocked(std::uint8_t anchor) const {
  const bool qvga = IsQvgaMode(ResolutionModeNow());
  if (product_ == "K41R") return qvga ? (anchor & ~3) : (anchor <= 8 ? 0 : 9);
  if (product_ == "K42R") return qvga ? (anchor & ~3) : 0;
  return 0;
}

int CChannelBar::PageSizeLocked() const {
  const bool qvga = IsQvgaMode(ResolutionModeNow());
  if (product_ == "K41R") return qvga ? 4 : 9;
  if (product_ == "K42R" || product_ == "K43R") return qvga ? 4 : 0;
  return 0;
}

int CChannelBar::GetPageStart(std::uint8_t anchor) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return PageStartLocked(anchor);
}

int CChannelBar::GetPageSize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return PageSizeLocked();
}

int CChannelBar::GetChannelCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (product_ == "K41R") return 16;
  if (product_ == "K42R") return 8;
  if (product_ == "K43R") return 4;
  return 0;
}

int CChannelBar::PagePrev() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!m_fActive) return 1;
    const int s = PageStartLocked(m_byPage);
    const int size = PageSizeLocked();
    if (size == 0 || s < size) return 1;
    m_byPage = static_cast<std::uint8_t>(s - size);
    ArrangeLocked();
  }
  Notify();
  return 1;
}

int CChannelBar::PageNext() {
  const int count = GetChannelCount();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!m_fActive) return 1;
    const int s = PageStartLocked(m_byPage);
    const int size = PageSizeLocked();
    if (size == 0 || s + size > count) return 1;
    m_byPage = static_cast<std::uint8_t>(s + size);
    ArrangeLocked();
  }
  Notify();
  return 1;
}

CChannelBar::CChannelBar() : alarm_(std::make_shared<AlarmSwitch>()) {}

CChannelBar::~CChannelBar() { StopAlarmSwitch(); }

void CChannelBar::StopAlarmSwitch() { StopAlarmSwitchOf(alarm_); }

int CChannelBar::SwitchChannel(plat::BYTE channel) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool eligible = (multi_ || IsModelK40R(product_)) && m_fActive;
    if (!eligible || channel == m_byCurrent) return 1;
  }
  // Only to the recorder the main window was built for, confirmed.
  const std::uint64_t sends = SendCount();
  const std::optional<RecorderSession> session = WindowSession();
  if (!session || !SendSetChannel(*session, channel)) {
    plat::HWND owner = 0;
    if (g_lpApp) owner = g_lpApp->h_MainDialogHandle.load();
    KeyFailedBox(owner, IDS_SEND_COMMAND_TIMEOUT, OutcomeSince(sends));
    return 0;
  }
  int failures = 0;
  {
    std::lock_guard<std::mutex> lock(alarm_->mutex);
    failures = alarm_->TakenLocked(channel);
  }
  TraceRunEnded(failures);
  return 1;
}

void CChannelBar::SwitchChannelForAlarm(plat::BYTE channel) {
  SessionRecord* app = g_lpSession;
  const std::uint64_t epoch = app ? app->RecorderNow().epoch : 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool eligible = (multi_ || IsModelK40R(product_)) && m_fActive;
    if (!eligible || channel == m_byCurrent) return;
  }
  HandOverAlarmSwitch(alarm_, channel, epoch);
}

bool AlarmSwitchIdle(const CChannelBar& bar) {
  std::lock_guard<std::mutex> lock(bar.alarm_->mutex);
  return !bar.alarm_->wanted && !bar.alarm_->inFlight;
}

void CChannelBar::SetCurrentChannel(plat::BYTE channel) {
  AppRecord* app = g_lpApp;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!m_fActive || channel == m_byCurrent) return;
    if (app) app->CSettingINI.m_bySelectedChannel = channel;
    m_byCurrent = channel;
    {
      // Another channel shown: an alarm may ask for the one last taken again.
      std::lock_guard<std::mutex> alarmLock(alarm_->mutex);
      alarm_->taken = -1;
    }
    for (std::size_t i = 0; i < placements_.size(); ++i) {
      const bool on = multi_ ? i == channel : i + 1 == channel;
      placements_[i].image = on ? 0 : 1;
    }
    if (app) {
      const int nth = multi_ ? channel : (channel == 1 ? 0 : 1);
      app->C_ControlD.MakeCurrent(CDF_VIDEO, nth);
    }
  }
  Notify();
  if (onDeviceChanged) onDeviceChanged();
}

int CChannelBar::Show(int hide) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!m_fActive) return 1;
    hidden_ = hide != 0;
    if (!hidden_) {
      if (multi_) {
        ArrangeLocked();
      } else {
        for (Placement& p : placements_) p.visible = true;
      }
    }
  }
  Notify();
  return 1;
}

void CChannelBar::ApplyToButtons(CVtxButton** buttons) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t i = 0; i < placements_.size() && i < kChannelButtonMax; ++i) {
    CVtxButton* b = buttons[i];
    if (!b) continue;
    const Placement& p = placements_[i];
    b->setGeometry(p.rect);
    if (b->m_wImageIndex != p.image) b->SetImageIndex(p.image);
    b->setVisible(p.visible && !hidden_);
  }
}

std::vector<CChannelBar::Placement> CChannelBar::Placements() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Placement> out = placements_;
  if (hidden_) {
    for (Placement& p : out) p.visible = false;
  }
  return out;
}

bool CChannelBar::IsActive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return m_fActive != 0;
}
std::uint8_t CChannelBar::Current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return m_byCurrent;
}
std::uint8_t CChannelBar::Page() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return m_byPage;
}
int CChannelBar::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return m_byCount;
}

void CChannelBar::Notify() const {
  if (onChanged) onChanged();
}
