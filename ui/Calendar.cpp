/*
 * Implements a drop-down month calendar, a two-arrow spin control and a one-line date-time editor,
 * with shared helpers for fonts, 3-D edges, key mapping and month lengths. The editor lays out its
 * fields from the locale's short formats, keeps one current field, and changes value_ through
 * typed digits, letters, arrow keys, Home/End and the spin arrows; every edit that changes the
 * value ends in SetValue, which repaints the field area. The calendar holds shown_ and a 42-cell
 * grid that FillDays rebuilds whenever the month changes. A picked day or a navigation button goes
 * through the calendar's SetDateTime, which pushes the date into the owner editor. Both widgets
 * paint at fixed pixel positions, so the hit rectangles in SelectDayAt and MeasureFields must stay
 * in step with the painting code.
 */
#include "ui/Calendar.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "ui/IconButton.h"

namespace {

// Century years are leap years only when divisible by 400: 1900 is not, 2000 is.
bool GregorianLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A font's pixel height for `points` at the window's vertical resolution.
int PixelHeight(double points, const QWidget* window) {
  // Tries the window's DPI, then the primary screen's, then 96, so a window that is not yet shown
  // still gets a usable size.
  int dpi = window ? window->logicalDpiY() : 0;
  if (dpi <= 0 && QApplication::primaryScreen())
    dpi = static_cast<int>(QApplication::primaryScreen()->logicalDotsPerInchY());
  if (dpi <= 0) dpi = 96;
  // Points are 1/72 inch and the result is rounded: 9 pt at 96 dpi gives 9*96/72 = 12 px, and 10
  // pt gives 13.33 + 0.5, truncated to 13. The result is never below 1.
  return std::max(1, static_cast<int>(points * dpi / 72.0 + 0.5));
}

// `weight` is on the 100–900 scale of Qt 6's QFont::Weight, so 400 is normal and 800 extra bold; a
// pixel size is used so text keeps the same size whatever the DPI of the surface it is painted on.
QFont ArialFont(double points, const QWidget* window, int weight, bool italic = false,
                bool underline = false) {
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(PixelHeight(points, window));
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setItalic(italic);
  f.setUnderline(underline);
  // Crisp glyphs in the exact colours drawn, as the classic controls show them.
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

QDateTime MakeDateTime(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Edges the way dialogs draw them: two rings of 3-D lines, the middle filled with the face.
void DrawEdgeRings(QPainter& p, const QRect& r, QColor outerTl, QColor outerBr, QColor innerTl,
                   QColor innerBr, QColor face) {
  // The top and left lines stop one pixel short, so the bottom-right colour takes both shared
  // corners.
  auto ring = [&p](const QRect& q, QColor tl, QColor br) {
    p.fillRect(q.left(), q.top(), q.width() - 1, 1, tl);
    p.fillRect(q.left(), q.top(), 1, q.height() - 1, tl);
    p.fillRect(q.right(), q.top(), 1, q.height(), br);
    p.fillRect(q.left(), q.bottom(), q.width(), 1, br);
  };
  // The face is filled first, inset by the two rings, so drawing the rings afterwards does not
  // overpaint it.
  p.fillRect(r.adjusted(2, 2, -2, -2), face);
  ring(r, outerTl, outerBr);
  ring(r.adjusted(1, 1, -1, -1), innerTl, innerBr);
}

// Virtual key codes the editor acts on.
constexpr int VK_SPACE = 0x20, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
              VK_RIGHT = 0x27, VK_DOWN = 0x28;

// Top-row digits are 0x30..0x39 and keypad digits 0x60..0x69, the numbering VirtualKey produces.
bool IsDigitKey(int vk) { return (vk >= 0x30 && vk <= 0x39) || (vk >= 0x60 && vk <= 0x69); }
bool IsLetterKey(int vk) { return (vk >= 0x41 && vk <= 0x5A) || (vk >= 0x6A && vk <= 0x7A); }

// The virtual key of a key press: digits and letters as their characters, the keypad's digits
// and operators and F1..F11 as the keyboard's own codes.
int VirtualKey(const QKeyEvent* e) {
  const int k = e->key();
  const bool keypad = e->modifiers() & Qt::KeypadModifier;
  // The keypad modifier separates the two digit ranges: keypad 7 gives 0x67, top-row 7 gives 0x37.
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return (keypad ? 0x60 : 0x30) + (k - Qt::Key_0);
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return 0x41 + (k - Qt::Key_A);
  if (k >= Qt::Key_F1 && k <= Qt::Key_F11) return 0x70 + (k - Qt::Key_F1);
  if (keypad) {
    switch (k) {
      case Qt::Key_Asterisk:
        return 0x6A;
      case Qt::Key_Plus:
        return 0x6B;
      case Qt::Key_Minus:
        return 0x6D;
      case Qt::Key_Period:
        return 0x6E;
      case Qt::Key_Slash:
        return 0x6F;
      default:
        break;
    }
  }
  switch (k) {
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    default:
      // Zero means the editor does not handle the key; keyPressEvent passes such keys on to
      // QWidget.
      return 0;
  }
}

// Pads with a zero to at least two digits: 5 gives "05", 123 stays "123".
QString TwoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// The text between the first two fields of a locale format ("M/d/yy" gives "/").
QString FormatSeparator(const QString& format) {
  // Only characters after the first field letter are collected; quote characters are skipped, and
  // the next letter ends the scan once something has been collected.
  QString sep;
  bool seenField = false;
  for (const QChar c : format) {
    if (c.isLetter()) {
      if (!sep.isEmpty()) break;
      seenField = true;
    } else if (seenField && c != QLatin1Char('\'')) {
      sep += c;
    }
  }
  // A separator made only of spaces collapses to one space; "HH:mm" gives ":", and a format with a
  // single field gives an empty string.
  return sep.trimmed().isEmpty() && !sep.isEmpty() ? QStringLiteral(" ") : sep;
}

}  // namespace

// Month lengths for the Gregorian rule; a month outside 1..12 gives 0.
int DaysInMonth(int month, int year) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && GregorianLeap(year) ? 29 : kDays[month - 1];
}

// ---- calendar -----------------------------------------------------------------------------

CCalendarWnd::CCalendarWnd() : shown_(QDateTime::currentDateTime()) {}

CCalendarWnd::~CCalendarWnd() = default;

bool CCalendarWnd::IsLeapYear(int year, int calendar) {
  // Any calendar other than 1 ignores the century rule, so there 1900 counts as a leap year.
  return calendar == 1 ? GregorianLeap(year) : year % 4 == 0;
}

// A congruence that treats January and February as months 11 and 12 of the year before: a is 1 for
// those two months, so y is the previous year.
int CCalendarWnd::DayOfWeek(int day, int month, int year, int calendar) {
  const int a = (14 - month) / 12;
  const int y = year - a;
  const int x = (31 * (month + 12 * a - 2)) / 12;
  // Worked example for 1 January 2024 with calendar 1: a=1, y=2023, x=31*11/12=28,
  // r=(1+2023+505-20+5+28)%7 = 2542%7 = 1, which is Monday.
  const int r =
      calendar == 1 ? (day + y + y / 4 - y / 100 + y / 400 + x) % 7 : (day + y + y / 4 + x + 5) % 7;
  // Adding 7 before the final modulo folds a negative remainder, which C++ gives for negative
  // years, back into 0..6.
  return (r + 7) % 7;
}

// The window is first placed at (x, y) and then grown to 200x180; the size must be final before
// CreateButtons, which places its right-hand buttons from rect().
bool CCalendarWnd::Create(Qt::WindowFlags style, int x, int y, CDateTimeEditor* owner) {
  owner_ = owner;
  setWindowFlags(style | Qt::Tool);
  setWindowTitle(QString());
  setGeometry(x, y, 120, 120);
  // Creation: the full size, the buttons and fonts, the days of the shown month, the focus.
  resize(200, 180);
  CreateButtons();
  // daysInMonth_ must be set before FillDays, which uses it to tell empty cells from real days.
  daysInMonth_ = DaysInMonth(shown_.date().month(), shown_.date().year());
  FillDays();
  setFocusPolicy(Qt::StrongFocus);
  setFocus();
  return true;
}

void CCalendarWnd::CreateFonts() {
  // Fonts are sized at the owner editor's DPI when there is an owner, so calendar text matches the
  // field text.
  const QWidget* resolution = owner_ ? static_cast<const QWidget*>(owner_) : this;
  headerFont_ = ArialFont(9, resolution, 400);
  weekdayFont_ = ArialFont(9, resolution, 400);
  // Narrow weekday letters: about four pixels a character.
  const int average = QFontMetrics(weekdayFont_).averageCharWidth();
  // QFont stretch is a percentage limited to 1..4000; an average width of 8 px gives 50, which
  // narrows the letters to about four pixels each.
  if (average > 0) weekdayFont_.setStretch(std::clamp(400 / average, 1, 4000));
  dayFont_ = ArialFont(8, resolution, 400, true);
  todayFont_ = ArialFont(8, resolution, 800, true, true);
}

void CCalendarWnd::CreateButtons() {
  CreateFonts();
  // r is the client width: 200 after Create, so the month-forward button spans x 117..131 and the
  // year-forward button x 180..194.
  const int r = rect().right() + 1;
  // The header's navigation buttons: today, month and year back and forward.
  struct NavButton {
    int id;
    const char* caption;
    QRect rect;
    void (CCalendarWnd::*action)();
  };
  const NavButton navButtons[] = {
      {IDC_TODAY, "D", QRect(QPoint(5, 5), QPoint(29, 19)), &CCalendarWnd::OnToday},
      {IDC_PREV_MONTH, "<", QRect(QPoint(35, 5), QPoint(49, 19)), &CCalendarWnd::OnPrevMonth},
      {IDC_NEXT_MONTH, ">", QRect(QPoint(r - 83, 5), QPoint(r - 69, 19)),
       &CCalendarWnd::OnNextMonth},
      {IDC_PREV_YEAR, "<", QRect(QPoint(r - 67, 5), QPoint(r - 53, 19)), &CCalendarWnd::OnPrevYear},
      {IDC_NEXT_YEAR, ">", QRect(QPoint(r - 20, 5), QPoint(r - 6, 19)), &CCalendarWnd::OnNextYear},
  };
  for (const NavButton& nav : navButtons) {
    auto* b = new QPushButton(QString::fromLatin1(nav.caption), this);
    b->setGeometry(nav.rect);
    // The buttons never take focus, so keyboard focus stays with the calendar after a click.
    b->setFocusPolicy(Qt::NoFocus);
    b->show();
    // The lambda captures the member-function pointer by value, so each button calls its own
    // handler after the array has gone out of scope.
    connect(b, &QPushButton::clicked, this, [this, action = nav.action] { (this->*action)(); });
    buttons_[nav.id] = b;
  }
  // Weekday names: column k holds weekday (k + first day of the week) mod 7.
  const QLocale locale;
  // Qt numbers the week's days Monday 1 .. Sunday 7. Since '0' is 48, c - 47 gives that number
  // back, and % 7 turns Sunday into 0 and Monday into 1.
  const int c = '0' + (static_cast<int>(locale.firstDayOfWeek()) - 1);  // '0' Monday .. '6' Sunday
  firstDay_ = (c - 47) % 7;
  // Falls back to Monday if the value is outside 0..6.
  if (firstDay_ < 0 || firstDay_ > 6) firstDay_ = 1;
  for (int k = 0; k < 7; ++k) {
    const int weekday = (k + firstDay_) % 7;  // 0 Sunday
    weekdayNames_[static_cast<std::size_t>(k)] =
        locale.dayName(weekday == 0 ? 7 : weekday, QLocale::ShortFormat);
  }
}

// Returns null for an id with no button, including any call made before CreateButtons.
QPushButton* CCalendarWnd::Button(int id) const {
  auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

// Forty-two cells give six rows of seven, enough for any month however its first day falls.
void CCalendarWnd::FillDays() {
  const QDate shown = shown_.date();
  const QDate today = now().date();
  // first is the weekday of the 1st, 0 for Sunday. For May 2024 first is 3, so cells 0..2 are
  // empty, cell 3 holds day 1, day 31 falls in cell 33 and cells 34..41 are empty.
  const int first = DayOfWeek(1, shown.month(), shown.year(), 1);
  for (int i = 0; i < 42; ++i) {
    DayCell& cell = cells_[static_cast<std::size_t>(i)];
    const int day = i - first + 1;
    if (day < 1 || day > daysInMonth_) {
      cell = DayCell{0, kEmpty, false};
      continue;
    }
    cell.day = day;
    // Only the cell for shown_'s day starts out selected.
    cell.state = day == shown.day() ? kSelected : kNormal;
    // Today comes from the replaceable now() clock and is marked only while its month and year are
    // the ones shown.
    cell.today =
        day == today.day() && shown.month() == today.month() && shown.year() == today.year();
  }
}

// Recomputes the month length, rebuilds the grid and then pushes shown_ to the owner; it always
// returns 1.
int CCalendarWnd::SetDateTime(const QDateTime& date) {
  shown_ = date;
  daysInMonth_ = DaysInMonth(date.date().month(), date.date().year());
  FillDays();
  NotifyOwner();
  return 1;
}

void CCalendarWnd::SetDate(int year, int month, int day) {
  // A date picked this way always has a midnight time.
  SetDateTime(MakeDateTime(year, month, day, 0, 0, 0));
}

void CCalendarWnd::NotifyOwner() {
  if (!owner_) return;
  // The owner's SetDateTime stores the value and calls nothing back on the calendar, so this
  // cannot recurse.
  owner_->SetDateTime(shown_);
  owner_->update();
}

int CCalendarWnd::CloseDropDown(int value) {
  if (!owner_) return 1;
  owner_->OnCalendarClosed(value);
  owner_->ClearDropDown();
  return 1;
}

// The first pass clears any selection and remembers it, so it can be restored if the point misses
// every day.
void CCalendarWnd::SelectDayAt(const QPoint& point) {
  int previous = -1;
  for (int i = 0; i < 42; ++i) {
    DayCell& cell = cells_[static_cast<std::size_t>(i)];
    if (cell.state == kSelected) previous = i;
    if (cell.state != kEmpty) cell.state = kNormal;
  }
  for (int i = 0; i < 42; ++i) {
    DayCell& cell = cells_[static_cast<std::size_t>(i)];
    if (cell.state == kEmpty || cell.day == 0) continue;
    const int r = i / 7, c = i % 7;
    // Row 0 starts at y 45, and row r spans 44+20r .. 64+20r; columns are 26 px from x 8. The
    // point (60, 70) falls in column 2 and row 1, which is cell 9. On a shared border the lower
    // index wins, because the loop returns at the first hit.
    const QRect hit(QPoint(8 + 26 * c, r == 0 ? 45 : 44 + 20 * r),
                    QPoint(34 + 26 * c, 64 + 20 * r));
    if (!hit.contains(point)) continue;
    cell.state = kSelected;
    // The day is set, the owner is told through SetDateTime, and only then is the drop-down
    // closed.
    SetDate(shown_.date().year(), shown_.date().month(), cell.day);
    CloseDropDown(0);
    update();
    return;
  }
  // A click on an empty cell or outside the grid leaves the earlier selection in place.
  if (previous >= 0) cells_[static_cast<std::size_t>(previous)].state = kSelected;
}

void CCalendarWnd::MoveTo(int year, int month, int day) {
  // Clamps the day for shorter months: 31 January moved to February 2023 becomes 28 February. Hour
  // and minute are kept, and seconds become zero.
  day = std::min(day, DaysInMonth(month, year));
  const QTime t = shown_.time();
  const QDateTime target = MakeDateTime(year, month, day, t.hour(), t.minute(), 0);
  daysInMonth_ = DaysInMonth(month, year);
  // When the target equals shown_, there is no repaint and the owner is not notified.
  if (target != shown_) {
    SetDateTime(target);
    FillDays();
    update();
  }
}

void CCalendarWnd::OnToday() {
  const QDate today = now().date();
  MoveTo(today.year(), today.month(), today.day());
}

void CCalendarWnd::OnPrevMonth() {
  const QDate d = shown_.date();
  // January steps back to December of the previous year; OnNextMonth mirrors this from December.
  if (d.month() == 1)
    MoveTo(d.year() - 1, 12, d.day());
  else
    MoveTo(d.year(), d.month() - 1, d.day());
}

void CCalendarWnd::OnNextMonth() {
  const QDate d = shown_.date();
  if (d.month() == 12)
    MoveTo(d.year() + 1, 1, d.day());
  else
    MoveTo(d.year(), d.month() + 1, d.day());
}

void CCalendarWnd::OnPrevYear() {
  const QDate d = shown_.date();
  MoveTo(d.year() - 1, d.month(), d.day());
}

void CCalendarWnd::OnNextYear() {
  const QDate d = shown_.date();
  MoveTo(d.year() + 1, d.month(), d.day());
}

void CCalendarWnd::PaintHeader(QPainter& p) {
  const QRect client = rect();
  const QColor pen(120, 160, 160);
  p.setPen(pen);
  p.setBrush(background_);
  // A frame in the grey-green pen, filled with background_, from y 4 down to the bottom edge.
  p.drawRect(QRect(QPoint(0, client.top() + 4), QPoint(client.right() - 1, client.bottom() - 1)));
  // The header band: a flat raised edge with its middle filled.
  const QPalette pal = palette();
  const QRect band(0, 0, client.width(), 24);
  p.fillRect(band, pal.color(QPalette::Button));
  p.setBrush(Qt::NoBrush);
  p.setPen(pal.color(QPalette::Dark));
  p.drawRect(band.adjusted(0, 0, -1, -1));

  const QDate d = shown_.date();
  const QLocale locale;
  p.setFont(headerFont_);
  p.setPen(QColor(50, 50, 50));
  const QFontMetrics hm(headerFont_);
  const QString month = locale.monthName(d.month(), QLocale::LongFormat);
  // The month name is centred on x 83, and the year is right-aligned 20 px in from the right edge,
  // clear of the year-forward button.
  p.drawText(83 - hm.horizontalAdvance(month) / 2, 4 + hm.ascent(), month);
  const QString year = QString::number(d.year());
  p.drawText(client.right() + 1 - 20 - hm.horizontalAdvance(year), 4 + hm.ascent(), year);

  p.setFont(weekdayFont_);
  p.setPen(pen);
  const QFontMetrics wm(weekdayFont_);
  for (int k = 0; k < 7; ++k) {
    const QString& name = weekdayNames_[static_cast<std::size_t>(k)];
    // Each weekday name is centred on x 20+26k.
    p.drawText(20 + 26 * k - wm.horizontalAdvance(name) / 2, 28 + wm.ascent(), name);
  }
  // The rule at y 42 sits just above the first row of day boxes, which begins at y 46.
  p.drawLine(client.left() + 5, 42, client.right() + 1 - 5 - 1, 42);
}

void CCalendarWnd::PaintDays(QPainter& p) {
  const QPalette pal = palette();
  const QColor face = pal.color(QPalette::Button), shadow = pal.color(QPalette::Dark);
  const QColor highlight = pal.color(QPalette::Light), darkShadow = pal.color(QPalette::Shadow);
  const QColor light3d = pal.color(QPalette::Midlight);
  for (int i = 0; i < 42; ++i) {
    const DayCell& cell = cells_[static_cast<std::size_t>(i)];
    const int r = i / 7, c = i % 7;
    // The painted box for each cell is row r, column c, 26 px wide and about 20 px high.
    const QRect box(QPoint(9 + 26 * c, r == 0 ? 46 : 45 + 20 * r),
                    QPoint(35 + 26 * c, 65 + 20 * r));
    QColor text;
    if (cell.state == kSelected) {
      // A selected cell draws its inner ring dark top-left and light bottom-right, which looks
      // pressed in; other cells draw a raised inner ring.
      DrawEdgeRings(p, box, shadow, highlight, darkShadow, light3d, face);
      // Numbers in column 0 are drawn red, or pink when that cell is selected; other selected
      // numbers are grey.
      text = c == 0 ? QColor(200, 120, 120) : QColor(150, 150, 150);
    } else {
      DrawEdgeRings(p, box, shadow, highlight, highlight, shadow, face);
      text = c == 0 && cell.state == kNormal ? QColor(200, 0, 0) : QColor(50, 50, 50);
    }
    // Empty cells still get their edges but no number.
    if (cell.state == kEmpty) continue;
    // Today's number uses the bold, underlined italic font.
    const QFont& font = cell.today ? todayFont_ : dayFont_;
    const QFontMetrics fm(font);
    const QString number = QString::number(cell.day);
    p.setFont(font);
    p.setPen(text);
    p.drawText(box.center().x() + 1 - fm.horizontalAdvance(number) / 2, box.top() + 3 + fm.ascent(),
               number);
  }
}

// The picture is built off screen with the background filled first, so tests can read it without
// showing the window.
QImage CCalendarWnd::Render() {
  QImage image(size(), QImage::Format_RGB32);
  image.fill(background_);
  QPainter p(&image);
  PaintHeader(p);
  PaintDays(p);
  return image;
}

void CCalendarWnd::paintEvent(QPaintEvent*) {
  const QImage picture = Render();
  QPainter p(this);
  p.drawImage(0, 0, picture);
}

void CCalendarWnd::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  // A left click inside the window tries to pick a day; a click outside closes the drop-down with
  // value 0.
  if (rect().contains(at))
    SelectDayAt(at);
  else
    CloseDropDown(0);
}

// Keys are accepted and ignored, so they do not reach the parent widget.
void CCalendarWnd::keyPressEvent(QKeyEvent* event) { event->accept(); }

// ---- spin arrows --------------------------------------------------------------------------

CSpinButtonCtrl::CSpinButtonCtrl(QWidget* parent) : QWidget(parent) {}

void CSpinButtonCtrl::ClickUp() {
  // Nothing is reported while the control is disabled or has no callback.
  if (onDeltaPos && isEnabled()) onDeltaPos(-1);
}

void CSpinButtonCtrl::ClickDown() {
  if (onDeltaPos && isEnabled()) onDeltaPos(1);
}

void CSpinButtonCtrl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette pal = palette();
  // The top half is the up arrow and the bottom half the down arrow; the triangles point up from y
  // 2 and down to height-3.
  const int h = height() / 2;
  p.fillRect(rect(), pal.color(QPalette::Button));
  p.setPen(pal.color(QPalette::Dark));
  p.drawRect(0, 0, width() - 1, h - 1);
  p.drawRect(0, h, width() - 1, height() - h - 1);
  p.setBrush(pal.color(QPalette::ButtonText));
  p.setPen(Qt::NoPen);
  const int cx = width() / 2;
  p.drawPolygon(QPolygon({QPoint(cx - 3, h - 3), QPoint(cx + 3, h - 3), QPoint(cx, 2)}));
  p.drawPolygon(QPolygon({QPoint(cx - 3, h + 3), QPoint(cx + 3, h + 3), QPoint(cx, height() - 3)}));
}

void CSpinButtonCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Which half holds the click decides the direction, matching the two triangles painted.
  if (event->position().y() < height() / 2)
    ClickUp();
  else
    ClickDown();
}

// ---- editor -------------------------------------------------------------------------------

CDateTimeEditor::CDateTimeEditor(bool showTime)
    : value_(QDateTime::currentDateTime()), showTime_(showTime) {
  // Rebuilds the time from hour, minute and second, which drops milliseconds so later comparisons
  // with built values can match.
  value_.setTime(QTime(value_.time().hour(), value_.time().minute(), value_.time().second()));
  // The default beep uses the application; tests replace it to count beeps.
  beep = [] { QApplication::beep(); };
}

CDateTimeEditor::~CDateTimeEditor() = default;

bool CDateTimeEditor::Create(QWidget* parent, int x, int y) {
  setParent(parent);
  parentWindow_ = parent;
  move(x, y);
  setFocusPolicy(Qt::ClickFocus);
  setMouseTracking(true);
  // The button and the spin control must exist before Layout, which positions them.
  dropButton_ = new CIconButton(this);
  // The drop-down picture is optional: without it the button stays plain.
  dropButton_->SetBitmapPairFiles("res\\mybutton\\calendar.bmp", QColor(255, 0, 0), std::string(),
                                  QColor(255, 0, 0));
  dropButton_->SetTransparentLook(true, false);
  dropButton_->setFocusPolicy(Qt::NoFocus);
  dropButton_->show();
  spin_ = new CSpinButtonCtrl(this);
  // Spin clicks go to OnSpinDelta, which reverses the sign.
  spin_->onDeltaPos = [this](int delta) { OnSpinDelta(delta); };
  spin_->show();
  // The field font must be set before Layout, because MeasureFields measures text with it.
  fieldFont_ = ArialFont(10, parentWindow_ ? parentWindow_ : this, 400);
  Layout();
  return true;
}

void CDateTimeEditor::ReadLocaleFields() {
  const QLocale locale;
  const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
  const QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
  dateSep_ = FormatSeparator(dateFormat);
  timeSep_ = FormatSeparator(timeFormat);
  const qsizetype d = dateFormat.indexOf(QLatin1Char('d')),
                  m = dateFormat.indexOf(QLatin1Char('M'));
  const qsizetype y = dateFormat.indexOf(QLatin1Char('y'));
  int n = 0;
  // The relative order of the first 'd', 'M' and 'y' picks the date order: "dd.MM.yyyy" gives day,
  // month, year; "yyyy-MM-dd" gives year, month, day. Any other order, or a missing letter, gives
  // month, day, year.
  if (d >= 0 && m >= 0 && y >= 0 && d < m && m < y) {
    fields_[0] = kDay, fields_[1] = kMonth, fields_[2] = kYear;
  } else if (d >= 0 && m >= 0 && y >= 0 && y < m && m < d) {
    fields_[0] = kYear, fields_[1] = kMonth, fields_[2] = kDay;
  } else {
    fields_[0] = kMonth, fields_[1] = kDay, fields_[2] = kYear;
  }
  n = 3;
  // A capital H in the short time format means 24-hour time; otherwise AM/PM is added as a seventh
  // field.
  is24Hour_ = timeFormat.contains(QLatin1Char('H'));
  if (showTime_) {
    fields_[3] = kHour, fields_[4] = kMinute, fields_[5] = kSecond;
    n = 6;
    if (!is24Hour_) fields_[static_cast<std::size_t>(n++)] = kAmPm;
  }
  fieldCount_ = n;
  // The designators are stored in upper case, so TypeAmPmLetter compares upper-case letters.
  amDesignator_ = locale.amText().toUpper();
  pmDesignator_ = locale.pmText().toUpper();
}

QString CDateTimeEditor::FieldText(int code) const {
  const QDate d = value_.date();
  const QTime t = value_.time();
  switch (code) {
    case kDay:
      return TwoDigits(d.day());
    case kMonth:
      return QLocale().monthName(d.month(), QLocale::LongFormat);
    case kYear:
      return QString::number(d.year());
    case kHour:
      // Twelve-hour display maps 0 to 12, 13 to 01 and 12 to 12.
      return TwoDigits(is24Hour_ ? t.hour() : (t.hour() % 12 == 0 ? 12 : t.hour() % 12));
    case kMinute:
      return TwoDigits(t.minute());
    case kSecond:
      return TwoDigits(t.second());
    case kAmPm:
      return t.hour() < 12 ? amDesignator_ : pmDesignator_;
    default:
      return QString();
  }
}

QString CDateTimeEditor::Separator(int index) const {
  // The last field, and any index past it, is followed by a single space.
  if (index + 1 >= fieldCount_) return QStringLiteral(" ");
  const int a = fields_[static_cast<std::size_t>(index)],
            b = fields_[static_cast<std::size_t>(index + 1)];
  const bool dateA = a >= kDay && a <= kYear, dateB = b >= kDay && b <= kYear;
  const bool timeA = a >= kHour && a <= kSecond, timeB = b >= kHour && b <= kSecond;
  // Only two neighbouring date fields, or two neighbouring time fields, get the locale separator;
  // the join between year and hour is a space.
  if (dateA && dateB) return dateSep_;
  if (timeA && timeB) return timeSep_;
  return QStringLiteral(" ");
}

QRect CDateTimeEditor::MeasureFields(int index) const {
  if (index < 0 || index >= fieldCount_) return QRect();
  const QFontMetrics fm(fieldFont_);
  int x = fieldArea_.left();
  // Each field takes the width of its text plus the separator after it, so the rectangles touch
  // and a click on a separator selects the field before it.
  for (int j = 0; j <= index; ++j) {
    const int width =
        fm.horizontalAdvance(FieldText(fields_[static_cast<std::size_t>(j)]) + Separator(j));
    // Widths come from the current text, so a field's rectangle changes with the value shown, for
    // example with a longer month name.
    if (j == index)
      return QRect(QPoint(x, fieldArea_.top()), QPoint(x + width - 1, fieldArea_.bottom()));
    x += width;
  }
  return QRect();
}

// Returns -1 when the point is in no field's rectangle.
int CDateTimeEditor::FieldAt(const QPoint& point) const {
  for (int i = 0; i < fieldCount_; ++i)
    if (MeasureFields(i).contains(point)) return i;
  return -1;
}

void CDateTimeEditor::Layout() {
  ReadLocaleFields();
  // The current field is reset to the first field in locale order.
  currentCode_ = fields_[0];
  windowHeight_ = QFontMetrics(QApplication::font()).height() + 8;
  // The field area starts with zero width at x 5 so MeasureFields can run; it is then widened to
  // the right edge of the last field.
  fieldArea_ = QRect(QPoint(5, 2), QPoint(5, windowHeight_ - 3));
  fieldArea_.setRight(std::max(fieldArea_.left(), MeasureFields(fieldCount_ - 1).right()));
  // The 35 extra pixels hold the 17 px drop-down button at width-34 and the 15 px spin control at
  // width-17.
  windowWidth_ = fieldArea_.right() + 1 + 35;
  resize(windowWidth_, windowHeight_);
  if (dropButton_) {
    dropButton_->setGeometry(windowWidth_ - 34, 2, 17, windowHeight_ - 4);
    dropButton_->show();
  }
  if (spin_) {
    spin_->setGeometry(windowWidth_ - 17, 2, 15, windowHeight_ - 4);
    spin_->show();
    spin_->setEnabled(true);
  }
}

void CDateTimeEditor::SetDateTime(const QDateTime& value) {
  // The value is stored whole, seconds included, and the spin control is enabled again.
  value_ = value;
  if (spin_) spin_->setEnabled(true);
  update();
}

QDateTime CDateTimeEditor::GetDateTime() const {
  const QTime t = value_.time();
  // With time shown, seconds are dropped; without it, the result is that date at midnight.
  return showTime_ ? MakeDateTime(value_.date().year(), value_.date().month(), value_.date().day(),
                                  t.hour(), t.minute(), 0)
                   : QDateTime(value_.date(), QTime(0, 0, 0));
}

// Accepts any value and always returns 1.
int CDateTimeEditor::OnCalendarClosed(int) { return 1; }

void CDateTimeEditor::Beep() {
  if (beep) beep();
}

void CDateTimeEditor::SetValue(const QDateTime& v) {
  value_ = v;
  // Only the field area is repainted, not the buttons.
  update(fieldArea_);
}

void CDateTimeEditor::RepaintField(int index) {
  const QRect r = MeasureFields(index);
  // A null rectangle, from an index of -1 or past the end, means nothing is repainted.
  if (!r.isNull()) update(r);
}

void CDateTimeEditor::TypeDigit(int d) {
  const QDate date = value_.date();
  const QTime t = value_.time();
  int year = date.year(), month = date.month(), day = date.day();
  int hour = t.hour(), minute = t.minute(), second = t.second();
  // digits_ holds a first digit waiting for its partner. In the minute field, typing 4 sets 04 and
  // remembers 4; typing 5 then gives 45 and moves to the next field.
  const int v = digits_ < 0 ? d : digits_ * 10 + d;
  bool keepFirst = true;
  switch (currentCode_) {
    case kDay:
      // Never an invalid date: the day stays within the shown month.
      day = std::clamp(v, 1, DaysInMonth(month, year));
      break;
    case kYear:
      // Only the last two digits are replaced: 2024 with 9 gives 2009, and 7 after that gives
      // 2097.
      year = (year / 100) * 100 + v;
      break;
    case kHour:
      if (is24Hour_) {
        hour = std::min(v, 23);
      } else {
        const bool afternoon = hour >= 12;
        // Only 10..12 are two-digit hours, so a second digit that would pass 12 starts over: 1
        // then 3 gives 3, not 13.
        const int h12 = v > 12 ? d : v;
        // 12 is noon in the afternoon and midnight in the morning.
        hour = h12 == 12 ? (afternoon ? 12 : 0) : h12 + (afternoon ? 12 : 0);
        // A first digit other than 1 is final. In the afternoon, 5 gives 17 and no digit is kept,
        // so the next key edits the hour afresh.
        keepFirst = d == 1;
      }
      break;
    case kMinute:
      minute = std::min(v, 59);
      break;
    case kSecond:
      second = std::min(v, 59);
      break;
    default:
      // Month and AM/PM ignore digits and leave the value unchanged.
      return;
  }
  // A year change can leave 29 February in a non-leap year; this moves it back to the 28th.
  day = std::min(day, DaysInMonth(month, year));
  SetValue(MakeDateTime(year, month, day, hour, minute, second));
  if (digits_ >= 0) {
    digits_ = -1;
    // After the second digit the next field becomes current, except in the last field, where the
    // cursor stays.
    if (currentIndex_ >= 0 && currentIndex_ < fieldCount_ - 1) NextField();
  } else if (keepFirst) {
    digits_ = d;
  }
}

void CDateTimeEditor::TypeMonthLetter(int key) {
  const QDate date = value_.date();
  const int current = date.month();
  const QLocale locale;
  // The search starts at the following month and takes eleven steps, so repeated presses cycle
  // through the months with that initial. With English names, 'J' pressed in January gives June,
  // then July, then January again.
  for (int step = 1; step < 12; ++step) {
    const int month = (current - 1 + step) % 12 + 1;
    const QString name = locale.monthName(month, QLocale::LongFormat);
    // The key code is compared with the name's first character as it stands, so only names that
    // begin with that upper-case letter match.
    if (name.size() <= 1 || name.at(0).unicode() != key) continue;
    const int oldLast = DaysInMonth(current, date.year());
    const int newLast = DaysInMonth(month, date.year());
    int day = date.day();
    // The last day of the month stays last: 31 January becomes 28 February, and 30 April becomes
    // 31 May.
    if (day == oldLast || day > newLast) day = newLast;
    const QTime t = value_.time();
    SetValue(MakeDateTime(date.year(), month, day, t.hour(), t.minute(), 0));
    return;
  }
  // A beep when no other month starts with the letter, for example F while in February.
  Beep();
}

void CDateTimeEditor::TypeAmPmLetter(int key) {
  const QChar letter = QChar(key).toUpper();
  const QTime t = value_.time();
  int hour = t.hour();
  // The designators are checked for their first letters: P in the morning adds 12 hours, and A in
  // the afternoon takes 12 away; seconds become zero.
  if (!pmDesignator_.isEmpty() && letter == pmDesignator_.at(0) && hour < 12) hour += 12;
  if (!amDesignator_.isEmpty() && letter == amDesignator_.at(0) && hour >= 12) hour -= 12;
  const QDateTime v(value_.date(), QTime(hour, t.minute(), 0));
  if (v != value_) SetValue(v);
}

void CDateTimeEditor::StepField(int delta) {
  const QDate date = value_.date();
  const QTime t = value_.time();
  int year = date.year(), month = date.month(), day = date.day();
  int hour = t.hour(), minute = t.minute();
  const int second0 = t.second();
  int second = second0;
  switch (currentCode_) {
    case kDay: {
      const int last = DaysInMonth(month, year);
      day += delta;
      // Days wrap within the month: 31 stepped up gives 1, and 1 stepped down gives the month's
      // last day.
      if (day < 1) day = last;
      if (day > last) day = 1;
      break;
    }
    case kMonth: {
      const int oldLast = DaysInMonth(month, year);
      // Adding 12 before the modulo keeps January minus one at December; the year is not changed.
      month = (month - 1 + delta + 12) % 12 + 1;
      const int newLast = DaysInMonth(month, year);
      if (day == oldLast || day > newLast) day = newLast;
      break;
    }
    case kYear:
      // Years stay within 2000..2099, so stepping past either end leaves the value unchanged and
      // beeps.
      year = std::clamp(year + delta, 2000, 2099);
      day = std::min(day, DaysInMonth(month, year));
      break;
    case kHour:
      hour = (hour + delta + 24) % 24;
      break;
    case kMinute:
      minute = (minute + delta + 60) % 60;
      break;
    case kSecond:
      second = (second + delta + 60) % 60;
      break;
    case kAmPm:
      // AM/PM toggles by twelve hours whatever the sign of delta.
      hour = hour >= 12 ? hour - 12 : hour + 12;
      break;
    default:
      return;
  }
  const QDateTime v = MakeDateTime(year, month, day, hour, minute, second);
  // A step that changes nothing beeps instead of repainting.
  if (v == value_) {
    Beep();
    return;
  }
  SetValue(v);
}

void CDateTimeEditor::SetFieldLimit(bool maximum) {
  const QDate date = value_.date();
  const QTime t = value_.time();
  int month = date.month(), day = date.day(), hour = t.hour(), minute = t.minute();
  switch (currentCode_) {
    case kDay:
      // Home picks the field's lowest value and End its highest; a year or AM/PM field returns
      // unchanged.
      day = maximum ? DaysInMonth(month, date.year()) : 1;
      break;
    case kMonth:
      month = maximum ? 12 : 1;
      break;
    case kHour:
      hour = maximum ? 23 : 0;
      break;
    case kMinute:
      minute = maximum ? 59 : 0;
      break;
    // A seconds field keeps its value here, but the result below still has seconds zeroed like
    // every field this handles.
    case kSecond:
      break;
    default:
      return;
  }
  day = std::min(day, DaysInMonth(month, date.year()));
  const QDateTime v = MakeDateTime(date.year(), month, day, hour, minute, 0);
  if (v != value_) SetValue(v);
}

void CDateTimeEditor::PrevField() {
  // Does nothing while no field is current, as after a click outside every field; otherwise it
  // wraps from the first field to the last.
  if (currentIndex_ < 0 || currentCode_ == kNone) return;
  const int old = currentIndex_;
  currentIndex_ = currentIndex_ == 0 ? fieldCount_ - 1 : currentIndex_ - 1;
  currentCode_ = fields_[static_cast<std::size_t>(currentIndex_)];
  RepaintField(old);
  RepaintField(currentIndex_);
}

void CDateTimeEditor::NextField() {
  if (currentIndex_ < 0 || currentCode_ == kNone) return;
  const int old = currentIndex_;
  // Wraps from the last field back to the first; both the old and the new field are repainted.
  currentIndex_ = currentIndex_ >= fieldCount_ - 1 ? 0 : currentIndex_ + 1;
  currentCode_ = fields_[static_cast<std::size_t>(currentIndex_)];
  RepaintField(old);
  RepaintField(currentIndex_);
}

void CDateTimeEditor::OnKeyDown(int vk) {
  // Digit and letter keys leave digits_ as it is, so a two-digit entry can go on.
  if (IsDigitKey(vk)) {
    TypeDigit(vk >= 0x60 ? vk - 0x60 : vk - 0x30);
    return;
  }
  if (IsLetterKey(vk)) {
    if (currentCode_ == kMonth)
      TypeMonthLetter(vk);
    else if (currentCode_ == kAmPm)
      TypeAmPmLetter(vk);
    else
      Beep();
    return;
  }
  // Any other key drops a pending first digit, so the next digit starts a new number.
  digits_ = -1;
  switch (vk) {
    case VK_UP:
      StepField(1);
      break;
    case VK_SPACE:
      // Space only toggles AM/PM and does nothing in other fields.
      if (currentCode_ == kAmPm) StepField(1);
      break;
    case VK_DOWN:
      StepField(-1);
      break;
    case VK_HOME:
      SetFieldLimit(false);
      break;
    case VK_END:
      SetFieldLimit(true);
      break;
    case VK_LEFT:
      PrevField();
      break;
    case VK_RIGHT:
      NextField();
      break;
    default:
      break;
  }
}

void CDateTimeEditor::OnSpinDelta(int delta) {
  // The spin reports -1 for its up arrow, so the sign is reversed to step the field up; the editor
  // then takes focus so the highlight shows.
  StepField(delta < 0 ? 1 : -1);
  setFocus(Qt::OtherFocusReason);
}

void CDateTimeEditor::keyPressEvent(QKeyEvent* event) {
  const int vk = VirtualKey(event);
  // Unmapped keys such as Tab go to QWidget and can move focus; a pending digit is dropped first.
  if (vk == 0) {
    digits_ = -1;
    QWidget::keyPressEvent(event);
    return;
  }
  // Arrows, Home and End stay with the editor rather than moving a dialog's focus.
  OnKeyDown(vk);
  event->accept();
}

void CDateTimeEditor::mousePressEvent(QMouseEvent* event) {
  digits_ = -1;
  setFocus(Qt::MouseFocusReason);
  const int index = FieldAt(event->position().toPoint());
  // A click outside every field leaves no field current, so arrows, Home, End and typing have
  // nothing to act on until a field is clicked.
  if (index < 0) {
    currentIndex_ = -1;
    currentCode_ = kNone;
    update();
    return;
  }
  const int old = currentIndex_;
  currentIndex_ = index;
  currentCode_ = fields_[static_cast<std::size_t>(index)];
  // Both fields are repainted only when the click changes the current field.
  if (old != index) {
    RepaintField(old);
    RepaintField(index);
  }
  QWidget::mousePressEvent(event);
}

void CDateTimeEditor::focusInEvent(QFocusEvent* event) {
  // The current field code is taken again from the stored index so that it matches the field
  // highlighted.
  if (currentIndex_ >= 0 && currentIndex_ < fieldCount_)
    currentCode_ = fields_[static_cast<std::size_t>(currentIndex_)];
  // focus_ controls whether paintEvent highlights the current field.
  focus_ = true;
  update();
  QWidget::focusInEvent(event);
}

void CDateTimeEditor::focusOutEvent(QFocusEvent* event) {
  focus_ = false;
  // Leaving focus drops any pending first digit.
  digits_ = -1;
  QWidget::focusOutEvent(event);
}

void CDateTimeEditor::leaveEvent(QEvent* event) {
  hover_ = false;
  QWidget::leaveEvent(event);
}

void CDateTimeEditor::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(Qt::black);
  p.setBrush(QColor(200, 200, 200));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setFont(fieldFont_);
  const QPalette pal = palette();
  const QFontMetrics fm(fieldFont_);
  int x = fieldArea_.left();
  // Fields and separators are laid end to end with the same widths as MeasureFields, so the
  // clickable areas match what is drawn.
  for (int i = 0; i < fieldCount_; ++i) {
    const QString text = FieldText(fields_[static_cast<std::size_t>(i)]);
    const QString sep = Separator(i);
    const int tw = fm.horizontalAdvance(text);
    const QRect textRect(x, fieldArea_.top(), tw, fieldArea_.height());
    if (focus_ && i == currentIndex_) {
      // The highlight covers only the text itself, centred vertically in the field area, and not
      // the separator after it.
      const int th = fm.height();
      p.fillRect(QRect(x, fieldArea_.top() + (fieldArea_.height() - th) / 2, tw, th),
                 pal.color(QPalette::Highlight));
      p.setPen(pal.color(QPalette::HighlightedText));
    } else {
      p.setPen(pal.color(QPalette::WindowText));
    }
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    x += tw;
    const int sw = fm.horizontalAdvance(sep);
    p.setPen(pal.color(QPalette::WindowText));
    p.drawText(QRect(x, fieldArea_.top(), sw, fieldArea_.height()),
               Qt::AlignLeft | Qt::AlignVCenter, sep);
    x += sw;
  }
}
