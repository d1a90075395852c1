// Page model parts of the test's own: what the configuration pages read of the connected
// recorder (model, firmware, display, sections, settings and the record's objects) as plain
// members, each part installed for its object's lifetime. A test that needs one part makes
// just that one (TestRecorder, TestClient, ...); a test of the whole sheet makes TestPageModel,
// which is every part at once. Either way a test gives a page exactly these values instead of
// building a whole application record.
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "config/PageModel.h"
#include "core/SettingINI.h"
#include "platform/files.h"
#include "record/SchRecord.h"
#include "record/WriteCD.h"
#include "session/ControlDeviceTable.h"
#include "session/PlayerLink.h"
#include "session/SysCfg.h"
#include "tests/support/TempDir.h"

// The connected recorder and its configuration sections.
class TestRecorder : public pagemodel::IRecorder {
 public:
  TestRecorder() {
    for (int o = 0; o < SYSCFG_ALL; ++o) sections_[std::size_t(o)].assign(SysCfgSectionSizes[o], 0);
  }
  TestRecorder(const TestRecorder&) = delete;
  TestRecorder& operator=(const TestRecorder&) = delete;

  // The connected recorder.
  void Connect(const std::string& model, const std::string& firmware = "1100") {
    device.productId = model;
    device.firmware = firmware;
  }
  // One section's bytes (the whole block; the model keeps its size).
  std::uint8_t* Section(SysCfgOption option) { return sections_[option].data(); }
  std::string SectionText(SysCfgOption option) const {
    return std::string(sections_[option].begin(), sections_[option].end());
  }
  // How many times WithSections ran (a page that reads or writes sections does it through here).
  int SectionVisits() const { return visits_; }

  // --- pagemodel::IRecorder ---------------------------------------------------------------------
  sect::Device Device() const override { return device; }
  std::string BootVersion() const override { return bootVersion; }
  std::string Version2041() const override { return version2041; }
  std::string MacAddress() const override { return mac; }
  void SetDeviceName(const std::string& name) override { deviceName = name; }
  void WithSections(const std::function<void(const pagemodel::Sections&)>& fn) override {
    std::lock_guard<std::mutex> lock(mutex_);
    pagemodel::Sections s;
    for (int o = 0; o < SYSCFG_ALL; ++o) s.block[o] = sections_[std::size_t(o)];
    s.pppoeNew = pppoeNew;
    s.videoSetting = videoSetting;
    ++visits_;
    fn(s);
  }

  // --- what a test sets and reads back ----------------------------------------------------------
  sect::Device device;
  std::string bootVersion, version2041, mac, deviceName;
  std::uint8_t pppoeNew[kSysCfgSizePPPOE] = {};
  std::uint8_t videoSetting[kVideoSettingBlockSize] = {};

 private:
  std::mutex mutex_;
  std::array<std::vector<std::uint8_t>, SYSCFG_ALL> sections_;
  int visits_ = 0;
  // Installed last, taken away first: the pages see the whole part or none.
  pagemodel::ScopedModel<pagemodel::IRecorder> installed_{*this};
};

// The client's own objects.
class TestClient : public pagemodel::IClient {
 public:
  TestClient() = default;
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // --- pagemodel::IClient -----------------------------------------------------------------------
  CSettingINI& Settings() override { return settings; }
  std::atomic<std::uint8_t>& TurboRepeatStep() override { return turboRepeatStep; }
  CSchRecord& Schedule() override { return schedule; }
  CControlDeviceTable& Devices() override { return devices; }
  std::span<AccountSlot, kAccountSlotCount> Accounts() override { return accounts; }

  // --- what a test sets and reads back ----------------------------------------------------------
  CSettingINI settings;
  std::atomic<std::uint8_t> turboRepeatStep{0};
  CSchRecord schedule;
  CControlDeviceTable devices;
  AccountSlot accounts[kAccountSlotCount];

 private:
  pagemodel::ScopedModel<pagemodel::IClient> installed_{*this};
};

// The network backup's session, player link and disc writer; the writer reads `settings`.
class TestBackup : public pagemodel::IBackup {
 public:
  explicit TestBackup(CSettingINI& settings) : writer{&settings} {}
  TestBackup(const TestBackup&) = delete;
  TestBackup& operator=(const TestBackup&) = delete;

  // --- pagemodel::IBackup -----------------------------------------------------------------------
  std::string LocalIp() const override { return localIp; }
  player::PlayerLinkBlock& Player() override { return player; }
  CWriteCD& DiscWriter() override { return writer; }

  // --- what a test sets and reads back ----------------------------------------------------------
  std::string localIp = "127.0.0.1";
  player::PlayerLinkBlock player;
  CWriteCD writer;

 private:
  pagemodel::ScopedModel<pagemodel::IBackup> installed_{*this};
};

// The display, the picture and the grab hand-off.
class TestPicture : public pagemodel::IPicture {
 public:
  TestPicture() = default;
  TestPicture(const TestPicture&) = delete;
  TestPicture& operator=(const TestPicture&) = delete;

  // --- pagemodel::IPicture ----------------------------------------------------------------------
  float DpiScale() const override { return scale; }
  int VideoMode() const override { return videoMode; }
  int VideoModeAtInit() const override { return videoModeAtInit; }
  int FrameWidth() const override { return frameWidth; }
  int FrameHeight() const override { return frameHeight; }
  void ResetPictureThread() override { ++pictureResets; }
  void SetGrabRequest(int on) override { grabRequest = on; }
  plat::HANDLE GrabDoneSemaphore() const override { return grabDone; }
  pagemodel::GrabbedPicture Grabbed() const override {
    return {grabWidth.load(), grabHeight.load(), grabPixels.load()};
  }

  // --- what a test sets and reads back ----------------------------------------------------------
  float scale = 1.0f;
  int videoMode = 0, videoModeAtInit = 0, frameWidth = 0, frameHeight = 0;
  int pictureResets = 0;
  std::atomic<int> grabRequest{0};
  plat::HANDLE grabDone = 0;
  std::atomic<int> grabWidth{0}, grabHeight{0};
  std::atomic<const std::uint8_t*> grabPixels{nullptr};

 private:
  pagemodel::ScopedModel<pagemodel::IPicture> installed_{*this};
};

// The firmware upload's hand-off.
class TestFirmware : public pagemodel::IFirmware {
 public:
  TestFirmware() = default;
  TestFirmware(const TestFirmware&) = delete;
  TestFirmware& operator=(const TestFirmware&) = delete;

  // --- pagemodel::IFirmware ---------------------------------------------------------------------
  void SetUploadVersion(std::string_view version) override {
    uploadVersion.fill(0);
    std::memcpy(uploadVersion.data(), version.data(), std::min<std::size_t>(version.size(), 4));
  }
  std::array<char, 4> UploadVersion() const override { return uploadVersion; }
  std::atomic<plat::HANDLE>& FirmwareUploadThread() override { return uploadThread; }

  // --- what a test sets and reads back ----------------------------------------------------------
  std::array<char, 4> uploadVersion{};
  std::atomic<plat::HANDLE> uploadThread{0};

 private:
  pagemodel::ScopedModel<pagemodel::IFirmware> installed_{*this};
};

// The live side: the main window's registered windows and the stream's alarm.
class TestLive : public pagemodel::ILive {
 public:
  TestLive() = default;
  TestLive(const TestLive&) = delete;
  TestLive& operator=(const TestLive&) = delete;

  // --- pagemodel::ILive -------------------------------------------------------------------------
  IChannelBar* ChannelBar() const override { return channelBar; }
  IMainWindow* MainWindow() const override { return mainWindow; }
  void AckAlarm() override { ++alarmAcks; }

  // --- what a test sets and reads back ----------------------------------------------------------
  IChannelBar* channelBar = nullptr;
  IMainWindow* mainWindow = nullptr;
  int alarmAcks = 0;

 private:
  pagemodel::ScopedModel<pagemodel::ILive> installed_{*this};
};

// Every part at once, for tests of the whole sheet; the backup's disc writer reads the client's
// settings, as the record's does. The program folder (where the sheet's Alarm List page keeps
// the alarm list) is a temporary folder of its own while it lives.
class TestPageModel final : public TestRecorder,
                            public TestClient,
                            public TestBackup,
                            public TestPicture,
                            public TestFirmware,
                            public TestLive {
 public:
  TestPageModel() : TestBackup(settings) {
    settings.m_strProgramPath.Set(programFolder_.Folder());
    plat::SetProgramFolder(programFolder_.Folder());
  }
  ~TestPageModel() override { plat::SetProgramFolder(""); }
  TestPageModel(const TestPageModel&) = delete;
  TestPageModel& operator=(const TestPageModel&) = delete;

 private:
  TempDir programFolder_{"sheet"};
};
