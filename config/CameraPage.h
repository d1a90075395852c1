// The "DVR" page of the configuration sheet: title and picture values per camera, edited one
// row at a time in a small "Edit" dialog. The page keeps its rows and marks which sections the
// sheet's APPLY has to send; APPLY lays the edited rows over copies of the record's DVRLIVE and
// DVRREC, which the record takes once the recorder did.
#pragma once
#include <cstdint>
#include <string>

#include "mainwnd/RecorderWindows.h"
#include "session/SectionWriters.h"
#include "ui/PropertySheet.h"
#include "ui/Window.h"

namespace ui {
class ReportList;
}

// The one-row camera editor.
class CCameraEditDlg : public ui::Window {
  Q_OBJECT

 public:
  explicit CCameraEditDlg(QWidget* parent = nullptr);

  std::string m_strNo;
  int m_nBrightness = 0;
  int m_nContrast = 0;
  int m_nSaturation = 0;
  int m_nHue = 0;
  std::string m_strTitle;
  int m_nCov = -1;
  int m_nRecord = -1;
  std::string m_strInitTitle;

  bool OnInitDialog() override;
  void OnOK() override;
  // Moves the fields into the controls, or reads them back with their checks (false when a
  // check failed; its message was shown and the focus put into that box).
  bool UpdateData(bool saveAndValidate, bool checkTitle = true);

 private:
  void OnChangeNumber(int id, int& field);
  void OnChangeTitle();
  int filling_ = 0;

 private:
  // Opened for one recorder: another one answering closes it, nothing taken from it.
  RecorderWindow m_recorder{*this, "Camera editor"};
};

class CameraPage : public ui::PropertyPage {
  Q_OBJECT

 public:
  static constexpr int kChannels = 16;
  static constexpr int kTitleWidth = 6;

  explicit CameraPage(QWidget* parent = nullptr);

  char m_szTitle[kChannels][kTitleWidth] = {};
  std::uint8_t m_byBrightness[kChannels] = {};
  std::uint8_t m_byContrast[kChannels] = {};
  std::uint8_t m_bySaturation[kChannels] = {};
  std::uint8_t m_byHue[kChannels] = {};
  std::uint8_t m_byRecord[kChannels] = {};
  std::uint8_t m_byCov[kChannels] = {};
  int m_bLiveChanged = 0;
  int m_bRecordChanged = 0;
  // The rows an editor's OK changed (bit per row), with their values.
  std::uint32_t m_editedRows = 0;
  std::optional<std::string> EditState() const override;
  sect::CameraChannelValues RowValues(int row) const;

  // The edit flow of the Edit button and a double click.
  void OnButtonEdit();
  ui::ReportList* List() const;

 protected:
  bool OnInitDialog() override;

 private:
  void ShowRow(int row);
  std::string RowTitle(int row) const;
};
