#include "config/CopyProgramDlg.h"

#include <unistd.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "config/ProgramCopy.h"
#include "core/TemporaryPlaces.h"
#include "core/TraceLog.h"
#include "platform/files.h"
#include "platform/messages.h"

CCopyProgramDlg::CCopyProgramDlg(QWidget* parent, std::string source, std::string destination)
    : ui::Window(parent),
      m_strSourcePath(std::move(source)),
      m_strDestPath(std::move(destination)) {
  setWindowTitle(QStringLiteral("Copy Program"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  m_ctlProgress = new QProgressBar(this);
  m_ctlProgress->setRange(0, 100);
  m_ctlProgress->setTextVisible(false);
  m_percent = new QLabel(this);
  row->addWidget(m_ctlProgress, 1);
  row->addWidget(m_percent);
  layout->addLayout(row);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  layout->addWidget(ok, 0, Qt::AlignRight);
  AddControl(IDC_COPY_PROGRESS, m_ctlProgress);
  AddControl(IDC_COPY_PERCENT, m_percent);
  AddControl(plat::IDOK, ok);
  OnCommand(plat::IDOK, [this] { OnOK(); });
  resize(400, 100);
}

QString CCopyProgramDlg::PercentText() const { return m_percent->text(); }
int CCopyProgramDlg::Progress() const { return m_ctlProgress->value(); }

void CCopyProgramDlg::ShowPercent(int percent) {
  m_percent->setText(QString::asprintf("%3d%%", percent));
  m_ctlProgress->setValue(percent);
}

bool CCopyProgramDlg::OnInitDialog() {
  ShowPercent(0);
  EnableDlgItem(plat::IDOK, false);
  SetTimer(kTimerId, kStartDelayMs);
  return true;
}

void CCopyProgramDlg::OnTimer(int id) {
  if (id != kTimerId) return;
  if (!m_bStarted) {
    m_bStarted = true;
    KillTimer(kTimerId);
    m_strSourcePath = WithTrailingSlash(m_strSourcePath);
    m_strDestPath = WithTrailingSlash(m_strDestPath);
    if (m_strDestPath.empty() || IsSameFolder(m_strSourcePath, m_strDestPath)) {
      plat::MessageBox(Hwnd(), "The program cannot be copied onto its own folder.");
      m_bFinished = true;
      EnableDlgItem(plat::IDOK, true);
      if (m_bClosePending) EndDialog(plat::IDCANCEL);
      return;
    }
    m_files = ProgramCopyList(m_strSourcePath);
    plat::CreateDirectories(m_strDestPath + "BMP/LOGIN");
    // Each file goes through a temporary beside it, and so does the copy's Setting.ini: the
    // copy is noted with exactly those files before the first one, so that the next start
    // removes the temporaries of this copy alone if its process is cut short.
    std::vector<std::string> written = m_files;
    if (std::find(written.begin(), written.end(), "Setting.ini") == written.end())
      written.emplace_back("Setting.ini");
    NoteProgramCopy(m_strDestPath, written, ::getpid());
    m_bNoted = true;
    m_exitFinish.Arm(EndStep::FinishOrUndoWork, "the program copy", 30000,
                     [this] { FinishAtTheEnd(); });
    // The steps follow one another as fast as the window draws them.
    SetTimer(kTimerId, 0);
    return;
  }
  Step();
}

bool CCopyProgramDlg::CopyNext(std::size_t count) {
  const std::size_t end = std::min(m_files.size(), m_next + count);
  for (; m_next < end; ++m_next) {
    const std::string& name = m_files[m_next];
    const std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) plat::CreateDirectories(m_strDestPath + name.substr(0, slash));
    if (name == "Setting.ini") {
      // The copy's settings name its own folders from the start.
      m_bSettingsCopied = CopyProgramSettings(m_strSourcePath + name, m_strDestPath);
      if (!m_bSettingsCopied) ++m_nFailed;
    } else if (!CopyProgramFile(m_strSourcePath + name, m_strDestPath + name)) {
      ++m_nFailed;
    }
  }
  return m_next < m_files.size();
}

void CCopyProgramDlg::Step() {
  CopyNext(kFilesPerStep);
  ShowPercent(m_files.empty() ? 100 : static_cast<int>(m_next * 100 / m_files.size()));
  if (m_next >= m_files.size()) Finish();
}

void CCopyProgramDlg::FinishAtTheEnd() {
  const std::size_t before = m_next;
  while (CopyNext(m_files.size())) {
  }
  m_bFinished = true;
  const std::string settings = SettingsNotWritten();
  ForgetCopy();
  TraceLog_Append("The program ends during the program copy to " + m_strDestPath +
                  ": the copy finished (" + std::to_string(m_next - before) + " of " +
                  std::to_string(m_files.size()) + " files copied at the end, " +
                  std::to_string(m_nFailed) + " failed)" +
                  (settings.empty() ? "" : "; " + settings));
}

std::string CCopyProgramDlg::SettingsNotWritten() {
  if (m_bSettingsCopied || WriteCopySettings(m_strDestPath)) return {};
  const std::string why = plat::LastWriteFailure();
  return "the copy's settings could not be written in " + m_strDestPath + "Setting.ini" +
         (why.empty() ? "" : ": " + why);
}

void CCopyProgramDlg::Finish() {
  m_exitFinish.Disarm();
  KillTimer(kTimerId);
  m_bFinished = true;
  const std::string settings = SettingsNotWritten();
  ForgetCopy();
  if (m_nFailed > 0) m_percent->setText(QString::asprintf("%3d%%  %d failed", 100, m_nFailed));
  std::string told;
  if (m_nFailed > 0) {
    told =
        std::to_string(m_nFailed) + (m_nFailed == 1 ? " file" : " files") + " could not be copied.";
  }
  // The settings are told by name: they are no file that was not copied.
  if (!settings.empty()) told += (told.empty() ? "The" : " The") + settings.substr(3) + ".";
  if (!told.empty()) plat::MessageBox(Hwnd(), told);
  EnableDlgItem(plat::IDOK, true);
  if (m_bClosePending) EndDialog(plat::IDCANCEL);
}

CCopyProgramDlg::~CCopyProgramDlg() {
  // Between two files no temporary of the copy exists: a copy left unfinished leaves none.
  ForgetCopy();
}

void CCopyProgramDlg::ForgetCopy() {
  if (!m_bNoted.exchange(false)) return;
  ForgetProgramCopy(m_strDestPath, ::getpid());
}

void CCopyProgramDlg::OnOK() {
  if (m_bFinished) EndDialog(plat::IDOK);
}

void CCopyProgramDlg::OnCancel() {
  // Before the first step nothing has been copied and the dialog simply closes; during the
  // copy Esc and the close box wait for its end.
  if (!m_bStarted || m_bFinished) {
    KillTimer(kTimerId);
    EndDialog(plat::IDCANCEL);
    return;
  }
  m_bClosePending = true;
}
