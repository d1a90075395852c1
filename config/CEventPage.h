// The "Search List" page of the configuration sheet: the list of recordings on one of the
// recorder's disks, read page by page, shown in the "Full List" dialog, from which a picked
// recording goes to the "Network Backup" page.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/PageReads.h"
#include "engine/ExitShutdown.h"
#include "mainwnd/RecorderWindows.h"
#include "platform/types.h"
#include "session/NetworkBackup.h"
#include "session/RecorderIdentity.h"
#include "session/SearchList.h"
#include "ui/PropertySheet.h"

enum EventPageControl : int {
  IDC_SL_HDD = 1195,
  IDC_SL_TYPE = 1196,
  IDC_SL_MAX = 1040,
  IDC_SL_DOWNLOAD = 1068,
  IDC_FL_LIST = 1458,
  IDC_FL_ALARM = 1462,
  IDC_FL_MANUAL = 1460,
  IDC_FL_MOTION = 1463,
  IDC_FL_SYSTEM = 1456,
  IDC_FL_TIMER = 1464,
  IDC_FL_EXIT = 1,
  IDC_FL_DOWNLOAD = 1068,
};

class CEventPage : public ui::PropertyPage {
  Q_OBJECT

 public:
  explicit CEventPage(QWidget* parent = nullptr);
  ~CEventPage() override;

  bool OnKillActive() override { return true; }
  // What APPLY keeps of the page: the choices the operator changed (the lists the recorder
  // answers are no edits).
  std::optional<std::string> EditState() const override;
  // Entered again, or its sheet's recorder back after a cut (the re-login has released the
  // stream): a disk list not read yet is asked again (the first entry's read is the one the page
  // was made with). Each entry whose read the recorder refuses tells it in one box; the read at
  // the recorder's return tells nothing.
  bool OnSetActive() override;
  void OnRecorderConfirmed() override;
  // Starts reading the list on a worker and returns; the page stays disabled until the worker
  // reports, then shows the list (or what failed). A report that finds the sheet closed, or no
  // page any more, is dropped.
  void OnButtonDownloadList();
  bool IsDownloading() const { return m_hListThread != 0; }
  // The sheet closed: a download under way is cancelled and its last word dropped.
  void OnSheetClosed() override;

  // The download's progress writer; by default the bar of the sheet the download starts in.
  // Replaceable for tests.
  std::function<void(int job, int value)> m_progress;
  // How long a cancelled download may take to end before the page gives up on it (the
  // thread, still running, is then counted as stranded).
  static constexpr plat::DWORD kThreadEndBoundMs = 2000;

  int m_nHddIndex = -1;
  int m_nListType = -1;
  unsigned m_nMaxListNumber = 0;
  int m_bHddChanged = 0, m_bTypeChanged = 0, m_bMaxChanged = 0;
  nb::DiskMask m_byHddMask{};
  // The recorder answered the disk list (possibly with no disk); until then the list is read
  // again at the page's next entry or download, and when the sheet's recorder is back.
  bool m_bDiskListRead = false;
  PageRead m_diskListRead{"disk list", "Download HDD List asks the recorder again."};
  std::array<std::uint8_t, 256> m_byHddToIndex{};
  std::array<std::uint8_t, 256> m_byIndexToHdd{};
  std::uint16_t m_wCurExitListNumber = 0;
  std::vector<sl::SearchListRecord> m_arrRecords;

 protected:
  bool OnInitDialog() override;

 private:
  // What one list download and its worker share; the worker holds its own reference.
  struct ListFetch;
  void ReadControls();
  void WriteControls();
  // Reads the disk list into the disk box unless it was read already; false when it could not
  // be read (no confirmed session of the sheet's recorder, or the request failed).
  bool ReadDiskList();
  void OnChangeMaxNumber();
  void OnListDone(unsigned serial);
  // Cancels the download and joins its thread within kThreadEndBoundMs; past the bound the
  // thread keeps what it shares with the page and the page lets go of it.
  void StopListThread();
  std::shared_ptr<ListFetch> m_fetch;
  // The recorder that answered when the page was made (its sheet's, for a page in a sheet).
  RecorderIdentity m_openedFor = CurrentRecorder();
  plat::HANDLE m_hListThread = 0;
  unsigned m_nFetchSerial = 0;
  ExitThreadStop m_exitStop;  // armed while the download runs
};

class CFullListDlg : public ui::Window {
  Q_OBJECT

 public:
  CFullListDlg(QWidget* parent, const std::vector<sl::SearchListRecord>* records,
               const std::string& caption, int hddIndex, int listType);
  explicit CFullListDlg(QWidget* parent);

  bool OnInitDialog() override;
  void FillList();
  void OnDownload(bool fromDoubleClick);
  void OnOK() override { EndDialog(plat::IDOK); }

  sl::Filters m_Filters;
  const std::vector<sl::SearchListRecord>* m_pRecords = nullptr;
  std::string m_strCaption;
  std::uint8_t m_byHddIndex = 0;
  std::uint8_t m_byListType = 0;
  // The window told to bring the backup page forward (the configuration sheet); without one,
  // the dialog's parent.
  ui::Window* m_pNotifyWindow = nullptr;

 private:
  void Build();
  void Toggle(int id, bool& flag);

 private:
  // Opened for one recorder: another one answering closes it, nothing taken from it.
  RecorderWindow m_recorder{*this, "Full Record List"};
};
