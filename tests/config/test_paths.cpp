// The folder picker over a temporary tree and a fake mount table, the "File Path" page and
// the paths the sheet stores on Apply.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "config/DlgGetPath.h"
#include "config/FileDialogs.h"
#include "config/MountTable.h"
#include "config/MySystemDialog.h"
#include "config/RecordPage.h"
#include "core/SettingINI.h"
#include "engine/AppRecord.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "session/RecorderIdentityStore.h"
#include "tests/config/page_model_fixture.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"

namespace {

// The table has eleven lines and the last has too few fields, so only ten mounts are expected. The
// \040 escape in a mount point is read back as a space. The server name is the text before the
// colon or between the leading slashes, with any part before an @ dropped.
TEST(MountTable, ParseAndClassify) {
  const std::string table =
      "/dev/sda1 / ext4 rw 0 0\n"
      "proc /proc proc rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "/dev/sdb1 /media/alice/USB\\040STICK vfat rw 0 0\n"
      "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
      "fileserver:/export/home /mnt/nfs nfs4 rw 0 0\n"
      "//NAS/Public /mnt/public cifs rw 0 0\n"
      "bob@box:/srv /home/bob/box fuse.sshfs rw 0 0\n"
      "tmpfs /scratch tmpfs rw 0 0\n"
      "/dev/sda2 /home ext4 rw 0 0\n"
      "short line\n";
  const auto mounts = ParseMountTable(table);
  ASSERT_EQ(mounts.size(), 10u);
  EXPECT_EQ(mounts[3].mountPoint, "/media/alice/USB STICK");
  // The two tmpfs rows differ: the one on /run gets -1 and the one on /scratch gets PATHPIC_RAM.
  // So the mount point decides along with the file system type. The root and the ext4 /home row
  // get -1 too, so they get no mount picture.
  const std::pair<int, std::string> expected[] = {{-1, ""},
                                                  {-1, ""},
                                                  {-1, ""},
                                                  {PATHPIC_REMOVABLE, ""},
                                                  {PATHPIC_OPTICAL, ""},
                                                  {PATHPIC_NETWORK, "fileserver"},
                                                  {PATHPIC_NETWORK, "NAS"},
                                                  {PATHPIC_NETWORK, "box"},
                                                  {PATHPIC_RAM, ""},
                                                  {-1, ""}};
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    EXPECT_EQ(MountPicture(mounts[i]), expected[i].first) << mounts[i].mountPoint;
    EXPECT_EQ(NetworkServer(mounts[i]), expected[i].second) << mounts[i].mountPoint;
  }
}

// Names in capitals get a capital first letter and lower case after it, and "A_B" becomes "A_b",
// so an underscore does not start a new word. Mixed-case names, digits, "C:", "/" and the empty
// name come back unchanged.
TEST(FolderPicker, FormatItemName) {
  const std::pair<const char*, const char*> cases[] = {
      {"WINDOWS", "Windows"}, {"TEMP", "Temp"}, {"Program Files", "Program Files"},
      {"C:", "C:"},           {"/", "/"},       {"2024", "2024"},
      {"A_B", "A_b"},         {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(CDlgGetPath::FormatItemName(in), out) << in;
}

// Builds a home tree of three folders and one file in a temporary folder, then writes a mount
// table with one NFS mount whose mount point lies inside that home tree. The dialog's static
// mount-table file and home folder point at these. They outlive each dialog, so TearDown clears
// them.
class PickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_ / "home";
    for (const char* d : {"home/TEMP", "home/Docs/Sub", "home/empty"})
      std::filesystem::create_directories(dir_ / d);
    // Home later lists three children, so this plain file is not shown in the tree.
    TempDir::Write(dir_ / "home/file.txt", "x");
    TempDir::Write(dir_ / "mounts",
                   "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/USB "
                   "vfat rw 0 0\n/dev/sr0 /media/cd iso9660 ro 0 0\n"
                   "server1:/x " +
                       dir_.path() +
                       "/home/Docs nfs rw 0 0\n//SERVER2/data /mnt/share cifs rw 0 0\n"
                       "tmpfs /mnt/ram tmpfs rw 0 0\n");
    CDlgGetPath::SetMountTableFile(dir_ / "mounts");
    CDlgGetPath::SetHomeFolder(home_);
  }
  void TearDown() override {
    CDlgGetPath::SetMountTableFile("");
    CDlgGetPath::SetHomeFolder("");
  }
  // Runs the dialog, doing `act` inside its modal loop; answers the end code.
  int Run(CDlgGetPath& dlg, const std::function<void()>& act) {
    // The zero-delay timer fires only once DoModal's loop runs, so `act` works on the shown
    // dialog. The reference captures hold because DoModal blocks until the dialog ends. If `act`
    // leaves the dialog open, it is cancelled, so the test cannot hang.
    QTimer::singleShot(0, &dlg, [&] {
      act();
      if (dlg.isVisible()) dlg.Command(plat::IDCANCEL);
    });
    return dlg.DoModal();
  }
  // Matches the shown text, which has been through FormatItemName, so the folder TEMP is found as
  // "Temp".
  static QTreeWidgetItem* Child(QTreeWidgetItem* parent, const char* text) {
    for (int i = 0; i < parent->childCount(); ++i) {
      if (parent->child(i)->text(0) == QLatin1String(text)) return parent->child(i);
    }
    return nullptr;
  }
  TempDir dir_{"picker"};
  std::string home_;
};

TEST_F(PickerTest, RootsLazyExpansionAndThePickedPath) {
  CDlgGetPath dlg;
  // The start path does not exist, so nothing is selected at the start and the roots are seen as
  // built.
  dlg.SetPath("/nowhere/at/all");
  std::string picked;
  const int end = Run(dlg, [&] {
    ui::SelectTree* tree = dlg.Tree();
    std::vector<std::pair<std::string, int>> roots;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      roots.emplace_back(tree->topLevelItem(i)->text(0).toStdString(),
                         CDlgGetPath::ItemPicture(tree->topLevelItem(i)));
    }
    // The roots are "/", the home folder, then each mount in table order, leaving out the root
    // row, which "/" already covers. The NFS mount inside home gets its own root. Network
    // Neighborhood comes last. The picture numbers are only compared with ItemPicture.
    const std::vector<std::pair<std::string, int>> expected = {{"/", 3},
                                                               {home_, 3},
                                                               {"/media/USB", 2},
                                                               {"/media/cd", 5},
                                                               {home_ + "/Docs", 4},
                                                               {"/mnt/share", 4},
                                                               {"/mnt/ram", 6},
                                                               {"Network Neighborhood", 7}};
    EXPECT_EQ(roots, expected);
    QTreeWidgetItem* home = tree->topLevelItem(1);
    EXPECT_EQ(home->childCount(), 0);  // read on first expansion
    home->setExpanded(true);
    // Three children, not four: expanding reads folders only, so file.txt does not appear.
    ASSERT_EQ(home->childCount(), 3);
    // In name order regardless of case, shown through FormatItemName.
    EXPECT_EQ(home->child(0)->text(0), "Docs");
    EXPECT_EQ(home->child(1)->text(0), "empty");
    EXPECT_EQ(home->child(2)->text(0), "Temp");
    QTreeWidgetItem* empty = Child(home, "empty");
    ASSERT_NE(empty, nullptr);
    empty->setExpanded(true);
    EXPECT_EQ(empty->childCount(), 0);
    // An empty folder loses its expand indicator once it has been read.
    EXPECT_EQ(empty->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
    // The network: servers cannot be taken, their shares can.
    QTreeWidgetItem* network = dlg.NetworkRoot();
    tree->SelectItem(network);
    EXPECT_FALSE(dlg.GetDlgItem(plat::IDOK)->isEnabled());
    network->setExpanded(true);
    // "SERVER2" from the cifs row is shown as "Server2", while the lower-case "server1" stays as
    // it is.
    QTreeWidgetItem* server = Child(network, "Server2");
    ASSERT_NE(server, nullptr);
    ASSERT_NE(Child(network, "server1"), nullptr);
    tree->SelectItem(server);
    EXPECT_FALSE(dlg.GetDlgItem(plat::IDOK)->isEnabled());
    EXPECT_EQ(CDlgGetPath::ItemPicture(server), 9);
    // The server already holds its one share before it is expanded, unlike the lazily read
    // folders.
    ASSERT_EQ(server->childCount(), 1);
    server->setExpanded(true);
    tree->SelectItem(server->child(0));
    EXPECT_TRUE(dlg.GetDlgItem(plat::IDOK)->isEnabled());
    // The share's path is its mount point with a trailing slash.
    EXPECT_EQ(dlg.GetItemPath(server->child(0)), "/mnt/share/");
    tree->SelectItem(Child(home, "Temp"));
    dlg.Command(plat::IDOK);
  });
  EXPECT_EQ(end, plat::IDOK);
  // The result uses the on-disk name TEMP, not the shown "Temp", plus a trailing slash.
  EXPECT_EQ(dlg.GetPath(), home_ + "/TEMP/");
}

// "docs/SUB" matches case-insensitively and returns the on-disk case with a slash, giving
// "/Docs/Sub/". A path that does not exist, and "/", come back exactly as given.
TEST_F(PickerTest, OpensWithTheStartPathSelected) {
  const struct {
    std::string start;
    std::string returned;
  } cases[] = {
      {home_ + "/docs/SUB", home_ + "/Docs/Sub/"}, {"/nowhere/x", "/nowhere/x"}, {"/", "/"}};
  for (const auto& c : cases) {
    CDlgGetPath dlg;
    dlg.SetPath(c.start);
    Run(dlg, [&] { dlg.Command(plat::IDOK); });
    EXPECT_EQ(dlg.GetPath(), c.returned) << c.start;
  }
  CDlgGetPath dlg;
  dlg.SetPath(home_ + "/Docs/Sub");
  Run(dlg, [&] {
    QTreeWidgetItem* sel = dlg.Tree()->SelectedItem();
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->text(0), "Sub");
    // Opening on a start path selects its item and expands that item's parent, so the selection is
    // visible.
    EXPECT_TRUE(sel->parent()->isExpanded());
  });
}

// Installs an AppRecord as the global app and swaps in a folder picker and a file-open function.
// Both log their start folder or filter and answer with `answer_`. An empty `answer_` acts as a
// cancel. TearDown puts the previous functions back.
class PathPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<AppRecord>();
    g_lpApp = app_.get();
    app_->fl_DpiScale = 1.0f;
    app_->CSettingINI.m_strProgramPath.Set(dir_.Folder());
    plat::SetProgramFolder(dir_.Folder());
    // Returns 0 and leaves `chosen` untouched when `answer_` is empty, which is a cancelled pick.
    previousPicker_ =
        SetFolderPickerFunction([this](QWidget*, const std::string& start, std::string& chosen) {
          starts_.push_back(start);
          if (answer_.empty()) return 0;
          chosen = answer_;
          return 1;
        });
    // Unlike the folder picker, this writes `chosen` even on a cancel; the 0 it returns marks the
    // cancel.
    previousOpen_ = SetFileOpenFunction(
        [this](QWidget*, const std::string& filter, const std::string&, std::string& chosen) {
          filters_.push_back(filter);
          chosen = answer_;
          return answer_.empty() ? 0 : 1;
        });
  }
  void TearDown() override {
    SetFolderPickerFunction(previousPicker_);
    SetFileOpenFunction(previousOpen_);
    g_lpApp = nullptr;
  }

  // The settings sheet of a K40R opened on its path page, the record path "/old/rec/";
  // null (and a failure) if the page cannot be shown.
  std::unique_ptr<MySystemDialog> OpenPathPage() {
    // The model is set before the sheet is built. The page's rows depend on it, and K40R shows the
    // alarm-sound row, as the next test checks.
    RecorderIdentityStore(*app_).SetProductID("K40R");
    auto sheet = std::make_unique<MySystemDialog>();
    // Set before CreateSheet so the page opens on "/old/rec/" and the picker starts there.
    sheet->m_FilePathPage.m_strRecordPath = "/old/rec/";
    sheet->CreateSheet(nullptr, QRect(0, 0, 1920, 1080));
    if (!sheet->SetActivePage(&sheet->m_FilePathPage)) {
      ADD_FAILURE() << "the path page is not shown";
      return nullptr;
    }
    return sheet;
  }
  TempDir dir_{"paths"};
  std::unique_ptr<AppRecord> app_;
  std::string answer_;
  std::vector<std::string> starts_, filters_;
  FolderPickerFunction previousPicker_;
  FileOpenFunction previousOpen_;
};

// K42R shows the alarm-sound row only when the device table holds type 19. With no device, or with
// type 5, the row stays hidden. K40R and K45R show it without any device.
TEST(PathPage, AlarmSoundRowByModelAndDeviceTable) {
  struct Case {
    const char* model;
    int deviceType;  // -1: none
    bool shown;
  } cases[] = {{"K42R", -1, false},
               {"K42R", 19, true},
               {"K42R", 5, false},
               {"K40R", -1, true},
               {"K45R", -1, true}};
  for (const Case& c : cases) {
    TestPageModel model;
    model.Connect(c.model);
    if (c.deviceType >= 0)
      model.devices.Add(0, 0, static_cast<std::uint8_t>(c.deviceType), CDF_VIDEO);
    QWidget host;
    RecordPage page;
    page.CreatePage(&host);
    for (int id : {IDC_PATH_ALARMWAV_LABEL, IDC_PATH_ALARMWAV, IDC_PATH_MODIFY_ALARMWAV}) {
      // This checks isHidden and not isVisible: the host is never shown, so isVisible would be
      // false for every row.
      EXPECT_EQ(!page.GetDlgItem(id)->isHidden(), c.shown) << c.model << " " << c.deviceType;
    }
  }
}

TEST_F(PathPageTest, ModifyTypingAndApplyStoresThePaths) {
  const std::unique_ptr<MySystemDialog> opened = OpenPathPage();
  ASSERT_TRUE(opened);
  MySystemDialog& sheet = *opened;
  RecordPage& page = sheet.m_FilePathPage;
  // `answer_` is still empty, so the picker cancels. The picker still gets the current path as its
  // start.
  page.Command(IDC_PATH_MODIFY_RECORD);  // cancelled: unchanged
  EXPECT_EQ(page.m_strRecordPath, "/old/rec/");
  EXPECT_EQ(starts_, std::vector<std::string>{"/old/rec/"});
  answer_ = dir_ / "Rec TEMP/";
  page.Command(IDC_PATH_MODIFY_RECORD);
  // A picked folder goes straight into the edit box, exactly as picked.
  EXPECT_EQ(page.Item<QLineEdit>(IDC_PATH_RECORD)->text().toStdString(), answer_);
  answer_ = dir_ / "alarm.wav";
  page.Command(IDC_PATH_MODIFY_ALARMWAV);
  EXPECT_EQ(filters_, std::vector<std::string>{"WAV files (*.wav)"});
  QLineEdit* snapshot = page.Item<QLineEdit>(IDC_PATH_SNAPSHOT);
  snapshot->setText(QString::fromStdString(dir_ / "snaps"));
  // setText does not emit textEdited, so the signal is sent by hand to act as typing, which is
  // what updates the member.
  emit snapshot->textEdited(snapshot->text());  // typed
  EXPECT_EQ(page.m_strSnapshotPath, dir_ / "snaps");
  // Apply writes the three keys and makes the folders. The record folder is made without its
  // trailing slash.
  sheet.OnClickApply();
  EXPECT_EQ(sheet.LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
  const std::string ini = app_->CSettingINI.SettingFilePath();
  EXPECT_EQ(plat::GetPrivateProfileString("Ovistra", "Record Path", "", ini), dir_ / "Rec TEMP/");
  EXPECT_EQ(plat::GetPrivateProfileString("Ovistra", "Snapshot Path", "", ini), dir_ / "snaps");
  EXPECT_EQ(plat::GetPrivateProfileString("Ovistra", "Trigger Wav Path", "", ini),
            dir_ / "alarm.wav");
  EXPECT_TRUE(plat::DirectoryExists(dir_ / "Rec TEMP"));
  EXPECT_TRUE(plat::DirectoryExists(dir_ / "snaps"));
}

// Paths are the file system's texts (UTF-8), not a recorder's: any letter goes, and a picked
// folder is shown as picked.
TEST_F(PathPageTest, PathsTakeAnyLetter) {
  MessageBoxRecorder boxes;
  const std::unique_ptr<MySystemDialog> opened = OpenPathPage();
  ASSERT_TRUE(opened);
  MySystemDialog& sheet = *opened;
  RecordPage& page = sheet.m_FilePathPage;
  // A folder name with non-ASCII bytes, picked as a whole.
  answer_ = dir_ / "Aufnahmen \xc3\xa4/";
  page.Command(IDC_PATH_MODIFY_RECORD);
  EXPECT_EQ(page.Item<QLineEdit>(IDC_PATH_RECORD)->text(), QString::fromStdString(answer_));
  QLineEdit* snapshot = page.Item<QLineEdit>(IDC_PATH_SNAPSHOT);
  const std::string typed = dir_ / "\xe5\x86\x99\xe7\x9c\x9f \xc3\xbc";
  snapshot->setText(QString::fromStdString(typed));
  emit snapshot->textEdited(snapshot->text());
  sheet.OnClickApply();
  EXPECT_EQ(sheet.LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
  // No box appears: non-ASCII letters are never refused.
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>());
  const std::string ini = app_->CSettingINI.SettingFilePath();
  EXPECT_EQ(plat::GetPrivateProfileString("Ovistra", "Record Path", "", ini), answer_);
  EXPECT_EQ(plat::GetPrivateProfileString("Ovistra", "Snapshot Path", "", ini), typed);
  EXPECT_TRUE(plat::DirectoryExists(typed));
}

// A folder is limited by characters, never cut: one of more bytes than characters that fits is
// taken as picked; a longer one is refused naming its setting, picked (at once) or typed (at
// APPLY, which then sends nothing and keeps the sheet open).
TEST_F(PathPageTest, FoldersLongerThanTheirSettingAreRefusedNamingIt) {
  // Each round appends the same three bytes, which the test counts as one character.
  auto japanese = [](std::size_t chars) {
    std::string text;
    for (std::size_t i = 0; i < chars; ++i) text += "\xE9\x8C\xB2";
    return text;
  };
  const std::string base = dir_.Folder();
  // The limit is 255 characters for the whole path. For example, a base of 40 characters leaves
  // room 215, so base plus room+1 is 256 characters.
  const std::size_t room = 255 - SettingTextChars(base);
  MessageBoxRecorder boxes;
  const std::unique_ptr<MySystemDialog> opened = OpenPathPage();
  ASSERT_TRUE(opened);
  MySystemDialog& sheet = *opened;
  RecordPage& page = sheet.m_FilePathPage;

  // One character over, picked: refused at once with a box naming the setting, and the record path
  // keeps "/old/rec/".
  answer_ = base + japanese(room + 1);
  page.Command(IDC_PATH_MODIFY_RECORD);
  EXPECT_EQ(page.m_strRecordPath, "/old/rec/");
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{SettingTooLongText(KEY_RECORD_PATH, answer_)});
  EXPECT_NE(boxes.Texts()[0].find("\"Record Path\""), std::string::npos);
  // Exactly 255 characters are taken uncut, though the path is about three times as many bytes.
  answer_ = base + japanese(room);  // 255 characters, several hundred bytes
  page.Command(IDC_PATH_MODIFY_RECORD);
  EXPECT_EQ(page.m_strRecordPath, answer_);
  EXPECT_EQ(page.Item<QLineEdit>(IDC_PATH_RECORD)->text().toStdString(), answer_);
  // base + (room−3) + 4 for ".wav" makes 256 characters, one over, so this pick is refused as
  // well.
  answer_ = base + japanese(room - 3) + ".wav";
  page.Command(IDC_PATH_MODIFY_ALARMWAV);
  EXPECT_EQ(boxes.Texts().size(), 2u);
  EXPECT_EQ(boxes.Texts().back(), SettingTooLongText(KEY_TRIGGER_WAV_PATH, answer_));
  EXPECT_NE(page.m_strTriggerWavPath, answer_);

  QLineEdit* snapshot = page.Item<QLineEdit>(IDC_PATH_SNAPSHOT);
  const std::string typed = base + japanese(room + 1);
  snapshot->setText(QString::fromStdString(typed));
  emit snapshot->textEdited(snapshot->text());
  // Typed text is checked only at Apply.
  EXPECT_EQ(boxes.Texts().size(), 2u);  // typing is not checked
  sheet.OnClickApply();
  // The failed check leaves the sheet open and writes no settings file at all.
  EXPECT_EQ(sheet.LastApplyEnd(), MySystemDialog::ApplyEnd::CheckFailed);
  EXPECT_EQ(boxes.Texts().size(), 3u);
  EXPECT_EQ(boxes.Texts().back(), SettingTooLongText(KEY_SNAPSHOT_PATH, typed));
  EXPECT_FALSE(plat::FileExists(app_->CSettingINI.SettingFilePath()));
  // No folder whose name starts with the repeated sequence's first byte was made. The accepted
  // 255-character record folder is not made either, because Apply stopped.
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_NE(e.path().filename().string().rfind("\xE9", 0), 0u) << e.path();

  // Once the snapshot path fits, the same Apply closes the sheet.
  snapshot->setText(QString::fromStdString(base + "snaps"));
  emit snapshot->textEdited(snapshot->text());
  sheet.OnClickApply();
  EXPECT_EQ(sheet.LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
  // The record path accepted earlier is stored in full, never cut.
  EXPECT_EQ(plat::GetPrivateProfileString("Ovistra", "Record Path", "",
                                          app_->CSettingINI.SettingFilePath()),
            base + japanese(room));
}

}  // namespace
