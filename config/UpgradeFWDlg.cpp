/*
 * Builds and runs the firmware upgrade dialog. The controls sit at fixed positions and are
 * registered by ID, so ShowDlgItem and EnableDlgItem can reach them. On init the dialog decides
 * between a package file (the kernel-file path) and a firmware folder (the DVR family), based on
 * the product code. Upgrade reads the chosen input into a FirmwareUploadJob and hands it to
 * StartFirmwareUpload. Once started, the upload thread reports only through posted messages, and
 * notices that arrive while a message box is up are held back. Each start first stops any earlier
 * upload and arms both the shutdown's thread stop and the end's cancel step, which shares
 * m_uploadSession with the job so a cancel goes out at most once.
 */
#include "config/UpgradeFWDlg.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "config/PageModel.h"
#include "config/TellTheRecorder.h"
#include "connect/LoginTools.h"
#include "core/Messages.h"
#include "core/Model.h"
#include "core/SettingINI.h"
#include "core/Strings.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/messages.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "session/Login.h"
#include "session/SheetCommands.h"
#include "ui/Lifetime.h"

namespace {

// Answers false when the modal scope is refused or the dialog is closed without a file. A start of
// "UnKnown" opens the dialog with no start folder.
bool DefaultChooseFile(QWidget* parent, const std::string& start, std::string& chosen) {
  ui::ModalScope scope(nullptr);
  if (scope.Refused()) return false;
  const QString file = QFileDialog::getOpenFileName(
      parent, QString(), start == "UnKnown" ? QString() : QString::fromStdString(start),
      QStringLiteral("Kernel Firmware files (*.BIN *.bin *.Bin)"));
  chosen = file.toStdString();
  return !file.isEmpty();
}

// The login tools' folder picker is used when present, and only its answer 1 counts as a choice;
// without it a Qt directory dialog is used under a modal scope.
bool DefaultChooseFolder(QWidget* parent, const std::string& start, std::string& chosen) {
  if (ILoginToolDialogs* tools = GetLoginToolDialogs())
    return tools->RunFolderPicker(parent, start, chosen) == 1;
  ui::ModalScope scope(nullptr);
  if (scope.Refused()) return false;
  const QString dir =
      QFileDialog::getExistingDirectory(parent, QString(), QString::fromStdString(start));
  chosen = dir.toStdString();
  return !dir.isEmpty();
}

// A zero handle is ignored, so callers can pass the result of an atomic exchange that may already
// be 0.
void StopAndClose(plat::HANDLE thread) {
  if (!thread) return;
  plat::StopThread(thread, 10);
  plat::CloseHandle(thread);
}

constexpr const char* kCancelWhat = "the firmware upload's cancel";

// Adapts fw::SendCancel to the TellTheRecorderSend form; a nonzero answer counts as sent.
TellTheRecorderSend SendCancelOf(fw::Variant variant) {
  return [variant](const RecorderSession& in, plat::WORD boundSec) {
    return fw::SendCancel(variant, in, boundSec) != 0;
  };
}

// The end's last step's work for an upload's cancel: sent while the upload still owes it, and
// owed no more from then on, so it goes at most once.
std::function<void()> CancelWhileOwed(std::shared_ptr<fw::UploadSession> upload,
                                      fw::Variant variant) {
  // The shared_ptr copy keeps the upload session alive for the end's step after the dialog is
  // destroyed.
  return [upload = std::move(upload), variant] {
    if (const std::optional<RecorderSession> session = upload->TakeOwed())
      TellTheRecorderInTheEndsLastStep(kCancelWhat, *session, SendCancelOf(variant));
  };
}

}  // namespace

CUpgradeFWDlg::CUpgradeFWDlg(QWidget* parent) : ui::Window(parent) {
  // Folder jobs receive this event (job->stopEvent), and StopThreads sets it before stopping their
  // thread.
  m_hStopEvent = plat::CreateEvent(false, false);
  setWindowTitle(QStringLiteral("Upgrade Firware"));
  resize(300, 134);
  auto* versionLabel = new QLabel(QStringLiteral("Version:"), this);
  versionLabel->setGeometry(10, 10, 60, 20);
  m_version = new QLabel(this);
  m_version->setGeometry(75, 10, 215, 20);
  AddControl(IDC_VERSION, m_version);
  auto* pathLabel = new QLabel(QStringLiteral("File path:"), this);
  pathLabel->setGeometry(10, 38, 60, 20);
  AddControl(IDC_FILE_PATH_LABEL, pathLabel);
  m_path = new QLineEdit(this);
  m_path->setReadOnly(true);
  m_path->setGeometry(75, 38, 150, 22);
  AddControl(IDC_PATH, m_path);
  auto* find = new QPushButton(QStringLiteral("Find..."), this);
  find->setGeometry(230, 38, 60, 22);
  AddControl(IDC_FIND, find);
  m_progress = new QProgressBar(this);
  m_progress->setGeometry(10, 68, 280, 16);
  m_progress->setTextVisible(false);
  AddControl(IDC_PROGRESS, m_progress);
  auto* upgrade = new QPushButton(QStringLiteral("Upgrade"), this);
  upgrade->setGeometry(75, 98, 70, 24);
  upgrade->setAutoDefault(false);
  AddControl(IDC_UPGRADE, upgrade);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setGeometry(155, 98, 70, 24);
  cancel->setAutoDefault(false);
  AddControl(IDC_CANCEL, cancel);
  m_part = new QComboBox(this);
  m_part->setGeometry(10, 98, 60, 22);
  AddControl(IDC_PART, m_part);
  auto* success = new QPushButton(QStringLiteral("Success"), this);
  success->setGeometry(230, 98, 60, 24);
  AddControl(IDC_SUCCESS, success);

  OnCommand(IDC_FIND, [this] { OnFindFile(); });
  OnCommand(IDC_UPGRADE, [this] { OnFwdlgUpgrade(); });
  OnCommand(IDC_CANCEL, [this] { OnCancel(); });
  OnCommand(IDC_SUCCESS, [this] { EndDialog(0); });
  connect(m_part, &QComboBox::currentIndexChanged, this, [this](int) { OnSelchangePart(); });
  // The three thread notices go through OnThreadMessage, which defers them while a box is showing.
  for (unsigned msg : {WM_UPGRADEEND, WM_UPGRADEBEGIN, WM_UPGRADECLOSE}) {
    OnMessage(msg, [this, msg](plat::WPARAM, plat::LPARAM) {
      OnThreadMessage(msg);
      return plat::LPARAM(0);
    });
  }
  // The thread posts the percent in wParam and whether the bar shows in lParam.
  OnMessage(fw::kMsgProgress, [this](plat::WPARAM percent, plat::LPARAM shown) {
    m_progress->setValue(static_cast<int>(percent));
    m_progress->setVisible(shown != 0);
    return plat::LPARAM(0);
  });
  OnMessage(fw::kMsgMessageBox, [this](plat::WPARAM id, plat::LPARAM) {
    ShowThreadBox(static_cast<unsigned>(id));
    return plat::LPARAM(0);
  });
  OnMessage(fw::kMsgFailed, [this](plat::WPARAM, plat::LPARAM) {
    // The text comes from m_failure, which the thread shares through PrepareJob.
    ShowThreadBox(m_failure->Text());
    return plat::LPARAM(0);
  });
  OnMessage(fw::kMsgRefused, [this](plat::WPARAM, plat::LPARAM other) {
    OnRefused(other != 0);
    return plat::LPARAM(0);
  });
  chooseFile = [this](const std::string& start, std::string& chosen) {
    return DefaultChooseFile(this, start, chosen);
  };
  chooseFolder = [this](const std::string& start, std::string& chosen) {
    return DefaultChooseFolder(this, start, chosen);
  };
}

CUpgradeFWDlg::~CUpgradeFWDlg() {
  // The dialog outlives its upload: whatever thread runs is stopped and joined first.
  StopThreads();
  // Runs after StopThreads, so no upload thread is left to change m_uploadSession while the cancel
  // is decided.
  LeaveTheCancelToTheEndOrForgetIt();
  ResetFirmwareFileTable(m_FileTable);
  plat::CloseHandle(m_hStopEvent);
}

// A folder upload keeps its handle here, while a package upload keeps its handle in the firmware
// model; either one counts.
bool CUpgradeFWDlg::HasUploadThread() const {
  pagemodel::IFirmware* firmware = pagemodel::Firmware();
  return m_hUploadThread != 0 || (firmware && firmware->FirmwareUploadThread().load() != 0);
}

void CUpgradeFWDlg::StopThreads() {
  // Disarmed first so the shutdown path does not call StopThreads again for an upload already
  // being stopped.
  m_exitStop.Disarm();
  if (m_hUploadThread) {
    plat::SetEvent(m_hStopEvent);
    StopAndClose(m_hUploadThread);
    m_hUploadThread = 0;
  }
  if (pagemodel::IFirmware* firmware = pagemodel::Firmware()) {
    // exchange(0) takes the handle out, so only one caller stops and closes it.
    StopAndClose(firmware->FirmwareUploadThread().exchange(0));
  }
}

bool CUpgradeFWDlg::ChosenVariant(fw::Variant& v) const {
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  if (!recorder) return false;
  const sect::Device device = recorder->Device();
  // False without a recorder or when fw::ChooseVariant accepts no variant for the product and
  // firmware.
  return fw::ChooseVariant(device.productId, device.firmware, v);
}

bool CUpgradeFWDlg::OnInitDialog() {
  ShowDlgItem(IDC_PART, false);
  ShowDlgItem(IDC_SUCCESS, false);
  m_nPart = 0;
  m_progress->setRange(0, 100);
  m_progress->setVisible(false);
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  pagemodel::IClient* client = pagemodel::Client();
  pagemodel::IFirmware* firmware = pagemodel::Firmware();
  // Without the models the dialog opens with empty version and path fields.
  if (!recorder || !client || !firmware) return true;
  const std::string product = recorder->Device().productId;
  m_bDvr = IsModelFamilyK41(product);
  if (!m_bDvr) {
    // The setting keeps its trailing separator, so the file name is appended directly.
    m_strPath = client->Settings().m_strUpgradeFWPath.Get() + "KERNEL.BIN";
    firmware->SetUploadVersion(recorder->Device().firmware.substr(0, 4));
    const auto chars = firmware->UploadVersion();
    std::string shown;
    // Shows up to four version characters joined by dots and stops at the first NUL: the
    // characters 2,1,0,7 show as 2.1.0.7.
    for (std::size_t i = 0; i < 4 && chars[i] != '\0'; ++i) {
      if (i) shown += '.';
      shown += chars[i];
    }
    m_strVersion = shown;
  } else {
    if (const std::optional<RecorderSession> session = SessionFor(m_recorder.OpenedFor()))
      ReadDvrVersion(*session, m_strVersion);
    // Without a version the folder and the model's table are still set, so Upgrade works.
    m_strPath = client->Settings().m_strUpgradeDVRFWPath.Get();
    m_bHasTable = MakeFirmwareFileTable(product, m_FileTable);
  }
  UpdateControls();
  return true;
}

void CUpgradeFWDlg::UpdateControls() {
  m_version->setText(QString::fromLatin1(m_strVersion.c_str()));
  m_path->setText(QString::fromStdString(m_strPath));
  // Set only when the index differs and lies within the combo's items, so the currentIndexChanged
  // handler does not run again for the same part. An empty combo is never touched.
  if (m_part->currentIndex() != m_nPart && m_nPart < m_part->count())
    m_part->setCurrentIndex(m_nPart);
}

void CUpgradeFWDlg::ReadControls() {
  m_strPath = m_path->text().toStdString();
  // An index of -1 (no selection) keeps the previous part.
  m_nPart = m_part->currentIndex() < 0 ? m_nPart : m_part->currentIndex();
}

void CUpgradeFWDlg::OnFindFile() {
  ReadControls();
  pagemodel::IClient* client = pagemodel::Client();
  if (!client) return;
  std::string chosen;
  if (!m_bDvr) {
    const std::string start = client->Settings().m_strUpgradeFWPath.Get();
    // Nothing changes unless a non-empty file was chosen.
    if (!chooseFile || !chooseFile(start, chosen) || chosen.empty()) return;
    // The setting keeps the folder with its last separator.
    const std::string folder = chosen.substr(0, chosen.size() - plat::BaseName(chosen).size());
    // The folder is checked before anything is stored, so a refused folder leaves both the path
    // and the setting as they were.
    if (!SettingFitsOrTell(Hwnd(), KEY_UPGRADE_FW_PATH, folder)) return;
    m_strPath = chosen;
    client->Settings().m_strUpgradeFWPath.Set(folder);
  } else {
    if (!chooseFolder || !chooseFolder(m_strPath, chosen)) return;
    // One trailing separator is dropped from the chosen folder before it is checked and stored.
    if (!SettingFitsOrTell(Hwnd(), KEY_UPGRADE_DVR_FW_PATH, WithoutOneTrailingSeparator(chosen)))
      return;
    m_strPath = WithoutOneTrailingSeparator(chosen);
    client->Settings().m_strUpgradeDVRFWPath.Set(m_strPath);
  }
  UpdateControls();
}

void CUpgradeFWDlg::OnFwdlgUpgrade() {
  if (m_bDvr)
    LoadFirmwareFolder();
  else
    UpgradeByPackage();
}

void CUpgradeFWDlg::SetAccount(std::string user, std::string password) {
  m_account.emplace(std::move(user), std::move(password));
}

void CUpgradeFWDlg::PrepareJob(FirmwareUploadJob& job, fw::Variant variant) {
  job.variant = variant;
  job.dialog = Hwnd();
  job.recorder = m_recorder.OpenedFor();
  // An account set by SetAccount wins over the one saved in the settings.
  if (m_account) {
    job.user = m_account->first;
    job.password = m_account->second;
  } else if (pagemodel::IClient* client = pagemodel::Client()) {
    job.user = client->Settings().m_strUsername.Get();
    job.password = client->Settings().m_strPassword.Get();
  }
  // The job and the dialog share the refusal, failure and session objects: the thread writes them
  // and the dialog reads them after a posted message.
  job.refusal = m_refusal;
  job.failure = m_failure;
  job.sentIn = m_uploadSession;
}

void CUpgradeFWDlg::OnRefused(bool otherRecorder) {
  // Nothing of the upload went out: the program's end has nothing to cancel for it.
  StopThreads();
  // Nor for an earlier one, in a session of the recorder that no longer answers.
  if (otherRecorder) ForgetTheCancel();
  ShowThreadBox(m_refusal->Text());
  // A dialog of another recorder than the one answering has nothing left to do.
  if (otherRecorder) OnThreadMessage(WM_UPGRADECLOSE);
}

void CUpgradeFWDlg::UpgradeByPackage() {
  pagemodel::IClient* client = pagemodel::Client();
  pagemodel::IFirmware* firmware = pagemodel::Firmware();
  fw::Variant variant;
  if (!client || !firmware || !ChosenVariant(variant)) return;
  auto job = std::make_unique<FirmwareUploadJob>(m_recorder.OpenedFor());
  // A nonzero answer is a string ID, which is shown while nothing is started and any running
  // upload is left alone.
  if (const unsigned failure = ReadFirmwarePackage(m_strPath, job->package)) {
    plat::MessageBox(Hwnd(), LoadStr(failure));
    return;
  }
  m_progress->setValue(0);
  m_progress->setVisible(true);
  // Any earlier upload is stopped only after the package has been read successfully.
  StopThreads();
  PrepareJob(*job, variant);
  job->total = job->package.dwFileSize;
  const plat::HANDLE thread = StartFirmwareUpload(std::move(job));
  if (!thread) return;
  // A package upload's handle is held by the firmware model, not by m_hUploadThread.
  firmware->FirmwareUploadThread() = thread;
  // The exit stop and the end's cancel are armed only once a thread has actually started.
  m_exitStop.Arm([this] { StopThreads(); });
  ArmTheEndsCancel(variant);
  client->Settings().SaveSettingOrTell(Hwnd());
}

void CUpgradeFWDlg::LoadFirmwareFolder() {
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  pagemodel::IClient* client = pagemodel::Client();
  fw::Variant variant;
  if (!recorder || !client || !ChosenVariant(variant)) return;
  // The table is built here if it could not be built during init.
  if (!m_bHasTable) m_bHasTable = MakeFirmwareFileTable(recorder->Device().productId, m_FileTable);
  auto job = std::make_unique<FirmwareUploadJob>(m_recorder.OpenedFor());
  job->table = m_FileTable;
  std::uint64_t total = 0;
  // A folder with no files of the table (a zero answer) is refused before anything stops.
  if (!m_bHasTable || ::LoadFirmwareFolder(m_strPath, job->table, total) == 0) {
    plat::MessageBox(Hwnd(), LoadStr(IDS_NO_FIRMWARE_FILE));
    return;
  }
  StopThreads();
  m_progress->setValue(0);
  m_progress->setVisible(true);
  client->Settings().SaveSettingOrTell(Hwnd());
  plat::WaitForSingleObject(m_hStopEvent, 0);  // a stop left from an earlier upload is spent
  PrepareJob(*job, variant);
  // Only folder jobs carry the stop event.
  job->stopEvent = m_hStopEvent;
  job->total = total;
  m_hUploadThread = StartFirmwareUpload(std::move(job));
  if (!m_hUploadThread) return;
  m_exitStop.Arm([this] { StopThreads(); });
  ArmTheEndsCancel(variant);
}

void CUpgradeFWDlg::StopAndTellTheRecorder() {
  StopThreads();
  // Once the end has begun (a signal's close, or a Cancel the GUI thread took before the signal)
  // a request now would be cut: the cancel the upload still owes is the end's.
  if (plat::TheEndHasBegun()) return;
  // The cancel goes in the session the upload's requests went in, and only once something of
  // an upload went out.
  const std::optional<RecorderSession> session = m_uploadSession->Get();
  // The session is read before it is settled, and the cancel below is then sent here rather than
  // left to the end's step.
  ForgetTheCancel();
  fw::Variant variant;
  if (!session || !ChosenVariant(variant)) return;
  TellTheRecorderNowOrAtTheEnd(kCancelWhat, *session, SendCancelOf(variant));
}

void CUpgradeFWDlg::ArmTheEndsCancel(fw::Variant variant) {
  // Kept so LeaveTheCancelToTheEndOrForgetIt can add the end's own step with the same request
  // after disarming this one.
  m_cancelVariant = variant;
  m_exitCancel.Arm(EndStep::TellTheRecorder, kCancelWhat, kTellTheRecorderEntryBoundMs,
                   CancelWhileOwed(m_uploadSession, variant));
}

void CUpgradeFWDlg::ForgetTheCancel() {
  m_exitCancel.Disarm();
  m_uploadSession->Settle();
}

void CUpgradeFWDlg::LeaveTheCancelToTheEndOrForgetIt() {
  if (!plat::TheEndHasBegun()) {
    ForgetTheCancel();
    return;
  }
  // The dialog's own entry goes with it: the end gets one of its own.
  m_exitCancel.Disarm();
  if (m_uploadSession->Owed())
    AddEndStep(EndStep::TellTheRecorder, kCancelWhat, kTellTheRecorderEntryBoundMs,
               CancelWhileOwed(m_uploadSession, m_cancelVariant));
}

void CUpgradeFWDlg::OnCancel() {
  m_progress->setValue(0);
  m_progress->setVisible(false);
  // The progress bar is cleared before the stop, and the dialog ends only after the recorder has
  // been told or the cancel has been left to the end.
  StopAndTellTheRecorder();
  PostMessage(WM_UPGRADEEND);
  EndDialog(0);
}

void CUpgradeFWDlg::OnSelchangePart() {
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  pagemodel::IClient* client = pagemodel::Client();
  pagemodel::IFirmware* firmware = pagemodel::Firmware();
  if (!recorder || !client || !firmware) return;
  ReadControls();
  // The path is rebuilt from the settings folder on every change: part 1 gives that folder
  // followed by BOOT.BIN.
  m_strPath = client->Settings().m_strUpgradeFWPath.Get();
  switch (m_nPart) {
    case 0:
      firmware->SetUploadVersion(recorder->Device().firmware.substr(0, 4));
      m_strPath += "KERNEL.BIN";
      break;
    case 1:
      firmware->SetUploadVersion(recorder->BootVersion().substr(0, 4));
      m_strPath += "BOOT.BIN";
      break;
    case 2:
      firmware->SetUploadVersion(recorder->Version2041().substr(0, 4));
      m_strPath += "ZQ087.BIN";
      break;
    case 3:
      // Part 3 leaves the upload version as it was, and any other index leaves only the folder.
      m_strPath += "ZQ008.BIN";
      break;
    default:
      break;
  }
  UpdateControls();
}

void CUpgradeFWDlg::ShowThreadBox(unsigned stringId) {
  ShowThreadBox(std::string(LoadStr(stringId)));
}

void CUpgradeFWDlg::ShowThreadBox(const std::string& text) {
  // The thread's end and close wait until the operator has read its box.
  m_bInBox = true;
  plat::MessageBox(Hwnd(), text);
  m_bInBox = false;
  std::vector<unsigned> deferred;
  // Swapping out the list lets a notice replayed here defer itself again behind a new box, and
  // replay keeps arrival order (an end deferred before a close is handled first).
  deferred.swap(m_deferred);
  for (unsigned msg : deferred) OnThreadMessage(msg);
}

void CUpgradeFWDlg::OnThreadMessage(unsigned msg) {
  if (m_bInBox) {
    m_deferred.push_back(msg);
    return;
  }
  switch (msg) {
    case WM_UPGRADEEND:
      // Upgrade is enabled again when an upload ends and disabled while one runs.
      EnableDlgItem(IDC_UPGRADE, true);
      break;
    case WM_UPGRADEBEGIN:
      EnableDlgItem(IDC_UPGRADE, false);
      break;
    case WM_UPGRADECLOSE:
      // The upload ended or failed. Before the end began the dialog lets it go without a
      // cancel; after, the cancel it still owes stays the end's (a failure the end's cut caused
      // among them), whether the dialog goes now or later.
      if (!plat::TheEndHasBegun()) ForgetTheCancel();
      EndDialog(0);
      break;
    default:
      break;
  }
}

int RunUpgradeFirmwareDialog() {
  // The dialog is destroyed on return, and its destructor stops any running upload.
  CUpgradeFWDlg dialog;
  // The login window's connect logged in with its own fields, not the settings' account.
  if (g_pLogin) dialog.SetAccount(g_pLogin->m_strUser, g_pLogin->m_strPassword);
  return dialog.DoModal();
}
