// The property sheet layer: pages made on first activation, refusing pages, data exchange,
// change handlers for the operator's edits only, and the page controls.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/MessageBoxRecorder.h"
#include "ui/Controls.h"
#include "ui/PropertySheet.h"

namespace {

// A page that counts its initialisations, activations and edits to control 1001. It exchanges port
// (1..9999) with control 1001 and name (at most 16) with control 1002, and it can be told to
// refuse being left.
class CountingPage : public ui::PropertyPage {
 public:
  explicit CountingPage(const char* caption) : ui::PropertyPage(QString::fromLatin1(caption)) {}
  // The tests read these counters; refuse makes OnKillActive fail.
  int inits = 0, setActive = 0, changes = 0;
  bool refuse = false;
  int port = 80;
  std::string name = "admin";
  // Runs once per page window: it adds the two edits under their ids and a change handler on 1001,
  // then calls the base, which the tests show fills the edits from port and name.
  bool OnInitDialog() override {
    ++inits;
    auto* edit = new QLineEdit(this);
    AddControl(1001, edit);
    AddControl(1002, new QLineEdit(this));
    OnChange(1001, [this] { ++changes; });
    return ui::PropertyPage::OnInitDialog();
  }
  // Both directions use this one mapping: filling writes port and name into the edits, and reading
  // parses them and checks them against these limits.
  void DoDataExchange(ui::DataExchange& dx) override {
    dx.Number(1001, port, 1, 9999);
    dx.Text(1002, name, 16);
  }
  bool OnSetActive() override {
    ++setActive;
    return true;
  }
  // The refuse flag is checked first; otherwise the base check decides, and the later test shows
  // it fails for a port out of range.
  bool OnKillActive() override { return !refuse && ui::PropertyPage::OnKillActive(); }
};

// Page a is made by Create, page b by its first activation, and page c is never activated.
TEST(PropertySheet, PageWindowsAreMadeOnFirstActivationOnly) {
  CountingPage a("A"), b("B"), c("C");
  {
    ui::PropertySheet sheet(QStringLiteral("S"));
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    sheet.AddPage(&c);
    EXPECT_FALSE(a.HasWindow());
    // Create makes the first page's window, which is why a.inits is already 1 at every step.
    sheet.Create();
    // Activation order -> how often each page was initialised and activated.
    struct Step {
      int page;
      int initsA, initsB, initsC;
    } steps[] = {{1, 1, 1, 0}, {0, 1, 1, 0}, {1, 1, 1, 0}, {0, 1, 1, 0}};
    for (const Step& s : steps) {
      ASSERT_TRUE(sheet.SetActivePage(s.page));
      EXPECT_EQ(a.inits, s.initsA);
      EXPECT_EQ(b.inits, s.initsB);
      EXPECT_EQ(c.inits, s.initsC);
    }
    EXPECT_TRUE(a.HasWindow());
    EXPECT_TRUE(b.HasWindow());
    EXPECT_FALSE(c.HasWindow());
    // OnSetActive runs on each activation, unlike OnInitDialog.
    EXPECT_EQ(b.setActive, 2);
  }
  // The pages outlive the sheet that showed them.
  EXPECT_TRUE(a.HasWindow());
}

TEST(PropertySheet, ARefusingPageStaysActive) {
  // Message boxes are recorded instead of shown, so the range refusal can be counted.
  MessageBoxRecorder boxes;
  CountingPage a("A"), b("B");
  ui::PropertySheet sheet(QStringLiteral("S"));
  sheet.AddPage(&a);
  sheet.AddPage(&b);
  sheet.Create();
  a.refuse = true;
  // Leaving page 0 is refused, so page 1 is never activated and gets no window.
  EXPECT_FALSE(sheet.SetActivePage(1));
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  EXPECT_FALSE(b.HasWindow());
  a.refuse = false;
  // A value outside its range refuses too, with a message, and keeps the page.
  a.Item<QLineEdit>(1001)->setText(QStringLiteral("10000"));
  EXPECT_FALSE(sheet.SetActivePage(1));
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  // This is the only message: the plain refusal above showed none.
  EXPECT_EQ(boxes.Texts().size(), 1u);
  a.Item<QLineEdit>(1001)->setText(QStringLiteral("8080"));
  EXPECT_TRUE(sheet.SetActivePage(1));
  // The switch that succeeded read the edit back into port.
  EXPECT_EQ(a.port, 8080);
}

TEST(PropertySheet, FillingRunsNoChangeHandlerButAnEditDoes) {
  CountingPage a("A");
  ui::PropertySheet sheet(QStringLiteral("S"));
  sheet.AddPage(&a);
  sheet.Create();
  // Create filled the edit from the default port of 80.
  EXPECT_EQ(a.Item<QLineEdit>(1001)->text(), QStringLiteral("80"));
  EXPECT_EQ(a.changes, 0);
  a.port = 81;
  // Filling from code with 81, and the setText from code after it, leave the change counter at 0.
  a.UpdateData(false);
  a.Item<QLineEdit>(1001)->setText(QStringLiteral("82"));
  EXPECT_EQ(a.changes, 0);
  // Typing a key counts as one change.
  QTest::keyClicks(a.Item<QLineEdit>(1001), QStringLiteral("3"));
  EXPECT_EQ(a.changes, 1);
}

TEST(PropertySheet, DataExchangeChecksLengthsAndRanges) {
  MessageBoxRecorder boxes;
  CountingPage a("A");
  ui::PropertySheet sheet(QStringLiteral("S"));
  sheet.AddPage(&a);
  sheet.Create();
  // 1 and 9999 are the ends of the range, and the 16-letter name is at its limit; a port of 0,
  // 10000 or -5, one with a letter, or an empty one is refused.
  struct Case {
    const char* port;
    const char* name;
    bool ok;
  } cases[] = {
      {"1", "", true},    {"9999", "abcdefghijklmnop", true},
      {"0", "x", false},  {"10000", "x", false},
      {"-5", "x", false}, {"12a", "x", false},
      {"", "x", false},
  };
  for (const Case& c : cases) {
    a.Item<QLineEdit>(1001)->setText(QString::fromLatin1(c.port));
    a.Item<QLineEdit>(1002)->setText(QString::fromLatin1(c.name));
    EXPECT_EQ(a.UpdateData(true), c.ok) << c.port << " " << c.name;
  }
  // Filling set the edit's limit; a longer text from code still fails the check.
  EXPECT_EQ(a.Item<QLineEdit>(1002)->maxLength(), 16);
}

// A page with a control of each kind the pages use, and a window of its own over it.
class ControlsPage : public ui::PropertyPage {
 public:
  ControlsPage() : ui::PropertyPage(QStringLiteral("Controls")) {}
  QLineEdit* edit = nullptr;
  QCheckBox* check = nullptr;
  QComboBox* combo = nullptr;
  QSpinBox* spin = nullptr;
  ui::DateTimePicker* picker = nullptr;
  QPlainTextEdit* plain = nullptr;
  QTextEdit* rich = nullptr;
  QSlider* slider = nullptr;
  ui::ReportList* list = nullptr;
  QLineEdit* popupEdit = nullptr;
  // When false, EditState returns nullopt, which EditsSinceSnapshot reports as Unknown.
  bool tells = true;
  std::optional<std::string> EditState() const override {
    return tells ? ui::PropertyPage::EditState() : std::nullopt;
  }
  bool OnInitDialog() override {
    edit = new QLineEdit(QStringLiteral("a"), this);
    check = new QCheckBox(this);
    combo = new QComboBox(this);
    combo->addItems({QStringLiteral("x"), QStringLiteral("y")});
    combo->setEditable(true);
    spin = new QSpinBox(this);
    picker = new ui::DateTimePicker(this);
    picker->SetFormat(QStringLiteral("HH : mm"));
    // The picker starts at 3:04, which the picker case sets back.
    picker->SetTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4)));
    plain = new QPlainTextEdit(this);
    rich = new QTextEdit(this);
    slider = new QSlider(this);
    list = new ui::ReportList(this);
    list->InsertColumn(0, QStringLiteral("No"), 40);
    list->InsertItem(0, QStringLiteral("1"));
    list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    // A dialog of the page's own, holding its own edit; changes in that edit must not count as
    // edits of the page.
    auto* popup = new QDialog(this);
    popupEdit = new QLineEdit(popup);
    return ui::PropertyPage::OnInitDialog();
  }
};

// The edit state follows the value of every kind of control (a change is an edit, the value set
// back is none), not what a window of the page's own shows; a page that cannot tell is Unknown,
// one without a window holds nothing.
TEST(PropertySheet, TheEditStateFollowsEveryKindOfControl) {
  // other is added first and becomes the shown page, so page has no window until it is activated.
  ControlsPage page, other;
  ui::PropertySheet sheet(QStringLiteral("S"));
  sheet.AddPage(&other);
  sheet.AddPage(&page);
  sheet.Create();
  EXPECT_EQ(page.EditsSinceSnapshot(), ui::PropertyPage::Edits::None) << "no window";
  ASSERT_TRUE(sheet.SetActivePage(&page));
  using Edits = ui::PropertyPage::Edits;
  struct Case {
    const char* name;
    std::function<void()> change, back;
  };
  ControlsPage& p = page;
  // Each case changes one control and then sets it back to its starting value; because values are
  // compared with the snapshot, setting one back returns the state to None.
  const Case cases[] = {
      {"edit", [&] { p.edit->setText("b"); }, [&] { p.edit->setText("a"); }},
      {"check", [&] { p.check->setChecked(true); }, [&] { p.check->setChecked(false); }},
      {"combo choice", [&] { p.combo->setCurrentIndex(1); }, [&] { p.combo->setCurrentIndex(0); }},
      {"combo text", [&] { p.combo->setEditText("z"); }, [&] { p.combo->setEditText("x"); }},
      {"spin", [&] { p.spin->setValue(5); }, [&] { p.spin->setValue(0); }},
      {"picker", [&] { p.picker->setTime(QTime(5, 6)); }, [&] { p.picker->setTime(QTime(3, 4)); }},
      {"plain text", [&] { p.plain->setPlainText("t"); }, [&] { p.plain->clear(); }},
      {"rich text", [&] { p.rich->setPlainText("t"); }, [&] { p.rich->clear(); }},
      {"slider", [&] { p.slider->setValue(7); }, [&] { p.slider->setValue(0); }},
      {"list text", [&] { p.list->SetItemText(0, 0, "2"); },
       [&] { p.list->SetItemText(0, 0, "1"); }},
      {"list check", [&] { p.list->topLevelItem(0)->setCheckState(0, Qt::Checked); },
       [&] { p.list->topLevelItem(0)->setCheckState(0, Qt::Unchecked); }},
      {"list row", [&] { p.list->InsertItem(1, "2"); }, [&] { p.list->DeleteItem(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page.EditsSinceSnapshot(), Edits::None);
    c.change();
    EXPECT_EQ(page.EditsSinceSnapshot(), Edits::Some);
    c.back();
    EXPECT_EQ(page.EditsSinceSnapshot(), Edits::None);
  }
  // popupEdit lives in the page's own dialog, so its text is not part of the edit state.
  page.popupEdit->setText("elsewhere");
  EXPECT_EQ(page.EditsSinceSnapshot(), Edits::None);
  // A new snapshot makes the values shown now the unedited ones.
  page.edit->setText("b");
  page.TakeEditSnapshot();
  EXPECT_EQ(page.EditsSinceSnapshot(), Edits::None);
  page.tells = false;
  EXPECT_EQ(page.EditsSinceSnapshot(), Edits::Unknown);
}

TEST(PageControls, Ipv4AddressesParseStrictly) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t value;
  } cases[] = {
      {"127.0.0.1", true, 0x7F000001u},
      {"255.255.255.255", true, 0xFFFFFFFFu},
      {"0.0.0.0", true, 0},
      {"256.1.1.1", false, 0},
      {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},
      {"1..3.4", false, 0},
      {"a.b.c.d", false, 0},
      {"1.2.3.1000", false, 0},
  };
  for (const Case& c : cases) {
    // v is checked only when the parse succeeds.
    std::uint32_t v = 0;
    EXPECT_EQ(ui::ParseIpv4(QString::fromLatin1(c.text), v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  ui::IpAddressEdit edit;
  int edits = 0;
  edit.onChanged = [&] { ++edits; };
  // Setting the address from code does not call onChanged.
  edit.SetAddress(10, 0, 0, 1);
  std::uint32_t v = 0;
  // GetAddress returns how many fields are filled, here all 4.
  EXPECT_EQ(edit.GetAddress(v), 4);
  EXPECT_EQ(v, 0x0A000001u);
  EXPECT_EQ(edits, 0);
  edit.setText(QStringLiteral("10.0."));
  // "10.0." has two filled fields, and v then reads 0.
  EXPECT_EQ(edit.GetAddress(v), 2);
  EXPECT_EQ(v, 0u);
}

TEST(PageControls, DropListKeepsNoSelectionAndReportsPicksOnly) {
  ui::DropList list;
  int picks = 0;
  list.onSelChange = [&](int) { ++picks; };
  // The selection is cleared after the first string, and adding a second string keeps it cleared.
  list.AddString(QStringLiteral("custom"));
  list.SetCurSel(-1);
  list.AddString(QStringLiteral("dyndns"));
  EXPECT_EQ(list.GetCurSel(), -1);
  // SetCurSel returns the new index on success, and -1 for index 7, which is past the two items.
  EXPECT_EQ(list.SetCurSel(1), 1);
  EXPECT_EQ(list.SetCurSel(7), -1);
  // None of the selections made from code reached onSelChange.
  EXPECT_EQ(picks, 0);
}

TEST(PageControls, ReportListRows) {
  ui::ReportList list;
  list.InsertColumn(0, QStringLiteral("No"), 40);
  list.InsertColumn(1, QStringLiteral("Mail"), 200);
  // Inserting at 5 into an empty list puts the row at 0.
  EXPECT_EQ(list.InsertItem(5, QStringLiteral("1")), 0);
  // Inserting at 0 moves the earlier row to row 1.
  EXPECT_EQ(list.InsertItem(0, QStringLiteral("0")), 0);
  EXPECT_TRUE(list.SetItemText(1, 1, QStringLiteral("a@b")));
  // Row 2 does not exist while there are two rows.
  EXPECT_FALSE(list.SetItemText(2, 1, QStringLiteral("x")));
  EXPECT_EQ(list.GetItemText(1, 1), QStringLiteral("a@b"));
  EXPECT_EQ(list.GetSelectedRow(), -1);
  list.SelectRow(1);
  EXPECT_EQ(list.GetSelectedRow(), 1);
  EXPECT_TRUE(list.DeleteItem(0));
  // Deleting row 0 leaves one row, so row 3 is out of range.
  EXPECT_EQ(list.GetItemCount(), 1);
  EXPECT_FALSE(list.DeleteItem(3));
}

// onSelChanging is asked before each change, whether it comes from SelectItem or a click, and
// returning false keeps the old item.
TEST(PageControls, TreeSelectionCanBeRefusedAndCodeSelectsLikeAClick) {
  ui::SelectTree tree;
  auto* a = new QTreeWidgetItem(QStringList(QStringLiteral("a")));
  auto* b = new QTreeWidgetItem(QStringList(QStringLiteral("b")));
  tree.addTopLevelItem(a);
  tree.addTopLevelItem(b);
  bool allow = true;
  int asked = 0, changed = 0;
  tree.onSelChanging = [&](QTreeWidgetItem*, QTreeWidgetItem*) {
    ++asked;
    return allow;
  };
  tree.onSelChanged = [&](QTreeWidgetItem*) { ++changed; };
  // Selecting a when nothing is selected asks once and reports one change.
  EXPECT_TRUE(tree.SelectItem(a));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(changed, 1);
  allow = false;
  EXPECT_FALSE(tree.SelectItem(b));
  EXPECT_EQ(tree.SelectedItem(), a);
  // The refusal keeps the items' selected flags too, not only SelectedItem.
  EXPECT_TRUE(a->isSelected());
  EXPECT_FALSE(b->isSelected());
  EXPECT_EQ(changed, 1);
  // A click is refused the same way.
  tree.resize(200, 200);
  // The tree is sized and shown so that item rectangles are laid out for the click positions.
  tree.show();
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(b).center());
  EXPECT_EQ(tree.SelectedItem(), a);
  EXPECT_FALSE(b->isSelected());
  allow = true;
  // The same click, now allowed, moves the selection to b.
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(b).center());
  EXPECT_EQ(tree.SelectedItem(), b);
  EXPECT_TRUE(b->isSelected());
}

}  // namespace
