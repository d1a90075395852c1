/*
 * The skinned login window gathers the user, password, host and port. It runs each login attempt
 * on a worker thread while a second thread posts animation ticks, and it ends with IDOK when the
 * worker reports success for the current attempt. Every attempt gets a shared Attempt record and a
 * number. A message with an older number, or one arriving after StopThreads has cancelled the
 * record, is ignored, so an abandoned worker can neither post nor write settings. The side buttons
 * open the address book, the device search, the player on the newest recording, a program copy,
 * and a firmware upgrade that first logs in through CConnectProgressDlg.
 */
#include "connect/LoginDialog.h"

#include <sys/stat.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <vector>

#include "connect/AddressBookDialog.h"
#include "connect/ConnectModel.h"
#include "connect/ConnectProgressDlg.h"
#include "connect/LoginTools.h"
#include "connect/SearchDeviceDlg.h"
#include "core/Messages.h"
#include "core/Model.h"
#include "core/SettingINI.h"
#include "core/Strings.h"
#include "data/skin/Skin.h"
#include "engine/AppRecord.h"
#include "engine/Mailbox.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "session/CgiRequest.h"
#include "session/Command.h"
#include "session/Login.h"
#include "session/SessionRecord.h"
#include "ui/TextCodec.h"
#include "ui/VtxButton.h"

using namespace plat;

namespace {

// This stays null until SetLoginToolDialogs is called; the copy and upgrade buttons check it
// before using it.
ILoginToolDialogs* g_loginTools = nullptr;

// The skin pictures in the order the painting uses them, then the glyphs 0-9 and the point.
constexpr skin::Id kSkinIds[11] = {
    skin::LOGIN_SPACER,       skin::LOGIN_LEFT_TOP,    skin::LOGIN_RIGHT_TOP,
    skin::LOGIN_TOP_MIDDLE1,  skin::LOGIN_TOP_MIDDLE2, skin::LOGIN_LEFT_MIDDLE,
    skin::LOGIN_RIGHT_MIDDLE, skin::LOGIN_LEFT_DOWN,   skin::LOGIN_RIGHT_DOWN,
    skin::LOGIN_DOWN_MIDDLE,  skin::LOGIN_RUNNING,
};
constexpr skin::Id kGlyphIds[11] = {
    skin::LOGIN_GLYPH_0, skin::LOGIN_GLYPH_1, skin::LOGIN_GLYPH_2,     skin::LOGIN_GLYPH_3,
    skin::LOGIN_GLYPH_4, skin::LOGIN_GLYPH_5, skin::LOGIN_GLYPH_6,     skin::LOGIN_GLYPH_7,
    skin::LOGIN_GLYPH_8, skin::LOGIN_GLYPH_9, skin::LOGIN_GLYPH_POINT,
};
// This is the running-bar sprite's index in kSkinIds and m_skin. Paint draws the pictures before
// it as the frame and uses this one only for the bar.
constexpr int kRunningIndex = 10;

struct ToolButton {
  int id;
  skin::Id normal, over, down;
};
// Creation order.
constexpr ToolButton kToolButtons[7] = {
    {login_id::kAddress, skin::LOGIN_ADDRESS, skin::LOGIN_ADDRESS_OVER, skin::LOGIN_ADDRESS_DOWN},
    {login_id::kSearch, skin::LOGIN_SEARCH, skin::LOGIN_SEARCH_OVER, skin::LOGIN_SEARCH_DOWN},
    {login_id::kPlayer, skin::LOGIN_PLAYER, skin::LOGIN_PLAYER_OVER, skin::LOGIN_PLAYER_DOWN},
    {login_id::kUpgrade, skin::LOGIN_DOWNLOAD, skin::LOGIN_DOWNLOAD_OVER,
     skin::LOGIN_DOWNLOAD_DOWN},
    {login_id::kCopy, skin::LOGIN_COPY, skin::LOGIN_COPY_OVER, skin::LOGIN_COPY_DOWN},
    {login_id::kConnect, skin::LOGIN_ENTER, skin::LOGIN_ENTER_OVER, skin::LOGIN_ENTER_DOWN},
    {login_id::kCancel, skin::LOGIN_CANCEL, skin::LOGIN_CANCEL_OVER, skin::LOGIN_CANCEL_DOWN},
};
struct FieldIcon {
  int id;
  skin::Id picture;
};
constexpr FieldIcon kFieldIcons[4] = {
    {login_id::kIconName, skin::LOGIN_ICON_NAME},
    {login_id::kIconPassword, skin::LOGIN_ICON_PASSWORD},
    {login_id::kIconIP, skin::LOGIN_ICON_IP},
    {login_id::kIconPort, skin::LOGIN_ICON_PORT},
};

// Whether nothing stands at a skin picture's name (the skin folder or the file is not there), as
// against a picture there that could not be read. Looked at without opening it.
bool SkinPictureIsMissing(const std::string& path) {
  struct stat st {};
  // Only "no such entry" or "a path part is not a folder" counts as missing. Any other failure,
  // for example a permission error, returns false, so the picture is treated as present but
  // unreadable and the initialisation goes on.
  if (::stat(plat::MapPath(path).c_str(), &st) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR;
}

QRect SkinRect(skin::Id id) {
  const skin::Entry& e = skin::Get(id);
  return QRect(e.x, e.y, e.width, e.height);
}

const QColor kBarColour(157, 216, 244);
const QColor kFailureColour(0, 20, 255);
// With 18 bar steps, one sweep of the sprite takes 18 × 350 = 6300 ms.
constexpr DWORD kAnimatePeriodMs = 350;
constexpr DWORD kThreadStopWaitMs = 30;
// Room for a login reply well beyond its usual size; longer replies fail the login.
constexpr std::size_t kLoginReplyCapacity = 4096;

}  // namespace

void SetLoginToolDialogs(ILoginToolDialogs* dialogs) { g_loginTools = dialogs; }
ILoginToolDialogs* GetLoginToolDialogs() { return g_loginTools; }

// One login attempt, shared by the window and its thread. The thread writes shared state and
// posts only under `mutex` while `cancelled` is still false; the window sets `cancelled`
// under the same lock before it abandons the attempt, so an abandoned attempt can do neither.
struct LoginDialog::Attempt {
  std::mutex mutex;
  bool cancelled = false;
  HWND hwnd = 0;
  LPARAM number = 0;
  HANDLE stopEvent = 0;
  std::string host, user, password, port;
};

namespace {

DWORD LoginDialog_Login_Thread(const std::shared_ptr<LoginDialog::Attempt>& a) {
  // Under the lock, a cancelled attempt returns quietly. Otherwise the stop event is set, which
  // ends the animation thread's wait, and the failure is posted with this attempt's number.
  auto fail = [&](WPARAM code) -> DWORD {
    std::lock_guard<std::mutex> lock(a->mutex);
    if (a->cancelled) return 0;
    SetEvent(a->stopEvent);
    plat::PostMessage(a->hwnd, WM_LOGINFAILED, code, a->number);
    return 0;
  };
  // The one place of connecting that reads the record rather than the model: the request
  // function takes its server and port from the record's settings, and the reply is stored in
  // the record, so the attempt fills the record itself.
  if (g_lpApp == nullptr) return fail(kLoginFailed);
  {
    std::lock_guard<std::mutex> lock(a->mutex);
    if (a->cancelled) return 0;
    ::CSettingINI& settings = g_lpApp->CSettingINI;
    settings.m_strServerName = a->host;
    settings.m_strUsername = a->user;
    settings.m_strPassword = a->password;
    // The port text is read as a decimal and narrowed to 16 bits for the settings.
    settings.m_wWebPort = static_cast<std::uint16_t>(ReplyDecimal(a->port));
  }

  CCgiRequest request(CGI_LOGIN);
  request.AddParam("Username", a->user);
  request.AddParam("Password", a->password);
  // The buffer is a fixed, zero-filled 4096 bytes, and `length` receives how many of them the
  // reply used.
  std::vector<std::uint8_t> reply(kLoginReplyCapacity, 0);
  DWORD length = 0;
  CgiReplyRecord record;
  if (!ZududSendCommand(request, nullptr, 0, &record, reply.data(), reply.size(), &length, 15,
                        15)) {
    // Status 202 is reported as too many users; any other send failure is a plain login failure.
    return fail(record.dwStatus == 202 ? kLoginTooManyUsers : kLoginFailed);
  }
  LoginReplyValues values;
  // An empty reply and a reply that does not parse fully both count as a failed login.
  if (length == 0 ||
      ParseLoginReply(ReplyText(reply.data(), length), values) != LoginParseResult::Ok) {
    return fail(kLoginFailed);
  }

  // The lock is held until the thread returns, so StopThreads' cancel waits for the stores and the
  // post below to finish.
  std::lock_guard<std::mutex> lock(a->mutex);
  if (a->cancelled || g_lpApp == nullptr) return 0;
  // Session, firmware and model first: a refused model keeps what was stored before it.
  LoginReplyValues identity = values;
  // The first store carries everything except the MAC and host name, and the old session cookie is
  // cleared before it.
  identity.mac.reset();
  identity.hostName.reset();
  g_szSessionCookie.Clear();
  StoreLoginReply(identity, false);
  // A product id that is present but not accepted ends the attempt as not supported, and the MAC
  // and host name are never stored.
  if (values.productId && !IsAcceptedModelCode(*values.productId)) {
    SetEvent(a->stopEvent);
    plat::PostMessage(a->hwnd, WM_LOGINFAILED, kLoginNotSupported, a->number);
    return 0;
  }
  // The second store carries only the session id, the MAC and the host name.
  LoginReplyValues rest;
  rest.sessionId = values.sessionId;
  rest.mac = values.mac;
  rest.hostName = values.hostName;
  StoreLoginReply(rest, true);
  g_lpApp->w_LoginResult = LOGIN_RESULT_OK;
  // The stop event is not set on success: the animation thread keeps ticking until StopThreads
  // sets it, and the window ignores those ticks once it has ended.
  plat::PostMessage(a->hwnd, WM_LOGINSUCCEEDED, 0, a->number);
  return 1;
}

// The thread posts a tick, then waits 350 ms. Any wait result other than a timeout, such as the
// event being set, ends it, and so does a cancel request checked at the top of each round.
DWORD LoginDialog_Animate_Thread(HWND hwnd, HANDLE stopEvent, LPARAM number) {
  for (;;) {
    if (plat::IsCancelRequested()) return 0;
    plat::PostMessage(hwnd, WM_ANIMATETICK, 0, number);
    if (WaitForSingleObject(stopEvent, kAnimatePeriodMs) != WAIT_TIMEOUT) return 0;
  }
}

}  // namespace

LoginDialog::LoginDialog() : ui::Window(nullptr) {
  MakeFrameless();
  setWindowTitle("LOGIN");
  m_hStopEvent = CreateEvent(false, false);

  const int ids[5] = {login_id::kUser, login_id::kPassword, login_id::kHost, login_id::kPort,
                      login_id::kBitRate};
  for (int i = 0; i < 5; ++i) {
    m_edits[i] = new QLineEdit(this);
    m_edits[i]->setGeometry(100, 100 + 30 * i, 150,
                            24);  // the template places; moved by the initialisation
    AddControl(ids[i], m_edits[i]);
  }
  // The bit-rate edit stays disabled and hidden but still takes part in UpdateData, whose fields
  // are indexed in this same order.
  m_edits[1]->setEchoMode(QLineEdit::Password);
  m_edits[4]->setEnabled(false);
  m_edits[4]->hide();
  auto* bitRateLabel = new QLabel("BitRate:", this);
  bitRateLabel->hide();
  QWidget::setTabOrder(m_edits[0], m_edits[1]);
  QWidget::setTabOrder(m_edits[1], m_edits[2]);
  QWidget::setTabOrder(m_edits[2], m_edits[3]);
  // OnPortChanged rewrites the port text, which fires textChanged again; m_inPortClamp stops that
  // re-entry.
  connect(m_edits[3], &QLineEdit::textChanged, this, [this] { OnPortChanged(); });

  OnMessage(WM_LOGINFAILED, [this](WPARAM wp, LPARAM lp) -> LPARAM {
    OnLoginFailed(wp, lp);
    return 0;
  });
  OnMessage(WM_ANIMATETICK, [this](WPARAM, LPARAM lp) -> LPARAM {
    OnAnimateTick(lp);
    return 0;
  });
  // Enter posts this message, so a login starts from the message loop rather than inside the key
  // handler.
  OnMessage(WM_ENTERCONNECT, [this](WPARAM, LPARAM) -> LPARAM {
    OnConnectButton();
    return 0;
  });
  OnMessage(WM_LOGINSUCCEEDED, [this](WPARAM, LPARAM lp) -> LPARAM {
    // Only the success of the live attempt ends the window; a success carrying an older number is
    // ignored.
    if (m_attempt && lp == m_nAttemptNumber) EndDialog(IDOK);
    return 0;
  });

  OnCommand(login_id::kAddress, [this] { OnAddressButton(); });
  OnCommand(login_id::kSearch, [this] { OnSearchButton(); });
  OnCommand(login_id::kPlayer, [this] { OnPlayerButton(); });
  OnCommand(login_id::kUpgrade, [this] { OnUpgradeFirmwareButton(); });
  OnCommand(login_id::kCopy, [this] { OnCopyProgramButton(); });
  OnCommand(login_id::kConnect, [this] { OnConnectButton(); });
  OnCommand(login_id::kCancel, [this] { OnCancel(); });
}

LoginDialog::~LoginDialog() {
  StopThreads();
  if (m_hStopEvent) CloseHandle(m_hStopEvent);
  m_hStopEvent = 0;
}

bool LoginDialog::OnInitDialog() {
  // This pushes the stored texts, such as those from SetStoredFields, into the edits before
  // anything else is built.
  UpdateData(false);
  const QRect whole = SkinRect(skin::LOGIN_WINDOW);
  setGeometry(0, 0, whole.width(), whole.height());
  setFixedSize(whole.size());
  m_rgnWindow = ui::RoundRectRegion(0, 0, whole.width(), whole.height(), 15, 15);
  SetWindowRegion(m_rgnWindow);
  SetDragBySurface(true);

  // A missing skin picture stops the initialisation there: the window still opens, without
  // its skin, buttons and icons. A picture that is there but could not be read (another program
  // holds it, it may not be read, something other than a file stands at its name) is left blank,
  // and the window is built with every other picture and button; the box that names the pictures
  // which could not be read comes once the window is built (ui::LoadImageFile).
  auto load = [](ui::Bitmap& bitmap, skin::Id id) {
    // This returns true when the picture loaded or when a file stands there but could not be read.
    // It returns false only for a missing picture, which stops the initialisation.
    return bitmap.Load(skin::Path(id)) || !SkinPictureIsMissing(skin::Path(id));
  };
  for (int i = 0; i < 11; ++i) {
    // Returning here leaves m_skinLoaded false, so Paint fills the whole window with its colour.
    if (!load(m_skin[i], kSkinIds[i])) return true;
  }
  for (int i = 0; i < 11; ++i) {
    if (!load(m_glyphs[i], kGlyphIds[i])) return true;
  }
  m_skinLoaded = true;
  setToolTip("LOGIN");

  for (int i = 0; i < 7; ++i) {
    auto* button = new CVtxButton();
    button->Create(SkinRect(kToolButtons[i].normal), this, kToolButtons[i].id);
    button->setFocusPolicy(Qt::TabFocus);
    AddControl(kToolButtons[i].id, button);
    // Each button's tool-tip string is loaded under the same number as its control id.
    SetToolTip(kToolButtons[i].id, LoadStr(static_cast<unsigned>(kToolButtons[i].id)));
    m_Buttons[i] = button;
  }
  for (int i = 0; i < 4; ++i) {
    auto* icon = new CVtxButton();
    icon->Create(SkinRect(kFieldIcons[i].picture), this, kFieldIcons[i].id);
    icon->setFocusPolicy(Qt::NoFocus);
    AddControl(kFieldIcons[i].id, icon);
    SetToolTip(kFieldIcons[i].id, LoadStr(static_cast<unsigned>(kFieldIcons[i].id)));
    icon->LoadButtonBitmap(skin::Path(kFieldIcons[i].picture),
                           VBS_SINGLE);  // a missing picture is ignored
    m_FieldIcons[i] = icon;
  }
  for (int i = 0; i < 7; ++i) {
    m_Buttons[i]->LoadButtonBitmap(skin::Path(kToolButtons[i].normal),
                                   skin::Path(kToolButtons[i].over),
                                   skin::Path(kToolButtons[i].down), VBS_PUSHHOVER);
  }

  // These are the edits' final places and sizes, replacing those set in the constructor.
  m_edits[0]->setGeometry(93, 100, 180, 28);
  m_edits[1]->setGeometry(93, 136, 180, 28);
  m_edits[2]->setGeometry(93, 172, 180, 28);
  m_edits[3]->setGeometry(93, 208, 100, 28);
  m_edits[0]->setFocus();
  return true;
}

void LoginDialog::UpdateData(bool readBack) {
  // With readBack, the edits' texts are copied into the fields; without it, the fields go into the
  // edits. The array order must match m_edits.
  QString* fields[5] = {&m_strUserText, &m_strPasswordText, &m_strHostText, &m_strPortText,
                        &m_strBitRateText};
  for (int i = 0; i < 5; ++i) {
    if (readBack) {
      *fields[i] = m_edits[i]->text();
    } else if (m_edits[i]->text() != *fields[i]) {
      // Only a changed text is rewritten, so the port clamp does not feed itself.
      m_edits[i]->setText(*fields[i]);
    }
  }
}

void LoginDialog::OnPortChanged() {
  if (m_inPortClamp) return;
  m_inPortClamp = true;
  UpdateData(true);
  // An empty port text is left as it is. Otherwise the leading digits are read with the running
  // value capped at 2^40, which keeps the accumulation from overflowing, and the result is clamped
  // to 0..9999. For example, "65535" becomes 9999 and "0080" is rewritten as "80". Text with no
  // leading digit keeps the previous m_nPort and shows it.
  if (!m_strPortText.isEmpty()) {
    std::string digits = m_strPortText.toStdString();
    FilterDigits(digits);
    long long value = 0;
    bool any = false;
    for (char c : digits) {
      if (c < '0' || c > '9') break;
      any = true;
      value = std::min<long long>(value * 10 + (c - '0'), 1LL << 40);
    }
    if (any) m_nPort = static_cast<int>(std::min<long long>(value, 0x7FFFFFFF));
    if (m_nPort > 9999) m_nPort = 9999;
    if (m_nPort < 0) m_nPort = 0;
    m_strPortText = QString::number(m_nPort);
    UpdateData(false);
    // After the rewrite the cursor moves to the end of the text.
    m_edits[3]->setCursorPosition(static_cast<int>(m_edits[3]->text().size()));
  }
  m_inPortClamp = false;
}

void LoginDialog::OnCancel() {
  StopThreads();
  EndDialog(IDCANCEL);
}

void LoginDialog::StopThreads() {
  // Cancelling under the lock means a worker that holds the lock finishes its current step and
  // afterwards sees `cancelled`, so it cannot post or store anything more.
  if (m_attempt) {
    std::lock_guard<std::mutex> lock(m_attempt->mutex);
    m_attempt->cancelled = true;
  }
  if (m_hStopEvent) SetEvent(m_hStopEvent);
  for (auto* thread : {&m_hLoginThread, &m_hAnimateThread}) {
    if (*thread) {
      // Each thread gets up to 30 ms to stop before its handle is closed and zeroed.
      StopThread(*thread, kThreadStopWaitMs);
      CloseHandle(*thread);
      *thread = 0;
    }
  }
  // Dropping the record makes the `!m_attempt` checks turn away any message still in the queue.
  m_attempt.reset();
}

void LoginDialog::SetStoredFields(const std::string& host, const std::string& user,
                                  const std::string& port, const std::string& bitRate) {
  m_strHostText = ui::text::Decode(host);
  m_strUserText = ui::text::Decode(user);
  m_strPortText = QString::fromStdString(port);
  m_strBitRateText = QString::fromStdString(bitRate);
}

bool LoginDialog::CredentialsUsable() {
  // An empty host is not refused here; only the user and password must be non-empty.
  if (m_strUserText.isEmpty() || m_strPasswordText.isEmpty()) {
    MessageBoxById(Hwnd(), IDS_USERNAME_OR_PASSWORD_WRONG);
    return false;
  }
  // The recorder keeps its accounts as bytes of the recorder-text code page, and a pasted
  // control character would break the request line or cut the text.
  for (QString* text : {&m_strUserText, &m_strPasswordText, &m_strHostText}) {
    if (ui::text::FirstUnstorable(*text) >= 0) {
      plat::MessageBox(Hwnd(), ui::text::FitMessage(ui::text::Fit::NotInCodePage, 0));
      return false;
    }
  }
  return true;
}

void LoginDialog::OnConnectButton() {
  UpdateData(true);
  if (!CredentialsUsable()) return;
  m_bShowFailure = 0;
  m_bAnimating = 0;
  m_byAnimateStep = 0;

  // The previous attempt is stopped and a fresh event is made, so a stop signal meant for the old
  // attempt cannot end the new animation at once.
  StopThreads();
  if (m_hStopEvent) CloseHandle(m_hStopEvent);
  m_hStopEvent = CreateEvent(false, false);

  auto attempt = std::make_shared<Attempt>();
  attempt->hwnd = Hwnd();
  // This number travels in every post of the attempt and is compared with m_nAttemptNumber on
  // arrival.
  attempt->number = ++m_nAttemptNumber;
  attempt->stopEvent = m_hStopEvent;
  // These encodings are dereferenced directly because CredentialsUsable has just checked that all
  // three texts fit the code page.
  attempt->host = *ui::text::Encode(m_strHostText);
  attempt->user = *ui::text::Encode(m_strUserText);
  attempt->password = *ui::text::Encode(m_strPasswordText);
  attempt->port = m_strPortText.toStdString();
  m_attempt = attempt;
  m_bAttemptEnded = false;

  m_hLoginThread =
      plat::CreateThread([attempt]() -> DWORD { return LoginDialog_Login_Thread(attempt); },
                         &m_dwLoginThreadId, "LoginDialog_Login_Thread");
  // If the login thread could not start, the animation thread is not started and nothing is shown.
  if (!m_hLoginThread) return;
  const HWND hwnd = Hwnd();
  const HANDLE stop = m_hStopEvent;
  const LPARAM number = attempt->number;
  m_hAnimateThread = plat::CreateThread(
      [hwnd, stop, number]() -> DWORD { return LoginDialog_Animate_Thread(hwnd, stop, number); },
      &m_dwAnimateThreadId, "LoginDialog_Animate_Thread");
  if (!m_hAnimateThread) return;
  update();
}

void LoginDialog::OnLoginFailed(WPARAM code, LPARAM attempt) {
  // Sets m_bAttemptEnded so that later ticks are ignored, stops the bar, and for codes 1 to 3
  // picks the text at index code − 1. Any other code stops the bar without showing a text.
  if (!m_attempt || attempt != m_nAttemptNumber) return;  // from an abandoned attempt
  // The animation thread may have posted a tick after the failure; it must not bring the
  // bar back.
  m_bAttemptEnded = true;
  m_bAnimating = 0;
  static const char* const kTexts[] = {"Login procedure failed", "Too many user",
                                       "No support this device"};
  if (code >= 1 && code <= 3) {
    m_strFailureText = kTexts[code - 1];
    m_bShowFailure = 1;
  }
  update();
}

void LoginDialog::OnAnimateTick(LPARAM attempt) {
  if (!m_attempt || attempt != m_nAttemptNumber || m_bAttemptEnded) return;
  m_bAnimating = 1;
  // The steps run from 0 to 17 and then wrap, giving 18 positions.
  m_byAnimateStep = static_cast<std::uint8_t>(m_byAnimateStep >= 17 ? 0 : m_byAnimateStep + 1);
  update(BarRect());
}

QRect LoginDialog::BarRect() const {
  const QRect origin = SkinRect(skin::LOGIN_RUNNING);
  const int w = m_skin[kRunningIndex].Width(), h = m_skin[kRunningIndex].Height();
  // One step is half the sprite's width. For example, a 20-pixel sprite gives steps of 10 and a
  // bar 180 pixels wide.
  return QRect(origin.x(), origin.y(), 18 * (w / 2), h);
}

void LoginDialog::Paint(ui::Surface& s) const {
  if (!m_skinLoaded) {
    s.Fill(QRect(0, 0, s.Width(), s.Height()), palette().window().color());
  } else {
    // A picture left blank shows the window's colour in its place.
    for (int i = 0; i < kRunningIndex; ++i) {
      if (m_skin[i].IsNull())
        s.Fill(SkinRect(kSkinIds[i]), palette().window().color());
      else
        s.Stretch(m_skin[i], SkinRect(kSkinIds[i]));
    }
    // The client's version, one glyph per character; anything but a digit is the point.
    const connectmodel::IModel* model = connectmodel::Current();
    const std::string version = model ? model->AppVersion() : std::string(kAppVersion);
    const QRect first = SkinRect(skin::LOGIN_VERSION);
    // At most ten characters are drawn. For example, "2.1.3" shows the glyphs 2, point, 1, point,
    // 3.
    for (std::size_t i = 0; i < version.size() && i < 10; ++i) {
      const char c = version[i];
      const int glyph = (c >= '0' && c <= '9') ? c - '0' : 10;
      s.Stretch(m_glyphs[glyph], QRect(first.x() + first.width() * static_cast<int>(i), first.y(),
                                       first.width(), first.height()));
    }
    if (m_bAnimating) {
      const QRect bar = BarRect();
      s.Fill(bar, kBarColour);
      const int step = m_skin[kRunningIndex].Width() / 2;
      // The sprite moves right by one step per tick across the bar, which has already been filled
      // with the bar colour.
      s.Blt(m_skin[kRunningIndex], bar.x() + m_byAnimateStep * step, bar.y());
    }
  }
  if (m_bShowFailure) {
    const QRect at = SkinRect(skin::LOGIN_FAILURE_TEXT);
    s.Text(at.x(), at.y(), m_strFailureText, font(), kFailureColour);
  }
}

// Painting goes into a Surface, so the same picture can be produced off screen as well as in
// paintEvent.
QImage LoginDialog::Render() const {
  ui::Surface surface(width(), height());
  Paint(surface);
  return surface.Image();
}

void LoginDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, Render());
}

void LoginDialog::keyPressEvent(QKeyEvent* event) {
  // Enter never ends the window: it starts a login as the Connect button does.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    PostMessage(WM_ENTERCONNECT);
    event->accept();
    return;
  }
  ui::Window::keyPressEvent(event);
}

void LoginDialog::OnAddressButton() {
  UpdateData(true);
  CAddressBookDialog book;
  // The fields change only when the book ends with its selection code. The user and address come
  // from the book's bytes, and the port comes from its number.
  if (book.DoModal() == kAddressBookSelected) {
    m_strUserText = ui::text::Decode(book.m_strUser);
    m_strHostText = ui::text::Decode(book.m_strIPAddress);
    m_strPortText = QString::number(book.m_iMajorPort);
    UpdateData(false);
  }
}

void LoginDialog::OnSearchButton() {
  UpdateData(true);
  CSearchDeviceDlg search(this);
  search.DoModal();
  // Only a chosen device changes the port and host and passes the server to the settings. The
  // fields are written back to the edits either way.
  if (search.m_fChosen == 1) {
    m_strPortText = QString::number(search.m_nWebPort);
    if (connectmodel::IModel* model = connectmodel::Current()) {
      model->SetServer(search.m_strChosenIP.toStdString(),
                       static_cast<std::uint16_t>(search.m_nWebPort));
    }
    m_strHostText = search.m_strChosenIP;
  }
  UpdateData(false);
}

std::string LoginDialog::FindNewestRecording(const std::string& folder) {
  namespace fs = std::filesystem;
  // An empty folder, or a folder with no readable .ovr file, gives an empty string.
  if (folder.empty()) return "";
  std::error_code ec;
  std::vector<fs::directory_entry> matches;
  // An error while listing ends the loop, and the files found so far are still used.
  for (fs::directory_iterator it(plat::MapPath(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    // The extension test ignores case, so ".OVR" matches too.
    if (name.size() < 4) continue;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (ext == ".ovr" && it->is_regular_file(ec)) matches.push_back(*it);
  }
  // A stable order, so that of equal times the same file is always the one kept.
  std::sort(matches.begin(), matches.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) {
              return a.path() < b.path();
            });
  std::string best;
  fs::file_time_type bestTime{};
  // Only a strictly later time replaces the current pick, so after the sort by path the first path
  // wins a tie. A file whose time cannot be read is skipped.
  for (const auto& m : matches) {
    const auto t = m.last_write_time(ec);
    if (ec) continue;
    if (best.empty() || t > bestTime) {
      bestTime = t;
      best = m.path().filename().string();
    }
  }
  if (best.empty()) return "";
  const bool endsWithSeparator = folder.back() == '/' || folder.back() == '\\';
  // A separator is added only when the folder lacks one, so "rec" gives "rec/x.ovr" while "rec\"
  // gives "rec\x.ovr".
  return folder + (endsWithSeparator ? "" : "/") + best;
}

void LoginDialog::OnPlayerButton() {
  const std::string player = FindPlayerProgram();
  const connectmodel::IModel* model = connectmodel::Current();
  const std::string newest = FindNewestRecording(model ? model->RecordPath() : "");
  std::vector<std::string> argv{player};
  if (!newest.empty()) argv.push_back(newest);
  // An empty player path, or a launch that fails, is reported to the operator.
  if (player.empty() || !SpawnProcess(argv, ProgramFolder())) {
    MessageBoxById(Hwnd(), IDS_RUN_PLAYER_PROGRAM_FAILED);
  }
}

void LoginDialog::OnCopyProgramButton() {
  ILoginToolDialogs* tools = GetLoginToolDialogs();
  if (!tools) {
    plat::MessageBox(Hwnd(), "Copying the program is not available in this version.");
    return;
  }
  std::string chosen;
  // Any result from the picker other than 1 ends the copy without a message.
  if (tools->RunFolderPicker(this, "/", chosen) != 1) return;
  // The copy's settings name the folder (and its sound file): a folder they cannot hold is
  // refused.
  if (!SettingFitsOrTell(Hwnd(), KEY_RECORD_PATH, WithTrailingSeparator(chosen)) ||
      !SettingFitsOrTell(Hwnd(), KEY_TRIGGER_WAV_PATH, WithTrailingSeparator(chosen) + "alarm.wav"))
    return;
  const bool endsWithSeparator = !chosen.empty() && (chosen.back() == '/' || chosen.back() == '\\');
  // The new folder gets a "BMP" subfolder before the copy starts.
  CreateDirectories(chosen + (endsWithSeparator ? "" : "/") + "BMP");  // a failure is ignored
  const connectmodel::IModel* model = connectmodel::Current();
  const std::string source = model ? model->ProgramPath() : ProgramFolder();
  tools->RunCopyProgram(this, source, chosen);
}

void LoginDialog::OnUpgradeFirmwareButton() {
  UpdateData(true);
  if (!CredentialsUsable()) return;
  {
    // The progress window is destroyed at the end of this block, before any check below. A result
    // of 1 means its login reported success.
    CConnectProgressDlg progress(nullptr, this);
    progress.m_strCaption = "Connect " + m_strHostText;
    if (progress.DoModal() != 1) return;
  }
  const connectmodel::IModel* model = connectmodel::Current();
  if (!model) return;
  if (model->UserLevel() != USER_LEVEL_ADMIN) {
    plat::MessageBox(Hwnd(), "Only administrator could use upgrade firmware function");
    return;
  }
  const ModelFamily family = GetModelFamily(model->ProductId());
  // An unknown family is refused, and so is a DVR below the network-upgrade firmware gate; other
  // families pass whatever their version.
  if (family == ModelFamily::None ||
      (family == ModelFamily::DVR &&
       IsFirmwareBelow(fwgate::kNetworkUpgradeDVR, model->FirmwareVersion()))) {
    plat::MessageBox(Hwnd(), "Device doesn't support network upgrade FW");
    return;
  }
  if (ILoginToolDialogs* tools = GetLoginToolDialogs()) tools->RunUpgradeFirmware();
}
