// The scripted disc library in place of the real one for the backup's copy to disc, its image
// recorder asking for the image file during the burn, and the file dialog of the program as
// the chooser.
#pragma once
#include <QApplication>
#include <QFileDialog>

#include <dlfcn.h>
#include <stdlib.h>

#include <string>

#include "config/WriteCDSettingDlg.h"
#include "engine/AppRecord.h"
#include "platform/registry.h"
#include "record/DiscApiLoader.h"
#include "tests/disc/fake/fake_discapi.h"
#include "tests/support/TempDir.h"

class ImageRecorderAsking {
 public:
  explicit ImageRecorderAsking(const TempDir& dir) {
    ::setenv("TRELVIX_REGISTRY_FILE", (dir / "registry.ini").c_str(), 1);
    plat::RegSetString(kDiscApiKey, kDiscApiValue, FAKE_DISC_SCRIPT_DIR);
    // Our own reference keeps the library (and its script) loaded across the writer's loads.
    handle_ = dlopen((std::string(FAKE_DISC_SCRIPT_DIR) + "/" + kDiscApiFileName).c_str(),
                     RTLD_NOW | RTLD_LOCAL);
    if (handle_) {
      script = reinterpret_cast<FakeDiscScript* (*)()>(dlsym(handle_, "FakeDiscScriptOf"))();
      *script = FakeDiscScript{};
      script->askRequest = DISC_REQUEST_IMAGE_PATH;
      hold_ = reinterpret_cast<void (*)(int)>(dlsym(handle_, "FakeDiscHoldBurns"));
      held_ = reinterpret_cast<int (*)()>(dlsym(handle_, "FakeDiscHeldBurns"));
    }
    SetDiscImageFileChooser(&chooser);
  }
  ~ImageRecorderAsking() {
    SetDiscImageFileChooser(nullptr);
    if (g_lpApp) g_lpApp->C_WriteCD.ExitDiscApi();
    if (handle_) dlclose(handle_);
    ::unsetenv("TRELVIX_REGISTRY_FILE");
  }
  static QFileDialog* Shown() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QFileDialog*>(w);
      if (d && d->isVisible()) return d;
    }
    return nullptr;
  }
  // Burns wait, answering no abort, until let go (a drive stuck in a write).
  void HoldBurns(bool on) { hold_(on ? 1 : 0); }
  int HeldBurns() const { return held_(); }
  FakeDiscScript* script = nullptr;
  DiscImageFileDialog chooser;

 private:
  void* handle_ = nullptr;
  void (*hold_)(int) = nullptr;
  int (*held_)() = nullptr;
};
