#include "config/DownloadFilePage.h"

#include "config/WriteCDSettingDlg.h"

#include <fcntl.h>
#include <unistd.h>
#include <QCheckBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "config/PageModel.h"
#include "config/SheetProgress.h"
#include "config/SheetRecorder.h"
#include "config/TellTheRecorder.h"
#include "config/WorkerStop.h"
#include "config/WriteCDSettingDlg.h"
#include "core/Messages.h"
#include "core/Model.h"
#include "core/SettingINI.h"
#include "core/Strings.h"
#include "core/TraceLog.h"
#include "engine/Mailbox.h"
#include "platform/clock.h"
#include "platform/endwait.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "session/PlayerLink.h"
#include "session/SearchList.h"
#include "session/SessionHost.h"
#include "session/SheetCommands.h"
#include "ui/Controls.h"
#include "ui/SignalShutdown.h"

namespace {

std::mutex g_pickerMutex;
BackupFolderPicker& Picker() {
  static BackupFolderPicker picker;
  return picker;
}

using pagemodel::Scale;

using pagemodel::DigitsOf;

constexpr const char* kDiskListUnreadText =
    "The recorder's disk list could not be read, so no backup was started.";

// What the page shows in place of a file name when the folder cannot hold one.
std::string FolderTooLongText(std::size_t length, int channel) {
  return "The folder name is too long (" + std::to_string(length) + " characters, at most " +
         std::to_string(nb::MaxBackupFolderLength(channel)) + "): choose a shorter folder.";
}

// Forgets the link to a player: its connection, its lock and its process id.
void ForgetPlayer(player::PlayerLinkBlock& link) {
  link.dw_PlayerProcessId = 0;
  if (plat::HWND w = link.h_PlayerConnection.exchange(0)) player::Disconnect(w);
  if (plat::HANDLE m = link.h_BackupFileLock.exchange(0)) plat::CloseHandle(m);
}

// Puts the main window (the sheet's owner) below the player.
void LowerMainWindow(ui::PropertyPage& page) {
  if (ui::PropertySheet* sheet = page.Sheet()) {
    if (QWidget* main = sheet->parentWidget()) main->lower();
  }
}

}  // namespace

void SetBackupFolderPicker(BackupFolderPicker picker) {
  std::lock_guard<std::mutex> lock(g_pickerMutex);
  Picker() = std::move(picker);
}

DownloadFilePage::DownloadFilePage(QWidget* parent)
    : ui::PropertyPage(QStringLiteral("Network Backup"), parent) {
  OnCommand(IDC_BK_START, [this] { OnButtonStart(); });
  OnCommand(IDC_BK_BROWSE, [this] { OnBrowseFolder(); });
  OnChange(IDC_BK_SIZE, [this] { OnChangeSize(); });
  OnChange(IDC_BK_CHANNEL, [this] { OnChangeChannel(); });
  OnChange(IDC_BK_DYNAMIC, [this] {
    m_bDynamicDownload = m_bDynamicDownload ? 0 : 1;
    if (pagemodel::IClient* client = pagemodel::Client())
      client->Settings().m_nDynamicDownload = m_bDynamicDownload;
    if (auto* b = Item<QCheckBox>(IDC_BK_DYNAMIC)) b->setChecked(m_bDynamicDownload != 0);
  });
  OnChange(IDC_BK_COPYCD, [this] {
    m_bCopyToCD = m_bCopyToCD ? 0 : 1;
    if (pagemodel::IClient* client = pagemodel::Client())
      client->Settings().m_nWriteCD = m_bCopyToCD;
    if (auto* b = Item<QCheckBox>(IDC_BK_COPYCD)) b->setChecked(m_bCopyToCD != 0);
  });
  // Posted by the page itself after PLAY: the player starts a second later on the mailbox.
  OnMessage(msg::WM_PLAYDOWNLOADEDFILE, [this](plat::WPARAM, plat::LPARAM) -> plat::LPARAM {
    const std::string path = m_strPlayFile;
    QTimer::singleShot(1000, this, [path] {
      auto* copy = new std::string(path);
      if (!PostKernelMessage(Run_Player_Copy_Message, reinterpret_cast<std::uintptr_t>(copy), 5000))
        delete copy;
    });
    return 0;
  });
}

DownloadFilePage::~DownloadFilePage() {
  // The sheet goes while the disc settings are asked: their close starts nothing, and the file
  // Start made goes.
  m_discSettingsEnd.Disarm();
  if (CWriteCDSettingDlg* dialog = m_pDiscSettings) {
    QObject::disconnect(dialog, nullptr, this, nullptr);
    nb::RemoveUnusedBackupFile(m_strFilePath);
  }
}

bool DownloadFilePage::OnInitDialog() {
  const double s = Scale();
  auto px = [s](double v) { return static_cast<int>(v * s); };
  auto* group = new QGroupBox(QStringLiteral("Start Backup Time"), this);
  group->setGeometry(px(10), px(4), px(340), px(52));
  m_pDateCtrl = new QDateEdit(this);
  m_pDateCtrl->setDisplayFormat(QStringLiteral("yyyy / MM / dd"));
  m_pDateCtrl->setGeometry(px(20), px(22), px(120), px(20));
  m_pDateCtrl->setDate(QDate::currentDate());
  AddControl(IDC_BK_DATE, m_pDateCtrl);
  m_pTimeCtrl = new QTimeEdit(this);
  m_pTimeCtrl->setDisplayFormat(QStringLiteral("HH : mm : ss"));
  m_pTimeCtrl->setGeometry(px(160), px(22), px(120), px(20));
  m_pTimeCtrl->setTime(QTime::currentTime());
  AddControl(IDC_BK_TIME, m_pTimeCtrl);
  ui::SelectFieldOnClick(m_pDateCtrl);
  ui::SelectFieldOnClick(m_pTimeCtrl);

  auto* info = new QGroupBox(QStringLiteral("Backup Information"), this);
  info->setGeometry(px(10), px(62), px(340), px(170));
  auto label = [&](const char* text, int y) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    l->setGeometry(px(20), px(y), px(90), px(20));
  };
  label("HDD Num : ", 80);
  auto* hdd = new ui::DropList(this);
  hdd->setGeometry(px(115), px(80), px(120), px(22));
  AddControl(IDC_BK_HDD, hdd);
  label("Backup Size : ", 106);
  auto* size = new QLineEdit(this);
  size->setGeometry(px(115), px(106), px(80), px(20));
  AddControl(IDC_BK_SIZE, size);
  auto* mb = new QLabel(QStringLiteral("MB"), this);
  mb->setGeometry(px(200), px(106), px(30), px(20));
  label("Channel : ", 132);
  auto* channel = new QLineEdit(this);
  channel->setGeometry(px(115), px(132), px(80), px(20));
  AddControl(IDC_BK_CHANNEL, channel);
  auto* browse = new QPushButton(QStringLiteral("File Path :"), this);
  browse->setGeometry(px(20), px(158), px(90), px(22));
  browse->setAutoDefault(false);
  AddControl(IDC_BK_BROWSE, browse);
  auto* path = new QLineEdit(this);
  path->setReadOnly(true);
  path->setGeometry(px(115), px(158), px(225), px(22));
  AddControl(IDC_BK_PATH, path);
  auto* dynamic = new QCheckBox(QStringLiteral("Dynamic Download"), this);
  dynamic->setGeometry(px(20), px(186), px(150), px(20));
  AddControl(IDC_BK_DYNAMIC, dynamic);
  auto* cd = new QCheckBox(QStringLiteral("Copy to CD"), this);
  cd->setGeometry(px(180), px(186), px(120), px(20));
  AddControl(IDC_BK_COPYCD, cd);
  auto* start = new QPushButton(QStringLiteral("Start"), this);
  start->setGeometry(px(260), px(240), px(90), px(24));
  start->setAutoDefault(false);
  AddControl(IDC_BK_START, start);

  pagemodel::IClient* client = pagemodel::Client();
  std::string folder = client ? client->Settings().m_strNetworkFileDirectory.Get() : std::string();
  if (!folder.empty()) {
    SetFolder(folder);
  } else {
    m_strFilePath = LoadStr(IDS_SET_FILE_PATH_FIRST);
  }
  hdd->setEnabled(false);
  ReadDiskList();
  m_diskListRead.MadeWithThePage();
  if (client) {
    m_bDynamicDownload = client->Settings().m_nDynamicDownload.load() ? 1 : 0;
    m_bCopyToCD = client->Settings().m_nWriteCD.load() ? 1 : 0;
  }
  WriteControls();
  return true;
}

bool DownloadFilePage::ReadDiskList() {
  if (m_bDiskListRead) return true;
  // Only the sheet's recorder, confirmed, is asked; after a cut the read waits for it.
  const std::optional<RecorderSession> session =
      SessionFor(SheetRecorderOf(*this, CurrentRecorder()));
  nb::DiskMask mask{};
  if (!m_diskListRead.Make(
          session, [&mask](const RecorderSession& s) { return nb::RequestDiskMask(s, mask) != 0; }))
    return false;
  m_byHddMask = mask;
  m_bDiskListRead = true;
  auto* hdd = Item<ui::DropList>(IDC_BK_HDD);
  const int chosen = m_nHddIndex;  // a recording picked on the Search List page meanwhile
  int count = 0;
  for (unsigned b : nb::ListDisks(m_byHddMask)) {
    if (hdd) hdd->AddString(QString::fromStdString(nb::DiskName(b)));
    ++count;
  }
  m_nHddIndex = count == 0 ? -1 : chosen >= 0 && chosen < count ? chosen : 0;
  if (hdd) {
    FillScope fill(*this);
    hdd->setEnabled(m_nHddIndex >= 0);
    hdd->SetCurSel(m_nHddIndex);
  }
  return true;
}

void DownloadFilePage::OnRecorderConfirmed() {
  m_diskListRead.RecorderBack([this] { ReadDiskList(); });
}

void DownloadFilePage::SetFolder(const std::string& folder) {
  m_strFolder = folder;
  if (m_strFolder.size() > 1 && (m_strFolder.back() == '/' || m_strFolder.back() == '\\'))
    m_strFolder.pop_back();
  MakeFileName();
}

void DownloadFilePage::WriteControls() {
  FillScope fill(*this);
  if (auto* hdd = Item<ui::DropList>(IDC_BK_HDD)) hdd->SetCurSel(m_nHddIndex);
  SetDlgItemText(IDC_BK_SIZE, QString::number(m_nBackupSize));
  SetDlgItemText(IDC_BK_CHANNEL, QString::number(m_nChannel));
  SetDlgItemText(IDC_BK_PATH, QString::fromStdString(m_strFilePath));
  if (auto* b = Item<QCheckBox>(IDC_BK_DYNAMIC)) b->setChecked(m_bDynamicDownload != 0);
  if (auto* b = Item<QCheckBox>(IDC_BK_COPYCD)) b->setChecked(m_bCopyToCD != 0);
}

void DownloadFilePage::ReadControls() {
  if (!HasWindow()) return;
  if (auto* hdd = Item<ui::DropList>(IDC_BK_HDD)) m_nHddIndex = hdd->GetCurSel();
  const QString size = DigitsOf(GetDlgItemText(IDC_BK_SIZE));
  m_nBackupSize =
      size.isEmpty() ? 0 : static_cast<int>(std::min<qlonglong>(size.left(9).toLongLong(), 500));
  const QString channel = DigitsOf(GetDlgItemText(IDC_BK_CHANNEL));
  m_nChannel = channel.isEmpty()
                   ? 0u
                   : static_cast<unsigned>(std::min<qlonglong>(channel.left(9).toLongLong(), 999));
  if (auto* b = Item<QCheckBox>(IDC_BK_DYNAMIC)) m_bDynamicDownload = b->isChecked() ? 1 : 0;
  if (auto* b = Item<QCheckBox>(IDC_BK_COPYCD)) m_bCopyToCD = b->isChecked() ? 1 : 0;
}

void DownloadFilePage::OnChangeSize() {
  const QString digits = DigitsOf(GetDlgItemText(IDC_BK_SIZE));
  if (digits.isEmpty()) return;
  const qlonglong n = digits.left(9).toLongLong();
  m_nBackupSize = static_cast<int>(n > 500 ? 500 : n);
  ReadControls();
  m_nBackupSize = static_cast<int>(n > 500 ? 500 : n);
  WriteControls();
}

void DownloadFilePage::OnChangeChannel() {
  ReadControls();
  if (!m_strFolder.empty()) MakeFileName();
  WriteControls();
}

void DownloadFilePage::MakeFileName() {
  if (m_strFolder.empty()) return;
  m_strFilePath = nb::MakeBackupFileName(m_strFolder, static_cast<int>(m_nChannel));
  if (m_strFilePath.empty())
    m_strFilePath = FolderTooLongText(m_strFolder.size(), static_cast<int>(m_nChannel));
}

void DownloadFilePage::OnBrowseFolder() {
  BackupFolderPicker picker;
  {
    std::lock_guard<std::mutex> lock(g_pickerMutex);
    picker = Picker();
  }
  if (!picker) {
    plat::MessageBox(Hwnd(), "No folder picker is available.");
    return;
  }
  std::string folder = m_strFolder;
  ReadControls();
  if (picker(this, folder) && !folder.empty() &&
      SettingFitsOrTell(Hwnd(), KEY_NETWORK_FILE_DIRECTORY, WithoutOneTrailingSeparator(folder))) {
    SetFolder(folder);
    m_bFolderChosen = 1;
  }
  WriteControls();
}

bool DownloadFilePage::OnSetActive() {
  // The first entry read the list when it made the page; entered again, a list not read yet
  // is asked again. A refusal is told by the entry that made the read; a list withheld or
  // unanswered is told by Start.
  if (HasWindow()) {
    m_diskListRead.Entered(Hwnd(), [this] { ReadDiskList(); });
  }
  sl::PendingBackup& pending = sl::g_PendingBackup;
  if (pending.Pending() && HasWindow()) {
    const sl::PendingBackupFields b = sl::ReadPendingBackup(pending);
    pending.Clear();
    const QDate date(b.year, b.month, b.day);
    const QTime time(b.hour, b.minute, b.second);
    if (!date.isValid() || !time.isValid()) {
      // Never another time in its place: the page stays as it was.
      plat::MessageBox(Hwnd(), "The recording's time does not exist: it cannot be backed up.");
      return true;
    }
    if (b.channel != 0) m_nChannel = b.channel;
    m_nHddIndex = b.hddIndex;
    if (m_pDateCtrl) m_pDateCtrl->setDate(date);
    if (m_pTimeCtrl) m_pTimeCtrl->setTime(time);
    if (!m_strFolder.empty()) MakeFileName();
    WriteControls();
  }
  return true;
}

bool DownloadFilePage::StartPlayer() {
  player::PlayerLinkBlock& link = pagemodel::Backup()->Player();
  const std::string program = FindPlayerProgram();
  if (!player::CreateBackupLock(link)) {
    plat::MessageBox(Hwnd(), "Create mutex error");
    throw std::runtime_error("no lock");
  }
  int pid = 0;
  if (program.empty() || !plat::SpawnProcess({program, m_strFilePath, "DYNAMICLOAD=1"},
                                             plat::ProgramFolder(), &pid, true)) {
    MessageBoxById(Hwnd(), IDS_RUN_PLAYER_FAILED);
    return true;
  }
  link.f_PlayerStarted = 1;
  link.dw_PlayerProcessId = static_cast<std::uint32_t>(pid);
  LowerMainWindow(*this);
  // Ready for input: the player accepts a connection on its endpoint within 10 s. The pauses
  // between the tries give way to the program's end, which then waits for nobody.
  const std::string endpoint = player::EndpointFolder() + "/" + player::EndpointName(pid);
  plat::HWND found = 0;
  const std::uint64_t until = plat::GetTickCount64() + 10000;
  bool ends = false;
  for (;;) {
    std::uint32_t peer = 0;
    found = player::ConnectEndpoint(endpoint, peer);
    if (found && peer == static_cast<std::uint32_t>(pid)) break;
    if (found) player::Disconnect(found);
    found = 0;
    const std::uint64_t now = plat::GetTickCount64();
    if (now >= until) break;
    // No events meanwhile: a second Start must not begin while this one waits.
    if (plat::PauseUnlessTheEnd(
            static_cast<plat::DWORD>(std::min<std::uint64_t>(100, until - now)))) {
      ends = true;
      break;
    }
  }
  if (!found) {
    link.dw_PlayerProcessId = 0;
    if (ends) {
      TraceLog_Append("The program ends while the player starts: no download");
      return false;
    }
    MessageBoxById(Hwnd(), IDS_RUN_PLAYER_FAILED);
    return true;
  }
  player::Disconnect(found);
  player::CWindowFinder finder;
  const plat::HWND wnd = finder.FindPlayerConnection(static_cast<std::uint32_t>(pid));
  if (!wnd) {
    link.dw_PlayerProcessId = 0;
    if (plat::TheEndHasBegun()) {
      TraceLog_Append("The program ends while the player starts: no download");
      return false;
    }
    MessageBoxById(Hwnd(), IDS_RUNNING_PLAYER_FAILED);
    return true;
  }
  link.h_PlayerConnection = wnd;
  player::SendCopyData(wnd, player::CDS_LOCKNAME, link.sz_BackupLockName,
                       sizeof link.sz_BackupLockName);
  return true;
}

void DownloadFilePage::OnButtonStart() {
  if (PreviousBackupEnding()) {
    TraceLog_Append(
        "refused a network backup start: the previous backup still holds the disc writer or the player link");
    plat::MessageBox(Hwnd(), "The previous backup is still ending. Start again once it has ended.");
    return;
  }
  // A disk list withheld by a cut is read now; one never read is no answer that the recorder
  // holds nothing.
  if (!ReadDiskList()) {
    if (const std::string refusal = m_diskListRead.TakeRefusal(); !refusal.empty()) {
      plat::MessageBox(Hwnd(), refusal + " No backup was started.");
      return;
    }
    const bool cut =
        WhoAnswers(SheetRecorderOf(*this, CurrentRecorder())) == RecorderAnswer::NotConfirmed;
    plat::MessageBox(Hwnd(), std::string(kDiskListUnreadText) +
                                 (cut ? "\n" + NotConfirmedNote() : std::string()));
    return;
  }
  ReadControls();
  // The backup is of the recorder the sheet was opened for: its disc settings and its download
  // belong to it, whatever answers by the time they go.
  m_startedFor = SheetRecorderOf(*this, CurrentRecorder());
  if (m_nBackupSize <= 0) {
    MessageBoxById(Hwnd(), IDS_BACKUP_SIZE_WRONG);
    return;
  }
  if (m_strFolder.size() > nb::MaxBackupFolderLength(static_cast<int>(m_nChannel))) {
    plat::MessageBox(Hwnd(), FolderTooLongText(m_strFolder.size(), static_cast<int>(m_nChannel)));
    return;
  }
  if (m_strFolder.empty() || m_strFilePath == LoadStr(IDS_SET_FILE_PATH_FIRST) ||
      m_strFilePath.size() > nb::kMaxPlayerPath) {
    MessageBoxById(Hwnd(), IDS_DOWNLOAD_PATH_INVALID);
    return;
  }
  if (m_nHddIndex < 0 || m_nChannel == 0 || m_nChannel > 16) {
    MessageBoxById(Hwnd(), IDS_NO_RECORD_DATA);
    return;
  }
  {
    // The name shown was free when it was chosen; the file is made now, under the first name
    // free now, and whatever appeared meanwhile stays as it is.
    std::string path;
    const nb::BackupFileResult made =
        nb::CreateBackupFile(m_strFolder, static_cast<int>(m_nChannel), path);
    if (made == nb::BackupFileResult::Failed) {
      MessageBoxById(Hwnd(), IDS_DOWNLOAD_PATH_INVALID);
      return;
    }
    m_strFilePath = path;
    WriteControls();
    if (made == nb::BackupFileResult::TempTaken) {
      if (plat::MessageBox(Hwnd(), path + " already exists. Replace it?", "",
                           plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES) {
        return;
      }
      if (!nb::ReplaceBackupFile(path)) {
        MessageBoxById(Hwnd(), IDS_DOWNLOAD_PATH_INVALID);
        return;
      }
    }
  }
  if (m_bCopyToCD) {
    // The disc writer started and the disc settings chosen; otherwise the download runs
    // without a disc (a message said why).
    pagemodel::IBackup* backup = pagemodel::Backup();
    if (backup && backup->DiscWriter().InitDiscApi(m_strFilePath, &WriteCD_Progress_Callback)) {
      AskDiscSettings(static_cast<std::uint32_t>(m_nBackupSize) * 1048576u);
      return;
    }
    if (backup) MessageBoxById(0, IDS_LAUNCH_BURNING_TOOL_FAILED);
    m_bCopyToCD = 0;
  }
  StartDownload();
}

bool DownloadFilePage::BackupRunning() const { return m_pDiscSettings || m_pProgress; }

bool DownloadFilePage::PreviousBackupEnding() {
  pagemodel::IBackup* backup = pagemodel::Backup();
  if (!backup) return false;
  CWriteCD& writer = backup->DiscWriter();
  return writer.Held() || writer.Burning() || backup->Player().Held();
}

CDownloadProgressDlg* DownloadFilePage::ProgressDialog() const { return m_pProgress; }

void DownloadFilePage::AskDiscSettings(std::uint32_t sizeBytes) {
  CWriteCD& writer = pagemodel::Backup()->DiscWriter();
  auto* dialog = new CWriteCDSettingDlg(this, &writer);
  if (m_startedFor) dialog->Recorder().SetOpenedFor(*m_startedFor);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::ApplicationModal);
  if (!dialog->Prepare(m_strFilePath, writer.m_lpDriveNames, writer.m_nDriveCount,
                       writer.m_nMediaKind, sizeBytes) ||
      !dialog->OnInitDialog()) {
    delete dialog;
    m_bCopyToCD = 0;
    StartDownload();
    return;
  }
  m_pDiscSettings = dialog;
  // An end of the program that comes while they are asked (the display's loss) removes the
  // empty file Start made, as a signal's close of the dialog does.
  m_discSettingsEnd.Arm(EndStep::FinishOrUndoWork, "the backup file Start made", 1000,
                        [path = m_strFilePath] {
                          nb::RemoveUnusedBackupFile(path);
                          TraceLog_Append(
                              "The program ends while the disc settings are asked: "
                              "no download, the empty " +
                              path + " removed");
                        });
  connect(dialog, &QDialog::finished, this, [this, dialog, sizeBytes](int result) {
    m_discSettingsEnd.Disarm();
    m_pDiscSettings = nullptr;  // the dialog deletes itself once its handler has returned
    if (ui::SignalShutdown::Underway() || dialog->Recorder().ClosedForOtherRecorder()) {
      // Closed by the program's end or because another recorder answers, not by the
      // operator: no download, and no file.
      nb::RemoveUnusedBackupFile(m_strFilePath);
      MakeFileName();
      WriteControls();
      return;
    }
    pagemodel::IBackup* backup = pagemodel::Backup();
    if (result != plat::IDOK || !backup) {
      m_bCopyToCD = 0;
      StartDownload();
      return;
    }
    dialog->ApplyTo(backup->DiscWriter());
    // The disc or the name unfit (a message said why): the operator chooses again.
    if (backup->DiscWriter().CheckDiscAndFile()) {
      StartDownload();
    } else {
      AskDiscSettings(sizeBytes);
    }
  });
  dialog->show();
}

void DownloadFilePage::StartDownload() {
  if (pagemodel::IClient* client = pagemodel::Client()) {
    client->Settings().m_strNetworkFileDirectory.Set(m_strFolder);
  }
  m_timeDate = m_pDateCtrl ? m_pDateCtrl->date() : QDate::currentDate();
  m_timeTime = m_pTimeCtrl ? m_pTimeCtrl->time() : QTime(0, 0);
  const int disk = nb::DiskOfPosition(m_byHddMask, m_nHddIndex);
  m_byHddNumber = static_cast<std::uint8_t>(disk < 0 ? 0 : disk);

  pagemodel::IBackup* backup = pagemodel::Backup();
  if (backup) {
    player::PlayerLinkBlock& link = backup->Player();
    const plat::HWND wnd = link.h_PlayerConnection.load();
    if (wnd && player::ProcessOfConnection(wnd) != link.dw_PlayerProcessId.load())
      ForgetPlayer(link);
    if (!m_bDynamicDownload) {
      ForgetPlayer(link);
    } else if (link.f_PlayerStarted.load() && link.dw_PlayerProcessId.load() &&
               link.h_PlayerConnection.load()) {
      LowerMainWindow(*this);
      char block[1024] = {};
      std::memcpy(block, m_strFilePath.data(), m_strFilePath.size());
      player::SendCopyData(link.h_PlayerConnection.load(), player::CDS_PLAYFILE, block,
                           sizeof block);
    } else {
      bool goOn = false;
      try {
        goOn = StartPlayer();
      } catch (const std::runtime_error&) {
      }
      if (!goOn) {
        // No lock, or the program ends: no download, and no file.
        nb::RemoveUnusedBackupFile(m_strFilePath);
        MakeFileName();
        WriteControls();
        return;
      }
    }
  }
  m_strPlayFile = m_strFilePath;
  // A child of the page: it goes with the page at the latest, its thread keeping its run.
  auto* dialog = new CDownloadProgressDlg(this, *this);
  m_pProgress = dialog;
  connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
    m_pProgress = nullptr;
    dialog->deleteLater();  // not under its own handler
    OnDownloadEnded(result);
  });
  dialog->OnInitDialog();
  dialog->show();
}

void DownloadFilePage::OnDownloadEnded(int result) {
  if (result == 255) {
    LowerMainWindow(*this);
    PostMessage(msg::WM_PLAYDOWNLOADEDFILE);
  }
  MakeFileName();
  WriteControls();
}

// ---- progress dialog ---------------------------------------------------------------------------

namespace {

// `kept` (as the kernel names it) is the folder `chosen` names now.
bool SameFolder(const std::string& kept, const std::string& chosen) {
  char* real = ::realpath(chosen.empty() ? "/" : chosen.c_str(), nullptr);
  const bool same = real != nullptr && kept == real;
  std::free(real);
  return same;
}

}  // namespace

struct CDownloadProgressDlg::Run {
  explicit Run(RecorderIdentity of)
      : startEvent(plat::CreateEvent(false, false)),
        stopEvent(plat::CreateEvent(false, false)),
        context(std::move(of)) {}
  ~Run() {
    if (startEvent) plat::CloseHandle(startEvent);
    if (stopEvent) plat::CloseHandle(stopEvent);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  const plat::HANDLE startEvent;
  const plat::HANDLE stopEvent;
  nb::DownloadContext context;
  // The record's player link and disc writer stay with the record, which outlives every
  // thread; the run holds both (each view holds what it views) until its last owner lets go,
  // so that no new start takes them from under it.
  std::unique_ptr<nb::IBackupPlayer> player;
  std::atomic<int> finished{0};
  std::atomic<int> began{0};               // the recorder answered the request with the stream
  std::unique_ptr<CWriteCD::Hold> writer;  // the disc the file goes to after the download, if any

  // Where a download that ended early kept what arrived (set by the thread).
  void Keep(const std::string& path, std::uint64_t bytes, bool partialName) {
    std::lock_guard<std::mutex> lock(keptMutex);
    keptPath = path;
    keptBytes = bytes;
    keptUnderPartialName = partialName;
  }
  // "Kept as <file name> (<n> bytes)."; the folder is named too when it is no longer the one
  // the backup was started in (it was moved meanwhile), and a file that could not be given the
  // partial name is said to hold only part of the backup. Empty when nothing was kept.
  std::string KeptText() {
    std::lock_guard<std::mutex> lock(keptMutex);
    if (keptPath.empty() && keptBytes > 0)
      return "The file was deleted (or its folder): the " + std::to_string(keptBytes) +
             " bytes that arrived are gone.";
    if (keptPath.empty()) return std::string();
    const std::size_t slash = keptPath.find_last_of('/');
    const std::string name = keptPath.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string folder =
        slash == std::string::npos ? std::string() : keptPath.substr(0, slash);
    const std::size_t startSlash = context.filePath.find_last_of('/');
    const std::string startFolder =
        startSlash == std::string::npos ? std::string() : context.filePath.substr(0, startSlash);
    const std::string where =
        folder.empty() || SameFolder(folder, startFolder) ? std::string() : " in " + folder;
    const std::string bytes = " (" + std::to_string(keptBytes) + " bytes)";
    if (!keptUnderPartialName)
      return "Kept as " + name + where + bytes + ": only part of the backup, not renamed.";
    return "Kept as " + name + where + bytes + ".";
  }

 private:
  std::mutex keptMutex;
  std::string keptPath;
  std::uint64_t keptBytes = 0;
  bool keptUnderPartialName = true;
};

CDownloadProgressDlg::CDownloadProgressDlg(QWidget* parent, DownloadFilePage& page)
    : ui::Window(parent),
      m_Page(page),
      m_run(std::make_shared<Run>(page.m_startedFor ? *page.m_startedFor
                                                    : SheetRecorderOf(page, CurrentRecorder()))),
      m_recorder(*this, "DVR-Network Backup", [this] {
        // Another recorder answers: the download stops (the whole chunks that came stay under
        // the partial name) and nothing, not even the cancel, is sent to the recorder that
        // answers now.
        const std::shared_ptr<Run> run = m_run;
        RequestStop();
        StopThread();
        // The message that names the dialog names the file that keeps what arrived.
        const std::string kept = run ? run->KeptText() : std::string();
        if (!kept.empty()) m_recorder.SetName("DVR-Network Backup (what arrived: " + kept + ")");
        EndDialog(0);
      }) {
  setWindowTitle(QStringLiteral("DVR-Network Backup"));
  // Application-modal: the operator cannot close the sheet under a running download. Should
  // the sheet go all the same, the dialog goes with its page and the thread keeps its run.
  setWindowModality(Qt::ApplicationModal);
  const double s = Scale();
  resize(static_cast<int>(300 * s), static_cast<int>(140 * s));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setGeometry(static_cast<int>(200 * s), static_cast<int>(100 * s),
                      static_cast<int>(80 * s), static_cast<int>(24 * s));
  AddControl(IDC_BKDLG_CANCEL, cancel);
  auto* play = new QPushButton(QStringLiteral("PLAY"), this);
  play->setGeometry(static_cast<int>(20 * s), static_cast<int>(100 * s), static_cast<int>(80 * s),
                    static_cast<int>(24 * s));
  AddControl(IDC_BKDLG_PLAY, play);
  OnCommand(IDC_BKDLG_CANCEL, [this] { OnCancel(); });
  OnCommand(IDC_BKDLG_PLAY, [this] { EndDialog(255); });
  m_bCopyToCD = page.m_bCopyToCD;

  Run& run = *m_run;
  nb::DownloadContext& c = run.context;
  if (pagemodel::IClient* client = pagemodel::Client()) {
    c.server = client->Settings().m_strServerName.Get();
    c.port = client->Settings().m_wWebPort.load();
  }
  pagemodel::IBackup* backupPart = pagemodel::Backup();
  if (backupPart) {
    if (page.m_startedFor) m_recorder.SetOpenedFor(*page.m_startedFor);
    c.recorder = m_recorder.OpenedFor();
    c.request.host = backupPart->LocalIp();
    run.player = std::make_unique<player::BackupPlayer>(backupPart->Player());
  }
  c.request.year = page.m_timeDate.year();
  c.request.month = page.m_timeDate.month();
  c.request.day = page.m_timeDate.day();
  c.request.hour = page.m_timeTime.hour();
  c.request.minute = page.m_timeTime.minute();
  c.request.second = page.m_timeTime.second();
  c.request.hddNumber = page.m_byHddNumber;
  c.request.channel = static_cast<int>(page.m_nChannel) - 1;
  c.request.sizeMB = page.m_nBackupSize;
  c.filePath = page.m_strFilePath;
  c.startEvent = run.startEvent;
  c.stopEvent = run.stopEvent;
  // Everything the hooks reach lives in the run or outlives it: a status posted after the
  // dialog has gone is dropped by the message route.
  const plat::HWND self = Hwnd();
  c.hooks.status = [self](int status, int value) {
    plat::PostMessage(self, msg::WM_DOWNLOADSTATUS, status, value);
  };
  c.hooks.progress = [](int job, int value) { PostProgressJob(job, value); };
  const plat::HANDLE stop = run.stopEvent;
  c.hooks.stopRequested = [stop] {
    return plat::WaitForSingleObject(stop, 0) == plat::WAIT_OBJECT_0;
  };
  c.hooks.player = run.player.get();
  c.hooks.finished = &run.finished;
  c.hooks.began = &run.began;
  Run* kept = &run;  // the thread holds the run while it runs the hooks
  c.hooks.partialKept = [kept](const std::string& path, std::uint64_t bytes, bool partialName) {
    kept->Keep(path, bytes, partialName);
  };
  if (page.m_bCopyToCD && backupPart) {
    run.writer = std::make_unique<CWriteCD::Hold>(backupPart->DiscWriter());
    CWriteCD* writer = &run.writer->Writer();
    c.hooks.writeDisc = [writer] { writer->WriteCD(); };
  }

  OnMessage(msg::WM_DOWNLOADSTATUS, [this](plat::WPARAM w, plat::LPARAM l) -> plat::LPARAM {
    OnDownloadStatus(static_cast<int>(w), static_cast<int>(l));
    return 0;
  });
  OnMessage(msg::WM_PLAYERACK, [](plat::WPARAM w, plat::LPARAM l) -> plat::LPARAM {
    pagemodel::IBackup* backup = pagemodel::Backup();
    if (backup && l != 0 &&
        static_cast<plat::HWND>(l) == backup->Player().h_PlayerConnection.load()) {
      backup->Player().dw_PlayerBufferBytes =
          w == 0 ? 102400u : static_cast<std::uint32_t>(w * 1024);
      backup->Player().f_PlayerReady = 1;
    }
    return 0;
  });
  OnMessage(msg::WM_PLAYERSTOP, [](plat::WPARAM, plat::LPARAM) -> plat::LPARAM {
    if (pagemodel::IBackup* backup = pagemodel::Backup()) backup->Player().f_PlayerStopped = 1;
    return 0;
  });
}

CDownloadProgressDlg::~CDownloadProgressDlg() {
  RequestStop();
  StopThread();
}

bool CDownloadProgressDlg::Finished() const { return m_run && m_run->finished.load() != 0; }

void CDownloadProgressDlg::RequestStop() {
  if (!m_run) return;
  plat::SetEvent(m_run->stopEvent);
  // A disc being written stops at the library's next call; a question about its image file
  // is answered "no".
  if (m_run->writer) m_run->writer->Writer().Abort();
  // A receive waits up to 10 s: the cancel token ends it at once.
  if (m_hDownloadThread) plat::CancelThread(m_hDownloadThread, 31);
}

void CDownloadProgressDlg::StopThread() {
  m_exitStop.Disarm();
  if (!m_hDownloadThread) return;
  // The thread holds its own reference to the run: only the dialog's goes.
  StopWorkerWithinBound(m_hDownloadThread, kStopBoundMs, "network backup download", false);
  m_run.reset();
}

namespace {
// The backup's cancel, now or at the program's end (config/TellTheRecorder.h).
bool SendBackupCancel(const RecorderSession& session, plat::WORD boundSec) {
  return SendCancelNetworkBackup(session, boundSec) != 0;
}
}  // namespace

bool CDownloadProgressDlg::OnInitDialog() {
  if (!m_run || m_hDownloadThread) return true;
  m_run->finished = 0;
  std::shared_ptr<Run> run = m_run;
  m_hDownloadThread = plat::CreateThread([run] { return nb::DownloadFileThread(&run->context); },
                                         nullptr, "backup");
  if (!m_hDownloadThread) {
    nb::RemoveUnusedBackupFile(m_run->context.filePath);  // nothing will write it
    return true;                                          // stays empty until Cancel
  }
  // The program's end stops the download among the windows' threads and tells the recorder
  // what Cancel tells it only in its last step, within that step's short bound.
  m_exitStop.Arm([this] {
    const bool tell = RecorderToBeTold();
    RequestStop();
    StopThread();
    if (tell)
      TellTheRecorderAtTheEnd("the network backup's cancel", m_recorder.OpenedFor(),
                              SendBackupCancel);
  });
  plat::SetEvent(m_run->startEvent);
  ShowDlgItem(IDC_BKDLG_PLAY, false);
  if (pagemodel::IBackup* backup = pagemodel::Backup()) {
    player::PlayerLinkBlock& link = backup->Player();
    link.f_PlayerReady = 0;
    link.f_PlayerStopped = 0;
    link.dw_PlayerBufferBytes = 0;
    if (plat::HWND w = link.h_PlayerConnection.load()) {
      plat::PostMessage(w, msg::WM_PLAYERATTACH, 0, static_cast<plat::LPARAM>(Hwnd()));
    }
  }
  return true;
}

void CDownloadProgressDlg::ShowFinalStatus(const std::string& text) {
  m_strStatus = text;
  m_bFinalShown = true;
  update();
  SetDlgItemText(IDC_BKDLG_CANCEL, QStringLiteral("Exit"));
}

void CDownloadProgressDlg::OnDownloadStatus(int status, int value) {
  if (m_bCancelled) return;  // the cancel has said how the download ended
  // A download that ended early names the partial file that keeps what arrived.
  const std::string kept = m_run ? m_run->KeptText() : std::string();
  auto final = [this, &kept](const std::string& text) {
    ShowFinalStatus(kept.empty() ? text : text + " " + kept);
  };
  switch (status) {
    case nb::DS_SEND_FAILED:
      // A refusal says its status, a busy recorder (202) that it is busy: the download was not
      // carried out.
      if (value == 202)
        final(std::string(LoadStr(IDS_SEND_COMMAND_FAILED)) +
              " The recorder is busy (status 202): nothing was downloaded. Try again later.");
      else
        final(value > 0 ? std::string(LoadStr(IDS_SEND_COMMAND_FAILED)) +
                              " The recorder refused the download (status " +
                              std::to_string(value) + "): nothing was downloaded."
                        : std::string(LoadStr(IDS_SEND_COMMAND_FAILED)));
      break;
    case nb::DS_FILE_FAILED:
      final(LoadStr(IDS_DOWNLOAD_PATH_INVALID));
      break;
    case nb::DS_RECEIVE_FAILED:
      final(LoadStr(IDS_DOWNLOAD_FAILED));
      break;
    case nb::DS_NO_DATA:
      final(LoadStr(IDS_NO_RECORD_DATA));
      break;
    case nb::DS_ABORTED:
      final(LoadStr(IDS_WAIT_AND_RETRY));
      break;
    case nb::DS_DISK_FULL:
      final("The download disk is full.");
      break;
    case nb::DS_OVERRUN:
      final("Too much data: stopped.");
      break;
    case nb::DS_OTHER_RECORDER:
      final(OtherRecorderRefusal("The network backup", m_recorder.OpenedFor()));
      break;
    case nb::DS_FINISHED: {
      EnableDlgItem(IDC_BKDLG_PLAY, true);
      bool ready = false;
      if (pagemodel::IBackup* backup = pagemodel::Backup()) {
        ready = backup->Player().f_PlayerReady.load() == 1 &&
                backup->Player().f_PlayerStopped.load() == 0;
      }
      ShowDlgItem(IDC_BKDLG_PLAY, !ready);
      final("Download process is finished");
      break;
    }
    case nb::DS_WRITING_CD:
      m_strStatus = "Writing cd ...";
      update();
      break;
    default:
      break;  // progress: the sheet's bar shows it
  }
}

bool CDownloadProgressDlg::RecorderToBeTold() const {
  // A backup refused or never sent left nothing on the recorder to cancel; one sent and not
  // refused may run there, whether its first chunk came yet or not.
  if (!m_run || m_run->began.load() == 0) return false;
  // The recorder the backup is of, whichever answers now.
  const RecorderIdentity& of = m_recorder.OpenedFor();
  return !Finished() && IsModelFamilyK41(of.productId) && !IsFirmwareBelow("1043", of.firmware);
}

bool CDownloadProgressDlg::StopAndTellTheRecorder() {
  const bool tell = RecorderToBeTold();
  const bool finished = Finished();
  RequestStop();
  StopThread();
  if (!tell) return finished;
  // Only to the recorder the backup is of; a close by the program's end leaves it to the end.
  TellTheRecorderNowOrAtTheEnd("the network backup's cancel", m_recorder.OpenedFor(),
                               SendBackupCancel);
  return finished;
}

void CDownloadProgressDlg::OnCancel() {
  if (m_bCancelled) {  // Exit after a cancel that kept a partial file
    EndDialog(0);
    return;
  }
  const std::shared_ptr<Run> run = m_run;
  const bool finished = StopAndTellTheRecorder();
  // The sheet's bar does not stay at the percentage of a download that will not go on.
  if (!finished || m_bCopyToCD) PostProgressJob(PROGRESS_JOB_CLEAR, 0);
  // A download stopped before its end kept what arrived under a partial name: the dialog stays
  // to say so until Exit (a shut-down closes it at once).
  const std::string kept = run && !m_bFinalShown ? run->KeptText() : std::string();
  if (!kept.empty() && !ui::SignalShutdown::Underway()) {
    m_bCancelled = true;
    ShowFinalStatus("Download cancelled. " + kept);
    return;
  }
  EndDialog(0);
}

namespace {
constexpr int kStatusFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
}  // namespace

QFont CDownloadProgressDlg::StatusFont() const {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(static_cast<int>(18 * Scale()));
  font.setWeight(QFont::Normal);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QRect CDownloadProgressDlg::StatusArea() const {
  const double s = Scale();
  // Four lines: a final status that names the partial file takes more than two.
  return QRect(static_cast<int>(20 * s), static_cast<int>(8 * s),
               width() - static_cast<int>(35 * s), static_cast<int>(88 * s));
}

QRect CDownloadProgressDlg::StatusTextRect() const {
  return QFontMetrics(StatusFont())
      .boundingRect(StatusArea(), kStatusFlags, QString::fromStdString(m_strStatus));
}

void CDownloadProgressDlg::paintEvent(QPaintEvent* event) {
  ui::Window::paintEvent(event);
  if (m_strStatus.empty()) return;
  QPainter painter(this);
  painter.setFont(StatusFont());
  painter.drawText(StatusArea(), kStatusFlags, QString::fromStdString(m_strStatus));
}

std::optional<std::string> DownloadFilePage::EditState() const {
  std::string state;
  ui::AddToState(state, m_bFolderChosen ? m_strFolder : "-");
  return state;
}
