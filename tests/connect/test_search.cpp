// LAN discovery against fake recorders that answer on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <cstring>
#include <thread>

#include "connect/LoginDialog.h"
#include "connect/SearchDeviceDlg.h"
#include "platform/clock.h"
#include "session/Discovery.h"
#include "tests/connect/connect_fixture.h"
#include "tests/connect/connect_model_fixture.h"
#include "tests/support/QtWait.h"
#include "tests/support/UdpReplyPort.h"

namespace {

// A UDP socket bound on 127.0.0.1 (port 0: a free one).
struct UdpPort {
  // Stays -1 when socket() fails, so Close() then skips the close call.
  int fd = -1;
  std::uint16_t port = 0;
  // Binds to the loopback address on `wanted`; with the default 0 the kernel picks a free port,
  // and getsockname reads that choice back into `port`.
  explicit UdpPort(std::uint16_t wanted = 0) {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(wanted);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // Converted from network byte order; for `wanted` 0 this is the only place the kernel's pick
    // becomes known.
    port = ntohs(a.sin_port);
  }
  ~UdpPort() { Close(); }
  // Resetting fd to -1 makes a second Close(), including the one in the destructor, close nothing.
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// A responder on 127.0.0.1 that answers every request with an empty datagram and one a byte
// short of a packet, both saying "refused" of a kind that may not be changed, and then a whole
// packet: a search gets a "4CH MPEG4 DVR", a set-address or reset gets "done".
class ShortFirstResponder {
 public:
  // The thread starts in the initializer list, so Run() may execute before the constructor body;
  // it relies on socket_ and stop_ being built first (see the member order below).
  explicit ShortFirstResponder(std::uint16_t replyPort)
      : replyPort_(replyPort), thread_([this] { Run(); }) {}
  // Run() sees stop_ within one 20 ms poll timeout, so the join waits at most about that long plus
  // one reply burst.
  ~ShortFirstResponder() {
    stop_ = true;
    thread_.join();
  }
  // The port searches are sent to; replies leave from this socket but go to replyPort_, the port
  // the dialog listens on.
  std::uint16_t Port() const { return socket_.port; }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{socket_.fd, POLLIN, 0};
      // The 20 ms timeout makes the loop recheck stop_ even when no request comes; timeouts and
      // poll errors both just loop.
      if (::poll(&p, 1, 20) <= 0) continue;
      std::uint8_t request[kDiscoveryPacketSize];
      // A datagram under 17 bytes cannot hold byte 16, which names the request kind, so it is
      // dropped unanswered.
      if (::recv(socket_.fd, request, sizeof request, 0) < 17) continue;
      // Byte 16 is 1 for a search, as the test below checks of the real request; set-address and
      // reset carry 2 and 3.
      const bool search = request[16] == 1;
      // Zero-filled, so every field not written below reads as zero in all three datagrams.
      std::uint8_t reply[kDiscoveryPacketSize] = {};
      const std::uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
      // The MAC goes at offset 18, the same offset where set-address and reset requests name their
      // target.
      std::memcpy(reply + 18, mac, 6);
      const std::uint8_t ip[4] = {127, 0, 0, 1};
      // Offset 56 holds the address, as in the search request the test checks.
      std::memcpy(reply + 56, ip, 4);
      // The port is read little-endian from bytes 72 and 73, so low byte 80 with high byte 0 gives
      // web port 80.
      reply[72] = 80;
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(replyPort_);
      // Sends only the first `size` bytes of `reply`, which is how the two short datagrams are
      // made from the same buffer.
      auto send = [&](std::size_t size) {
        ::sendto(socket_.fd, reply, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      };
      // The short datagrams carry a value the dialog would refuse: for a search the kind that
      // ARecorderKindThatMayNotBeChangedIsRefused sees refused, for a command status 0, which the
      // dialog reports as a wrong user name or password; accepting either would break
      // DatagramsShorterThanAPacketAreIgnored.
      reply[17] = search ? 113 : 0;
      send(0);
      send(kDiscoveryPacketSize - 1);
      // Only this whole packet carries the accepted value: the search row shows "4CH MPEG4 DVR",
      // and status 1 reads as success.
      reply[17] = search ? 83 : 1;
      send(kDiscoveryPacketSize);
    }
  }

  // Declared before stop_ and thread_ so the socket is bound and stop_ is false before thread_
  // launches Run().
  UdpPort socket_;
  std::uint16_t replyPort_;
  // Atomic because the destructor writes it on one thread while Run() reads it on another.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class SearchTest : public ConnectFixture {
 protected:
  void SetUp() override {
    ConnectFixture::SetUp();
    plat::SetTimeScale(20.0);  // the 5 s and 10 s windows of the search pass in a blink
    replyPort_ = UnusedUdpReplyPort();
    ASSERT_NE(replyPort_, 0);
    fake::Identity a;
    // The last two MAC bytes, AA and BB, match m_wLastMAC1 and m_wLastMAC2 set below, which is
    // what marks this recorder PREVIOUS in the list.
    a.mac = "00112233AABB";
    first_.SetIdentity(a);
    fake::Identity b;
    b.mac = "0011223344CC";
    second_.SetIdentity(b);
    // Recorders' web ports fit the port field (0 to 9999).
    ASSERT_TRUE(StartLowPort(first_));
    ASSERT_TRUE(StartLowPort(second_));
    // The last argument is what each recorder reports of itself; the list shows the first as
    // "Video Server" and the second as "4CH MPEG4 DVR".
    ASSERT_TRUE(first_.StartDiscovery(0, replyPort_, 50));
    ASSERT_TRUE(second_.StartDiscovery(0, replyPort_, 83));
    // Points discovery at both responders before any dialog starts a search.
    Use({&first_, &second_});
    app_->CSettingINI.m_wLastMAC1 = 0xAA;  // the first recorder was used last
    app_->CSettingINI.m_wLastMAC2 = 0xBB;
  }
  void TearDown() override {
    first_.Stop();
    second_.Stop();
    // Restores the endpoints replaced by Use() and by the tests that edit them, so later tests
    // search their own targets.
    ResetDiscoveryEndpoints();
    plat::SetTimeScale(1.0);
    ConnectFixture::TearDown();
  }
  // A local port of 0 lets the sending socket take any free port; an empty list leaves no targets,
  // so nothing is sent.
  void Use(std::vector<fake::FakeRecorder*> responders) {
    DiscoveryEndpoints e;
    e.localPort = 0;
    e.replyPort = replyPort_;
    // Clearing first makes a later call replace the targets rather than add to them, as
    // SearchAgainStartsAFreshList needs.
    e.targets.clear();
    for (auto* r : responders) e.targets.push_back({"127.0.0.1", r->DiscoveryPort()});
    SetDiscoveryEndpoints(e);
  }
  // Pumps events for up to 5000 ms until the dialog reports its search over; every test calls it
  // before reading the list.
  static void WaitForSearch(CSearchDeviceDlg& d) {
    ASSERT_TRUE(WaitUntil([&] { return !d.IsSearching(); }, 5000, PumpEvents));
  }
  static QTreeWidget* List(CSearchDeviceDlg& d) { return d.Item<QTreeWidget>(search_id::kList); }
  // Selecting a row drives the dialog's own selection handling, which fills the edits and enables
  // the server address field.
  static void SelectRow(CSearchDeviceDlg& d, int row) {
    List(d)->topLevelItem(row)->setSelected(true);
  }
  // Must be called before the Command that opens the confirmation, since that dialog runs modally
  // and would otherwise wait for input.
  static void Answer(const char* user, const char* password, bool ok = true) {
    WhenModal<CConfirmAuthorityDlg>([=](CConfirmAuthorityDlg& c) {
      c.Item<QLineEdit>(1040)->setText(user);
      c.Item<QLineEdit>(1043)->setText(password);
      c.Command(ok ? plat::IDOK : plat::IDCANCEL);
      // If OK left the dialog open, the entry was refused; cancelling lets its modal loop return
      // instead of hanging the test.
      if (c.isVisible()) c.Command(plat::IDCANCEL);  // refused: the operator gives up
    });
  }

  std::uint16_t replyPort_ = 0;
  fake::FakeRecorder first_, second_;
};

TEST_F(SearchTest, TwoRespondersAreListedNewestFirstWithTheRecorderUsedLastMarked) {
  CSearchDeviceDlg dlg;
  dlg.OnInitDialog();
  dlg.show();
  // The list and OK stay disabled while the search runs.
  EXPECT_FALSE(dlg.GetDlgItem(search_id::kList)->isEnabled());
  EXPECT_FALSE(dlg.GetDlgItem(search_id::kOK)->isEnabled());
  WaitForSearch(dlg);
  EXPECT_EQ(dlg.windowTitle(), "Stop_Search");
  for (int id : {search_id::kList, search_id::kOK, search_id::kSearchAgain, search_id::kApply,
                 search_id::kReset}) {
    EXPECT_TRUE(dlg.GetDlgItem(id)->isEnabled()) << id;
  }
  // The server address edit is enabled only once a row is selected.
  EXPECT_FALSE(dlg.GetDlgItem(search_id::kServerIP)->isEnabled());

  ASSERT_EQ(dlg.m_nDeviceCount, 2);
  ASSERT_EQ(List(dlg)->topLevelItemCount(), 2);
  // Row 0 is the reply that came last.
  for (int row = 0; row < 2; ++row) {
    // m_devices keeps arrival order while the list puts the newest first, so row r shows device 1
    // - r: row 0 is device 1.
    const DiscoveredDevice& d = dlg.m_devices[static_cast<std::size_t>(1 - row)];
    const QTreeWidgetItem* item = List(dlg)->topLevelItem(row);
    EXPECT_EQ(item->text(1).toStdString(), d.strMac);
    const bool previous = d.strMac == "00:11:22:33:aa:bb";
    EXPECT_EQ(item->text(0), "127.0.0.1");
    EXPECT_EQ(item->text(3), previous ? "Video Server" : "4CH MPEG4 DVR");
    EXPECT_EQ(item->text(4), previous ? "PREVIOUS" : "");
    // The port column shows each recorder's web port, not its discovery port.
    EXPECT_EQ(item->text(2).toUInt(), previous ? first_.Port() : second_.Port());
  }
  // What went out: one search request from our address.
  const std::string request = first_.LastDiscoveryRequest();
  // Layout checked: a name at offset 0, the kind at 16, the sender's address at 56 and a
  // little-endian port at 72 and 73.
  ASSERT_EQ(request.size(), 76u);
  EXPECT_EQ(request.substr(0, 10), std::string("ZQ_SEARCH\0", 10));
  EXPECT_EQ(request[16], 1);
  EXPECT_EQ(request.substr(56, 4), std::string("\x7f\0\0\x01", 4));
  EXPECT_EQ(static_cast<unsigned char>(request[72]) | static_cast<unsigned char>(request[73]) << 8,
            3333);

  // Selecting the top row fills the edits with the last reply.
  SelectRow(dlg, 0);
  // m_devices[1] is the second reply, which row 0 shows, so selecting row 0 must set
  // m_nSelectedDevice to 1.
  const DiscoveredDevice& last = dlg.m_devices[1];
  EXPECT_EQ(dlg.m_nSelectedDevice, 1);
  EXPECT_EQ(dlg.GetDlgItemText(search_id::kMacAddress).toStdString(), last.strMac);
  EXPECT_EQ(dlg.GetDlgItemText(search_id::kWebPort).toUInt(), last.dwPort);
  EXPECT_EQ(dlg.GetDlgItemText(search_id::kGateway), "127.0.0.254");
  EXPECT_EQ(dlg.GetDlgItemText(search_id::kDNSServer), "127.0.0.53");
  EXPECT_EQ(dlg.GetDlgItemText(search_id::kNetMask), "255.0.0.0");
  EXPECT_TRUE(dlg.GetDlgItem(search_id::kServerIP)->isEnabled());

  QTest::keyClick(&dlg, Qt::Key_Escape);  // Escape does not close the search window
  EXPECT_TRUE(dlg.isVisible());
  // With a row selected, OK sets m_fChosen and copies the selected address and web port.
  dlg.Command(search_id::kOK);
  EXPECT_EQ(dlg.m_fChosen, 1);
  EXPECT_EQ(dlg.m_strChosenIP, "127.0.0.1");
  EXPECT_EQ(static_cast<std::uint32_t>(dlg.m_nWebPort), last.dwPort);
  EXPECT_TRUE(Boxes().empty());
}

// With no targets the search ends empty; Apply and Reset each refuse with a box, while OK still
// closes with IDOK and chooses nothing.
TEST_F(SearchTest, WithNoResponderTheSearchEndsEmptyAndActionsNeedASelection) {
  Use({});
  CSearchDeviceDlg dlg;
  dlg.OnInitDialog();
  WaitForSearch(dlg);
  EXPECT_EQ(dlg.windowTitle(), "Stop_Search");
  EXPECT_EQ(List(dlg)->topLevelItemCount(), 0);
  dlg.Command(search_id::kApply);
  dlg.Command(search_id::kReset);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Need select a item form list",
                                               "Need select a item form list"}));
  dlg.Command(search_id::kOK);
  EXPECT_EQ(dlg.result(), plat::IDOK);
  EXPECT_EQ(dlg.m_fChosen, 0);
}

// A second search clears the list and restarts indices at 0; only second_ is targeted, so first_
// still has just its first request.
TEST_F(SearchTest, SearchAgainStartsAFreshList) {
  CSearchDeviceDlg dlg;
  dlg.OnInitDialog();
  WaitForSearch(dlg);
  ASSERT_EQ(dlg.m_nDeviceCount, 2);
  Use({&second_});
  dlg.Command(search_id::kSearchAgain);
  // Actions are disabled again while the new search runs.
  EXPECT_FALSE(dlg.GetDlgItem(search_id::kApply)->isEnabled());
  WaitForSearch(dlg);
  ASSERT_EQ(dlg.m_nDeviceCount, 1);
  EXPECT_EQ(dlg.m_devices[0].nIndex, 0);
  EXPECT_EQ(dlg.m_devices[0].strMac, "00:11:22:33:44:cc");
  EXPECT_EQ(first_.DiscoveryRequests(), 1);
  EXPECT_EQ(second_.DiscoveryRequests(), 2);
}

// Each case pairs the status byte first_ answers with and the box shown; status 0 and 2 give the
// same text for Apply and Reset.
TEST_F(SearchTest, ApplyAndResetReportTheRecordersAnswer) {
  Use({&first_});
  struct Case {
    bool reset;
    std::uint8_t status;
    const char* box;
  } cases[] = {
      {false, 1, "Apply setting is successfully"},
      {false, 0, "Username or password is not correct"},
      {false, 2,
       "Server connection type is not static mode.You couldn't change networking setting here."},
      {false, 9, "Apply setting is failed"},
      {true, 1,
       "Reset to default is successfully.It will take several seconds to finish reset process"},
      {true, 0, "Username or password is not correct"},
      {true, 2,
       "Server connection type is not static mode.You couldn't change networking setting here."},
      {true, 9, "Reset to default is failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    CSearchDeviceDlg dlg;
    dlg.OnInitDialog();
    WaitForSearch(dlg);
    SelectRow(dlg, 0);
    // Set after the search and selection, so only the command's reply carries this status.
    first_.SetDiscoveryStatus(c.status);
    ClearBoxes();
    if (!c.reset) {
      dlg.Item<QLineEdit>(search_id::kServerIP)->setText("192.168.7.20");
      dlg.Item<QLineEdit>(search_id::kWebPort)->setText("8081");
    }
    Answer("admin", "pw");
    dlg.Command(c.reset ? search_id::kReset : search_id::kApply);
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.box});
    const std::string sent = first_.LastDiscoveryRequest();
    ASSERT_EQ(sent.size(), 76u);
    EXPECT_EQ(sent.substr(0, 10),
              c.reset ? std::string("ZQ_RESET\0\0", 10) : std::string("ZQ_SET_IP\0", 10));
    EXPECT_EQ(sent[16], c.reset ? 3 : 2);
    // The target MAC is taken from the selected row, first_'s 00:11:22:33:aa:bb.
    EXPECT_EQ(sent.substr(18, 6), std::string("\x00\x11\x22\x33\xaa\xbb", 6));
    // The user name starts at offset 24 and the password at 40, each followed by a zero byte.
    EXPECT_EQ(sent.substr(24, 6), std::string("admin\0", 6));
    EXPECT_EQ(sent.substr(40, 3), std::string("pw\0", 3));
    // A reset carries the values last read, not the edits typed since.
    EXPECT_EQ(sent.substr(56, 4),
              c.reset ? std::string("\x7f\0\0\x01", 4) : std::string("\xc0\xa8\x07\x14", 4));
    // Whatever the answer, the login window is handed the address and port sent.
    EXPECT_EQ(dlg.m_fChosen, 1);
    EXPECT_EQ(dlg.m_strChosenIP, c.reset ? "127.0.0.1" : "192.168.7.20");
    EXPECT_EQ(static_cast<std::uint16_t>(dlg.m_nWebPort), c.reset ? first_.Port() : 8081);
  }
}

// In every case the dialog stops before sending: first_'s request count is unchanged and m_fChosen
// stays 0.
TEST_F(SearchTest, ApplyIsRefusedBeforeAnythingIsSent) {
  Use({&first_});
  struct Case {
    const char* name;
    // Runs after a row is selected, so "nothing changed" leaves the edits exactly as the search
    // filled them.
    std::function<void(CSearchDeviceDlg&)> prepare;
    const char *user, *password;
    bool confirm;
    std::vector<std::string> boxes;
  } cases[] = {
      {"nothing changed",
       [](CSearchDeviceDlg&) {},
       "admin",
       "pw",
       true,
       {"The apply network setting is not changed"}},
      {"prompt cancelled",
       [](CSearchDeviceDlg& d) { d.Item<QLineEdit>(search_id::kGateway)->setText("10.0.0.1"); },
       "admin",
       "pw",
       false,
       {}},
      {"empty user name",
       [](CSearchDeviceDlg& d) { d.Item<QLineEdit>(search_id::kGateway)->setText("10.0.0.1"); },
       "",
       "pw",
       true,
       {"username is wrong"}},
      {"empty password",
       [](CSearchDeviceDlg& d) { d.Item<QLineEdit>(search_id::kGateway)->setText("10.0.0.1"); },
       "admin",
       "",
       true,
       {"password is wrong"}},
      {"short MAC",
       [](CSearchDeviceDlg& d) {
         // Five MAC bytes instead of six.
         d.Item<QLineEdit>(search_id::kMacAddress)->setText("00:11:22:33:aa");
       },
       "admin",
       "pw",
       true,
       {"It couldn't modify the Network setting"}},
      {"pasted line break",
       [](CSearchDeviceDlg& d) { d.Item<QLineEdit>(search_id::kGateway)->setText("10.0.0.1"); },
       "admin",
       "p\r\nw",
       true,
       {"The text holds a character that the recorder cannot store. Use Western European letters, digits and "
        "signs only."}},
      {"web port out of range",
       [](CSearchDeviceDlg& d) { d.Item<QLineEdit>(search_id::kWebPort)->setText("10000"); },
       nullptr,
       nullptr,
       true,
       {"Please enter an integer between 0 and 9999."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSearchDeviceDlg dlg;
    dlg.OnInitDialog();
    WaitForSearch(dlg);
    SelectRow(dlg, 0);
    c.prepare(dlg);
    ClearBoxes();
    const int before = first_.DiscoveryRequests();
    // With a null user no confirmation handler is set, so the port range check must refuse before
    // any prompt opens.
    if (c.user) Answer(c.user, c.password, c.confirm);
    dlg.Command(search_id::kApply);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(first_.DiscoveryRequests(), before);
    EXPECT_EQ(dlg.m_fChosen, 0);
  }
}

// Only the whole packet from ShortFirstResponder may list a row or count as the Apply's answer.
TEST_F(SearchTest, DatagramsShorterThanAPacketAreIgnored) {
  ShortFirstResponder responder(replyPort_);
  // Keeps the fixture's local and reply ports and replaces only the targets.
  DiscoveryEndpoints e = GetDiscoveryEndpoints();
  e.targets = {{"127.0.0.1", responder.Port()}};
  SetDiscoveryEndpoints(e);
  CSearchDeviceDlg dlg;
  dlg.OnInitDialog();
  WaitForSearch(dlg);
  ASSERT_EQ(List(dlg)->topLevelItemCount(), 1);
  EXPECT_EQ(List(dlg)->topLevelItem(0)->text(3), "4CH MPEG4 DVR");
  SelectRow(dlg, 0);
  // A changed gateway keeps the Apply from being refused as unchanged.
  dlg.Item<QLineEdit>(search_id::kGateway)->setText("127.0.0.254");
  Answer("admin", "pw");
  dlg.Command(search_id::kApply);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Apply setting is successfully"});
}

// The reset is refused on the listed kind alone: the recorder receives only the search, one
// request in all.
TEST_F(SearchTest, ARecorderKindThatMayNotBeChangedIsRefused) {
  fake::FakeRecorder network;
  ASSERT_TRUE(StartLowPort(network));
  ASSERT_TRUE(network.StartDiscovery(0, replyPort_, 113));
  Use({&network});
  CSearchDeviceDlg dlg;
  dlg.OnInitDialog();
  WaitForSearch(dlg);
  ASSERT_EQ(List(dlg)->topLevelItemCount(), 1);
  EXPECT_EQ(List(dlg)->topLevelItem(0)->text(3), "4CH NETWORK DVR");
  SelectRow(dlg, 0);
  dlg.Command(search_id::kReset);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"It couldn't modify the Network setting"});
  EXPECT_EQ(network.DiscoveryRequests(), 1);
  // This recorder is local to the test, so the fixture's TearDown does not stop it.
  network.Stop();
}

TEST_F(SearchTest, ASilentRecorderTimesTheApplyOut) {
  Use({&first_});
  CSearchDeviceDlg dlg;
  dlg.OnInitDialog();
  WaitForSearch(dlg);
  SelectRow(dlg, 0);
  first_.Stop();  // nobody answers any more
  // A changed mask lets the Apply pass its checks and wait for an answer that never comes.
  dlg.Item<QLineEdit>(search_id::kNetMask)->setText("255.255.255.0");
  Answer("admin", "pw");
  dlg.Command(search_id::kApply);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Send command timeout"});
}

// The held port makes the listening bind fail: the error is shown, nothing is sent, OK stays
// usable and Apply stays disabled.
TEST_F(SearchTest, AReplyPortHeldByAnotherProgramIsReported) {
  UdpPort holder;
  DiscoveryEndpoints e = GetDiscoveryEndpoints();
  e.replyPort = holder.port;
  SetDiscoveryEndpoints(e);
  CSearchDeviceDlg dlg;
  dlg.OnInitDialog();
  WaitForSearch(dlg);
  EXPECT_EQ(Boxes(), std::vector<std::string>{
                         "Bind the connection is failed,please close dialog and try again"});
  EXPECT_EQ(dlg.windowTitle(), "Stop_Search");
  EXPECT_TRUE(dlg.GetDlgItem(search_id::kOK)->isEnabled());
  EXPECT_FALSE(dlg.GetDlgItem(search_id::kApply)->isEnabled());
  EXPECT_EQ(first_.DiscoveryRequests(), 0);
}

// A held sending port fails only the send: the error box appears, the list stays empty and Search
// Again remains enabled.
TEST_F(SearchTest, ASendingPortHeldByAnotherProgramIsReportedAndTheSearchGoesOn) {
  UdpPort holder;
  DiscoveryEndpoints e = GetDiscoveryEndpoints();
  e.localPort = holder.port;
  SetDiscoveryEndpoints(e);
  CSearchDeviceDlg dlg;
  dlg.OnInitDialog();
  WaitForSearch(dlg);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"SendBroadCast is wrong"});
  EXPECT_EQ(List(dlg)->topLevelItemCount(), 0);
  EXPECT_TRUE(dlg.GetDlgItem(search_id::kSearchAgain)->isEnabled());
  EXPECT_EQ(first_.DiscoveryRequests(), 0);
}

// The handler runs inside the search dialog's modal loop, started by the login window's search
// command.
TEST_F(SearchTest, TheLoginWindowTakesTheChosenAddressAndPortAtOnce) {
  LoginDialog login;
  login.OnInitDialog();
  WhenModal<CSearchDeviceDlg>([](CSearchDeviceDlg& d) {
    // Both replies listed and the search over (the dialog may come up before its search starts).
    QTreeWidget* list = d.Item<QTreeWidget>(search_id::kList);
    const bool listed = WaitUntil(
        [&] { return list->topLevelItemCount() >= 2 && !d.IsSearching(); }, 10000, PumpEvents);
    EXPECT_TRUE(listed) << list->topLevelItemCount() << " rows";
    // Row 1 holds the earlier reply, which may come from either recorder, hence the either-port
    // check below.
    if (listed) list->topLevelItem(1)->setSelected(true);  // the first reply
    d.Command(search_id::kOK);
  });
  login.Command(login_id::kSearch);
  const std::uint16_t port = login.m_strHostText == "127.0.0.1"
                                 ? static_cast<std::uint16_t>(login.m_strPortText.toUInt())
                                 : 0;
  EXPECT_TRUE(port == first_.Port() || port == second_.Port());
  EXPECT_EQ(login.Item<QLineEdit>(login_id::kHost)->text(), "127.0.0.1");
  EXPECT_EQ(app_->CSettingINI.m_strServerName.Get(), "127.0.0.1");
  EXPECT_EQ(app_->CSettingINI.m_wWebPort.load(), port);
}

// With g_lpApp cleared, the test expects the mark to follow the model's bytes, 44 CC, not the
// first recorder set in SetUp.
TEST_F(SearchTest, WithoutARecordTheModelNamesTheRecorderUsedLastAndTakesTheChosenServer) {
  TestConnectModel model;
  model.lastMac = {0x44, 0xCC};  // the second recorder, where the record names the first
  connectmodel::ScopedModel installed(model);
  g_lpApp = nullptr;
  LoginDialog login;
  login.OnInitDialog();
  std::vector<std::pair<std::string, QString>> rows;  // MAC and mark, in the list's order
  WhenModal<CSearchDeviceDlg>([&](CSearchDeviceDlg& d) {
    WaitUntil([&] { return !d.IsSearching(); }, 5000, PumpEvents);
    QTreeWidget* list = d.Item<QTreeWidget>(search_id::kList);
    // Stays -1 when no row is marked; nothing is then selected and OK hands the model no server.
    int marked = -1;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
      const QTreeWidgetItem* item = list->topLevelItem(row);
      rows.emplace_back(item->text(1).toStdString(), item->text(4));
      if (item->text(4) == "PREVIOUS") marked = row;
    }
    if (marked >= 0) list->topLevelItem(marked)->setSelected(true);
    d.Command(search_id::kOK);
  });
  login.Command(login_id::kSearch);
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& [mac, mark] : rows) {
    EXPECT_EQ(mark, mac == "00:11:22:33:44:cc" ? "PREVIOUS" : "") << mac;
  }
  // The chosen recorder goes to the model, and into the window's fields.
  using Server = std::pair<std::string, std::uint16_t>;
  // Exactly one server reaches the model, the second recorder's address and web port.
  EXPECT_EQ(model.Servers(), std::vector<Server>{Server("127.0.0.1", second_.Port())});
  EXPECT_EQ(login.Item<QLineEdit>(login_id::kHost)->text(), "127.0.0.1");
  EXPECT_EQ(login.Item<QLineEdit>(login_id::kPort)->text(), QString::number(second_.Port()));
}

}  // namespace
