/*
 * Builds the File Path page, which edits the record folder, the snapshot folder and the alarm
 * sound file through typed text or pickers. OnInitDialog lays out three rows, reads the alarm
 * sound path from the client's settings, and shows its row only for some devices and models.
 * DoDataExchange moves the three texts and, on a save not caused by typing, refuses folders too
 * long for a setting. Each Modify button picks a path, checks its length and writes it back to the
 * controls.
 */
#include "config/RecordPage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "config/FileDialogs.h"
#include "config/PageModel.h"
#include "core/Model.h"
#include "core/SettingINI.h"

RecordPage::RecordPage(QWidget* parent) : ui::PropertyPage(QStringLiteral("File Path"), parent) {
  OnCommand(IDC_PATH_MODIFY_RECORD, [this] { OnModifyRecordPath(); });
  OnCommand(IDC_PATH_MODIFY_SNAPSHOT, [this] { OnModifySnapshotPath(); });
  OnCommand(IDC_PATH_MODIFY_ALARMWAV, [this] { OnModifyAlarmAudio(); });
  // Typed folders take effect like picked ones; their length is checked when the sheet applies.
  for (int id : {IDC_PATH_RECORD, IDC_PATH_SNAPSHOT}) {
    OnChange(id, [this] {
      // m_bTyping marks this save as coming from a keystroke, so DoDataExchange skips the length
      // check until the sheet applies.
      m_bTyping = true;
      UpdateData(true);
      m_bTyping = false;
    });
  }
}

bool RecordPage::ShowsAlarmSoundRow() {
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  pagemodel::IClient* client = pagemodel::Client();
  // Without a record or client the alarm row stays hidden.
  if (!recorder || !client) return false;
  const std::string id = recorder->Device().productId;
  // A special device type of 1 in the client's device table shows the row whatever the model.
  return client->Devices().FindSpecialType() == 1 || IsModelK40R(id) || IsModelK47R(id) ||
         IsModelFamilyK44(id);
}

bool RecordPage::OnInitDialog() {
  auto* grid = new QGridLayout(this);
  const struct {
    int label, edit, button;
    const char* text;
  } rows[] = {{0, IDC_PATH_RECORD, IDC_PATH_MODIFY_RECORD, "Record Path : "},
              {0, IDC_PATH_SNAPSHOT, IDC_PATH_MODIFY_SNAPSHOT, "Snapshot Path : "},
              {IDC_PATH_ALARMWAV_LABEL, IDC_PATH_ALARMWAV, IDC_PATH_MODIFY_ALARMWAV,
               "Alarm Audio Path : "}};
  int r = 0;
  for (const auto& row : rows) {
    auto* label = new QLabel(QString::fromLatin1(row.text), this);
    auto* edit = new QLineEdit(this);
    auto* button = new QPushButton(QStringLiteral("Modify"), this);
    grid->addWidget(label, r, 0);
    grid->addWidget(edit, r, 1);
    grid->addWidget(button, r, 2);
    // Only the alarm row's label gets an id, since it alone is hidden and shown by id.
    if (row.label) AddControl(row.label, label);
    AddControl(row.edit, edit);
    AddControl(row.button, button);
    ++r;
  }
  grid->setRowStretch(r, 1);
  // Read-only, so the alarm file changes only through its Modify button's picker.
  Item<QLineEdit>(IDC_PATH_ALARMWAV)->setReadOnly(true);
  if (pagemodel::IClient* client = pagemodel::Client())
    m_strTriggerWavPath = client->Settings().m_strTriggerWavPath.Get();
  const bool showSound = ShowsAlarmSoundRow();
  for (int id : {IDC_PATH_ALARMWAV_LABEL, IDC_PATH_ALARMWAV, IDC_PATH_MODIFY_ALARMWAV})
    ShowDlgItem(id, showSound);
  return ui::PropertyPage::OnInitDialog();
}

void RecordPage::DoDataExchange(ui::DataExchange& dx) {
  dx.ProgramText(IDC_PATH_RECORD, m_strRecordPath);
  dx.ProgramText(IDC_PATH_SNAPSHOT, m_strSnapshotPath);
  dx.ProgramText(IDC_PATH_ALARMWAV, m_strTriggerWavPath);
  // Loading, and saving caused by typing, end here; only a full save checks lengths.
  if (!dx.Saving() || m_bTyping) return;
  // A folder longer than a setting holds is refused, never cut.
  const struct {
    int id, key;
    const std::string& value;
  } texts[] = {{IDC_PATH_RECORD, KEY_RECORD_PATH, m_strRecordPath},
               {IDC_PATH_SNAPSHOT, KEY_SNAPSHOT_PATH, m_strSnapshotPath}};
  for (const auto& t : texts) {
    // Each field that is too long fails the exchange with its own text naming the setting key.
    if (!SettingTextFits(t.value)) dx.Fail(t.id, SettingTooLongText(t.key, t.value));
  }
}

void RecordPage::OnModifyRecordPath() {
  std::string chosen;
  // Any picker result other than 1 leaves the path as it was.
  if (PickFolder(this, m_strRecordPath, chosen) != 1) return;
  // A picked folder too long for the setting is told to the operator at once and not taken.
  if (!SettingFitsOrTell(Hwnd(), KEY_RECORD_PATH, chosen)) return;
  m_strRecordPath = chosen;
  UpdateData(false);
}

void RecordPage::OnModifySnapshotPath() {
  std::string chosen;
  if (PickFolder(this, m_strSnapshotPath, chosen) != 1) return;
  if (!SettingFitsOrTell(Hwnd(), KEY_SNAPSHOT_PATH, chosen)) return;
  m_strSnapshotPath = chosen;
  UpdateData(false);
}

void RecordPage::OnModifyAlarmAudio() {
  std::string chosen;
  // An empty pick is ignored just like a cancelled one.
  if (PickOpenFile(this, "WAV files (*.wav)", m_strTriggerWavPath, chosen) != 1 || chosen.empty())
    return;
  if (!SettingFitsOrTell(Hwnd(), KEY_TRIGGER_WAV_PATH, chosen)) return;
  m_strTriggerWavPath = chosen;
  UpdateData(false);
}
