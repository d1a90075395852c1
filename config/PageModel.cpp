/*
 * Gives the configuration pages their view of the running client through small interfaces.
 * Recorder, Client, Backup, Picture, Firmware and Live each return a part installed by a test if
 * there is one, otherwise one shared RecordModel that forwards every call to g_lpApp, and null
 * when neither exists. The helpers at the top build on Recorder and Picture and fall back to
 * defaults when those return null. ReadSection and CopySection reach section bytes through
 * WithSections, which runs its function while the record's system-configuration mutex is held.
 */
#include "config/PageModel.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/AppRecord.h"
#include "platform/kernel.h"

namespace pagemodel {

sect::Device ConnectedDevice() {
  IRecorder* r = Recorder();
  return r ? r->Device() : sect::Device();
}

std::string ProductId() { return ConnectedDevice().productId; }

// Only K41R, K42R and K43R have counts here (16, 8 and 4); every other id, the empty one included,
// gives 0.
int DvrChannelCount(const std::string& productId) {
  if (productId == "K41R") return 16;
  if (productId == "K42R") return 8;
  if (productId == "K43R") return 4;
  return 0;
}

int DvrChannelCount() { return DvrChannelCount(ProductId()); }

double Scale() {
  IPicture* p = Picture();
  // A missing picture part, or a scale of 0 or below, gives 1.0.
  const float s = p ? p->DpiScale() : 0.0f;
  return s > 0.0f ? s : 1.0;
}

QString DigitsOf(const QString& text) {
  QString digits;
  // Only ASCII 0..9 are kept, so "1a2-3" gives "123".
  for (QChar c : text) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
  }
  return digits;
}

// ---- the installed parts ------------------------------------------------------------------------

std::vector<std::uint8_t> IRecorder::ReadSection(SysCfgOption option) {
  // The copy is taken while WithSections holds the lock, so the caller keeps bytes that stay valid
  // after the lock is released.
  std::vector<std::uint8_t> copy;
  WithSections([&](const Sections& s) { copy.assign(s[option].begin(), s[option].end()); });
  return copy;
}

void IRecorder::CopySection(SysCfgOption option, std::uint8_t* out, std::size_t size) {
  // Zeroing first means a section shorter than size leaves the rest 0: size 64 and a 40-byte
  // section give 24 trailing zeros. A longer section is cut to size.
  std::memset(out, 0, size);
  WithSections([&](const Sections& s) {
    std::memcpy(out, s[option].data(), std::min(size, s[option].size()));
  });
}

namespace {

// The model of the running client, every part of it: every call reads g_lpApp, which lives
// from start-up to the exit step and so outlasts every window that asks.
class RecordModel final : public IRecorder,
                          public IClient,
                          public IBackup,
                          public IPicture,
                          public IFirmware,
                          public ILive {
 public:
  // --- IRecorder ---
  sect::Device Device() const override {
    sect::Device d;
    d.productId = App().GetProductID();
    d.firmware = App().GetFWVersion();
    return d;
  }
  std::string BootVersion() const override { return App().strBootVersion.Get(); }
  std::string Version2041() const override { return App().str2041Version.Get(); }
  std::string MacAddress() const override { return App().sz_MacAddress.Text(); }
  void SetDeviceName(const std::string& name) override { App().strDeviceName.Set(name); }
  // fn runs with mtx_SysCfg held. std::mutex is not recursive, so fn must not call WithSections,
  // ReadSection or CopySection.
  void WithSections(const std::function<void(const Sections&)>& fn) override {
    AppRecord& a = App();
    Sections s;
    for (int o = 0; o < SYSCFG_ALL; ++o) s.block[o] = a.SectionBlock(static_cast<SysCfgOption>(o));
    s.pppoeNew = a.SysCfg_PPPOE_New;
    s.videoSetting = a.VideoSettingBlock;
    std::lock_guard<std::mutex> lock(a.mtx_SysCfg);
    fn(s);
  }

  // --- IClient ---
  CSettingINI& Settings() override { return App().CSettingINI; }
  std::atomic<std::uint8_t>& TurboRepeatStep() override { return App().by_TurboRepeatStep; }
  CSchRecord& Schedule() override { return App().C_SchRecord; }
  CControlDeviceTable& Devices() override { return App().C_ControlD; }
  std::span<AccountSlot, kAccountSlotCount> Accounts() override { return App().AccountSlots; }

  // --- IBackup ---
  std::string LocalIp() const override { return App().GetLocalIP(); }
  player::PlayerLinkBlock& Player() override { return App().PlayerLink; }
  CWriteCD& DiscWriter() override { return App().C_WriteCD; }

  // --- IPicture ---
  float DpiScale() const override { return App().fl_DpiScale.load(); }
  int VideoMode() const override { return App().by_VideoMode.load(); }
  int VideoModeAtInit() const override { return App().by_VideoModeAtInit.load(); }
  int FrameWidth() const override { return App().w_FrameWidth.load(); }
  int FrameHeight() const override { return App().w_FrameHeight.load(); }
  void ResetPictureThread() override {
    plat::SetEvent(App().h_NotifyGetJPEGImageThreadResetEvent.load());
    // Signals the picture thread to reset, then waits a bounded time (30) on its feedback event
    // before returning.
    plat::WaitForSingleObject(App().h_FeedBackForNotifyResetEvent.load(), 30);
  }
  void SetGrabRequest(int on) override { App().f_GrabRequest = on; }
  plat::HANDLE GrabDoneSemaphore() const override { return App().h_GrabDoneSem.load(); }
  GrabbedPicture Grabbed() const override {
    const AppRecord& a = App();
    return {a.w_GrabWidth.load(), a.w_GrabHeight.load(), a.lp_GrabBuffer.load()};
  }

  // --- IFirmware ---
  void SetUploadVersion(std::string_view version) override { App().sz_FWVersionChars.Set(version); }
  std::array<char, 4> UploadVersion() const override { return App().sz_FWVersionChars.Get(); }
  std::atomic<plat::HANDLE>& FirmwareUploadThread() override {
    return App().h_UpgradeFirmwareThread;
  }

  // --- ILive ---
  IChannelBar* ChannelBar() const override { return App().C_ChannelBar.load(); }
  IMainWindow* MainWindow() const override { return App().lp_MainDialog.load(); }
  void AckAlarm() override { App().m_RTPH_Struct.AckAlarm(); }

 private:
  // Every call goes through g_lpApp, and OverRecord hands out this model only while g_lpApp is
  // non-null.
  static AppRecord& App() { return *g_lpApp; }
};

// The model over the record while there is one.
RecordModel* OverRecord() {
  // The model is created on first use once g_lpApp exists, then shared by every accessor.
  if (!g_lpApp) return nullptr;
  static RecordModel record;
  return &record;
}

// A test's part when one is installed, else the record's.
template <class Part>
Part* Find() {
  // An installed part takes priority, so a test can replace any one part while the others still
  // come from the record.
  if (Part* p = core::Installed<Part>()) return p;
  return OverRecord();
}

}  // namespace

IRecorder* Recorder() { return Find<IRecorder>(); }
IClient* Client() { return Find<IClient>(); }
IBackup* Backup() { return Find<IBackup>(); }
IPicture* Picture() { return Find<IPicture>(); }
IFirmware* Firmware() { return Find<IFirmware>(); }
ILive* Live() { return Find<ILive>(); }

}  // namespace pagemodel
