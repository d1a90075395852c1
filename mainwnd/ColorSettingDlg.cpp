/*
 * A frameless colour popup in which the operator sets brightness, contrast and hue, and sends them
 * to the recorder it was opened for. The constructor builds the push buttons and the four slider
 * and edit pairs, and routes slider moves to OnHScroll and typing to OnChangeEdit. OnInitDialog
 * must run next: it places and skins the controls and turns the device's values into shown values.
 * Each row keeps a slider position (the Pos members) and a value, and UpdateData(false) copies
 * both into the controls with m_updating set so the sliders' signals do not call back in. OnOK
 * checks the recorder through StillItsRecorder, reads the controls back, maps the values to device
 * values and sends them.
 */
#include "mainwnd/ColorSettingDlg.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <algorithm>

#include "core/Model.h"
#include "core/Strings.h"
#include "engine/AppRecord.h"
#include "platform/messages.h"
#include "session/Command.h"
#include "session/OperatorCommands.h"
#include "session/RecorderIdentity.h"
#include "ui/Lifetime.h"
#include "ui/VtxButton.h"

namespace {

// Turns right and bottom edges into QRect's width and height, so LTRB(0, 0, 10, 32) is 10 wide and
// 32 tall and does not include column 10.
QRect LTRB(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

// The skin pictures, in the order of the popup's skin table.
const char* const kSkinFiles[9] = {
    "BMP\\TitleLeft.bmp",    "BMP\\TitleRight.bmp",    "BMP\\TilteBar_ess.bmp",
    "BMP\\LeftSide_ess.bmp", "BMP\\RightSide_ess.bmp", "BMP\\BottomLeft.bmp",
    "BMP\\BottomRight.bmp",  "BMP\\Bottom_ess.bmp",    "BMP\\Player_Logo.bmp",
};

// Where each skin picture is stretched.
const QRect kSkinRects[9] = {
    LTRB(0, 0, 10, 32),       LTRB(294, 0, 304, 32),   LTRB(10, 0, 294, 32),
    LTRB(0, 32, 10, 183),     LTRB(294, 32, 304, 183), LTRB(0, 183, 10, 196),
    LTRB(294, 183, 304, 196), LTRB(10, 183, 294, 196), LTRB(10, 7, 31, 22),
};

// The ids of one row's slider and edit, and the top y coordinate that OnInitDialog and paintEvent
// use for that row.
struct RowControls {
  int slider;
  int edit;
  int top;
};
// Brightness, contrast, hue, saturation (hidden).
const RowControls kRows[4] = {
    {CColorSettingDlg::IDC_SLIDER_BRIGHTNESS, CColorSettingDlg::IDC_EDIT_BRIGHTNESS, 47},
    {CColorSettingDlg::IDC_SLIDER_CONTRAST, CColorSettingDlg::IDC_EDIT_CONTRAST, 87},
    {CColorSettingDlg::IDC_SLIDER_HUE, CColorSettingDlg::IDC_EDIT_HUE, 127},
    {CColorSettingDlg::IDC_SLIDER_SATURATION, CColorSettingDlg::IDC_EDIT_SATURATION, 167},
};

// The icon's id serves both as its control id and as the string-table id of its tooltip.
struct IconRow {
  QRect rect;
  int id;
  const char* picture;
};
// Saturation has no icon, because its row is hidden.
const IconRow kIcons[3] = {
    {LTRB(15, 47, 35, 67), 8523, "BMP\\Dialog_Brightness.bmp"},
    {LTRB(15, 87, 35, 107), 8524, "BMP\\Dialog_Contrast.bmp"},
    {LTRB(15, 127, 35, 147), 8525, "BMP\\Dialog_Hue.bmp"},
};

int Clamp255(int v) { return std::clamp(v, 0, 255); }

}  // namespace

// m_openedFor is taken once, here, and StillItsRecorder compares every later answer against it.
CColorSettingDlg::CColorSettingDlg(QWidget* parent)
    : ui::Window(parent), m_openedFor(CurrentRecorder()) {
  MakeFrameless();
  SetDragBySurface(true);  // a press anywhere on its own surface drags it
  // Template controls: the three push buttons, four sliders and four edits.
  auto button = [this](int id, const QRect& r) {
    auto* b = new CVtxButton(this);
    b->Create(r, this, id);
    AddControl(id, b);
  };
  button(IDC_APPLY, LTRB(125, 160, 213, 185));
  button(IDC_CANCEL_BUTTON, LTRB(216, 160, 260, 185));
  button(IDC_DEFAULT, LTRB(34, 160, 122, 185));
  for (int row = 0; row < 4; ++row) {
    auto* slider = new QSlider(Qt::Horizontal, this);
    AddControl(kRows[row].slider, slider);
    auto* edit = new QLineEdit(this);
    AddControl(kRows[row].edit, edit);
    const int sliderId = kRows[row].slider;
    // Code 4 falls in OnHScroll's thumb range, so the new value is taken as it is. The m_updating
    // check stops calls to setValue and setRange, made by this class, from looping back in.
    connect(slider, &QSlider::valueChanged, this, [this, sliderId](int value) {
      if (!m_updating) OnHScroll(sliderId, 4, value);
    });
    // textEdited fires only on typing and not on setText, so UpdateData's rewrite of the edit does
    // not call OnChangeEdit again.
    connect(edit, &QLineEdit::textEdited, this, [this, row](const QString&) { OnChangeEdit(row); });
  }
  OnCommand(IDC_APPLY, [this] { OnOK(); });
  OnCommand(IDC_CANCEL_BUTTON, [this] { OnCancel(); });
  // The close button itself is only created in OnInitDialog, but its command is routed to OnCancel
  // from the start.
  OnCommand(IDC_CLOSE_BUTTON, [this] { OnCancel(); });
  OnCommand(IDC_DEFAULT, [this] { OnDefault(); });
}

CColorSettingDlg::~CColorSettingDlg() = default;

QSlider* CColorSettingDlg::Slider(int id) const { return Item<QSlider>(id); }
QLineEdit* CColorSettingDlg::Edit(int id) const { return Item<QLineEdit>(id); }

// Returns an empty id when g_lpApp is null.
std::string CColorSettingDlg::ConnectedProductId() {
  return g_lpApp ? g_lpApp->GetProductID() : std::string();
}
std::string CColorSettingDlg::ConnectedMac() {
  return g_lpApp ? g_lpApp->sz_MacAddress.Text() : std::string();
}

// Any row other than 0 to 2 maps to saturation, so loops over rows 0 to 3 reach all four members.
int* CColorSettingDlg::PosMember(int row) {
  switch (row) {
    case 0:
      return &m_nBrightnessPos;
    case 1:
      return &m_nContrastPos;
    case 2:
      return &m_nHuePos;
    default:
      return &m_nSaturationPos;
  }
}
int* CColorSettingDlg::ValueMember(int row) {
  switch (row) {
    case 0:
      return &m_nBrightness;
    case 1:
      return &m_nContrast;
    case 2:
      return &m_nHue;
    default:
      return &m_nSaturation;
  }
}

bool CColorSettingDlg::OnInitDialog() {
  // 1. Size, shape and place: centred on the work area.
  resize(kWidth, kHeight);
  SetWindowRegion(ui::RoundRectRegion(0, 0, kWidth, kHeight, 5, 5));
  // The fallback of 1024 x 768 is used only when there is no primary screen.
  QRect work(0, 0, 1024, 768);
  if (QScreen* screen = QGuiApplication::primaryScreen()) work = screen->availableGeometry();
  // Centres the popup; with a work area of 1920 x 1040 at the origin it lands at ((1920 - 304) /
  // 2, (1040 - 196) / 2), which is (808, 422).
  move(work.left() + (work.width() - kWidth) / 2, work.top() + (work.height() - kHeight) / 2);
  raise();
  // 2. Skin pictures; a missing one leaves its part plain and the set-up goes on, so the
  // popup never shows (and later sends) values it did not set up.
  for (int i = 0; i < 9; ++i) m_skin[i].Load(kSkinFiles[i]);
  // 3. The template buttons' pictures (file names from the string table).
  auto pictures = [this](int id, unsigned flat, unsigned over) {
    // Buttons that cannot be found are skipped; the hover and pressed states share the second
    // picture.
    if (auto* b = Item<CVtxButton>(id))
      b->LoadButtonBitmap(LoadStr(flat), LoadStr(over), LoadStr(over), VBS_PUSH);
  };
  pictures(IDC_APPLY, 4210, 4211);
  pictures(IDC_CANCEL_BUTTON, 4208, 4209);
  pictures(IDC_DEFAULT, 4212, 4213);
  // 4. Sliders and edits; saturation stays hidden.
  for (int row = 0; row < 3; ++row) {
    // The slider runs from x 60 to 210, between the "-" at x 50 and the "+" at x 215 drawn by
    // paintEvent; the edit sits at x 240.
    Slider(kRows[row].slider)->setGeometry(60, kRows[row].top, 150, 20);
    Edit(kRows[row].edit)->setGeometry(240, kRows[row].top, 40, 20);
  }
  Slider(IDC_SLIDER_SATURATION)->hide();
  Edit(IDC_EDIT_SATURATION)->hide();
  // 5. The close button.
  auto* close = new CVtxButton(this);
  close->Create(LTRB(280, 8, 293, 21), this, IDC_CLOSE_BUTTON);
  AddControl(IDC_CLOSE_BUTTON, close);
  close->LoadButtonBitmap("BMP\\Title_Bar_Close.bmp", "BMP\\Title_Bar_Close_a.bmp",
                          "BMP\\Title_Bar_Close_a.bmp", VBS_HOVER);
  // 6. Slider ranges; a page click moves by the page size.
  m_updating = true;
  for (const RowControls& r : kRows) {
    QSlider* s = Slider(r.slider);
    s->setRange(0, 255);
    s->setPageStep(kPageSize);
    s->setSingleStep(1);
    s->setTickInterval(1);
  }
  m_updating = false;
  // 7. Shown values from the device's.
  const ColorValues shown =
      DeviceToShown(ProductId(), ColorValues{m_nDeviceContrast, m_nDeviceBrightness, m_nDeviceHue});
  // Clamping keeps the shown values inside the sliders' range of 0 to 255. Saturation is not taken
  // from the device and keeps its current member value.
  m_nBrightness = Clamp255(shown.brightness);
  m_nContrast = Clamp255(shown.contrast);
  m_nHue = Clamp255(shown.hue);
  m_nBrightnessPos = m_nBrightness;
  m_nContrastPos = m_nContrast;
  m_nHuePos = m_nHue;
  m_nSaturationPos = m_nSaturation;
  // 8-9. Tooltips and the row icons (no click handler).
  for (const IconRow& icon : kIcons) {
    // These icon buttons are given this window as parent but are not registered with AddControl,
    // so Item cannot find them.
    auto* b = new CVtxButton(this);
    b->Create(icon.rect, this, icon.id);
    b->setToolTip(QString::fromLatin1(LoadStr(static_cast<unsigned>(icon.id))));
    b->LoadButtonBitmap(icon.picture, VBS_SINGLE);
  }
  // 10. Members into the controls.
  UpdateData(false);
  return true;
}

// On save, each slider's position is always read, but a value is read only from an edit whose text
// parses as a number. Text that does not parse leaves the old value in place, so the position and
// the value of a row can differ.
void CColorSettingDlg::UpdateData(bool save) {
  if (save) {
    for (int row = 0; row < 4; ++row) {
      *PosMember(row) = Slider(kRows[row].slider)->value();
      bool ok = false;
      const int v = Edit(kRows[row].edit)->text().toInt(&ok);
      if (ok) *ValueMember(row) = Clamp255(v);
    }
    return;
  }
  m_updating = true;
  for (int row = 0; row < 4; ++row) {
    Slider(kRows[row].slider)->setValue(*PosMember(row));
    Edit(kRows[row].edit)->setText(QString::number(*ValueMember(row)));
  }
  m_updating = false;
}

// Codes 4 to 7 take `pos`, and codes 0 to 3 take the slider's current value. Any other code
// changes nothing, though the controls are still refreshed.
void CColorSettingDlg::OnHScroll(int sliderId, int code, int pos) {
  QSlider* s = Slider(sliderId);
  if (!s) return;
  bool changed = true;
  int value = s->value();
  if (code >= 4 && code <= 7) {
    value = pos;
  } else if (code < 0 || code > 3) {
    changed = false;  // the slider has already moved by a line or a page: its position counts
  }
  for (int row = 0; row < 4; ++row) {
    // Only the row of `sliderId` changes, and both of its members get the same value. Dragging
    // brightness to 130 sets m_nBrightness and m_nBrightnessPos to 130, and the edit then shows
    // "130".
    if (kRows[row].slider != sliderId || !changed) continue;
    *PosMember(row) = Clamp255(value);
    *ValueMember(row) = Clamp255(value);
  }
  UpdateData(false);
}

// After FilterDigits runs, more than four characters count as 255, and shorter text is parsed and
// clamped, so "300" gives 255 and "042" gives 42. Empty text keeps the old value, and UpdateData
// then writes that old number back into the edit.
void CColorSettingDlg::OnChangeEdit(int row) {
  if (row < 0 || row > 3) return;
  QLineEdit* e = Edit(kRows[row].edit);
  std::string text = e->text().toStdString();
  FilterDigits(text, 1);
  if (!text.empty()) {
    // Long digit strings are past the bound anyway.
    const int v = text.size() > 4 ? 255 : std::stoi(text);
    *ValueMember(row) = Clamp255(v);
  }
  *PosMember(row) = *ValueMember(row);
  UpdateData(false);
}

// Sets all four rows, saturation included, from the model's defaults. Nothing is sent until OK.
void CColorSettingDlg::OnDefault() {
  const ColorDefaults d = ColorDefaultsFor(ProductId());
  m_nBrightness = m_nBrightnessPos = d.brightness;
  m_nContrast = m_nContrastPos = d.contrast;
  m_nHue = m_nHuePos = d.hue;
  m_nSaturation = m_nSaturationPos = d.saturation;
  UpdateData(false);
}

// There are three outcomes. A live session for the recorder is returned. If no recorder is
// confirmed, a message is shown and the popup stays open with its values. If another recorder
// answers, a message naming both is shown and the popup ends with IDCANCEL.
std::optional<RecorderSession> CColorSettingDlg::StillItsRecorder() {
  if (std::optional<RecorderSession> session = SessionFor(m_openedFor)) return session;
  // No recorder confirmed since a cut: the values stay for the next OK, nothing was sent.
  if (WhoAnswers(m_openedFor) == RecorderAnswer::NotConfirmed) {
    plat::MessageBox(Hwnd(),
                     WithOutcomeNote(LoadStr(IDS_SEND_COMMAND_TIMEOUT), SendOutcome::NotSent,
                                     RecorderAnswer::NotConfirmed, 0, false));
    return std::nullopt;
  }
  // Another recorder answers since the popup was made: its values are not this one's.
  const RecorderIdentity now = CurrentRecorder();
  plat::MessageBox(Hwnd(), "Another recorder answers at the address now (" + now.Text() + ": " +
                               RecorderChange(m_openedFor, now) +
                               "); the colour values read from " + m_openedFor.Text() +
                               " were not sent: nothing went to the recorder.");
  EndDialog(plat::IDCANCEL);
  return std::nullopt;
}

// Acts only when the popup is visible and another recorder answers; the result of StillItsRecorder
// is not used, because only its message and close are wanted here.
void CColorSettingDlg::RecorderAnswered() {
  if (!isVisible() || WhoAnswers(m_openedFor) != RecorderAnswer::Another) return;
  const ui::HandlerScope scope(this);
  StillItsRecorder();
}

// The recorder check comes before UpdateData, so nothing is read or sent for a recorder other than
// the one the popup was opened for.
void CColorSettingDlg::OnOK() {
  const std::optional<RecorderSession> session = StillItsRecorder();
  if (!session) return;
  UpdateData(true);
  const ColorValues device =
      ShownToDevice(ProductId(), ColorValues{m_nContrast, m_nBrightness, m_nHue});
  m_nDeviceBrightness = device.brightness;
  m_nDeviceContrast = device.contrast;
  m_nDeviceHue = device.hue;
  // The count taken before sending lets OutcomeSince report what happened during this send only.
  const std::uint64_t sends = SendCount();
  if (!SendColorValues(m_nDeviceContrast, m_nDeviceBrightness, m_nDeviceHue, *session)) {
    // The values stay for the next Enter; the box says what the reply said.
    plat::MessageBox(Hwnd(), WithOutcomeNote(LoadStr(IDS_SEND_COMMAND_TIMEOUT), OutcomeSince(sends),
                                             WhoAnswers(m_openedFor), LastRefusedStatus(),
                                             LastSessionCheckTaken()));
  }
}

void CColorSettingDlg::OnCancel() { EndDialog(plat::IDCANCEL); }

// Only forwards the press, so the base window's drag by surface keeps working.
void CColorSettingDlg::mousePressEvent(QMouseEvent* event) { ui::Window::mousePressEvent(event); }

// Return and Enter both apply; the event is accepted so it goes no further.
void CColorSettingDlg::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    event->accept();
    OnOK();
    return;
  }
  if (key == Qt::Key_Escape) {
    event->accept();
    OnCancel();
    return;
  }
  ui::Window::keyPressEvent(event);
}

// Painting order: the fill, then each skin picture that loaded, then the inner panel, then the "-"
// and "+" marks beside each visible slider.
void CColorSettingDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0x1B, 0x25, 0x33));
  for (int i = 0; i < 9; ++i) {
    if (!m_skin[i].IsNull()) painter.drawImage(kSkinRects[i], m_skin[i].Image());
  }
  const QColor panel(0xDD, 0xDD, 0xDD);
  painter.setPen(panel);
  painter.setBrush(panel);
  // The rectangle is shrunk by one pixel because the pen adds a pixel on the right and bottom
  // edges.
  painter.drawRect(LTRB(10, 32, 294, 183).adjusted(0, 0, -1, -1));
  painter.setPen(Qt::black);
  for (const RowControls& r : kRows) {
    if (r.slider == IDC_SLIDER_SATURATION) continue;
    painter.drawText(QRect(50, r.top, 10, 20), Qt::AlignLeft | Qt::AlignTop, "-");
    painter.drawText(QRect(215, r.top, 10, 20), Qt::AlignLeft | Qt::AlignTop, "+");
  }
}
