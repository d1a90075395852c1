#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "config/MySystemDialog.h"
#include "config/PageModel.h"
#include "core/Model.h"
#include "core/Strings.h"
#include "platform/messages.h"
#include "session/Command.h"
#include "session/SectionWriters.h"
#include "session/Sections.h"
#include "session/SysCfg.h"

// The baseline rows and apply steps of the network, DDNS, mail, FTP and account pages. A page
// the operator never opened contributes nothing. Each step copies the record's sections under
// the section lock, writes what the page shows that differs from the baseline over the copies
// and sends them, so no lock is held on the wire; the record's copy and the baseline take a
// section only once the recorder answered 200.

namespace {

std::uint8_t* PppoeBlock(const pagemodel::Sections& sections, const sect::Device& d) {
  return UsesNewPppoeBlock(d.productId, d.firmware) ? sections.pppoeNew.data()
                                                    : sections.Data(SYSCFG_PPPOE);
}

// Sends a copy of a section; 4012 on failure.
template <std::size_t N>
bool SendSection(MySystemDialog& sheet, SysCfgOption option, const std::uint8_t (&copy)[N],
                 const char* failure = nullptr) {
  // Only to the sheet's recorder, confirmed, in its session read just before the send.
  if (sheet.SendApplySection(option, copy, N)) return true;
  sheet.ApplyStepFailed(failure ? std::string(failure) : LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED));
  return false;
}

// What a send of IP or SMTP asked the recorder for: the pair the sheet's check names.
bool AsksPppoe(const std::uint8_t* ip, std::size_t size) {
  sect::IpSection section;
  return sect::IpSection::Decode(ip, size, section) && section.ipType == sect::IpSection::kPppoe;
}
bool AsksDdnsOn(const std::uint8_t* smtp, std::size_t size) {
  sect::SmtpSection section;
  return sect::SmtpSection::Decode(smtp, size, section) && section.ddnsEnable != 0;
}
bool AsksDdnsOff(const std::uint8_t* smtp, std::size_t size) {
  sect::SmtpSection section;
  return sect::SmtpSection::Decode(smtp, size, section) && section.ddnsEnable == 0;
}

}  // namespace

void MySystemDialog::SaveOriginalNetworkSettings(const pagemodel::Sections& sections) {
  const sect::Device d = pagemodel::ConnectedDevice();
  NetworkSnapshot& o = m_origNetwork;
  // Texts are read up to their first zero byte or their field's end, and the sections are
  // left as they came: a field the operator does not edit goes back byte for byte.
  sect::IpSection ip;
  sect::IpSection::Decode(sections.Data(SYSCFG_IP), sections[SYSCFG_IP].size(), ip);
  o.dwIpAddress = sect::PackIp4(ip.ipAddress);
  o.dwGateway = sect::PackIp4(ip.gateway);
  o.dwNetMask = sect::PackIp4(ip.netMask);
  o.wWebPort = ip.webPort;
  o.byIpType = ip.ipType;
  o.nBitRate = ip.bitRate;
  sect::PppoeSection pppoe;
  sect::PppoeSection::Decode(PppoeBlock(sections, d), kSysCfgSizePPPOE, d.NewPppoeLayout(), pppoe);
  o.strPppoeUser = pppoe.user;
  o.strPppoePassword = pppoe.password;
  sect::DnsSection dns;
  sect::DnsSection::Decode(sections.Data(SYSCFG_DNS), sections[SYSCFG_DNS].size(), dns);
  o.dwDnsServer = sect::PackIp4(dns.dnsServer);
  o.nDnsAuto = dns.dnsAuto != 0 ? 1 : 0;
  sect::SmtpSection smtp;
  sect::SmtpSection::Decode(sections.Data(SYSCFG_SMTP), sections[SYSCFG_SMTP].size(), smtp);
  o.nDdnsEnable = smtp.ddnsEnable != 0 ? 1 : 0;
  o.strDdnsUser = smtp.ddnsUser;
  o.strDdnsPassword = smtp.ddnsPassword;
  o.strDdnsDomain = smtp.ddnsDomain;
  o.nDdnsProvider = CDNSPage::ProviderIndex(smtp.ddnsProvider);
  o.strMailFrom = sect::ReadMailFrom(d, sections.Data(SYSCFG_SMTP), sections.Data(SYSCFG_SYSTEM),
                                     sections.Data(SYSCFG_SNTP));
  o.strSmtpServer = smtp.smtpServer;
  o.strSmtpPassword = smtp.smtpPassword;
  o.strSmtpUser = smtp.smtpUser;
  o.bySmtpVerify = smtp.smtpVerify;
  sect::SecureSection secure;
  sect::SecureSection::Decode(sections.Data(SYSCFG_SECURE), sect::SecureSection::kSize, secure);
  o.byMaxUsers = secure.maxUsers;
  sect::FtpSection ftp;
  sect::FtpSection::Decode(sections.Data(SYSCFG_FTP), sections[SYSCFG_FTP].size(), ftp);
  o.strFtpServer = ftp.server.size() > 31 ? std::string() : ftp.server;
  o.strFtpPassword = ftp.password.size() > 15 ? std::string() : ftp.password;
  o.strFtpUser = ftp.user.size() > 15 ? std::string() : ftp.user;
  o.strFtpDirectory = ftp.directory.size() > 31 ? std::string() : ftp.directory;
  o.wFtpPort = ftp.port;
}

int MySystemDialog::ApplyAccountPage(AccountPropertyPage& page) {
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  pagemodel::IClient* client = pagemodel::Client();
  if (!page.HasWindow() || !recorder || !client) return 1;
  page.UpdateData(true);
  sect::AccountValues values;
  values.slotsModified = page.m_bModified;
  for (std::size_t n = 0; n < sect::SecureSection::kSlots; ++n) {
    const AccountSlot& slot = client->Accounts()[n];
    sect::AccountSlotValues& v = values.accounts[n];
    v.inUse = slot.f_InUse != 0;
    v.level = static_cast<std::uint8_t>(slot.w_Level);
    v.lifeTime = slot.dw_LifeTime;
    v.user = slot.strUser;
    v.password = slot.strPassword;
  }
  values.maxUsers = page.m_nMaxUsers;
  // Against SECURE as the recorder last took it: accounts it did not take go again.
  std::uint8_t copy[kSysCfgSizeSECURE];
  recorder->CopySection(SYSCFG_SECURE, copy, sizeof copy);
  if (!sect::WriteAccountPage(copy, values) && !Unknown(SYSCFG_SECURE)) return 1;
  if (!SendSection(*this, SYSCFG_SECURE, copy, "Set the system config is failed\n")) return 0;
  // The recorder holds the own account's new name and password now: the next login and every
  // re-login send them.
  if (page.m_bOwnAccountEdited) {
    client->Settings().m_strUsername.Set(page.m_strOwnUser);
    client->Settings().m_strPassword.Set(page.m_strOwnPassword);
    page.m_bOwnAccountEdited = 0;
  }
  return 1;
}

int MySystemDialog::ApplyMailPage(MailPropertyPage& page) {
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  if (!page.HasWindow() || !recorder) return 1;
  page.UpdateData(true);
  const sect::Device d = pagemodel::ConnectedDevice();
  const NetworkSnapshot& o = m_origNetwork;
  sect::MailFromChanged marked;
  std::uint8_t smtp[kSysCfgSizeSMTP], sntp[kSysCfgSizeSNTP], system[kSysCfgSizeSYSTEM];
  // The page's values (its recipient list read from the list control) before the lock.
  sect::MailValues now, opened;
  now.mailFrom = page.m_strMailFrom;
  now.smtpServer = page.m_strSmtpServer;
  now.smtpPassword = page.m_strSmtpPassword;
  now.smtpUser = page.m_strSmtpUser;
  now.smtpVerify = page.m_bySmtpVerify;
  now.recipientsChanged = page.m_bRecipientsChanged;
  if (page.m_bRecipientsChanged) now.recipients = page.StoredRecipients();
  opened.mailFrom = o.strMailFrom;
  opened.smtpServer = o.strSmtpServer;
  opened.smtpPassword = o.strSmtpPassword;
  opened.smtpUser = o.strSmtpUser;
  opened.smtpVerify = o.bySmtpVerify;
  recorder->WithSections([&](const pagemodel::Sections& sections) {
    std::memcpy(smtp, sections.Data(SYSCFG_SMTP), sizeof smtp);
    std::memcpy(sntp, sections.Data(SYSCFG_SNTP), sizeof sntp);
    std::memcpy(system, sections.Data(SYSCFG_SYSTEM), sizeof system);
  });
  // The recipients compare with the entries the recorder last took.
  marked = sect::WriteMailPage(d, now, opened, smtp, system, sntp);
  // A section whose last send got no answer goes with what the page shows.
  marked.smtp = marked.smtp || Unknown(SYSCFG_SMTP);
  marked.sntp = marked.sntp || Unknown(SYSCFG_SNTP);
  marked.system = marked.system || Unknown(SYSCFG_SYSTEM);
  if (marked.smtp && !SendSection(*this, SYSCFG_SMTP, smtp)) return 0;
  if (marked.sntp && !SendSection(*this, SYSCFG_SNTP, sntp)) return 0;
  if (marked.system && !SendSection(*this, SYSCFG_SYSTEM, system)) return 0;
  return 1;
}

int MySystemDialog::ApplyFtpPage(FTPPropertyPage& page) {
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  if (!page.HasWindow() || !recorder) return 1;
  page.UpdateData(true);
  const NetworkSnapshot& o = m_origNetwork;
  const sect::FtpValues now{page.m_strServer, page.m_strUser, page.m_strPassword,
                            page.m_strDirectory, page.m_nPort};
  const sect::FtpValues opened{o.strFtpServer, o.strFtpUser, o.strFtpPassword, o.strFtpDirectory,
                               o.wFtpPort};
  std::uint8_t copy[kSysCfgSizeFTP];
  recorder->CopySection(SYSCFG_FTP, copy, sizeof copy);
  if (!sect::WriteFtpPage(copy, now, opened) && !Unknown(SYSCFG_FTP)) return 1;
  return SendSection(*this, SYSCFG_FTP, copy) ? 1 : 0;
}

int MySystemDialog::ApplyDnsPage(CDNSPage& page) {
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  if (!page.HasWindow() || !recorder) return 1;
  page.UpdateData(true);
  const NetworkSnapshot& o = m_origNetwork;
  const sect::DnsPageValues now{page.m_dwDnsServer,      page.m_bAutoDns != 0,
                                page.m_bDdnsEnable != 0, page.m_strDdnsUser,
                                page.m_strDdnsPassword,  page.m_strDdnsDomain,
                                page.m_nProvider,        page.m_bProviderPicked != 0};
  const sect::DnsPageValues opened{
      o.dwDnsServer,     o.nDnsAuto != 0, o.nDdnsEnable != 0, o.strDdnsUser,
      o.strDdnsPassword, o.strDdnsDomain, o.nDdnsProvider,    false};
  const sect::DdnsProviderRule rule =
      HasCapability(CAP_OEM_VARIANT_2)   ? sect::DdnsProviderRule::Variant2
      : HasCapability(CAP_OEM_VARIANT_1) ? sect::DdnsProviderRule::Variant1
                                         : sect::DdnsProviderRule::Chosen;
  sect::DnsPageWrite written;
  std::uint8_t dns[kSysCfgSizeDNS], smtp[kSysCfgSizeSMTP];
  recorder->CopySection(SYSCFG_DNS, dns, sizeof dns);
  // SMTP as the mail page's send left it, when the recorder took that.
  recorder->CopySection(SYSCFG_SMTP, smtp, sizeof smtp);
  written = sect::WriteDnsPage(dns, smtp, now, opened, rule);
  written.dns = written.dns || Unknown(SYSCFG_DNS);
  written.smtp = written.smtp || Unknown(SYSCFG_SMTP);
  // DDNS off while the recorder stays on PPPoE loses the recorder to the client, the pair the
  // sheet's check (4101) forbids: DDNS goes off only once the recorder has taken an address
  // type other than PPPoE (from the network page in an earlier APPLY), and until then nothing
  // of the page goes out. A section whose answer was lost counts as holding what its request
  // asked for: the recorder may be on PPPoE, or hold DDNS on, although the record says not.
  if (written.smtp) {
    sect::SmtpSection held, to;
    sect::IpSection ip;
    bool onPppoe = false;
    recorder->WithSections([&](const pagemodel::Sections& sections) {
      sect::SmtpSection::Decode(sections.Data(SYSCFG_SMTP), sect::SmtpSection::kSize, held);
      onPppoe = sect::IpSection::Decode(sections.Data(SYSCFG_IP), sect::IpSection::kSize, ip) &&
                ip.ipType == sect::IpSection::kPppoe;
    });
    sect::SmtpSection::Decode(smtp, sizeof smtp, to);
    const bool mayBeOnPppoe = onPppoe || LostSendAsked(SYSCFG_IP, AsksPppoe);
    const bool mayHoldDdnsOn = held.ddnsEnable != 0 || LostSendAsked(SYSCFG_SMTP, AsksDdnsOn);
    if (mayBeOnPppoe && to.ddnsEnable == 0 && mayHoldDdnsOn) {
      const std::string network = m_NetworkPage.Caption().toStdString();
      ApplyStepHeld(
          onPppoe ? "DDNS off needs the recorder off PPPoE, and the recorder had not taken "
                    "another address type from the " +
                        network +
                        " page when this page was to go. The page goes at the next APPLY after "
                        "the recorder takes it."
                  : "DDNS off needs the recorder off PPPoE, and the recorder may be on PPPoE: a "
                    "request of the " +
                        network +
                        " page that asked for it got no answer. The page goes at the next APPLY "
                        "after the recorder takes another address type from the " +
                        network + " page.");
      return 0;
    }
  }
  if (written.dns && !SendSection(*this, SYSCFG_DNS, dns)) return 0;
  if (written.smtp && !SendSection(*this, SYSCFG_SMTP, smtp)) return 0;
  return 1;
}

// 1 when the recorder's address, gateway, mask, web port or address type was sent.
int MySystemDialog::ApplyNetworkPage(NetworkConfigPage& page) {
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  if (!page.HasWindow() || !recorder) return 0;
  page.UpdateData(true);
  const sect::Device d = pagemodel::ConnectedDevice();
  const NetworkSnapshot& o = m_origNetwork;
  ClearPendingNetworkChange();

  // PPPoE account, in the layout the firmware uses.
  bool pppoeChanged = false;
  std::uint8_t pppoe[kSysCfgSizePPPOE];
  sect::IpPageValues now, opened;
  now.ipAddress = page.m_dwIpAddress;
  now.gateway = page.m_dwGateway;
  now.netMask = page.m_dwNetMask;
  now.webPort = page.m_nWebPort;
  now.ipType = page.m_byIpType;
  now.bitRate = page.m_nBitRate;
  opened.ipAddress = o.dwIpAddress;
  opened.gateway = o.dwGateway;
  opened.netMask = o.dwNetMask;
  opened.webPort = o.wWebPort;
  opened.ipType = o.byIpType;
  opened.bitRate = o.nBitRate;
  sect::IpPageWrite written;
  std::uint8_t ip[kSysCfgSizeIP];
  sect::SmtpSection smtp;
  recorder->WithSections([&](const pagemodel::Sections& sections) {
    std::memcpy(pppoe, PppoeBlock(sections, d), sizeof pppoe);
    sect::SmtpSection::Decode(sections.Data(SYSCFG_SMTP), sect::SmtpSection::kSize, smtp);
    std::memcpy(ip, sections.Data(SYSCFG_IP), sizeof ip);
  });
  pppoeChanged = sect::WritePppoeAccount(pppoe, d.NewPppoeLayout(),
                                         {page.m_strPppoeUser, page.m_strPppoePassword},
                                         {o.strPppoeUser, o.strPppoePassword});
  written = sect::WriteIpPage(ip, d, now, opened, smtp.ddnsDomain);
  // A section whose last send got no answer goes with what the page shows.
  pppoeChanged = pppoeChanged || Unknown(SYSCFG_PPPOE);
  const bool ipWritten = written.ipChanged || Unknown(SYSCFG_IP);
  const bool ipToSend = !written.refused && ipWritten && !TakenBefore(SYSCFG_IP, ip, sizeof ip);
  sect::IpSection toSend;
  sect::IpSection::Decode(ip, sizeof ip, toSend);
  // On PPPoE a recorder whose name nobody can look up is lost to the client: an address section
  // on PPPoE goes only once the recorder holds DDNS on (taken in this APPLY or before), and until
  // then nothing of the page goes out. An SMTP section whose answer was lost counts as holding
  // what its request asked for: the recorder may hold DDNS off although the record says on.
  if (ipToSend && toSend.ipType == sect::IpSection::kPppoe &&
      (smtp.ddnsEnable == 0 || LostSendAsked(SYSCFG_SMTP, AsksDdnsOff))) {
    const std::string dnsPage = m_DnsPage.Caption().toStdString();
    ApplyStepHeld(smtp.ddnsEnable == 0
                      ? "PPPoE needs DDNS on, and the recorder has not taken DDNS on from the " +
                            dnsPage +
                            " page. The page goes at the next APPLY after the recorder takes it."
                      : "PPPoE needs DDNS on, and the recorder may hold DDNS off: a request of "
                        "the " +
                            dnsPage +
                            " page that asked for it got no answer. The page goes at the next "
                            "APPLY after the recorder takes DDNS on from the " +
                            dnsPage + " page.");
    return 0;
  }
  if (pppoeChanged && !SendSection(*this, SYSCFG_PPPOE, pppoe)) return 0;

  if (written.refused) return 0;
  if (!ipWritten) return 0;
  // Taken from this sheet by an earlier APPLY: the recorder and the client hold it already.
  if (!ipToSend) {
    ++m_stepTakenBefore;
    return 0;
  }
  // The client follows the recorder only when this very request is answered with 200.
  if (written.serverChanged) SetPendingServer(written.newServer);
  if (written.portChanged) SetPendingWebPort(written.newPort);
  const bool sent = SendApplySection(SYSCFG_IP, ip, sizeof ip);
  ClearPendingNetworkChange();
  if (!sent) {
    ApplyStepFailed(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED));
    return 0;
  }
  return written.networkChanged ? 1 : 0;
}
