/*
 * Builds the Record Setting page's radio pairs, rate and quality lists, fills them from settings
 * read through m_pageRead, and turns the operator's choices back into a RecordSettingValues for
 * APPLY. ReadFromRecorder copies m_read into the m_by* and m_n* members and the controls; the
 * OnYesNo, OnMode*, OnIpsShare and OnSelchangeQuality handlers keep those members in step with the
 * controls; Chosen starts from m_read and overlays them. The rate lists depend on the channel
 * class, the read video type and the image size, so FillRates runs again when the image size
 * changes. A failed read disables every control until ReadWithheld retries.
 */
#include "config/DVRRecordPage.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <string>

#include "config/PageModel.h"
#include "core/Model.h"
#include "core/UiInterfaces.h"
#include "ui/Controls.h"

namespace {

// Quality list index i stands for the byte kQualityValues[i]; a byte read that is none of these
// leaves the list without a choice but is kept in m_byQualitySel.
const std::uint8_t kQualityValues[4] = {6, 8, 10, 16};

// Disabled together while nothing was read and enabled together after a read.
const int kAllControls[] = {IDC_REC_MANUAL_YES,    IDC_REC_MANUAL_NO,    IDC_REC_EVENT_YES,
                            IDC_REC_EVENT_NO,      IDC_REC_TIMER_YES,    IDC_REC_TIMER_NO,
                            IDC_REC_OVERWRITE_YES, IDC_REC_OVERWRITE_NO, IDC_REC_TIMER_IPS,
                            IDC_REC_MANUAL_IPS,    IDC_REC_EVENT_IPS,    IDC_REC_FRAME,
                            IDC_REC_FIELD,         IDC_REC_CIF,          IDC_REC_QUALITY,
                            IDC_REC_FIX,           IDC_REC_GROUP};

// Model ids other than these three give 0 channels.
int ChannelCountOfModel(const std::string& id) {
  if (id == "K41R") return 16;
  if (id == "K42R") return 8;
  if (id == "K43R") return 4;
  return 0;
}

}  // namespace

DVRRecordPage::DVRRecordPage(QWidget* parent)
    : ui::PropertyPage(QStringLiteral("Record Setting"), parent) {}

// With no recorder the class is 2 directly; otherwise the live channel bar's count is preferred
// and the product id's table is the fallback, for example K42R gives 8 when no bar exists.
int DVRRecordPage::ChannelClass() const {
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  if (!recorder) return 2;
  // The channel bar knows the recorder's channels; before it is registered the model tells.
  pagemodel::ILive* live = pagemodel::Live();
  IChannelBar* bar = live ? live->ChannelBar() : nullptr;
  const int count =
      bar ? bar->GetChannelCount() : ChannelCountOfModel(recorder->Device().productId);
  return IpsChannelClass(count);
}

bool DVRRecordPage::OnInitDialog() {
  auto radio = [this](int id, const char* text, int x, int y) {
    auto* b = new QRadioButton(QString::fromLatin1(text), this);
    // Auto-exclusivity is off, so Qt does not uncheck siblings; SetPair, CheckMode and OnIpsShare
    // set every button of a group themselves.
    b->setAutoExclusive(false);
    b->setGeometry(x, y, 70, 20);
    AddControl(id, b);
  };
  auto list = [this](int id, int x, int y) {
    auto* l = new ui::DropList(this);
    l->setGeometry(x, y, 70, 22);
    AddControl(id, l);
  };
  auto group = [this](const char* text, int x, int y, int w, int h) {
    (new QGroupBox(QString::fromLatin1(text), this))->setGeometry(x, y, w, h);
  };
  group("MANUAL RECORD", 4, 4, 170, 70);
  radio(IDC_REC_MANUAL_YES, "YES", 14, 22);
  radio(IDC_REC_MANUAL_NO, "NO", 90, 22);
  (new QLabel(QStringLiteral("IPS :"), this))->setGeometry(14, 46, 40, 20);
  list(IDC_REC_MANUAL_IPS, 60, 46);
  group("EVENT RECORD", 180, 4, 170, 70);
  radio(IDC_REC_EVENT_YES, "YES", 190, 22);
  radio(IDC_REC_EVENT_NO, "NO", 266, 22);
  (new QLabel(QStringLiteral("IPS :"), this))->setGeometry(190, 46, 40, 20);
  list(IDC_REC_EVENT_IPS, 236, 46);
  group("TIMER RECORD", 4, 80, 170, 70);
  radio(IDC_REC_TIMER_YES, "YES", 14, 98);
  radio(IDC_REC_TIMER_NO, "NO", 90, 98);
  (new QLabel(QStringLiteral("IPS :"), this))->setGeometry(14, 122, 40, 20);
  list(IDC_REC_TIMER_IPS, 60, 122);
  group("OVERWRITE", 180, 80, 170, 70);
  radio(IDC_REC_OVERWRITE_YES, "YES", 190, 98);
  radio(IDC_REC_OVERWRITE_NO, "NO", 266, 98);
  group("RECORD IMG SIZE", 4, 156, 250, 44);
  radio(IDC_REC_FRAME, "FRAME", 14, 174);
  radio(IDC_REC_FIELD, "FIELD", 90, 174);
  radio(IDC_REC_CIF, "CIF", 166, 174);
  group("RECORD QUALITY", 260, 156, 130, 44);
  list(IDC_REC_QUALITY, 270, 174);
  for (const char* q : {"BEST", "HIGH", "NORMAL", "BASIC"})
    Item<ui::DropList>(IDC_REC_QUALITY)->AddString(QString::fromLatin1(q));
  group("TOTAL IPS SHARE", 4, 206, 170, 44);
  radio(IDC_REC_FIX, "FIX", 14, 224);
  radio(IDC_REC_GROUP, "GROUP", 90, 224);

  // Both buttons of a pair pass the YES id; SetPair finds the NO button as that id plus one, which
  // the enum's numbering keeps.
  OnCommand(IDC_REC_MANUAL_YES, [this] { OnYesNo(IDC_REC_MANUAL_YES, m_byManualSel, true); });
  OnCommand(IDC_REC_MANUAL_NO, [this] { OnYesNo(IDC_REC_MANUAL_YES, m_byManualSel, false); });
  OnCommand(IDC_REC_EVENT_YES, [this] { OnYesNo(IDC_REC_EVENT_YES, m_byEventSel, true); });
  OnCommand(IDC_REC_EVENT_NO, [this] { OnYesNo(IDC_REC_EVENT_YES, m_byEventSel, false); });
  OnCommand(IDC_REC_TIMER_YES, [this] { OnYesNo(IDC_REC_TIMER_YES, m_byTimerSel, true); });
  OnCommand(IDC_REC_TIMER_NO, [this] {
    OnYesNo(IDC_REC_TIMER_YES, m_byTimerSel, false);
    UpdateData(true);
  });
  OnCommand(IDC_REC_OVERWRITE_YES,
            [this] { OnYesNo(IDC_REC_OVERWRITE_YES, m_byOverwriteSel, true); });
  OnCommand(IDC_REC_OVERWRITE_NO,
            [this] { OnYesNo(IDC_REC_OVERWRITE_YES, m_byOverwriteSel, false); });
  OnCommand(IDC_REC_FRAME, [this] { OnModeFrame(); });
  OnCommand(IDC_REC_FIELD, [this] { OnModeField(); });
  OnCommand(IDC_REC_CIF, [this] { OnModeCif(); });
  OnCommand(IDC_REC_FIX, [this] { OnIpsShare(true); });
  OnCommand(IDC_REC_GROUP, [this] { OnIpsShare(false); });
  OnChange(IDC_REC_QUALITY, [this] { OnSelchangeQuality(); });

  // When the read fails every control is disabled and the base OnInitDialog is not run on this
  // path; ReadWithheld fills the page later.
  const bool read = ReadFromRecorder();
  m_pageRead.MadeWithThePage();
  if (!read) {
    for (int id : kAllControls) EnableDlgItem(id, false);
    return true;
  }
  return ui::PropertyPage::OnInitDialog();
}

bool DVRRecordPage::ReadFromRecorder() {
  // ReadRecordSetting returns non-zero on success; on failure nothing below runs and m_bFilled
  // stays false, which lets ReadWithheld try again.
  if (!m_pageRead.Make(NewDvrPageSession(*this), [this](const RecorderSession& s) {
        return ReadRecordSetting(s, m_read) != 0;
      }))
    return false;
  for (int id : kAllControls) EnableDlgItem(id, true);
  // Values just read are known, so no item is marked unanswered.
  m_unknownItems = 0;
  const RecordSettingValues& r = m_read;
  m_byManualSel = r.manual;
  m_byEventSel = r.event;
  m_byTimerSel = r.timer;
  SetPair(IDC_REC_MANUAL_YES, m_byManualSel);
  SetPair(IDC_REC_EVENT_YES, m_byEventSel);
  SetPair(IDC_REC_TIMER_YES, m_byTimerSel);
  m_byOverwriteSel = r.overwrite;
  // Needs m_read already filled, since the lists come from its video type and the read image size;
  // the three rate indices set next reach the lists through UpdateData(false).
  FillRates(r.recMode);
  m_nMotionRate = r.motionRateType;
  m_nManualRate = r.manualRateType;
  m_nTimerRate = r.timerRateType;
  // Bits 1, 2 and 4 of supportMode show the FRAME, FIELD and CIF buttons; a cleared bit hides its
  // button.
  ShowDlgItem(IDC_REC_FRAME, (r.supportMode & 1) != 0);
  ShowDlgItem(IDC_REC_FIELD, (r.supportMode & 2) != 0);
  ShowDlgItem(IDC_REC_CIF, (r.supportMode & 4) != 0);
  SetPair(IDC_REC_OVERWRITE_YES, m_byOverwriteSel);
  m_byRecModeSel = r.recMode;
  CheckMode(m_byRecModeSel);
  // Any other value leaves the share shown but not changeable.
  if (r.supportIpsShare != 3) {
    EnableDlgItem(IDC_REC_FIX, false);
    EnableDlgItem(IDC_REC_GROUP, false);
  }
  m_byQualitySel = r.quality;
  m_nQuality = -1;
  // Example: a quality of 10 gives index 2, NORMAL; m_nQuality is reset to -1 first so an unlisted
  // value selects nothing.
  for (int i = 0; i < 4; ++i) {
    if (kQualityValues[i] == r.quality) m_nQuality = i;
  }
  m_byIpsShareSel = r.recordFix;
  // A recordFix of 0 checks GROUP, any other value FIX.
  Item<QRadioButton>(IDC_REC_GROUP)->setChecked(m_byIpsShareSel == 0);
  Item<QRadioButton>(IDC_REC_FIX)->setChecked(m_byIpsShareSel != 0);
  m_bFilled = true;
  return true;
}

void DVRRecordPage::ReadWithheld() {
  if (!HasWindow() || m_bFilled || !ReadFromRecorder()) return;
  UpdateData(false);
  // Filled only now: what it shows is what the operator found.
  TakeEditSnapshot();
}

bool DVRRecordPage::OnSetActive() {
  if (HasWindow()) m_pageRead.Entered(Hwnd(), [this] { ReadWithheld(); });
  return true;
}

void DVRRecordPage::OnRecorderConfirmed() {
  m_pageRead.RecorderBack([this] { ReadWithheld(); });
}

void DVRRecordPage::DoDataExchange(ui::DataExchange& dx) {
  dx.ListIndex(IDC_REC_EVENT_IPS, m_nMotionRate);
  dx.ListIndex(IDC_REC_MANUAL_IPS, m_nManualRate);
  dx.ListIndex(IDC_REC_TIMER_IPS, m_nTimerRate);
  dx.ListIndex(IDC_REC_QUALITY, m_nQuality);
}

// All three lists get the same four rates from IpsChoices in its order, so a rate index 0 to 3
// picks the same rate in each list.
void DVRRecordPage::FillRates(int recMode) {
  std::uint16_t rates[4] = {};
  // A video type or image size outside the table leaves the lists empty.
  const bool known = IpsChoices(ChannelClass(), m_read.videoType, recMode, rates);
  for (int id : {IDC_REC_MANUAL_IPS, IDC_REC_EVENT_IPS, IDC_REC_TIMER_IPS}) {
    auto* l = Item<ui::DropList>(id);
    l->clear();
    if (!known) continue;
    for (std::uint16_t rate : rates) l->AddString(QString::number(rate));
  }
}

// Any value other than 0 counts as yes.
void DVRRecordPage::SetPair(int yesId, std::uint8_t value) {
  Item<QRadioButton>(yesId)->setChecked(value != 0);
  Item<QRadioButton>(yesId + 1)->setChecked(value == 0);
}

// Modes other than 0, 1 and 2 leave all three unchecked.
void DVRRecordPage::CheckMode(int mode) {
  Item<QRadioButton>(IDC_REC_FRAME)->setChecked(mode == 0);
  Item<QRadioButton>(IDC_REC_FIELD)->setChecked(mode == 1);
  Item<QRadioButton>(IDC_REC_CIF)->setChecked(mode == 2);
}

void DVRRecordPage::OnYesNo(int yesId, std::uint8_t& choice, bool yes) {
  choice = yes ? 1 : 0;
  SetPair(yesId, choice);
}

void DVRRecordPage::OnIpsShare(bool fix) {
  m_byIpsShareSel = fix ? 1 : 0;
  Item<QRadioButton>(IDC_REC_FIX)->setChecked(fix);
  Item<QRadioButton>(IDC_REC_GROUP)->setChecked(!fix);
}

// Only a real change of image size rebuilds the lists, and then every rate choice is reset to the
// first entry of the new lists.
void DVRRecordPage::OnModeFrame() {
  if (m_byRecModeSel != 0) {
    m_byRecModeSel = 0;
    FillRates(0);
    m_nMotionRate = m_nManualRate = m_nTimerRate = 0;
    UpdateData(false);
  }
  EnableDlgItem(IDC_REC_FIX, true);
  EnableDlgItem(IDC_REC_GROUP, true);
  CheckMode(0);
}

void DVRRecordPage::OnModeField() {
  if (m_byRecModeSel != 1) {
    m_byRecModeSel = 1;
    FillRates(1);
    m_nMotionRate = m_nManualRate = m_nTimerRate = 0;
  }
  UpdateData(false);
  CheckMode(1);
}

// CIF forces the FIX share: m_byIpsShareSel becomes 1 and both share buttons are disabled, so
// Chosen sends a recordFix of 1 with CIF.
void DVRRecordPage::OnModeCif() {
  if (m_byRecModeSel != 2) {
    m_byRecModeSel = 2;
    FillRates(2);
    m_nMotionRate = m_nManualRate = m_nTimerRate = 0;
  }
  m_byIpsShareSel = 1;
  EnableDlgItem(IDC_REC_FIX, false);
  EnableDlgItem(IDC_REC_GROUP, false);
  Item<QRadioButton>(IDC_REC_FIX)->setChecked(true);
  Item<QRadioButton>(IDC_REC_GROUP)->setChecked(false);
  CheckMode(2);
  UpdateData(false);
}

// An index outside 0 to 3 keeps the previous byte.
void DVRRecordPage::OnSelchangeQuality() {
  UpdateData(true);
  if (m_nQuality >= 0 && m_nQuality < 4) m_byQualitySel = kQualityValues[m_nQuality];
}

// UpdateData(true) pulls the list indices first. Starting from a copy of m_read keeps every field
// the page does not show, such as videoType and supportMode, as read. Example: an m_nManualRate of
// 2 sends a manualRateType of 2.
RecordSettingValues DVRRecordPage::Chosen() {
  UpdateData(true);
  const RecordSettingValues& r = m_read;
  RecordSettingValues c = r;
  c.manual = m_byManualSel;
  c.event = m_byEventSel;
  c.timer = m_byTimerSel;
  c.overwrite = m_byOverwriteSel;
  c.quality = m_byQualitySel;
  c.recMode = m_byRecModeSel;
  // Rates are choices 0 to 3; a list without a choice keeps the rate read.
  c.motionRateType =
      m_nMotionRate >= 0 ? static_cast<std::uint8_t>(m_nMotionRate) : r.motionRateType;
  c.manualRateType =
      m_nManualRate >= 0 ? static_cast<std::uint8_t>(m_nManualRate) : r.manualRateType;
  c.timerRateType = m_nTimerRate >= 0 ? static_cast<std::uint8_t>(m_nTimerRate) : r.timerRateType;
  c.recordFix = m_byIpsShareSel;
  return c;
}
