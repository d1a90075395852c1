// The main window as the engine sees it, doing nothing: a test or a benchmark derives from it
// and overrides only what it looks at.
#pragma once
#include <string>

#include "core/UiInterfaces.h"
#include "platform/types.h"

class StubMainWindow : public IMainWindow {
 public:
  explicit StubMainWindow(plat::HWND hwnd = 0) : hwnd_(hwnd) {}

  plat::HWND GetHwnd() const override { return hwnd_; }
  void ShowImage() override {}
  int SetStatusText(const std::string&) override { return 1; }
  void ChangeItemPositionForDeviceModified() override {}
  void RelayoutControls() override {}
  void ClearOnlineUserText() override {}
  void ClearAlarmInputText() override {}
  void SetRetrButtonState(bool) override {}
  void ResetPtzModeButton() override {}
  void DeleteDisplayContext() override {}
  void SwitchLayout(int) override {}

 protected:
  plat::HWND hwnd_;
};
