// Byte layouts of the discovery datagrams and of IPRecord.dat.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "session/DiscoveryPacket.h"
#include "session/IPRecordFile.h"

namespace {

// Reads the 32-bit value at p through ByteReader, in the byte order the record writer uses. At
// offset 396 it gives back the port -5.
std::uint32_t Le32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  plat::ByteReader(p, 4).U32(v);
  return v;
}

TEST(DiscoveryPacket, SettingsRequestLaysEveryFieldAtItsOffset) {
  DiscoverySettings s{"00:1a:2B:3c:4D:5e", "admin",       "secret",  "192.168.1.10",
                      "255.255.255.0",     "192.168.1.1", "8.8.4.4", 8080};
  DiscoveryPacket p;
  ASSERT_TRUE(BuildSettingsRequest(false, s, p));
  std::uint8_t b[kDiscoveryPacketSize];
  // Pre-filled with 0xEE, so that any byte the serializer leaves unwritten would fail a check.
  std::memset(b, 0xEE, sizeof b);
  SerializeDiscoveryPacket(p, b);
  EXPECT_EQ(kDiscoveryPacketSize, 76u);
  // The command text is zero-padded to its 16-byte field.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 16),
            std::string("ZQ_SET_IP\0\0\0\0\0\0\0", 16));
  // Byte 16 holds the request kind: 2 for a settings request, 3 for a reset, 1 for a search.
  EXPECT_EQ(b[16], 2);
  // The mixed-case MAC text becomes six bytes at offsets 18 to 23.
  const std::uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ(std::memcmp(b + 18, mac, 6), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 24), 16),
            std::string("admin\0\0\0\0\0\0\0\0\0\0\0", 16));
  // The password lies in the 16-byte field from offset 40. The check stops at its zero terminator.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 40), 7), std::string("secret\0", 7));
  // Address, mask, gateway and DNS server follow from offset 56, four bytes each, in that order.
  const std::uint8_t addresses[16] = {192, 168, 1, 10, 255, 255, 255, 0,
                                      192, 168, 1, 1,  8,   8,   4,   4};
  EXPECT_EQ(std::memcmp(b + 56, addresses, 16), 0);
  // The port is a four-byte field at offset 72. 8080 is 0x1F90, so its low byte 0x90 comes first,
  // then 0x1F, then two zero bytes.
  EXPECT_EQ(b[72], 0x90);  // 8080 little-endian
  EXPECT_EQ(b[73], 0x1F);
  EXPECT_EQ(b[74], 0);
  EXPECT_EQ(b[75], 0);

  // b is not refilled, so the shorter command text shows that the serializer rewrites the zero
  // padding.
  ASSERT_TRUE(BuildSettingsRequest(true, s, p));
  SerializeDiscoveryPacket(p, b);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 9), std::string("ZQ_RESET\0", 9));
  EXPECT_EQ(b[16], 3);
}

TEST(DiscoveryPacket, SearchRequestCarriesOnlyOurAddressAndPort) {
  std::uint8_t b[kDiscoveryPacketSize];
  SerializeDiscoveryPacket(BuildSearchRequest("10.1.2.3"), b);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 10), std::string("ZQ_SEARCH\0", 10));
  EXPECT_EQ(b[16], 1);
  // Everything from byte 17 up to the address (type, MAC, user and password) stays zero in a
  // search.
  for (std::size_t i = 17; i < 56; ++i) EXPECT_EQ(b[i], 0) << i;
  const std::uint8_t ip[4] = {10, 1, 2, 3};
  EXPECT_EQ(std::memcmp(b + 56, ip, 4), 0);
  for (std::size_t i = 60; i < 72; ++i) EXPECT_EQ(b[i], 0) << i;
  // Bytes 72 and 73 joined low byte first give port 3333.
  EXPECT_EQ(b[72] | b[73] << 8, 3333);
}

TEST(DiscoveryPacket, RepliesShorterThanTheLayoutAreRefusedAndTypesFollowTheTable) {
  std::uint8_t b[kDiscoveryPacketSize] = {};
  DiscoveryReply r;
  // One byte short of the 76-byte layout is refused, and so is a null buffer even with the full
  // length.
  EXPECT_FALSE(ParseDiscoveryReply(b, 75, r));
  EXPECT_FALSE(ParseDiscoveryReply(nullptr, 76, r));

  const std::uint8_t mac[6] = {0xDE, 0xAD, 0x00, 0x0F, 0xA1, 0x07};
  std::memcpy(b + 18, mac, 6);
  const std::uint8_t addresses[16] = {172, 16, 0, 9, 255, 255, 0, 0, 172, 16, 0, 1, 1, 1, 1, 1};
  std::memcpy(b + 56, addresses, 16);
  // With 0x00 in byte 73, the reply's port reads 0x50, which is 80.
  b[72] = 0x50;
  struct Case {
    std::uint8_t type;
    std::uint8_t stored;
    const char* name;
    bool changeable;
  } cases[] = {
      {50, 50, "Video Server", true},        {83, 83, "4CH MPEG4 DVR", true},
      {85, 85, "8CH MPEG4 DVR", true},       {87, 87, "16CH MPEG4 DVR", true},
      {114, 114, "4CH NETWORK DVR", false},  {118, 118, "9CH NETWORK DMR", false},
      {119, 119, "16CH NETWORK DMR", false}, {132, 132, "4CH NETWORK MPEG2 DVR", false},
      {200, 50, "Video Server", true},       {0, 50, "Video Server", true},
  };
  for (const Case& c : cases) {
    b[17] = c.type;
    ASSERT_TRUE(ParseDiscoveryReply(b, sizeof b, r));
    EXPECT_EQ(r.type, c.stored) << int(c.type);
    EXPECT_STREQ(DiscoveryDeviceName(r.type), c.name) << int(c.type);
    EXPECT_EQ(DiscoveryDeviceMayBeChanged(r.type), c.changeable) << int(c.type);
  }
  // r still holds the last parsed case. The MAC is printed in lower-case hex with colons, and the
  // addresses are printed as dotted text.
  EXPECT_EQ(r.mac, "de:ad:00:0f:a1:07");
  EXPECT_EQ(r.ip, "172.16.0.9");
  EXPECT_EQ(r.netMask, "255.255.0.0");
  EXPECT_EQ(r.gateway, "172.16.0.1");
  EXPECT_EQ(r.dns, "1.1.1.1");
  EXPECT_EQ(r.port, 80u);
  // macByte5 and macByte6 are the fifth and sixth MAC bytes, 0xA1 and 0x07.
  EXPECT_EQ(r.macByte5, 0xA1);
  EXPECT_EQ(r.macByte6, 0x07);
}

TEST(DiscoveryPacket, AddressAndMacTextsThatDoNotFitAreRefused) {
  struct Case {
    const char* text;
    bool ok;
    std::uint8_t bytes[4];
  } dotted[] = {
      {"192.168.1.10", true, {192, 168, 1, 10}},
      {"300.1.2.3", true, {44, 1, 2, 3}},
      {"10.0", true, {10, 0, 0, 0}},
      {"", true, {0, 0, 0, 0}},
      {"1.2.3.4.5", false, {}},
      {"a.b.c.d", true, {0, 0, 0, 0}},
  };
  for (const auto& c : dotted) {
    // Pre-filled with 9s, so that a byte left unwritten would show in the comparison.
    std::uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(DottedTextToBytes(c.text, out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::memcmp(out, c.bytes, 4), 0) << c.text;
    }
  }
  struct MacCase {
    const char* text;
    bool ok;
  } macs[] = {{"00:11:22:33:aa:BB", true},  {"001122334455", true},
              {"00:11:22:33:aa", false},    {"00:11:22:33:aa:bb:cc", false},
              {"00:11:22:33:aa:bg", false}, {"", false},
              {"0011223344556", false}};
  for (const auto& c : macs) {
    std::uint8_t out[6] = {};
    EXPECT_EQ(DiscoveryMacToBytes(c.text, out), c.ok) << c.text;
  }
  DiscoveryPacket p;
  // BuildSettingsRequest fails when the MAC text has only five groups, or when an address text has
  // five parts.
  EXPECT_FALSE(
      BuildSettingsRequest(false, {"00:11:22:33:44", "u", "p", "1.2.3.4", "", "", "", 80}, p));
  EXPECT_FALSE(
      BuildSettingsRequest(false, {"001122334455", "u", "p", "1.2.3.4.5", "", "", "", 80}, p));
}

TEST(IPRecordFile, RecordLayoutIsByteExact) {
  // The 200-character comment is longer than its field can hold, and the negative port checks that
  // the value is signed.
  IPRecordEntry e{"admin", "recorder.local", std::string(200, 'c'), -5};
  std::uint8_t r[kIPRecordSize];
  std::memset(r, 0xEE, sizeof r);
  SerializeIPRecord(e, r);
  // Each 400-byte record holds a check value followed by a 128-byte text field, three times (user,
  // host, comment), then the 32-bit port at 396.
  EXPECT_EQ(kIPRecordSize, 400u);
  EXPECT_EQ(Le32(r + 0), 0x12121212u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r + 4)), "admin");
  EXPECT_EQ(Le32(r + 132), 0x4C4C4C4Cu);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r + 136)), "recorder.local");
  EXPECT_EQ(Le32(r + 264), 0x8A8A8A8Au);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r + 268)),
            std::string(127, 'c'));  // cut, then a zero
  EXPECT_EQ(r[395], 0);
  EXPECT_EQ(static_cast<std::int32_t>(Le32(r + 396)), -5);
  // After "admin" and its zero, the rest of the user field is zero, not the 0xEE fill.
  for (std::size_t i = 4 + 5; i < 132; ++i) EXPECT_EQ(r[i], 0) << i;

  std::vector<IPRecordEntry> back;
  ASSERT_TRUE(ParseIPRecords(r, sizeof r, back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].comment, std::string(127, 'c'));
  EXPECT_EQ(back[0].port, -5);
}

TEST(IPRecordFile, WrongCheckCodesRefuseTheWholeFileAndRemaindersAreIgnored) {
  std::vector<std::uint8_t> bytes =
      SerializeIPRecords({{"a", "1.1.1.1", "", 80}, {"b", "2.2.2.2", "x", 81}});
  // Two records take 800 bytes. The 200 extra bytes are less than a record and are ignored.
  bytes.resize(1000, 0x55);
  std::vector<IPRecordEntry> out;
  ASSERT_TRUE(ParseIPRecords(bytes.data(), bytes.size(), out));
  EXPECT_EQ(out.size(), 2u);
  for (std::size_t offset : {0u, 132u, 264u}) {
    std::vector<std::uint8_t> bad = bytes;
    // Flipping a bit in any check value of the second record fails the whole parse and leaves out
    // empty, even though the earlier parse had filled it.
    bad[400 + offset] ^= 1;  // the second record
    EXPECT_FALSE(ParseIPRecords(bad.data(), bad.size(), out)) << offset;
    EXPECT_TRUE(out.empty());
  }
  // A text field without its zero gives 127 characters and never reads into the next field.
  std::vector<std::uint8_t> full = SerializeIPRecords({{"", "", "", 1}});
  // All 128 bytes of the user field are filled with no zero, so the parser keeps 127 of them.
  std::memset(full.data() + 4, 'u', 128);
  ASSERT_TRUE(ParseIPRecords(full.data(), full.size(), out));
  EXPECT_EQ(out[0].user, std::string(127, 'u'));
}

TEST(IPRecordFile, ATextStillAsReadGoesBackWithItsWholeField) {
  // Bytes that are no UTF-8, bytes after a field's zero, and a field without a zero.
  std::vector<std::uint8_t> read = SerializeIPRecords({{"caf\xe9", "h\xf4te", "", 8080}});
  // Byte 9 is the one after "caf\xe9" and its zero, so it changes stored bytes without changing
  // the text read back.
  read[4 + 5] = 0x7F;                              // after the user name's zero
  // Offset 136 + 16 lies past "h\xf4te" and its zero, in the unused part of the address field.
  std::memset(read.data() + 136 + 16, 0xA5, 100);  // after the address's zero
  std::memset(read.data() + 268, 0xE9, 128);       // the comment fills its field
  std::vector<IPRecordEntry> entries;
  ASSERT_TRUE(ParseIPRecords(read.data(), read.size(), entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].user, "caf\xe9");
  EXPECT_EQ(entries[0].comment, std::string(127, '\xe9'));
  // Entries that are not changed are written back byte for byte, including the bytes past each
  // zero.
  EXPECT_EQ(SerializeIPRecords(entries), read);

  // A changed text is written afresh, the rest of its field zero; the others stay as read.
  IPRecordEntry changed = entries[0];
  changed.ip = "10.0.0.1";
  changed.port = 81;
  std::vector<std::uint8_t> expected = read;
  std::memset(expected.data() + 136, 0, 128);
  std::memcpy(expected.data() + 136, "10.0.0.1", 8);
  // Only the low two port bytes change: 8080 already has zero in bytes 398 and 399, and 81 fits in
  // one byte.
  expected[396] = 81;
  expected[397] = 0;
  EXPECT_EQ(SerializeIPRecords({changed}), expected);
  // The values compare equal whatever bytes they were read from.
  EXPECT_EQ(entries[0], (IPRecordEntry{"caf\xe9", "h\xf4te", std::string(127, '\xe9'), 8080}));
}

}  // namespace
