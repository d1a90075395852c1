// The firmware upgrade dialog: shows the recorder's firmware version, lets the operator pick a
// package file (video servers) or a firmware folder (DVR family), reads it into memory and
// hands it to the upload thread of the model's protocol. The thread reports by posted
// messages; the dialog shows its message boxes and closes when it is told to.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Messages.h"
#include "engine/ExitShutdown.h"
#include "mainwnd/RecorderWindows.h"
#include "platform/types.h"
#include "session/Firmware.h"
#include "ui/Window.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;

class CUpgradeFWDlg : public ui::Window {
  Q_OBJECT

 public:
  enum {
    IDD = 316,
    IDC_VERSION = 1385,
    IDC_FILE_PATH_LABEL = 1459,
    IDC_PATH = 1387,
    IDC_FIND = 1386,
    IDC_PROGRESS = 1389,
    IDC_UPGRADE = 1388,
    IDC_CANCEL = 1392,
    IDC_PART = 1195,
    IDC_SUCCESS = 1068,
  };

  explicit CUpgradeFWDlg(QWidget* parent = nullptr);
  ~CUpgradeFWDlg() override;

  bool OnInitDialog() override;
  void OnFindFile();
  void OnFwdlgUpgrade();
  void UpgradeByPackage();
  void LoadFirmwareFolder();
  void OnCancel() override;
  void OnOK() override {}  // Enter does nothing: only Upgrade, Cancel and the thread end it
  void OnSelchangePart();

  // The account the upload asks the recorder with who it is before it sends anything: the one
  // the login window's connect used (RunUpgradeFirmwareDialog); without one, the settings'.
  void SetAccount(std::string user, std::string password);

  // The file and folder choosers (tests replace them): true with a chosen path.
  std::function<bool(const std::string& startFolder, std::string& chosen)> chooseFile;
  std::function<bool(const std::string& startFolder, std::string& chosen)> chooseFolder;

  // State the controls show.
  std::string m_strPath;
  std::string m_strVersion;
  int m_nPart = -1;
  bool IsDvrFamily() const { return m_bDvr; }
  bool HasFileTable() const { return m_bHasTable; }
  bool HasUploadThread() const;

 private:
  void UpdateControls();  // members to controls
  void ReadControls();    // controls to members
  void StopThreads();
  // The operator's Cancel: stops the upload and, when something of it went out, tells the
  // recorder now in the upload's session; once the end has begun it leaves the cancel the
  // upload still owes to the end. Touches no window.
  void StopAndTellTheRecorder();
  // Arms the end's entry for the cancel of the upload just started (`variant`'s request).
  void ArmTheEndsCancel(fw::Variant variant);
  // The dialog lets the upload go without a cancel (outside the end: a close after the
  // upload's end or failure, or another recorder answering): the end owes it none.
  void ForgetTheCancel();
  // What the dialog's going does with the cancel: left to the end while one is owed and the end
  // has begun, forgotten otherwise.
  void LeaveTheCancelToTheEndOrForgetIt();
  void OnThreadMessage(unsigned msg);
  void ShowThreadBox(unsigned stringId);
  void ShowThreadBox(const std::string& text);
  // Fills what every upload job carries: the dialog, the recorder it was opened for, the
  // account it asks with and the refusal the thread may leave.
  void PrepareJob(FirmwareUploadJob& job, fw::Variant variant);
  void OnRefused(bool otherRecorder);
  bool ChosenVariant(fw::Variant& v) const;

  plat::HANDLE m_hStopEvent = 0;
  plat::HANDLE m_hUploadThread = 0;  // folder uploads (package uploads use the record's handle)
  FirmwareFileTable m_FileTable{};
  bool m_bHasTable = false;
  bool m_bDvr = false;
  bool m_bInBox = false;
  std::vector<unsigned> m_deferred;  // thread notices that arrived while a box was up
  std::optional<std::pair<std::string, std::string>> m_account;  // user, password
  std::shared_ptr<fw::Refusal> m_refusal = std::make_shared<fw::Refusal>();
  // The text of an upload's failure, left by the thread before it posts fw::kMsgFailed.
  std::shared_ptr<fw::Refusal> m_failure = std::make_shared<fw::Refusal>();
  // The session the last upload that sent anything went in: its cancel's (none: no cancel).
  std::shared_ptr<fw::UploadSession> m_uploadSession = std::make_shared<fw::UploadSession>();
  QLabel* m_version = nullptr;
  QLineEdit* m_path = nullptr;
  QProgressBar* m_progress = nullptr;
  QComboBox* m_part = nullptr;
  ExitThreadStop m_exitStop;  // armed while an upload runs
  // The upload's cancel in the end's last step, armed from Upgrade on: it goes while the upload
  // owes it (m_uploadSession: something went out, the recorder had not taken the whole image,
  // the dialog had not settled it), whichever came first of the end, the upload's failure and
  // the dialog's close. A dialog that goes once the end has begun leaves it to the end.
  ExitStep m_exitCancel;
  fw::Variant m_cancelVariant = fw::Variant::ChunkPackage;  // the armed cancel's request
  // The recorder the dialog was opened for: another one answering stops the upload and closes
  // the dialog, sending nothing (no cancel) to the recorder that answers now.
  RecorderWindow m_recorder{*this, "Upgrade Firmware", [this] {
                              StopThreads();
                              ForgetTheCancel();
                              PostMessage(WM_UPGRADEEND);
                              EndDialog(0);
                            }};
};

// Runs the dialog modally (the login window's firmware button); its end code.
int RunUpgradeFirmwareDialog();
