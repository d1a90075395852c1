/*
 * Implements the DVR camera page and its one-row editor. On init the page asks the recorder for
 * its product id to learn how many rows to show, copies each channel's title and picture values
 * out of the DVRLIVE and DVRREC sections into its per-row arrays, and lists them. Edit or a double
 * click copies the selected row into a CCameraEditDlg, runs it modally and stores what changed.
 * Changed DVRLIVE values set m_bLiveChanged, a changed record flag sets m_bRecordChanged, and the
 * row gets a bit in m_editedRows. RowValues and EditState expose the rows and flags to the sheet.
 */
#include "config/CameraPage.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstring>

#include "config/DigitEdit.h"
#include "config/PageModel.h"
#include "core/Model.h"
#include "core/Strings.h"
#include "platform/messages.h"
#include "session/SectionWriters.h"
#include "ui/Controls.h"
#include "ui/TextCodec.h"

namespace {

enum : int {
  IDC_CAMERA_LIST = 1425,
  IDC_CAMERA_EDIT = 1068,
  IDC_EDIT_NO = 1433,
  IDC_EDIT_BR = 1434,
  IDC_EDIT_CT = 1435,
  IDC_EDIT_ST = 1436,
  IDC_EDIT_HUE = 1438,
  IDC_EDIT_TITLE = 1439,
  IDC_EDIT_COV = 1195,
  IDC_EDIT_REC = 1196,
};

QString Text(const char* s) { return QString::fromLatin1(s); }

// Gives the rows shown for each product id; an unknown id gives 0, so the list stays empty and no
// row can be edited. The largest count equals kChannels, which keeps every row's bit inside
// m_editedRows.
int RowsOfModel(const std::string& id) {
  if (id == "K41R") return 16;
  if (id == "K42R") return 8;
  if (id == "K43R") return 4;
  return 0;
}

// Only the byte 1 reads YES: 0, 2 or any other value shows NO.
QString YesNo(std::uint8_t v) { return v == 1 ? QStringLiteral("YES") : QStringLiteral("NO"); }

// Keeps 0-9 and A-Z, turns a-z into upper case and drops everything else.
std::string TitleCharacters(const std::string& text) {
  std::string out;
  // Example: "cam-1a" becomes "CAM1A", with the hyphen dropped.
  for (char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
      out += c;
    else if (c >= 'a' && c <= 'z')
      out += static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Replaces only the first "%1" of the loaded string: "max %1" with 6 gives "max 6", and a string
// without it comes back unchanged.
std::string WithCount(unsigned id, int count) {
  const std::string text = LoadStr(id);
  const std::size_t at = text.find("%1");
  if (at == std::string::npos) return text;
  return text.substr(0, at) + std::to_string(count) + text.substr(at + 2);
}

}  // namespace

// ---- editor -----------------------------------------------------------------------------------

CCameraEditDlg::CCameraEditDlg(QWidget* parent) : ui::Window(parent) {
  setWindowTitle(QStringLiteral("Edit"));
  setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                 ~Qt::WindowCloseButtonHint);
  setFixedSize(372, 44);
  // One row: each label above its control.
  struct Column {
    const char* label;
    int x, width;
  };
  // Each column's x and width place both its label in the top line and its control in the second,
  // so moving a column moves both.
  const Column columns[] = {{"NO.", 4, 28},  {"TITLE", 36, 62}, {"BR", 102, 28},  {"CT", 134, 28},
                            {"ST", 166, 28}, {"HUE", 198, 28},  {"COV", 230, 54}, {"REC", 288, 54}};
  for (const Column& c : columns)
    (new QLabel(Text(c.label), this))->setGeometry(c.x, 2, c.width, 16);
  auto* no = new QLabel(this);
  no->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  no->setAlignment(Qt::AlignCenter);
  no->setGeometry(columns[0].x, 20, columns[0].width, 20);
  AddControl(IDC_EDIT_NO, no);
  auto* title = new QLineEdit(this);
  title->setAlignment(Qt::AlignCenter);
  title->setGeometry(columns[1].x, 20, columns[1].width, 20);
  AddControl(IDC_EDIT_TITLE, title);
  // The four numeric boxes take columns 2 to 5 in order: brightness, contrast, saturation and hue.
  const int numberIds[] = {IDC_EDIT_BR, IDC_EDIT_CT, IDC_EDIT_ST, IDC_EDIT_HUE};
  for (int i = 0; i < 4; ++i) {
    auto* e = new ui::DigitEdit(this);
    e->setAlignment(Qt::AlignCenter);
    e->setGeometry(columns[2 + i].x, 20, columns[2 + i].width, 20);
    AddControl(numberIds[i], e);
  }
  for (int id : {IDC_EDIT_COV, IDC_EDIT_REC}) {
    auto* list = new ui::DropList(this);
    // List index 0 is NO and 1 is YES, so a stored byte is used directly as the selection and is
    // read back the same way.
    list->AddString(QStringLiteral("NO"));
    list->AddString(QStringLiteral("YES"));
    const Column& c = columns[id == IDC_EDIT_COV ? 6 : 7];
    list->setGeometry(c.x, 20, c.width, 20);
    AddControl(id, list);
  }
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(346, 3, 24, 38);
  ok->setDefault(true);
  AddControl(plat::IDOK, ok);
  OnCommand(plat::IDOK, [this] { OnOK(); });
  // After a typed change, each numeric box re-clamps its own field through OnChangeNumber.
  connect(Item<QLineEdit>(IDC_EDIT_BR), &QLineEdit::textEdited, this,
          [this] { OnChangeNumber(IDC_EDIT_BR, m_nBrightness); });
  connect(Item<QLineEdit>(IDC_EDIT_CT), &QLineEdit::textEdited, this,
          [this] { OnChangeNumber(IDC_EDIT_CT, m_nContrast); });
  connect(Item<QLineEdit>(IDC_EDIT_ST), &QLineEdit::textEdited, this,
          [this] { OnChangeNumber(IDC_EDIT_ST, m_nSaturation); });
  connect(Item<QLineEdit>(IDC_EDIT_HUE), &QLineEdit::textEdited, this,
          [this] { OnChangeNumber(IDC_EDIT_HUE, m_nHue); });
  connect(title, &QLineEdit::textEdited, this, [this] { OnChangeTitle(); });
}

bool CCameraEditDlg::OnInitDialog() {
  // Starts from the row's stored title bytes, so an untouched title is saved back unchanged.
  m_strTitle = m_strInitTitle;
  UpdateData(false);
  return true;
}

bool CCameraEditDlg::UpdateData(bool save, bool checkTitle) {
  auto number = [&](int id, int& field) {
    auto* e = Item<QLineEdit>(id);
    if (!save) {
      const QString t = QString::number(field);
      // A box that already shows the value is left alone, so its caret does not jump to the end.
      if (e->text() != t) e->setText(t);
      return true;
    }
    bool ok = false;
    const int v = e->text().trimmed().toInt(&ok);
    // Text that is not a whole number, an empty box included, stops the read with a warning and
    // selects the box.
    if (!ok) {
      plat::MessageBox(Hwnd(), LoadStr(IDS_ENTER_INTEGER), "", plat::MB_OK | plat::MB_ICONWARNING);
      e->setFocus();
      e->selectAll();
      return false;
    }
    field = v;
    return true;
  };
  // filling_ counts nested fills. The Leave guard lowers it again on every return path, the early
  // false ones included, so the change handlers ignore only events raised while it is above zero.
  ++filling_;
  struct Leave {
    int& n;
    ~Leave() { --n; }
  } leave{filling_};
  if (!save) {
    Item<QLabel>(IDC_EDIT_NO)->setText(QString::fromStdString(m_strNo));
  }
  // The boxes are read in order and the first failing one ends the call, so later boxes, the title
  // and both lists are then not read.
  if (!number(IDC_EDIT_BR, m_nBrightness) || !number(IDC_EDIT_CT, m_nContrast) ||
      !number(IDC_EDIT_ST, m_nSaturation) || !number(IDC_EDIT_HUE, m_nHue)) {
    return false;
  }
  auto* title = Item<QLineEdit>(IDC_EDIT_TITLE);
  if (!save) {
    // The box takes at most a title's characters: a further key is refused without a word.
    title->setMaxLength(CameraPage::kTitleWidth);
    const QString t = ui::text::Decode(m_strTitle);
    if (title->text() != t) title->setText(t);
  } else if (checkTitle) {
    // A title left as it was shown keeps its bytes; an edited one is the recorder's bytes of
    // what the box shows, one byte a character.
    const QString t = title->text();
    if (t != ui::text::Decode(m_strTitle)) {
      const ui::text::Fit fit = ui::text::Check(t, CameraPage::kTitleWidth);
      if (fit != ui::text::Fit::Ok) {
        // A too-long title is reported with loaded string 61716, with the width put in for %1;
        // other failures use FitMessage.
        const std::string message = fit == ui::text::Fit::TooLong
                                        ? WithCount(61716, CameraPage::kTitleWidth)
                                        : ui::text::FitMessage(fit, CameraPage::kTitleWidth);
        plat::MessageBox(Hwnd(), message, "", plat::MB_OK | plat::MB_ICONWARNING);
        title->setFocus();
        return false;
      }
      m_strTitle = *ui::text::Encode(t);
    }
  }
  auto* cov = Item<ui::DropList>(IDC_EDIT_COV);
  auto* rec = Item<ui::DropList>(IDC_EDIT_REC);
  if (!save) {
    // A field of -1 shows no choice; on reading back, a negative index is what OnButtonEdit treats
    // as keeping the stored value.
    cov->SetCurSel(m_nCov);
    rec->SetCurSel(m_nRecord);
  } else {
    m_nCov = cov->GetCurSel();
    m_nRecord = rec->GetCurSel();
  }
  return true;
}

void CCameraEditDlg::OnChangeNumber(int id, int& field) {
  if (filling_) return;
  // Reads the current values without the title check, so typing a number never raises a title
  // message.
  UpdateData(true, false);
  std::string text;
  if (!digitedit::Typed(Item<QLineEdit>(id), text) || text.empty()) return;
  // At most three significant digits matter: anything longer is above 255.
  field = static_cast<int>(
      std::min(digitedit::Value(digitedit::WithoutLeadingZeros(text), 3, 255), 255ul));
  // Example: typing 300 stores 255, and this refill rewrites the box as 255.
  UpdateData(false);
}

void CCameraEditDlg::OnChangeTitle() {
  if (filling_) return;
  // Stores the number boxes first, so the refill below keeps any number typed before the title.
  UpdateData(true, false);
  auto* title = Item<QLineEdit>(IDC_EDIT_TITLE);
  if (ui::text::FirstUnstorable(title->text()) >= 0) {
    // A pasted line break, tab, NUL or character without a byte is refused as in every
    // recorder text, not dropped: the box shows the title it had.
    title->setText(ui::text::Decode(m_strTitle));
    title->setCursorPosition(static_cast<int>(m_strTitle.size()));
    plat::MessageBox(Hwnd(),
                     ui::text::FitMessage(ui::text::Fit::NotInCodePage, CameraPage::kTitleWidth),
                     "", plat::MB_OK | plat::MB_ICONWARNING);
    title->setFocus();
    return;
  }
  const std::string text = title->text().toStdString();
  // An emptied box changes nothing here; m_strTitle keeps its last value until OK reads the box.
  if (text.empty()) return;
  std::string kept = TitleCharacters(text);
  const bool tooLong = kept.size() > static_cast<std::size_t>(CameraPage::kTitleWidth);
  // Example: typing "abcdefg" keeps "ABCDEF" and shows a warning, with the seventh character
  // dropped.
  if (tooLong) kept.resize(CameraPage::kTitleWidth);
  m_strTitle = kept;
  UpdateData(false);
  // With one byte per character, the title's byte count is also the caret position at its end.
  title->setCursorPosition(static_cast<int>(m_strTitle.size()));
  if (tooLong) plat::MessageBox(Hwnd(), LoadStr(IDS_TITLE_TOO_LONG));
}

void CCameraEditDlg::OnOK() {
  // A failed check keeps the dialog open, with the focus on the box at fault.
  if (UpdateData(true)) EndDialog(plat::IDOK);
}

// ---- page ---------------------------------------------------------------------------------------

// The page's rows and title fields are those of the DVRLIVE layout.
static_assert(CameraPage::kChannels == static_cast<int>(sect::DvrLiveSection::kChannels) &&
              CameraPage::kTitleWidth == static_cast<int>(sect::DvrLiveSection::kTitleWidth));

CameraPage::CameraPage(QWidget* parent) : ui::PropertyPage(QStringLiteral("DVR"), parent) {}

ui::ReportList* CameraPage::List() const { return Item<ui::ReportList>(IDC_CAMERA_LIST); }

// strnlen is bounded by kTitleWidth because a full six-character title fills its slot with no NUL
// after it: "CAM1" gives 4 characters and "ABCDEF" gives 6.
std::string CameraPage::RowTitle(int row) const {
  const char* t = m_szTitle[row];
  return std::string(t, strnlen(t, kTitleWidth));
}

bool CameraPage::OnInitDialog() {
  auto* list = new ui::ReportList(this);
  list->setGeometry(0, 8, 310, 200);
  AddControl(IDC_CAMERA_LIST, list);
  auto* edit = new QPushButton(QStringLiteral("Edit"), this);
  edit->setGeometry(314, 170, 32, 30);
  edit->setAutoDefault(false);
  AddControl(IDC_CAMERA_EDIT, edit);
  OnCommand(IDC_CAMERA_EDIT, [this] { OnButtonEdit(); });
  list->onDoubleClick = [this](int) { OnButtonEdit(); };

  list->InsertColumn(0, QStringLiteral("NO."), 35);
  const int widths[] = {65, 30, 30, 30, 30, 40, 35};
  // The seven headers come from consecutive string ids starting at IDS_COL_TITLE, in the order in
  // which ShowRow fills columns 1 to 7.
  for (int c = 0; c < 7; ++c)
    list->InsertColumn(c + 1, Text(LoadStr(IDS_COL_TITLE + c)), widths[c]);

  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  // Without a recorder no rows are read or shown, and every array stays zero.
  const int rows = recorder ? RowsOfModel(recorder->Device().productId) : 0;
  if (recorder) {
    recorder->WithSections([&](const pagemodel::Sections& sections) {
      const std::uint8_t* live = sections.Data(SYSCFG_DVRLIVE);
      const std::uint8_t* rec = sections.Data(SYSCFG_DVRREC);
      // Only the model's rows are read; the rest of each array stays zero.
      for (int i = 0; i < rows; ++i) {
        const sect::CameraChannelValues v = sect::ReadCameraChannel(live, rec, i);
        std::copy(v.title.begin(), v.title.end(), m_szTitle[i]);
        m_byBrightness[i] = v.brightness;
        m_byContrast[i] = v.contrast;
        m_bySaturation[i] = v.saturation;
        m_byHue[i] = v.hue;
        m_byCov[i] = v.covert;
        m_byRecord[i] = v.recordEnable;
      }
    });
  }
  for (int i = 0; i < rows; ++i) {
    list->InsertItem(i, QString::asprintf("%2d", i + 1));
    ShowRow(i);
  }
  return ui::PropertyPage::OnInitDialog();
}

void CameraPage::ShowRow(int row) {
  ui::ReportList* list = List();
  list->SetItemText(row, 1, ui::text::Decode(RowTitle(row)));
  list->SetItemText(row, 2, QString::number(m_byBrightness[row]));
  list->SetItemText(row, 3, QString::number(m_byContrast[row]));
  list->SetItemText(row, 4, QString::number(m_bySaturation[row]));
  list->SetItemText(row, 5, QString::number(m_byHue[row]));
  list->SetItemText(row, 6, YesNo(m_byCov[row]));
  list->SetItemText(row, 7, YesNo(m_byRecord[row]));
}

void CameraPage::OnButtonEdit() {
  ui::ReportList* list = List();
  const int row = list ? list->GetSelectedRow() : -1;
  // No selection gives -1 and is reported as nothing to edit.
  if (row < 0 || row >= kChannels) {
    plat::MessageBox(Hwnd(), LoadStr(IDS_NO_ITEM_TO_EDIT));
    return;
  }
  CCameraEditDlg dlg(this);
  dlg.m_strNo = std::to_string(row + 1);
  dlg.m_nBrightness = m_byBrightness[row];
  dlg.m_nContrast = m_byContrast[row];
  dlg.m_nSaturation = m_bySaturation[row];
  dlg.m_nHue = m_byHue[row];
  dlg.m_strInitTitle = RowTitle(row);
  dlg.m_nCov = m_byCov[row];
  dlg.m_nRecord = m_byRecord[row];
  if (dlg.DoModal() != plat::IDOK) return;

  // Narrows the editor's int to a byte and raises m_bLiveChanged only when the byte differs, so an
  // OK with unchanged values sets no flag.
  auto store = [this](int value, std::uint8_t& field) {
    const auto v = static_cast<std::uint8_t>(value);
    if (v != field) {
      field = v;
      m_bLiveChanged = 1;
    }
  };
  store(dlg.m_nBrightness, m_byBrightness[row]);
  store(dlg.m_nContrast, m_byContrast[row]);
  store(dlg.m_nSaturation, m_bySaturation[row]);
  store(dlg.m_nHue, m_byHue[row]);
  if (dlg.m_strTitle != RowTitle(row)) {
    // The slot is zeroed before the copy, so a shorter title ends in NULs where RowTitle stops; at
    // most kTitleWidth bytes are copied.
    std::memset(m_szTitle[row], 0, kTitleWidth);
    std::memcpy(m_szTitle[row], dlg.m_strTitle.data(),
                std::min<std::size_t>(dlg.m_strTitle.size(), kTitleWidth));
    m_bLiveChanged = 1;
  }
  // A list left without a choice keeps the stored value.
  if (dlg.m_nCov >= 0) store(dlg.m_nCov, m_byCov[row]);
  // The record flag belongs to DVRREC, so it raises m_bRecordChanged instead of the live flag.
  if (dlg.m_nRecord >= 0 && static_cast<std::uint8_t>(dlg.m_nRecord) != m_byRecord[row]) {
    m_byRecord[row] = static_cast<std::uint8_t>(dlg.m_nRecord);
    m_bRecordChanged = 1;
  }
  // The flags are page-wide and not cleared here, so after an earlier change even an OK that
  // changed nothing marks its row; row 3, for example, sets bit 8 of m_editedRows.
  if (!m_bLiveChanged && !m_bRecordChanged) return;
  // APPLY sends it; the record keeps the recorder's values until the recorder took it.
  m_editedRows |= 1u << row;
  ShowRow(row);
}

sect::CameraChannelValues CameraPage::RowValues(int row) const {
  sect::CameraChannelValues v;
  // A row outside 0 to 15 gives default-constructed values.
  if (row < 0 || row >= kChannels) return v;
  std::copy(m_szTitle[row], m_szTitle[row] + kTitleWidth, v.title.begin());
  v.brightness = m_byBrightness[row];
  v.contrast = m_byContrast[row];
  v.saturation = m_bySaturation[row];
  v.hue = m_byHue[row];
  v.covert = m_byCov[row];
  v.recordEnable = m_byRecord[row];
  return v;
}

std::optional<std::string> CameraPage::EditState() const {
  // The editor's values live in the rows' members, which APPLY sends.
  std::optional<std::string> state = ui::PropertyPage::EditState();
  // When the base page gives no state, none is built.
  if (!state) return state;
  // The arrays are appended as raw bytes in a fixed order, followed by both flags and the
  // edited-row mask, so a changed row byte or flag changes the state string.
  state->append(reinterpret_cast<const char*>(m_szTitle), sizeof m_szTitle);
  state->append(reinterpret_cast<const char*>(m_byBrightness), sizeof m_byBrightness);
  state->append(reinterpret_cast<const char*>(m_byContrast), sizeof m_byContrast);
  state->append(reinterpret_cast<const char*>(m_bySaturation), sizeof m_bySaturation);
  state->append(reinterpret_cast<const char*>(m_byHue), sizeof m_byHue);
  state->append(reinterpret_cast<const char*>(m_byRecord), sizeof m_byRecord);
  state->append(reinterpret_cast<const char*>(m_byCov), sizeof m_byCov);
  ui::AddToState(*state, std::to_string(m_bLiveChanged));
  ui::AddToState(*state, std::to_string(m_bRecordChanged));
  ui::AddToState(*state, std::to_string(m_editedRows));
  return state;
}
