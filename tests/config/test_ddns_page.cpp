// The DNS server and DDNS page against the fake recorder: the DNS send, the DDNS account and
// provider in the SMTP section, the automatic box and the providers of each variant.
#include <gtest/gtest.h>

#include "tests/config/network_pages_fixture.h"
#include "tests/support/FailureText.h"

namespace {

TEST_F(NetworkPagesTest, DnsServerIsSentWithRefreshFalse) {
  Model("K41R", "1100");
  // The DNS section is 12 bytes with the server address in bytes 4 to 7. Bytes 0 and 11 are set
  // nonzero so the test can see that the bytes around the address are sent back as fetched.
  std::string dns(12, '\0');
  dns[0] = 7;
  dns[11] = 9;
  dns[4] = 8, dns[5] = 8, dns[6] = 4, dns[7] = 4;
  fake_.SetSection("DNS", dns);
  OpenSheet();
  auto& page = Open<CDNSPage>("DDNS");
  Type(page, IDC_DNS_SERVER, "10.0.0.1");
  Apply();
  // Exactly one request may go out: the DNS section alone, posted with Refresh=False and the
  // session's cookie.
  const auto requests = fake_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target(),
            "/SetSysCfg.cgi?Option=DNS&Refresh=False&Cookie=" + app_->GetSessionId());
  std::string expected = dns;
  expected[4] = 10, expected[5] = 0, expected[6] = 0, expected[7] = 1;
  EXPECT_EQ(requests[0].body, expected);
}

TEST_F(NetworkPagesTest, AFailedDnsSendStopsBeforeSmtp) {
  MessageBoxRecorder boxes;
  Model("K40R", "1010");
  // The recorder refuses the DNS section, so the DDNS user typed after enabling must not go out as
  // SMTP. Only the DNS send appears, and one refusal box names the DDNS page.
  fake_.FailSetSysCfg("DNS", true);
  OpenSheet();
  auto& page = Open<CDNSPage>("DDNS");
  Type(page, IDC_DNS_SERVER, "10.0.0.1");
  page.Item<QAbstractButton>(IDC_DNS_ENABLE)->click();
  Type(page, IDC_DNS_USER, "someone");
  Apply();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "DNS");
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], failtest::ApplyRefused(
                                  failtest::RefusedPage("Change System Config is failed", "DDNS")));
  // The edits stay for the next APPLY.
  EXPECT_TRUE(sheet_->IsSheetOpen());
}

TEST_F(NetworkPagesTest, DdnsAccountAndProviderReachSmtp) {
  Model("K47R", "1010");
  // The SMTP section is 440 bytes, with the provider name at offset 88, the user at 104 and the
  // domain at 328. Byte 5 is zero here, so the user box starts disabled.
  std::string smtp(440, '\0');
  smtp[0] = '\x33';
  Put(smtp, 88, "none");  // a provider the list does not hold
  fake_.SetSection("SMTP", smtp);
  OpenSheet();
  auto& page = Open<CDNSPage>("DDNS");
  EXPECT_FALSE(page.Item<QWidget>(IDC_DNS_USER)->isEnabled());
  page.Item<QAbstractButton>(IDC_DNS_ENABLE)->click();
  EXPECT_TRUE(page.Item<QWidget>(IDC_DNS_USER)->isEnabled());
  Type(page, IDC_DNS_USER, "ddnsuser");
  Type(page, IDC_DNS_DOMAIN, "cam.example.net");
  Apply();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  std::string expected = smtp;
  // Ticking the enable box is what turns byte 5 to 1 in the section that APPLY sends.
  expected[5] = 1;
  Put(expected, 104, "ddnsuser");
  Put(expected, 328, "cam.example.net");
  // The unknown provider stays: the operator never picked one.
  EXPECT_EQ(sent[0].first, "SMTP");
  EXPECT_EQ(sent[0].second, expected);
}

TEST_F(NetworkPagesTest, AutoBoxFollowsTheAddressTypeOnTheDvrFamily) {
  struct Case {
    const char* model;
    int ipType, autoByte;
    bool autoShown, dnsEnabled;
  } cases[] = {{"K41R", 2, 1, true, false},
               {"K41R", 2, 0, true, true},
               {"K41R", 0, 1, false, true},
               {"K40R", 2, 1, false, true}};
  for (const Case& c : cases) {
    Model(c.model, "1100");
    fake_.SetPlausibleSections();
    std::string ip = fake_.Section("IP");
    // Byte 22 of the IP section is the address type and byte 3 of the DNS section is the AUTO
    // flag. In these cases only K41R with type 2 shows AUTO, and the server box is disabled only
    // while that shown AUTO is ticked.
    ip[22] = static_cast<char>(c.ipType);
    fake_.SetSection("IP", ip);
    std::string dns(12, '\0');
    dns[3] = static_cast<char>(c.autoByte);
    fake_.SetSection("DNS", dns);
    std::string smtp(440, '\0');
    smtp[5] = 1;
    fake_.SetSection("SMTP", smtp);
    OpenSheet();
    auto& page = Open<CDNSPage>("DDNS");
    EXPECT_EQ(page.Item<QWidget>(IDC_DNS_AUTO)->isVisible(), c.autoShown)
        << c.model << c.ipType << c.autoByte;
    EXPECT_EQ(page.Item<QWidget>(IDC_DNS_SERVER)->isEnabled(), c.dnsEnabled)
        << c.model << c.ipType << c.autoByte;
    if (c.autoShown && c.autoByte) {
      // Unchecking AUTO gives the address back; static IP on the network page hides AUTO.
      page.Item<QAbstractButton>(IDC_DNS_AUTO)->click();
      EXPECT_TRUE(page.Item<QWidget>(IDC_DNS_SERVER)->isEnabled());
      page.Item<QAbstractButton>(IDC_DNS_AUTO)->click();
      // Picking static IP on the network page and coming back to DDNS must hide AUTO and enable
      // the server box again, although AUTO was left ticked.
      auto& network = Open<NetworkConfigPage>("Network");
      network.Item<QAbstractButton>(IDC_NET_STATIC)->click();
      Open<CDNSPage>("DDNS");
      EXPECT_FALSE(page.Item<QWidget>(IDC_DNS_AUTO)->isVisible());
      EXPECT_TRUE(page.Item<QWidget>(IDC_DNS_SERVER)->isEnabled());
    }
    // The sheet is dropped between cases, so each case opens a fresh one on its own sections.
    sheet_.reset();
  }
}

TEST_F(NetworkPagesTest, ProvidersAndCustomerVariants) {
  struct Case {
    std::uint32_t flags;
    const char* stored;
    bool boxShown;
    int shown;
    const char* label;
    const char* written;  // the provider field APPLY sends after a user name change
  } cases[] = {{0, "statdns", true, 2, nullptr, "statdns"},
               {0, "none", true, 0, nullptr, "none"},
               {0x80, "none", false, 0, "QUEMBRITE", "quembrite"},
               {0x280, "", false, 0, "TAVRO", "corbelmanifold"}};
  for (const Case& c : cases) {
    Model("K47R", "1010");
    // With flags 0 the provider list shows. With 0x80 or 0x280 the list is hidden and a fixed
    // label appears, and APPLY writes that variant's name whatever was stored, even an empty name.
    app_->dw_FeatureFlags = c.flags;
    fake_.SetPlausibleSections();
    std::string smtp(440, '\0');
    smtp[5] = 1;
    Put(smtp, 88, c.stored);
    fake_.SetSection("SMTP", smtp);
    OpenSheet();
    auto& page = Open<CDNSPage>("DDNS");
    EXPECT_EQ(page.Item<QWidget>(IDC_DNS_PROVIDER)->isVisible(), c.boxShown) << c.flags;
    // "statdns" selects entry 2. The unknown "none" selects entry 0, yet it is written back
    // unchanged.
    EXPECT_EQ(page.Item<ui::DropList>(IDC_DNS_PROVIDER)->GetCurSel(), c.shown) << c.flags;
    auto* label = page.Item<QLabel>(IDC_DNS_PROVIDER_LABEL);
    EXPECT_EQ(label->isVisible(), c.label != nullptr);
    if (c.label) {
      EXPECT_EQ(label->text().toStdString(), c.label);
    }
    // A user name change marks the SMTP section modified, so APPLY sends it and the provider field
    // can be checked.
    Type(page, IDC_DNS_USER, "user");
    Apply();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << c.flags;
    // The provider field is 16 bytes, zero-padded. For example "quembrite" is 9 characters
    // followed by 7 zero bytes.
    EXPECT_EQ(sent[0].second.substr(88, 16),
              std::string(c.written) + std::string(16 - std::strlen(c.written), '\0'))
        << c.flags;
    sheet_.reset();
  }
}

}  // namespace
