// Configuration sections: sizes, field offsets per firmware variant, bytes the client does
// not interpret kept as they came, and the variant-dependent sender address.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "session/Sections.h"
#include "session/SysCfg.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using sect::Device;

// Each device pairs a product id with a firmware string. Together they fall on both sides of the
// gates tested below: K41R "1000" and "3000" for the IP bit rate, K43R "1052" for the PPPoE
// layout, K42R "1027" and K47R "1003" for where the sender address continues, and K40R "1003" and
// "1010" for the SYSTEM and RS485 variants.
const Device kDvrOld{"K41R", "1000"};
const Device kDvr1027{"K42R", "1027"};
const Device kDvr1052{"K43R", "1052"};
const Device kDvr3000{"K41R", "3000"};
const Device kK40ROld{"K40R", "1002"};
const Device kK40R1003{"K40R", "1003"};
const Device kK40R1010{"K40R", "1010"};
const Device kK47R{"K47R", "1003"};
const Device kK44ROld{"K44R", "0002"};
// The round-trip test runs every section against all nine devices. A variant-dependent Encode must
// therefore still return unedited bytes unchanged on each of them.
const Device kAllDevices[] = {kDvrOld,   kDvr1027,  kDvr1052, kDvr3000, kK40ROld,
                              kK40R1003, kK40R1010, kK47R,    kK44ROld};

// Fills n bytes from a seeded generator, keeping the low 8 bits of each output, so a failing run
// repeats exactly. Random bytes land in reserved fields and in the tails of texts, so an Encode
// that zeroed or rebuilt them would show up as a difference.
Bytes Pattern(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = std::uint8_t(rng());
  return b;
}

// Decode + Encode of one section, for any device.
using RoundTrip = std::function<bool(const Bytes& in, Bytes& out, const Device& d)>;

// Adapts a section whose Decode and Encode take no device. The lambda returns false before
// touching out when Decode refuses the size. Otherwise out is refilled with kSize zeros, so no
// bytes from an earlier call survive.
template <class S>
RoundTrip Plain() {
  return [](const Bytes& in, Bytes& out, const Device&) {
    S s;
    if (!S::Decode(in.data(), in.size(), s)) return false;
    out.assign(S::kSize, 0);
    s.Encode(out.data());
    return true;
  };
}
// For sections that decode alike on every device but whose Encode needs the device, such as IP,
// which writes the bit rate only on some variants.
template <class S>
RoundTrip WithDevice() {
  return [](const Bytes& in, Bytes& out, const Device& d) {
    S s;
    if (!S::Decode(in.data(), in.size(), s)) return false;
    out.assign(S::kSize, 0);
    s.Encode(out.data(), d);
    return true;
  };
}
// For sections whose byte meaning depends on the variant in both directions, such as RS485 names
// on K40R or alarm byte 9.
template <class S>
RoundTrip DecodeWithDevice() {
  return [](const Bytes& in, Bytes& out, const Device& d) {
    S s;
    if (!S::Decode(in.data(), in.size(), d, s)) return false;
    out.assign(S::kSize, 0);
    s.Encode(out.data(), d);
    return true;
  };
}
// PPPoE picks its layout from a flag, not a device. Encode takes no flag, so the layout chosen at
// Decode must be what Encode writes back; the test of the two layouts shows them differ.
RoundTrip Pppoe(bool isNew) {
  return [isNew](const Bytes& in, Bytes& out, const Device&) {
    sect::PppoeSection s;
    if (!sect::PppoeSection::Decode(in.data(), in.size(), isNew, s)) return false;
    out.assign(s.kSize, 0);
    s.Encode(out.data());
    return true;
  };
}

// size is the expected block length and must match the transport's SysCfgSectionSizes entry for
// option.
struct SectionCase {
  const char* name;
  std::size_t size;
  SysCfgOption option;
  RoundTrip roundTrip;
};

// PPPOE appears twice, once per layout, with the same option and the same 68 bytes.
const SectionCase kSections[] = {
    {"INF", 44, SYSCFG_INF, Plain<sect::InfSection>()},
    {"IP", 24, SYSCFG_IP, WithDevice<sect::IpSection>()},
    {"SECURE", 196, SYSCFG_SECURE, Plain<sect::SecureSection>()},
    {"DNS", 12, SYSCFG_DNS, Plain<sect::DnsSection>()},
    {"SMTP", 440, SYSCFG_SMTP, Plain<sect::SmtpSection>()},
    {"FTP", 104, SYSCFG_FTP, Plain<sect::FtpSection>()},
    {"PPPOE new", 68, SYSCFG_PPPOE, Pppoe(true)},
    {"PPPOE old", 68, SYSCFG_PPPOE, Pppoe(false)},
    {"SYSTEM", 36, SYSCFG_SYSTEM, Plain<sect::SystemSection>()},
    {"SNTP", 36, SYSCFG_SNTP, WithDevice<sect::SntpSection>()},
    {"RS485", 124, SYSCFG_RS485, DecodeWithDevice<sect::Rs485Section>()},
    {"ALARM", 24, SYSCFG_ALARM, DecodeWithDevice<sect::AlarmSection>()},
    {"DVRLIVE", 772, SYSCFG_DVRLIVE, Plain<sect::DvrLiveSection>()},
    {"DVRREC", 132, SYSCFG_DVRREC, Plain<sect::DvrRecSection>()},
    {"PERI", 16, SYSCFG_PERI, Plain<sect::PeriSection>()},
};

// IMG, DVROSD and ONLINE have no case here, so only their size constants are compared with the
// transport.
TEST(Sections, SizesAgreeWithTheTransportAndWrongSizesAreRefused) {
  EXPECT_EQ(sect::kImgSize, SysCfgSectionSizes[SYSCFG_IMG]);
  EXPECT_EQ(sect::kDvrOsdSize, SysCfgSectionSizes[SYSCFG_DVROSD]);
  EXPECT_EQ(sect::OnlineSection::kSize, SysCfgSectionSizes[SYSCFG_ONLINE]);
  for (const SectionCase& c : kSections) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.size, SysCfgSectionSizes[c.option]);
    Bytes out;
    // Only the exact size is accepted: one byte short, one byte over and empty input are all
    // refused. For DNS that means 11 and 13 bytes fail and 12 succeeds.
    for (std::size_t n : {c.size - 1, c.size + 1, std::size_t(0)}) {
      const Bytes in(n, 0);
      EXPECT_FALSE(c.roundTrip(in, out, kDvrOld)) << n;
    }
    // An all-zero block of the exact size must decode, so a refusal above is due to the size and
    // not the content.
    EXPECT_TRUE(c.roundTrip(Bytes(c.size, 0), out, kDvrOld));
  }
}

// Decoding and then encoding without edits must reproduce the block exactly, including reserved
// bytes, bytes after a text's terminator and fields the variant does not use. That makes 15 cases
// × 9 devices × 3 seeds = 405 round trips.
TEST(Sections, UnchangedSectionsGoBackByteForByteOnEveryDevice) {
  for (const SectionCase& c : kSections)
    for (const Device& d : kAllDevices)
      for (unsigned seed : {1u, 2u, 3u}) {
        // Names the section and device in any failure, since the loops alone give no context.
        SCOPED_TRACE(std::string(c.name) + " " + d.productId + " " + d.firmware);
        const Bytes in = Pattern(c.size, seed);
        Bytes out;
        // ASSERT stops this iteration before comparing an out left empty by a refused decode.
        ASSERT_TRUE(c.roundTrip(in, out, d));
        EXPECT_EQ(out, in);
      }
}

// Changes one decoded value and reports which bytes differ from the original block.
template <class S, class Edit>
std::vector<std::size_t> ChangedBytes(const Bytes& in, Edit edit) {
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions returning
  // void.
  S s;
  EXPECT_TRUE(S::Decode(in.data(), in.size(), s));
  edit(s);
  // out starts zeroed, so any byte Encode skips will almost surely differ from the pattern input
  // and be reported.
  Bytes out(S::kSize);
  s.Encode(out.data());
  std::vector<std::size_t> diff;
  // Compares exactly kSize bytes. Decode has already insisted that in is that long.
  for (std::size_t i = 0; i < S::kSize; ++i)
    if (out[i] != in[i]) diff.push_back(i);
  return diff;
}

// True only when at least one byte changed and every changed index lies in [from, to). An empty
// diff gives false, so an edit that reaches no byte fails. Example: FTP port 2121 changes bytes
// 100 and 101, both inside [100, 102).
bool AllWithin(const std::vector<std::size_t>& diff, std::size_t from, std::size_t to) {
  for (std::size_t i : diff)
    if (i < from || i >= to) return false;
  return !diff.empty();
}

// The IP layout read here: address at 4..7, mask from 8, gateway ending at 15, web port
// little-endian at 16..17, type at 22 and bit rate at 23.
TEST(Sections, FieldOffsetsOfNetworkSections) {
  const Bytes ip = Pattern(24, 7);
  sect::IpSection ipS;
  ASSERT_TRUE(sect::IpSection::Decode(ip.data(), ip.size(), ipS));
  EXPECT_EQ(ipS.ipAddress, (sect::Ip4{ip[4], ip[5], ip[6], ip[7]}));
  EXPECT_EQ(ipS.netMask[0], ip[8]);
  EXPECT_EQ(ipS.gateway[3], ip[15]);
  EXPECT_EQ(ipS.webPort, ip[16] | (ip[17] << 8));
  EXPECT_EQ(ipS.ipType, ip[22]);
  EXPECT_EQ(ipS.bitRate, ip[23]);

  // Writing: the address goes first octet first, the port little-endian.
  Bytes zero(24, 0);
  // Decoding an all-zero block gives a section to edit. The same out is then encoded for three
  // devices, so each Encode must overwrite byte 23 itself.
  sect::IpSection w;
  ASSERT_TRUE(sect::IpSection::Decode(zero.data(), 24, w));
  w.ipAddress = {192, 168, 0, 5};
  w.webPort = 8080;
  w.ipType = 2;
  w.bitRate = 3;
  Bytes out(24);
  w.Encode(out.data(), kDvrOld);
  EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 8), (Bytes{192, 168, 0, 5}));
  // 8080 is 0x1F90, so the low byte 0x90 comes first, followed by 0x1F.
  EXPECT_EQ(out[16], 0x90);
  EXPECT_EQ(out[17], 0x1F);
  EXPECT_EQ(out[22], 2);
  EXPECT_EQ(out[23], 0);  // the bit rate is written only by DVRs from "3000"
  // K41R "3000" passes the bit-rate gate and writes 3.
  w.Encode(out.data(), kDvr3000);
  EXPECT_EQ(out[23], 3);
  // K47R is not one of those DVRs, so byte 23 goes back to 0 even though out held 3.
  w.Encode(out.data(), kK47R);
  EXPECT_EQ(out[23], 0);
  // A stored bit rate of 9 is offered as choice 4.
  w.bitRate = 9;
  EXPECT_EQ(w.BitRateChoice(), 4);

  // Turning automatic DNS off and setting a server may change only bytes 3..7: the flag at 3 and
  // the server at 4..7.
  const Bytes dns = Pattern(12, 8);
  EXPECT_TRUE(AllWithin(ChangedBytes<sect::DnsSection>(dns,
                                                       [](auto& s) {
                                                         s.dnsAuto = 0;
                                                         s.dnsServer = {8, 8, 4, 4};
                                                       }),
                        3, 8));
  // With the automatic server on, the stored server bytes stay as they are.
  Bytes dnsAuto = dns;
  // Forces the automatic flag on in a copy of the pattern. Editing the server must then change no
  // byte at all.
  dnsAuto[3] = 1;
  EXPECT_TRUE(ChangedBytes<sect::DnsSection>(dnsAuto, [](auto& s) {
                s.dnsServer = {1, 1, 1, 1};
              }).empty());

  // FTP layout: server 4..35, user 36..51, password 52..67, directory 68..99, port 100..101. Bytes
  // 0..3 and 102..103 belong to no field here.
  struct {
    const char* field;
    std::size_t from, to;
    std::function<void(sect::FtpSection&)> edit;
  } ftp[] = {
      {"server", 4, 36, [](auto& s) { s.server = "ftp.example"; }},
      {"user", 36, 52, [](auto& s) { s.user = "u"; }},
      {"password", 52, 68, [](auto& s) { s.password = "pw"; }},
      {"directory", 68, 100, [](auto& s) { s.directory = "/up"; }},
      {"port", 100, 102, [](auto& s) { s.port = 2121; }},
  };
  // Each ChangedBytes call decodes ftpIn afresh, so the edits do not add up.
  const Bytes ftpIn = Pattern(104, 9);
  for (const auto& f : ftp)
    EXPECT_TRUE(AllWithin(ChangedBytes<sect::FtpSection>(ftpIn, f.edit), f.from, f.to)) << f.field;
}

// 0xEE everywhere means no text has a terminator. Decode then reads each field to its end, for
// example user as 16 bytes of 0xEE.
TEST(Sections, TextsAreClearedThenCopiedAndBoundedByTheirField) {
  Bytes ftp(104, 0xEE);
  sect::FtpSection s;
  ASSERT_TRUE(sect::FtpSection::Decode(ftp.data(), ftp.size(), s));
  EXPECT_EQ(s.user, std::string(16, '\xEE'));  // a full field without terminator reads to its end
  s.server = std::string(40, 'a');             // longer than the field allows
  s.user = "ab";
  Bytes out(104);
  s.Encode(out.data());
  // The server field is 32 bytes. The 40 'a' are cut to 31 so that byte 35 can hold the
  // terminator.
  EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 35), Bytes(31, 'a'));
  EXPECT_EQ(out[35], 0);
  EXPECT_EQ(out[36], 'a');
  EXPECT_EQ(out[37], 'b');
  // The rest of the user field after "ab" is cleared rather than left at 0xEE, so the field is
  // emptied before the copy.
  EXPECT_EQ(Bytes(out.begin() + 38, out.begin() + 52), Bytes(14, 0));
  EXPECT_EQ(out[52], 0xEE);  // the password was not edited
}

// Device::NewPppoeLayout and the transport's UsesNewPppoeBlock must agree on each device. The
// table shows K41R "1051" old and K43R "1052" new, K40R "1002" old, K47R "1007" new, and K44R
// "1006" old.
TEST(Sections, PppoeLayoutFollowsTheFirmwareGate) {
  struct {
    Device d;
    bool isNew;
  } cases[] = {{kDvrOld, false},  {{"K41R", "1051"}, false}, {kDvr1052, true},
               {kK40ROld, false}, {{"K47R", "1007"}, true},  {{"K44R", "1006"}, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.d.NewPppoeLayout(), c.isNew) << c.d.productId << c.d.firmware;
    // The transport files the section into the block of the same layout.
    EXPECT_EQ(UsesNewPppoeBlock(c.d.productId, c.d.firmware), c.isNew)
        << c.d.productId << c.d.firmware;
  }

  // The same zero block is decoded once in each layout and given a 31-character user and "pw".
  Bytes block(68, 0);
  for (bool isNew : {true, false}) {
    sect::PppoeSection s;
    ASSERT_TRUE(sect::PppoeSection::Decode(block.data(), 68, isNew, s));
    s.user = std::string(31, 'u');
    s.password = "pw";
    Bytes out(68);
    s.Encode(out.data());
    // New layout: the user is at 4..35, here 31 'u' at 4..34 and a terminator at 35, and the
    // password begins at 36.
    if (isNew) {
      EXPECT_EQ(out[4], 'u');
      EXPECT_EQ(out[34], 'u');
      EXPECT_EQ(out[35], 0);
      EXPECT_EQ(out[36], 'p');
    } else {
      // The older layout has 16-byte fields: a longer name is cut to the field.
      EXPECT_EQ(Bytes(out.begin() + 36, out.begin() + 52), Bytes(16, 'u'));
      EXPECT_EQ(out[52], 'p');
      // Bytes 0..35 have no field in the older layout and stay at the zeros decoded.
      EXPECT_EQ(Bytes(out.begin(), out.begin() + 36), Bytes(36, 0));
    }
  }
}

// SECURE layout: maxUsers at 2, names from 8 in 16-byte slots, passwords from 88, one level byte
// per slot from 168 and 4-byte little-endian lifetimes from 176. lifeTime[2] is therefore at 176 +
// 4 × 2 = 184.
TEST(Sections, AccountsFreeSlotsAndLayout) {
  Bytes in = Pattern(196, 11);
  // Puts a terminated "admin" into slot 1's name, 8 + 16 = 24.
  std::memcpy(&in[8 + 16], "admin\0", 6);
  sect::SecureSection s;
  ASSERT_TRUE(sect::SecureSection::Decode(in.data(), 196, s));
  EXPECT_EQ(s.maxUsers, in[2]);
  EXPECT_EQ(s.userName[1], "admin");
  EXPECT_EQ(s.level[4], in[172]);
  EXPECT_EQ(std::uint32_t(s.lifeTime[2]),
            std::uint32_t(in[184] | in[185] << 8 | in[186] << 16 | in[187] << 24));

  // Clearing a name frees its slot. Encode zeroes that slot's name and password but keeps its
  // level and lifetime bytes.
  s.userName[1].clear();  // slot 1 becomes free
  s.userName[0] = "guest";
  s.level[0] = 0;
  // -1 is written as four 0xFF bytes, two's complement little-endian.
  s.lifeTime[0] = -1;
  Bytes out(196);
  s.Encode(out.data());
  EXPECT_EQ(Bytes(out.begin() + 24, out.begin() + 40), Bytes(16, 0));    // name cleared
  EXPECT_EQ(Bytes(out.begin() + 104, out.begin() + 120), Bytes(16, 0));  // password cleared
  EXPECT_EQ(out[169], in[169]);                                          // level kept
  EXPECT_EQ(Bytes(out.begin() + 180, out.begin() + 184), Bytes(in.begin() + 180, in.begin() + 184));
  EXPECT_EQ(out[168], 0);
  EXPECT_EQ(Bytes(out.begin() + 176, out.begin() + 180), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(out.begin() + 173, out.begin() + 176),
            Bytes(in.begin() + 173, in.begin() + 176));  // reserved
}

// SMTP recipients are 48-byte entries from 136. Entries end at 328, where the domain begins, which
// gives four entries: 136, 184, 232 and 280.
TEST(Sections, MailSettingsRecipientsAndFullWidthTexts) {
  Bytes in(440, 0);
  std::memcpy(&in[136 + 48], "B <b@x>", 7);  // entry 1 used, entry 0 empty
  sect::SmtpSection s;
  ASSERT_TRUE(sect::SmtpSection::Decode(in.data(), 440, s));
  EXPECT_EQ(s.mailTo[1], "B <b@x>");
  s.mailTo[3] = "D <d@x>";
  Bytes out(440);
  // mailTo holds an empty entry 0, "B" in entry 1 and "D" in entry 3.
  s.Encode(out.data());
  // The recipients are rewritten from entry 0 on without gaps.
  EXPECT_EQ(sect::ReadText(&out[136], 48), "B <b@x>");
  EXPECT_EQ(sect::ReadText(&out[184], 48), "D <d@x>");
  // After compaction entries 2 and 3 (232..327) are zeroed, so no stale recipient is left behind.
  EXPECT_EQ(Bytes(out.begin() + 232, out.begin() + 328), Bytes(96, 0));

  // Texts that fill their fields to the last byte go back as they came when nobody edits them.
  Bytes full(440, 'z');
  sect::SmtpSection untouched;
  ASSERT_TRUE(sect::SmtpSection::Decode(full.data(), 440, untouched));
  Bytes back(440);
  untouched.Encode(back.data());
  EXPECT_EQ(back, full);

  struct {
    const char* field;
    std::size_t from, to;
    std::function<void(sect::SmtpSection&)> edit;
  } fields[] = {
      {"verify", 4, 5, [](auto& x) { x.smtpVerify = 2; }},
      {"ddns", 5, 6, [](auto& x) { x.ddnsEnable = 1; }},
      {"server", 8, 72, [](auto& x) { x.smtpServer = "smtp"; }},
      {"provider", 88, 104, [](auto& x) { x.ddnsProvider = "dyndns"; }},
      {"ddns user", 104, 120, [](auto& x) { x.ddnsUser = "u"; }},
      {"ddns password", 120, 136, [](auto& x) { x.ddnsPassword = "p"; }},
      {"domain", 328, 376, [](auto& x) { x.ddnsDomain = "cam.example"; }},
      {"smtp user", 376, 408, [](auto& x) { x.smtpUser = "u"; }},
      {"smtp password", 408, 440, [](auto& x) { x.smtpPassword = "p"; }},
  };
  // Each edit must stay inside its own field. Bytes 6..7 and 72..87 are never the target here; 72
  // is where the sender address begins.
  const Bytes pat = Pattern(440, 12);
  for (const auto& f : fields)
    EXPECT_TRUE(AllWithin(ChangedBytes<sect::SmtpSection>(pat, f.edit), f.from, f.to)) << f.field;
}

// The three blocks the sender address may span, zeroed unless a case fills them. Which of them
// gets written depends on the device.
struct MailBlocks {
  Bytes smtp = Bytes(440, 0), system = Bytes(36, 0), sntp = Bytes(36, 0);
};

// 42 characters: the first 15 go in SMTP at 72, a 16-byte field with room for a terminator, and
// the other 27 go into a continuation whose place depends on the variant.
TEST(Sections, SenderAddressContinuationPerVariant) {
  const std::string a42 =
      "abcdefghijklmno"
      "PQRSTUVWXYZ0123456789!@#$%^";  // 15 + 27
  ASSERT_EQ(a42.size(), 42u);
  {  // DVR from "1027": characters 16 on in SNTP +8, its 28th byte zero
    MailBlocks b;
    b.sntp.assign(36, 0x77);
    auto ch = sect::WriteMailFrom(kDvr1027, a42, b.smtp.data(), b.system.data(), b.sntp.data());
    // The returned flags report which blocks were written, here SMTP and SNTP but not SYSTEM.
    EXPECT_TRUE(ch.smtp && ch.sntp && !ch.system);
    EXPECT_EQ(sect::ReadText(&b.smtp[72], 16), a42.substr(0, 15));
    // The 27 remaining characters occupy SNTP 8..34. Byte 35 is zeroed, and byte 7 keeps 0x77, so
    // the write starts exactly at 8.
    EXPECT_EQ(std::string(b.sntp.begin() + 8, b.sntp.begin() + 35), a42.substr(15));
    EXPECT_EQ(b.sntp[35], 0);
    EXPECT_EQ(b.sntp[7], 0x77);
    EXPECT_EQ(sect::ReadMailFrom(kDvr1027, b.smtp.data(), b.system.data(), b.sntp.data()), a42);
    EXPECT_EQ(b.system, Bytes(36, 0));
  }
  {  // K47R from "1003": SYSTEM +4 to +30, +31 to +35 zero
    MailBlocks b;
    b.system.assign(36, 0x55);
    auto ch = sect::WriteMailFrom(kK47R, a42, b.smtp.data(), b.system.data(), b.sntp.data());
    EXPECT_TRUE(ch.smtp && ch.system && !ch.sntp);
    // On K47R the 27 characters sit in SYSTEM 4..30. Bytes 31..35 are zeroed and 0..3 keep their
    // 0x55.
    EXPECT_EQ(std::string(b.system.begin() + 4, b.system.begin() + 31), a42.substr(15));
    EXPECT_EQ(Bytes(b.system.begin() + 31, b.system.end()), Bytes(5, 0));
    EXPECT_EQ(Bytes(b.system.begin(), b.system.begin() + 4), Bytes(4, 0x55));
    EXPECT_EQ(sect::ReadMailFrom(kK47R, b.smtp.data(), b.system.data(), b.sntp.data()), a42);
  }
  {  // K40R from "1003": the continuation stays clear of the title
    // The device name is written first, so the write must leave it readable.
    MailBlocks b;
    sect::SystemSection sys;
    ASSERT_TRUE(sect::SystemSection::Decode(b.system.data(), 36, sys));
    sys.deviceName = "LOBBY";
    sys.Encode(b.system.data());
    sect::WriteMailFrom(kK40R1003, a42, b.smtp.data(), b.system.data(), b.sntp.data());
    // Only 31 characters come back, 15 plus a 16-character continuation, so the longer address is
    // cut short on this variant.
    EXPECT_EQ(sect::ReadMailFrom(kK40R1003, b.smtp.data(), b.system.data(), b.sntp.data()),
              a42.substr(0, 31));
    ASSERT_TRUE(sect::SystemSection::Decode(b.system.data(), 36, sys));
    EXPECT_EQ(sys.deviceName, "LOBBY");
  }
  {  // a 15-character address clears the continuation
    MailBlocks b;
    b.sntp.assign(36, 'q');
    // A 15-character address zeroes all 28 continuation bytes. Otherwise a stale 'q' tail would be
    // appended on the next read.
    sect::WriteMailFrom(kDvr1027, a42.substr(0, 15), b.smtp.data(), b.system.data(), b.sntp.data());
    EXPECT_EQ(Bytes(b.sntp.begin() + 8, b.sntp.end()), Bytes(28, 0));
  }
  {  // older firmware keeps 15 characters and touches nothing else
    MailBlocks b;
    // DvrOld reports only SMTP as written and keeps the first 15 characters.
    auto ch = sect::WriteMailFrom(kDvrOld, a42, b.smtp.data(), b.system.data(), b.sntp.data());
    EXPECT_TRUE(ch.smtp && !ch.sntp && !ch.system);
    EXPECT_EQ(sect::ReadMailFrom(kDvrOld, b.smtp.data(), b.system.data(), b.sntp.data()),
              a42.substr(0, 15));
    EXPECT_EQ(b.sntp, Bytes(36, 0));
  }
  {  // a first part shorter than 15 characters is read without the continuation
    MailBlocks b;
    // "short@x" is terminated within its 16 bytes. The read stops there and ignores "more" at SNTP
    // 8, so a continuation counts only after a full 15-character first part.
    std::memcpy(&b.smtp[72], "short@x", 7);
    std::memcpy(&b.sntp[8], "more", 4);
    EXPECT_EQ(sect::ReadMailFrom(kDvr1027, b.smtp.data(), b.system.data(), b.sntp.data()),
              "short@x");
  }
}

// The zone table has minutes with the sign of the hours (index 18 is -3 h -30 min), index 49 is
// +5:45, index 74 is +13:00, and 75 is refused. stringId is 8448 plus the index.
TEST(Sections, TimeZonesAndTheTimeServerField) {
  struct {
    int index, hours, minutes;
  } zones[] = {{0, -12, 0}, {18, -3, -30}, {49, 5, 45}, {74, 13, 0}};
  for (const auto& z : zones) {
    sect::TimeZone tz;
    ASSERT_TRUE(sect::TimeZoneEntry(z.index, tz));
    EXPECT_EQ(tz.stringId, 8448u + unsigned(z.index));
    EXPECT_EQ(tz.hours, z.hours) << z.index;
    EXPECT_EQ(tz.minutes, z.minutes) << z.index;
  }
  sect::TimeZone tz;
  EXPECT_FALSE(sect::TimeZoneEntry(75, tz));
  // Walks every index below kTimeZoneCount and counts the entries with no offset.
  int greenwich = 0;
  for (int i = 0; i < sect::kTimeZoneCount; ++i) {
    ASSERT_TRUE(sect::TimeZoneEntry(i, tz));
    if (tz.hours == 0 && tz.minutes == 0) ++greenwich;
  }
  EXPECT_EQ(greenwich, 2);  // the two "(GMT)" captions

  // SNTP encode derives the zone bytes from zoneIndex. Hours go at 2 and minutes at 3 as signed
  // bytes (-3 gives 0xFD, -30 gives 0xE2); the index goes at 5, the mode at 6 and the server text
  // at 8..35.
  Bytes in(36, 0);
  sect::SntpSection s;
  ASSERT_TRUE(sect::SntpSection::Decode(in.data(), 36, s));
  s.zoneIndex = 18;
  s.timeMode = 1;
  s.server = "pool.ntp.example";
  Bytes out(36);
  s.Encode(out.data(), kK47R);
  EXPECT_EQ(out[2], std::uint8_t(-3));
  EXPECT_EQ(out[3], std::uint8_t(-30));
  EXPECT_EQ(out[5], 18);
  EXPECT_EQ(out[6], 1);
  EXPECT_EQ(sect::ReadText(&out[8], 28), "pool.ntp.example");
  // On DVRs from "1027" the field belongs to the sender address.
  s.Encode(out.data(), kDvr1027);
  EXPECT_EQ(Bytes(out.begin() + 8, out.end()), Bytes(28, 0));
}

// INF: capability flags are little-endian at 20..23 and the model name at 24..31.
TEST(Sections, InfCapabilityAndModelName) {
  Bytes in = Pattern(44, 13);
  std::memcpy(&in[24], "RVX-5070", 8);
  sect::InfSection s;
  ASSERT_TRUE(sect::InfSection::Decode(in.data(), 44, s));
  EXPECT_EQ(s.capabilityFlags, std::uint32_t(in[20] | in[21] << 8 | in[22] << 16 | in[23] << 24));
  EXPECT_EQ(s.modelName, "RVX-5070");
  Bytes fixed = in;
  // The model field becomes "RVX-507" plus a terminator. A second call finds nothing to change and
  // returns false, and so does a field whose first byte no longer matches.
  EXPECT_TRUE(sect::InfSection::FixRvx507ModelName(fixed.data()));
  EXPECT_EQ(Bytes(fixed.begin() + 24, fixed.begin() + 32),
            (Bytes{'R', 'V', 'X', '-', '5', '0', '7', 0}));
  EXPECT_FALSE(sect::InfSection::FixRvx507ModelName(fixed.data()));
  fixed[24] = 'Q';
  EXPECT_FALSE(sect::InfSection::FixRvx507ModelName(fixed.data()));
  // Bytes outside 24..31 must be untouched by the rewrite.
  for (std::size_t i = 0; i < 44; ++i)
    if (i < 24 || i >= 32) {
      EXPECT_EQ(fixed[i], in[i]) << i;
    }
}

// RS485 on a DVR: one device id byte per channel ending at 27, kinds from 28, protocols from 44,
// and 4-byte little-endian bauds from 60, so baud[1] is at 64.
TEST(Sections, Rs485PerChannelAndK40RNames) {
  Bytes in = Pattern(124, 14);
  sect::Rs485Section s;
  ASSERT_TRUE(sect::Rs485Section::Decode(in.data(), 124, kDvrOld, s));
  EXPECT_EQ(s.deviceId[15], in[27]);
  EXPECT_EQ(s.kind[0], in[28]);
  EXPECT_EQ(s.protocol[3], in[47]);
  EXPECT_EQ(s.baud[1], std::uint32_t(in[64] | in[65] << 8 | in[66] << 16 | in[67] << 24));
  struct {
    std::uint8_t kind, protocol, type;
  } types[] = {{1, 1, 18}, {1, 0, 11}, {0, 1, 0}, {0, 0, 0}, {2, 1, 0}};
  // DeviceType(2) reads kind and protocol of channel 2: kind 1 gives 18 with protocol 1 and 11
  // with protocol 0, and the other combinations listed give 0.
  for (const auto& t : types) {
    s.kind[2] = t.kind;
    s.protocol[2] = t.protocol;
    EXPECT_EQ(s.DeviceType(2), t.type);
  }

  // K40R from "1010": names of fewer than 4 characters; a longer name leaves its field empty.
  ASSERT_TRUE(sect::Rs485Section::Decode(in.data(), 124, kK40R1010, s));
  s.channelName1 = "CH1";
  s.channelName2 = "DOOR";
  Bytes out(124);
  s.Encode(out.data(), kK40R1010);
  EXPECT_EQ(Bytes(out.begin() + 44, out.begin() + 52), (Bytes{'C', 'H', '1', 0, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(out.begin() + 52, out.begin() + 60), Bytes(8, 0));
  // Every byte outside the two name fields must keep its decoded value.
  for (std::size_t i = 0; i < 124; ++i)
    if (i < 44 || i >= 60) {
      EXPECT_EQ(out[i], in[i]) << i;
    }
}

TEST(Sections, AlarmFormsAndDurations) {
  Bytes in = Pattern(24, 15);
  sect::AlarmSection s;
  // The same pattern decodes differently per device. On DvrOld byte 9 belongs to inputType[1], so
  // videoSource cannot reach it.
  ASSERT_TRUE(sect::AlarmSection::Decode(in.data(), 24, kDvrOld, s));
  s.inputType[1] = 2;
  s.videoSource = 0x0C;
  Bytes out(24);
  s.Encode(out.data(), kDvrOld);
  EXPECT_EQ(out[9], 2);  // on a DVR byte 9 is channel 2's input type
  ASSERT_TRUE(sect::AlarmSection::Decode(in.data(), 24, kK40R1010, s));
  s.videoSource = 0x0C;
  // 1800 is 0x0708, written little-endian as 0x08 at 6 and 0x07 at 7.
  s.duration = 1800;
  s.Encode(out.data(), kK40R1010);
  EXPECT_EQ(out[9], 0x0C);
  EXPECT_EQ(out[6], 0x08);
  EXPECT_EQ(out[7], 0x07);
  // Besides the duration and byte 9, the K40R encode keeps every byte from 8 on.
  for (std::size_t i = 8; i < 24; ++i)
    if (i != 9) {
      EXPECT_EQ(out[i], in[i]) << i;
    }
  ASSERT_TRUE(sect::AlarmSection::Decode(in.data(), 24, kK47R, s));
  s.videoSource = 0xFF;
  s.Encode(out.data(), kK47R);
  EXPECT_EQ(out[9], in[9]);  // reserved on other video servers

  // The duration list differs per device. On K47R 3 s is choice 0, 65535 s is choice 5 and 5 s
  // gives 0; on DvrOld 40 s is choice 3 and 3 s is choice 0.
  struct {
    Device d;
    std::uint16_t seconds;
    int choice;
  } durations[] = {
      {kK47R, 3, 0}, {kK47R, 65535, 5}, {kK47R, 5, 0}, {kDvrOld, 40, 3}, {kDvrOld, 3, 0}};
  for (const auto& c : durations)
    EXPECT_EQ(sect::AlarmSection::DurationChoice(c.d, c.seconds), c.choice);
  EXPECT_EQ(sect::AlarmSection::DurationOfChoice(kK47R, 4), 1800);
  // Choices outside the list still give a duration: 3 s on K47R and 5 s on DvrOld, the latter also
  // for -1.
  EXPECT_EQ(sect::AlarmSection::DurationOfChoice(kK47R, 6), 3);
  EXPECT_EQ(sect::AlarmSection::DurationOfChoice(kDvrOld, 4), 5);
  EXPECT_EQ(sect::AlarmSection::DurationOfChoice(kDvrOld, -1), 5);
}

// DVRLIVE keeps per-channel arrays of 16 bytes. Titles span 116..211, 6 bytes × 16, and detection
// areas span 388..771, 24 bytes × 16. Flipping bit 0 guarantees the edited byte differs from the
// pattern.
TEST(Sections, CameraDetectionAreaAndRecording) {
  Bytes in = Pattern(772, 16);
  struct {
    const char* field;
    std::size_t from, to;
    std::function<void(sect::DvrLiveSection&)> edit;
  } fields[] = {
      {"brightness", 4, 20, [](auto& s) { s.brightness[15] ^= 1; }},
      {"contrast", 20, 36, [](auto& s) { s.contrast[0] ^= 1; }},
      {"hue", 36, 52, [](auto& s) { s.hue[1] ^= 1; }},
      {"saturation", 52, 68, [](auto& s) { s.saturation[2] ^= 1; }},
      {"covert", 84, 100, [](auto& s) { s.covert[3] ^= 1; }},
      {"title", 116, 212, [](auto& s) { s.title[15] = "CAM16"; }},
      {"detect", 308, 324, [](auto& s) { s.detect[4] ^= 1; }},
      {"LS", 324, 340, [](auto& s) { s.ls[5] ^= 1; }},
      {"SS", 340, 356, [](auto& s) { s.ss[6] ^= 1; }},
      {"TS", 356, 372, [](auto& s) { s.ts[7] ^= 1; }},
      {"RE", 372, 388, [](auto& s) { s.re[8] ^= 1; }},
      {"area", 388, 772, [](auto& s) { s.area[15][23] ^= 1; }},
  };
  for (const auto& f : fields)
    EXPECT_TRUE(AllWithin(ChangedBytes<sect::DvrLiveSection>(in, f.edit), f.from, f.to)) << f.field;

  sect::DvrLiveSection s;
  // Byte 308 is channel 0's detect flag. The stored value 7 reads as off but is kept as 7 for the
  // encode.
  in[308] = 7;
  ASSERT_TRUE(sect::DvrLiveSection::Decode(in.data(), 772, s));
  EXPECT_FALSE(s.DetectOn(0));  // other values show as OFF and stay stored
  EXPECT_EQ(s.detect[0], 7);

  // Each area mask is 12 rows of 2 bytes. Columns 8..15 use byte 2×row and columns 0..7 use byte
  // 2×row+1, at bit column mod 8. Example: row 11, column 15 gives byte 22, bit 0x80.
  struct {
    int row, column;
    std::size_t byte;
    std::uint8_t bit;
  } cells[] = {{0, 0, 1, 0x01}, {0, 8, 0, 0x01}, {11, 15, 22, 0x80}, {3, 7, 7, 0x80}};
  for (const auto& c : cells) {
    std::uint8_t mask[24] = {};
    sect::DvrLiveSection::SetAreaCell(mask, c.row, c.column, true);
    for (std::size_t i = 0; i < 24; ++i)
      EXPECT_EQ(mask[i], i == c.byte ? c.bit : 0) << c.row << "," << c.column;
    EXPECT_TRUE(sect::DvrLiveSection::AreaCell(mask, c.row, c.column));
    sect::DvrLiveSection::SetAreaCell(mask, c.row, c.column, false);
    EXPECT_FALSE(sect::DvrLiveSection::AreaCell(mask, c.row, c.column));
  }

  // DVRREC: recordEnable from 20, timer days ending at 93, 2-byte little-endian start words from
  // 94 and end words from 108, so timerEnd[6] is at 120.
  Bytes rec = Pattern(132, 17);
  sect::DvrRecSection r;
  ASSERT_TRUE(sect::DvrRecSection::Decode(rec.data(), 132, r));
  EXPECT_EQ(r.recordEnable[0], rec[20]);
  EXPECT_EQ(r.timerDay[6], rec[93]);
  r.timerStart[0] = sect::DvrRecSection::TimeWord(23, 59);
  r.timerEnd[6] = sect::DvrRecSection::TimeWord(0, 1);
  Bytes out(132);
  r.Encode(out.data());
  // TimeWord(23, 59) is 0x173B, minutes in the low byte, written as 0x3B then 0x17.
  EXPECT_EQ(out[94], 0x3B);
  EXPECT_EQ(out[95], 0x17);
  EXPECT_EQ(out[120], 0x01);
  EXPECT_EQ(out[121], 0x00);
  // Spot checks at the edges of the section and its fields must keep their pattern bytes.
  for (std::size_t i : {0u, 19u, 36u, 86u, 122u, 131u}) EXPECT_EQ(out[i], rec[i]) << i;
}

// PERI: models at 2..3, 4-byte little-endian bauds from 4 and ids at 12..13, with 14..15 kept as
// decoded.
TEST(Sections, PeripheralsOnlineUsersAndBaudRates) {
  Bytes in = Pattern(16, 18);
  sect::PeriSection p;
  ASSERT_TRUE(sect::PeriSection::Decode(in.data(), 16, p));
  p.model[1] = 25;
  p.baud[0] = sect::BaudOfChoice(6);
  p.id[1] = 9;
  Bytes out(16);
  p.Encode(out.data());
  EXPECT_EQ(out[3], 25);
  // BaudOfChoice(6) is 115200, which is 0x0001C200, written low byte first.
  EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 8), (Bytes{0x00, 0xC2, 0x01, 0x00}));
  EXPECT_EQ(out[13], 9);
  EXPECT_EQ(Bytes(out.begin() + 14, out.end()), Bytes(in.begin() + 14, in.end()));
  EXPECT_EQ(sect::BaudChoice(9600), 2);
  // The reverse mapping: 9600 is choice 2 and 1200 is choice 0, while BaudOfChoice(7) gives 2400.
  EXPECT_EQ(sect::BaudChoice(1200), 0);
  EXPECT_EQ(sect::BaudOfChoice(7), 2400u);

  // A 50-byte reply is shorter than the section. Record 0 is empty, and record 1 at 24 carries a
  // name, its first IPv4 octet at +16, its level at +20 and its resolution at +22.
  Bytes online(50, 0);
  std::memcpy(&online[24], "viewer", 6);
  online[24 + 16] = 10;
  online[24 + 20] = 20;
  online[24 + 22] = 1;
  sect::OnlineSection o;
  ASSERT_TRUE(sect::OnlineSection::Decode(online.data(), online.size(), o));
  EXPECT_TRUE(o.users[0].user.empty());
  EXPECT_EQ(o.users[1].user, "viewer");
  EXPECT_EQ(o.users[1].ip[0], 10);
  EXPECT_EQ(o.users[1].level, 20);
  EXPECT_EQ(o.users[1].resolution, 1);
  // raw pads past the reply with zeros.
  EXPECT_EQ(o.raw[60], 0);  // beyond the reply: zero
  // Unlike the configuration sections, ONLINE accepts a longer reply and keeps its first 240
  // bytes, so record 9's name is 16 'x'.
  Bytes tooLong(300, 'x');
  ASSERT_TRUE(sect::OnlineSection::Decode(tooLong.data(), tooLong.size(), o));
  EXPECT_EQ(o.users[9].user, std::string(16, 'x'));
}

// An ONLINE record: name at +0 (16 bytes, no terminator needed), IPv4 at +16 first octet
// first, then level, channel, resolution and quality codes; record i at 24 i.
TEST(Sections, OnlineRecordFieldsAtTheirOffsets) {
  // Each case names one record and sets one field byte in it, so a wrong record stride or field
  // offset shows as a wrong value.
  struct Case {
    std::size_t record, offset;
    std::uint8_t value;
    std::function<std::uint8_t(const sect::OnlineUser&)> field;
  } cases[] = {{0, 16, 192, [](const sect::OnlineUser& u) { return u.ip[0]; }},
               {1, 17, 168, [](const sect::OnlineUser& u) { return u.ip[1]; }},
               {2, 18, 7, [](const sect::OnlineUser& u) { return u.ip[2]; }},
               {3, 19, 254, [](const sect::OnlineUser& u) { return u.ip[3]; }},
               {4, 20, 30, [](const sect::OnlineUser& u) { return u.level; }},
               {5, 21, 12, [](const sect::OnlineUser& u) { return u.channel; }},
               {8, 22, 2, [](const sect::OnlineUser& u) { return u.resolution; }},
               {9, 23, 1, [](const sect::OnlineUser& u) { return u.quality; }}};
  for (const Case& c : cases) {
    Bytes in(240, 0);
    // Records are 24 bytes apart: record 9 starts at 216, the last within 240 bytes.
    const std::size_t at = 24 * c.record;
    std::memcpy(&in[at], "operator", 8);
    in[at + c.offset] = c.value;
    sect::OnlineSection o;
    ASSERT_TRUE(sect::OnlineSection::Decode(in.data(), in.size(), o));
    for (std::size_t i = 0; i < sect::OnlineSection::kRecords; ++i) {
      EXPECT_EQ(o.users[i].user, i == c.record ? "operator" : "") << c.record << "+" << c.offset;
    }
    EXPECT_EQ(c.field(o.users[c.record]), c.value) << c.record << "+" << c.offset;
    // raw keeps the whole reply as received.
    EXPECT_EQ(Bytes(o.raw.begin(), o.raw.end()), in);
  }
  // A name of all 16 bytes ends at the IPv4 field.
  Bytes full(240, 0);
  std::memset(full.data(), 'n', 16);
  full[16] = '!';
  sect::OnlineSection o;
  ASSERT_TRUE(sect::OnlineSection::Decode(full.data(), full.size(), o));
  EXPECT_EQ(o.users[0].user, std::string(16, 'n'));
  EXPECT_EQ(o.users[0].ip[0], '!');
  // No reply at all: every record unused.
  ASSERT_TRUE(sect::OnlineSection::Decode(nullptr, 0, o));
  for (const sect::OnlineUser& u : o.users) EXPECT_TRUE(u.user.empty());
  EXPECT_FALSE(sect::OnlineSection::Decode(nullptr, 10, o));
}

// The reply to ALL, split by the transport, gives blocks these layouts read correctly.
TEST(Sections, AllReplyScattersIntoReadableBlocksForBothDeviceKinds) {
  // The fixed part is 1120 bytes plus PERI (16) on a video server, and 1120 plus DVRLIVE (772), 20
  // more bytes and DVRREC (132) on a DVR. ONLINE follows it; 48 bytes here give two records.
  struct {
    bool videoServer;
    std::size_t fixed;  // ONLINE follows
  } kinds[] = {{true, 1136}, {false, 2044}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.videoServer ? "video server" : "DVR");
    Bytes reply = Pattern(k.fixed + 48, 19);
    // A recognisable FTP port and, behind the fixed part, one online user.
    std::memcpy(&reply[716 + 100], "\x15\x00", 2);
    std::memcpy(&reply[k.fixed], "op\0", 3);
    // Every option below SYSCFG_ALL gets its own zeroed block of its section size, and out points
    // at each. The split copies into these blocks.
    std::vector<Bytes> blocks(SYSCFG_OPTION_COUNT);
    SysCfgBlocks out;
    for (int o = 0; o < SYSCFG_ALL; ++o) {
      blocks[o].assign(SysCfgSectionSizes[o], 0);
      out.section[o] = blocks[o].data();
    }
    ASSERT_TRUE(SplitSysCfgAll(reply.data(), reply.size(), k.videoServer, out));
    sect::FtpSection ftp;
    ASSERT_TRUE(sect::FtpSection::Decode(blocks[SYSCFG_FTP].data(), 104, ftp));
    EXPECT_EQ(ftp.port, 21);
    sect::OnlineSection online;
    ASSERT_TRUE(sect::OnlineSection::Decode(blocks[SYSCFG_ONLINE].data(), 240, online));
    EXPECT_EQ(online.users[0].user, "op");
    if (k.videoServer) {
      sect::PeriSection peri;
      ASSERT_TRUE(sect::PeriSection::Decode(blocks[SYSCFG_PERI].data(), 16, peri));
      EXPECT_EQ(peri.model[0], reply[1120 + 2]);
    } else {
      sect::DvrLiveSection live;
      ASSERT_TRUE(sect::DvrLiveSection::Decode(blocks[SYSCFG_DVRLIVE].data(), 772, live));
      EXPECT_EQ(live.brightness[0], reply[1120 + 4]);
      sect::DvrRecSection rec;
      ASSERT_TRUE(sect::DvrRecSection::Decode(blocks[SYSCFG_DVRREC].data(), 132, rec));
      // DVRREC starts at 1120 + 772 + 20, and recordEnable[0] is another 20 bytes in.
      EXPECT_EQ(rec.recordEnable[0], reply[1120 + 772 + 20 + 20]);
    }
  }
}

}  // namespace
