// The frame-header parser's actions on the receive thread: alarm sound messages, alarm
// recording (acted on where the frame enters the ring), the automatic channel switch, the
// recorder's clock and the state bytes.
#include "session/RtpHeader.h"

#include <bit>
#include <cstring>

#include "core/Messages.h"
#include "core/Model.h"
#include "platform/messages.h"
#include "session/SessionRecord.h"

using namespace plat;

std::string CRtpHeader::GetOnlineUserText() const {
  std::lock_guard<std::mutex> lock(m_OnlineLock);
  // The 16 bytes need not end in a zero, so the length is capped at 16.
  return std::string(m_szOnlineUsers, strnlen(m_szOnlineUsers, 16));
}

int CRtpHeader::AckAlarm() {
  // Any nonzero alarm word counts as set.
  if (m_wAlarmData.load() != 0) {
    m_wAlarmData = 0;
    return 1;
  }
  return 0;
}

namespace {

// Day of week and milliseconds are left out, so a change in only those fields does not count as a
// new clock.
bool SameClock(const DvrDateTime& a, const DvrDateTime& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

}  // namespace

std::uint8_t CRtpHeader::Apply(const FrameHeaderFields& f) {
  SessionRecord* app = g_lpSession;
  // The header format decides both the order of the alarm sections and where the panel mode is
  // applied.
  const bool v1 = f_NewHeader.load() != 0;
  const std::string product = app ? app->GetProductID() : std::string();

  bool startSound = false, alarmRecord = false, alarmEnded = false;

  auto panelMode = [&] {
    if (f.hasPanelMode && app) app->C_ControlD.SetRetrState(f.panelMode);
  };

  // One alarm section: present or absent, in the format's order.
  auto section = [&](bool present, std::uint16_t word, std::uint32_t type, bool motion) {
    // An absent section clears the alarm type only when that type is the one last set, and only
    // then reports the alarm as ended.
    if (!present) {
      if (m_dwAlarmType == type) {
        m_dwAlarmType = 0;
        alarmEnded = true;
      }
      return;
    }
    // A present section stores its word even when it is 0, and its type becomes the current one.
    m_wAlarmData = word;
    m_dwAlarmType = type;
    if (!app) return;
    const bool trigger = app->CSettingINI.m_byAlarmTriggerRecord.load() != 0;
    if (app->f_AlarmAudioOn.load() == 0 && trigger) startSound = true;
    // Recording is asked for only when the word has a bit set and the trigger setting is on.
    if (word != 0 && trigger) alarmRecord = true;
    // The channel is the lowest set bit plus one: word 0x0004 has two trailing zeros and selects
    // channel 3.
    if (motion && word != 0 && app->CSettingINI.m_byAlarmAutoSwitchVideo.load() != 0 &&
        IsModelFamilyK41(product) && app->by_MultiChannel.load() != 0) {
      // Handed over, not sent here: the bar's worker asks the recorder while the stream reads on.
      if (IChannelBar* bar = app->C_ChannelBar.load())
        bar->SwitchChannelForAlarm(
            static_cast<BYTE>(1 + std::countr_zero(static_cast<unsigned>(word))));
    }
  };

  // The panel-mode byte recomputes the trigger switch: it acts where it stands in the header
  // (V0 before the alarm sections, V1 in the extension after them).
  if (!v1) panelMode();
  if (v1) {
    section(f.hasMotion, f.hdr.wMotionDetect, kAlarmTypeMotion, true);
    section(f.hasAlarm, f.hdr.wAlarm, kAlarmTypeAlarm, false);
  } else {
    section(f.hasAlarm, f.hdr.wAlarm, kAlarmTypeAlarm, false);
    section(f.hasMotion, f.hdr.wMotionDetect, kAlarmTypeMotion, true);
  }
  // The third section always comes last in both formats, so its type wins when it is present.
  section(f.hasThird, f.hdr.wThirdAlarm, kAlarmTypeThird, false);

  if (f.hasOnlineText) {
    std::lock_guard<std::mutex> lock(m_OnlineLock);
    // Exactly 16 bytes are copied and byte 16 closes the text, whatever the header holds.
    std::memcpy(m_szOnlineUsers, f.onlineText, 16);
    m_szOnlineUsers[16] = 0;
  }
  if (f.hasOnlineCount) {
    m_byOnlineUsers = f.onlineCount;
    if (app) app->by_OnlineUsers = f.onlineCount;
  }

  if (app && f.hasDateTime) {
    // The clock is replaced only when a field that SameClock compares differs, and `changed`
    // reports whether it was.
    const bool changed = app->st_DvrTime.Update([&](DvrDateTime& t) {
      if (SameClock(t, f.hdr.stRecorderTime)) return false;
      t = f.hdr.stRecorderTime;
      return true;
    });
    // Posted only on a real change of clock, so unchanged headers send nothing.
    if (changed && (IsModelK40R(product) || IsModelK47R(product)))
      PostMessage(app->h_MainDialogHandle.load(), WM_CHECKSTATUSHOVER, 0, 0);
  }
  if (v1) panelMode();
  if (app && f.backupNotice) {
    if (IMainWindow* w = app->lp_MainDialog.load()) w->SetStatusText("Network backup,stop video!!");
  }
  if (app && f.hasSensor && IsModelK47R(product)) {
    if (ISensorToolBar* bar = app->C_CmosToolBar.load())
      PostMessage(bar->GetHwnd(), WM_SENSORSTATE, f.sensorState, 0);
  }

  // Stays None unless the recorder qualifies, which tells the ring feed to leave the alarm
  // recorder alone.
  std::uint8_t step = kAlarmRecordNone;
  if (app) {
    const bool qualifies =
        app->C_ControlD.FindSpecialType() != 0 || IsModelK40R(product) || IsModelFamilyK44(product);
    if (qualifies) {
      // A start of sound takes precedence over a stop in the same header.
      if (app->f_AlarmAudioOn.load() == 0 && startSound) {
        PostMessage(app->h_MainDialogHandle.load(), WM_POSTALARMAUDIO, 0, msg::ALARM_AUDIO_START);
      } else if (alarmEnded) {
        PostMessage(app->h_MainDialogHandle.load(), WM_POSTALARMAUDIO, 0, msg::ALARM_AUDIO_STOP);
      }
      // Off is returned whenever no section asked for recording, so a running recording stops once
      // no alarm word has a bit set.
      step = alarmRecord ? kAlarmRecordOn : kAlarmRecordOff;
    }
  }
  return step;
}

void CRtpHeader::ApplyAlarmRecording(std::uint8_t step) {
  SessionRecord* app = g_lpSession;
  if (!app || step == kAlarmRecordNone) return;
  // A repeated On while a file is open, or an Off with none open, changes nothing.
  if (step == kAlarmRecordOn && app->C_AlarmRecord.m_fFileOpen.load() == 0) {
    std::string folder = app->CSettingINI.m_strRecordPath.Get();
    app->C_AlarmRecord.StartRecord(folder, 0);
  } else if (step == kAlarmRecordOff && app->C_AlarmRecord.m_fFileOpen.load() != 0) {
    app->C_AlarmRecord.StopRecord();
  }
}

std::uint16_t CRtpHeader::StepAlarmState(std::uint16_t stateWord, std::uint16_t modeWord) {
  if (modeWord == 0) {
    std::uint16_t expected = 15;
    // With a zero mode word only the value 15 is reset; any other value is kept and returned.
    m_wAlarmData.compare_exchange_strong(expected, 0);
    return m_wAlarmData.load();
  }
  // Bit 1 outranks bit 0: state word 3 gives 2.
  const std::uint16_t value = (stateWord & 0x0002) ? 2 : (stateWord & 0x0001) ? 1 : 0;
  m_wAlarmData.store(value);
  return value;
}
