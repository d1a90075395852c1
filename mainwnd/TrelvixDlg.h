// The main window: a frameless, skinned window that shows the live picture of the connected
// recorder, its status line and the buttons that drive it.
//
// Threads: OnInitDialog, painting and every handler run on the GUI thread. ShowImage runs on
// the mailbox worker: the live view (LiveView) draws the picture into a slot of its own and
// the window queues a repaint; it never waits for the GUI thread. Status texts, relayouts and
// channel changes from worker threads are stored under a lock and carried out by queued GUI
// work.
#pragma once
#include <QImage>
#include <QRect>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/UiInterfaces.h"
#include "mainwnd/BlockedWindowInput.h"
#include "mainwnd/ChannelBar.h"
#include "mainwnd/Layout.h"
#include "mainwnd/LiveView.h"
#include "mainwnd/MainCommands.h"
#include "mainwnd/MainControls.h"
#include "mainwnd/MainLayout.h"
#include "mainwnd/SideButtonBar.h"
#include "session/DeviceTypes.h"
#include "ui/Surface.h"
#include "ui/Window.h"

class AppRecord;
class CVtxButton;
class CCmosToolBarDlg;
class CColorSettingDlg;

class CTrelvixDlg : public ui::Window, public IMainWindow {
  Q_OBJECT

 public:
  explicit CTrelvixDlg(QWidget* parent = nullptr);
  ~CTrelvixDlg() override;

  // ---- life cycle ----
  bool OnInitDialog() override;
  // Enter and Esc never close the window.
  void OnOK() override {}
  void OnCancel() override {}
  // The shut-down: the sheet closed, then the end's ordered list (recordings closed, session
  // and process objects released, settings saved, what the windows left done); after the
  // operator's close a failure is told once the list is done. Always true: the window goes.
  bool DestroyWindow();

  // ---- IMainWindow ----
  plat::HWND GetHwnd() const override { return Hwnd(); }
  void ShowImage() override;
  int SetStatusText(const std::string& text) override;
  void ChangeItemPositionForDeviceModified() override;
  void RelayoutControls() override;
  void RebuildForDevice() override;
  bool RebuildPending() const override { return m_rebuildPending.load() != 0; }
  void StreamReleased() override;
  void ClearOnlineUserText() override;
  void ClearAlarmInputText() override;
  void DeleteDisplayContext() override;
  void SwitchLayout(int resolutionMode) override;
  void SetRetrButtonState(bool enabled) override;
  void ResetPtzModeButton() override;
  void UserRecordingEnded(const std::string& text) override;
  void AlarmListWrittenAfterAll(const std::string& refused, const std::string& text) override;

  // Any thread: shows `text` in a message box from the window's own queue, once the handler
  // running now (a command's, a worker's) has returned: nothing waits for it to be answered.
  void TellLater(const std::string& text);

  // ---- the parts (GUI thread): layouts and skins, the operator's commands ----
  // Other windows and tests reach them here; the buttons are wired to them directly, and the
  // window passes on to them only what IMainWindow asks of it.
  MainLayout& Layout() { return m_layout; }
  MainCommands& Commands() { return m_commands; }
  // The PTZ selection dialog: tests replace it (answers the end code and the number).
  std::function<int(int& number)> runSelectPtz;
  // The colour popup's modal run: tests replace it (the popup has its device values set).
  std::function<void(CColorSettingDlg& popup)> runColorPopup;

  // ---- inspection (tests, screenshots) ----
  std::string StatusText() const;
  // The status line keeps the words of a recording that ended by itself or an alarm that could
  // not be listed this long (the program's clock) before the stream's figures may replace them.
  static constexpr std::uint64_t kStatusWordsKeptMs = 10000;
  std::string OnlineUserText() const;
  std::string AlarmChannelText() const;
  // The pictures: the windowed surface (720 x 576), the part last drawn, the full-screen one.
  const LiveView& View() const { return m_liveView; }
  CVtxButton* Button(int id) const;
  // The whole window as painted now (the picture included).
  QImage Grab();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // The window manager's close and a press on LNK behind a modal window are handed to m_input
  // (BlockedWindowInput), which takes what the toolkit would drop.
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  // A click anywhere in the window, on a button too, silences the alarm sound.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Queued GUI work of the window itself (ids outside the shared message range; MainCommands
  // has 0x7F05, 0x7F06 and the timer 0x7F10).
  static constexpr unsigned kMsgRepaint = 0x7F00;  // wParam: kRepaint* bits
  static constexpr unsigned kMsgLayout = 0x7F01;   // wParam: kLayout* bits, lParam: resolution mode
  static constexpr unsigned kMsgEnterFullScreen = 0x7F02;
  static constexpr unsigned kMsgChannelBar = 0x7F03;
  static constexpr unsigned kMsgSideButtons = 0x7F04;
  static constexpr unsigned kMsgUserRecordingEnded = 0x7F07;
  // Recordings that end for one cause (their folder deleted) end within the recorders' check
  // interval of each other: what ends within this time is told in one message.
  static constexpr int kTimerRecordingsEnded = 0x7F11;
  static constexpr int kRecordingsEndedGatherMs = 1000;
  static constexpr unsigned kMsgRebuild = 0x7F08;
  static constexpr unsigned kMsgStreamReleased = 0x7F09;
  static constexpr unsigned kMsgTellLater = 0x7F0A;
  static constexpr int kRepaintVideo = 1;
  static constexpr int kRepaintStatus = 2;
  static constexpr int kRepaintAll = 4;
  static constexpr int kLayoutChangeItems = 1;
  static constexpr int kLayoutRelayout = 2;
  static constexpr int kLayoutSwitch = 4;

  // The application record (null while none is published).
  AppRecord* Record() const;
  bool InitDialogSteps();
  // The device's rules for the keys (K41R family) and the access mode of the user level.
  void ApplyDeviceRules();
  // The window's parts made once, at the first login: skins, title and tooltip, the title-bar,
  // power and camera-tool buttons, the full-screen buffer, the first status.
  void CreateParts();
  // The window for the recorder a login found (the first and every re-login), from its first
  // layout to the image-sensor toolbar, so that both build the same window for the same
  // recorder. `retrReply`: the R.E.T.R. value of the first login's reply (after a re-login the
  // device table holds it already).
  void ApplyDevice(std::optional<std::uint8_t> retrReply);
  // A re-login succeeded: the device's rules, then ApplyDevice (GUI thread).
  void ApplyReLogin();
  // What the recorder's keys were made for: another value at a login makes them anew.
  struct KeysFor {
    std::string product;
    int type = 0;
    bool multiChannel = false;
    std::array<std::uint16_t, kPanelKeyCount> flags{};  // the key rules of `type`
    bool operator==(const KeysFor&) const = default;
  };
  KeysFor KeysForNow() const;
  void OnTimer(int id) override;
  void QueueRepaint(int what);
  // The status line's text (none while full screen); with `whileLinked` (the stream's figures),
  // only while that record's link is on (LNK) and no words are kept on the line.
  void WriteStatusText(const std::string& text, const AppRecord* whileLinked);

  // State shared with the worker threads.
  mutable std::mutex m_stateMutex;  // the texts below
  std::string m_strStatusText;
  std::uint64_t m_statusKeptUntil = 0;  // the tick before which the figures leave the line
  std::string m_strOnlineUsers;
  std::string m_strAlarmChannel;
  std::vector<std::string> m_recordingEndTexts;  // recordings that ended by themselves, to tell
  std::vector<std::string> m_textsToTell;        // TellLater's texts, oldest first
  // Words of an alarm list written after all whose refusal was shown already: {refused, text}.
  std::vector<std::pair<std::string, std::string>> m_listedAfterAll;
  bool m_fRecordingsEndedPending = false;  // GUI thread: the gathering timer runs
  LiveView m_liveView;  // the pictures: filled on the mailbox worker, painted here
  std::atomic<int> m_repaintPending{0};

  // The parts: layout and skin (with the full-screen flags the mailbox worker reads), and
  // the operator's commands.
  MainLayout m_layout;
  MainCommands m_commands;

  // GUI-thread state.
  bool m_dragging = false;  // dragged by its surface (not in full screen)
  QPoint m_dragOffset;
  bool m_registered = false;
  bool m_built = false;                  // the initialisation built the window for its device
  std::optional<KeysFor> m_keysFor;      // none before the first login's keys
  std::atomic<int> m_rebuildPending{0};  // a re-login's rebuild is posted, not yet carried out
  // A re-login asked for a rebuild and has not released the stream yet: the sheet's reads at
  // its recorder's return wait for the release.
  std::atomic<int> m_streamHeld{0};
  bool m_destroyed = false;
  // What a modal window keeps from this one (last: it goes first, before what it acts on).
  BlockedWindowInput m_input;
};

// Runs the main window modally (what the program's window factory does). Answers its end code.
int RunTrelvixMainDialog();
