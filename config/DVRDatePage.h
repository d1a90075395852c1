// The "Date" page of the configuration sheet (K41R family from firmware "1058"): the
// recorder's clock, its date format and its daylight-saving rule, read once with
// /GetDvrDate.cgi when the page is first shown; the sheet's APPLY sends /SetDvrDate.cgi.
#pragma once
#include <QDateTime>
#include <cstdint>
#include <string>

#include "config/PageReads.h"
#include "session/DvrSettings.h"
#include "ui/PropertySheet.h"

namespace ui {
class DateTimePicker;
}

enum DvrDateControl : int {
  IDC_DATE_DATE = 1480,
  IDC_DATE_TIME = 1481,
  IDC_DATE_FORMAT = 1195,
  IDC_DATE_DST_ON = 1482,
  IDC_DATE_DST_OFF = 1483,
  IDC_DATE_START_WEEK = 1497,
  IDC_DATE_START_DAY = 1504,
  IDC_DATE_START_MONTH = 1505,
  IDC_DATE_START_TIME = 1499,
  IDC_DATE_END_WEEK = 1500,
  IDC_DATE_END_DAY = 1506,
  IDC_DATE_END_MONTH = 1507,
  IDC_DATE_END_TIME = 1502,
  IDC_DATE_ADJUST = 1503,
  IDC_DATE_CLOCK_UNREAD = 1508,
};

class DVRDatePage : public ui::PropertyPage {
  Q_OBJECT

 public:
  explicit DVRDatePage(QWidget* parent = nullptr);

  int m_nFormat = -1;
  int m_nEndWeekIndex = -1;
  int m_nStartWeekIndex = -1;
  int m_nEndDayOfWeek = -1;
  int m_nEndMonth = -1;
  int m_nStartDayOfWeek = -1;
  int m_nStartMonth = -1;
  // The recorder's values as read (the apply step updates the clock and the rule times).
  DvrDateValues m_read;
  // The groups of /SetDvrDate.cgi a request changed that got no answer (DateGroup bits): the
  // recorder may hold them or m_read's, so every APPLY sends them as the page shows them until
  // it answers 200 or they are read again.
  enum DateGroup : unsigned {
    kClock = 1u << 0,
    kFormat = 1u << 1,
    kDaylight = 1u << 2,
    kRule = 1u << 3
  };
  unsigned m_unknownGroups = 0;
  // When the clock in m_read was the recorder's (plat::GetTickCount64): a clock sent again with
  // the pickers as read is that moment run on since, as the recorder's own clock ran on.
  std::uint64_t m_readTick = 0;
  std::uint8_t m_byDaylightSwitch = 0;
  // The gate was open and the read succeeded.
  bool m_bFilled = false;
  // What the pickers showed when last filled or applied: an untouched picker sends the value read.
  QDateTime m_shownDate, m_shownTime, m_shownStart, m_shownEnd, m_shownAdjust;

  // Whether the clock's fields name a moment at all (no 30 February, no hour 24).
  static bool ClockIsADate(const DvrDateValues& r);
  // "2026-02-30 10:00:00": the clock's fields as they are.
  static std::string ClockText(const DvrDateValues& r);
  // The clock read is no date: the date and time pickers show no time (their special text) and
  // a line under them says so, until the operator has set both (ClockSet) and the recorder took
  // the clock sent (ClockTaken). Until then the page sends nothing.
  bool ClockUnread() const { return m_bFilled && !ClockIsADate(m_read); }
  bool ClockSet() const { return m_clockDateSet && m_clockTimeSet; }
  // The recorder took the values sent (m_read holds them): the pickers and the line show the
  // clock as read again.
  void ClockTaken();

  void DoDataExchange(ui::DataExchange& dx) override;
  ui::DateTimePicker* Picker(int id) const;
  void OnDaylight(bool on);
  void OnSelchangeFormat();
  // The date picker's display format for a format choice.
  static QString DateFormatOf(int format);
  // The read is made once when the page is first entered; a read that failed (withheld by a
  // cut, unanswered, refused) is made again at the page's next entry, or when the sheet's
  // recorder is back after a cut (the re-login has released the stream). Each entry whose read
  // the recorder refuses tells it in one box; the read at the recorder's return tells nothing.
  bool OnSetActive() override;
  void OnRecorderConfirmed() override;

 protected:
  bool OnInitDialog() override;

 private:
  // Reads the recorder's date settings and fills the page; false when the page does not apply
  // to the recorder or nothing was read (no confirmed session, the request failed).
  bool ReadFromRecorder();
  void ReadWithheld();
  // The pickers and the line for the clock in m_read: as read, or no time and the line.
  void ShowClock();
  // The operator moved the date picker, the time picker, since the page was filled.
  bool m_clockDateSet = false;
  bool m_clockTimeSet = false;
  PageRead m_pageRead{"date settings", "Entering the page again asks the recorder again."};
};
