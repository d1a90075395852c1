/*
 * A small dialog that asks for a PTZ number. The constructor lays out a five-digit number field, a
 * PTZ label and the OK, CANCEL and ESC buttons, and ties each button to its handler. OnInitDialog
 * then fills the field with C_ControlD's current ordinal plus one; while C_ControlD reports a
 * current video, it hides ESC and stretches CANCEL over ESC's place. OnOK reads the field back
 * into m_nNumber and ends the modal run with IDOK.
 */
#include "mainwnd/SelectPtzDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <string>

#include "core/Model.h"
#include "core/Strings.h"
#include "engine/AppRecord.h"

CSelectPTZDlg::CSelectPTZDlg(QWidget* parent) : ui::Window(parent) {
  setWindowTitle("Select PTZ device");
  setFixedSize(290, 130);
  auto* label = new QLabel("SELECT  NO :", this);
  label->setGeometry(12, 12, 90, 22);
  auto* edit = new QLineEdit(this);
  edit->setGeometry(104, 12, 60, 22);
  // With five digits at most, the largest entry OnOK can get is 99999, which std::stoi turns into
  // an int without overflow.
  edit->setMaxLength(5);
  // Digits only, as the template's number edit.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
  AddControl(IDC_NUMBER, edit);
  auto* ptz = new QLabel("PTZ", this);
  ptz->setGeometry(172, 12, 40, 22);
  auto* ok = new QPushButton("OK", this);
  ok->setGeometry(12, 42, 76, 37);
  ok->setDefault(true);
  AddControl(IDC_OK_BUTTON, ok);
  auto* cancel = new QPushButton("CANCEL", this);
  cancel->setGeometry(96, 42, 76, 37);
  AddControl(IDC_CANCEL_BUTTON, cancel);
  auto* esc = new QPushButton("ESC", this);
  esc->setGeometry(180, 42, 90, 37);
  AddControl(IDC_ESC, esc);
  OnCommand(IDC_OK_BUTTON, [this] { OnOK(); });
  OnCommand(IDC_CANCEL_BUTTON, [this] { OnCancel(); });
  OnCommand(IDC_ESC, [this] { OnButtonEsc(); });
}

bool CSelectPTZDlg::OnInitDialog() {
  AppRecord* app = g_lpApp;
  if (app && app->C_ControlD.IsCurrentVideo()) {
    // With the recorder current there is nothing to go back to: a wide CANCEL, no ESC.
    const double dpi = app->fl_DpiScale.load() > 0 ? app->fl_DpiScale.load() : 1.0;
    // Unscaled, the wide CANCEL runs from 172 to 270, the same right edge ESC had (180 + 90). At a
    // scale of 1.5 it becomes 258, 63, 147, 55, truncated by the int casts.
    if (QWidget* cancel = GetDlgItem(IDC_CANCEL_BUTTON))
      cancel->setGeometry(static_cast<int>(172 * dpi), static_cast<int>(42 * dpi),
                          static_cast<int>(98 * dpi), static_cast<int>(37 * dpi));
    ShowDlgItem(IDC_ESC, false);
  }
  // The field shows a one-based number: ordinal 0 shows as 1, and with no record it shows 1.
  m_nNumber = app ? app->C_ControlD.GetCurrentOrdinal() + 1 : 1;
  SetToolTip(IDC_ESC, QString::fromLatin1(LoadStr(IDS_BACK_TO_CONTROL_CENTER)));
  SetDlgItemText(IDC_NUMBER, QString::number(m_nNumber));
  return true;
}

void CSelectPTZDlg::OnOK() {
  std::string text = GetDlgItemText(IDC_NUMBER).toStdString();
  FilterDigits(text, 1);
  // An empty or overlong field is no valid number: 0 stands for it.
  m_nNumber = (text.empty() || text.size() > 5) ? 0 : std::stoi(text);
  // IDOK also ends the dialog when m_nNumber is 0, so a caller gets IDOK with 0 for an empty
  // field.
  EndDialog(plat::IDOK);
}
