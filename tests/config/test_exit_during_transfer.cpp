// The process ended by exit() while a transfer of the configuration sheet runs, as the toolkit
// ends it when the display goes away: every thread the sheet's windows started is stopped
// before any exit handler made while the program ran (the toolkit makes its own teardown
// then), a download the recorder runs is cancelled as the window's Cancel cancels it, and the
// status is 1. Then the program's end in each state the windows can be in, every way it comes
// (a shut-down signal, the display's loss): each leaves the same files, sends the same
// requests and saves the same settings.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <signal.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "config/CEventPage.h"
#include "config/CopyProgramDlg.h"
#include "config/DownloadFilePage.h"
#include "config/MySystemDialog.h"
#include "config/SheetProgress.h"
#include "config/ToolBoxPropertyPage.h"
#include "config/UpgradeFWDlg.h"
#include "connect/AddressBookDialog.h"
#include "core/TraceLog.h"
#include "engine/ExitShutdown.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/thread.h"
#include "session/IPRecordFile.h"
#include "session/SearchList.h"
#include "tests/config/config_fixture.h"
#include "tests/config/image_recorder_fixture.h"
#include "tests/config/recordings_fixture.h"
#include "tests/support/ExitRun.h"
#include "tests/support/FakeRecorder.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/support/ShutdownSignal.h"
#include "tests/support/TempDir.h"
#include "ui/Controls.h"
#include "ui/SignalShutdown.h"
#include "ui/Window.h"

namespace {

// A painter that never finishes its drawing: its stop has to give up on it.
class StuckPainter : public CSheetProgressPainter {
 public:
  std::atomic<bool> drawing{false};

 protected:
  void DrawBar(QImage&, const QRect&, int, int, int) override {
    drawing = true;
    std::promise<void>().get_future().wait();
  }
};

class StuckPainterSheet : public MySystemDialog {
 public:
  std::shared_ptr<StuckPainter> painter = std::make_shared<StuckPainter>();

 protected:
  std::shared_ptr<CSheetProgressPainter> NewProgressPainter() override { return painter; }
};

// Stands for the toolkit's teardown: made once the program runs, so exit() destroys it before
// the exit handlers installed at start-up. No thread of ours may run then, and `check` (what the
// recorder was told) must hold.
std::function<bool()> g_teardownCheck;
struct TeardownStandIn {
  ~TeardownStandIn() {
    if (plat::LiveThreadCount() != 0) {
      std::fprintf(stderr, "%zu thread(s) of ours ran into the teardown\n",
                   plat::LiveThreadCount());
      ::_exit(3);
    }
    if (g_teardownCheck && !g_teardownCheck()) {
      std::fprintf(stderr, "the recorder was not told\n");
      ::_exit(4);
    }
  }
};

void ExitUnderTheWindows() {
  static TeardownStandIn standIn;
  std::exit(1);
}

class ExitDuringTransfer;
struct Transfer {
  const char* name;
  // Opens a sheet, starts the transfer in it and calls ExitUnderTheWindows while it runs.
  std::function<void(ExitDuringTransfer&)> run;
};
void PrintTo(const Transfer& t, std::ostream* os) { *os << t.name; }

class ExitDuringTransfer : public RecorderPageTest, public ::testing::WithParamInterface<Transfer> {
 public:
  void SetUp() override {
    RecorderPageTest::SetUp();
    if (HasFatalFailure()) return;
    Model("K41R", "1046");
    fake_.SetPlausibleSections();
    sl::g_PendingBackup.Clear();
  }
  fake::FakeRecorder& Fake() { return fake_; }
  std::size_t CountOf(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : fake_.Requests()) n += r.path == path;
    return n;
  }

  TempDir dir_{"exit-transfer"};
};

TEST_P(ExitDuringTransfer, StopsTheSheetsThreadsBeforeTheTeardownAndEndsWithStatusOne) {
  const fake::ThreadsafeDeathTests style;
  EXPECT_EXIT(
      {
        fake::StopAfterTheProgramsEnd(fake_);
        InstallExitShutdown();
        MessageBoxRecorder boxes;
        GetParam().run(*this);
        std::_Exit(2);  // the transfer never ran
      },
      ::testing::ExitedWithCode(1), "");
}

// A sheet made for the end: the process ends with it open.
template <class Sheet = MySystemDialog>
Sheet& OpenSheet() {
  auto* sheet = new Sheet;
  sheet->CreateSheet(nullptr, QRect(0, 0, 1280, 1024));
  return *sheet;
}

const Transfer kTransfers[] = {
    {"PainterStuckInItsDrawing",
     [](ExitDuringTransfer&) {
       auto& stuck = OpenSheet<StuckPainterSheet>();
       if (!PostProgressJob(PROGRESS_JOB_EMPTY)) return;
       if (!WaitUntil([&] { return stuck.painter->drawing.load(); }, 10000, PumpEvents)) return;
       ExitUnderTheWindows();
     }},
    {"SearchList",
     [](ExitDuringTransfer& t) {
       MySystemDialog& sheet = OpenSheet();
       fake::RecordingsSettings list;
       list.diskReply = std::string("\x05", 1) + std::string(32, '\0');
       list.lists[2] = {fake::FakeRecorder::SearchRecord(0x02, 2007, 1, 22, 9, 30, 5)};
       list.holdSearchList = true;
       t.Fake().SetRecordings(list);
       CEventPage& page = sheet.m_SearchListPage;
       sheet.SetActivePage(&page);
       page.Item<ui::DropList>(IDC_SL_HDD)->SetCurSel(1);
       page.Item<ui::DropList>(IDC_SL_TYPE)->SetCurSel(0);
       page.Item<QLineEdit>(IDC_SL_MAX)->setText(QStringLiteral("50"));
       page.Command(IDC_SL_DOWNLOAD);
       if (!WaitUntil([&] { return t.Fake().HeldSearchLists() > 0; }, 10000, PumpEvents)) return;
       ExitUnderTheWindows();
     }},
    {"ServerLog",
     [](ExitDuringTransfer& t) {
       MySystemDialog& sheet = OpenSheet();
       fake::EventLogSettings log;
       log.holdPages = true;
       t.Fake().SetEventLog(log);
       ToolBoxPropertyPage& general = sheet.m_GeneralPage;
       sheet.SetActivePage(&general);
       general.Command(IDC_TOOLBOX_SERVERLOG);
       if (!WaitUntil([&] { return t.Fake().HeldLogPages() > 0; }, 10000, PumpEvents)) return;
       ExitUnderTheWindows();
     }},
    {"NetworkBackup",
     [](ExitDuringTransfer& t) {
       MySystemDialog& sheet = OpenSheet();
       fake::BackupSettings s;
       s.stallAfterChunks = 1;
       t.Fake().SetBackup(s);
       // Cancel tells a recorder of this firmware that began the backup to stop sending; so
       // does the end.
       g_teardownCheck = [&t] { return t.CountOf("/CancelNB.cgi") == 1; };
       DownloadFilePage& page = sheet.m_NetworkBackupPage;
       sheet.SetActivePage(&page);
       page.SetFolder(t.dir_.path());
       page.Command(IDC_BK_START);
       // The recorder began it: its first chunk came.
       if (!WaitUntil([&] { return !TempDir::Read(t.dir_ / "CH01_0001.dvr").empty(); }, 10000,
                      PumpEvents))
         return;
       ExitUnderTheWindows();
     }},
};

std::string TransferName(const ::testing::TestParamInfo<Transfer>& transfer) {
  return transfer.param.name;
}

INSTANTIATE_TEST_SUITE_P(Transfers, ExitDuringTransfer, ::testing::ValuesIn(kTransfers),
                         TransferName);

// ---- The program's end in each state, every way it comes ------------------------------------

enum class EndWay { Signal, DisplayLoss };

// A firmware package of one KERNEL record of `size` bytes.
std::vector<std::uint8_t> EndFirmwarePackage(std::uint32_t size) {
  std::vector<std::uint8_t> out;
  const std::uint32_t header = (size << 4) | 1u;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(header >> (8 * i)));
  for (std::uint32_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(i));
  return out;
}

class ProgramEnd;
struct EndState {
  const char* name;
  // In the ending process: makes the state; its windows are left to the end.
  std::function<void(ProgramEnd&)> open;
  // Called from the event loop until it answers true: the state stands, the end may come.
  std::function<bool(ProgramEnd&)> stands;
  // In the test, once the process ended: what the end left (the files, the requests the fake
  // recorder got, one target a line, and the settings), the same whichever way it came.
  std::function<void(ProgramEnd&, const std::vector<std::string>& requests)> check;
};
void PrintTo(const EndState& s, std::ostream* os) { *os << s.name; }

class ProgramEnd : public RecordingsTest,
                   public ::testing::WithParamInterface<std::tuple<EndState, EndWay>> {
 public:
  using RecorderPageTest::app_;
  using RecorderPageTest::fake_;
  using RecorderPageTest::Model;
  using RecordingsTest::BackupsOf;
  using RecordingsTest::dir_;
  static constexpr const char* kFolderVariable = "TRELVIX_TEST_END_FOLDER";
  // The test's folder: the ending process (a death test's child, which runs the test anew)
  // works in its parent's.
  std::string Folder() const {
    const char* named = std::getenv(kFolderVariable);
    return named ? std::string(named) + "/" : dir_.Folder();
  }
  // The names in `sub` of the folder, sorted; the logs and the key store left out.
  std::vector<std::string> Names(const std::string& sub = "") const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Folder() + sub)) {
      const std::string name = e.path().filename().string();
      if (name != "requests.log" && name != "trace.log" && name != "registry.ini")
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::size_t Count(const std::vector<std::string>& requests, const std::string& prefix) {
    std::size_t n = 0;
    for (const std::string& r : requests) n += r.rfind(prefix, 0) == 0;
    return n;
  }
  // The configuration sheet with its network backup page in front, the backup folder the
  // test's.
  DownloadFilePage& BackupPage(bool copyToDisc) {
    sheet = new MySystemDialog;
    DownloadFilePage& page = Open(*sheet, sheet->m_NetworkBackupPage);
    page.SetFolder(Folder());
    if (page.Item<QCheckBox>(IDC_BK_COPYCD)->isChecked() != copyToDisc)
      page.Item<QCheckBox>(IDC_BK_COPYCD)->click();
    return page;
  }
  // A K44R as its login named it, the account the upload asks it with, and a whole kernel
  // package in the upgrade folder.
  void FirmwareToUpload() {
    Model("K44R", "1000");
    app_->sz_MacAddress.Set(fake_.GetIdentity().mac);
    app_->CSettingINI.m_strUsername.Set(fake_.GetIdentity().user);
    app_->CSettingINI.m_strPassword.Set(fake_.GetIdentity().password);
    app_->CSettingINI.m_strUpgradeFWPath.Set(Folder());
    const std::vector<std::uint8_t> package = EndFirmwarePackage(1000);
    TempDir::Write(Folder() + "KERNEL.BIN", std::string(package.begin(), package.end()));
  }
  // Runs `dialog` modally from the event loop, as the login window runs its tools.
  static void RunModally(ui::Window* dialog) {
    QTimer::singleShot(0, dialog, [dialog] { dialog->DoModal(); });
  }

  // In the ending process: the state, then the end the way the parameter says; never returns.
  [[noreturn]] void EndTheProgram(const EndState& state, EndWay way) {
    const std::string folder = Folder();
    plat::SetProgramFolder(folder);
    app_->CSettingINI.m_strProgramPath.Set(folder);
    TraceLog_Init(300, folder);
    fake_.LogRequestTargetsTo(folder + "requests.log");
    fake::StopAfterTheProgramsEnd(fake_);
    // As main() makes them: the end's handler, the boxes on the screen, the signals' watch.
    InstallExitShutdown();
    ui::InstallMessageBoxHandler();
    new ui::SignalShutdown;  // lives to the end, as main()'s
    state.open(*this);
    bool ended = false;
    auto* driver = new QTimer;
    driver->setInterval(1);
    QObject::connect(driver, &QTimer::timeout, [&] {
      if (ended || !state.stands(*this)) return;
      ended = true;
      driver->stop();
      // The toolkit's end when the display goes: exit(1) from inside its event handling.
      if (way == EndWay::DisplayLoss) std::exit(1);
      SendShutdownSignal(SIGTERM);
    });
    driver->start();
    // The signal closes the modal windows, the one on top first, until none is left: the
    // program's run ends.
    if (!WaitUntil([&] { return ended && QApplication::activeModalWidget() == nullptr; }, 60000,
                   PumpEvents))
      std::_Exit(2);
    // The main window's close releases the configuration sheet.
    if (sheet) {
      sheet->Release();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // main()'s end.
    StartTheEnd(EndStart::ProcessExit, 0);
    std::exit(0);
  }

  MySystemDialog* sheet = nullptr;
  ImageRecorderAsking* disc = nullptr;  // left to the end: a burn may still use it
  QPointer<ui::Window> dialog;
};

TEST_P(ProgramEnd, LeavesTheSameFilesRequestsAndSettingsEveryWay) {
  const EndState& state = std::get<0>(GetParam());
  const EndWay way = std::get<1>(GetParam());
  const bool child = std::getenv(kFolderVariable) != nullptr;  // the death test's, run anew
  if (!child) ::setenv(kFolderVariable, dir_.path().c_str(), 1);
  {
    const fake::ThreadsafeDeathTests style;
    EXPECT_EXIT(EndTheProgram(state, way), ::testing::ExitedWithCode(way == EndWay::Signal ? 0 : 1),
                "");
  }
  ::unsetenv(kFolderVariable);
  std::vector<std::string> requests;
  std::ifstream log(Folder() + "requests.log");
  for (std::string line; std::getline(log, line);) requests.push_back(line);
  state.check(*this, requests);
}

constexpr int kCopiedPictures = 300;
constexpr const char* kHeldImage = "Image.iso.part-1-aBcDeF";

const EndState kEndStates[] = {
    // Start pressed with "Copy to CD": the disc settings are asked. No download starts, and the
    // empty file Start made goes.
    {"WriteCdSettingOpen",
     [](ProgramEnd& t) {
       t.disc = new ImageRecorderAsking(t.dir_);
       t.BackupsOf(100000);
       t.BackupPage(true).Command(IDC_BK_START);
     },
     [](ProgramEnd&) {
       return qobject_cast<CWriteCDSettingDlg*>(QApplication::activeModalWidget()) != nullptr;
     },
     [](ProgramEnd& t, const std::vector<std::string>& requests) {
       EXPECT_EQ(t.Names(), std::vector<std::string>{});
       EXPECT_EQ(ProgramEnd::Count(requests, "/NetworkBk.cgi"), 0u);
     }},
    // The download done, its burn held by a drive that never answers: the end lets go of it
    // past its bound and removes the image it writes.
    {"StrandedBurn",
     [](ProgramEnd& t) {
       t.disc = new ImageRecorderAsking(t.dir_);
       t.disc->script->askRequest = 0;
       const std::string held = t.Folder() + kHeldImage;
       std::memcpy(t.disc->script->heldImage, held.c_str(), held.size() + 1);
       t.disc->HoldBurns(true);
       t.BackupsOf(100000);
       t.BackupPage(true).Command(IDC_BK_START);
       auto* settings = qobject_cast<CWriteCDSettingDlg*>(QApplication::activeModalWidget());
       if (!settings) std::_Exit(5);
       settings->Item<QComboBox>(CWriteCDSettingDlg::kDriveId)->setCurrentIndex(0);
       settings->Command(CWriteCDSettingDlg::kOkId);
     },
     [](ProgramEnd& t) { return t.disc->HeldBurns() == 1; },
     [](ProgramEnd& t, const std::vector<std::string>& requests) {
       EXPECT_EQ(t.Names(), std::vector<std::string>{"CH01_0001.dvr"});
       EXPECT_EQ(TempDir::Read(t.Folder() + "CH01_0001.dvr").size(), 100000u);
       EXPECT_EQ(ProgramEnd::Count(requests, "/NetworkBk.cgi"), 1u);
       EXPECT_EQ(ProgramEnd::Count(requests, "/CancelNB.cgi"), 0u);  // the download had ended
     }},
    // The address book with an entry the operator added: it is kept.
    {"AddressBookWithAnAddedEntry",
     [](ProgramEnd& t) {
       t.dialog = new CAddressBookDialog;
       ProgramEnd::RunModally(t.dialog);
     },
     [](ProgramEnd&) {
       auto* book = qobject_cast<CAddressBookDialog*>(QApplication::activeModalWidget());
       if (!book) return false;
       if (book->m_iUserNumber == 1) return true;
       book->Command(book_id::kAdd);
       book->Item<QLineEdit>(book_id::kUserEdit)->setText(QStringLiteral("admin"));
       book->Item<QLineEdit>(book_id::kIpAddressEdit)->setText(QStringLiteral("127.0.0.1"));
       book->Item<QLineEdit>(book_id::kCommentEdit)->setText(QStringLiteral("added"));
       book->Item<QLineEdit>(book_id::kMajorPortEdit)->setText(QStringLiteral("8080"));
       book->Command(book_id::kEntryOK);
       return false;
     },
     [](ProgramEnd& t, const std::vector<std::string>& requests) {
       std::vector<std::uint8_t> bytes;
       ASSERT_TRUE(plat::ReadWholeFile(t.Folder() + "IPRecord.dat", bytes));
       std::vector<IPRecordEntry> entries;
       ASSERT_TRUE(ParseIPRecords(bytes.data(), bytes.size(), entries));
       EXPECT_EQ(entries, (std::vector<IPRecordEntry>{{"admin", "127.0.0.1", "added", 8080}}));
       EXPECT_EQ(t.Names(), std::vector<std::string>{"IPRecord.dat"});
       EXPECT_EQ(requests, std::vector<std::string>{});
     }},
    // The program copy half done: it is finished, with the copy's settings.
    {"ProgramCopyRunning",
     [](ProgramEnd& t) {
       const std::string source = t.Folder() + "program/";
       std::filesystem::create_directories(source + "BMP");
       for (const char* name : {"trelvix", "CtrlFile.ini", "alarm.wav"})
         TempDir::Write(source + name, std::string("content of ") + name);
       TempDir::Write(source + "Setting.ini", "[Ovistra]\nRecord Path=/old/\n");
       for (int i = 0; i < kCopiedPictures; ++i)
         TempDir::Write(source + "BMP/p" + std::to_string(i) + ".bmp", std::string(512, 'p'));
       t.dialog = new CCopyProgramDlg(nullptr, source, t.Folder() + "copy");
       ProgramEnd::RunModally(t.dialog);
     },
     [](ProgramEnd& t) {
       auto* copy = dynamic_cast<CCopyProgramDlg*>(t.dialog.data());
       return copy && copy->Started() && copy->Progress() > 0 && !copy->Finished();
     },
     [](ProgramEnd& t, const std::vector<std::string>& requests) {
       EXPECT_EQ(t.Names("copy"), (std::vector<std::string>{"BMP", "CtrlFile.ini", "Setting.ini",
                                                            "alarm.wav", "trelvix"}));
       // Every picture, and the login pictures' folder the copy makes.
       EXPECT_EQ(t.Names("copy/BMP").size(), static_cast<std::size_t>(kCopiedPictures) + 1);
       EXPECT_EQ(plat::GetPrivateProfileString("Ovistra", "Record Path", "",
                                               t.Folder() + "copy/Setting.ini"),
                 t.Folder() + "copy/");
       EXPECT_EQ(requests, std::vector<std::string>{});
     }},
    // The upgrade's last box: the recorder took the whole image and overwrites its flash. It
    // is told nothing more.
    {"UpgradeLastBox",
     [](ProgramEnd& t) {
       t.FirmwareToUpload();
       t.dialog = new CUpgradeFWDlg;
       ProgramEnd::RunModally(t.dialog);
     },
     [](ProgramEnd& t) {
       QWidget* top = QApplication::activeModalWidget();
       if (qobject_cast<QMessageBox*>(top)) return true;
       auto* upgrade = qobject_cast<CUpgradeFWDlg*>(top);
       if (upgrade && t.fake_.Firmware().Components().empty() && !upgrade->HasUploadThread())
         upgrade->Command(CUpgradeFWDlg::IDC_UPGRADE);
       return false;
     },
     [](ProgramEnd& t, const std::vector<std::string>& requests) {
       EXPECT_EQ(t.Names(), (std::vector<std::string>{"KERNEL.BIN", "Setting.ini"}));
       EXPECT_GT(ProgramEnd::Count(requests, "/UpgradeFW.cgi"), 0u);
       EXPECT_EQ(ProgramEnd::Count(requests, "/UpgradeFW.cgi?Upgrade=Cancel"), 0u);
       EXPECT_EQ(ProgramEnd::Count(requests, "/CancelUPFW.cgi"), 0u);
     }},
    // Upgrade pressed, and the recorder never answers the upload's own login: nothing of the
    // upload went out, so the end tells the recorder nothing.
    {"UpgradeLoginUnanswered",
     [](ProgramEnd& t) {
       t.FirmwareToUpload();
       t.fake_.SetLoginFaultAfter(0, fake::FakeRecorder::LoginFault::Silent);
       t.dialog = new CUpgradeFWDlg;
       ProgramEnd::RunModally(t.dialog);
     },
     [](ProgramEnd& t) {
       auto* upgrade = qobject_cast<CUpgradeFWDlg*>(QApplication::activeModalWidget());
       if (!upgrade) return false;
       if (!upgrade->HasUploadThread()) upgrade->Command(CUpgradeFWDlg::IDC_UPGRADE);
       for (const auto& r : t.fake_.Requests())
         if (r.path == "/Login.cgi") return true;
       return false;
     },
     [](ProgramEnd&, const std::vector<std::string>& requests) {
       ASSERT_EQ(requests.size(), 1u);
       EXPECT_EQ(requests[0].rfind("/Login.cgi?", 0), 0u) << requests[0];
     }},
    // A chunk of the upload in flight: the end cuts it, which fails the upload and closes the
    // dialog, in whichever order the GUI thread takes that and the signal. The recorder gets
    // the upload's cancel once, last.
    {"UpgradeChunkInFlight",
     [](ProgramEnd& t) {
       t.FirmwareToUpload();
       t.fake_.Firmware().FailChunk(2, fake::FakeFirmware::ChunkFault::Stall);
       t.dialog = new CUpgradeFWDlg;
       ProgramEnd::RunModally(t.dialog);
     },
     [](ProgramEnd& t) {
       auto* upgrade = qobject_cast<CUpgradeFWDlg*>(QApplication::activeModalWidget());
       if (upgrade && !upgrade->HasUploadThread()) upgrade->Command(CUpgradeFWDlg::IDC_UPGRADE);
       return t.fake_.Firmware().ChunkRequests() == 2;
     },
     [](ProgramEnd& t, const std::vector<std::string>& requests) {
       EXPECT_EQ(ProgramEnd::Count(requests, "/UpgradeFW.cgi?Upgrade=Start"), 1u);
       ASSERT_EQ(ProgramEnd::Count(requests, "/UpgradeFW.cgi?Upgrade=Cancel"), 1u)
           << TempDir::Read(t.Folder() + "trace.log");
       EXPECT_EQ(requests.back().rfind("/UpgradeFW.cgi?Upgrade=Cancel", 0), 0u) << requests.back();
     }},
    // A backup the recorder stopped sending, and then stopped answering: the download stops,
    // the recorder is told once, last and within a short bound, and no file stays under the
    // backup's name.
    {"StalledBackupSilentRecorder",
     [](ProgramEnd& t) {
       fake::BackupSettings stalled;
       stalled.stallAfterChunks = 1;
       t.fake_.SetBackup(stalled);
       t.BackupPage(false).Command(IDC_BK_START);
     },
     [](ProgramEnd& t) {
       // The recorder began it: its first chunk came.
       if (TempDir::Read(t.Folder() + "CH01_0001.dvr").empty()) return false;
       t.fake_.SetNeverAnswer(true);
       return true;
     },
     [](ProgramEnd& t, const std::vector<std::string>& requests) {
       for (const std::string& name : t.Names()) EXPECT_NE(name, "CH01_0001.dvr");
       EXPECT_EQ(ProgramEnd::Count(requests, "/NetworkBk.cgi"), 1u);
       ASSERT_EQ(ProgramEnd::Count(requests, "/CancelNB.cgi"), 1u);
       EXPECT_EQ(requests.back().rfind("/CancelNB.cgi", 0), 0u);
       // The recorder was told in the end's last step.
       const std::string trace = TempDir::Read(t.Folder() + "trace.log");
       EXPECT_NE(trace.find("The program ends: tell the recorder"), std::string::npos) << trace;
     }},
};

std::string EndName(const ::testing::TestParamInfo<std::tuple<EndState, EndWay>>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == EndWay::Signal ? "_Sigterm" : "_DisplayLost");
}

INSTANTIATE_TEST_SUITE_P(States, ProgramEnd,
                         ::testing::Combine(::testing::ValuesIn(kEndStates),
                                            ::testing::Values(EndWay::Signal, EndWay::DisplayLoss)),
                         EndName);

}  // namespace
