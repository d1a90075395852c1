// The main window's layouts and skins: skin pictures, the buttons and their places, the layout
// setters, relayout, the re-positioning after a device or picture change, the fold-out panel
// and full screen.
#include "mainwnd/MainLayout.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "core/Model.h"
#include "core/Strings.h"
#include "engine/AppRecord.h"
#include "mainwnd/CmosToolBarDlg.h"
#include "mainwnd/DisplayPath.h"
#include "mainwnd/MainControls.h"
#include "session/Command.h"
#include "ui/Lifetime.h"
#include "ui/VtxButton.h"
#include "ui/Window.h"

namespace {

// The address, device-name or clock text that reacts to the mouse.
constexpr int kAddressTextWidth = 120;
// Together with the width, this sets the hover box that OnCheckStatusHover tests at the layout's
// address position. Its test includes both far edges, so the box it checks is one pixel wider and
// taller than these values.
constexpr int kAddressTextHeight = 14;

// Wraps the current device type into the table's range with modulo, so a type of kDeviceTypeCount
// + 2 picks row 2. With no record published, row 0 is used.
int DeviceTypeIndexOf(const AppRecord* app) {
  return app ? app->C_ControlD.GetCurrentType() % kDeviceTypeCount : 0;
}

// These are the panel-key indexes of the four direction keys: 54 left, 55 up, 57 down and 58
// right, as DirectionName and SetTurboPictures map them. Index 56 is not one of them.
bool IsDirectionKey(int k) { return k == 54 || k == 55 || k == 57 || k == 58; }
// Keys 30 to 33 are zoom in, zoom out, focus in and focus out, in the order ZoomFocusName and
// SetTurboPictures index them.
bool IsZoomFocusKey(int k) { return k >= 30 && k <= 33; }

// Any key other than 54, 55 and 57 is named RIGHT, so callers pass only keys that IsDirectionKey
// accepts.
std::string DirectionName(int k) {
  switch (k) {
    case 54:
      return "LEFT";
    case 55:
      return "UP";
    case 57:
      return "DOWN";
    default:
      return "RIGHT";
  }
}

// Indexes by k - 30, so k must lie in 30..33, as IsZoomFocusKey checks. Only the turbo picture
// names are here.
std::string ZoomFocusName(int k) {
  static const char* const names[4] = {"2Col_zoom_turbo_in", "2Col_zoom_turbo_out",
                                       "2Col_focus_turbo_in", "2Col_focus_turbo_out"};
  return names[k - 30];
}

// group & 3 keeps the index in 0..3. For group 3 the turbo direction pictures come from N_QVGA,
// while RunLayoutSetter's camera-tool pictures for the same group come from P_QVGA.
const char* TurboFamily(int group) {
  static const char* const names[4] = {"N_VGA", "N_QVGA", "P_VGA",
                                       "N_QVGA"};  // PAL QVGA shares NTSC QVGA
  return names[group & 3];
}

// A null table entry becomes an empty name instead of a std::string built from null.
std::string PictureName(const char* s) { return s ? std::string(s) : std::string(); }

// Two image pairs of a two-state key for a picture group.
std::vector<std::string> KeyPairs(const SkinButtonRow& row, int group) {
  // Picture groups 2 and 3 use the second set of four, starting at entry 6, when the row has one.
  // Otherwise, and always for groups 0 and 1, entries 0..3 are used. Example: group 3 with
  // pszBitmap[6] set reads entries 6..9.
  const int base = (group >= 2 && row.pszBitmap[6] != nullptr) ? 6 : 0;
  std::vector<std::string> files;
  // Null entries become empty names, so the list always holds four strings.
  for (int i = 0; i < 4; ++i) files.push_back(PictureName(row.pszBitmap[base + i]));
  return files;
}

}  // namespace

MainLayout::MainLayout(ui::Window& window) : m_wnd(window) {}

// Reads the global record that the other parts read too. It is null until one is published, which
// most callers here check before use.
AppRecord* MainLayout::Record() const { return g_lpApp; }

// With no record, layout row 0 is used.
const LayoutRow& MainLayout::Row() const {
  const AppRecord* app = Record();
  return LayoutRowOf(app ? app->w_LayoutMode.load() : 0);
}

// Reads four consecutive row values as left, top, right and bottom, in contrast with RowRectXYWH,
// which reads x, y, width and height.
QRect MainLayout::RowRectLTRB(const LayoutRow& L, int first) {
  return RectLTRB(L[first], L[first + 1], L[first + 2], L[first + 3]);
}
QRect MainLayout::RowRectXYWH(const LayoutRow& L, int first) {
  return QRect(L[first], L[first + 1], L[first + 2], L[first + 3]);
}
// Example: a right edge of 500 and a width of 40 give x = 460.
QRect MainLayout::PowerRect(const LayoutRow& L) {
  // Placed by its right edge.
  return QRect(L[LV_POWER_RIGHT] - L[LV_POWER_WIDTH], L[LV_POWER_TOP], L[LV_POWER_WIDTH],
               L[LV_POWER_HEIGHT]);
}

// Each new button gets the window as its event filter and is registered with the window under its
// id. The slot is assigned last, and an empty tip leaves the button without a tooltip.
void MainLayout::CreateButton(CVtxButton*& slot, int id, const QRect& rect, const QString& tip) {
  auto* b = new CVtxButton(&m_wnd);
  b->Create(rect, &m_wnd, id);
  b->installEventFilter(&m_wnd);
  if (!tip.isEmpty()) b->setToolTip(tip);
  m_wnd.AddControl(id, b);
  slot = b;
}

// ---- creation -----------------------------------------------------------------------------------

void MainLayout::InitWorkArea() {
  // An already set work area is kept. With no primary screen, or an empty geometry, it falls back
  // to 1024 by 768.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    if (m_rcWorkArea.isNull()) m_rcWorkArea = screen->availableGeometry();
  }
  if (m_rcWorkArea.isNull()) m_rcWorkArea = QRect(0, 0, 1024, 768);
}

// Sizes the window from the closed-panel window rectangle and clips it to a rounded region with
// corner 20, built from the same four row values. Returns that rectangle.
QRect MainLayout::SizeWindow(const LayoutRow& L) {
  const QRect window = RowRectLTRB(L, LV_WINDOW);
  m_wnd.resize(window.size());
  m_wnd.SetWindowRegion(ui::RoundRectRegion(L[LV_WINDOW], L[LV_WINDOW + 1], L[LV_WINDOW + 2],
                                            L[LV_WINDOW + 3], 20, 20));
  return window;
}

// Loads three pictures (background, open background, status bar) for each size class 0..5, in the
// order 4, 1, 0, 3, 5, 2. It returns 0 at the first failure, and pictures loaded before the
// failure stay loaded. It returns 1 only when every picture and both icons loaded.
int MainLayout::LoadBackgroundBitmaps() {
  for (int cls : {4, 1, 0, 3, 5, 2}) {
    if (!m_background[cls].Load(BackgroundPicture(cls))) return 0;
    if (!m_backgroundEx[cls].Load(BackgroundOpenPicture(cls))) return 0;
    if (!m_statusBar[cls].Load(StatusBarPicture(cls))) return 0;
  }
  if (!m_onlineUserIcon.Load(kOnlineUserIcon)) return 0;
  if (!m_alarmIcon.Load(kAlarmIcon)) return 0;
  return 1;
}

// The channel bar fills m_btnChannel. Null slots are skipped, and each other button is registered
// by its own command id and filtered by the window.
void MainLayout::CreateChannelKeys() {
  m_channelBar.Create(&m_wnd, m_btnChannel);
  for (CVtxButton* b : m_btnChannel) {
    if (!b) continue;
    m_wnd.AddControl(b->CommandId(), b);
    b->installEventFilter(&m_wnd);
  }
}

QString MainLayout::PanelKeyTip(int type, int key) {
  const SkinButtonRow& row = DeviceTypeTable[type].Rows[key];
  return QString::fromStdString(KeyTooltip(row, LoadStr(row.wTipId)));
}

// Creates every panel key of the device type, hidden and placed by the key rectangle of the
// current layout mode. A record must be published, since its layout mode is read without a check.
void MainLayout::CreatePanelKeys(int type) {
  AppRecord* app = Record();
  const DeviceTypeEntry& dt = DeviceTypeTable[type];
  for (int k = 0; k < kPanelKeyCount; ++k) {
    const SkinButtonRow& row = dt.Rows[k];
    const DeviceRect r = KeyRect(type, k, app->w_LayoutMode.load());
    auto* b = new CVtxButton(&m_wnd);
    b->Create(QRect(r.left, r.top, r.Width(), r.Height()), &m_wnd, row.wCtrlId);
    b->setToolTip(PanelKeyTip(type, k));
    // A key with id 0, or one whose id already names a control, is not registered. It still gets
    // the event filter and is kept in m_btnPanel.
    if (row.wCtrlId != 0 && !m_wnd.GetDlgItem(row.wCtrlId)) m_wnd.AddControl(row.wCtrlId, b);
    b->installEventFilter(&m_wnd);
    b->hide();
    m_btnPanel[k] = b;
  }
}

void MainLayout::CreateSideButtons(const std::string& product) {
  m_sideBar.Create(product, &m_wnd, m_btnSide);
  for (int i = 0; i < m_sideBar.Count(); ++i) {
    if (!m_btnSide[i]) continue;
    m_wnd.AddControl(m_btnSide[i]->CommandId(), m_btnSide[i]);
    m_btnSide[i]->installEventFilter(&m_wnd);
  }
}

// The three title-bar buttons take ids IDC_MINIMIZE, +1 and +2, each stepping right by width plus
// gap. Example: left 10, width 20 and gap 4 give lefts 10, 34 and 58.
void MainLayout::CreateFixedButtons(const LayoutRow& L) {
  // Title-bar buttons.
  for (int i = 0; i < 3; ++i) {
    const int left = L[LV_TITLE_LEFT] + i * (L[LV_TITLE_WIDTH] + L[LV_TITLE_GAP]);
    CreateButton(m_btnTitleBar[i], IDC_MINIMIZE + i,
                 QRect(left, L[LV_TITLE_TOP], L[LV_TITLE_WIDTH], L[LV_TITLE_HEIGHT]),
                 QString::fromStdString(LoadStr(IDC_MINIMIZE + i)));
  }
  // Power.
  CreateButton(m_btnPower, IDC_POWER, PowerRect(L), QString::fromStdString(LoadStr(IDC_POWER)));
}

// The slot is cleared before anything else, so it never holds a retired button. The button is
// unregistered, then handed to ui::DeleteControlWhenIdle instead of being deleted here.
void MainLayout::RetireButton(CVtxButton*& slot) {
  CVtxButton* b = slot;
  slot = nullptr;
  if (!b) return;
  m_wnd.RemoveControl(b->CommandId(), b);
  ui::DeleteControlWhenIdle(b, &m_wnd);
}

// Only the model-dependent buttons (channel, panel, side) are retired and rebuilt for the new
// product and device type. The title-bar, power and camera-tool buttons survive and are only
// raised.
void MainLayout::RecreateModelButtons(const std::string& product, int type) {
  for (CVtxButton*& b : m_btnChannel) RetireButton(b);
  for (CVtxButton*& b : m_btnPanel) RetireButton(b);
  for (CVtxButton*& b : m_btnSide) RetireButton(b);
  // Made beside the window's fixed buttons, then stacked in the window's order (a later
  // sibling lies above an earlier one): channel keys, title bar, panel keys, power, side
  // buttons, camera tool.
  CreateChannelKeys();
  CreatePanelKeys(type);
  CreateSideButtons(product);
  // raise puts each button on top in turn, so the last one raised lies uppermost.
  for (CVtxButton* b : m_btnTitleBar) {
    if (b) b->raise();
  }
  for (CVtxButton* b : m_btnPanel) {
    if (b) b->raise();
  }
  if (m_btnPower) m_btnPower->raise();
  for (CVtxButton* b : m_btnSide) {
    if (b) b->raise();
  }
  for (CVtxButton* b : {m_btnCameraTool, m_btnCameraToolDown}) {
    if (b) b->raise();
  }
}

// Resets the existing buttons to a fresh login's state without recreating them. The bars' Create
// is called with no window and no slots.
void MainLayout::ReshowModelButtons(const std::string& product, int type) {
  // The bars' state as a fresh login sets it, on the buttons there are.
  m_channelBar.Create(nullptr, nullptr);
  m_channelBar.ApplyToButtons(m_btnChannel);
  m_sideBar.Create(product, nullptr, nullptr);
  // The keys' faces and tips as made: the pictures follow, loaded as for new keys.
  for (int k = 0; k < kPanelKeyCount; ++k) {
    CVtxButton* b = m_btnPanel[k];
    if (!b) continue;
    b->hide();
    b->setEnabled(true);
    b->setToolTip(PanelKeyTip(type, k));
    b->m_wImageIndex = 0;
    b->m_bReleased = 1;
    // Clearing the loaded flag makes InitSkinButtons and RunLayoutSetter load this key's pictures
    // again.
    b->m_fPicturesLoaded = 0;
  }
  for (CVtxButton* b : m_btnSide) {
    if (!b) continue;
    b->m_wImageIndex = 0;
    b->m_bReleased = 1;
  }
  m_sideBar.Show(m_btnSide, 1);
}

void MainLayout::CreateCameraToolButtons(const LayoutRow& L) {
  CreateButton(m_btnCameraTool, IDC_CAMERA_TOOL, RowRectXYWH(L, LV_CAMERA_UP), QString());
  CreateButton(m_btnCameraToolDown, IDC_CAMERA_TOOL_DOWN, RowRectXYWH(L, LV_CAMERA_DOWN),
               QString());
}

// The power button must exist; it is not null-checked here. The same holds for the camera-tool
// buttons in the next two methods.
void MainLayout::HidePowerButton() { m_btnPower->hide(); }

void MainLayout::ShowCameraToolFor(bool panelType) {
  m_btnCameraToolDown->setVisible(panelType);
  m_btnCameraTool->setVisible(!panelType);
}

// A button is enabled only when the access row allows its command id, and is hidden when it is
// not. An allowed button keeps its current visibility.
void MainLayout::RestrictCameraTools(const AccessModeEntry& access) {
  for (CVtxButton* b : {m_btnCameraTool, m_btnCameraToolDown}) {
    const bool allowed = AccessAllows(access, static_cast<std::uint32_t>(b->CommandId()));
    b->setEnabled(allowed);
    if (!allowed) b->hide();
  }
}

// Hiding keeps the tool bar for later use. Showing creates it on first use or clears its sensor
// state on reuse. The method returns the bar, or null when hiding.
CCmosToolBarDlg* MainLayout::ShowCmosToolBar(bool show, const QRect* centredWindow) {
  if (!show) {
    if (m_pCmosToolBar) m_pCmosToolBar->hide();
    return nullptr;
  }
  if (!m_pCmosToolBar) {
    m_pCmosToolBar = new CCmosToolBarDlg(&m_wnd);
    m_pCmosToolBar->Create(&m_wnd);
  } else {
    m_pCmosToolBar->ClearSensorState();
  }
  // The bar stands 43 pixels left of the centred window's future left edge, top-aligned with it.
  // Example: a work area 1920 wide at 0 and a window 800 wide give (1920 - 800) >> 1 = 560, so x =
  // 517.
  if (centredWindow) {
    // Left of where the centred window will stand.
    m_pCmosToolBar->setGeometry(
        m_rcWorkArea.left() + ((m_rcWorkArea.width() - centredWindow->width()) >> 1) - 43,
        m_rcWorkArea.top() + ((m_rcWorkArea.height() - centredWindow->height()) >> 1),
        CCmosToolBarDlg::kWidth, CCmosToolBarDlg::kHeight);
  } else {
    // Docked to the window's left edge, where the window stands.
    m_pCmosToolBar->move(m_wnd.x() - m_pCmosToolBar->width() + 2, m_wnd.y());
  }
  m_pCmosToolBar->show();
  m_pCmosToolBar->raise();
  return m_pCmosToolBar;
}

// The panel's up and down keys in the pictures of a layout family ("BMP\\N_VGA", ...).
void MainLayout::LoadCameraToolBitmaps(const std::string& family) {
  // The normal and pressed pictures are the same file; only the hover picture differs.
  if (m_btnCameraTool)
    m_btnCameraTool->LoadButtonBitmap(family + "_PANELUP.bmp", family + "_PANELUP_OVER.bmp",
                                      family + "_PANELUP.bmp", VBS_HOVER);
  if (m_btnCameraToolDown)
    m_btnCameraToolDown->LoadButtonBitmap(family + "_PANELDOWN.bmp", family + "_PANELDOWN_OVER.bmp",
                                          family + "_PANELDOWN.bmp", VBS_HOVER);
}

// ---- skin pictures ------------------------------------------------------------------------------

int MainLayout::InitSkinButtons(int mode, int flag) {
  // A nonzero flag also reloads the title-bar pictures. Panel keys load only when their row is
  // enabled and their pictures are not yet loaded, picked by style bit: 0x02 takes two pictures by
  // resolution group, while 0x10 and 0x40 take the group-0 pairs.
  AppRecord* app = Record();
  if (flag) {
    static const char* const names[3] = {"Hide", "Fullscreen", "Close"};
    for (int i = 0; i < 3; ++i) {
      if (!m_btnTitleBar[i]) continue;
      const std::string base = std::string("BMP\\Title_Bar_") + names[i];
      m_btnTitleBar[i]->LoadButtonBitmap(base + ".bmp", base + "_a.bmp", base + ".bmp", VBS_HOVER);
    }
  }
  const int type = DeviceTypeIndexOf(app);
  const DeviceTypeEntry& dt = DeviceTypeTable[type];
  const int resolution = app ? app->CSettingINI.m_nImageResolution.load() : 0;
  for (int k = 0; k < kPanelKeyCount; ++k) {
    CVtxButton* b = m_btnPanel[k];
    const SkinButtonRow& row = dt.Rows[k];
    if (!b || !(row.wFlags & SBF_ENABLED) || b->m_fPicturesLoaded) continue;
    if (row.byStyle & 0x02) {
      // Only groups 0 and 1 are used here: resolution 0 gives group 0 and any other value gives
      // group 1.
      const int g = resolution == 0 ? 0 : 1;
      b->LoadButtonBitmap(PictureName(KeyPicture(type, k, g, 0)),
                          PictureName(KeyPicture(type, k, g, 1)),
                          PictureName(KeyPicture(type, k, g, 1)), VBS_PUSH);
    } else if (row.byStyle & 0x10) {
      b->LoadButtonBitmap(2, KeyPairs(row, 0), VBS_MULTI);
    } else if (row.byStyle & 0x40) {
      b->LoadButtonBitmap(2, KeyPairs(row, 0), VBS_MULTIFIXED);
    }
  }
  const AccessModeEntry& access = AccessRowOf(app ? app->by_AccessMode.load() : 0);
  // The power pictures load only when the access row allows the power key.
  if (m_btnPower && AccessAllows(access, IDC_POWER)) {
    m_btnPower->LoadButtonBitmap("BMP\\power.bmp", "BMP\\power_over.bmp", "BMP\\power_down.bmp",
                                 VBS_PUSHHOVER);
  }
  m_sideBar.LoadBitmaps(m_btnSide, app ? app->by_AccessMode.load() : 0);
  const std::string family =
      std::string("BMP\\") + CameraToolFamily(SizeClassOf(static_cast<unsigned>(mode)));
  LoadCameraToolBitmaps(family);
  // Modes 4 and 5 share the QVGA setters of modes 1 and 3.
  switch (mode) {
    case 0:
      LayoutNtscVga();
      break;
    case 1:
    case 4:
      LayoutNtscQvga();
      break;
    case 2:
      LayoutPalVga();
      break;
    case 3:
    case 5:
      LayoutPalQvga();
      break;
    default:
      break;  // the repositioning that follows picks the setter
  }
  return 1;
}

// group 0..3 picks the picture family; the families table at the end names them N_VGA, N_QVGA,
// P_VGA and P_QVGA. The method always returns 1.
int MainLayout::RunLayoutSetter(int group) {
  AppRecord* app = Record();
  const int type = DeviceTypeIndexOf(app);
  const DeviceTypeEntry& dt = DeviceTypeTable[type];
  const bool turbo = app && app->f_TurboOn.load() != 0;
  for (int k = 0; k < kPanelKeyCount; ++k) {
    CVtxButton* b = m_btnPanel[k];
    if (!b) continue;
    const SkinButtonRow& row = dt.Rows[k];
    // With turbo on, the direction and zoom/focus keys take their turbo pictures whatever their
    // row flags say, and skip the rest of the loop.
    if (turbo && IsDirectionKey(k)) {
      const std::string base = std::string("BMP\\") + TurboFamily(group) + "_" + DirectionName(k);
      b->LoadButtonBitmap(base + "_TURBO.bmp", base + "_TURBO_OVER.bmp", base + "_TURBO.bmp",
                          VBS_PUSH);
      continue;
    }
    if (turbo && IsZoomFocusKey(k)) {
      const std::string base = "BMP\\" + ZoomFocusName(k);
      b->LoadButtonBitmap(base + ".bmp", base + "_a.bmp", base + "_a.bmp", VBS_PUSH);
      continue;
    }
    // A key reloads when its row asks for per-layout pictures, or when it is enabled and has none
    // loaded yet.
    const bool reload =
        (row.wFlags & SBF_LAYOUTPICTURES) || ((row.wFlags & SBF_ENABLED) && !b->m_fPicturesLoaded);
    if (!reload) continue;
    if (row.byStyle & 0x02) {
      // An unavailable key shows its picture 2 in every state.
      if (row.wFlags & SBF_UNAVAILABLE) {
        const std::string na = PictureName(KeyPicture(type, k, group, 2));
        b->LoadButtonBitmap(na, na, na, VBS_PUSH);
      } else {
        b->LoadButtonBitmap(PictureName(KeyPicture(type, k, group, 0)),
                            PictureName(KeyPicture(type, k, group, 1)),
                            PictureName(KeyPicture(type, k, group, 1)), VBS_PUSH);
      }
    } else if (row.byStyle & 0x10) {
      b->LoadButtonBitmap(2, KeyPairs(row, group), VBS_MULTI);
    } else if (row.byStyle & 0x40) {
      b->LoadButtonBitmap(2, KeyPairs(row, group), VBS_MULTIFIXED);
    }
  }
  static const char* const families[4] = {"N_VGA", "N_QVGA", "P_VGA", "P_QVGA"};
  const std::string family = std::string("BMP\\") + families[group & 3];
  LoadCameraToolBitmaps(family);
  return 1;
}

// Switches the direction and zoom/focus pictures between normal and turbo by f_TurboOn. The
// direction family follows the layout mode modulo 6, with modes 4 and 5 reusing the QVGA families.
// Example: mode 5, turbo on and key 55 give BMP\P_QVGA_UP_TURBO.bmp.
void MainLayout::SetTurboPictures() {
  AppRecord* app = Record();
  const bool on = app && app->f_TurboOn.load() != 0;
  static const char* const families[6] = {"N_VGA", "N_QVGA", "P_VGA", "P_QVGA", "N_QVGA", "P_QVGA"};
  const unsigned cls = (app ? app->w_LayoutMode.load() : 0) % 6;
  static const struct {
    int key;
    const char* direction;
  } directions[4] = {{54, "LEFT"}, {55, "UP"}, {57, "DOWN"}, {58, "RIGHT"}};
  for (const auto& d : directions) {
    CVtxButton* b = m_btnPanel[d.key];
    if (!b) continue;
    const std::string base =
        std::string("BMP\\") + families[cls] + "_" + d.direction + (on ? "_TURBO" : "");
    // The pressed picture is the hover picture.
    b->LoadButtonBitmap(base + ".bmp", base + "_OVER.bmp", base + "_OVER.bmp", VBS_PUSH);
  }
  static const char* const zoomFocus[4][2] = {{"2Col_zoom_in", "2Col_zoom_turbo_in"},
                                              {"2Col_zoom_out", "2Col_zoom_turbo_out"},
                                              {"2Col_focus_in", "2Col_focus_turbo_in"},
                                              {"2Col_focus_out", "2Col_focus_turbo_out"}};
  for (int k = 30; k <= 33; ++k) {
    CVtxButton* b = m_btnPanel[k];
    if (!b) continue;
    const std::string base = std::string("BMP\\") + zoomFocus[k - 30][on ? 1 : 0];
    b->LoadButtonBitmap(base + ".bmp", base + "_a.bmp", base + "_a.bmp", VBS_PUSH);
  }
}

// Returns 2 for the two PTZ device types and 1 otherwise. On K41-family products whose comparison
// with "1035" does not give 2, a PTZ type also needs capability 0x2 to get 2.
std::uint8_t MainLayout::HotPointModeFor(const AppRecord& app, std::uint8_t type) {
  const bool ptzType = type == DT_PTZ_SLAVE || type == DT_PTZ_PELCO;
  if (IsModelFamilyK41(app.GetProductID()) && CompareVersionString("1035", app.GetFWVersion()) != 2)
    return (ptzType && HasCapability(0x2)) ? 2 : 1;
  return ptzType ? 2 : 1;
}

// Splits the key's resource string in two halves and shows the second when second is true,
// otherwise the first. Nothing happens when the window has no control with this id.
void MainLayout::SetKeyTooltipHalf(int id, bool second) {
  std::string first, rest;
  SplitResourceString(static_cast<unsigned>(id), first, rest);
  if (QWidget* w = m_wnd.GetDlgItem(id))
    w->setToolTip(QString::fromStdString(second ? rest : first));
}

// ---- layout switches ----------------------------------------------------------------------------

int MainLayout::SwitchLayoutTo(int setter) {
  {
    // Only the picture loading runs under the layout mutex; the relayout runs after the lock is
    // released.
    std::lock_guard<std::mutex> lock(m_layoutMutex);
    RunLayoutSetter(setter);
  }
  DoRelayout();
  return 1;
}

// Repositions for the current settings first. Modes 0..3 then switch the picture set and relayout.
void MainLayout::SwitchLayout(int resolutionMode) {
  DoChangeItemPosition();
  switch (resolutionMode) {
    case 0:
    case 1:
    case 2:
    case 3:
      SwitchLayoutTo(resolutionMode);
      break;
    default:
      break;  // the small modes keep the layout
  }
}

// ---- relayout -----------------------------------------------------------------------------------

void MainLayout::ApplyPanelKeys(bool panelOpen, bool adminRule) {
  // Hides every key when the panel is closed or the row is not visible. Otherwise it places the
  // key and decides visibility: with adminRule, admin-only keys need user level exactly 30 and
  // access-level keys need access level 30 or more; without it, they need access levels 60 and 40.
  // Example: access level 45 without adminRule shows access-level keys but not admin-only ones.
  AppRecord* app = Record();
  const int type = DeviceTypeIndexOf(app);
  const DeviceTypeEntry& dt = DeviceTypeTable[type];
  const unsigned mode = app ? app->w_LayoutMode.load() : 0;
  const std::uint16_t level = app ? app->w_UserLevel.load() : 0;
  const AccessModeEntry& access = AccessRowOf(app ? app->by_AccessMode.load() : 0);
  for (int k = 0; k < kPanelKeyCount; ++k) {
    CVtxButton* b = m_btnPanel[k];
    if (!b) continue;
    const SkinButtonRow& row = dt.Rows[k];
    if (!panelOpen || !(row.wFlags & SBF_VISIBLE)) {
      b->hide();
      continue;
    }
    const DeviceRect r = KeyRect(type, k, static_cast<int>(mode));
    b->setGeometry(r.left, r.top, r.Width(), r.Height());
    bool show = true;
    if (adminRule) {
      if (row.wFlags & SBF_ADMINONLY) {
        show = level == 30;
      } else if (row.wFlags & SBF_ACCESSLEVEL) {
        show = access.byAccessLevel >= 30;
      }
    } else {
      if (row.wFlags & SBF_ADMINONLY) {
        show = access.byAccessLevel >= 60;
      } else if (row.wFlags & SBF_ACCESSLEVEL) {
        show = access.byAccessLevel >= 40;
      }
    }
    b->setVisible(show);
    // The enabled state follows the row's flag alone, even for a hidden key.
    b->setEnabled((row.wFlags & SBF_ENABLED) != 0);
  }
}

// Re-places every fixed and side button for the current layout row. Panel keys always get the
// admin rule here, and the channel bar state is reapplied.
void MainLayout::DoRelayout() {
  AppRecord* app = Record();
  const LayoutRow& L = Row();
  for (int i = 0; i < 3; ++i) {
    if (m_btnTitleBar[i])
      m_btnTitleBar[i]->setGeometry(L[LV_TITLE_LEFT] + i * (L[LV_TITLE_WIDTH] + L[LV_TITLE_GAP]),
                                    L[LV_TITLE_TOP], L[LV_TITLE_WIDTH], L[LV_TITLE_HEIGHT]);
  }
  m_sideBar.Place(m_btnSide, app ? app->w_LayoutMode.load() : 0);
  if (m_btnPower) m_btnPower->setGeometry(PowerRect(L));
  if (m_btnCameraTool) m_btnCameraTool->setGeometry(RowRectXYWH(L, LV_CAMERA_UP));
  if (m_btnCameraToolDown) m_btnCameraToolDown->setGeometry(RowRectXYWH(L, LV_CAMERA_DOWN));
  // In full screen the window's size and region are left alone.
  if (!m_bFullScreen.load()) {
    const QRect r = RowRectLTRB(L, m_bPanelOpen ? LV_WINDOW_OPEN : LV_WINDOW);
    m_wnd.resize(r.size());  // the window keeps its place and changes size only
    m_wnd.SetWindowRegion(ui::RoundRectRegion(0, 0, r.width(), r.height(), 15, 15));
  }
  ApplyPanelKeys(m_bPanelOpen != 0, true);
  m_channelBar.ApplyToButtons(m_btnChannel);
  m_wnd.update();
}

// Centres the window in the work area with (area - size) >> 1. Example: an area 1024 wide at 0 and
// a window 640 wide give x = 192.
void MainLayout::PlaceAndCentre(const QRect& r) {
  m_wnd.resize(r.size());
  m_wnd.SetWindowRegion(ui::RoundRectRegion(0, 0, r.width(), r.height(), 15, 15));
  m_wnd.move(m_rcWorkArea.left() + ((m_rcWorkArea.width() - r.width()) >> 1),
             m_rcWorkArea.top() + ((m_rcWorkArea.height() - r.height()) >> 1));
  m_wnd.raise();
}

void MainLayout::DoChangeItemPosition() {
  AppRecord* app = Record();
  // Nothing is repositioned while no record is published.
  if (!app) return;
  // 1. Pictures for the standard and the Image Resolution setting.
  const bool pal = app->by_VideoMode.load() != 0;
  // Resolution 0 gives the VGA pictures and 1 or 2 the QVGA ones, PAL or NTSC by video mode. Other
  // values keep the current pictures.
  switch (app->CSettingINI.m_nImageResolution.load()) {
    case 0:
      pal ? LayoutPalVga() : LayoutNtscVga();
      break;
    case 1:
    case 2:
      pal ? LayoutPalQvga() : LayoutNtscQvga();
      break;
    default:
      break;
  }
  // 2. Tooltips.
  const DeviceTypeEntry& dt = DeviceTypeTable[DeviceTypeIndexOf(app)];
  // The tooltips are set only once the main dialog pointer is published.
  if (app->lp_MainDialog.load() != nullptr) {
    for (int k = 0; k < kPanelKeyCount; ++k) {
      if (m_btnPanel[k]) m_btnPanel[k]->setToolTip(QString::fromLatin1(LoadStr(dt.Rows[k].wTipId)));
    }
    SetKeyTooltipHalf(IDC_PTZ_MODE, app->C_ControlD.IsCurrentVideo() != 0);
    SetKeyTooltipHalf(IDC_TURBO, app->f_TurboOn.load() == 0);
    SetKeyTooltipHalf(IDC_RETR, true);
    SetKeyTooltipHalf(IDC_ACTION_PRESET, app->f_PresetMode.load() != 0);
  }
  // 3. The fold-out panel by the device type.
  const AccessModeEntry& access = AccessRowOf(app->by_AccessMode.load());
  const bool upAllowed = AccessAllows(access, IDC_CAMERA_TOOL);
  const bool downAllowed = AccessAllows(access, IDC_CAMERA_TOOL_DOWN);
  const bool panelType = (dt.dwKind & DTK_PANEL) != 0;
  const LayoutRow& L = Row();
  // A panel-type device closes an open panel, re-centring the closed window unless in full screen,
  // and hides both tool keys. With the panel already closed, it shows the panel keys without the
  // admin rule. Other types keep the panel state and use the admin rule.
  if (panelType && m_bPanelOpen) {
    m_bPanelOpen = 0;
    if (!m_bFullScreen.load()) PlaceAndCentre(RowRectLTRB(L, LV_WINDOW));
    ApplyPanelKeys(false, false);
    if (m_btnCameraToolDown) m_btnCameraToolDown->hide();
    if (m_btnCameraTool) m_btnCameraTool->hide();
  } else if (panelType) {
    ApplyPanelKeys(true, false);
    if (m_btnCameraTool) m_btnCameraTool->hide();
    if (m_btnCameraToolDown) m_btnCameraToolDown->setVisible(downAllowed);
  } else if (m_bPanelOpen) {
    ApplyPanelKeys(true, true);
    if (m_btnCameraTool) m_btnCameraTool->hide();
    if (m_btnCameraToolDown) m_btnCameraToolDown->setVisible(downAllowed);
  } else {
    ApplyPanelKeys(false, true);
    if (m_btnCameraTool) m_btnCameraTool->setVisible(upAllowed);
    if (m_btnCameraToolDown) m_btnCameraToolDown->hide();
  }
  // 4. Hot-point mode.
  app->by_HotPointMode = HotPointModeFor(*app, app->C_ControlD.GetCurrentType());
  // 5. No PTZ-mode key on multichannel recorders.
  if (IsMultiChannel()) {
    if (QWidget* w = m_wnd.GetDlgItem(IDC_PTZ_MODE)) w->hide();
  }
  // 6. The area below the picture.
  UpdateBelowPicture();
}

// Repaints from the open window's top plus the row's fourth video value down to the open window's
// bottom.
void MainLayout::UpdateBelowPicture() {
  const LayoutRow& L = Row();
  m_wnd.update(RectLTRB(L[LV_WINDOW_OPEN], L[LV_WINDOW_OPEN + 1] + L[LV_VIDEO + 3],
                        L[LV_WINDOW_OPEN + 2], L[LV_WINDOW_OPEN + 3]));
}

// ---- the fold-out panel -------------------------------------------------------------------------

void MainLayout::SetPanelWindowSize(bool open) {
  const LayoutRow& L = Row();
  const QRect r = RowRectLTRB(L, open ? LV_WINDOW_OPEN : LV_WINDOW);
  if (!m_bFullScreen.load()) {
    m_wnd.resize(r.size());  // the window keeps its top-left corner
    m_wnd.SetWindowRegion(ui::RoundRectRegion(0, 0, r.width(), r.height(), 20, 20));
  }
}

// Toggles m_bPanelOpen instead of setting it, so it is called only while the panel is closed. The
// window is sized as open in either case.
void MainLayout::OpenPanel() {
  AppRecord* app = Record();
  m_bPanelOpen = !m_bPanelOpen;
  SetPanelWindowSize(true);
  if (m_btnCameraToolDown && app &&
      AccessAllows(AccessRowOf(app->by_AccessMode.load()), IDC_CAMERA_TOOL_DOWN))
    m_btnCameraToolDown->show();
  if (m_btnCameraTool) m_btnCameraTool->hide();
  ApplyPanelKeys(true, true);
  if (IsMultiChannel()) {
    if (QWidget* w = m_wnd.GetDlgItem(IDC_PTZ_MODE)) w->hide();
  }
  m_wnd.update();
}

// Toggles m_bPanelOpen as well, so it is called only while the panel is open. All panel keys are
// hidden.
void MainLayout::ClosePanel() {
  AppRecord* app = Record();
  m_bPanelOpen = !m_bPanelOpen;
  SetPanelWindowSize(false);
  if (m_btnCameraToolDown) m_btnCameraToolDown->hide();
  if (m_btnCameraTool && app &&
      AccessAllows(AccessRowOf(app->by_AccessMode.load()), IDC_CAMERA_TOOL))
    m_btnCameraTool->show();
  for (CVtxButton* b : m_btnPanel) {
    if (b) b->hide();
  }
  m_wnd.update();
}

// ---- full screen --------------------------------------------------------------------------------

void MainLayout::OnFitScreen() {
  // Entering only sets the flags; EnterFullScreenNow changes the geometry later. Pressing again
  // while in full screen leaves it without the escape path, so the channel bar stays shown.
  if (!m_bFullScreen.load()) {
    m_bFullScreen = 1;
    m_bEnterFullScreen = 1;
    return;
  }
  LeaveFullScreen(false);
}

int MainLayout::ShowSideButtons(int show) {
  m_sideBar.Show(m_btnSide, show);
  return 1;
}

void MainLayout::EnterFullScreenNow() {
  if (!m_bFullScreen.load()) return;  // left again before the first picture
  // The region spans the work area's size from 0,0 in window coordinates, while the geometry takes
  // the work area's place.
  const QRect area(0, 0, m_rcWorkArea.width(), m_rcWorkArea.height());
  m_wnd.SetWindowRegion(QRegion(area));
  m_wnd.setGeometry(m_rcWorkArea);
  m_wnd.raise();
  for (int i = 0; i < 3; ++i) {
    if (m_btnTitleBar[i]) m_btnTitleBar[i]->hide();
  }
  m_channelBar.Show(1);
  m_channelBar.ApplyToButtons(m_btnChannel);
  ShowSideButtons(0);
  for (CVtxButton* b : {m_btnPower, m_btnCameraTool, m_btnCameraToolDown}) {
    if (b) b->hide();
  }
  for (CVtxButton* b : m_btnPanel) {
    if (b) b->hide();
  }
  m_wnd.update();
}

// The title bar and side buttons are always shown again; the channel bar is hidden only when
// leaving by escape.
void MainLayout::LeaveFullScreen(bool byEscape) {
  AppRecord* app = Record();
  m_bFullScreen = 0;
  m_bEnterFullScreen = 0;
  for (int i = 0; i < 3; ++i) {
    if (m_btnTitleBar[i]) m_btnTitleBar[i]->show();
  }
  if (byEscape) {
    m_channelBar.Show(0);
    m_channelBar.ApplyToButtons(m_btnChannel);
  }
  ShowSideButtons(1);
  const AccessModeEntry& access = AccessRowOf(app ? app->by_AccessMode.load() : 0);
  const bool panelType = (DeviceTypeTable[DeviceTypeIndexOf(app)].dwKind & DTK_PANEL) != 0;
  const LayoutRow& L = Row();
  if (m_bPanelOpen) {
    // Reapplies the access row's enabled flags to each listed control, bounded by both its count
    // and kAccessLoopCount.
    for (std::uint32_t i = 0; i < access.nCount && i < kAccessLoopCount; ++i) {
      if (QWidget* w = m_wnd.GetDlgItem(static_cast<int>(access.nCtrlId[i])))
        w->setEnabled(access.bEnabled[i] != 0);
    }
    // A panel-type device closes the panel here too and centres the closed window.
    if (panelType) {
      m_bPanelOpen = 0;
      PlaceAndCentre(RowRectLTRB(L, LV_WINDOW));
      if (m_btnCameraToolDown) m_btnCameraToolDown->hide();
      if (m_btnCameraTool) m_btnCameraTool->hide();
    } else {
      PlaceAndCentre(RowRectLTRB(L, LV_WINDOW_OPEN));
      if (m_btnCameraTool) m_btnCameraTool->hide();
      if (m_btnCameraToolDown)
        m_btnCameraToolDown->setVisible(AccessAllows(access, IDC_CAMERA_TOOL_DOWN));
      ApplyPanelKeys(true, true);
    }
  } else {
    PlaceAndCentre(RowRectLTRB(L, LV_WINDOW));
    if (m_btnCameraTool)
      m_btnCameraTool->setVisible(AccessAllows(access, IDC_CAMERA_TOOL) && !panelType);
    if (m_btnCameraToolDown) m_btnCameraToolDown->hide();
  }
  m_wnd.update();
}

// ---- moving, hover ------------------------------------------------------------------------------

QRect MainLayout::OnMoving(const QRect& proposed) const {
  const LayoutRow& L = Row();
  // While moving, a window at the closed width keeps the proposed rectangle. Any other width is
  // replaced by the layout's open or closed rectangle.
  if (m_wnd.width() == RowRectLTRB(L, LV_WINDOW).width()) return proposed;
  return RowRectLTRB(L, m_bPanelOpen ? LV_WINDOW_OPEN : LV_WINDOW);
}

void MainLayout::OnMove() {
  const AppRecord* app = Record();
  // Only on K47R products does the sensor bar follow the window, docked as in ShowCmosToolBar's
  // default case.
  if (!m_pCmosToolBar || !app || !IsModelK47R(app->GetProductID())) return;
  m_pCmosToolBar->move(m_wnd.x() - m_pCmosToolBar->width() + 2, m_wnd.y());
  m_pCmosToolBar->raise();
}

int MainLayout::OnCheckStatusHover() {
  AppRecord* app = Record();
  // Returns 1 in every case; full screen or no record skips the test.
  if (!app || m_bFullScreen.load()) return 1;
  const LayoutRow& L = Row();
  const MousePoint p = app->pt_Mouse.Get();
  const QRect area(L[LV_ADDRESS_X], L[LV_ADDRESS_Y], kAddressTextWidth, kAddressTextHeight);
  const bool inside = p.x >= area.left() && p.x <= area.left() + kAddressTextWidth &&
                      p.y >= area.top() && p.y <= area.top() + kAddressTextHeight;
  // The flag is 0 while the mouse is inside the box and 1 outside. The box is repainted on each
  // call.
  app->f_MouseOverStatus = inside ? 0 : 1;
  m_wnd.update(area);
  return 1;
}

// ---- painting -----------------------------------------------------------------------------------

void MainLayout::PaintBackground(QPainter& painter, unsigned mode) const {
  // The size class and layout row come from the given mode, not the record's. A dark fill lies
  // under the open or closed background and the status bar, and each picture is drawn only if it
  // loaded.
  const int cls = SizeClassOf(mode);
  const LayoutRow& L = LayoutRowOf(mode);
  painter.fillRect(m_wnd.rect(), QColor(0x1B, 0x25, 0x33));
  if (m_bPanelOpen) {
    if (!m_backgroundEx[cls].IsNull())
      painter.drawImage(RowRectLTRB(L, LV_WINDOW_OPEN), m_backgroundEx[cls].Image());
  } else if (!m_background[cls].IsNull()) {
    painter.drawImage(RowRectLTRB(L, LV_BACKGROUND), m_background[cls].Image());
  }
  if (!m_statusBar[cls].IsNull())
    painter.drawImage(RowRectLTRB(L, LV_STATUS), m_statusBar[cls].Image());
}
