#include "config/ToolBoxPropertyPageLog.h"

#include "config/PageModel.h"
#include "config/SheetRecorder.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>

#include "config/DigitEdit.h"
#include "config/EventLogViewers.h"
#include "config/SheetProgress.h"
#include "config/WorkerStop.h"
#include "core/Model.h"
#include "core/Strings.h"
#include "core/TraceLog.h"
#include "platform/kernel.h"
#include "platform/thread.h"
#include "session/Command.h"
#include "session/RecorderIdentity.h"
#include "ui/PropertySheet.h"

namespace {

// Devices whose log the client cannot read: K40R before firmware 1007, the K44R family.
// The typed maximum of the log list, at most the limit.
int MaxLogListOf(const std::string& digits) {
  return static_cast<int>(
      std::min<unsigned long>(digitedit::Value(digits, 5, kMaxLogListLimit), kMaxLogListLimit));
}

bool LogHidden() {
  const std::string id = pagemodel::ProductId();
  if (IsModelFamilyK44(id)) return true;
  return IsModelK40R(id) && IsFirmwareBelow("1007", pagemodel::ConnectedDevice().firmware);
}

}  // namespace

struct CServerLog::Run {
  Run()
      : buffer(new std::uint8_t[kEventLogBufferSize]()),
        cancelEvent(plat::CreateEvent(false, false)) {}
  ~Run() {
    if (cancelEvent) plat::CloseHandle(cancelEvent);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  const std::unique_ptr<std::uint8_t[]> buffer;
  std::atomic<std::uint32_t> count{0};
  const plat::HANDLE cancelEvent;
  // What the reply to a failed request said, read on the download's thread as it ends.
  std::atomic<SendOutcome> outcome{SendOutcome::Answered};
  std::atomic<int> refusedStatus{0};
  std::atomic<bool> sessionStands{false};
};

CServerLog::CServerLog(ui::PropertyPage& page) : m_page(page) {
  m_progress = [](int job, int value) { PostProgressJob(job, value); };
  m_runViewer = [this](EventLogFamily family, const std::uint8_t* records, std::uint32_t count) {
    // Another recorder answers than the one the log was read from: no viewer of that log.
    if (!CurrentRecorder().SameRecorderAs(m_downloadFor)) return;
    // Shown without a loop of its own: the viewer keeps the run whose records it shows, and
    // goes when it is closed or with the page.
    CEventLogViewer* viewer = family == EventLogFamily::Dvr
                                  ? static_cast<CEventLogViewer*>(new CDvrLogDlg(&m_page))
                                  : new CServerLogDlg(&m_page);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->setWindowModality(Qt::ApplicationModal);
    // The log is of the recorder the download asked: the viewer belongs to it.
    viewer->Recorder().SetOpenedFor(m_downloadFor);
    viewer->m_pLogRecords = records;
    viewer->m_nRecordCount = count;
    std::shared_ptr<Run> run = m_run;
    QObject::connect(viewer, &QObject::destroyed, [run] {});
    if (static_cast<ui::Window*>(viewer)->OnInitDialog()) {
      viewer->show();
    } else {
      viewer->deleteLater();
    }
  };
  m_page.AddInitStep([this] { InitControls(); });
  m_page.OnMessage(WM_SERVERLOGDONE, [this](plat::WPARAM code, plat::LPARAM) -> plat::LPARAM {
    return OnServerLogDone(code);
  });
  m_page.OnCommand(IDC_TOOLBOX_SERVERLOG, [this] { OnButtonServerLog(); });
  m_page.OnChange(IDC_TOOLBOX_MAXLOG, [this] { OnChangeMaxLogList(); });
}

CServerLog::~CServerLog() { StopLogThread(); }

void CServerLog::InitControls() {
  auto* button = new QPushButton(&m_page);
  auto* label = new QLabel(QStringLiteral("MAX LOG LIST :"), &m_page);
  auto* edit = new QLineEdit(&m_page);
  // Below the general page's last row (the second channel name).
  button->setGeometry(20, 230, 120, 24);
  label->setGeometry(160, 232, 100, 20);
  edit->setGeometry(262, 230, 60, 22);
  m_page.AddControl(IDC_TOOLBOX_SERVERLOG, button);
  m_page.AddControl(IDC_TOOLBOX_MAXLOG_LABEL, label);
  m_page.AddControl(IDC_TOOLBOX_MAXLOG, edit);
  SetCaption(m_byLogState == LogState::Reading);
  edit->setText(QString::number(m_nMaxLogList));
  const bool hidden = LogHidden();
  for (int id : {IDC_TOOLBOX_SERVERLOG, IDC_TOOLBOX_MAXLOG_LABEL, IDC_TOOLBOX_MAXLOG})
    m_page.ShowDlgItem(id, !hidden);
}

void CServerLog::SetCaption(bool reading) {
  char idle[kSplitPartSize], busy[kSplitPartSize];
  if (!SplitResourceString(1304, idle, busy)) return;
  m_page.SetDlgItemText(IDC_TOOLBOX_SERVERLOG, QString::fromLatin1(reading ? busy : idle));
}

void CServerLog::OnChangeMaxLogList() {
  auto* edit = m_page.Item<QLineEdit>(IDC_TOOLBOX_MAXLOG);
  std::string text;
  if (!digitedit::Typed(edit, text)) return;
  // Digits beyond the limit's length cannot be below it.
  if (!text.empty()) m_nMaxLogList = MaxLogListOf(text);
  ui::PropertyPage::FillScope fill(m_page);
  const QString shown = QString::number(m_nMaxLogList);
  if (edit->text() != shown) edit->setText(shown);
}

void CServerLog::StopLogThread(bool cancel) {
  if (cancel && m_run) plat::SetEvent(m_run->cancelEvent);
  m_exitStop.Disarm();
  if (m_hLogThread == 0) return;
  // One that may still write into its run keeps it: the page lets go of it.
  if (!StopWorkerWithinBound(m_hLogThread, kThreadEndBoundMs, "server log download", cancel))
    m_run.reset();
}

void CServerLog::CancelDownload() {
  SetCaption(false);
  StopLogThread();
  m_byLogState = LogState::Idle;
  if (m_progress) m_progress(PROGRESS_JOB_CLEAR, 0);
}

void CServerLog::OnSheetClosed() {
  if (m_byLogState == LogState::Reading) CancelDownload();
}

void CServerLog::OnButtonServerLog() {
  std::string text;
  if (digitedit::Typed(m_page.Item<QLineEdit>(IDC_TOOLBOX_MAXLOG), text) && !text.empty())
    m_nMaxLogList = MaxLogListOf(text);
  if (m_byLogState == LogState::Reading) {
    CancelDownload();
    return;
  }
  SetCaption(true);
  StopLogThread();
  auto run = std::make_shared<Run>();
  m_run = run;
  // The log is of the recorder the sheet was opened for, whatever answers at the start.
  m_downloadFor = SheetRecorderOf(m_page, m_openedFor);
  ServerLogJob job(m_downloadFor);
  job.maxLogList = m_nMaxLogList;
  job.cancelEvent = run->cancelEvent;
  job.buffer = run->buffer.get();
  job.count = &run->count;
  job.notify = m_page.Hwnd();
  job.progress = m_progress;
  // The thread holds the run as long as it runs: the job points into it.
  m_hLogThread = plat::CreateThread(
      [run, job] {
        const std::uint64_t sends = SendCount();
        const int result = Get_Server_Log_Thread(job);
        run->outcome = OutcomeSince(sends);
        run->refusedStatus = LastRefusedStatus();
        run->sessionStands = LastSessionCheckTaken();
        return static_cast<plat::DWORD>(result);
      },
      nullptr, "server-log");
  if (m_hLogThread == 0) {
    SetCaption(false);
    plat::MessageBox(m_page.Hwnd(), "Read server log is failed");
    return;
  }
  m_byLogState = LogState::Reading;
  m_exitStop.Arm([this] { StopLogThread(); });
}

plat::LPARAM CServerLog::OnServerLogDone(plat::WPARAM code) {
  // A report of a download the operator already cancelled changes nothing.
  if (m_byLogState != LogState::Reading) return 0;
  if (code != SERVERLOG_RECORDS && code != SERVERLOG_EMPTY && code != SERVERLOG_FAILED) return 0;
  // The thread posted its last word: it is joined before anything else is done.
  StopLogThread(false);
  m_byLogState = LogState::Idle;
  SetCaption(false);
  if (code == SERVERLOG_RECORDS && m_run) {
    if (m_runViewer) {
      m_runViewer(
          IsModelFamilyK41(pagemodel::ProductId()) ? EventLogFamily::Dvr : EventLogFamily::Server,
          m_run->buffer.get(), m_run->count.load());
    }
  } else if (code == SERVERLOG_FAILED) {
    // The thread has ended (joined above) and said what the reply said; one that outlived its
    // bound let go of its run and is told without it.
    plat::MessageBox(m_page.Hwnd(),
                     m_run ? WithOutcomeNote("Read server log is failed", m_run->outcome.load(),
                                             WhoAnswers(m_downloadFor), m_run->refusedStatus.load(),
                                             m_run->sessionStands.load())
                           : std::string("Read server log is failed"));
  }
  return 0;
}
