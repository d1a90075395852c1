#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/SettingINI.h"
#include "core/TraceLog.h"
#include "engine/AppRecord.h"
#include "platform/fileopen.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/thread.h"
#include "tests/support/LeaseHolder.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HOME", dir.Folder().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir.Folder() + "config").c_str(), 1);
    plat::SetProgramFolder(dir.Folder());
    previous = plat::SetMessageBoxHandler(
        [this](plat::HWND, const std::string& text, const std::string&, unsigned) {
          shown.push_back(text);
          return plat::IDOK;
        });
    record = std::make_unique<AppRecord>();
    record->ApplyStartValues();
    g_lpApp = record.get();
  }
  void TearDown() override {
    g_lpApp = nullptr;
    plat::SetMessageBoxHandler(previous);
    plat::SetProgramFolder("");
  }
  std::string IniPath() const { return dir.Folder() + "Setting.ini"; }
  std::string Raw(const std::string& key) const {
    return plat::GetPrivateProfileString("Ovistra", key, "<absent>", IniPath());
  }
  CSettingINI& S() { return record->CSettingINI; }

  TempDir dir;
  std::unique_ptr<AppRecord> record;
  plat::MessageBoxHandler previous;
  std::vector<std::string> shown;
};

// A client killed while it saves (here in the middle of the write, by the file-size limit's
// signal at its default action; the program itself ignores it) leaves its temporary file; the
// next start removes it and reads the settings saved before.
TEST_F(SettingsTest, TheNextStartRemovesTheTemporaryFileOfASaveCutShort) {
  ASSERT_EQ(S().LoadSetting(), 1);
  S().m_strServerName.Set("10.1.2.3");
  ASSERT_EQ(S().SaveSetting(), 1);
  const std::string before = TempDir::Read(IniPath());
  plat::JoinEndedThreads();  // a child inherits the record of every thread of this process
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    S().m_strServerName.Set("10.9.9.9");
    S().SaveSetting();
    ::_exit(0);  // not reached: the write past the limit ends the process
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  auto leftovers = [this] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("Setting.ini.tmp", 0) == 0) names.push_back(name);
    }
    return names;
  };
  const std::vector<std::string> left = leftovers();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.front(), "Setting.ini.tmp-" + plat::TemporaryPlace() + "-" +
                              std::to_string(child) + left.front().substr(left.front().size() - 7));
  // The same temporary of a client in another PID namespace (a container sharing the folder) may
  // be a save under way there: it stays until nobody wrote it for plat::kStaleTemporaryAge.
  const std::string place = plat::TemporaryPlace();
  const std::string elsewhere = "Setting.ini.tmp-" + place + "1-" + std::to_string(child) +
                                left.front().substr(left.front().size() - 7);
  ASSERT_EQ(::rename((dir / left.front()).c_str(), (dir / elsewhere).c_str()), 0);
  CSettingINI early;
  ASSERT_EQ(early.LoadSetting(), 1);
  EXPECT_EQ(leftovers(), std::vector<std::string>{elsewhere});
  TempDir::Age(dir / elsewhere, static_cast<int>(plat::kStaleTemporaryAge.count()) + 60);
  CSettingINI next;
  ASSERT_EQ(next.LoadSetting(), 1);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(next.m_strServerName.Get(), "10.1.2.3");
  EXPECT_EQ(TempDir::Read(IniPath()), before);
}

TEST_F(SettingsTest, DefaultsWithoutFile) {
  ASSERT_EQ(S().LoadSetting(), 1);
  const std::string desktop = plat::DesktopFolder();
  ASSERT_FALSE(desktop.empty());
  EXPECT_EQ(S().m_strServerName.Get(), "192.168.1.10");
  EXPECT_EQ(S().m_wWebPort, 80);
  EXPECT_EQ(S().m_strUsername.Get(), "vexor");
  EXPECT_EQ(S().m_nImageResolution, 1);
  EXPECT_EQ(S().m_nContrast, 96);
  EXPECT_EQ(S().m_nBrightness, 0);
  EXPECT_EQ(S().m_nSaturation, 0);
  EXPECT_EQ(S().m_nSubPort, 8888);
  EXPECT_EQ(S().m_wZoomRatio, 100);
  EXPECT_EQ(S().m_wFrameRate, 30);
  EXPECT_EQ(S().m_wTargetBitRate, 400);
  EXPECT_EQ(S().m_wPeakBitRate, 450);
  EXPECT_EQ(S().m_wControlBitRateType, 1);
  EXPECT_EQ(S().m_byResolutionType, 3);
  EXPECT_EQ(S().m_bySelectedChannel, 1);
  EXPECT_EQ(S().m_wLastMAC1, 255);
  EXPECT_EQ(S().m_wLastMAC2, 255);
  EXPECT_EQ(S().m_byAlarmTriggerRecord, 1);
  EXPECT_EQ(S().m_byRetrAlarmRecord, 1);
  EXPECT_EQ(S().m_wAlarmEnableButton, 3);
  EXPECT_EQ(record->by_TurboRepeatStep, 5);
  EXPECT_EQ(S().m_wSearchListMaxNumber, 128);
  EXPECT_EQ(S().m_nAlarmTriggerResolution, 1);
  EXPECT_EQ(S().m_nAlarmTriggerQuality, 0);
  EXPECT_EQ(S().m_byAlarmAutoSwitchVideo, 0);
  EXPECT_EQ(S().m_strDesktopPath.Get(), desktop);
  EXPECT_EQ(S().m_strRecordPath.Get(), desktop);
  EXPECT_EQ(S().m_strSnapshotPath.Get(), desktop);
  EXPECT_EQ(S().m_strUpgradeFWPath.Get(), desktop + "/");
  EXPECT_EQ(S().m_strUpgradeDVRFWPath.Get(), desktop);
  EXPECT_EQ(S().m_strNetworkFileDirectory.Get(), desktop);
  EXPECT_EQ(S().m_strProgramPath.Get(), dir.Folder());
  EXPECT_EQ(S().m_strTriggerWavPath.Get(), dir.Folder() + "alarm.wav");
  EXPECT_EQ(S().m_strPassword.Get(), "vexor");
  // The record folder (the Desktop) was created, and nothing was shown.
  EXPECT_TRUE(plat::DirectoryExists(desktop));
  EXPECT_TRUE(shown.empty());
  // Loading writes nothing.
  EXPECT_FALSE(plat::FileExists(IniPath()));
}

TEST_F(SettingsTest, FolderSeparatorRules) {
  struct Case {
    const char* fw;
    const char* fwLoaded;
    const char* dvr;
    const char* dvrLoaded;
  };
  const Case cases[] = {
      {"/data/fw", "/data/fw/", "/data/dvr/", "/data/dvr"},
      {"/data/fw/", "/data/fw/", "/data/dvr//", "/data/dvr/"},
      {"D:\\fw", "D:\\fw/", "D:\\dvr\\", "D:\\dvr"},
      {"D:\\fw\\", "D:\\fw\\", "D:\\dvr", "D:\\dvr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fw);
    TempDir::Write(IniPath(), std::string("[Ovistra]\nUpgrade FW Path=") + c.fw +
                                  "\nUpgrade DVR FW Path=" + c.dvr + "\n");
    CSettingINI s;
    s.LoadSetting();
    EXPECT_EQ(s.m_strUpgradeFWPath.Get(), c.fwLoaded);
    EXPECT_EQ(s.m_strUpgradeDVRFWPath.Get(), c.dvrLoaded);
  }
}

TEST_F(SettingsTest, EmptyFolderKeysFallBackToDesktop) {
  TempDir::Write(IniPath(), "[Ovistra]\nRecord Path=\nSnapshot Path=\n");
  S().LoadSetting();
  EXPECT_EQ(S().m_strRecordPath.Get(), plat::DesktopFolder());
  EXPECT_EQ(S().m_strSnapshotPath.Get(), plat::DesktopFolder());
}

TEST_F(SettingsTest, IntegersAreCutToMemberWidth) {
  TempDir::Write(
      IniPath(),
      "[Ovistra]\nSelected Channel=257\nServerPort=70000\nTurbo repeat step=261\n"
      "Last Connection MAC1=65537\nAlarm Trigger Record=512\nSub Port Number=-5\n"
      "RETR Alarm Record=0\nImage Resolution=2abc\nTrigger Wav Path LOWORD=4294967295\n");
  S().LoadSetting();
  EXPECT_EQ(S().m_bySelectedChannel, 1);
  EXPECT_EQ(S().m_wWebPort, 4464);
  EXPECT_EQ(record->by_TurboRepeatStep, 5);
  EXPECT_EQ(S().m_wLastMAC1, 1);
  EXPECT_EQ(S().m_byAlarmTriggerRecord, 0);
  EXPECT_EQ(S().m_nSubPort, -5);
  EXPECT_EQ(S().m_byRetrAlarmRecord, 1);  // the file's value is never read
  EXPECT_EQ(S().m_nImageResolution, 2);
  EXPECT_EQ(S().m_dwTriggerWavPathLoword, 4294967295u);
}

// A folder of Japanese characters: three bytes each, so 120 of them are 360 bytes.
std::string Japanese(std::size_t chars) {
  std::string text;
  for (std::size_t i = 0; i < chars; ++i) text += (i % 2) ? "\xE9\x8C\xB2" : "\xE7\x94\xBB";
  return text;
}

// Texts are limited by characters, never cut: a value that fits is used and saved as it is,
// byte for byte, however many bytes it takes; one that does not is refused whole.
TEST_F(SettingsTest, TextsFitByCharactersAndAreNeverCut) {
  // Two levels of 60 characters each: a component of 120 would pass the file system's limit.
  const std::string parent = dir.Folder() + Japanese(60);
  ASSERT_TRUE(plat::CreateDirectories(parent));
  const std::string recordPath = parent + "/" + Japanese(60);
  const std::string snapshot = parent + "/" + Japanese(59) + "s";
  const std::string network = dir.Folder() + "net " + Japanese(100);
  ASSERT_GT(recordPath.size(), 255u);
  ASSERT_LE(SettingTextChars(recordPath), 255u);
  const std::string fw = dir.Folder() + Japanese(200) + "/";
  const std::string user = "\xC3\xA9" + std::string(254, 'u');  // 255 characters, 256 bytes
  TempDir::Write(IniPath(), "[Ovistra]\nRecord Path=" + recordPath + "\nSnapshot Path=" + snapshot +
                                "\nNetwork File Directory=" + network + "\nUpgrade FW Path=" + fw +
                                "\nUsername=" + user + "\n");
  S().LoadSetting();
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(S().m_strRecordPath.Get(), recordPath);
  EXPECT_EQ(S().m_strSnapshotPath.Get(), snapshot);
  EXPECT_EQ(S().m_strNetworkFileDirectory.Get(), network);
  EXPECT_EQ(S().m_strUpgradeFWPath.Get(), fw);
  EXPECT_EQ(S().m_strUsername.Get(), user);
  // The folders made are the ones given, and no other appeared beside them.
  EXPECT_TRUE(plat::DirectoryExists(recordPath));
  EXPECT_TRUE(plat::DirectoryExists(snapshot));
  std::vector<std::string> made;
  for (const auto& e : std::filesystem::directory_iterator(parent)) made.push_back(e.path());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{snapshot, recordPath}));

  const std::string before = TempDir::Read(IniPath());
  ASSERT_EQ(S().SaveSetting(), 1);
  for (const char* key :
       {"Record Path", "Snapshot Path", "Network File Directory", "Upgrade FW Path", "Username"}) {
    SCOPED_TRACE(key);
    const std::string line = std::string("\n") + key + "=";
    const std::size_t was = before.find(line);
    const std::size_t is = TempDir::Read(IniPath()).find(line);
    ASSERT_NE(is, std::string::npos);
    const std::string after = TempDir::Read(IniPath());
    EXPECT_EQ(after.substr(is, after.find('\n', is + 1) - is),
              before.substr(was, before.find('\n', was + 1) - was));
  }
}

TEST_F(SettingsTest, ATextLongerThan255CharactersIsRefusedNamingItsKey) {
  const std::string desktop = plat::DesktopFolder();
  const std::string recordPath = dir.Folder() + Japanese(120) + "/" + Japanese(140);
  const std::string network = dir.Folder() + std::string(300, 'f');
  const std::string user(256, 'u');
  const std::string server = Japanese(256);
  const std::string fine = dir.Folder() + "shots";
  TempDir::Write(IniPath(), "[Ovistra]\nRecord Path=" + recordPath +
                                "\nNetwork File Directory=" + network + "\nUsername=" + user +
                                "\nServer Name=" + server + "\nSnapshot Path=" + fine + "\n");
  S().LoadSetting();
  EXPECT_EQ(S().m_strRecordPath.Get(), desktop);
  EXPECT_EQ(S().m_strNetworkFileDirectory.Get(), desktop);
  EXPECT_EQ(S().m_strUsername.Get(), "vexor");
  EXPECT_EQ(S().m_strServerName.Get(), "192.168.1.10");
  EXPECT_EQ(S().m_strSnapshotPath.Get(), fine);
  // One message names each refused key; no folder was made under any part of a refused name.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], SettingsRefusedText(
                          IniPath(), {{KEY_USERNAME, 256},
                                      {KEY_SERVER_NAME, 256},
                                      {KEY_RECORD_PATH, SettingTextChars(recordPath)},
                                      {KEY_NETWORK_FILE_DIRECTORY, SettingTextChars(network)}}));
  for (const char* key : {"\"Record Path\" (", "\"Network File Directory\" (", "\"Username\" (256",
                          "\"Server Name\" (256"})
    EXPECT_NE(shown[0].find(key), std::string::npos) << key;
  EXPECT_EQ(shown[0].find("Snapshot Path"), std::string::npos);
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename();
    EXPECT_TRUE(name.rfind(Japanese(1), 0) != 0 && name.rfind("fff", 0) != 0) << name;
  }

  // The file keeps the refused values while their defaults stand in; a value changed since is
  // saved.
  S().m_strUsername = "operator";
  ASSERT_EQ(S().SaveSetting(), 1);
  EXPECT_EQ(Raw("Record Path"), recordPath);
  EXPECT_EQ(Raw("Network File Directory"), network);
  EXPECT_EQ(Raw("Server Name"), server);
  EXPECT_EQ(Raw("Username"), "operator");
}

// A settings file that is there but could not be read at the start (another program's lease held
// past the window's moment, something other than a file in its place) is told at once, naming it
// and the reason, and the program goes on with the built-in settings; no save writes them over
// the file's values: a save with nothing changed leaves the file as it is, and one after a change
// writes that value alone, over the file as it then reads.
TEST_F(SettingsTest, ASettingsFileThatCouldNotBeReadIsToldAndNoSaveWritesDefaultsOverIt) {
  const std::string operatorFile =
      "[Ovistra]\r\nUsername=operator\r\nServer Name=10.0.0.5\r\n"
      "ServerPort=8080\r\nRecord Path=" +
      dir.Folder() + "rec\r\nZoom Ratio=120\r\nForeign=kept\r\n";
  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {{"another program's lease", " could not be read (another program holds it)"},
               {"a FIFO in its place", " is not a regular file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    std::filesystem::remove(IniPath());
    CSettingINI settings;
    std::unique_ptr<LeaseHolder> lease;
    if (c.reason[1] == 'c') {
      TempDir::Write(IniPath(), operatorFile);
      lease = std::make_unique<LeaseHolder>(IniPath(), F_WRLCK);
      if (!lease->Held()) GTEST_SKIP() << lease->Why();
      plat::SetThreadLeaseWait(plat::kLeaseMomentMs);  // this test's thread is the window's
      settings.LoadSetting();
      plat::SetThreadLeaseWait(-1);
      EXPECT_TRUE(lease->Breaking());
      lease.reset();
    } else {
      ASSERT_EQ(::mkfifo(IniPath().c_str(), 0600), 0);
      settings.LoadSetting();
      std::filesystem::remove(IniPath());
      TempDir::Write(IniPath(), operatorFile);
    }
    const std::string unread = IniPath() + c.reason;
    EXPECT_EQ(shown, std::vector<std::string>{SettingsUnreadText(unread)});
    EXPECT_EQ(settings.LoadFailure(), unread);
    EXPECT_EQ(settings.m_strUsername.Get(), "vexor");
    EXPECT_EQ(settings.m_wWebPort, 80);

    // The file readable again: the built-in values are never written over its own.
    ASSERT_EQ(settings.SaveSetting(), 1);
    EXPECT_EQ(TempDir::Read(IniPath()), operatorFile);
    settings.m_wZoomRatio = 150;
    ASSERT_EQ(settings.SaveSetting(), 1);
    EXPECT_EQ(TempDir::Read(IniPath()),
              "[Ovistra]\r\nUsername=operator\r\nServer Name=10.0.0.5\r\n"
              "ServerPort=8080\r\nRecord Path=" +
                  dir.Folder() + "rec\r\nZoom Ratio=150\r\nForeign=kept\r\n");
    EXPECT_EQ(settings.SaveSettingWhenChanged(), 1);
    CSettingINI next;
    next.LoadSetting();
    EXPECT_EQ(next.LoadFailure(), "");
    EXPECT_EQ(next.m_strUsername.Get(), "operator");
    EXPECT_EQ(next.m_strRecordPath.Get(), dir.Folder() + "rec");
    EXPECT_EQ(next.m_wZoomRatio, 150);
  }
}

// After a start that could not read the file, a key set in this run is the operator's whatever its
// value: set back to the built-in value, it is written as that, by a save after one that wrote
// the other value as by one with nothing saved between. Keys never set keep the file's own.
TEST_F(SettingsTest, AKeySetBackToItsBuiltInValueAfterAnUnreadStartIsSaved) {
  const std::string operatorFile =
      "[Ovistra]\r\nUsername=operator\r\nServer Name=10.0.0.5\r\nServerPort=8080\r\n"
      "Sub Port Number=9999\r\nZoom Ratio=120\r\n";
  struct Case {
    const char* name;
    bool saveBetween;  // a save writes the other value before the built-in one is set back
  } cases[] = {{"saved, then set back", true}, {"set back before any save", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(IniPath());
    ASSERT_EQ(::mkfifo(IniPath().c_str(), 0600), 0);
    CSettingINI settings;
    settings.LoadSetting();
    ASSERT_NE(settings.LoadFailure(), "");
    std::filesystem::remove(IniPath());
    TempDir::Write(IniPath(), operatorFile);

    settings.m_wWebPort = 81;
    settings.m_strUsername = "guest";
    settings.m_nSubPort.store(7000);
    if (c.saveBetween) {
      ASSERT_EQ(settings.SaveSetting(), 1);
      EXPECT_EQ(Raw("ServerPort"), "81");
      EXPECT_EQ(Raw("Username"), "guest");
    }
    settings.m_wWebPort = 80;
    settings.m_strUsername.Set("vexor");
    settings.m_nSubPort.store(8888);
    ASSERT_EQ(settings.SaveSettingWhenChanged(), 1);
    EXPECT_EQ(Raw("ServerPort"), "80");
    EXPECT_EQ(Raw("Username"), "vexor");
    EXPECT_EQ(Raw("Sub Port Number"), "8888");
    EXPECT_EQ(Raw("Server Name"), "10.0.0.5");
    EXPECT_EQ(Raw("Zoom Ratio"), "120");

    CSettingINI next;
    next.LoadSetting();
    EXPECT_EQ(next.m_wWebPort, 80);
    EXPECT_EQ(next.m_strUsername.Get(), "vexor");
    EXPECT_EQ(next.m_wZoomRatio, 120);
  }
}

// A save that waits for another program's lease on the file (a worker's, which has no bound of its
// own) holds no save of the window's thread behind it: that one waits for the lease a moment
// itself and says another program holds the file. The worker's save is made once the lease is
// gone.
TEST_F(SettingsTest, ASaveWaitingForALeaseHoldsNoSaveOfTheWindowsThread) {
  ASSERT_EQ(S().LoadSetting(), 1);
  ASSERT_EQ(S().SaveSetting(), 1);
  LeaseHolder lease(IniPath(), F_RDLCK);
  if (!lease.Held()) GTEST_SKIP() << lease.Why();
  S().m_strServerName.Set("10.1.2.3");
  std::atomic<int> workerSaved{-1};
  std::thread worker([&] { workerSaved = S().SaveSetting(); });
  ASSERT_TRUE(WaitUntil([&] { return lease.Breaking(); }, 20000));
  std::atomic<int> windowSaved{-1};
  std::thread window([&] {
    plat::SetThreadLeaseWait(plat::kLeaseMomentMs);
    windowSaved = S().SaveSetting();
  });
  EXPECT_TRUE(WaitUntil([&] { return windowSaved.load() != -1; }, 20000))
      << "held behind the worker's save";
  window.join();
  EXPECT_EQ(windowSaved.load(), 0);
  EXPECT_EQ(S().SaveFailure(), "the file may not be written (another program holds it)");
  EXPECT_EQ(workerSaved.load(), -1);
  lease.Release();
  worker.join();
  EXPECT_EQ(workerSaved.load(), 1);
  EXPECT_EQ(Raw("Server Name"), "10.1.2.3");
}

TEST(SettingText, CharactersAreCountedNotBytes) {
  struct Case {
    std::string text;
    std::size_t chars;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xE7\x94\xBB", 1},  // one character of three bytes
      {"a\xF0\x9F\x8E\xA5"
       "b",
       3},                  // four bytes
      {"\xE7\x94", 2},      // a sequence cut short: each byte by itself
      {"\xFF\xC0\x80", 3},  // bytes of no sequence, an overlong form
      {"\xED\xA0\x80", 3},  // a surrogate
      {std::string(255, 'x'), 255},
  };
  for (const Case& c : cases) EXPECT_EQ(SettingTextChars(c.text), c.chars) << c.text;
  EXPECT_TRUE(SettingTextFits(Japanese(255)));
  EXPECT_FALSE(SettingTextFits(Japanese(256)));
  EXPECT_FALSE(SettingTextFits(std::string(256, 'x')));
}

TEST_F(SettingsTest, SaveWritesValuesAndKeepsForeignLines) {
  TempDir::Write(IniPath(),
                 "; operator notes\n[Ovistra]\nLANGUAGE=7\nRETR Alarm Record=0\nServerPort=81\n"
                 "Enable_ALARM=1\n[Other]\nkey=value\n");
  S().LoadSetting();
  S().m_strPassword = "s3cret-pass";
  S().m_dwTriggerWavPathLoword = 4294967295u;
  S().m_nBrightness = -7;
  S().m_wWebPort = 8080;
  S().m_strServerName = "10.0.0.5";
  S().m_szHostName.Set("recorder.local");
  record->by_TurboRepeatStep = 12;
  ASSERT_EQ(S().SaveSetting(), 1);

  const std::string text = TempDir::Read(IniPath());
  EXPECT_EQ(text.find("s3cret-pass"), std::string::npos);
  EXPECT_EQ(text.find("Password"), std::string::npos);
  EXPECT_NE(text.find("; operator notes"), std::string::npos);
  EXPECT_EQ(Raw("LANGUAGE"), "7");
  EXPECT_EQ(Raw("Enable_ALARM"), "1");
  EXPECT_EQ(plat::GetPrivateProfileString("Other", "key", "", IniPath()), "value");
  EXPECT_EQ(Raw("RETR Alarm Record"), "1");
  EXPECT_EQ(Raw("Trigger Wav Path LOWORD"), "4294967295");
  EXPECT_EQ(Raw("brightness"), "-7");
  EXPECT_EQ(Raw("ServerPort"), "8080");
  EXPECT_EQ(Raw("Server Name"), "recorder.local");  // the typed host name, not the address
  EXPECT_EQ(Raw("Turbo repeat step"), "12");
  EXPECT_EQ(Raw("Image Quility"), "0");  // the key keeps its historic spelling
  EXPECT_EQ(Raw("AvSwitch Option"), "<absent>");
}

// A settings file that cannot be replaced (here a folder stands in its place) fails the save,
// says so in the trace log and stays as it was.
TEST_F(SettingsTest, ASaveThatCannotWriteIsTracedAndReported) {
  S().LoadSetting();
  TraceLog_Init(300, dir.Folder());
  ASSERT_TRUE(plat::CreateDirectories(IniPath() + "/inside"));
  EXPECT_EQ(S().SaveSetting(), 0);
  EXPECT_TRUE(plat::DirectoryExists(IniPath() + "/inside"));
  EXPECT_NE(TempDir::Read(dir.Folder() + "trace.log").find("SaveSetting failed"),
            std::string::npos);
  // The windows' save tells the operator; a save that works says nothing.
  {
    MessageBoxRecorder boxes;
    EXPECT_EQ(S().SaveSettingOrTell(0), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                                 SettingsNotSavedText(IniPath(), "it is not a regular file")});
    EXPECT_NE(boxes.Texts()[0].find(IniPath()), std::string::npos);
  }
  ASSERT_TRUE(std::filesystem::remove_all(IniPath()) > 0);
  MessageBoxRecorder boxes;
  EXPECT_EQ(S().SaveSettingOrTell(0), 1);
  EXPECT_TRUE(boxes.Texts().empty());
  TraceLog_Close();
}

// A Setting.ini that is a link is saved where it points. A save that fails there names where the
// link points and why, in the box and in the trace, not the program folder the link stands in
// (which may well be writable); the link stays a link and nothing is left anywhere.
TEST_F(SettingsTest, ASaveThroughALinkThatFailsNamesWhereItPoints) {
  struct Case {
    const char* name;
    const char* to;  // where the link points, in the folder
    const char* why;
  };
  const Case cases[] = {
      {"into a missing folder", "missing/Setting.ini",
       "its temporary file could not be made (No such file or directory)"},
      {"into a folder the user may not write", "locked/Setting.ini",
       "its temporary file could not be made (Permission denied)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ordinary_user::OpenFolder folder;
    const std::string file = folder.Folder() + "Setting.ini";
    const std::string target = folder.Folder() + c.to;
    std::filesystem::create_directories(folder.Folder() + "locked");
    TempDir::Write(folder.Folder() + "locked/Setting.ini", "[Ovistra]\r\nUsername=tester\r\n");
    ::chmod((folder.Folder() + "locked/Setting.ini").c_str(), 0666);
    ::chmod((folder.Folder() + "locked").c_str(), 0555);
    ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
    const std::string told = ordinary_user::Run([&] {
      plat::SetProgramFolder(folder.Folder());
      TraceLog_Init(300, folder.Folder());
      MessageBoxRecorder boxes;
      CSettingINI settings;
      settings.LoadSetting();
      settings.m_strUsername = "operator";
      const bool saved = settings.SaveSettingOrTell(0) != 0;
      TraceLog_Close();
      if (saved) return std::string("saved");
      return boxes.Texts().empty() ? std::string("nothing told") : boxes.Texts()[0];
    });
    if (ordinary_user::NotTaken(told)) GTEST_SKIP() << told;
    const std::string why = "it is a link to " + target + ", where " + c.why;
    EXPECT_EQ(told, SettingsNotSavedText(file, why));
    EXPECT_NE(TempDir::Read(folder.Folder() + "trace.log")
                  .find("SaveSetting failed: " + file + ": " + why + "\r\n"),
              std::string::npos)
        << TempDir::Read(folder.Folder() + "trace.log");
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(TempDir::Read(folder.Folder() + "locked/Setting.ini"),
              "[Ovistra]\r\nUsername=tester\r\n");
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder.Folder()))
      names.insert(e.path().lexically_relative(folder.Folder()).generic_string());
    EXPECT_EQ(names,
              (std::set<std::string>{"Setting.ini", "locked", "locked/Setting.ini", "trace.log"}));
  }
}

// A Setting.ini the operator made read-only is not replaced, however the folder is open: the
// save tells why, and the file keeps its bytes and its mode with nothing beside it.
TEST_F(SettingsTest, AReadOnlyFileIsNotReplaced) {
  const ordinary_user::OpenFolder folder;
  const std::string file = folder.Folder() + "Setting.ini";
  const std::string before = "; the operator's\r\n[Ovistra]\r\nUsername=tester\r\nMine=1\r\n";
  TempDir::Write(file, before);
  ::chmod(file.c_str(), 0444);
  const std::string told = ordinary_user::Run([&] {
    plat::SetProgramFolder(folder.Folder());
    MessageBoxRecorder boxes;
    CSettingINI settings;
    settings.LoadSetting();
    settings.m_strUsername = "operator";
    if (settings.SaveSettingOrTell(0) != 0) return std::string("saved");
    return boxes.Texts().empty() ? std::string("nothing told") : boxes.Texts()[0];
  });
  if (ordinary_user::NotTaken(told)) GTEST_SKIP() << told;
  EXPECT_EQ(told, SettingsNotSavedText(file, "the file may not be written (Permission denied)"));
  EXPECT_EQ(TempDir::Read(file), before);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder.Folder()))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Setting.ini"});
}

TEST_F(SettingsTest, SavedFileLoadsBackTheSameValues) {
  S().LoadSetting();
  S().m_strUsername = "operator";
  S().m_strServerName = "192.168.7.20";
  S().m_bySelectedChannel = 9;
  S().m_nAlarmTriggerQuality = 2;
  S().m_strRecordPath = dir.Folder() + "rec";
  S().m_strSnapshotPath = dir.Folder() + "shots/";
  S().m_wSearchListHDD = 3;
  S().m_nWriteCDClose = 1;
  S().SaveSetting();

  CSettingINI again;
  again.LoadSetting();
  EXPECT_EQ(again.m_strUsername.Get(), "operator");
  EXPECT_EQ(again.m_strServerName.Get(), "192.168.7.20");
  EXPECT_EQ(again.m_bySelectedChannel, 9);
  EXPECT_EQ(again.m_nAlarmTriggerQuality, 2);
  EXPECT_EQ(again.m_strRecordPath.Get(), dir.Folder() + "rec");
  EXPECT_EQ(again.m_strSnapshotPath.Get(), dir.Folder() + "shots/");
  EXPECT_EQ(again.m_wSearchListHDD, 3);
  EXPECT_EQ(again.m_nWriteCDClose, 1);
  EXPECT_EQ(again.m_strPassword.Get(), "vexor");  // never read from the file
  // Both folders are made at load.
  EXPECT_TRUE(plat::DirectoryExists(dir.Folder() + "rec"));
  EXPECT_TRUE(plat::DirectoryExists(dir.Folder() + "shots"));
}

// While a K44R to K47R holds the selected channel at its own, the file keeps the operator's.
TEST_F(SettingsTest, AChannelAModelForcedIsNotSaved) {
  S().LoadSetting();
  S().m_bySelectedChannel = 2;
  S().m_nOperatorChannel = 5;
  ASSERT_EQ(S().SaveSetting(), 1);
  CSettingINI again;
  again.LoadSetting();
  EXPECT_EQ(again.m_bySelectedChannel, 5);
  EXPECT_EQ(again.m_nOperatorChannel, -1);
}

TEST_F(SettingsTest, TextsReadBackAsWritten) {
  S().LoadSetting();
  S().m_strUsername = " padded user ";
  S().m_strRecordPath = "\"quoted\"";
  S().m_strSnapshotPath = dir.Folder() + "two\nlines";
  S().m_strNetworkFileDirectory = "";
  S().SaveSetting();
  CSettingINI again;
  again.LoadSetting();
  EXPECT_EQ(again.m_strUsername.Get(), " padded user ");
  EXPECT_EQ(again.m_strRecordPath.Get(), "\"quoted\"");
  // A line break cannot be kept; the rest of the text is, and no key is forged from it.
  EXPECT_EQ(again.m_strSnapshotPath.Get(), dir.Folder() + "twolines");
  EXPECT_EQ(Raw("lines"), "<absent>");
  EXPECT_EQ(Raw("Network File Directory"), "");
}

TEST(SettingKeys, TableSpellings) {
  CSettingINI s;
  EXPECT_EQ(s.m_strSection, "Ovistra");
  const std::pair<int, const char*> keys[] = {
      {KEY_IMAGE_QUALITY, "Image Quility"},
      {KEY_SERVER_PORT, "ServerPort"},
      {KEY_TURBO_REPEAT_STEP, "Turbo repeat step"},
      {KEY_BRIGHTNESS, "brightness"},
      {KEY_UNNAMED_17, ""},
      {KEY_TRIGGER_CLOSE_DATE, "Trigger Close Time date"},
      {KEY_ALARM_AUDIO_NEW_PATH, "Alarm Audio New Path III"},
      {KEY_ALARM_AUTO_SWITCH_VIDEO, "Alarm auto switch video"},
      {KEY_WRITE_CD_CLOSE, "Write CD Close Option"},
  };
  for (const auto& [index, name] : keys) EXPECT_EQ(s.m_strKeyName[index], name) << index;
}

TEST(SettingPaths, SeparatorHelpers) {
  EXPECT_EQ(WithTrailingSeparator(""), "/");
  EXPECT_EQ(WithTrailingSeparator("a"), "a/");
  EXPECT_EQ(WithTrailingSeparator("a\\"), "a\\");
  EXPECT_EQ(WithoutOneTrailingSeparator("a//"), "a/");
  EXPECT_EQ(WithoutOneTrailingSeparator(""), "");
}

}  // namespace
