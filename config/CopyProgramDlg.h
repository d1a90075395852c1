// The "Copy Program" dialog: copies the client from its folder into another one, half a
// second after it opens, a few files per timer step so the progress is drawn, with the copy's
// Setting.ini pointed at the new folder, and says how many files failed (and, by name, settings
// it could not write). A copy under way when the program ends (the display's loss) is finished
// by the end without the window, as a signal's close waits for it; the trace says how it ended.
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "engine/ExitShutdown.h"
#include "ui/Window.h"

class QLabel;
class QProgressBar;

enum CopyProgramControl : int { IDC_COPY_PROGRESS = 1354, IDC_COPY_PERCENT = 1355 };

class CCopyProgramDlg : public ui::Window {
 public:
  CCopyProgramDlg(QWidget* parent, std::string source, std::string destination);
  explicit CCopyProgramDlg(QWidget* parent = nullptr) : CCopyProgramDlg(parent, "", "") {}
  ~CCopyProgramDlg() override;

  static constexpr int kTimerId = 4096;
  static constexpr int kStartDelayMs = 500;
  static constexpr int kFilesPerStep = 8;

  bool Started() const { return m_bStarted; }
  bool Finished() const { return m_bFinished; }
  int FailedCount() const { return m_nFailed; }
  QString PercentText() const;
  int Progress() const;

  std::string m_strSourcePath;
  std::string m_strDestPath;

 protected:
  bool OnInitDialog() override;
  void OnTimer(int id) override;
  void OnOK() override;
  void OnCancel() override;

 private:
  // Copies the next files (at most `count`); false when none is left.
  bool CopyNext(std::size_t count);
  void Step();
  void Finish();
  // The program's end: the rest of the copy and the copy's settings, without the window.
  void FinishAtTheEnd();
  // Writes the copy's folders into its Setting.ini unless its copy of the source's did already;
  // empty when they are there, else what was not written and why ("the copy's settings could
  // not be written in <file>: <reason>").
  std::string SettingsNotWritten();
  // Forgets the copy's note once no temporary of it can exist.
  void ForgetCopy();
  void ShowPercent(int percent);
  QProgressBar* m_ctlProgress = nullptr;
  QLabel* m_percent = nullptr;
  std::vector<std::string> m_files;
  std::size_t m_next = 0;
  int m_nFailed = 0;
  bool m_bStarted = false;
  bool m_bFinished = false;
  bool m_bClosePending = false;
  bool m_bSettingsCopied = false;     // the source's Setting.ini was copied with the copy's folders
  std::atomic<bool> m_bNoted{false};  // the copy is noted for the next start's clean-up
  ExitStep m_exitFinish;              // armed while the copy runs
};
