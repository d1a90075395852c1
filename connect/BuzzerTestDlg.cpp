/*
 * A small window whose two buttons ask the connected recorder to sound its buzzer long or short,
 * plus a hidden check box that its own command toggles. Each press first sends "stop" if this
 * window started a buzzer before, then sends the new length through m_send. m_send defaults to a
 * command with a 15-second timeout, and a caller may pass its own. A five-second timer posts
 * kMsgPoll while the live stream runs. Messages 0x1100 through 0x1105 are all handled and answer
 * 0; two of them show and hide the check box.
 */
#include "connect/BuzzerTestDlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "connect/ConnectModel.h"
#include "platform/clock.h"
#include "session/CgiRequest.h"
#include "session/Command.h"
#include "session/RecorderIdentity.h"
#include "session/SessionRecord.h"

namespace {

constexpr unsigned kMsgShowCheck = 0x1103;
constexpr unsigned kMsgHideCheck = 0x1104;
constexpr int kBuzzerTimeoutSec = 15;

}  // namespace

CBuzzerTestDlg::CBuzzerTestDlg(QWidget* parent, std::function<int(const CCgiRequest&)> send)
    : ui::Window(parent), m_send(std::move(send)) {
  // An empty sender is replaced, so m_send is always callable by the time Send runs.
  if (!m_send) {
    m_send = [](const CCgiRequest& r) {
      return ZududSendCommand(r, nullptr, 0, nullptr, nullptr, 0, nullptr, kBuzzerTimeoutSec,
                              kBuzzerTimeoutSec);
    };
  }
  setWindowTitle("Buzzer Test");
  auto* layout = new QHBoxLayout(this);
  auto* longButton = new QPushButton("LONG BUZZER", this);
  auto* shortButton = new QPushButton("SHORT BUZZER", this);
  m_check = new QCheckBox("test multi ch", this);
  layout->addWidget(longButton);
  layout->addWidget(shortButton);
  layout->addWidget(m_check);
  AddControl(kLongId, longButton);
  AddControl(kShortId, shortButton);
  AddControl(kMultiChId, m_check);
  m_check->hide();
  SetDragBySurface(true);
  OnCommand(kLongId, [this] {
    // A non-zero m_nLastBuzzer means this window started a buzzer earlier, so that one is stopped
    // before the new one goes out.
    if (m_nLastBuzzer != 0) Send("stop", true);
    Send("long", true);
    m_nLastBuzzer = 1;
    m_dwLastTick = plat::GetTickCount();
  });
  OnCommand(kShortId, [this] {
    // Here "stop" is sent with timeFirst false, which adds the time parameter after the cookie
    // rather than before it.
    if (m_nLastBuzzer != 0) Send("stop", false);
    Send("short", true);
    m_nLastBuzzer = 2;
    m_dwLastTick = plat::GetTickCount();
  });
  OnCommand(kMultiChId, [this] {
    m_bMultiCh = !m_bMultiCh;
    m_check->setChecked(m_bMultiCh);
  });
  // One handler is registered for each of the six messages; those other than show and hide are
  // answered with 0 and do nothing.
  for (unsigned m = 0x1100; m <= 0x1105; ++m) {
    OnMessage(m, [this, m](plat::WPARAM, plat::LPARAM) -> plat::LPARAM {
      if (m == kMsgShowCheck) m_check->show();
      if (m == kMsgHideCheck) m_check->hide();
      return 0;
    });
  }
}

CBuzzerTestDlg::~CBuzzerTestDlg() { KillTimer(kPollTimer); }

bool CBuzzerTestDlg::OnInitDialog() {
  SetTimer(kPollTimer, 5000);
  return true;
}

void CBuzzerTestDlg::OnTimer(int id) {
  if (id != kPollTimer) return;
  const connectmodel::IModel* model = connectmodel::Current();
  // With no model, which is the case before the application record exists, nothing is posted.
  if (model && model->VideoRunning()) PostMessage(kMsgPoll);
}

void CBuzzerTestDlg::Send(const char* time, bool timeFirst) {
  CCgiRequest r(CGI_SETBUZZER);
  // Only in the session of the recorder that answers, confirmed: after a cut nothing goes.
  const std::optional<RecorderSession> session = SessionFor(CurrentRecorder());
  // Without a confirmed session the request is dropped, yet the button handlers still record the
  // buzzer kind and the tick.
  if (!session) return;
  if (timeFirst) r.AddParam("time", time);
  r.AddCookie(*session);
  if (!timeFirst) r.AddParam("time", time);
  m_send(r);
}
