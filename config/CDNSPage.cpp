/*
 * Builds the DNS page and fills it from the recorder's DNS and SMTP sections; the DDNS switch,
 * user, password, domain and provider are read from the SMTP section. The DDNS radios enable or
 * disable the four DDNS fields, and ApplyAutoRule decides whether the "AUTO" box shows and whether
 * the server address can be edited. OnInitDialog sets the members before its final
 * UpdateData(false), and DoDataExchange moves them between page and controls.
 */
#include "config/CDNSPage.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>

#include "config/NetPageControls.h"
#include "config/NetworkConfigPage.h"
#include "config/PageModel.h"
#include "core/Model.h"
#include "session/Sections.h"

// Maps a stored provider name to its list index; an unknown name gives 0 on either OEM variant,
// where the list is hidden, and -1 elsewhere.
int CDNSPage::ProviderIndex(const std::string& name) {
  if (name == "custom") return 0;
  if (name == "dyndns") return 1;
  if (name == "statdns") return 2;
  return HasCapability(CAP_OEM_VARIANT_2) || HasCapability(CAP_OEM_VARIANT_1) ? 0 : -1;
}

bool CDNSPage::OnInitDialog() {
  using namespace netpage;
  Label(*this, -1, "DNS:", 20, 20, 90);
  Address(*this, IDC_DNS_SERVER, 120, 18);
  auto* autoBox = new QCheckBox(QStringLiteral("AUTO"), this);
  Place(*this, IDC_DNS_AUTO, autoBox, 290, 18, 80, 22);
  autoBox->hide();
  Group(*this, -1, "", 10, 55, 420, 200);
  Label(*this, -1, "DDNS:", 20, 75, 90);
  Radio(*this, IDC_DNS_ENABLE, "Enable", 120, 75, 90);
  Radio(*this, IDC_DNS_DISABLE, "Disable", 220, 75, 90);
  Label(*this, -1, "User Name:", 20, 110, 90);
  Edit(*this, IDC_DNS_USER, 120, 108, 200);
  Label(*this, -1, "Password:", 20, 140, 90);
  Edit(*this, IDC_DNS_PASSWORD, 120, 138, 200, true);
  Label(*this, -1, "Domain:", 20, 170, 90);
  Edit(*this, IDC_DNS_DOMAIN, 120, 168, 300);
  Label(*this, -1, "System Name:", 20, 200, 100);
  // The provider list and the fixed label share one spot; later only one of them stays visible.
  List(*this, IDC_DNS_PROVIDER, {"custom", "dyndns", "statdns"}, 120, 198, 150);
  Label(*this, IDC_DNS_PROVIDER_LABEL, "TAVRO", 120, 198, 150);

  OnCommand(IDC_DNS_ENABLE, [this] { OnEnableDdns(); });
  OnCommand(IDC_DNS_DISABLE, [this] { OnDisableDdns(); });
  OnCommand(IDC_DNS_AUTO, [this] { OnAutoDns(); });
  // Only records that a provider was picked; the index itself comes through DoDataExchange.
  OnChange(IDC_DNS_PROVIDER, [this] { m_bProviderPicked = true; });

  sect::DnsSection dns;
  sect::SmtpSection smtp;
  // Without a recorder both sections keep their default-constructed values.
  if (pagemodel::IRecorder* recorder = pagemodel::Recorder()) {
    recorder->WithSections([&](const pagemodel::Sections& s) {
      sect::DnsSection::Decode(s.Data(SYSCFG_DNS), s[SYSCFG_DNS].size(), dns);
      sect::SmtpSection::Decode(s.Data(SYSCFG_SMTP), s[SYSCFG_SMTP].size(), smtp);
    });
  }
  // The four address parts are packed into one value for the address control.
  m_dwDnsServer = sect::PackIp4(dns.dnsServer);
  m_bDdnsEnable = smtp.ddnsEnable != 0 ? 1 : 0;
  SetCheck(*this, IDC_DNS_ENABLE, m_bDdnsEnable);
  SetCheck(*this, IDC_DNS_DISABLE, !m_bDdnsEnable);
  EnableDdnsControls(m_bDdnsEnable != 0);
  m_strDdnsUser = smtp.ddnsUser;
  m_strDdnsPassword = smtp.ddnsPassword;
  m_strDdnsDomain = smtp.ddnsDomain;
  const int provider = ProviderIndex(smtp.ddnsProvider);
  // A -1 result leaves m_nProvider at its previous value.
  if (provider >= 0) m_nProvider = provider;
  // Both variants hide the list; only variant 1 changes the label's text, while other models hide
  // the label and keep the list.
  if (HasCapability(CAP_OEM_VARIANT_2)) {
    ShowDlgItem(IDC_DNS_PROVIDER, false);
  } else if (HasCapability(CAP_OEM_VARIANT_1)) {
    ShowDlgItem(IDC_DNS_PROVIDER, false);
    SetDlgItemText(IDC_DNS_PROVIDER_LABEL, QStringLiteral("QUEMBRITE"));
  } else {
    ShowDlgItem(IDC_DNS_PROVIDER_LABEL, false);
  }
  m_bAutoDns = dns.dnsAuto != 0 ? 1 : 0;
  ApplyAutoRule();
  // Pushes the members set above into the controls; the result is the page's init result.
  return UpdateData(false);
}

bool CDNSPage::OnSetActive() {
  // Runs on every activation, so the box and the server field follow the g_byNetworkIpType value
  // current at that moment.
  ApplyAutoRule();
  return ui::PropertyPage::OnSetActive();
}

// "AUTO" is offered on the DVR family with DHCP only; while it is on, the DNS address is
// the recorder's to choose.
void CDNSPage::ApplyAutoRule() {
  // Before the page has a window, or on other model families, the box stays hidden and the server
  // field is left as it is.
  if (!HasWindow() || !IsModelFamilyK41()) {
    ShowDlgItem(IDC_DNS_AUTO, false);
    return;
  }
  if (g_byNetworkIpType == 2) {
    ShowDlgItem(IDC_DNS_AUTO, true);
    // With the box shown, the server address is editable only while AUTO is off.
    EnableDlgItem(IDC_DNS_SERVER, !m_bAutoDns);
  } else {
    ShowDlgItem(IDC_DNS_AUTO, false);
    EnableDlgItem(IDC_DNS_SERVER, true);
  }
}

void CDNSPage::EnableDdnsControls(bool enable) {
  // The provider list is enabled with the text fields, so a disabled DDNS locks all four.
  for (int id : {IDC_DNS_USER, IDC_DNS_PASSWORD, IDC_DNS_DOMAIN, IDC_DNS_PROVIDER})
    EnableDlgItem(id, enable);
}

void CDNSPage::OnEnableDdns() {
  netpage::SetCheck(*this, IDC_DNS_ENABLE, true);
  netpage::SetCheck(*this, IDC_DNS_DISABLE, false);
  EnableDdnsControls(true);
  m_bDdnsEnable = 1;
}

void CDNSPage::OnDisableDdns() {
  netpage::SetCheck(*this, IDC_DNS_ENABLE, false);
  netpage::SetCheck(*this, IDC_DNS_DISABLE, true);
  EnableDdnsControls(false);
  m_bDdnsEnable = 0;
}

void CDNSPage::OnAutoDns() {
  // Toggles the member rather than reading the box, so each click flips it once.
  m_bAutoDns = m_bAutoDns ? 0 : 1;
  if (IsModelFamilyK41()) EnableDlgItem(IDC_DNS_SERVER, !m_bAutoDns);
}

void CDNSPage::DoDataExchange(ui::DataExchange& dx) {
  dx.ListIndex(IDC_DNS_PROVIDER, m_nProvider);
  // User and password take at most 15 characters, the domain 47.
  dx.Text(IDC_DNS_USER, m_strDdnsUser, 15);
  dx.Text(IDC_DNS_PASSWORD, m_strDdnsPassword, 15);
  dx.Text(IDC_DNS_DOMAIN, m_strDdnsDomain, 47);
  dx.Address(IDC_DNS_SERVER, m_dwDnsServer);
  dx.Check(IDC_DNS_AUTO, m_bAutoDns);
}
