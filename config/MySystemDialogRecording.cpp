#include <QDateTime>
#include <QRadioButton>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/MySystemDialog.h"
#include "config/PageModel.h"
#include "core/Model.h"
#include "core/Strings.h"
#include "platform/clock.h"
#include "platform/kernel.h"
#include "platform/messages.h"
#include "session/Command.h"
#include "session/DvrSettings.h"
#include "session/SectionWriters.h"
#include "session/SessionRecord.h"
#include "session/SysCfg.h"
#include "ui/Controls.h"
#include "ui/Lifetime.h"

// The baseline rows and apply steps of the camera, time-server, timer, date and record-setting
// pages. A page the operator never opened contributes nothing. What a step compares with is
// what the recorder last took: the sheet's baseline of a section, a section's copy in the
// record, the date and record-setting pages' values read, each advanced only by the recorder's
// 200.

namespace {

// A copy of one of the model's sections with `write` laid over it, sent in the APPLY's session
// when `write` changed it; the model takes it on the recorder's 200. 1 when nothing was to be
// sent or it was taken.
int WriteAndSend(MySystemDialog& sheet, SysCfgOption option,
                 const std::function<bool(std::uint8_t*)>& write) {
  pagemodel::IRecorder* model = pagemodel::Recorder();
  if (!model) return 1;
  std::vector<std::uint8_t> copy = model->ReadSection(option);
  if (copy.empty() || !write(copy.data())) return 1;
  if (sheet.SendApplySection(option, copy.data(), copy.size())) return 1;
  sheet.ApplyStepFailed(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED));
  return 0;
}

}  // namespace

void MySystemDialog::SaveOriginalRecordingSettings(const pagemodel::Sections& sections) {
  pagemodel::IRecorder* model = pagemodel::Recorder();
  if (!model) return;
  const sect::SntpPageValues sntp = sect::ReadSntpPage(sections.Data(SYSCFG_SNTP));
  m_strOrigSntpServer = sntp.server;
  m_nOrigZoneIndex = sntp.zoneIndex;
  // As the page shows it: any mode but 0 is "from the time server".
  m_byOrigTimeMode = sntp.timeMode != 0 ? 1 : 0;
  m_byOrigSntpAutomatic = sntp.serverMode;
  if (IsModelFamilyK41(model->Device().productId)) {
    const sect::TimerSlots timer = sect::ReadTimerSlots(sections.Data(SYSCFG_DVRREC));
    for (int i = 0; i < 7; ++i) {
      m_byOrigTimerDay[i] = timer.day[i];
      m_wOrigTimerStart[i] = timer.start[i];
      m_wOrigTimerEnd[i] = timer.end[i];
    }
  }
}

void MySystemDialog::SaveOriginalVideoSettings() {
  pagemodel::IRecorder* model = pagemodel::Recorder();
  pagemodel::IPicture* picture = pagemodel::Picture();
  if (!model || !picture) return;
  model->WithSections([&](const pagemodel::Sections& sections) {
    const sect::VideoSettingFields video = sect::ReadVideoSetting(sections.videoSetting.data());
    m_nOrigVideoType = video.videoType;
    m_nOrigQuality = video.quality;
    m_nOrigVideoRate = video.rateCode;
  });
  m_wOrigFrameWidth = picture->FrameWidth();
  m_wOrigFrameHeight = picture->FrameHeight();
}

int MySystemDialog::ApplyCameraPage(CameraPage& page) {
  pagemodel::IRecorder* model = pagemodel::Recorder();
  if (!page.HasWindow() || !model) return 1;
  page.UpdateData(true);
  if (!page.m_bLiveChanged && !page.m_bRecordChanged) return 1;
  // The edited channels over both sections as the recorder last took them.
  std::uint8_t live[sect::DvrLiveSection::kSize], rec[sect::DvrRecSection::kSize];
  model->CopySection(SYSCFG_DVRLIVE, live, sizeof live);
  model->CopySection(SYSCFG_DVRREC, rec, sizeof rec);
  for (int row = 0; row < CameraPage::kChannels; ++row) {
    if (page.m_editedRows & (1u << row))
      sect::WriteCameraChannel(live, rec, row, page.RowValues(row));
  }
  if ((page.m_bLiveChanged && !SendApplySection(SYSCFG_DVRLIVE, live, sizeof live)) ||
      (page.m_bRecordChanged && !SendApplySection(SYSCFG_DVRREC, rec, sizeof rec))) {
    ApplyStepFailed(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED));
    return 0;
  }
  return 1;
}

int MySystemDialog::ApplySntpPage(CSNTPPage& page) {
  pagemodel::IRecorder* model = pagemodel::Recorder();
  if (!page.HasWindow() || !model) return 1;
  page.UpdateData(true);
  const sect::SntpPageValues now{page.m_byTimeMode, page.m_nZoneIndex, page.m_byServerMode,
                                 page.m_strSntpServer};
  const sect::SntpPageValues opened{m_byOrigTimeMode, m_nOrigZoneIndex, m_byOrigSntpAutomatic,
                                    m_strOrigSntpServer};
  // A section whose last send got no answer goes with what the page shows.
  return WriteAndSend(*this, SYSCFG_SNTP, [&](std::uint8_t* sntp) {
    return sect::WriteSntpPage(sntp, now, opened) || Unknown(SYSCFG_SNTP);
  });
}

plat::LPARAM MySystemDialog::OnSyncTimeDone() {
  pagemodel::IRecorder* model = pagemodel::Recorder();
  CSNTPPage& page = m_SntpPage;
  // A sheet let go meanwhile (disconnect, the main window's close) sends nothing more.
  if (!page.HasWindow() || !model || ui::IsWaitingForDeletion(this)) return 0;
  const sect::SntpPageValues now{page.m_byTimeMode, page.m_nZoneIndex, page.m_byServerMode,
                                 page.m_strSntpServer};
  std::vector<std::uint8_t> sntp = model->ReadSection(SYSCFG_SNTP);
  if (sntp.size() < sect::SntpSection::kSize) return 0;
  // A send of SNTP that got no answer leaves the recorder's choice unknown: it goes even when
  // the page's equals the baseline.
  if (sect::WriteSntpSync(sntp.data(), now) || Unknown(SYSCFG_SNTP)) {
    // Only to the sheet's recorder, confirmed; the record and the snapshot follow its 200, and
    // until then the next APPLY sends the choice. Not taken, it is told as an APPLY step's
    // failure is, so that EXIT loses nothing unsaid.
    const std::uint64_t sends = SendCount();
    const std::optional<RecorderSession> session = SessionFor(OpenedFor());
    if (!session || !SetSysCfgSection(*session, SYSCFG_SNTP, sntp.data(),
                                      static_cast<std::uint32_t>(sntp.size()), 0)) {
      const SendOutcome outcome = OutcomeSince(sends);
      if (outcome == SendOutcome::Unanswered) NoteUnanswered(SYSCFG_SNTP, sntp.data(), sntp.size());
      const RecorderAnswer who = WhoAnswers(OpenedFor());
      const bool cut =
          outcome == SendOutcome::SessionRefused || who == RecorderAnswer::NotConfirmed;
      plat::MessageBox(
          Hwnd(), std::string(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED)) + "\n" +
                      OutcomeNote(outcome, who, LastRefusedStatus(), LastSessionCheckTaken()) +
                      "\nThe time-server choice was not stored in the recorder's settings: " +
                      (cut ? "it stays on the page, and APPLY sends it once the recorder answers "
                             "again."
                           : "it stays on the page for the next APPLY."));
      return 0;
    }
    RecordTakes(*model, SYSCFG_SNTP, sntp.data(), sntp.size());
  }
  // The recorder holds the choice now (or held it already): the baseline is the section as it
  // holds it.
  BaselineTakes(SYSCFG_SNTP, sntp.data(), sntp.size(), false);
  // What the page shows is what the recorder holds: the page holds no edit of its own any more,
  // nor one the last APPLY left.
  std::erase(m_leftPages, page.Caption().toStdString());
  std::erase(m_leftEditedPages, page.Caption().toStdString());
  page.TakeEditSnapshot();
  return 0;
}

int MySystemDialog::ApplyTimerRecordPage(TimerRecordPage& page) {
  pagemodel::IRecorder* model = pagemodel::Recorder();
  if (!page.HasWindow() || !page.m_bFilled || !model) return 1;
  page.CollectSlots();
  sect::TimerSlots now, opened;
  for (int i = 0; i < 7; ++i) {
    now.day[i] = page.m_byDay[i];
    now.start[i] = page.m_wStartTime[i];
    now.end[i] = page.m_wEndTime[i];
    opened.day[i] = m_byOrigTimerDay[i];
    opened.start[i] = m_wOrigTimerStart[i];
    opened.end[i] = m_wOrigTimerEnd[i];
  }
  if (now == opened && !Unknown(SYSCFG_DVRREC)) return 1;
  return WriteAndSend(*this, SYSCFG_DVRREC, [&](std::uint8_t* dvrrec) {
    sect::WriteTimerSlots(dvrrec, now);
    return true;
  });
}

namespace {

// The recorder's clock (its fields, a moment of its own calendar and no time zone) as
// milliseconds from 1970-01-01 00:00:00 of that calendar; nothing for fields that name no moment
// (a month 13, a 31 April, an hour 24).
std::optional<std::int64_t> DvrClockMs(const DvrDateValues& r) {
  using namespace std::chrono;
  const year_month_day date{year{r.year}, month{r.month}, day{r.day}};
  if (r.year < 1 || !date.ok() || r.hour > 23 || r.minute > 59 || r.second > 59) return {};
  const sys_seconds moment = sys_days{date} + hours{r.hour} + minutes{r.minute} + seconds{r.second};
  return duration_cast<milliseconds>(moment.time_since_epoch()).count();
}

// Sets the clock's fields to the whole second nearest the moment `ms` (DvrClockMs's count); false
// (the fields as they were) for a moment before year 1 or past 9999.
bool SetDvrClock(DvrDateValues& r, std::int64_t ms) {
  using namespace std::chrono;
  const sys_seconds moment{seconds{(ms >= 0 ? ms + 500 : ms - 499) / 1000}};
  const sys_days days = floor<std::chrono::days>(moment);
  const year_month_day date{days};
  if (static_cast<int>(date.year()) < 1 || static_cast<int>(date.year()) > 9999) return false;
  const hh_mm_ss<seconds> time{moment - days};
  r.year = static_cast<std::uint16_t>(static_cast<int>(date.year()));
  r.month = static_cast<std::uint16_t>(static_cast<unsigned>(date.month()));
  r.day = static_cast<std::uint16_t>(static_cast<unsigned>(date.day()));
  r.hour = static_cast<std::uint16_t>(time.hours().count());
  r.minute = static_cast<std::uint16_t>(time.minutes().count());
  r.second = static_cast<std::uint16_t>(time.seconds().count());
  return true;
}

}  // namespace

int MySystemDialog::ApplyDvrDatePage(DVRDatePage& page) {
  if (!page.HasWindow() || !page.m_bFilled) return 1;
  page.UpdateData(true);
  // The values the recorder last took and the pickers as they showed them: copies, which the
  // page keeps only once the recorder answered 200.
  DvrDateValues r = page.m_read;
  const bool clockUnread = page.ClockUnread();
  QDateTime shownDate = page.m_shownDate, shownTime = page.m_shownTime;
  QDateTime shownStart = page.m_shownStart, shownEnd = page.m_shownEnd,
            shownAdjust = page.m_shownAdjust;
  // Clock: only a picker the operator moved counts.
  const QDateTime date = page.Picker(IDC_DATE_DATE)->GetTime();
  const QDateTime time = page.Picker(IDC_DATE_TIME)->GetTime();
  int chDate = 0;
  if (date != shownDate || time != shownTime) {
    const QDate d = date.date();
    const QTime t = time.time();
    if (d.year() != r.year || d.month() != r.month || d.day() != r.day || t.hour() != r.hour ||
        t.minute() != r.minute || t.second() != r.second) {
      r.year = static_cast<std::uint16_t>(d.year());
      r.month = static_cast<std::uint16_t>(d.month());
      r.day = static_cast<std::uint16_t>(d.day());
      r.hour = static_cast<std::uint16_t>(t.hour());
      r.minute = static_cast<std::uint16_t>(t.minute());
      r.second = static_cast<std::uint16_t>(t.second());
      chDate = 1;
    }
    shownDate = date;
    shownTime = time;
  }
  int chFormat = page.m_nFormat >= 0 && page.m_nFormat != r.format ? 1 : 0;
  int chDaylight = page.m_byDaylightSwitch != r.daylightSaving ? 1 : 0;
  int chRule = 0;
  // A list without a choice keeps the value read.
  auto list = [&chRule](int chosen, std::uint8_t read) {
    if (chosen < 0) return static_cast<int>(read);
    if (chosen != read) chRule = 1;
    return chosen;
  };
  const int startWeek = list(page.m_nStartWeekIndex, r.startWeekIndex);
  const int endWeek = list(page.m_nEndWeekIndex, r.endWeekIndex);
  const int endDay = list(page.m_nEndDayOfWeek, r.endDayOfWeek);
  const int startDay = list(page.m_nStartDayOfWeek, r.startDayOfWeek);
  const int endMonth = list(page.m_nEndMonth, r.endMonth);
  const int startMonth = list(page.m_nStartMonth, r.startMonth);
  auto picker = [&chRule, &page](int id, QDateTime& shown, std::uint8_t& hour,
                                 std::uint8_t& minute) {
    const QDateTime now = page.Picker(id)->GetTime();
    if (now == shown) return;
    shown = now;
    const QTime t = now.time();
    if (t.hour() != hour || t.minute() != minute) {
      hour = static_cast<std::uint8_t>(t.hour());
      minute = static_cast<std::uint8_t>(t.minute());
      chRule = 1;
    }
  };
  picker(IDC_DATE_START_TIME, shownStart, r.startHour, r.startMinute);
  picker(IDC_DATE_END_TIME, shownEnd, r.endHour, r.endMinute);
  picker(IDC_DATE_ADJUST, shownAdjust, r.adjustHour, r.adjustMinute);
  // A clock read that is no date: the request always carries a clock, and neither the date
  // read nor the PC's clock goes in its place, so nothing of the page goes until the operator
  // has set the date and the time.
  if (clockUnread && !page.ClockSet() &&
      (chDate || chFormat || chDaylight || chRule || page.m_unknownGroups != 0)) {
    ApplyStepHeld("the recorder's clock as read (" + DVRDatePage::ClockText(page.m_read) +
                  ") is not a date, so nothing of the page is sent until the date and the time "
                  "are set on the page");
    return 0;
  }
  const auto keep = [&] {
    page.m_shownDate = shownDate;
    page.m_shownTime = shownTime;
    page.m_shownStart = shownStart;
    page.m_shownEnd = shownEnd;
    page.m_shownAdjust = shownAdjust;
  };
  // A group whose request got no answer goes as the page shows it, its value set back
  // included: the recorder may hold what that request asked for.
  if (!chDate && (page.m_unknownGroups & DVRDatePage::kClock) != 0) {
    // The pickers show the clock as read, which the recorder's own clock has run on from: the
    // fields read, run on by the milliseconds since, in the recorder's calendar (no time zone of
    // this PC's), sent as the nearest whole second. A clock read that is no moment at all is not
    // sent: nothing sends the recorder a date that does not exist.
    const std::optional<std::int64_t> read = DvrClockMs(r);
    if (!read) {
      ApplyStepHeld("the recorder's clock as read (" + DVRDatePage::ClockText(r) +
                    ") is not a date, so it cannot be set back: set the date and time on the page");
      return 0;
    }
    const std::int64_t elapsed =
        static_cast<std::int64_t>(plat::GetTickCount64() - page.m_readTick);
    if (!SetDvrClock(r, *read + elapsed)) {
      ApplyStepHeld("the recorder's clock as read (" + DVRDatePage::ClockText(r) +
                    "), run on, is past the dates it keeps: set the date and time on the page");
      return 0;
    }
    chDate = 1;
  }
  chFormat |= (page.m_unknownGroups & DVRDatePage::kFormat) != 0 ? 1 : 0;
  chDaylight |= (page.m_unknownGroups & DVRDatePage::kDaylight) != 0 ? 1 : 0;
  chRule |= (page.m_unknownGroups & DVRDatePage::kRule) != 0 ? 1 : 0;
  if (!chDate && !chFormat && !chDaylight && !chRule) {
    // Pickers moved back to what the recorder has: nothing to send.
    keep();
    return 1;
  }

  DvrDateWrite w;
  w.values = r;
  w.dayOfWeek = QDate(r.year, r.month, r.day).dayOfWeek() % 7;
  w.format = page.m_nFormat >= 0 ? page.m_nFormat : r.format;
  w.daylightSwitch = page.m_byDaylightSwitch;
  w.chDate = chDate;
  w.chFormat = chFormat;
  w.chDaylight = chDaylight;
  w.chDaylightTime = chRule;
  w.startWeekIndex = startWeek;
  w.startDayOfWeek = startDay;
  w.startMonth = startMonth;
  w.endWeekIndex = endWeek;
  w.endDayOfWeek = endDay;
  w.endMonth = endMonth;
  // Only to the sheet's recorder, in its session (read just before the send).
  const std::uint64_t sends = SendCount();
  const std::uint64_t sentAt = plat::GetTickCount64();
  const std::optional<RecorderSession> session = ApplySession();
  if (!session || !WriteDvrDate(w, *session)) {
    // No answer: the recorder may have taken the groups sent.
    if (OutcomeSince(sends) == SendOutcome::Unanswered) {
      page.m_unknownGroups |=
          (chDate ? DVRDatePage::kClock : 0u) | (chFormat ? DVRDatePage::kFormat : 0u) |
          (chDaylight ? DVRDatePage::kDaylight : 0u) | (chRule ? DVRDatePage::kRule : 0u);
    }
    ApplyStepFailed(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED));
    return 0;
  }
  page.m_unknownGroups = 0;
  if (chDate) page.m_readTick = sentAt;
  // Taken: the clock and the rule as sent are the recorder's now.
  r.format = static_cast<std::uint8_t>(w.format);
  r.daylightSaving = static_cast<std::uint8_t>(w.daylightSwitch);
  r.startWeekIndex = static_cast<std::uint8_t>(startWeek);
  r.startDayOfWeek = static_cast<std::uint8_t>(startDay);
  r.startMonth = static_cast<std::uint8_t>(startMonth);
  r.endWeekIndex = static_cast<std::uint8_t>(endWeek);
  r.endDayOfWeek = static_cast<std::uint8_t>(endDay);
  r.endMonth = static_cast<std::uint8_t>(endMonth);
  page.m_read = r;
  keep();
  if (clockUnread) page.ClockTaken();
  ApplyTaken();
  return 1;
}

int MySystemDialog::ApplyDvrRecordPage(DVRRecordPage& page) {
  if (!page.HasWindow() || !page.m_bFilled) return 1;
  const RecordSettingValues chosen = page.Chosen();
  const std::uint64_t sends = SendCount();
  const std::optional<RecorderSession> session = ApplySession();
  if (!session || !WriteRecordSetting(page.m_read, chosen, page.m_unknownItems, *session)) {
    // No answer: the recorder may have taken the settings sent, so they go at every APPLY, a
    // value set back included, until it answers.
    if (OutcomeSince(sends) == SendOutcome::Unanswered)
      page.m_unknownItems |= RecordSettingChanges(page.m_read, chosen);
    ApplyStepFailed(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED));
    return 0;
  }
  // Taken: the settings as sent are the recorder's now, and a change flag goes only for what
  // differs from them.
  page.m_read = chosen;
  page.m_unknownItems = 0;
  ApplyTaken();
  return 1;
}

int MySystemDialog::ApplyVideoSettingPage(CSetZududCmdPage& page) {
  pagemodel::IRecorder* model = pagemodel::Recorder();
  pagemodel::IPicture* picture = pagemodel::Picture();
  if (!page.HasWindow() || !model || !picture) return 0;
  page.UpdateData(true);
  const bool pal = picture->VideoMode() == 1;
  const sect::VideoSettingValues now{page.m_nResolution, page.m_nVideoType, page.m_nQuality,
                                     page.m_nBitRate};
  const sect::VideoSettingOpened opened{m_wOrigFrameWidth, m_wOrigFrameHeight, m_nOrigVideoType,
                                        m_nOrigQuality, m_nOrigVideoRate};
  sect::VideoSettingWrite written;
  model->WithSections([&](const pagemodel::Sections& sections) {
    written = sect::WriteVideoSetting(sections.videoSetting.data(), pal, now, opened);
  });
  if (!written.sizeChanged && !written.typeChanged) return 0;
  // The picture thread restarts with the new settings.
  picture->ResetPictureThread();
  return 1;
}
