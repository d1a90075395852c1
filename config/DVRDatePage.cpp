/*
 * Builds the Date page's pickers, lists and daylight-saving radios, then fills them from the
 * recorder's date settings read through m_pageRead. A failed read leaves the read controls
 * disabled, and ReadWithheld retries it when the page is entered again or the recorder comes back.
 * ReadFromRecorder copies m_read into the members and pickers and records what each picker then
 * showed. ShowClock decides between the clock as read and the not-read text with its warning line.
 * The format list and the daylight radios keep m_nFormat and m_byDaylightSwitch in step, and the
 * date picker's display format follows the format choice.
 */
#include "config/DVRDatePage.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <chrono>
#include <cstdio>

#include "platform/clock.h"
#include "ui/Controls.h"

namespace {

// Entries are in list-index order: DateFormatOf maps index 1 and 2 to the second and third orders
// here, and every other index to the first.
const char* const kFormats[] = {"Y-M-D", "M-D-Y", "D-M-Y"};
const char* const kWeeks[] = {"1ST", "2ND", "3RD", "4TH", "LAST"};
const char* const kStartDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
const char* const kEndDays[] = {"SUN", "MON", "TUE", "WEK", "THU", "FRI", "SAT"};
const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUE",
                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The controls that show what was read: disabled while nothing is.
const int kReadControls[] = {IDC_DATE_DATE,       IDC_DATE_TIME,      IDC_DATE_FORMAT,
                             IDC_DATE_DST_ON,     IDC_DATE_DST_OFF,   IDC_DATE_START_WEEK,
                             IDC_DATE_START_TIME, IDC_DATE_END_WEEK,  IDC_DATE_END_TIME,
                             IDC_DATE_ADJUST,     IDC_DATE_START_DAY, IDC_DATE_START_MONTH,
                             IDC_DATE_END_DAY,    IDC_DATE_END_MONTH};

// Only the hour and minute come from the caller; the date is fixed and the moment is UTC like the
// pickers' time spec, so the HH : mm pickers show the recorder's hour and minute unshifted.
QDateTime HourMinute(int hour, int minute) {
  return QDateTime(QDate(2006, 1, 1), QTime(hour, minute), Qt::UTC);
}

// What the date and time pickers show while the clock read is no date.
const char* const kNoClockText = "not read";

}  // namespace

DVRDatePage::DVRDatePage(QWidget* parent) : ui::PropertyPage(QStringLiteral("Date"), parent) {}

ui::DateTimePicker* DVRDatePage::Picker(int id) const { return Item<ui::DateTimePicker>(id); }

// year_month_day::ok() rejects month 0 or 13 and days past the month's end, for example
// 2026-02-30, since February 2026 has 28 days; year 0 would pass ok(), hence the separate year
// check.
bool DVRDatePage::ClockIsADate(const DvrDateValues& r) {
  using namespace std::chrono;
  const year_month_day date{year{r.year}, month{r.month}, day{r.day}};
  return r.year >= 1 && date.ok() && r.hour <= 23 && r.minute <= 59 && r.second <= 59;
}

// Prints each field unchecked, so a clock that is no date still shows exactly as read.
std::string DVRDatePage::ClockText(const DvrDateValues& r) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{r.year},
                unsigned{r.month}, unsigned{r.day}, unsigned{r.hour}, unsigned{r.minute},
                unsigned{r.second});
  return text;
}

void DVRDatePage::ShowClock() {
  const DvrDateValues& r = m_read;
  const bool read = ClockIsADate(r);
  // Built even when the fields are no date; it is only used when read is true.
  const QDateTime moment(QDate(r.year, r.month, r.day), QTime(r.hour, r.minute, r.second), Qt::UTC);
  for (int id : {IDC_DATE_DATE, IDC_DATE_TIME}) {
    ui::DateTimePicker* picker = Picker(id);
    // No time of the PC's stands in for a clock that could not be read: the pickers show their
    // special text (at their least value) until the operator sets them.
    picker->setSpecialValueText(read ? QString() : QString::fromLatin1(kNoClockText));
    picker->SetTime(read ? moment : picker->minimumDateTime());
  }
  auto* line = Item<QLabel>(IDC_DATE_CLOCK_UNREAD);
  line->setText(read ? QString()
                     : QString::fromStdString("The recorder's clock (" + ClockText(r) +
                                              ") could not be read as a date: set the date and "
                                              "the time."));
  line->setVisible(!read);
}

// Both set flags go back to false so a later unread clock again needs both pickers set; clearing
// the special text lets the pickers show their values again, and the warning line is hidden.
void DVRDatePage::ClockTaken() {
  m_clockDateSet = false;
  m_clockTimeSet = false;
  for (int id : {IDC_DATE_DATE, IDC_DATE_TIME}) Picker(id)->setSpecialValueText(QString());
  Item<QLabel>(IDC_DATE_CLOCK_UNREAD)->setVisible(false);
}

// Index 1 gives month first and 2 day first, following kFormats; 0 and any other value, including
// the -1 of no choice, give year first.
QString DVRDatePage::DateFormatOf(int format) {
  switch (format) {
    case 1:
      return QStringLiteral("MMM - dd - yyyy");
    case 2:
      return QStringLiteral("dd - MMM - yyyy");
    default:
      return QStringLiteral("yyyy - MMM - dd");
  }
}

// Every control is created before the read, since ReadFromRecorder and ShowClock reach them
// through Item and Picker.
bool DVRDatePage::OnInitDialog() {
  auto label = [this](const char* text, int x, int y, int w = 70) {
    (new QLabel(QString::fromLatin1(text), this))->setGeometry(x, y, w, 22);
  };
  auto list = [this](int id, const char* const* items, int count, int x, int y, int w) {
    auto* l = new ui::DropList(this);
    for (int i = 0; i < count; ++i) l->AddString(QString::fromLatin1(items[i]));
    l->setGeometry(x, y, w, 22);
    AddControl(id, l);
  };
  // The pickers show the recorder's clock and times as its fields say, in no time zone of this
  // PC's (a clock read inside the PC's skipped hour shows as read).
  auto picker = [this](int id, int x, int y, int w) {
    auto* p = new ui::DateTimePicker(this);
    p->setTimeSpec(Qt::UTC);
    p->setGeometry(x, y, w, 22);
    AddControl(id, p);
  };
  label("DATE", 10, 10);
  picker(IDC_DATE_DATE, 80, 10, 130);
  picker(IDC_DATE_TIME, 220, 10, 100);
  // The operator's own setting of the date and the time (a clock read that is no date is sent
  // only once both were set).
  Picker(IDC_DATE_DATE)->onChanged = [this] { m_clockDateSet = true; };
  Picker(IDC_DATE_TIME)->onChanged = [this] { m_clockTimeSet = true; };
  label("FORMAT", 10, 40);
  list(IDC_DATE_FORMAT, kFormats, 3, 80, 40, 90);
  auto* group = new QGroupBox(QStringLiteral("DAYLIGHT SAVING"), this);
  group->setGeometry(4, 70, 360, 150);
  auto* on = new QRadioButton(QStringLiteral("ON"), this);
  on->setGeometry(20, 92, 50, 20);
  auto* off = new QRadioButton(QStringLiteral("OFF"), this);
  off->setGeometry(80, 92, 50, 20);
  AddControl(IDC_DATE_DST_ON, on);
  AddControl(IDC_DATE_DST_OFF, off);
  label("START :", 10, 120, 56);
  list(IDC_DATE_START_WEEK, kWeeks, 5, 70, 120, 60);
  list(IDC_DATE_START_DAY, kStartDays, 7, 135, 120, 60);
  list(IDC_DATE_START_MONTH, kMonths, 12, 200, 120, 60);
  picker(IDC_DATE_START_TIME, 265, 120, 80);
  label("END :", 10, 150, 56);
  list(IDC_DATE_END_WEEK, kWeeks, 5, 70, 150, 60);
  list(IDC_DATE_END_DAY, kEndDays, 7, 135, 150, 60);
  list(IDC_DATE_END_MONTH, kMonths, 12, 200, 150, 60);
  picker(IDC_DATE_END_TIME, 265, 150, 80);
  label("ADJUST :", 10, 180);
  picker(IDC_DATE_ADJUST, 265, 180, 80);
  auto* unread = new QLabel(this);
  unread->setWordWrap(true);
  unread->setGeometry(10, 225, 360, 40);
  unread->hide();
  AddControl(IDC_DATE_CLOCK_UNREAD, unread);
  OnCommand(IDC_DATE_DST_ON, [this] { OnDaylight(true); });
  OnCommand(IDC_DATE_DST_OFF, [this] { OnDaylight(false); });
  OnChange(IDC_DATE_FORMAT, [this] { OnSelchangeFormat(); });

  // When the read fails the read controls are disabled and the base OnInitDialog is not run on
  // this path; ReadWithheld fills the page later.
  const bool read = ReadFromRecorder();
  m_pageRead.MadeWithThePage();
  if (!read) {
    for (int id : kReadControls) EnableDlgItem(id, false);
    return true;
  }
  return ui::PropertyPage::OnInitDialog();
}

bool DVRDatePage::ReadFromRecorder() {
  // ReadDvrDate returns non-zero on success and fills m_read; on failure nothing below runs and
  // m_bFilled stays false, which lets ReadWithheld try again.
  if (!m_pageRead.Make(NewDvrPageSession(*this),
                       [this](const RecorderSession& s) { return ReadDvrDate(s, m_read) != 0; }))
    return false;
  for (int id : kReadControls) EnableDlgItem(id, true);
  // Freshly read values are known, so no group is marked unanswered, and the read moment is kept
  // for running the clock on later.
  m_unknownGroups = 0;
  m_readTick = plat::GetTickCount64();
  const DvrDateValues& r = m_read;
  // A fresh read starts with neither picker counted as set by the operator.
  m_clockDateSet = false;
  m_clockTimeSet = false;
  ShowClock();
  m_nFormat = r.format;
  m_byDaylightSwitch = r.daylightSaving;
  Picker(IDC_DATE_DATE)->SetFormat(DateFormatOf(m_nFormat));
  Picker(IDC_DATE_TIME)->SetFormat(QStringLiteral("HH : mm : ss"));
  OnDaylight(m_byDaylightSwitch != 0);
  m_byDaylightSwitch = r.daylightSaving;
  for (int id : {IDC_DATE_START_TIME, IDC_DATE_END_TIME, IDC_DATE_ADJUST})
    Picker(id)->SetFormat(QStringLiteral("HH : mm"));
  Picker(IDC_DATE_START_TIME)->SetTime(HourMinute(r.startHour, r.startMinute));
  Picker(IDC_DATE_END_TIME)->SetTime(HourMinute(r.endHour, r.endMinute));
  Picker(IDC_DATE_ADJUST)->SetTime(HourMinute(r.adjustHour, r.adjustMinute));
  m_nStartWeekIndex = r.startWeekIndex;
  m_nEndWeekIndex = r.endWeekIndex;
  m_nEndDayOfWeek = r.endDayOfWeek;
  m_nEndMonth = r.endMonth;
  m_nStartDayOfWeek = r.startDayOfWeek;
  m_nStartMonth = r.startMonth;
  // Taken only after every picker was set from m_read, so they hold what the page shows for the
  // values read.
  m_shownDate = Picker(IDC_DATE_DATE)->GetTime();
  m_shownTime = Picker(IDC_DATE_TIME)->GetTime();
  m_shownStart = Picker(IDC_DATE_START_TIME)->GetTime();
  m_shownEnd = Picker(IDC_DATE_END_TIME)->GetTime();
  m_shownAdjust = Picker(IDC_DATE_ADJUST)->GetTime();
  m_bFilled = true;
  return true;
}

void DVRDatePage::ReadWithheld() {
  // Runs only on a page that has a window and is not yet filled; a failed read leaves everything
  // as it was.
  if (!HasWindow() || m_bFilled || !ReadFromRecorder()) return;
  UpdateData(false);
  // Filled only now: what it shows is what the operator found.
  TakeEditSnapshot();
}

bool DVRDatePage::OnSetActive() {
  // Without a window there is nothing to fill; Entered gets ReadWithheld as the way to retry the
  // read.
  if (HasWindow()) m_pageRead.Entered(Hwnd(), [this] { ReadWithheld(); });
  return true;
}

void DVRDatePage::OnRecorderConfirmed() {
  m_pageRead.RecorderBack([this] { ReadWithheld(); });
}

void DVRDatePage::DoDataExchange(ui::DataExchange& dx) {
  dx.ListIndex(IDC_DATE_FORMAT, m_nFormat);
  dx.ListIndex(IDC_DATE_END_WEEK, m_nEndWeekIndex);
  dx.ListIndex(IDC_DATE_START_WEEK, m_nStartWeekIndex);
  dx.ListIndex(IDC_DATE_END_DAY, m_nEndDayOfWeek);
  dx.ListIndex(IDC_DATE_END_MONTH, m_nEndMonth);
  dx.ListIndex(IDC_DATE_START_DAY, m_nStartDayOfWeek);
  dx.ListIndex(IDC_DATE_START_MONTH, m_nStartMonth);
}

// The radios are set both ways by hand, and the switch is kept as 0 or 1.
void DVRDatePage::OnDaylight(bool on) {
  m_byDaylightSwitch = on ? 1 : 0;
  Item<QRadioButton>(IDC_DATE_DST_ON)->setChecked(on);
  Item<QRadioButton>(IDC_DATE_DST_OFF)->setChecked(!on);
}

void DVRDatePage::OnSelchangeFormat() {
  // The list's new index must be pulled into m_nFormat first, or the picker would follow the
  // previous choice.
  UpdateData(true);
  Picker(IDC_DATE_DATE)->SetFormat(DateFormatOf(m_nFormat));
}
