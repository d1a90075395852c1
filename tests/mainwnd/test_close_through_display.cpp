// The window manager's close sent through a real display while a box stands over the main window:
// another X client (as a window manager does) sends the main window a WM_PROTOCOLS client message
// naming WM_DELETE_WINDOW, and the program must end once the box is answered. The toolkit's own
// ways with that message (it counts it among user input, and drops a close to a window a modal
// window blocks) are only met on a display: the test starts its own Xvfb and runs the window
// under the xcb platform in a child run of this program, several times for each kind of box
// (kRunsOfEachBox).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/Resources.h"
#include "mainwnd/MainControls.h"
#include "mainwnd/TrelvixDlg.h"
#include "mainwnd_fixture.h"
#include "platform/messages.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"
#include "ui/Window.h"

#ifdef TRELVIX_TEST_XCB
#include <xcb/xcb.h>
#endif

extern char** environ;

namespace {

using mwtest::EngineFixture;

constexpr const char* kOnDisplay = "TRELVIX_TEST_ON_DISPLAY";
// Each run may lose a close the toolkit drops, so the normal build runs each box ten times; a
// sanitizer build finds a race of the close's path in any one run, and runs each box three times.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRunsOfEachBox = 3;
#else
constexpr int kRunsOfEachBox = 10;
#endif

// How the box comes.
enum class BoxKind {
  AKeysBox,             // a key's refusal, shown inside the key's handler on the GUI thread
  APostedMessagesBox,   // a window message's (posted to the window, as a failure told later)
  AWorkersNotice,       // a worker's notice, handed to the GUI thread
  AWorkersQuestion,     // a worker's question, answered while the worker waits
  ABoxOfAWindowBeside,  // a box of a modeless window beside the main one (as the sheet's)
};
struct BoxCase {
  const char* name;
  BoxKind kind;
};
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

const BoxCase kBoxes[] = {{"AKeysBox", BoxKind::AKeysBox},
                          {"APostedMessagesBox", BoxKind::APostedMessagesBox},
                          {"AWorkersNotice", BoxKind::AWorkersNotice},
                          {"AWorkersQuestion", BoxKind::AWorkersQuestion},
                          {"ABoxOfAWindowBeside", BoxKind::ABoxOfAWindowBeside}};

#ifdef TRELVIX_TEST_XCB
// Sends the window manager's close of `window` from a connection of its own, and waits until the
// display has handled the request (it has then queued the message for the window's client).
bool SendTheWindowManagersClose(std::uint32_t window) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const auto atom = [c](const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
  };
  xcb_client_message_event_t close{};
  close.response_type = XCB_CLIENT_MESSAGE;
  close.format = 32;
  close.window = window;
  close.type = atom("WM_PROTOCOLS");
  close.data.data32[0] = atom("WM_DELETE_WINDOW");
  close.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  const bool sent = !xcb_connection_has_error(c);
  xcb_disconnect(c);
  return sent;
}

// Notes when the application's event dispatch has the close for `window` in hand; installed after
// the window's own filter, it looks first and takes nothing.
class CloseSeen : public QAbstractNativeEventFilter {
 public:
  explicit CloseSeen(std::uint32_t window) : window_(window) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~CloseSeen() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* e = static_cast<const xcb_client_message_event_t*>(message);
    if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE && e->window == window_) seen = true;
    return false;
  }
  bool seen = false;

 private:
  std::uint32_t window_;
};
#endif

class CloseBehindARealBox : public EngineFixture, public ::testing::WithParamInterface<BoxCase> {};

// The child's part: run under the xcb platform on the display the parent started.
TEST_P(CloseBehindARealBox, EndsTheProgramOnceTheBoxIsAnswered) {
#ifndef TRELVIX_TEST_XCB
  GTEST_SKIP() << "built without the xcb headers";
#else
  if (!std::getenv(kOnDisplay))
    GTEST_SKIP() << "runs on a display only, started by WindowManagersCloseThroughTheDisplay";
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  Device("K41R", "1046", "LIFETIME=60;USERLEVEL=30;MULTICH=0;VIDEOMODE=0;");
  // The program's own boxes, not the fixture's answered ones.
  const plat::MessageBoxHandler recorded = plat::SetMessageBoxHandler({});
  ui::InstallMessageBoxHandler();
  bool closeSent = false, closeSeen = false, answered = false, closed = false;
  ASSERT_TRUE(RunModal(
      [&] {
        ASSERT_TRUE(WaitUntil([&] { return app_->f_Streaming.load() != 0; }, 10000, PumpEvents));
        const auto window = static_cast<std::uint32_t>(dlg_->winId());
        // The window has the focus, as a window manager gives it: the boxes are its own.
        dlg_->activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == dlg_.get(); }, 10000,
                              PumpEvents));
        CloseSeen seen(window);
        // Once a box stands: the close through the display, then the box answered once the
        // application has read it (or, when it never does, after the wait's bound).
        QTimer watch;
        int waitedRounds = 0;
        watch.callOnTimeout([&] {
          auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          if (!box || !box->isVisible() || answered) return;
          if (!closeSent) {
            closeSent = SendTheWindowManagersClose(window);
            return;
          }
          if (!seen.seen && ++waitedRounds < 1000) return;
          closeSeen = seen.seen;
          answered = true;
          box->done(box->standardButtons().testFlag(QMessageBox::Yes) ? QMessageBox::No
                                                                      : QMessageBox::Ok);
        });
        watch.start(10);
        std::thread worker;
        QDialog beside(dlg_.get());  // as the sheet: its own window, the main one its parent
        switch (GetParam().kind) {
          case BoxKind::AKeysBox:
            // The recorder ends the command session at the key's request: the key says so.
            fake_.DropSessionAt("/Setquality.cgi");
            dlg_->Command(IDC_QUALITY);
            break;
          case BoxKind::APostedMessagesBox:
            dlg_->TellLater("told later");
            break;
          case BoxKind::AWorkersNotice:
            worker = std::thread([] { plat::MessageBox(0, "a worker's notice"); });
            break;
          case BoxKind::AWorkersQuestion:
            worker =
                std::thread([] { plat::MessageBox(0, "a worker's question", "", plat::MB_YESNO); });
            break;
          case BoxKind::ABoxOfAWindowBeside:
            // The window beside has the focus: the box is its own.
            beside.show();
            beside.activateWindow();
            ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &beside; }, 10000,
                                  PumpEvents));
            plat::MessageBox(0, "the window beside's refusal");
            break;
        }
        closed = WaitUntil([&] { return answered && !dlg_->isVisible(); }, 20000, PumpEvents);
        if (worker.joinable()) worker.join();
      },
      true));
  plat::SetMessageBoxHandler(recorded);
  EXPECT_TRUE(closeSent) << "the close could not be sent";
  EXPECT_TRUE(closeSeen) << "the application never read the close while the box stood";
  EXPECT_TRUE(closed) << "the close was lost";
  EXPECT_FALSE(EngineObjectsExist()) << "the program's end did not run";
#endif
}

INSTANTIATE_TEST_SUITE_P(OnTheDisplay, CloseBehindARealBox, ::testing::ValuesIn(kBoxes),
                         [](const ::testing::TestParamInfo<BoxCase>& c) {
                           return std::string(c.param.name);
                         });

// The parent's part: an Xvfb of its own (a free display number, no TCP), the child run of each
// kind of box ten times over on it.
class Spawned {
 public:
  ~Spawned() { Stop(); }
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
             posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // The tests block the shut-down signals; the child gets the default mask.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    const int rc = posix_spawn(&pid_, argv[0], actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    if (rc != 0) pid_ = -1;
    return rc == 0;
  }
  // Waits for its end at most `ms`; its exit status, or -1 (it is then killed).
  int Wait(int ms) {
    if (pid_ < 0) return -1;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      const int ready = ::poll(&p, 1, ms);
      ::close(pidfd);
      if (ready <= 0) return Stop(), -1;
    }
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) status = -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Stop() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

std::string FoundOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  return {};
}

class WindowManagersCloseThroughTheDisplay : public ::testing::Test {};

TEST_F(WindowManagersCloseThroughTheDisplay, EndsTheProgramBehindEveryKindOfBox) {
#ifndef TRELVIX_TEST_XCB
  GTEST_SKIP() << "built without the xcb headers (libxcb1-dev)";
#else
  if (std::getenv(kOnDisplay)) GTEST_SKIP() << "the child run starts no display of its own";
  const std::string xvfb = FoundOnPath("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  // The children's output, in a folder of this run's own.
  const TempDir outputs("close-through-display");
  const std::string& folder = outputs.path();

  // The display: Xvfb writes the number it found free to the pipe once it takes connections.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 9);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  Spawned server;
  const bool started = server.Start(
      {xvfb, "-displayfd", "9", "-nolisten", "tcp", "-terminate", "-screen", "0", "1280x1024x24"},
      env, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string number;
  if (started) {
    pollfd p{fds[0], POLLIN, 0};
    char ch = 0;
    while (::poll(&p, 1, 30000) > 0 && ::read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
  }
  ::close(fds[0]);
  if (number.empty()) GTEST_SKIP() << "Xvfb did not start a display";

  // Held until the end: Xvfb (-terminate) ends with the last client, this test's too when it is
  // killed.
  const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> holder(
      xcb_connect((":" + number).c_str(), nullptr), &xcb_disconnect);
  if (xcb_connection_has_error(holder.get()))
    GTEST_SKIP() << "the display Xvfb started takes no connection";
  char self[4096] = {};
  const ssize_t selfLength = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(selfLength, 0);

  std::vector<std::string> childEnv;
  for (const std::string& e : env)
    if (e.rfind("DISPLAY=", 0) != 0 && e.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
        e.rfind("XAUTHORITY=", 0) != 0)
      childEnv.push_back(e);
  childEnv.push_back("DISPLAY=:" + number);
  childEnv.push_back("QT_QPA_PLATFORM=xcb");
  childEnv.push_back(std::string(kOnDisplay) + "=1");
  for (const BoxCase& c : kBoxes) {
    const std::string output = folder + "/" + c.name + ".txt";
    posix_spawn_file_actions_t out;
    posix_spawn_file_actions_init(&out);
    posix_spawn_file_actions_addopen(&out, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&out, 1, 2);
    Spawned child;
    ASSERT_TRUE(child.Start(
        {self, "--gtest_filter=OnTheDisplay/CloseBehindARealBox.*/" + std::string(c.name),
         "--gtest_repeat=" + std::to_string(kRunsOfEachBox)},
        childEnv, &out));
    posix_spawn_file_actions_destroy(&out);
    const int status = child.Wait(480000);
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    int passed = 0;
    for (std::size_t at = 0;
         (at = text.str().find("[  PASSED  ] 1 test.", at)) != std::string::npos; ++at)
      ++passed;
    EXPECT_EQ(status, 0) << c.name << ":\n" << text.str();
    EXPECT_EQ(passed, kRunsOfEachBox) << c.name << ":\n" << text.str();
  }
#endif
}

}  // namespace
