// The main window: its initialisation and shut-down, the status line, the live picture, input
// and painting. The operator's commands are MainCommands, layouts and skins MainLayout.
#include "mainwnd/TrelvixDlg.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPointF>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "core/Messages.h"
#include "core/Model.h"
#include "core/SettingINI.h"
#include "core/Strings.h"
#include "core/SystemConfig.h"
#include "core/TraceLog.h"
#include "engine/AppRecord.h"
#include "engine/ExitShutdown.h"
#include "engine/Resources.h"
#include "mainwnd/CmosToolBarDlg.h"
#include "mainwnd/DisplayPath.h"
#include "mainwnd/RecorderWindows.h"
#include "mainwnd/SystemSheet.h"
#include "platform/clock.h"
#include "platform/kernel.h"
#include "session/AlarmSound.h"
#include "session/Command.h"
#include "session/Login.h"
#include "session/ReLogin.h"
#include "session/ResolutionMode.h"
#include "session/SectionWriters.h"
#include "session/SysCfg.h"
#include "ui/Lifetime.h"
#include "ui/SignalShutdown.h"
#include "ui/TextCodec.h"
#include "ui/VtxButton.h"

namespace {

constexpr std::size_t kDeviceInfoReplySize = 1024;
constexpr plat::WORD kDeviceInfoTimeoutSec = 15;
constexpr const char kWindowTitlePrefix[] = "Ovistra : ";

bool AtLeast(const char* threshold, const std::string& firmware) {
  return CompareVersionString(threshold, firmware) != 2;
}

// The mouse's place in the window; outside hot-point mode 1 it is also the hot point.
void NoteMousePoint(AppRecord& app, const QPoint& p) {
  app.pt_Mouse.Set(MousePoint{p.x(), p.y()});
  if (app.by_HotPointMode.load() != 1) {
    app.w_HotPointX = static_cast<std::uint16_t>(std::max(0, p.x()));
    app.w_HotPointY = static_cast<std::uint16_t>(std::max(0, p.y()));
  }
}

}  // namespace

CTrelvixDlg::CTrelvixDlg(QWidget* parent)
    : ui::Window(parent),
      m_layout(*this),
      m_commands(*this, m_layout),
      m_input(this, {[this](QPointF at) {
                       const CVtxButton* lnk = Button(IDC_CONNECT);
                       return lnk && lnk->isVisible() && lnk->isEnabled() &&
                              lnk->rect().contains(lnk->mapFrom(this, at.toPoint()));
                     },
                     [this] { Command(IDC_CONNECT); }, [this] { close(); }}) {
  if (AppRecord* app = Record()) {
    app->w_LayoutMode = 0;
    app->lp_SystemDialog = nullptr;
  }
  MakeFrameless();
  // The layout row (or the work area in full screen) gives the window its size; the panel keys
  // lie below the closed window until the panel opens.
  SetGrowToFit(false);
  // The window drags itself by its surface (mouse handlers below), only out of full screen.
  SetDragBySurface(false);
  setAttribute(Qt::WA_OpaquePaintEvent, false);

  OnMessage(kMsgRepaint, [this](plat::WPARAM what, plat::LPARAM) -> plat::LPARAM {
    m_repaintPending = 0;
    const LayoutRow& L = m_layout.Row();
    if (m_layout.IsFullScreen() || (what & kRepaintAll)) {
      update();
      return 0;
    }
    // The video area with its two-pixel frame.
    if (what & kRepaintVideo) update(MainLayout::RowRectLTRB(L, LV_VIDEO).adjusted(-2, -2, 3, 3));
    if (what & kRepaintStatus) update(MainLayout::RowRectLTRB(L, LV_STATUS));
    return 0;
  });
  OnMessage(kMsgLayout, [this](plat::WPARAM what, plat::LPARAM mode) -> plat::LPARAM {
    if (what & kLayoutSwitch) {
      SwitchLayout(static_cast<int>(mode));
      return 0;
    }
    if (what & kLayoutChangeItems) m_layout.DoChangeItemPosition();
    if (what & kLayoutRelayout) m_layout.DoRelayout();
    return 0;
  });
  OnMessage(kMsgRebuild, [this](plat::WPARAM, plat::LPARAM) -> plat::LPARAM {
    RebuildForDevice();
    return 0;
  });
  OnMessage(kMsgStreamReleased, [this](plat::WPARAM, plat::LPARAM) -> plat::LPARAM {
    StreamReleased();
    return 0;
  });
  OnMessage(kMsgEnterFullScreen, [this](plat::WPARAM, plat::LPARAM) -> plat::LPARAM {
    m_layout.EnterFullScreenNow();
    return 0;
  });
  OnMessage(kMsgChannelBar, [this](plat::WPARAM, plat::LPARAM) -> plat::LPARAM {
    m_layout.ApplyChannelBar();
    return 0;
  });
  OnMessage(kMsgSideButtons, [this](plat::WPARAM, plat::LPARAM) -> plat::LPARAM {
    m_layout.ApplySideStates();
    return 0;
  });
  OnMessage(kMsgTellLater, [this](plat::WPARAM, plat::LPARAM) -> plat::LPARAM {
    std::string text;
    {
      std::lock_guard<std::mutex> lock(m_stateMutex);
      if (m_textsToTell.empty()) return 0;
      text = std::move(m_textsToTell.front());
      m_textsToTell.erase(m_textsToTell.begin());
    }
    plat::MessageBox(Hwnd(), text);
    return 0;
  });
  OnMessage(msg::WM_SHOWMESSAGE, [this](plat::WPARAM id, plat::LPARAM) -> plat::LPARAM {
    MessageBoxById(Hwnd(), static_cast<unsigned>(id));
    return 0;
  });
  OnMessage(msg::WM_CHECKSTATUSHOVER, [this](plat::WPARAM, plat::LPARAM) -> plat::LPARAM {
    return m_layout.OnCheckStatusHover();
  });
  OnMessage(msg::WM_CLOSEMAIN, [this](plat::WPARAM, plat::LPARAM) -> plat::LPARAM {
    DestroyWindow();
    return 0;
  });
  OnMessage(kMsgUserRecordingEnded, [this](plat::WPARAM, plat::LPARAM) -> plat::LPARAM {
    if (!m_fRecordingsEndedPending) {
      m_fRecordingsEndedPending = true;
      SetTimer(kTimerRecordingsEnded, kRecordingsEndedGatherMs);
    }
    return 0;
  });
  OnMessage(msg::WM_SHOWSTATUS, [this](plat::WPARAM wParam, plat::LPARAM code) -> plat::LPARAM {
    // A re-login's step posted before LNK switched the link off and taken only after it is no
    // longer so: the line and LNK go on saying that the link is off.
    const AppRecord* app = Record();
    if (app && app->f_LinkOff.load() != 0 && code != msg::STATUS_DISCONNECTED_PICTURE &&
        code != msg::STATUS_REPAINT)
      return 0;
    switch (code) {
      case msg::STATUS_ESCAPED_TIME: {
        const int seconds = static_cast<int>(wParam);
        SetStatusText("ESCAPED TIME:  " + FormatTwoDigits(seconds / 60) + ":" +
                      FormatTwoDigits(seconds % 60));
        break;
      }
      case msg::STATUS_START_LOGIN:
        SetStatusText("Start login");
        break;
      case msg::STATUS_SERVER_BUSY:
        SetStatusText("Server is too busy!! Try later !!");
        break;
      case msg::STATUS_LOGIN_FAILED_WAIT:
        SetStatusText("Login process is failed,wait a moment !!");
        break;
      case msg::STATUS_CONNECTED_PICTURE:
        m_layout.Sides().SetStates(1, 0);
        break;
      case msg::STATUS_DISCONNECTED_PICTURE:
        m_layout.Sides().SetStates(1, 1);
        break;
      case msg::STATUS_TOO_MANY_USERS:
        SetStatusText(
            "System relogin too many user.Wait for 40 sec!!\nApplication will try again.");
        break;
      case msg::STATUS_REPAINT:
        if (!m_layout.IsFullScreen()) QueueRepaint(kRepaintStatus);
        break;
      default:
        break;
    }
    return 0;
  });

  // The buttons this window drives itself.
  OnCommand(IDC_MINIMIZE, [this] { showMinimized(); });
  OnCommand(IDC_FULLSCREEN, [this] { m_layout.OnFitScreen(); });
  OnCommand(IDC_FIT_SCREEN, [this] { m_layout.OnFitScreen(); });
  OnCommand(IDC_CLOSE, [this] { DestroyWindow(); });
  OnCommand(IDC_CHANNEL_PAGE_PREV, [this] { m_layout.Channels().PagePrev(); });
  OnCommand(IDC_CHANNEL_PAGE_NEXT, [this] { m_layout.Channels().PageNext(); });
  // Side buttons, panel keys, pan-tilt-zoom and the posted commands.
  setMouseTracking(true);
  m_commands.Register();

  m_layout.Channels().onChanged = [this] { PostMessage(kMsgChannelBar); };
  m_layout.Channels().onDeviceChanged = [this] { ChangeItemPositionForDeviceModified(); };
  m_layout.Sides().onChanged = [this] { PostMessage(kMsgSideButtons); };
}

CTrelvixDlg::~CTrelvixDlg() {
  if (AppRecord* app = Record()) {
    // Nothing reaches this window through the record any more.
    CCmosToolBarDlg* sensorBar = m_layout.CmosToolBar();
    if (app->lp_MainDialog.load() == static_cast<IMainWindow*>(this)) app->lp_MainDialog = nullptr;
    if (app->C_ChannelBar.load() == &m_layout.Channels()) app->C_ChannelBar = nullptr;
    if (app->C_SideButtonBar.load() == &m_layout.Sides()) app->C_SideButtonBar = nullptr;
    if (app->h_MainDialogHandle.load() == Hwnd()) app->h_MainDialogHandle = 0;
    if (sensorBar && app->C_CmosToolBar.load() == static_cast<ISensorToolBar*>(sensorBar))
      app->C_CmosToolBar = nullptr;
    app->lp_SystemDialog = nullptr;
    app->f_SystemDialogOpen.exchange(0);
  }
}

AppRecord* CTrelvixDlg::Record() const { return g_lpApp; }

void CTrelvixDlg::QueueRepaint(int what) {
  // Coalesce: one queued repaint of everything that changed is enough.
  const int before = m_repaintPending.fetch_or(what);
  if ((before & what) == what && before != 0) return;
  PostMessage(kMsgRepaint, static_cast<plat::WPARAM>(what | before));
}

CVtxButton* CTrelvixDlg::Button(int id) const { return qobject_cast<CVtxButton*>(GetDlgItem(id)); }

// ---- initialisation ---------------------------------------------------------------------------

bool CTrelvixDlg::OnInitDialog() {
  if (InitDialogSteps()) {
    TheMainWindowRuns();  // from now on the program's end saves the settings
    // The alarm-list entries an earlier end could not list are listed now, and told here.
    g_SystemConfig.AlarmDB_ListKeptAtStart();
    return true;
  }
  // The window would have no controls and the stream would never start: say so and end.
  const AppRecord* app = Record();
  MessageBoxById(Hwnd(), app && LayoutFamilyOf(app->GetProductID()) == LayoutFamily::None
                             ? IDS_LOGIN_ERROR
                             : IDS_GET_CONFIG_ERROR);
  return false;
}

bool CTrelvixDlg::InitDialogSteps() {
  AppRecord* app = Record();
  if (!app) return false;
  // 1. Registration.
  app->h_MainDialogHandle = Hwnd();
  app->lp_MainDialog = this;
  app->C_ChannelBar = &m_layout.Channels();
  app->C_SideButtonBar = &m_layout.Sides();
  m_registered = true;

  const std::string product = app->GetProductID();
  const std::string firmware = app->GetFWVersion();
  const bool k41 = IsModelFamilyK41(product);

  // 2. The remembered channel, by model.
  const std::uint8_t channel = TakeStartChannel(app->CSettingINI, product);

  // 3. Capability flags of newer recorders.
  if (k41 && AtLeast("1035", firmware)) {
    std::uint32_t caps = 0;
    if (FetchInfCapabilityFlags(caps)) app->dw_FeatureFlags = caps;
  }

  // 4-5. The device information.
  std::vector<std::uint8_t> reply(kDeviceInfoReplySize + 1, 0);
  plat::DWORD length = 0;
  if (!RequestDeviceInfo(channel, reply.data(), kDeviceInfoReplySize, &length,
                         kDeviceInfoTimeoutSec))
    return false;
  const std::string_view text =
      ReplyText(reply.data(), std::min<std::size_t>(length, kDeviceInfoReplySize));
  if (length == 0 || text.empty()) return false;

  // 6. Keys of the reply; the same reading as a re-login, so both give the same devices.
  DeviceInfoValues dev;
  const bool retrTaken = RetrKeyApplies(product, firmware, app->dw_FeatureFlags.load());
  ParseDeviceInfoReply(text, DeviceInfoScope::Full, retrTaken, product, dev);
  StoreDeviceInfo(dev, DeviceInfoScope::Full);
  const std::uint8_t retrValue = (dev.retr && retrTaken) ? static_cast<std::uint8_t>(*dev.retr) : 0;

  // 7. Only the known families have a window.
  if (LayoutFamilyOf(product) == LayoutFamily::None) return false;

  // 8. The device name.
  if (std::string name; ReadRecorderName(product, name)) app->strDeviceName.Set(name);
  app->windowRecorder.Set(app->Recorder());
  // 9. A K40R alarm section without a video source gets the default one.
  if (IsModelK40R(product) && AtLeast("1010", firmware)) {
    EditSysCfgSection(SYSCFG_ALARM, kSysCfgSizeALARM,
                      [](std::uint8_t* alarm) { return sect::WriteDefaultVideoSource(alarm); });
  }
  // 10. The current device.
  int nth = 0;
  if (k41 && IsMultiChannel()) {
    nth = channel;
  } else if (IsModelK47R(product)) {
    nth = channel == 2 ? 0 : nth;
  } else if (IsModelK40R(product)) {
    nth = channel == 1 ? 0 : 1;
  }
  app->C_ControlD.MakeCurrent(CDF_VIDEO, nth);
  // 11-12. Key rules of the K41R family, access mode.
  ApplyDeviceRules();
  // The model name of the administrator's recorder.
  if (app->w_UserLevel.load() == 30) SendRvx507ModelName();

  // 13-32. The window's own parts, then the window for the device.
  CreateParts();
  ApplyDevice(retrValue);
  // 33. Release the stream and the account watchdog (on this thread, which LNK's switch off is
  // taken on too: no lock needed against it).
  app->f_StreamReleased = 1;
  plat::SetEvent(app->h_StartToGetJpegImageEvent.load());
  plat::SetEvent(app->h_StartLifeTimeEvent.load());
  return true;
}

void CTrelvixDlg::ApplyDeviceRules() {
  AppRecord* app = Record();
  const std::string product = app->GetProductID();
  // 11. Key rules of the K41R family, on the compiled-in flags (none of the recorder before).
  const bool k41 = IsModelFamilyK41(product);
  ApplyK41KeyRules(k41 && CompareVersionString("1078", app->GetFWVersion()) == 2,
                   k41 && IsMultiChannel() != 0);
  // 12. Access mode.
  app->by_AccessMode = AccessModeFromUserLevel(app->w_UserLevel.load());
}

void CTrelvixDlg::CreateParts() {
  AppRecord* app = Record();
  m_layout.InitWorkArea();
  // 15-16. Skins, title, tooltip.
  m_layout.LoadBackgroundBitmaps();
  setWindowTitle(ui::text::Decode(kWindowTitlePrefix + app->GetServerName()));
  setToolTip(QString::fromStdString(kWindowTitlePrefix + app->strAppVersion.Get()));
  // 17-22. The buttons no recorder changes: title bar, power, camera tool (the recorder's keys
  // come with ApplyDevice).
  const LayoutRow& L = m_layout.Row();
  m_layout.CreateFixedButtons(L);
  m_layout.CreateCameraToolButtons(L);
  // 26. Full screen off; its buffer for the whole run.
  m_layout.SetFullScreenOff();
  const QRect workArea = m_layout.WorkArea();
  if (AllocateScreenBuffer(ScreenBufferSize(workArea.width(), workArea.height()))) {
    m_liveView.SetScreenSize(workArea.size());
  } else {
    m_liveView.SetScreenSize(QSize());
  }
  m_layout.CancelEnterFullScreen();
  // 30. First status.
  SetStatusText("Start to get image!!");
}

CTrelvixDlg::KeysFor CTrelvixDlg::KeysForNow() const {
  const AppRecord* app = Record();
  KeysFor k;
  k.product = app->GetProductID();
  k.type = app->C_ControlD.GetCurrentType() % kDeviceTypeCount;
  k.multiChannel = IsMultiChannel() != 0;
  for (int i = 0; i < kPanelKeyCount; ++i)
    k.flags[static_cast<std::size_t>(i)] = DeviceTypeTable[k.type].Rows[i].wFlags;
  return k;
}

void CTrelvixDlg::ApplyDevice(std::optional<std::uint8_t> retrReply) {
  AppRecord* app = Record();
  const std::string product = app->GetProductID();

  // 13. The first layout.
  const int type = app->C_ControlD.GetCurrentType() % kDeviceTypeCount;
  app->by_VideoModeAtInit = app->by_VideoMode.load();
  app->C_ResolutionMode.InitLayout();

  // 14. Size and shape (full screen keeps the screen; the layout applies when it is left).
  m_layout.InitWorkArea();
  const LayoutRow& L = m_layout.Row();
  const QRect window = MainLayout::RowRectLTRB(L, LV_WINDOW);
  if (!m_layout.IsFullScreen()) m_layout.SizeWindow(L);

  // 17-21. The keys that follow the recorder: made for it, or kept when they were made for a
  // recorder with the same model, device type, channel layout and key rules (a stream cut, the
  // LNK key) and set back as new ones are.
  const KeysFor keysFor = KeysForNow();
  if (m_keysFor && *m_keysFor == keysFor) {
    m_layout.ReshowModelButtons(product, type);
  } else {
    m_layout.RecreateModelButtons(product, type);
    m_keysFor = keysFor;
  }
  // 21. The timer.
  app->C_MMTimer.Start(product);
  // 23. Pictures.
  m_layout.InitSkinButtons(app->w_LayoutMode.load(), 1);
  m_layout.HidePowerButton();
  // 24. The recorder's R.E.T.R. state: the first login's reply sets it; after a re-login the
  // table holds it already and the key shows it.
  if (app->C_ControlD.FindSpecialType()) {
    if (retrReply) {
      app->C_ControlD.SetRetrState(*retrReply);
    } else {
      m_commands.SetRetrButtonState(app->C_ControlD.GetRetrState() != 0);
    }
  }
  // 25. Which camera-tool button shows.
  m_layout.ShowCameraToolFor((DeviceTypeTable[type].dwKind & DTK_PANEL) != 0);
  // 27. Camera-tool buttons by access.
  m_layout.RestrictCameraTools(AccessRowOf(app->by_AccessMode.load()));
  // 28. Items and layout.
  m_layout.DoChangeItemPosition();
  m_layout.DoRelayout();
  // 29. Resolution and quality pictures.
  if (CVtxButton* b = Button(IDC_RESOLUTION))
    b->SetImageIndex(app->CSettingINI.m_nImageResolution.load());
  if (CVtxButton* b = Button(IDC_QUALITY))
    b->SetImageIndex(app->CSettingINI.m_nAlarmTriggerQuality.load());
  // 31. The K44R family calls one key differently.
  if (IsModelFamilyK44(product)) {
    if (QWidget* w = GetDlgItem(8231)) w->setToolTip("slow play");
  }
  // 32. The image-sensor toolbar of a K47R, left of where the centred window will stand (once
  // the window stands: docked to it); no other model has one. The stream's parser finds no
  // toolbar before it is hidden.
  if (!IsModelK47R(product)) app->C_CmosToolBar = nullptr;
  if (CCmosToolBarDlg* sensorBar =
          m_layout.ShowCmosToolBar(IsModelK47R(product), m_built ? nullptr : &window))
    app->C_CmosToolBar = sensorBar;
  // The operator's full screen stays: the new keys hide as its entry hides the old ones.
  if (m_layout.IsFullScreen()) m_layout.EnterFullScreenNow();
  m_built = true;
}

void CTrelvixDlg::RebuildForDevice() {
  if (!ui::OnGuiThread()) {
    m_streamHeld = 1;  // until the re-login releases the stream (StreamReleased)
    m_rebuildPending = 1;
    if (!PostMessage(kMsgRebuild)) m_rebuildPending = 0;
    return;
  }
  ApplyReLogin();
  m_rebuildPending = 0;
  // Its keys are made anew: LNK pressed while the rebuild waited shows the link off.
  if (const AppRecord* app = Record(); app && app->f_LinkOff.load() != 0)
    m_layout.Sides().SetStates(1, 1);
  // The open windows made for a recorder learn who answers now, once the window stands: the
  // sheet made for another one closes with every window of that recorder and names them in its
  // message; the windows the main window opened close with a message of their own; the colour
  // popup closes with its message.
  // The recordings the re-login finished when another recorder answered are told in the same
  // message as the windows closed (the sheet's, or the main window's).
  QTimer::singleShot(0, this, [this] {
    if (m_destroyed) return;
    if (AppRecord* app = Record()) {
      // While the operator's LNK holds the link off, a recording that goes on in a new file
      // takes no picture until the link is on again: the message says so.
      AddToTheClosingMessage(RecordingsAtSwitchAsTold(
          app->recordingsAtSwitch.Update([](std::string& text) { return std::exchange(text, {}); }),
          app->f_LinkOff.load() != 0));
    }
    TellSystemSheetRecorderAnswered();
    // The sheet's reads at its recorder's return go behind the stream: now when the re-login
    // has released it already, else at its release.
    if (!m_streamHeld.load()) TellSystemSheetStreamReleased();
    CloseWindowsOfOtherRecordersAndTell(Hwnd());
    m_commands.RecorderAnswered();
    m_commands.ShowRecordingsEnded({});  // a recording that could not go on shows idle
  });
}

void CTrelvixDlg::StreamReleased() {
  if (!ui::OnGuiThread()) {
    PostMessage(kMsgStreamReleased);
    return;
  }
  m_streamHeld = 0;
  if (!m_destroyed) TellSystemSheetStreamReleased();
}

void CTrelvixDlg::ApplyReLogin() {
  AppRecord* app = Record();
  if (!app || !m_built || m_destroyed) return;
  const std::string product = app->GetProductID();
  // A model without a window of its own keeps the window there is.
  if (LayoutFamilyOf(product) == LayoutFamily::None) {
    m_layout.DoChangeItemPosition();
    m_layout.DoRelayout();
    return;
  }
  // 2. The remembered channel, by model, as a first login to this model takes it.
  TakeStartChannel(app->CSettingINI, product);
  ApplyDeviceRules();
  ApplyDevice(std::nullopt);
}

// ---- shut-down ----------------------------------------------------------------------------------

bool CTrelvixDlg::DestroyWindow() {
  if (m_destroyed) return true;
  if (Record()) {
    // What needs the window: the sheet beside it goes first, as its own close would; what it
    // held that the recorder did not take goes to the trace (nobody is asked at the end).
    const std::string dropped = CloseSystemSheet();
    if (!dropped.empty())
      TraceLog_Append("the program's end closed the configuration sheet: " + dropped);
    // The engine's work is the end's ordered list: recordings closed, settings saved, what
    // the windows left done. Only then, and only after the operator's own close, the window
    // tells what failed; a signal's close waits for nobody (the trace has it).
    const EndOutcome end = StartTheEnd(EndStart::MainWindowClose);
    if (!ui::SignalShutdown::Underway()) {
      if (!end.unlistedAlarms.empty())
        plat::MessageBox(Hwnd(), end.unlistedAlarms, "", plat::MB_OK | plat::MB_ICONWARNING);
      if (!end.settingsSaved)
        plat::MessageBox(Hwnd(),
                         SettingsNotSavedText(Record()->CSettingINI.SettingFilePath(),
                                              Record()->CSettingINI.SaveFailure()),
                         "", plat::MB_OK | plat::MB_ICONWARNING);
    }
  }
  m_destroyed = true;
  m_input.Stop();
  EndDialog(plat::IDOK);
  return true;
}

bool CTrelvixDlg::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
  return m_input.NativeEvent(eventType, message, result) ||
         ui::Window::nativeEvent(eventType, message, result);
}

bool CTrelvixDlg::event(QEvent* event) {
  m_input.Event(event);
  return ui::Window::event(event);
}

void CTrelvixDlg::closeEvent(QCloseEvent* event) {
  // The window manager's close runs the same shut-down as the close button.
  DestroyWindow();
  event->accept();
}

// ---- status line --------------------------------------------------------------------------------

int CTrelvixDlg::SetStatusText(const std::string& text) {
  WriteStatusText(text, nullptr);
  return 1;
}

void CTrelvixDlg::WriteStatusText(const std::string& text, const AppRecord* whileLinked) {
  if (m_layout.IsFullScreen()) return;
  {
    // The link is read under the line's lock; LNK switches it off before it writes its line.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (whileLinked && whileLinked->f_LinkOff.load() != 0) return;
    if (whileLinked && plat::GetTickCount64() < m_statusKeptUntil) return;
    m_strStatusText = text;
  }
  QueueRepaint(kRepaintStatus);
}

std::string CTrelvixDlg::StatusText() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_strStatusText;
}
std::string CTrelvixDlg::OnlineUserText() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_strOnlineUsers;
}
std::string CTrelvixDlg::AlarmChannelText() const {
  std::lock_guard<std::mutex> lock(m_stateMutex);
  return m_strAlarmChannel;
}

void CTrelvixDlg::ClearOnlineUserText() {
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_strOnlineUsers.clear();
  }
  QueueRepaint(kRepaintStatus);
}

void CTrelvixDlg::ClearAlarmInputText() {
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_strAlarmChannel.clear();
  }
  QueueRepaint(kRepaintStatus);
}

void CTrelvixDlg::DeleteDisplayContext() { m_liveView.ReleaseFullScreen(); }

void CTrelvixDlg::ResetPtzModeButton() { m_commands.ResetPtzModeButton(); }

void CTrelvixDlg::SetRetrButtonState(bool enabled) { m_commands.SetRetrButtonState(enabled); }

void CTrelvixDlg::UserRecordingEnded(const std::string& text) {
  SetStatusText(text.substr(0, text.find('\n')));  // the status line takes the failure itself
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Long enough to be read: the stream's figures come every two seconds.
    m_statusKeptUntil = plat::GetTickCount64() + kStatusWordsKeptMs;
    m_recordingEndTexts.push_back(text);
  }
  plat::PostMessage(Hwnd(), kMsgUserRecordingEnded, 0, 0);
}

void CTrelvixDlg::TellLater(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_textsToTell.push_back(text);
  }
  plat::PostMessage(Hwnd(), kMsgTellLater, 0, 0);
}

void CTrelvixDlg::AlarmListWrittenAfterAll(const std::string& refused, const std::string& text) {
  SetStatusText(text.substr(0, text.find('\n')));
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_statusKeptUntil = plat::GetTickCount64() + kStatusWordsKeptMs;
    // A refusal not shown yet is not shown at all: this word takes its place.
    const auto waiting = std::find(m_recordingEndTexts.begin(), m_recordingEndTexts.end(), refused);
    if (waiting != m_recordingEndTexts.end()) {
      *waiting = text;
    } else {
      m_listedAfterAll.emplace_back(refused, text);
    }
  }
  plat::PostMessage(Hwnd(), kMsgUserRecordingEnded, 0, 0);
}

void CTrelvixDlg::OnTimer(int id) {
  if (id == kTimerRecordingsEnded) {
    KillTimer(kTimerRecordingsEnded);
    m_fRecordingsEndedPending = false;
    std::vector<std::string> texts;
    std::vector<std::pair<std::string, std::string>> listed;
    {
      std::lock_guard<std::mutex> lock(m_stateMutex);
      texts.swap(m_recordingEndTexts);
      listed.swap(m_listedAfterAll);
    }
    // The box that shows the refusal (or waits to) gives way to the word that answers it;
    // a refusal the operator has closed already is answered by a box of its own.
    for (auto& [refused, text] : listed) {
      if (!m_commands.ReplaceRecordingEnded(refused, text)) texts.push_back(std::move(text));
    }
    if (!texts.empty()) m_commands.ShowRecordingsEnded(texts);
    return;
  }
  if (m_commands.OnTimer(id)) return;
  ui::Window::OnTimer(id);
}

// ---- layouts (any thread: from a worker they are queued to the GUI thread) ---------------------

void CTrelvixDlg::SwitchLayout(int resolutionMode) {
  if (!ui::OnGuiThread()) {
    PostMessage(kMsgLayout, kLayoutSwitch, resolutionMode);
    return;
  }
  m_layout.SwitchLayout(resolutionMode);
}

void CTrelvixDlg::ChangeItemPositionForDeviceModified() {
  if (!ui::OnGuiThread()) {
    PostMessage(kMsgLayout, kLayoutChangeItems, 0);
    return;
  }
  m_layout.DoChangeItemPosition();
}

void CTrelvixDlg::RelayoutControls() {
  if (!ui::OnGuiThread()) {
    PostMessage(kMsgLayout, kLayoutRelayout, 0);
    return;
  }
  m_layout.DoRelayout();
}

// ---- the live picture (mailbox worker) ---------------------------------------------------------

void CTrelvixDlg::ShowImage() {
  AppRecord* app = Record();
  if (!app || app->f_VideoRunning.load() == 0) return;

  // The layout follows the size of the picture about to be shown.
  const int w = app->w_FrameWidth.load();
  const int h = app->w_FrameHeight.load();
  app->C_ResolutionMode.OnImageSize(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
  const bool fullScreen = m_layout.IsFullScreen();
  // A pending entry into full screen is carried out with the first picture after it.
  if (fullScreen && app->lp_CurrentFrame.load() != nullptr && w > 0 && h > 0 &&
      m_layout.TakeEnterFullScreen())
    PostMessage(kMsgEnterFullScreen);

  const LiveView::Outcome out = m_liveView.Show(*app, fullScreen);
  if (out.snapshotFailed) TellLater(out.snapshotFailure);
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_strAlarmChannel = out.alarmChannel;
    if (out.statistics) m_strOnlineUsers = out.statistics->onlineUsers;
  }
  if (out.statistics) {
    if (IsModelFamilyK41(app->GetProductID())) PostMessage(msg::WM_CHECKSTATUSHOVER, 0, 0);
    // The figures of a stream the operator has just switched off (LNK) never cover the line
    // that says so.
    WriteStatusText(out.statistics->statusText, app);
  }
  if (out.drawn) QueueRepaint(fullScreen ? kRepaintAll : kRepaintVideo);
  plat::SetEvent(app->h_FinishShowImageJobEvent.load());
}

QImage CTrelvixDlg::Grab() { return grab().toImage(); }

// ---- input
// ----------------------------------------------------------------------------------------

void CTrelvixDlg::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    event->accept();  // never activates a button
    return;
  }
  if (key == Qt::Key_Escape) {
    if (m_layout.IsFullScreen()) m_layout.LeaveFullScreen(true);
    event->accept();  // never closes the window
    return;
  }
  ui::Window::keyPressEvent(event);
}

void CTrelvixDlg::mousePressEvent(QMouseEvent* event) {
  AppRecord* app = Record();
  if (app && event->button() == Qt::LeftButton && app->f_AlarmAudioOn.load())
    SilenceAlarmSound(*app);
  // The press itself places the hot point: no move has to come first.
  if (app) NoteMousePoint(*app, event->position().toPoint());
  if (event->button() == Qt::LeftButton && !m_layout.IsFullScreen()) {
    m_dragging = true;
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  if (app && event->button() == Qt::LeftButton && app->by_HotPointMode.load() == 2 &&
      app->f_VideoRunning.load())
    PostMessage(msg::WM_HOTPOINTCLICK, 0, 0);
  ui::Window::mousePressEvent(event);
}

void CTrelvixDlg::mouseReleaseEvent(QMouseEvent* event) {
  m_dragging = false;
  ui::Window::mouseReleaseEvent(event);
}

void CTrelvixDlg::moveEvent(QMoveEvent* event) {
  m_layout.OnMove();
  ui::Window::moveEvent(event);
}

bool CTrelvixDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && watched != this) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    AppRecord* app = Record();
    if (app && mouse->button() == Qt::LeftButton && app->f_AlarmAudioOn.load())
      SilenceAlarmSound(*app);
  }
  return ui::Window::eventFilter(watched, event);  // the click goes on as usual
}

void CTrelvixDlg::mouseMoveEvent(QMouseEvent* event) {
  if (AppRecord* app = Record()) NoteMousePoint(*app, event->position().toPoint());
  if (m_dragging && (event->buttons() & Qt::LeftButton) && !m_layout.IsFullScreen()) {
    const QRect next =
        m_layout.OnMoving(QRect(event->globalPosition().toPoint() - m_dragOffset, size()));
    if (next.size() == size()) {
      move(next.topLeft());
    } else {
      setGeometry(next);
    }
  }
  ui::Window::mouseMoveEvent(event);
}

// ---- painting
// ---------------------------------------------------------------------------------------

void CTrelvixDlg::paintEvent(QPaintEvent*) {
  AppRecord* app = Record();
  QPainter painter(this);
  if (m_layout.IsFullScreen()) {
    if (!m_liveView.PaintFullScreen(painter)) painter.fillRect(rect(), Qt::black);
    return;
  }
  const unsigned mode = app ? app->w_LayoutMode.load() : 0;
  const LayoutRow& L = LayoutRowOf(mode);
  m_layout.PaintBackground(painter, mode);
  const QRect statusBar = MainLayout::RowRectLTRB(L, LV_STATUS);

  // The live picture at its own size at the origin of the video area, cut to that area.
  const QRect video = MainLayout::RowRectLTRB(L, LV_VIDEO);
  m_liveView.PaintWindowed(painter, video);

  QFont font("Arial");
  font.setPixelSize(12);
  font.setWeight(QFont::Normal);
  painter.setFont(font);
  // Texts of the recorder (the device name among them) are shown through the one codec of
  // recorder texts; each gets a box wide enough for any.
  auto text = [&painter](int x, int y, const std::string& s, const QColor& c) {
    constexpr int kTextBoxWidth = 1000;
    painter.setPen(c);
    painter.drawText(QRect(x, y, kTextBoxWidth, 40), Qt::AlignLeft | Qt::AlignTop,
                     ui::text::Decode(s));
  };
  std::string status, users, alarm;
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    status = m_strStatusText;
    users = m_strOnlineUsers;
    alarm = m_strAlarmChannel;
  }
  text(statusBar.left() + 5, statusBar.top() + 2, status, Qt::black);
  if (!users.empty()) text(statusBar.left() + 160, statusBar.top() + 2, users, Qt::black);
  // The alarm icon stands left of the online-user icon, its text between them.
  const QRect icon = MainLayout::RowRectLTRB(L, LV_ONLINE_ICON);
  if (!alarm.empty()) {
    const ui::Bitmap& alarmIcon = m_layout.AlarmIcon();
    if (!alarmIcon.IsNull()) painter.drawImage(icon.translated(-34, 0), alarmIcon.Image());
    text(L[LV_ONLINE_ICON_RIGHT] - 30, icon.top() + 2, alarm, QColor(0xFF, 0, 0));
  }
  if (status.rfind("FR", 0) == 0) {
    const ui::Bitmap& usersIcon = m_layout.OnlineUserIcon();
    if (!usersIcon.IsNull()) painter.drawImage(icon, usersIcon.Image());
    text(L[LV_ONLINE_ICON_RIGHT] + 4, icon.top() + 2,
         std::to_string(app ? app->by_OnlineUsers.load() : 0), Qt::black);
  }
  // Address, device name or the recorder's clock.
  if (app) {
    const bool hover = app->f_MouseOverStatus.load() != 0;
    const std::string server = app->GetServerName();
    std::string address;
    if (!server.empty() && IsIPAddressString(server) == 2) {
      std::uint8_t b[4] = {};
      SplitToInts(server, b, 4, ".");
      char buf[40];
      std::snprintf(buf, sizeof buf, "IP:%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
      address = buf;
    }
    const QColor cyan(0, 0xFF, 0xFF), yellow(0xFF, 0xFF, 0);
    // The text ends left of the title buttons: one wider than its place in our font starts
    // further left instead of running under them.
    const QFontMetrics metrics(font);
    auto addressText = [&](const std::string& s, const QColor& c) {
      const int width = metrics.horizontalAdvance(ui::text::Decode(s));
      const int x = std::max(0, std::min<int>(L[LV_ADDRESS_X], L[LV_TITLE_LEFT] - 2 - width));
      text(x, L[LV_ADDRESS_Y], s, c);
    };
    if (IsModelFamilyK41(app->GetProductID())) {
      const std::string name = app->strDeviceName.Get();
      if (!name.empty() && hover) {
        addressText(name, yellow);
      } else {
        addressText(address, cyan);
      }
    } else if (!hover) {
      addressText(address, cyan);
    } else {
      const DvrDateTime t = app->st_DvrTime.Get();
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.4d/%.2d/%.2d %.2d:%.2d:%.2d", t.wYear, t.wMonth, t.wDay,
                    t.wHour, t.wMinute, t.wSecond);
      addressText(buf, yellow);
    }
  }
  // A two-pixel sunken frame around the video area.
  const int x0 = video.left(), y0 = video.top(), x1 = L[LV_VIDEO + 2], y1 = L[LV_VIDEO + 3];
  auto line = [&painter](int ax, int ay, int bx, int by, const QColor& c) {
    // The last point is not drawn.
    painter.setPen(c);
    const int dx = (bx > ax) - (bx < ax), dy = (by > ay) - (by < ay);
    if (ax == bx && ay == by) return;
    painter.drawLine(ax, ay, bx - dx, by - dy);
  };
  line(x0 - 2, y0 - 2, x1 + 2, y0 - 2, Qt::black);
  line(x0 - 2, y0 - 2, x0 - 2, y1 + 2, Qt::black);
  line(x0 - 1, y0 - 1, x1 + 1, y0 - 1, QColor(0x33, 0x33, 0x33));
  line(x0 - 1, y0 - 1, x0 - 1, y1 + 1, QColor(0x33, 0x33, 0x33));
  line(x1, y1, x1, y0 - 1, QColor(0x66, 0x66, 0x66));
  line(x1, y1, x0 - 1, y1, QColor(0x66, 0x66, 0x66));
  line(x1 + 1, y1 + 1, x1 + 1, y0 - 2, Qt::white);
  line(x1 + 1, y1 + 1, x0 - 2, y1 + 1, Qt::white);
}

int RunTrelvixMainDialog() {
  CTrelvixDlg dialog;
  return dialog.DoModal();
}
