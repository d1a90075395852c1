/*
 * Shows a frameless, fixed 304 by 238 window with rounded corners, centred on the primary screen's
 * work area and painted from skin pictures with the version text drawn over them. OnInitDialog
 * loads the background and the logo, then builds the single OK button from the skin table's place
 * and pictures; paintEvent draws whichever pictures loaded.
 */
#include "connect/ApplicationInfoDialog.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "data/skin/Skin.h"
#include "ui/VtxButton.h"

CApplicationInfoDialog::CApplicationInfoDialog(QWidget* parent) : ui::Window(parent) {
  MakeFrameless();
  setFixedSize(304, 238);
  SetDragBySurface(true);
}

bool CApplicationInfoDialog::OnInitDialog() {
  QPainterPath rounded;
  rounded.addRoundedRect(QRectF(0, 0, 304, 238), 5, 5);  // 10 x 10 corner ellipses
  SetWindowRegion(QRegion(rounded.toFillPolygon().toPolygon()));
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect work = s->availableGeometry();
    // Subtracting half the size (152 = 304 / 2, 119 = 238 / 2) from the work area's centre puts
    // the window's centre there.
    move(work.center() - QPoint(152, 119));
  }
  // The pictures and places come from the skin table: the background, the maker's logo and
  // the OK button's two faces.
  if (!m_background.Load(skin::Path(skin::ABOUT_BACKGROUND))) return true;
  // An early return here leaves m_bInitialised false and the window without its OK button, though
  // it still opens.
  if (!m_logo.Load(skin::Path(skin::ABOUT_LOGO))) return true;
  const skin::Entry& ok = skin::Get(skin::ABOUT_OK);
  m_ok = new CVtxButton(this);
  m_ok->Create(QRect(ok.x, ok.y, ok.width, ok.height), this, plat::IDOK);
  // The hover picture serves as both the hover and the pressed face.
  m_ok->LoadButtonBitmap(ok.path, skin::Path(skin::ABOUT_OK_OVER), skin::Path(skin::ABOUT_OK_OVER),
                         2);
  AddControl(plat::IDOK, m_ok);
  OnCommand(plat::IDOK, [this] { OnOK(); });
  m_bInitialised = true;
  return true;
}

void CApplicationInfoDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!m_background.IsNull()) p.drawImage(rect(), m_background.Image());
  const skin::Entry& logo = skin::Get(skin::ABOUT_LOGO);
  if (!m_logo.IsNull()) p.drawImage(QRect(logo.x, logo.y, logo.width, logo.height), m_logo.Image());
  p.setPen(Qt::black);
  p.setBackgroundMode(Qt::TransparentMode);
  // The text's baseline sits one ascent below y 50, so the top of the text lands at y 50.
  p.drawText(QPoint(160, 50 + p.fontMetrics().ascent()), kVersionText);
}
