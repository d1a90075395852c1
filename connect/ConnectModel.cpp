#include "connect/ConnectModel.h"

#include "engine/AppRecord.h"

namespace connectmodel {

namespace {

// The model of the running client: every call reads g_lpApp, which lives from start-up to the
// exit step and so outlasts every window that asks.
class ConnectRecordModel final : public IModel {
 public:
  std::string ProgramPath() const override { return App().CSettingINI.m_strProgramPath.Get(); }
  std::string RecordPath() const override { return App().CSettingINI.m_strRecordPath.Get(); }
  MacTail LastMac() const override {
    return {App().CSettingINI.m_wLastMAC1.load(), App().CSettingINI.m_wLastMAC2.load()};
  }
  void SetServer(const std::string& name, std::uint16_t webPort) override {
    ::CSettingINI& settings = App().CSettingINI;
    settings.m_strServerName = name;
    settings.m_wWebPort = webPort;
  }

  std::string ProductId() const override { return App().GetProductID(); }
  std::string FirmwareVersion() const override { return App().GetFWVersion(); }
  int UserLevel() const override { return App().w_UserLevel.load(); }
  bool VideoRunning() const override { return App().f_VideoRunning.load() != 0; }

  std::string AppVersion() const override { return App().strAppVersion.Get(); }

 private:
  static AppRecord& App() { return *g_lpApp; }
};

}  // namespace

IModel* Current() {
  if (IModel* m = core::Installed<IModel>()) return m;
  if (!g_lpApp) return nullptr;
  static ConnectRecordModel record;
  return &record;
}

}  // namespace connectmodel
