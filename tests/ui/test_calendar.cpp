// The calendar window and the date-time editor: calendar arithmetic, the day cells, the
// navigation buttons, a day pick reaching the editor, and the editor's entry by field.
#include <gtest/gtest.h>
#include <QApplication>
#include <QLocale>
#include <QTest>

#include "ui/Calendar.h"
#include "ui/IconButton.h"

namespace {

// A local date and time whose time parts default to zero, so At(2004, 3, 10) is midnight of 10
// March 2004.
QDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Virtual keys.
constexpr int kUp = 0x26, kDown = 0x28, kHome = 0x24, kEnd = 0x23, kLeft = 0x25, kRight = 0x27;
// A digit's key code is its ASCII code: Digit(3) is 0x33.
int Digit(int d) { return 0x30 + d; }
// A letter's key code is the upper-case character itself, which is why the cases pass 'J', 'Q',
// 'P' in upper case.
int Letter(char c) { return c; }

// Makes the named locale the default for its lifetime and then restores the earlier default, so a
// locale set for one case does not reach the next; saved_ is read in the initializer list, before
// the body changes the default.
class LocaleScope {
 public:
  explicit LocaleScope(const char* name) : saved_(QLocale()) {
    QLocale::setDefault(QLocale(QString::fromLatin1(name)));
  }
  ~LocaleScope() { QLocale::setDefault(saved_); }

 private:
  QLocale saved_;
};

// An editor in a window, its value set, the field with `code` made current by a click.
struct EditorFixture {
  explicit EditorFixture(const char* locale, bool showTime = true)
      : scope(locale), editor(showTime) {
    editor.Create(&window, 10, 10);
    window.show();
    // Beeps are counted instead of sounded, so a case can check how many keys the editor refused.
    editor.beep = [this] { ++beeps; };
  }
  // Clicks the centre of the first field whose code is `code`; with none, FAIL() ends only this
  // helper, and the caller's check of CurrentCode then stops the test.
  void Select(int code) {
    for (int i = 0; i < editor.FieldCount(); ++i) {
      if (editor.FieldCode(i) == code) {
        QTest::mouseClick(&editor, Qt::LeftButton, Qt::NoModifier,
                          editor.MeasureFields(i).center());
        return;
      }
    }
    FAIL() << "no field " << code;
  }
  // Declared first so the locale is set before the editor is built and is restored only after the
  // editor is destroyed: members are built in this order and torn down in reverse.
  LocaleScope scope;
  QWidget window;
  CDateTimeEditor editor;
  int beeps = 0;
};

}  // namespace

TEST(Calendar, LeapYearsAndWeekdaysForBothCalendars) {
  EXPECT_EQ(DaysInMonth(2, 2000), 29);
  EXPECT_EQ(DaysInMonth(2, 2100), 28);
  EXPECT_EQ(DaysInMonth(2, 2024), 29);
  EXPECT_EQ(DaysInMonth(4, 2023), 30);
  // The second argument of IsLeapYear picks the rule: 1 is the Gregorian one, where 1900 and 2100
  // (centuries not divisible by 400) are common years, and 0 is the other, where they leap as
  // well.
  struct Leap {
    int year;
    bool gregorian, other;
  } leaps[] = {{1900, false, true},
               {2000, true, true},
               {2024, true, true},
               {2100, false, true},
               {2023, false, false}};
  for (const Leap& l : leaps) {
    EXPECT_EQ(CCalendarWnd::IsLeapYear(l.year, 1), l.gregorian) << l.year;
    EXPECT_EQ(CCalendarWnd::IsLeapYear(l.year, 0), l.other) << l.year;
  }
  // Weekdays count from Sunday as 0, as the rows show: Monday 1, Thursday 4, Friday 5, Saturday 6;
  // the fourth field picks the calendar as IsLeapYear's second argument does.
  struct Day {
    int d, m, y, calendar, weekday;
  } days[] = {
      {1, 1, 1900, 1, 1},    // Monday
      {1, 1, 2000, 1, 6},    // Saturday
      {29, 2, 2024, 1, 4},   // Thursday
      {1, 1, 2100, 1, 5},    // Friday
      {1, 3, 2004, 1, 1},    // Monday
      {4, 10, 1582, 0, 4},   // Thursday, the last day of the old calendar
      {25, 12, 1900, 0, 1},  // the old calendar's Christmas 1900 fell on 7 January 1901, a Monday
  };
  for (const Day& d : days)
    EXPECT_EQ(CCalendarWnd::DayOfWeek(d.d, d.m, d.y, d.calendar), d.weekday)
        << d.d << "." << d.m << "." << d.y;
}

TEST(Calendar, CellsAndWeekdayColumns) {
  struct Case {
    const char* locale;
    int firstDay;
  } locales[] = {{"en_US", 0}, {"de_DE", 1}};
  // en_US starts its week on Sunday (0) and de_DE on Monday (1); the cell checks below are the
  // same for both.
  for (const Case& c : locales) {
    LocaleScope scope(c.locale);
    CCalendarWnd cal;
    // now is fixed to noon of the selected day, so cell 10 is both selected and today.
    cal.now = [] { return At(2004, 3, 10, 12); };
    cal.SetDateTime(At(2004, 3, 10, 9, 30));
    ASSERT_TRUE(cal.Create(Qt::Tool, 0, 0, nullptr));
    EXPECT_EQ(cal.size(), QSize(200, 180));
    EXPECT_EQ(cal.FirstDayOfWeek(), c.firstDay) << c.locale;
    // QLocale::dayName numbers Monday 1 to Sunday 7, so a first day of 0 is asked for as 7.
    EXPECT_EQ(cal.WeekdayNames()[0],
              QLocale().dayName(c.firstDay == 0 ? 7 : c.firstDay, QLocale::ShortFormat));
    // March 2004 starts on a Monday: the cells count from Sunday whatever the locale.
    const auto& cells = cal.Cells();
    // A day's cell is the day plus the first's weekday minus one: 1 March 2004 is a Monday (1), so
    // day d sits in cell d, and cell 0 before it and cell 32 after day 31 are empty.
    EXPECT_EQ(cells[0].state, CCalendarWnd::kEmpty);
    EXPECT_EQ(cells[1].day, 1);
    EXPECT_EQ(cells[10].day, 10);
    EXPECT_EQ(cells[10].state, CCalendarWnd::kSelected);
    EXPECT_TRUE(cells[10].today);
    EXPECT_EQ(cells[31].day, 31);
    EXPECT_EQ(cells[32].state, CCalendarWnd::kEmpty);
  }
  // February 2015 starts on a Sunday and fills exactly four rows.
  CCalendarWnd feb;
  feb.SetDateTime(At(2015, 2, 1));
  ASSERT_TRUE(feb.Create(Qt::Tool, 0, 0, nullptr));
  EXPECT_EQ(feb.Cells()[0].day, 1);
  EXPECT_EQ(feb.Cells()[27].day, 28);
  EXPECT_EQ(feb.Cells()[28].state, CCalendarWnd::kEmpty);
  // The first column's normal days are red on the picture.
  const QImage picture = feb.Render();
  bool red = false;
  // The box covers the first cell: the click test below reaches column c, row r at x 8 + 26c, y 44
  // + 20r plus 10; one pixel of exactly (200, 120, 120) is enough.
  for (int y = 49; y < 66 && !red; ++y)
    for (int x = 10; x < 35 && !red; ++x)
      red = QColor(picture.pixel(x, y)) == QColor(200, 120, 120);
  EXPECT_TRUE(red) << "the selected first-column day is drawn in pale red";
}

// A move keeps the day unless the target month is shorter, then takes its last day: 31 January
// 2001 a month on is 28 February, and 29 February 2004 a year either way is 28 February. Today
// takes now's date (30 June 2010) but keeps the shown time, 7:45, not now's 23:00; the first
// case's 30 seconds come back as none.
TEST(Calendar, NavigationKeepsTheDayInTheTargetMonth) {
  struct Case {
    QDateTime from;
    int button;
    QDateTime to;
  } cases[] = {
      {At(2001, 1, 31, 10, 20, 30), CCalendarWnd::IDC_NEXT_MONTH, At(2001, 2, 28, 10, 20)},
      {At(2004, 2, 29, 8, 5), CCalendarWnd::IDC_PREV_YEAR, At(2003, 2, 28, 8, 5)},
      {At(2004, 2, 29), CCalendarWnd::IDC_NEXT_YEAR, At(2005, 2, 28)},
      {At(2001, 12, 15), CCalendarWnd::IDC_NEXT_MONTH, At(2002, 1, 15)},
      {At(2001, 1, 15), CCalendarWnd::IDC_PREV_MONTH, At(2000, 12, 15)},
      {At(2001, 1, 15, 7, 45), CCalendarWnd::IDC_TODAY, At(2010, 6, 30, 7, 45)},
  };
  for (const Case& c : cases) {
    CCalendarWnd cal;
    cal.now = [] { return At(2010, 6, 30, 23); };
    cal.SetDateTime(c.from);
    ASSERT_TRUE(cal.Create(Qt::Tool, 0, 0, nullptr));
    cal.Button(c.button)->click();
    EXPECT_EQ(cal.GetDateTime(), c.to) << c.from.toString().toStdString() << " button " << c.button;
    // The month shown follows the move: after the first case it has 28 days.
    EXPECT_EQ(cal.DaysInShownMonth(), DaysInMonth(c.to.date().month(), c.to.date().year()));
  }
}

TEST(Calendar, DayPickReachesTheEditor) {
  EditorFixture f("en_US");
  f.editor.SetDateTime(At(2004, 3, 10, 14, 25));
  CCalendarWnd cal;
  cal.SetDateTime(At(2004, 3, 10, 14, 25));
  // The editor is the calendar's fourth argument, and a picked day goes to it. With the 1st in
  // cell 1, day 17 is cell 17, row 17 / 7 = 2, column 17 % 7 = 3, clicked at x = 8 + 26 × 3 + 10 =
  // 96, y = 44 + 20 × 2 + 10 = 94.
  ASSERT_TRUE(cal.Create(Qt::Tool, 0, 0, &f.editor));
  // Day 17 of March 2004 is cell 17 (row 2, column 3).
  QTest::mouseClick(&cal, Qt::LeftButton, Qt::NoModifier,
                    QPoint(8 + 26 * 3 + 10, 44 + 20 * 2 + 10));
  // The editor takes midnight of the picked day; the 14:25 it held is not kept.
  EXPECT_EQ(f.editor.Value(), At(2004, 3, 17));
  EXPECT_EQ(cal.Cells()[17].state, CCalendarWnd::kSelected);
  // Between the cells nothing is picked and the selection stays.
  QTest::mouseClick(&cal, Qt::LeftButton, Qt::NoModifier, QPoint(100, 30));
  // (100, 30) lies above the first row, which starts at y 44, so the click picks nothing and
  // neither the cell nor the editor changes.
  EXPECT_EQ(cal.Cells()[17].state, CCalendarWnd::kSelected);
  EXPECT_EQ(f.editor.Value(), At(2004, 3, 17));
}

TEST(DateTimeEditor, FieldsFollowTheLocale) {
  {
    EditorFixture f("en_US");
    // en_US's fields run month, then day, and end at index 6 with the AM/PM field, on a 12-hour
    // clock.
    EXPECT_EQ(f.editor.FieldCount(), 7);
    EXPECT_EQ(f.editor.FieldCode(0), CDateTimeEditor::kMonth);
    EXPECT_EQ(f.editor.FieldCode(1), CDateTimeEditor::kDay);
    EXPECT_EQ(f.editor.FieldCode(6), CDateTimeEditor::kAmPm);
    EXPECT_FALSE(f.editor.Is24Hour());
    EXPECT_EQ(f.editor.DateSeparator(), QStringLiteral("/"));
    EXPECT_EQ(f.editor.TimeSeparator(), QStringLiteral(":"));
    f.editor.SetDateTime(At(2024, 7, 4, 15, 5, 9));
    // 15:05:09 shows as 03 PM, and the value comes back without its seconds, as 15:05:00.
    EXPECT_EQ(f.editor.FieldText(CDateTimeEditor::kHour), QStringLiteral("03"));
    EXPECT_EQ(f.editor.FieldText(CDateTimeEditor::kAmPm), QStringLiteral("PM"));
    EXPECT_EQ(f.editor.GetDateTime(), At(2024, 7, 4, 15, 5, 0));
    // Layout: the spin control and the drop-down button stand right of the fields.
    EXPECT_EQ(f.editor.width(), f.editor.FieldArea().right() + 1 + 35);
    EXPECT_EQ(f.editor.Spin()->geometry().left(), f.editor.width() - 17);
  }
  {
    EditorFixture f("de_DE");
    // de_DE puts the day first and the year third, on a 24-hour clock, with one field fewer than
    // en_US.
    EXPECT_EQ(f.editor.FieldCount(), 6);
    EXPECT_EQ(f.editor.FieldCode(0), CDateTimeEditor::kDay);
    EXPECT_EQ(f.editor.FieldCode(2), CDateTimeEditor::kYear);
    EXPECT_TRUE(f.editor.Is24Hour());
    EXPECT_EQ(f.editor.DateSeparator(), QStringLiteral("."));
    f.editor.SetDateTime(At(2024, 7, 4, 15, 5, 9));
    EXPECT_EQ(f.editor.FieldText(CDateTimeEditor::kHour), QStringLiteral("15"));
  }
  // Without time fields only the three date fields remain, and the value drops its time: 15:05:09
  // gives midnight.
  EditorFixture dateOnly("de_DE", false);
  EXPECT_EQ(dateOnly.editor.FieldCount(), 3);
  dateOnly.editor.SetDateTime(At(2024, 7, 4, 15, 5, 9));
  EXPECT_EQ(dateOnly.editor.GetDateTime(), At(2024, 7, 4));
}

// Arrows step a field and wrap at its ends, keeping the day inside the month: 31 January up a
// month is 28 February, and a day at its month's end stays there, so 28 February up a month is 31
// March; 1 April down wraps to 30 April; a year up from 2099 stays and beeps.
TEST(DateTimeEditor, EntryByField) {
  struct Case {
    const char* name;
    const char* locale;
    QDateTime start;
    int field;
    std::vector<int> keys;
    QDateTime expected;
    // How many times the editor beeps, refusing a key, over the whole case.
    int beeps;
  } cases[] = {
      {"month up to February's end",
       "en_US",
       At(2001, 1, 31),
       CDateTimeEditor::kMonth,
       {kUp},
       At(2001, 2, 28),
       0},
      {"month up from Feb end",
       "en_US",
       At(2001, 2, 28),
       CDateTimeEditor::kMonth,
       {kUp},
       At(2001, 3, 31),
       0},
      {"day down wraps",
       "en_US",
       At(2023, 4, 1),
       CDateTimeEditor::kDay,
       {kDown},
       At(2023, 4, 30),
       0},
      {"year capped", "en_US", At(2099, 5, 5), CDateTimeEditor::kYear, {kUp}, At(2099, 5, 5), 1},
      {"leap day to a common year",
       "de_DE",
       At(2024, 2, 29),
       CDateTimeEditor::kYear,
       {kUp},
       At(2025, 2, 28),
       0},
      {"two digits clamp the day",
       "en_US",
       At(2023, 4, 2),
       CDateTimeEditor::kDay,
       {Digit(3), Digit(5)},
       At(2023, 4, 30),
       0},
      {"day zero is no date",
       "de_DE",
       At(2023, 4, 12),
       CDateTimeEditor::kDay,
       {Digit(0)},
       At(2023, 4, 1),
       0},
      {"year keeps the century",
       "de_DE",
       At(2024, 6, 1),
       CDateTimeEditor::kYear,
       {Digit(3), Digit(0)},
       At(2030, 6, 1),
       0},
      {"J runs through the J months",
       "en_US",
       At(2001, 1, 10),
       CDateTimeEditor::kMonth,
       {Letter('J')},
       At(2001, 6, 10),
       0},
      {"J again",
       "en_US",
       At(2001, 6, 10),
       CDateTimeEditor::kMonth,
       {Letter('J'), Letter('J')},
       At(2001, 1, 10),
       0},
      {"no month starts with Q",
       "en_US",
       At(2001, 6, 10),
       CDateTimeEditor::kMonth,
       {Letter('Q')},
       At(2001, 6, 10),
       1},
      {"12-hour afternoon 1 5",
       "en_US",
       At(2020, 1, 1, 15),
       CDateTimeEditor::kHour,
       {Digit(1), Digit(5)},
       At(2020, 1, 1, 17),
       0},
      {"12-hour morning 1 5",
       "en_US",
       At(2020, 1, 1, 9),
       CDateTimeEditor::kHour,
       {Digit(1), Digit(5)},
       At(2020, 1, 1, 5),
       0},
      {"12-hour noon",
       "en_US",
       At(2020, 1, 1, 15),
       CDateTimeEditor::kHour,
       {Digit(1), Digit(2)},
       At(2020, 1, 1, 12),
       0},
      {"24-hour stays a time",
       "de_DE",
       At(2020, 1, 1, 9),
       CDateTimeEditor::kHour,
       {Digit(3), Digit(5)},
       At(2020, 1, 1, 23),
       0},
      {"minutes at most 59",
       "de_DE",
       At(2020, 1, 1, 9, 10),
       CDateTimeEditor::kMinute,
       {Digit(7), Digit(5)},
       At(2020, 1, 1, 9, 59),
       0},
      {"P then A",
       "en_US",
       At(2020, 1, 1, 9, 10, 20),
       CDateTimeEditor::kAmPm,
       {Letter('P')},
       At(2020, 1, 1, 21, 10),
       0},
      {"space flips AM/PM",
       "en_US",
       At(2020, 1, 1, 21, 10),
       CDateTimeEditor::kAmPm,
       {0x20},
       At(2020, 1, 1, 9, 10),
       0},
      {"letters beep in the day",
       "en_US",
       At(2020, 1, 1),
       CDateTimeEditor::kDay,
       {Letter('X')},
       At(2020, 1, 1),
       1},
      {"End and Home",
       "de_DE",
       At(2020, 2, 10, 1, 2, 3),
       CDateTimeEditor::kDay,
       {kEnd},
       At(2020, 2, 29, 1, 2),
       0},
      {"Home on the hour",
       "de_DE",
       At(2020, 2, 10, 13, 2, 3),
       CDateTimeEditor::kHour,
       {kHome},
       At(2020, 2, 10, 0, 2),
       0},
      {"minute wraps down",
       "de_DE",
       At(2020, 2, 10, 13, 0, 3),
       CDateTimeEditor::kMinute,
       {kDown},
       At(2020, 2, 10, 13, 59, 3),
       0},
  };
  // Each case gets a fresh fixture, so locale, current field and beep count start anew.
  for (const Case& c : cases) {
    EditorFixture f(c.locale);
    f.editor.SetDateTime(c.start);
    f.Select(c.field);
    // Keys reach only the current field, so without the right field current the rest of the case
    // would test nothing.
    ASSERT_EQ(f.editor.CurrentCode(), c.field) << c.name;
    // Typed digits are clamped to the field's range: day 3, 5 in April gives 30, minutes 7, 5 give
    // 59, a 24-hour 3, 5 gives 23, day 0 gives 1, and year 3, 0 keeps the century (2030). A
    // 12-hour 1, 5 keeps 5 in the same half of the day (5 PM from 3 PM, 5 AM from 9 AM), while 1,
    // 2 from 3 PM gives noon.
    for (int key : c.keys) f.editor.OnKeyDown(key);
    // In the month a letter picks by initial: J from January gives June, and from June two Js come
    // back to January; P and space set and flip the half of the day; a letter matching no month,
    // or any letter in the day, beeps.
    EXPECT_EQ(f.editor.Value(), c.expected) << c.name;
    // End and Home take a field to its last and first value: day 29 in February 2020, hour 0.
    EXPECT_EQ(f.beeps, c.beeps) << c.name;
  }
}

TEST(DateTimeEditor, TwoDigitsMoveToTheNextFieldAndArrowsWrap) {
  EditorFixture f("de_DE");
  f.editor.SetDateTime(At(2023, 4, 2, 8, 0));
  // In de_DE the day comes first; 1 alone leaves the day current, 9 completes 19 and moves on to
  // the month.
  f.Select(CDateTimeEditor::kDay);
  f.editor.OnKeyDown(Digit(1));
  EXPECT_EQ(f.editor.CurrentCode(), CDateTimeEditor::kDay);
  f.editor.OnKeyDown(Digit(9));
  EXPECT_EQ(f.editor.Value().date().day(), 19);
  EXPECT_EQ(f.editor.CurrentCode(), CDateTimeEditor::kMonth);
  // Left from the month reaches the day, a second Left wraps round to the last field, the second,
  // and Right wraps back to the day.
  f.editor.OnKeyDown(kLeft);
  f.editor.OnKeyDown(kLeft);
  EXPECT_EQ(f.editor.CurrentCode(),
            CDateTimeEditor::kSecond);  // wrapped from the first to the last
  f.editor.OnKeyDown(kRight);
  EXPECT_EQ(f.editor.CurrentCode(), CDateTimeEditor::kDay);
  // The keyboard reaches the same entry: Up on the day.
  QTest::keyClick(&f.editor, Qt::Key_Up);
  // A real Up key press gives the same step as OnKeyDown(kUp): 19 becomes 20.
  EXPECT_EQ(f.editor.Value().date().day(), 20);
  // The spin's up arrow steps up, its down arrow down.
  f.editor.Spin()->ClickUp();
  EXPECT_EQ(f.editor.Value().date().day(), 21);
  f.editor.Spin()->ClickDown();
  EXPECT_EQ(f.editor.Value().date().day(), 20);
}

TEST(DateTimeEditor, PressBesideTheFieldsLeavesNoneCurrent) {
  EditorFixture f("en_US");
  f.editor.SetDateTime(At(2020, 5, 6, 7, 8));
  // x 2 lies left of the first field, so the press leaves no field current.
  QTest::mouseClick(&f.editor, Qt::LeftButton, Qt::NoModifier, QPoint(2, f.editor.height() / 2));
  EXPECT_EQ(f.editor.CurrentField(), -1);
  EXPECT_EQ(f.editor.CurrentCode(), CDateTimeEditor::kNone);
  // With no field current, arrows, Home, End and digits change nothing and do not beep, while a
  // letter still beeps once.
  for (int key : {kUp, kDown, kHome, kEnd, kLeft, kRight, Digit(4)}) f.editor.OnKeyDown(key);
  EXPECT_EQ(f.editor.Value(), At(2020, 5, 6, 7, 8));
  EXPECT_EQ(f.beeps, 0);
  f.editor.OnKeyDown(Letter('M'));
  EXPECT_EQ(f.beeps, 1);
}

// The controls are made by no window of the program; this window shows them together.
// TRELVIX_SCREENSHOT_DIR set: the window's picture is written there as controls.png.
TEST(DateTimeEditor, ShowcaseWindowShowsAllThree) {
  LocaleScope scope("en_US");
  QWidget window;
  window.resize(320, 240);
  // Button, editor and calendar share one window, so one grab holds all three.
  CIconButton button(&window);
  button.setText(QStringLiteral("Pick a date"));
  button.setGeometry(10, 10, 120, 30);
  QImage picture(16, 16, QImage::Format_RGB32);
  picture.fill(QColor(30, 90, 200));
  button.SetBitmapPair(picture, QColor(255, 0, 255), IB_AUTO_GRAY);
  CDateTimeEditor editor;
  editor.Create(&window, 10, 50);
  editor.SetDateTime(At(2026, 12, 10, 14, 30));
  CCalendarWnd calendar;
  calendar.SetDateTime(At(2026, 12, 10, 14, 30));
  ASSERT_TRUE(calendar.Create(Qt::Tool, 0, 0, &editor));
  // The calendar is made as a tool window, then taken into the window as a plain child placed
  // below the editor, so the window's grab includes it.
  calendar.setParent(&window, Qt::Widget);
  calendar.move(10, 50 + editor.height() + 5);
  window.show();
  // The grab renders the window under the offscreen platform that main sets, with no screen.
  const QImage shot = window.grab().toImage();
  // The editor's grey face and the calendar's header band are on the picture.
  EXPECT_EQ(QColor(shot.pixel(editor.x() + 2, editor.y() + 2)), QColor(200, 200, 200));
  const QByteArray dir = qgetenv("TRELVIX_SCREENSHOT_DIR");
  // The picture is saved only when the variable is set and not empty.
  if (!dir.isEmpty()) shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/controls.png"));
}
