// The "Network Backup" page of the configuration sheet: downloads a stretch of recorded video
// from one of the recorder's disks into a local ".dvr" file, optionally shown by the player
// while it arrives, and the small progress dialog that runs the download.
#pragma once
#include <QDate>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QTime>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/PageReads.h"
#include "engine/ExitShutdown.h"
#include "mainwnd/RecorderWindows.h"
#include "session/NetworkBackup.h"
#include "ui/PropertySheet.h"

class QDateEdit;
class QTimeEdit;
class CDownloadProgressDlg;
class CWriteCDSettingDlg;

enum DownloadFileControl : int {
  IDC_BK_DATE = 239,
  IDC_BK_TIME = 238,
  IDC_BK_HDD = 1195,
  IDC_BK_SIZE = 1040,
  IDC_BK_CHANNEL = 1041,
  IDC_BK_PATH = 1042,
  IDC_BK_DYNAMIC = 1475,
  IDC_BK_COPYCD = 1505,
  IDC_BK_START = 1068,
  IDC_BK_BROWSE = 1446,
  IDC_BKDLG_CANCEL = 2,
  IDC_BKDLG_PLAY = 1068,
};

// The folder picker the Browse button opens: answers true with the chosen folder. Registered
// at start-up; with none, Browse says so.
using BackupFolderPicker = std::function<bool(QWidget* parent, std::string& folder)>;
void SetBackupFolderPicker(BackupFolderPicker picker);

class DownloadFilePage : public ui::PropertyPage {
  Q_OBJECT

 public:
  explicit DownloadFilePage(QWidget* parent = nullptr);
  ~DownloadFilePage() override;

  // Entered again: a disk list not read yet is asked again (the first entry's read is the one
  // the page was made with). Each entry whose read the recorder refuses tells it in one box.
  bool OnSetActive() override;
  bool OnKillActive() override { return true; }
  // What APPLY keeps of the page: the folder picked (the lists the recorder answers are no
  // edits).
  std::optional<std::string> EditState() const override;
  // The sheet's recorder is back (the re-login has released the stream): a disk list the cut
  // withheld is read.
  void OnRecorderConfirmed() override;
  // Starts a download: the disc settings first when the file goes to disc, then the progress
  // dialog. Each dialog is shown without a loop of its own; its end carries the start on.
  void OnButtonStart();
  // A start is under way: the disc settings or the progress dialog are shown.
  bool BackupRunning() const;
  // A download run whose thread outlived its dialog still holds the record's disc writer or
  // player link: no start takes them until it has ended.
  static bool PreviousBackupEnding();
  CDownloadProgressDlg* ProgressDialog() const;
  void OnBrowseFolder();
  void MakeFileName();
  // Where the folder picker leaves its choice (also used by tests).
  void SetFolder(const std::string& folder);

  int m_nHddIndex = -1;
  int m_nBackupSize = 5;
  unsigned m_nChannel = 1;
  std::string m_strFilePath;
  int m_bDynamicDownload = 0;
  int m_bCopyToCD = 0;
  int m_bFolderChosen = 0;
  std::string m_strFolder;
  std::string m_strPlayFile;
  // The recorder that answered at Start (none before the first Start).
  std::optional<RecorderIdentity> m_startedFor;
  QDate m_timeDate;
  QTime m_timeTime;
  nb::DiskMask m_byHddMask{};
  std::uint8_t m_byHddNumber = 0;
  // The recorder answered the disk list (possibly with no disk). Until then the list is read
  // again at the page's next entry or Start, and when the sheet's recorder is back.
  bool m_bDiskListRead = false;
  PageRead m_diskListRead{"disk list", "Start asks the recorder again."};

 protected:
  bool OnInitDialog() override;

 private:
  void WriteControls();
  void ReadControls();
  // Reads the disk list into the disk box unless it was read already; false when it could not
  // be read (no confirmed session of the sheet's recorder, or the request failed).
  bool ReadDiskList();
  void OnChangeSize();
  void OnChangeChannel();
  // Starts the player for the download and links it; throws std::runtime_error when the
  // player's lock cannot be made. False when the program's end began while it waited for the
  // player (the wait gives way to the end at once): no download is to start.
  bool StartPlayer();
  void AskDiscSettings(std::uint32_t sizeBytes);
  void StartDownload();
  void OnDownloadEnded(int result);
  QPointer<CWriteCDSettingDlg> m_pDiscSettings;
  // Armed while the disc settings are asked: the program's end removes the file Start made.
  ExitStep m_discSettingsEnd;
  QPointer<CDownloadProgressDlg> m_pProgress;
  QDateEdit* m_pDateCtrl = nullptr;
  QTimeEdit* m_pTimeCtrl = nullptr;
};

class CDownloadProgressDlg : public ui::Window {
  Q_OBJECT

 public:
  CDownloadProgressDlg(QWidget* parent, DownloadFilePage& page);
  ~CDownloadProgressDlg() override;

  bool OnInitDialog() override;
  void OnCancel() override;
  const std::string& Status() const { return m_strStatus; }
  // Where the status is painted (above the buttons, wrapped onto four lines at most), and the
  // rectangle the current status takes there.
  QRect StatusArea() const;
  QRect StatusTextRect() const;
  bool Finished() const;

  // How long a stopped download may take to end before the dialog leaves it its run.
  static constexpr plat::DWORD kStopBoundMs = 5000;

  DownloadFilePage& m_Page;
  int m_bCopyToCD = 0;
  std::string m_strStatus;

  // One download: its context and events, shared by the dialog and the thread; whichever lets
  // go last frees it. It holds the record's player link and disc writer (which the record
  // keeps) until then, and no new start takes them meanwhile.
  struct Run;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont StatusFont() const;
  void OnDownloadStatus(int status, int value);
  void ShowFinalStatus(const std::string& text);
  // Tells the thread to stop: its stop event, its cancel token, and a disc being written
  // (with a question about its image file answered "no").
  void RequestStop();
  // Waits for the thread within kStopBoundMs; past the bound the run stays with the thread.
  void StopThread();
  // Stops the download and, when it had not finished, tells the recorder as Cancel does;
  // touches no window. Answers whether it had finished.
  bool StopAndTellTheRecorder();
  // Whether a stop now has to tell the recorder (the recorder began the download: it answered
  // the request with the stream; the download had not finished; the recorder's firmware takes
  // the cancel).
  bool RecorderToBeTold() const;
  std::shared_ptr<Run> m_run;
  bool m_bFinalShown = false;  // the final status is shown: Cancel reads "Exit" and closes
  bool m_bCancelled = false;   // Cancel stopped the download and the dialog stays to tell
  plat::HANDLE m_hDownloadThread = 0;
  ExitThreadStop m_exitStop;  // armed while the download runs
  RecorderWindow m_recorder;  // the recorder the backup is of
};
