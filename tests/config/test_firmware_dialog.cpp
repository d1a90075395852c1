// The firmware upgrade dialog against the fake recorder: initialisation per model family,
// choosing the source, an upload from Upgrade to the dialog's close, and Cancel.
#include <gtest/gtest.h>
#include <unistd.h>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "config/PageModel.h"
#include "config/UpgradeFWDlg.h"
#include "core/Messages.h"
#include "core/SettingINI.h"
#include "core/Strings.h"
#include "engine/AppRecord.h"
#include "engine/ExitShutdown.h"
#include "platform/clock.h"
#include "platform/kernel.h"
#include "platform/net.h"
#include "platform/thread.h"
#include "session/Command.h"
#include "session/RecorderIdentityStore.h"
#include "tests/support/ExitRun.h"
#include "tests/support/FakeRecorder.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"

namespace {

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A package of one KERNEL and one BOOT record of `size` bytes each.
std::vector<std::uint8_t> Package(std::uint32_t size) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t type : {1u, 0u}) {
    const std::uint32_t header = (size << 4) | type;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(header >> (8 * i)));
    for (std::uint32_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(i + type));
  }
  return out;
}

class FirmwareDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetLocalIPv4Override("127.0.0.1");
    ASSERT_TRUE(fake_.Start());
    app_ = std::make_unique<AppRecord>();
    g_lpApp = app_.get();
    app_->ApplyStartValues();
    g_strLocalIP = "127.0.0.1";
    app_->SetServerName("127.0.0.1");
    app_->CSettingINI.m_wWebPort.store(fake_.Port());
    app_->CSettingINI.m_strProgramPath.Set(dir_.Folder());
    app_->CSettingINI.m_strUpgradeFWPath.Set(dir_.Folder());
    app_->CSettingINI.m_strUpgradeDVRFWPath.Set(dir_.path());
    // The account the upload asks the recorder with who it is, and the recorder's MAC and
    // session as the login stored them.
    app_->CSettingINI.m_strUsername.Set(fake_.GetIdentity().user);
    app_->CSettingINI.m_strPassword.Set(fake_.GetIdentity().password);
    StoreFakesIdentity();
    plat::SetTimeScale(10);
  }
  // The record names the fake's MAC and session, as its login stored them.
  void StoreFakesIdentity() {
    RecorderIdentity id = app_->Recorder();
    id.mac = fake_.GetIdentity().mac;
    id.sessionId = fake_.GetIdentity().sessionId;
    RecorderIdentityStore(*app_).SetRecorder(id);
  }
  void TearDown() override {
    plat::SetTimeScale(1);
    g_lpApp = nullptr;
    fake_.Stop();
    plat::SetLocalIPv4Override("");
  }
  // The record's recorder, and the fake recorder answering as that one.
  void Model(const char* model, const char* firmware) {
    app_->strProductID.Set(model);
    app_->str_FWVersion.Set(firmware);
    fake::Identity id = fake_.GetIdentity();
    id.productId = model;
    id.firmware = firmware;
    fake_.SetIdentity(id);
  }
  std::vector<std::string> Targets(const char* path) {
    std::vector<std::string> out;
    for (const auto& r : fake_.Requests())
      if (r.path == path) out.push_back(r.target());
    return out;
  }
  bool UpgradeEnabled(CUpgradeFWDlg& d) {
    return d.GetDlgItem(CUpgradeFWDlg::IDC_UPGRADE)->isEnabled();
  }

  TempDir dir_;
  fake::FakeRecorder fake_;
  std::unique_ptr<AppRecord> app_;
  MessageBoxRecorder boxes_;
};

}  // namespace

TEST_F(FirmwareDialogTest, InitialisationPerFamily) {
  Model("K44R", "1013");
  {
    CUpgradeFWDlg d;
    ASSERT_TRUE(d.OnInitDialog());
    EXPECT_EQ(d.GetDlgItemText(CUpgradeFWDlg::IDC_VERSION), QStringLiteral("1.0.1.3"));
    EXPECT_EQ(d.m_strPath, dir_.Folder() + "KERNEL.BIN");
    EXPECT_EQ(d.m_nPart, 0);
    EXPECT_TRUE(d.GetDlgItem(CUpgradeFWDlg::IDC_PART)->isHidden());
    EXPECT_TRUE(d.GetDlgItem(CUpgradeFWDlg::IDC_SUCCESS)->isHidden());
    EXPECT_TRUE(d.GetDlgItem(CUpgradeFWDlg::IDC_PROGRESS)->isHidden());
    EXPECT_TRUE(Targets("/GetVersion.cgi").empty());
  }
  Model("K42R", "1070");
  fake_.Firmware().SetVersion("DVR 2.7 build 11");
  {
    CUpgradeFWDlg d;
    ASSERT_TRUE(d.OnInitDialog());
    EXPECT_EQ(d.m_strVersion, "DVR 2.7 build 11");
    EXPECT_EQ(d.m_strPath, dir_.path());
    EXPECT_TRUE(d.HasFileTable());
    EXPECT_EQ(Targets("/GetVersion.cgi"),
              std::vector<std::string>{"/GetVersion.cgi?Cookie=" + fake_.GetIdentity().sessionId});
  }
  // A failed version request leaves the version empty; the folder and table are still set.
  fake_.SetStatus500(true);
  CUpgradeFWDlg d;
  ASSERT_TRUE(d.OnInitDialog());
  EXPECT_TRUE(d.m_strVersion.empty());
  EXPECT_EQ(d.m_strPath, dir_.path());
  EXPECT_TRUE(d.HasFileTable());
}

TEST_F(FirmwareDialogTest, FindStoresTheFolders) {
  Model("K47R", "1100");
  {
    CUpgradeFWDlg d;
    d.OnInitDialog();
    d.chooseFile = [](const std::string&, std::string& chosen) {
      chosen = "/opt/fw/new/k47r.bin";
      return true;
    };
    d.Command(CUpgradeFWDlg::IDC_FIND);
    EXPECT_EQ(d.GetDlgItemText(CUpgradeFWDlg::IDC_PATH), QStringLiteral("/opt/fw/new/k47r.bin"));
    EXPECT_EQ(app_->CSettingINI.m_strUpgradeFWPath.Get(), "/opt/fw/new/");
    d.chooseFile = [](const std::string&, std::string&) { return false; };
    d.Command(CUpgradeFWDlg::IDC_FIND);
    EXPECT_EQ(d.m_strPath, "/opt/fw/new/k47r.bin");
  }
  Model("K41R", "1080");
  CUpgradeFWDlg d;
  d.OnInitDialog();
  std::string startedAt;
  d.chooseFolder = [&](const std::string& start, std::string& chosen) {
    startedAt = start;
    chosen = "/srv/dvr-fw/";
    return true;
  };
  d.Command(CUpgradeFWDlg::IDC_FIND);
  EXPECT_EQ(startedAt, dir_.path());
  EXPECT_EQ(d.m_strPath, "/srv/dvr-fw");
  EXPECT_EQ(app_->CSettingINI.m_strUpgradeDVRFWPath.Get(), "/srv/dvr-fw");
}

// The folders are settings: one longer than a setting holds is refused naming it, never cut,
// and the choice is not taken.
TEST_F(FirmwareDialogTest, AFolderLongerThanItsSettingIsRefused) {
  const std::string tooLong = "/opt/" + std::string(260, 'f');
  Model("K47R", "1100");
  {
    CUpgradeFWDlg d;
    d.OnInitDialog();
    const std::string before = d.m_strPath, kept = app_->CSettingINI.m_strUpgradeFWPath.Get();
    d.chooseFile = [&](const std::string&, std::string& chosen) {
      chosen = tooLong + "/k47r.bin";
      return true;
    };
    d.Command(CUpgradeFWDlg::IDC_FIND);
    EXPECT_EQ(d.m_strPath, before);
    EXPECT_EQ(app_->CSettingINI.m_strUpgradeFWPath.Get(), kept);
    EXPECT_EQ(boxes_.Texts(),
              std::vector<std::string>{SettingTooLongText(KEY_UPGRADE_FW_PATH, tooLong + "/")});
  }
  Model("K41R", "1080");
  CUpgradeFWDlg d;
  d.OnInitDialog();
  const std::string kept = app_->CSettingINI.m_strUpgradeDVRFWPath.Get();
  d.chooseFolder = [&](const std::string&, std::string& chosen) {
    chosen = tooLong + "/";
    return true;
  };
  d.Command(CUpgradeFWDlg::IDC_FIND);
  EXPECT_EQ(app_->CSettingINI.m_strUpgradeDVRFWPath.Get(), kept);
  EXPECT_NE(d.m_strPath, tooLong);
  ASSERT_EQ(boxes_.Texts().size(), 2u);
  EXPECT_EQ(boxes_.Texts()[1], SettingTooLongText(KEY_UPGRADE_DVR_FW_PATH, tooLong));
}

TEST_F(FirmwareDialogTest, SourceErrorsAreShownAndNothingStarts) {
  Model("K44R", "1000");
  {
    CUpgradeFWDlg d;
    d.OnInitDialog();  // KERNEL.BIN does not exist
    d.Command(CUpgradeFWDlg::IDC_UPGRADE);
    EXPECT_FALSE(d.HasUploadThread());
  }
  Model("K43R", "1050");
  {
    CUpgradeFWDlg d;
    d.OnInitDialog();  // the folder holds none of the component files
    d.Command(CUpgradeFWDlg::IDC_UPGRADE);
    EXPECT_FALSE(d.HasUploadThread());
  }
  EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{LoadStr(IDS_OPEN_FIRMWARE_FAILED),
                                                      LoadStr(IDS_NO_FIRMWARE_FILE)}));
  EXPECT_EQ(std::string(LoadStr(IDS_NO_FIRMWARE_FILE)),
            "The directory is not contain any firmware file.Check your path again.");
  EXPECT_TRUE(Targets("/UpgradeFW.cgi").empty());
}

TEST_F(FirmwareDialogTest, UpgradeRunsToTheFlashMessageAndCloses) {
  Model("K44R", "1000");
  WriteFile(dir_.Folder() + "KERNEL.BIN", Package(1000));
  CUpgradeFWDlg d;
  QTimer::singleShot(0, &d, [&] { d.Command(CUpgradeFWDlg::IDC_UPGRADE); });
  EXPECT_EQ(d.DoModal(), 0);
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{LoadStr(IDS_OVERWRITE_FLASH_NOW)});
  EXPECT_EQ(fake_.Firmware().Components().size(), 2u);
  EXPECT_TRUE(UpgradeEnabled(d));
  // The settings were written when the upload started.
  EXPECT_TRUE(std::filesystem::exists(dir_.Folder() + "Setting.ini"));
}

// A chunk the recorder refuses ends the upload with a box that says so and with which status,
// not with the bare error, and nothing of the session (no check of it said anything).
TEST_F(FirmwareDialogTest, ARefusedChunkSaysWhatTheReplySaid) {
  Model("K44R", "1000");
  WriteFile(dir_.Folder() + "KERNEL.BIN", Package(1000));
  fake_.Firmware().FailChunk(2, fake::FakeFirmware::ChunkFault::Status, 403);
  CUpgradeFWDlg d;
  QTimer::singleShot(0, &d, [&] { d.Command(CUpgradeFWDlg::IDC_UPGRADE); });
  d.DoModal();
  EXPECT_EQ(boxes_.Texts(),
            std::vector<std::string>{
                std::string(LoadStr(IDS_UPGRADE_FIRMWARE_ERROR)) +
                "\nThe recorder refused this request (status 403): it was not carried out."});
  EXPECT_EQ(fake_.Firmware().ChunkRequests(), 2);
}

// The cancel goes in the session the upload's own login was handed, the one its chunks went in
// (a recorder keeps an upload per session; the login window's session is another), and only
// once something of an upload went out: not from a dialog that uploaded nothing, nor during an
// upload's login that was never answered or refused as busy.
TEST_F(FirmwareDialogTest, CancelGoesInTheUploadsSessionOnlyAfterSomethingOfItWent) {
  Model("K44R", "1000");
  WriteFile(dir_.Folder() + "KERNEL.BIN", Package(2000));
  fake_.SetSessionPerLogin(true);  // the record holds the login window's session, not the upload's
  const std::string windowSession = fake_.GetIdentity().sessionId;
  {
    SCOPED_TRACE("cancelled half way");
    fake_.Firmware().FailChunk(2, fake::FakeFirmware::ChunkFault::Stall);
    CUpgradeFWDlg d;
    ASSERT_TRUE(d.OnInitDialog());
    d.show();
    d.Command(CUpgradeFWDlg::IDC_UPGRADE);
    ASSERT_TRUE(
        WaitUntil([&] { return fake_.Firmware().ChunkRequests() == 2 && !UpgradeEnabled(d); }, 5000,
                  PumpEvents));
    ASSERT_TRUE(fake_.Firmware().HasOpenComponent());
    d.Command(CUpgradeFWDlg::IDC_CANCEL);
    EXPECT_FALSE(d.HasUploadThread());
    const auto chunks = Targets("/UpgradeFW.cgi");
    ASSERT_EQ(chunks.size(), 3u);
    const std::string uploadSession = windowSession + "-1";
    EXPECT_NE(chunks[0].find("Cookie=" + uploadSession), std::string::npos) << chunks[0];
    EXPECT_EQ(chunks.back(), "/UpgradeFW.cgi?Upgrade=Cancel&Cookie=" + uploadSession);
    EXPECT_EQ(fake_.Firmware().CancelSessions(), std::vector<std::string>{uploadSession});
    EXPECT_FALSE(fake_.Firmware().HasOpenComponent());
    EXPECT_TRUE(boxes_.Texts().empty());  // a stopped upload shows nothing
  }
  fake_.Firmware().Clear();
  struct Case {
    const char* name;
    fake::FakeRecorder::LoginFault login;  // of the upload's login; None: no upload at all
  } cases[] = {{"no upload", fake::FakeRecorder::LoginFault::None},
               {"the upload's login unanswered", fake::FakeRecorder::LoginFault::Silent},
               {"the upload's login busy", fake::FakeRecorder::LoginFault::Busy}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.ClearRequests();
    fake_.SetLoginFaultAfter(0, c.login);
    CUpgradeFWDlg d;
    ASSERT_TRUE(d.OnInitDialog());
    d.show();
    if (c.login != fake::FakeRecorder::LoginFault::None) {
      d.Command(CUpgradeFWDlg::IDC_UPGRADE);
      ASSERT_TRUE(WaitUntil(
          [&] {
            return !Targets("/Login.cgi").empty() &&
                   (c.login == fake::FakeRecorder::LoginFault::Silent || !d.HasUploadThread());
          },
          5000, PumpEvents));
    }
    d.Command(CUpgradeFWDlg::IDC_CANCEL);
    EXPECT_FALSE(d.HasUploadThread());
    std::vector<std::string> paths;
    for (const auto& r : fake_.Requests()) paths.push_back(r.path);
    EXPECT_EQ(paths, c.login == fake::FakeRecorder::LoginFault::None
                         ? std::vector<std::string>{}
                         : std::vector<std::string>{"/Login.cgi"});
    EXPECT_EQ(fake_.Firmware().Cancels(), 0);
  }
  fake_.SetLoginFaultAfter(0, fake::FakeRecorder::LoginFault::None);
}

// The toolkit's exit() when the display goes away during an upload tells the recorder as Cancel
// and a shut-down signal do, and stops the upload before any exit handler made while the program
// ran (the toolkit's own teardown among them) runs.
std::function<bool()> g_firmwareEndCheck;
struct FirmwareTeardownStandIn {
  ~FirmwareTeardownStandIn() {
    if (plat::LiveThreadCount() != 0) ::_exit(3);
    if (!g_firmwareEndCheck()) ::_exit(4);
  }
};

TEST_F(FirmwareDialogTest, AnExitDuringTheUploadTellsTheRecorderAsCancelDoes) {
  const fake::ThreadsafeDeathTests style;
  EXPECT_EXIT(
      {
        fake::StopAfterTheProgramsEnd(fake_);
        InstallExitShutdown();
        Model("K44R", "1000");
        WriteFile(dir_.Folder() + "KERNEL.BIN", Package(2000));
        fake_.Firmware().FailChunk(2, fake::FakeFirmware::ChunkFault::Stall);
        auto* d = new CUpgradeFWDlg;
        d->OnInitDialog();
        d->show();
        d->Command(CUpgradeFWDlg::IDC_UPGRADE);
        if (!WaitUntil([&] { return fake_.Firmware().ChunkRequests() == 2; }, 5000, PumpEvents))
          std::_Exit(2);
        g_firmwareEndCheck = [this] {
          const auto chunks = Targets("/UpgradeFW.cgi");
          return !chunks.empty() && chunks.back() == "/UpgradeFW.cgi?Upgrade=Cancel&Cookie=" +
                                                         fake_.GetIdentity().sessionId;
        };
        static FirmwareTeardownStandIn standIn;
        std::exit(1);
      },
      ::testing::ExitedWithCode(1), "");
}

// The program's end begun while a chunk is in flight (a signal: the requests are cut, the GUI
// thread has not read the signal yet): the cut chunk fails the upload, and whichever comes first
// of the end's steps, the failure's close of the dialog and the dialog's own close, the recorder
// gets the upload's cancel exactly once, in the upload's session, from the end's last step.
struct EndOrder {
  const char* name;
  // After the end began: the GUI thread's part and the end's steps (`steps`), in this order.
  std::function<void(std::unique_ptr<CUpgradeFWDlg>& dialog, const std::function<void()>& steps)>
      run;
};

// The session a request names in its Cookie parameter.
std::string CookieOf(const std::string& target) {
  const std::size_t at = target.find("Cookie=");
  if (at == std::string::npos) return {};
  const std::size_t from = at + 7;
  return target.substr(from, target.find('&', from) - from);
}

// The end's steps that deal with the upload, on the ending thread: its threads stopped, then
// the recorder told.
void RunTheEndsUploadSteps() {
  RunEndStep(EndStep::StopWindowThreads);
  RunEndStep(EndStep::TellTheRecorder);
}

// The failure's box, the upload's end and its close, as the GUI thread takes them.
void TakeTheFailureAndClose(CUpgradeFWDlg& d) {
  ASSERT_TRUE(WaitUntil([&] { return !d.isVisible(); }, 10000, PumpEvents));
}

// The upload's thread, failed by the cut, has posted its failure's box and its close and ended,
// while the GUI thread took none of it: they wait in the queue. The end's stop of the thread
// gives it only a moment before it cancels it, and a cancelled thread posts nothing, so on a slow
// machine a stop that comes before the thread's posts leaves the dialog nothing to close on.
void LetTheUploadPostItsFailureAndEnd() {
  const plat::HANDLE thread = pagemodel::Firmware()->FirmwareUploadThread().load();
  ASSERT_NE(thread, plat::HANDLE(0));
  ASSERT_TRUE(WaitUntil([&] { return plat::WaitForSingleObject(thread, 0) == plat::WAIT_OBJECT_0; },
                        30000, [] {}));
}

TEST_F(FirmwareDialogTest, TheEndCancelsTheUploadItCutOnceWhicheverComesFirst) {
  const EndOrder orders[] = {
      {"the failure and its close first, the dialog gone before the end's steps",
       [](std::unique_ptr<CUpgradeFWDlg>& d, const std::function<void()>& steps) {
         TakeTheFailureAndClose(*d);
         d.reset();
         steps();
       }},
      {"the end's steps first (the display's loss), the failure and the close after",
       [](std::unique_ptr<CUpgradeFWDlg>& d, const std::function<void()>& steps) {
         LetTheUploadPostItsFailureAndEnd();
         steps();
         TakeTheFailureAndClose(*d);
         d.reset();
       }},
      {"the dialog's close first (the signal read, or Cancel pressed before it), the failure after",
       [](std::unique_ptr<CUpgradeFWDlg>& d, const std::function<void()>& steps) {
         d->Command(CUpgradeFWDlg::IDC_CANCEL);
         ProcessEvents(3);
         d.reset();
         steps();
       }},
      {"the failure and its close first, the end's steps with the dialog still there",
       [](std::unique_ptr<CUpgradeFWDlg>& d, const std::function<void()>& steps) {
         TakeTheFailureAndClose(*d);
         steps();
         d.reset();
       }},
  };
  plat::SetTimeScale(1);  // the end's short bounds in real time
  Model("K44R", "1000");
  WriteFile(dir_.Folder() + "KERNEL.BIN", Package(2000));
  fake_.SetSessionPerLogin(true);  // the upload's own session, not the login window's
  for (const EndOrder& order : orders) {
    SCOPED_TRACE(order.name);
    fake_.ClearRequests();
    fake_.Firmware().Clear();
    fake_.Firmware().FailChunk(2, fake::FakeFirmware::ChunkFault::Stall);
    auto d = std::make_unique<CUpgradeFWDlg>();
    ASSERT_TRUE(d->OnInitDialog());
    d->show();
    d->Command(CUpgradeFWDlg::IDC_UPGRADE);
    ASSERT_TRUE(
        WaitUntil([&] { return fake_.Firmware().ChunkRequests() == 2; }, 10000, PumpEvents));
    ASSERT_TRUE(fake_.Firmware().HasOpenComponent());
    {
      const fake::TheEndBegun end;
      order.run(d, RunTheEndsUploadSteps);
    }
    const auto requests = Targets("/UpgradeFW.cgi");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.size(), 3u);  // two chunks, the cancel
    const std::string uploadSession = CookieOf(requests[0]);
    EXPECT_NE(uploadSession, fake_.GetIdentity().sessionId);
    EXPECT_EQ(requests.back(), "/UpgradeFW.cgi?Upgrade=Cancel&Cookie=" + uploadSession);
    EXPECT_EQ(fake_.Firmware().CancelSessions(), std::vector<std::string>{uploadSession});
    EXPECT_FALSE(fake_.Firmware().HasOpenComponent());
  }
}

// An upload that ended before the end's steps owes the recorder no cancel: one the recorder
// took whole, also when the end's steps come before the dialog took its last box, and one that
// failed on its own while the end had not begun and whose dialog closed.
TEST_F(FirmwareDialogTest, TheEndCancelsNoUploadThatEndedBeforeIt) {
  plat::SetTimeScale(1);
  Model("K44R", "1000");
  WriteFile(dir_.Folder() + "KERNEL.BIN", Package(1000));
  {
    SCOPED_TRACE("taken whole, the dialog not yet at its last box");
    CUpgradeFWDlg d;
    ASSERT_TRUE(d.OnInitDialog());
    d.show();
    d.Command(CUpgradeFWDlg::IDC_UPGRADE);
    const plat::HANDLE thread = pagemodel::Firmware()->FirmwareUploadThread().load();
    ASSERT_NE(thread, plat::HANDLE(0));
    // The thread ends without the GUI thread: its boxes and close wait in the queue.
    ASSERT_TRUE(WaitUntil(
        [&] { return plat::WaitForSingleObject(thread, 0) == plat::WAIT_OBJECT_0; }, 10000, [] {}));
    ASSERT_EQ(fake_.Firmware().Components().size(), 2u);
    const fake::TheEndBegun end;
    RunTheEndsUploadSteps();
    TakeTheFailureAndClose(d);
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{LoadStr(IDS_OVERWRITE_FLASH_NOW)});
    EXPECT_EQ(fake_.Firmware().Cancels(), 0);
  }
  {
    SCOPED_TRACE("failed on its own and closed before the end began");
    fake_.Firmware().Clear();
    fake_.Firmware().FailChunk(2, fake::FakeFirmware::ChunkFault::Status, 500);
    auto d = std::make_unique<CUpgradeFWDlg>();
    ASSERT_TRUE(d->OnInitDialog());
    d->show();
    d->Command(CUpgradeFWDlg::IDC_UPGRADE);
    TakeTheFailureAndClose(*d);
    ASSERT_TRUE(fake_.Firmware().HasOpenComponent());
    const fake::TheEndBegun end;
    d.reset();
    RunTheEndsUploadSteps();
    EXPECT_EQ(fake_.Firmware().Cancels(), 0);
  }
}

// Uploads at their edges: without a session identifier, and Cancel pressed while the "overwrite
// flash" message is still on the screen.
TEST_F(FirmwareDialogTest, WithoutASessionTheQueriesCarryAnEmptyCookieAndChunksNone) {
  struct Case {
    const char* model;
    const char* firmware;
    const char* uploadPath;
    const char* uploadStart;  // how every upload request begins
    bool cookie;              // upload requests name the cookie at all
  } cases[] = {{"K44R", "1000", "/UpgradeFW.cgi", "/UpgradeFW.cgi", false},
               {"K40R", "1013", "/UpgradeFW2.cgi", "/UpgradeFW2.cgi?Cookie=&FILESIZE=", true}};
  for (const Case& c : cases) {
    Model(c.model, c.firmware);
    // The recorder hands out an empty session identifier when asked who it is.
    fake::Identity id = fake_.GetIdentity();
    id.sessionId = "";
    fake_.SetIdentity(id);
    StoreFakesIdentity();
    fake_.ClearRequests();
    WriteFile(dir_.Folder() + "KERNEL.BIN", Package(1000));
    CUpgradeFWDlg d;
    QTimer::singleShot(0, &d, [&] { d.Command(CUpgradeFWDlg::IDC_UPGRADE); });
    EXPECT_EQ(d.DoModal(), 0) << c.model;
    EXPECT_EQ(boxes_.Texts().back(), LoadStr(IDS_OVERWRITE_FLASH_NOW)) << c.model;
    EXPECT_EQ(Targets("/Getvideo.cgi"), std::vector<std::string>{"/Getvideo.cgi?Cookie=&Fake=1"})
        << c.model;
    const auto uploads = Targets(c.uploadPath);
    ASSERT_FALSE(uploads.empty()) << c.model;
    for (const std::string& t : uploads) {
      EXPECT_EQ(t.rfind(c.uploadStart, 0), 0u) << t;
      EXPECT_EQ(t.find("Cookie") != std::string::npos, c.cookie) << t;
    }
  }
}

TEST_F(FirmwareDialogTest, CancelWhileTheFlashMessageIsShownStopsTheThreadAndTellsTheRecorder) {
  struct Case {
    const char* model;
    const char* firmware;
    const char* cancelPath;
    std::string cancelTarget;
  } cases[] = {{"K44R", "1000", "/UpgradeFW.cgi", "/UpgradeFW.cgi?Upgrade=Cancel&Cookie="},
               {"K40R", "1013", "/CancelUPFW.cgi", "/CancelUPFW.cgi?Cookie="}};
  // Every login its own session: the cancel goes in the one the upload's requests went in.
  fake_.SetSessionPerLogin(true);
  for (Case& c : cases) {
    Model(c.model, c.firmware);
    fake::Identity id = fake_.GetIdentity();
    id.sessionId = "A1B2C3D4E5F6";
    fake_.SetIdentity(id);
    StoreFakesIdentity();
    fake_.ClearRequests();
    fake_.Firmware().Clear();
    WriteFile(dir_.Folder() + "KERNEL.BIN", Package(1000));
    CUpgradeFWDlg d;
    bool threadGone = false;
    boxes_.OnBox([&](const std::string& text) {
      if (text != LoadStr(IDS_OVERWRITE_FLASH_NOW)) return;
      d.Command(CUpgradeFWDlg::IDC_CANCEL);  // the operator's Cancel, the box still open
      threadGone = !d.HasUploadThread();
    });
    QTimer::singleShot(0, &d, [&] { d.Command(CUpgradeFWDlg::IDC_UPGRADE); });
    EXPECT_EQ(d.DoModal(), 0) << c.model;
    boxes_.OnBox(nullptr);
    EXPECT_TRUE(threadGone) << c.model;
    EXPECT_FALSE(d.HasUploadThread()) << c.model;
    const auto cancels = Targets(c.cancelPath);
    ASSERT_FALSE(cancels.empty()) << c.model;
    const auto components = fake_.Firmware().Components();
    ASSERT_FALSE(components.empty()) << c.model;
    EXPECT_NE(components.back().session, fake_.GetIdentity().sessionId) << c.model;
    EXPECT_EQ(cancels.back(), c.cancelTarget + components.back().session) << c.model;
    // What the ended thread had posted reaches a dialog that is closing, and changes nothing.
    ProcessEvents();
    EXPECT_EQ(boxes_.Texts().back(), LoadStr(IDS_OVERWRITE_FLASH_NOW));
  }
}

// Another recorder takes the address with the same session identifier and a login of its own
// after the dialog was opened (the login window's dialog logs in once, before it opens): Upgrade
// asks who answers, uploads nothing, and says what changed; the dialog closes. Every protocol.
TEST_F(FirmwareDialogTest, AnotherRecorderAtTheAddressGetsNothingOfTheUpload) {
  struct Case {
    const char* model;
    const char* firmware;
    const char* uploadPath;
  } protocols[] = {{"K44R", "1000", "/UpgradeFW.cgi"}, {"K40R", "1013", "/UpgradeFW2.cgi"}};
  struct Change {
    const char* what;  // as the message names it
    std::function<void(fake::Identity&)> apply;
  };
  const Change changes[] = {
      {"(another MAC)", [](fake::Identity& id) { id.mac = "00112233CCDD"; }},
      {"another model", [](fake::Identity& id) { id.productId = "K47R"; }},
      {"another firmware", [](fake::Identity& id) { id.firmware = "1200"; }},
  };
  for (const Case& c : protocols) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(c.model) + ": " + change.what);
      Model(c.model, c.firmware);
      fake::Identity first = fake_.GetIdentity();
      WriteFile(dir_.Folder() + "KERNEL.BIN", Package(1000));
      CUpgradeFWDlg d;
      d.SetAccount(first.user, first.password);
      fake::Identity other = first;  // the same session identifier
      change.apply(other);
      fake_.SetIdentity(other);
      fake_.ClearRequests();
      boxes_.Clear();
      QTimer::singleShot(0, &d, [&] { d.Command(CUpgradeFWDlg::IDC_UPGRADE); });
      EXPECT_EQ(d.DoModal(), 0);
      std::vector<std::string> paths;
      for (const auto& r : fake_.Requests()) paths.push_back(r.path);
      EXPECT_EQ(paths, std::vector<std::string>{"/Login.cgi"});
      EXPECT_TRUE(fake_.Firmware().Components().empty());
      ASSERT_EQ(boxes_.Texts().size(), 1u);
      EXPECT_NE(boxes_.Texts()[0].find(change.what), std::string::npos) << boxes_.Texts()[0];
      EXPECT_NE(boxes_.Texts()[0].find("nothing was sent"), std::string::npos) << boxes_.Texts()[0];
      // Nothing is left for the program's end to cancel.
      EXPECT_FALSE(d.HasUploadThread());
      fake_.SetIdentity(first);
    }
  }
}

// No answer that names the recorder (a login refused, or one busy with too many users): nothing
// is uploaded, the box says why (a busy one: too many users), and the dialog stays for another
// try, which goes to the recorder it was opened for in the session its answer handed out.
TEST_F(FirmwareDialogTest, AnUploadWithoutAnAnswerWhoAnswersSendsNothingAndCanBeTriedAgain) {
  Model("K44R", "1000");
  WriteFile(dir_.Folder() + "KERNEL.BIN", Package(1000));
  CUpgradeFWDlg d;
  ASSERT_TRUE(d.OnInitDialog());
  d.show();
  for (const bool busy : {true, false}) {
    SCOPED_TRACE(busy ? "busy" : "wrong password");
    // Busy: the recorder answers the upload's own login 202, too many users being logged in.
    fake_.SetLoginFaultAfter(
        0, busy ? fake::FakeRecorder::LoginFault::Busy : fake::FakeRecorder::LoginFault::None);
    d.SetAccount("admin", busy ? "1234" : "wrong");
    fake_.ClearRequests();
    boxes_.Clear();
    d.Command(CUpgradeFWDlg::IDC_UPGRADE);
    ASSERT_TRUE(
        WaitUntil([&] { return !boxes_.Texts().empty() && UpgradeEnabled(d); }, 10000, PumpEvents));
    EXPECT_NE(boxes_.Texts()[0].find(busy ? "Too many users are logged in"
                                          : "did not say which recorder it is"),
              std::string::npos)
        << boxes_.Texts()[0];
    if (busy) {
      EXPECT_EQ(boxes_.Texts()[0].find("did not say"), std::string::npos) << boxes_.Texts()[0];
    }
    EXPECT_TRUE(Targets("/UpgradeFW.cgi").empty());
    EXPECT_TRUE(Targets("/Getvideo.cgi").empty());
    EXPECT_TRUE(d.isVisible());
  }
  fake_.SetLoginFaultAfter(0, fake::FakeRecorder::LoginFault::None);
  fake::Identity id = fake_.GetIdentity();
  id.sessionId = "NEWSESSION77";  // the recorder hands out a new session when asked
  fake_.SetIdentity(id);
  d.SetAccount("admin", "1234");
  fake_.ClearRequests();
  boxes_.Clear();
  d.Command(CUpgradeFWDlg::IDC_UPGRADE);
  ASSERT_TRUE(WaitUntil([&] { return !boxes_.Texts().empty(); }, 10000, PumpEvents));
  EXPECT_EQ(boxes_.Texts()[0], LoadStr(IDS_OVERWRITE_FLASH_NOW));
  const auto chunks = Targets("/UpgradeFW.cgi");
  ASSERT_FALSE(chunks.empty());
  for (const std::string& t : chunks) EXPECT_NE(t.find("Cookie=NEWSESSION77"), std::string::npos);
}
