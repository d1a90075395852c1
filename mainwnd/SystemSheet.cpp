/*
 * Opens, closes and notifies the recorder's configuration sheet, which the program can only get
 * from a factory registered with SetSystemSheetFactory. OnSystemConfig works as a toggle: with the
 * open flag set it closes the sheet. Otherwise it needs running video and a factory, reads the
 * settings with LoadDeviceConfig, then has the factory make a sheet and creates the sheet's
 * window. The application record holds the sheet pointer (lp_SystemDialog) and the open flag
 * (f_SystemDialogOpen). The pointer is set before the window is made and the flag only after, so
 * the Tell functions reach a sheet only once its window stands.
 */
#include "mainwnd/SystemSheet.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/Model.h"
#include "core/Strings.h"
#include "engine/AppRecord.h"
#include "mainwnd/RecorderWindows.h"
#include "platform/messages.h"
#include "session/Command.h"
#include "session/SysCfg.h"

namespace {
ISystemSheetFactory* g_systemSheetFactory = nullptr;
constexpr const char kSheetNotCreated[] = "Dialog box could not be created!";

// The box of a failed read of the settings: a busy recorder (202, to a read or to the check of
// its session after a 401) says so; every other failure keeps the general message.
std::string ConfigReadFailure(std::uint64_t sentBefore) {
  // The send count taken before the read lets OutcomeSince judge only the sends of this read; any
  // outcome but Busy keeps the general text.
  if (OutcomeSince(sentBefore) != SendOutcome::Busy) return LoadStr(IDS_GET_CONFIG_ERROR);
  const int status = LastRefusedStatus();
  // A refusal with another status, such as 401, came first and the busy answer to the session
  // check followed, so the text names both statuses.
  if (status != 0 && status != 202)
    return "The recorder refused to read its settings (status " + std::to_string(status) +
           ") and, asked whether the session stands, answered that it is busy (status 202): "
           "its settings were not read and the sheet was not opened. Try again later.";
  return "The recorder is busy (status 202): its settings were not read and the sheet was not "
         "opened. Try again later.";
}
}  // namespace

void SetSystemSheetFactory(ISystemSheetFactory* factory) { g_systemSheetFactory = factory; }
ISystemSheetFactory* GetSystemSheetFactory() { return g_systemSheetFactory; }

int LoadDeviceConfig() {
  AppRecord* app = g_lpApp;
  if (!app) return 0;
  const std::string product = app->GetProductID();
  const std::string firmware = app->GetFWVersion();
  const bool videoServer =
      IsModelK40R(product) || IsModelFamilyK44(product) || IsModelK47R(product);
  {
    // The online users are read afresh: none left over from an earlier read.
    std::lock_guard<std::mutex> lock(app->mtx_SysCfg);
    std::memset(app->SysCfg_ONLINE, 0, sizeof app->SysCfg_ONLINE);
  }
  // Firmware at or above the family's threshold gets a single ALL read with no block; older
  // firmware is read section by section below.
  if (!IsFirmwareBelow(videoServer ? "0003" : "1024", firmware)) {
    return GetSysCfgSection(SYSCFG_ALL, nullptr, 0) ? 1 : 0;
  }
  std::uint8_t* pppoe =
      UsesNewPppoeBlock(product, firmware) ? app->SysCfg_PPPOE_New : app->SysCfg_PPPOE;
  struct Read {
    std::uint8_t option;
    std::uint8_t* block;
    std::uint32_t size;
  };
  std::vector<Read> reads = {
      {SYSCFG_IP, app->SysCfg_IP, kSysCfgSizeIP},
      {SYSCFG_ONLINE, app->SysCfg_ONLINE, kSysCfgSizeONLINE},
      {SYSCFG_ALARM, app->SysCfg_ALARM, kSysCfgSizeALARM},
      {SYSCFG_SECURE, app->SysCfg_SECURE, kSysCfgSizeSECURE},
      {SYSCFG_SMTP, app->SysCfg_SMTP, kSysCfgSizeSMTP},
      {SYSCFG_FTP, app->SysCfg_FTP, kSysCfgSizeFTP},
      {SYSCFG_RS485, app->SysCfg_RS485, kSysCfgSizeRS485},
  };
  if (videoServer) {
    reads.push_back({SYSCFG_PERI, app->SysCfg_PERI, kSysCfgSizePERI});
    reads.push_back({SYSCFG_SNTP, app->SysCfg_SNTP, kSysCfgSizeSNTP});
  } else {
    reads.push_back({SYSCFG_DVRLIVE, app->SysCfg_DVRLIVE, kSysCfgSizeDVRLIVE});
    reads.push_back({SYSCFG_DVRREC, app->SysCfg_DVRREC, kSysCfgSizeDVRREC});
  }
  reads.push_back({SYSCFG_PPPOE, pppoe, kSysCfgSizePPPOE});
  reads.push_back({SYSCFG_DNS, app->SysCfg_DNS, kSysCfgSizeDNS});
  // Stops at the first failed section, and the blocks read before it keep their new contents.
  for (const Read& r : reads) {
    if (!GetSysCfgSection(r.option, r.block, r.size)) return 0;
  }
  return 1;
}

std::string CloseSystemSheet() {
  AppRecord* app = g_lpApp;
  if (!app) return {};
  std::string dropped;
  // Released, not deleted: this may run inside a modal loop of one of the sheet's own handlers.
  if (ISystemSheet* sheet = app->lp_SystemDialog.exchange(nullptr)) {
    if (sheet->IsSheetOpen()) dropped = sheet->WhatACloseDrops();
    sheet->Release();
  }
  // The flag is cleared even when no sheet was held.
  app->f_SystemDialogOpen.exchange(0);
  return dropped;
}

void TellSystemSheetRecorderAnswered() {
  AppRecord* app = g_lpApp;
  if (!app || !app->f_SystemDialogOpen.load()) return;
  if (ISystemSheet* sheet = app->lp_SystemDialog.load()) sheet->RecorderAnswered();
}

void TellSystemSheetStreamReleased() {
  AppRecord* app = g_lpApp;
  if (!app || !app->f_SystemDialogOpen.load()) return;
  if (ISystemSheet* sheet = app->lp_SystemDialog.load()) sheet->StreamReleased();
}

void OnSystemConfig(QWidget* mainWindow, const QRect& workArea) {
  AppRecord* app = g_lpApp;
  if (!app) return;
  if (app->f_SystemDialogOpen.load()) {
    // The text of what the close dropped is not shown on this path.
    CloseSystemSheet();
    return;
  }
  // A sheet object held without the open flag is released before a new one is made.
  if (ISystemSheet* closed = app->lp_SystemDialog.exchange(nullptr)) closed->Release();
  if (!app->f_VideoRunning.load()) {
    plat::MessageBox(0, NoPicturesText("The configuration sheet was not opened."));
    return;
  }
  ISystemSheetFactory* factory = GetSystemSheetFactory();
  if (!factory) {
    plat::MessageBox(0, kSheetNotCreated);
    return;
  }
  const std::uint64_t sends = SendCount();
  if (!LoadDeviceConfig()) {
    plat::MessageBox(0, ConfigReadFailure(sends));
    return;
  }
  ISystemSheet* sheet = factory->NewSystemSheet();
  if (!sheet) {
    plat::MessageBox(0, kSheetNotCreated);
    return;
  }
  // The pointer is set before CreateSheet; a failed creation takes it back with exchange and
  // releases it, and the open flag stays 0.
  app->lp_SystemDialog = sheet;
  if (!sheet->CreateSheet(mainWindow, workArea)) {
    if (ISystemSheet* failed = app->lp_SystemDialog.exchange(nullptr)) failed->Release();
    plat::MessageBox(0, kSheetNotCreated);
    return;
  }
  app->f_SystemDialogOpen.exchange(1);
}
