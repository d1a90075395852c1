/*
 * A frameless "connecting" window that appends a growing row of dots to its status text while it
 * waits for an event signalled elsewhere. It ends with code 0 once that event is set. If twenty
 * seconds pass first, or the operator presses Cancel, the program leaves through the exit
 * function. That function is std::exit unless SetProgramExit installed another.
 */
#include "connect/ConnectingDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "core/Strings.h"
#include "platform/kernel.h"

namespace {

ProgramExit& ExitFunction() {
  // It is built on first use, so the default stands until SetProgramExit replaces it.
  static ProgramExit f = [](int code) { std::exit(code); };
  return f;
}

}  // namespace

void SetProgramExit(ProgramExit f) {
  // Passing an empty function puts std::exit back, so ExitFunction() never holds an empty
  // callable.
  ExitFunction() = f ? std::move(f) : [](int code) { std::exit(code); };
}

CConnectingDlg::CConnectingDlg(QWidget* parent, plat::HANDLE connectedEvent)
    : ui::Window(parent), m_hConnectedEvent(connectedEvent) {
  MakeFrameless();
  auto* layout = new QVBoxLayout(this);
  auto* status = new QLabel(this);
  auto* empty = new QLabel(this);
  auto* cancel = new QPushButton("Cancel", this);
  layout->addWidget(status);
  layout->addWidget(empty);
  layout->addWidget(cancel);
  AddControl(kStatusId, status);
  AddControl(kEmptyLineId, empty);
  AddControl(kCancelId, cancel);
  OnCommand(kCancelId, [this] { OnCancel(); });
}

bool CConnectingDlg::OnInitDialog() {
  SetTimer(kDotTimer, 100);
  SetTimer(kGiveUpTimer, 20000);
  return true;
}

void CConnectingDlg::OnTimer(int id) {
  if (id == kDotTimer) {
    static const std::string kRow(40, '.');
    // The count cycles 1 to 11: from 0 it becomes 1, and from 11 it wraps to 11 % 11 + 1 = 1.
    m_nDots = m_nDots % 11 + 1;
    SetDlgItemText(kStatusId,
                   QString::fromStdString(LoadStr(IDS_CONNECTING) + kRow.substr(0, m_nDots)));
    // Each 100 ms tick waits up to 10 ms on the event. With a zero handle the window can end only
    // by the give-up timer or Cancel.
    if (m_hConnectedEvent != 0 &&
        plat::WaitForSingleObject(m_hConnectedEvent, 10) == plat::WAIT_OBJECT_0) {
      KillTimer(kDotTimer);
      KillTimer(kGiveUpTimer);
      EndDialog(0);
    }
  } else if (id == kGiveUpTimer) {
    KillTimer(kDotTimer);
    KillTimer(kGiveUpTimer);
    MessageBoxById(Hwnd(), IDS_CANNOT_DETECT_SERVER);
    // The exit code is 0 on this path as well as on Cancel.
    ExitFunction()(0);
  }
}

void CConnectingDlg::OnCancel() { ExitFunction()(0); }
