// The network (IP) page against the fake recorder: ports, addresses, PPPoE and the domain, the
// client following a new address or web port, and the models that have no such page.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "session/Sections.h"
#include "tests/config/network_pages_fixture.h"
#include "tests/support/FailureText.h"

namespace {

TEST_F(NetworkPagesTest, PortEditClampsAndKeepsOtherTyping) {
  Model("K40R", "1010");
  OpenSheet();
  auto& page = Open<NetworkConfigPage>("Network");
  page.Item<QAbstractButton>(IDC_NET_PPPOE)->click();
  Type(page, IDC_NET_PPPOE_USER, "newuser");
  struct Case {
    const char* typed;
    const char* shown;
  } cases[] = {{"12345", "9999"}, {"0", "1"}, {"8080", "8080"}};
  for (const Case& c : cases) {
    Type(page, IDC_NET_WEBPORT, c.typed);
    EXPECT_EQ(Text(page, IDC_NET_WEBPORT).toStdString(), c.shown) << c.typed;
  }
  EXPECT_EQ(Text(page, IDC_NET_PPPOE_USER), "newuser");
  EXPECT_EQ(g_byNetworkIpType, 1);
}

TEST_F(NetworkPagesTest, ChangedAddressesAreCheckedReportedOnesAreKept) {
  MessageBoxRecorder boxes;
  Model("K40R", "1010");
  struct Case {
    int control;
    const char* typed;
    bool refused;
  } cases[] = {{IDC_NET_IP, "0.0.0.0", true},
               {IDC_NET_IP, "224.0.0.1", true},
               {IDC_NET_MASK, "255.0.255.0", true},
               {IDC_NET_MASK, "255.255.0.0", false}};
  for (const Case& c : cases) {
    fake_.SetPlausibleSections();
    OpenSheet();
    auto& page = Open<NetworkConfigPage>("Network");
    const std::size_t before = boxes.Texts().size();
    Type(page, c.control, c.typed);
    Apply();
    EXPECT_EQ(sheet_->IsSheetOpen(), c.refused) << c.typed;
    if (c.refused) {
      EXPECT_EQ(sheet_->LastApplyEnd(), MySystemDialog::ApplyEnd::CheckFailed);
      EXPECT_EQ(sheet_->GetActivePage(), &page);
      EXPECT_EQ(boxes.Texts().size(), before + 1);
      EXPECT_EQ(fake_.RequestCount(), 0u);
    } else {
      ASSERT_EQ(Sent().size(), 1u);
      EXPECT_EQ(Sent()[0].second.substr(8, 4), std::string("\xFF\xFF\x00\x00", 4));
    }
    sheet_.reset();
    ClearPendingNetworkChange();
    app_->SetServerName("127.0.0.1");
  }
  // An address 0.0.0.0 and a port 0 as the recorder reports them trap no one.
  std::string ip(24, '\0');
  fake_.SetSection("IP", ip);
  OpenSheet();
  auto& page = Open<NetworkConfigPage>("Network");
  EXPECT_EQ(Text(page, IDC_NET_WEBPORT), "0");
  EXPECT_TRUE(sheet_->SelectPageItem(1));
  Apply();
  EXPECT_FALSE(sheet_->IsSheetOpen());
  EXPECT_EQ(fake_.RequestCount(), 0u);
}

TEST_F(NetworkPagesTest, ANewWebPortIsFollowedToTheRecorderThere) {
  Model("K40R", "1010");
  fake::FakeRecorder second;
  std::uint16_t port = 0;
  for (std::uint16_t p = 9321; p < 9999 && port == 0; p += 7) {
    if (second.Start(p)) port = p;
  }
  ASSERT_NE(port, 0);
  second.SetIdentity(fake_.GetIdentity());
  second.SetPlausibleSections();
  OpenSheet();
  auto& page = Open<NetworkConfigPage>("Network");
  Type(page, IDC_NET_WEBPORT, QString::number(port));
  Apply();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "IP");
  EXPECT_EQ(static_cast<std::uint8_t>(sent[0].second[16]) |
                (static_cast<std::uint8_t>(sent[0].second[17]) << 8),
            port);
  EXPECT_EQ(app_->CSettingINI.m_wWebPort.load(), port);
  EXPECT_FALSE(HasPendingNetworkChange());
  // The next request, with the same session, goes to the recorder at the new port.
  std::uint8_t inf[kSysCfgSizeINF];
  EXPECT_EQ(GetSysCfgSection(SYSCFG_INF, inf, sizeof inf), 1);
  ASSERT_EQ(second.RequestCount(), 1u);
  EXPECT_EQ(second.Requests()[0].query.at("Cookie"), app_->GetSessionId());
  second.Stop();
}

TEST_F(NetworkPagesTest, PppoeGoesByTheDomainAndAnEmptyDomainKeepsTheServer) {
  for (const char* domain : {"localhost", ""}) {
    Model("K47R", "1010");
    fake_.SetPlausibleSections();
    std::string smtp(440, '\0');
    smtp[5] = 1;  // DDNS on: PPPoE may be applied
    Put(smtp, 328, domain);
    fake_.SetSection("SMTP", smtp);
    OpenSheet();
    auto& page = Open<NetworkConfigPage>("Network");
    page.Item<QAbstractButton>(IDC_NET_PPPOE)->click();
    Apply();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << domain;
    EXPECT_EQ(sent[0].first, "IP");
    EXPECT_EQ(sent[0].second[22], 1);
    EXPECT_EQ(app_->GetServerName(), *domain ? domain : "127.0.0.1");
    EXPECT_FALSE(HasPendingNetworkChange());
    // The client still reaches the recorder by that name.
    std::uint8_t inf[kSysCfgSizeINF];
    EXPECT_EQ(GetSysCfgSection(SYSCFG_INF, inf, sizeof inf), 1) << domain;
    sheet_.reset();
    app_->SetServerName("127.0.0.1");
  }
}

// The switch to PPPoE goes only once the recorder holds DDNS on: a DDNS page the recorder
// refused keeps the network page back (named in the box as not sent, with the reason), and the
// next APPLY sends DDNS and then, once it was taken, the address section on PPPoE.
TEST_F(NetworkPagesTest, PppoeWaitsForTheDdnsTheRecorderRefused) {
  MessageBoxRecorder boxes;
  Model("K40R", "1010");
  std::string smtp = fake_.Section("SMTP");
  smtp[sect::SmtpSection::kOffDdnsEnable] = 0;
  fake_.SetSection("SMTP", smtp);
  const std::string ip = fake_.Section("IP");
  ASSERT_NE(ip[sect::IpSection::kOffIpType], 1);
  OpenSheet();
  auto& net = Open<NetworkConfigPage>("Network");
  net.Item<QAbstractButton>(IDC_NET_PPPOE)->click();
  auto& ddns = Open<CDNSPage>("DDNS");
  ddns.Item<QAbstractButton>(IDC_DNS_ENABLE)->click();
  Type(ddns, IDC_DNS_USER, "gate");
  Type(ddns, IDC_DNS_DOMAIN, "localhost");
  // The first section of the APPLY, DDNS's SMTP, is refused.
  fake_.FailNth("/SetSysCfg.cgi", 1, 500);
  Apply();
  ASSERT_EQ(Sent().size(), 1u) << "nothing of the network page goes out";
  EXPECT_EQ(Sent()[0].first, "SMTP");
  EXPECT_EQ(fake_.Section("IP"), ip);
  EXPECT_EQ(fake_.Section("SMTP"), smtp);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0],
            failtest::ApplyRefused(
                failtest::RefusedPage("Change System Config is failed", "DDNS") +
                "\nNetwork: not sent: PPPoE needs DDNS on, and the recorder has not taken DDNS "
                "on from the DDNS page. The page goes at the next APPLY after the recorder "
                "takes it."));
  EXPECT_EQ(sheet_->LastApplyEnd(), MySystemDialog::ApplyEnd::Refused);
  ASSERT_TRUE(sheet_->IsSheetOpen());
  EXPECT_EQ(g_byNetworkIpType, 1) << "the switch stays on its page";
  EXPECT_EQ(app_->GetServerName(), "127.0.0.1");
  fake_.ClearRequests();
  Apply();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, "SMTP");
  EXPECT_EQ(sent[0].second[sect::SmtpSection::kOffDdnsEnable], 1);
  EXPECT_EQ(sent[1].first, "IP");
  EXPECT_EQ(sent[1].second[sect::IpSection::kOffIpType], 1);
  EXPECT_EQ(fake_.Section("SMTP"), sent[0].second);
  EXPECT_EQ(fake_.Section("IP"), sent[1].second);
  EXPECT_EQ(boxes.Texts().size(), 1u) << ::testing::PrintToString(boxes.Texts());
  EXPECT_EQ(sheet_->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
  EXPECT_EQ(app_->GetServerName(), "localhost");
  app_->SetServerName("127.0.0.1");
}

// The reverse pair: a recorder on PPPoE with DDNS on, the network page set to a static address
// and DDNS to Disable (the sheet's check allows it). DDNS goes off only once the recorder took
// the static address, so whatever becomes of the address section (refused, busy, no answer)
// the recorder never holds PPPoE with DDNS off; the box names the DDNS page held and why.
TEST_F(NetworkPagesTest, DdnsOffWaitsUntilTheRecorderHasLeftPppoe) {
  struct Row {
    const char* name;
    const char* model;
    const char* firmware;
    int status;  // the address section's answer: a status, or 0 for none
  };
  const Row rows[] = {
      {"refused", "K40R", "1010", 500},
      {"busy", "K41R", "1058", 202},
      {"not answered", "K47R", "1010", 0},
  };
  const auto onPppoe = [this] {
    return fake_.Section("IP")[sect::IpSection::kOffIpType] == sect::IpSection::kPppoe;
  };
  const auto ddnsOn = [this] { return fake_.Section("SMTP")[sect::SmtpSection::kOffDdnsEnable]; };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MessageBoxRecorder boxes;
    Model(row.model, row.firmware);
    fake_.SetPlausibleSections();
    std::string ip = fake_.Section("IP");
    ip[sect::IpSection::kOffIpType] = sect::IpSection::kPppoe;
    fake_.SetSection("IP", ip);
    std::string smtp = fake_.Section("SMTP");
    smtp[sect::SmtpSection::kOffDdnsEnable] = 1;
    fake_.SetSection("SMTP", smtp);
    OpenSheet();
    auto& net = Open<NetworkConfigPage>("Network");
    net.Item<QAbstractButton>(IDC_NET_STATIC)->click();
    auto& ddns = Open<CDNSPage>("DDNS");
    ddns.Item<QAbstractButton>(IDC_DNS_DISABLE)->click();
    fake_.FailNth("/SetSysCfg.cgi?Option=IP", 1, row.status);
    Apply();
    EXPECT_TRUE(onPppoe());
    EXPECT_EQ(ddnsOn(), 1) << "DDNS stays on while the recorder stays on PPPoE";
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].first, "IP");
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find("DDNS: not sent: DDNS off needs the recorder off PPPoE, and "
                                    "the recorder had not taken another address type from the "
                                    "Network page when this page was to go."),
              std::string::npos)
        << boxes.Texts()[0];
    ASSERT_TRUE(sheet_->IsSheetOpen());
    // The address section taken: DDNS still waits for the APPLY after it, and then goes.
    fake_.ClearRequests();
    Apply();
    EXPECT_FALSE(onPppoe());
    EXPECT_EQ(ddnsOn(), 1);
    EXPECT_EQ(sheet_->LastApplyEnd(), MySystemDialog::ApplyEnd::Held);
    fake_.ClearRequests();
    Apply();
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].first, "SMTP");
    EXPECT_EQ(ddnsOn(), 0);
    EXPECT_EQ(sheet_->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
    sheet_.reset();
    app_->SetServerName("127.0.0.1");
  }
}

// A section whose answer was lost may hold what its request asked for, and the pair's holds
// read it so: (a) the switch to PPPoE carried out with its answer lost, then a static address
// with DDNS Disable, the address refused: DDNS off waits; (b) DDNS off carried out with its
// answer lost, then PPPoE with DDNS Enable, DDNS refused: PPPoE waits. The recorder never holds
// PPPoE with DDNS off, the box names the page held and why, and once the recorder took the
// section the held page goes.
TEST_F(NetworkPagesTest, ThePairWaitsForASectionWhoseAnswerWasLost) {
  struct Row {
    const char* name;
    const char* lost;                   // the section whose answer is lost, then refused
    std::function<void()> first, then;  // the edits of the first APPLY and of the next
    const char* held;                   // the box's line on the page held
    int appliesToClose;                 // the APPLYs after the refusal until the sheet closes
    bool endsOnPppoe;
  };
  const auto net = [this]() -> NetworkConfigPage& { return Open<NetworkConfigPage>("Network"); };
  const auto ddns = [this]() -> CDNSPage& { return Open<CDNSPage>("DDNS"); };
  const Row rows[] = {
      {"(a) PPPoE's answer lost", "IP",
       [&] { net().Item<QAbstractButton>(IDC_NET_PPPOE)->click(); },
       [&] {
         net().Item<QAbstractButton>(IDC_NET_STATIC)->click();
         ddns().Item<QAbstractButton>(IDC_DNS_DISABLE)->click();
       },
       "\nDDNS: not sent: DDNS off needs the recorder off PPPoE, and the recorder may be on "
       "PPPoE: a request of the Network page that asked for it got no answer. The page goes at "
       "the next APPLY after the recorder takes another address type from the Network page.\n",
       2, false},
      {"(b) DDNS off's answer lost", "SMTP",
       [&] { ddns().Item<QAbstractButton>(IDC_DNS_DISABLE)->click(); },
       [&] {
         ddns().Item<QAbstractButton>(IDC_DNS_ENABLE)->click();
         net().Item<QAbstractButton>(IDC_NET_PPPOE)->click();
       },
       "\nNetwork: not sent: PPPoE needs DDNS on, and the recorder may hold DDNS off: a request "
       "of the DDNS page that asked for it got no answer. The page goes at the next APPLY after "
       "the recorder takes DDNS on from the DDNS page.\n",
       1, true},
  };
  const auto onPppoe = [this] {
    return fake_.Section("IP")[sect::IpSection::kOffIpType] == sect::IpSection::kPppoe;
  };
  const auto ddnsOn = [this] { return fake_.Section("SMTP")[sect::SmtpSection::kOffDdnsEnable]; };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MessageBoxRecorder boxes;
    Model("K40R", "1010");
    fake_.SetPlausibleSections();
    std::string smtp = fake_.Section("SMTP");
    smtp[sect::SmtpSection::kOffDdnsEnable] = 1;
    Put(smtp, sect::SmtpSection::kOffDomain, "localhost");
    fake_.SetSection("SMTP", smtp);
    ASSERT_FALSE(onPppoe());
    OpenSheet();
    const std::string target = std::string("/SetSysCfg.cgi?Option=") + row.lost;
    row.first();
    const int lostBefore = fake_.LostReplies();
    fake_.LoseReply(target, 1);
    Apply();
    ASSERT_EQ(fake_.LostReplies(), lostBefore + 1);
    EXPECT_EQ(sheet_->LastApplyEnd(), MySystemDialog::ApplyEnd::NoAnswer);
    EXPECT_TRUE(onPppoe() || ddnsOn() == 0) << "carried out";
    EXPECT_FALSE(onPppoe() && ddnsOn() == 0);
    row.then();
    fake_.FailNth(target, 1, 500);
    fake_.ClearRequests();
    boxes.Clear();
    Apply();
    EXPECT_FALSE(onPppoe() && ddnsOn() == 0) << "PPPoE with DDNS off";
    EXPECT_EQ(sheet_->LastApplyEnd(), MySystemDialog::ApplyEnd::Refused);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find(row.held), std::string::npos) << boxes.Texts()[0];
    // The section taken, the held page follows.
    for (int n = 0; n < row.appliesToClose; ++n) {
      ASSERT_TRUE(sheet_->IsSheetOpen());
      Apply();
      EXPECT_FALSE(onPppoe() && ddnsOn() == 0) << "PPPoE with DDNS off";
    }
    EXPECT_EQ(sheet_->LastApplyEnd(), MySystemDialog::ApplyEnd::Closed);
    EXPECT_EQ(onPppoe(), row.endsOnPppoe);
    EXPECT_EQ(ddnsOn(), row.endsOnPppoe ? 1 : 0);
    fake_.LoseReply(target, 0);
    fake_.FailNth(target, 0, 0);
    sheet_.reset();
    app_->SetServerName("127.0.0.1");
    app_->CSettingINI.m_wWebPort.store(fake_.Port());
  }
}

TEST_F(NetworkPagesTest, TheClientFollowsANewAddressButNotAMissingDomain) {
  Model("K40R", "1010");
  {
    OpenSheet();
    auto& page = Open<NetworkConfigPage>("Network");
    Type(page, IDC_NET_IP, "127.0.0.2");
    Apply();
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].second.substr(4, 4), std::string("\x7F\x00\x00\x02", 4));
    EXPECT_EQ(app_->GetServerName(), "127.0.0.2");
    sheet_.reset();
  }
  app_->SetServerName("127.0.0.1");
  fake_.SetPlausibleSections();
  {
    OpenSheet();
    auto& page = Open<NetworkConfigPage>("Network");
    page.Item<QAbstractButton>(IDC_NET_DHCP)->click();
    Apply();
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].second[22], 2);
    EXPECT_EQ(app_->GetServerName(), "127.0.0.1");
    EXPECT_FALSE(HasPendingNetworkChange());
  }
}

TEST_F(NetworkPagesTest, AFailedIpSendLeavesTheClientWhereItWas) {
  MessageBoxRecorder boxes;
  Model("K40R", "1010");
  fake_.FailSetSysCfg("IP", true);
  OpenSheet();
  auto& page = Open<NetworkConfigPage>("Network");
  Type(page, IDC_NET_IP, "127.0.0.2");
  Type(page, IDC_NET_WEBPORT, "8080");
  // Nothing changed on the recorder: APPLY does not wait for its network to restart (the
  // test clock moves only while something waits on it).
  const std::uint64_t before = plat::GetTickCount64();
  Apply();
  EXPECT_LT(plat::GetTickCount64() - before, 3000u);
  ASSERT_EQ(Sent().size(), 1u);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], failtest::ApplyRefused(failtest::RefusedPage(
                                  "Change System Config is failed", "Network")));
  EXPECT_TRUE(sheet_->IsSheetOpen());
  EXPECT_EQ(app_->GetServerName(), "127.0.0.1");
  EXPECT_EQ(app_->CSettingINI.m_wWebPort.load(), fake_.Port());
  EXPECT_FALSE(HasPendingNetworkChange());
}

TEST_F(NetworkPagesTest, K44FamilyShowsAndSendsNothing) {
  Model("K44R", "1010");
  OpenSheet();
  auto& page = Open<NetworkConfigPage>("Network");
  for (int id :
       {IDC_NET_IP, IDC_NET_WEBPORT, IDC_NET_STATIC, IDC_NET_PPPOE_USER, IDC_NET_BITRATE}) {
    EXPECT_FALSE(page.Item<QWidget>(id)->isVisible()) << id;
  }
  EXPECT_TRUE(sheet_->SelectPageItem(1));
  Apply();
  EXPECT_FALSE(sheet_->IsSheetOpen());
  EXPECT_EQ(fake_.RequestCount(), 0u);
}

TEST_F(NetworkPagesTest, BothPppoeLayouts) {
  const std::string typed(40, 'u');
  struct Case {
    const char* model;
    const char* firmware;
    std::size_t offset, width;
  } cases[] = {{"K40R", "1006", 36, 16},
               {"K40R", "1007", 4, 32},
               {"K41R", "1051", 36, 16},
               {"K42R", "1052", 4, 32}};
  for (const Case& c : cases) {
    Model(c.model, c.firmware);
    fake_.SetPlausibleSections();
    std::string pppoe(68, '\0');
    pppoe[0] = '\x42';
    Put(pppoe, c.offset, "olduser");
    Put(pppoe, c.offset + c.width, "oldpass");
    fake_.SetSection("PPPOE", pppoe);
    OpenSheet();
    auto& page = Open<NetworkConfigPage>("Network");
    EXPECT_EQ(Text(page, IDC_NET_PPPOE_USER), "olduser") << c.model << c.firmware;
    Type(page, IDC_NET_PPPOE_USER, QString::fromStdString(typed));
    EXPECT_EQ(Text(page, IDC_NET_PPPOE_USER).size(), static_cast<int>(c.width - 1));
    Apply();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << c.model << c.firmware;
    std::string expected = pppoe;
    expected.replace(c.offset, c.width, typed.substr(0, c.width - 1) + std::string(1, '\0'));
    EXPECT_EQ(sent[0].first, "PPPOE");
    EXPECT_EQ(sent[0].second, expected) << c.model << c.firmware;
    sheet_.reset();
  }
}

}  // namespace
