/*
 * Tests the client's system-configuration exchange against a fake recorder: the fixed layout of
 * the all-in-one reply and how SplitSysCfgAll cuts it, fetches of a single section and their size
 * checks, the all-in-one layout that model and firmware choose, sending a section back only after
 * it was fetched under the current login, and the INF capability word. The fixture tests run on
 * RecorderFixture with a session in use. SetModel keeps the fake recorder's identity and the
 * client's stored identity in step, so both sides pick the same layout. Many cases fill a block
 * with a marker byte first, so that a refused reply can be shown to have written nothing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "session/Login.h"
#include "session/RecorderIdentityStore.h"
#include "session/SysCfg.h"
#include "session_fixture.h"
#include "tests/support/TestSession.h"

namespace {

// Takes exactly n bytes, embedded zeros included, so gtest compares and prints a whole block as
// one value.
std::string ByteString(const std::uint8_t* p, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Byte i is (seed*13 + i*7) & 0xFF; seed 5 gives 65, 72, 79, and so on. Different seeds therefore
// tell sections apart.
std::string Pattern(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((seed * 13 + i * 7) & 0xFF);
  return s;
}

}  // namespace

// Walks the client's row tables for both layouts (vs true and false) and requires each row to
// start where the one before ended and to be its option's section size.
TEST(SysCfgLayout, SizesAndOffsets) {
  // Each layout is contiguous and its fixed part ends where ONLINE begins.
  for (bool vs : {true, false}) {
    std::size_t count = 0;
    const SysCfgAllRow* rows = SysCfgAllLayout(vs, count);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(rows[i].offset, offset) << SysCfgOptionNames[rows[i].option];
      EXPECT_EQ(rows[i].size, SysCfgSectionSizes[rows[i].option]);
      offset += rows[i].size;
    }
    // The sum of the rows is the fixed part that comes before ONLINE.
    EXPECT_EQ(offset, vs ? kSysCfgAllFixedVideoServer : kSysCfgAllFixedDvr);
  }
  // The client's sizes match the recorder's own table, name by name.
  for (unsigned o = 0; o < SYSCFG_ALL; ++o) {
    // Each option's size is looked up in the fake recorder's table by the option's name.
    EXPECT_EQ(SysCfgSectionSizes[o], fake::FakeRecorder::SectionSize(SysCfgOptionNames[o]))
        << SysCfgOptionNames[o];
  }
  // With ONLINE at its 240 bytes this makes the fixed DVR part 2044, the ONLINE offset that the
  // long layout uses below.
  EXPECT_EQ(kSysCfgAllFixedDvr + kSysCfgOnlineMax, 2284u);
}

TEST(SysCfgLayout, SplitRefusesAShortReplyAndBoundsOnline) {
  // The fixed video-server part plus 241 bytes of 0x11, one byte more than ONLINE's 240.
  std::vector<std::uint8_t> reply(kSysCfgAllFixedVideoServer + 241, 0x11);
  std::uint8_t peri[16];
  std::uint8_t online[240];
  std::memset(peri, 0x77, sizeof peri);
  std::memset(online, 0x77, sizeof online);
  SysCfgBlocks blocks;
  blocks.section[SYSCFG_PERI] = peri;
  blocks.section[SYSCFG_ONLINE] = online;
  // A length one byte short of the fixed part fails before any copy. The 0x77 fill shows that
  // neither PERI nor ONLINE was touched.
  EXPECT_FALSE(SplitSysCfgAll(reply.data(), kSysCfgAllFixedVideoServer - 1, true, blocks));
  EXPECT_EQ(peri[0], 0x77);
  EXPECT_EQ(online[0], 0x77);
  // A rest longer than 240 bytes leaves ONLINE all zero.
  EXPECT_TRUE(SplitSysCfgAll(reply.data(), reply.size(), true, blocks));
  EXPECT_EQ(peri[15], 0x11);
  EXPECT_EQ(std::string(240, '\0'), ByteString(online, 240));
}

class SysCfgTest : public RecorderFixture {
 protected:
  void SetUp() override {
    RecorderFixture::SetUp();
    UseSession();
  }
  // Both sides are updated, so the layout of the recorder's reply and the layout the client
  // expects follow the same model and firmware.
  void SetModel(const std::string& model, const std::string& firmware) {
    fake::Identity id = recorder_.GetIdentity();
    id.productId = model;
    id.firmware = firmware;
    recorder_.SetIdentity(id);
    RecorderIdentityStore(*app_).SetProductID(model);
    RecorderIdentityStore(*app_).SetFWVersion(firmware);
  }
};

// Each row pairs an option with the block it fills. For PPPOE that block is SysCfg_PPPOE_New.
TEST_F(SysCfgTest, EverySingleSectionArrivesWhole) {
  struct Row {
    SysCfgOption option;
    std::uint8_t* block;
  } rows[] = {
      {SYSCFG_INF, app_->SysCfg_INF},         {SYSCFG_IP, app_->SysCfg_IP},
      {SYSCFG_SECURE, app_->SysCfg_SECURE},   {SYSCFG_DNS, app_->SysCfg_DNS},
      {SYSCFG_SMTP, app_->SysCfg_SMTP},       {SYSCFG_FTP, app_->SysCfg_FTP},
      {SYSCFG_PPPOE, app_->SysCfg_PPPOE_New}, {SYSCFG_SYSTEM, app_->SysCfg_SYSTEM},
      {SYSCFG_SNTP, app_->SysCfg_SNTP},       {SYSCFG_IMG, app_->SysCfg_IMG},
      {SYSCFG_RS485, app_->SysCfg_RS485},     {SYSCFG_ALARM, app_->SysCfg_ALARM},
      {SYSCFG_ONLINE, app_->SysCfg_ONLINE},   {SYSCFG_DVRLIVE, app_->SysCfg_DVRLIVE},
      {SYSCFG_DVROSD, app_->SysCfg_DVROSD},   {SYSCFG_DVRREC, app_->SysCfg_DVRREC},
      {SYSCFG_PERI, app_->SysCfg_PERI},
  };
  for (const Row& r : rows) {
    const std::size_t size = SysCfgSectionSizes[r.option];
    // The fetch asks for exactly the section's size; a result of 1 means success.
    ASSERT_EQ(GetSysCfgSection(r.option, r.block, static_cast<std::uint32_t>(size)), 1)
        << SysCfgOptionNames[r.option];
    EXPECT_EQ(ByteString(r.block, size), recorder_.Section(SysCfgOptionNames[r.option]))
        << SysCfgOptionNames[r.option];
    // The last request must carry the Option, the Size and the session's Cookie, in that order.
    const auto req = recorder_.Requests().back();
    EXPECT_EQ(req.target(), std::string("/GetSysCfg.cgi?Option=") + SysCfgOptionNames[r.option] +
                                "&Size=" + std::to_string(size) +
                                "&Cookie=" + recorder_.GetIdentity().sessionId);
  }
}

// K41R with firmware 1052 picks the long layout, which holds DVRREC. Split replies and replies
// dripped in small pieces must each reassemble whole.
TEST_F(SysCfgTest, SegmentedRepliesArriveWhole) {
  SetModel("K41R", "1052");
  recorder_.SetSplitReplies(true);
  ASSERT_EQ(GetSysCfgSection(SYSCFG_ALL, nullptr, 0), 1);
  EXPECT_EQ(ByteString(app_->SysCfg_DVRREC, 132), recorder_.Section("DVRREC"));
  recorder_.SetSplitReplies(false);
  recorder_.SetDripReplies(true);
  // Zeroing the block first makes the match prove that the dripped fetch wrote it.
  std::memset(app_->SysCfg_RS485, 0, 124);
  ASSERT_EQ(GetSysCfgSection(SYSCFG_RS485, app_->SysCfg_RS485, 124), 1);
  EXPECT_EQ(ByteString(app_->SysCfg_RS485, 124), recorder_.Section("RS485"));
}

// A wrong-sized INF reply (43, 45 or 0 bytes) gives 0, while PERI at its own 16 bytes gives 1.
TEST_F(SysCfgTest, WrongSizedRepliesLeaveTheBlockUnchanged) {
  struct Case {
    const char* option;
    std::size_t replySize;
    int result;
  } cases[] = {
      {"INF", 43, 0},  // truncated
      {"INF", 45, 0},  // longer
      {"INF", 0, 0},
      {"PERI", 16, 1},
  };
  for (const Case& c : cases) {
    recorder_.SetSection(c.option, Pattern(c.replySize, 5));
    std::uint8_t block[64];
    // The 64-byte block is larger than INF's 44 and PERI's 16 bytes, so the byte at [size] works
    // as a guard.
    std::memset(block, 0xAB, sizeof block);
    const std::uint8_t option = std::string(c.option) == "INF" ? SYSCFG_INF : SYSCFG_PERI;
    const auto size = static_cast<std::uint32_t>(SysCfgSectionSizes[option]);
    EXPECT_EQ(GetSysCfgSection(option, block, size), c.result) << c.option << " " << c.replySize;
    if (c.result == 0) {
      EXPECT_EQ(ByteString(block, 64), std::string(64, '\xAB'));
    } else {
      EXPECT_EQ(ByteString(block, size), Pattern(size, 5));
    }
    EXPECT_EQ(block[size], 0xAB);  // never past the block
  }
  // ONLINE takes what comes, up to its 240 bytes, and zero-fills the rest.
  recorder_.SetSection("ONLINE", Pattern(10, 9));
  std::memset(app_->SysCfg_ONLINE, 0xAB, 240);
  EXPECT_EQ(GetSysCfgSection(SYSCFG_ONLINE, app_->SysCfg_ONLINE, 240), 1);
  EXPECT_EQ(ByteString(app_->SysCfg_ONLINE, 240), Pattern(10, 9) + std::string(230, '\0'));
  recorder_.SetSection("ONLINE", Pattern(300, 9));
  EXPECT_EQ(GetSysCfgSection(SYSCFG_ONLINE, app_->SysCfg_ONLINE, 240), 1);
  EXPECT_EQ(ByteString(app_->SysCfg_ONLINE, 240), Pattern(240, 9));

  // An HTTP 500 status gives 0 and leaves IP's 0x42 fill in place.
  recorder_.SetStatus500(true);
  std::memset(app_->SysCfg_IP, 0x42, 24);
  EXPECT_EQ(GetSysCfgSection(SYSCFG_IP, app_->SysCfg_IP, 24), 0);
  EXPECT_EQ(app_->SysCfg_IP[0], 0x42);
}

// K40R, K47R and K45R put ONLINE at 1136; the others, including an unknown XXXX, put it at 2044.
// newPppoe tells which PPPOE block gets the 68 bytes at 820, and it changes with firmware: K40R
// 1007 uses the new block, 1006 the old one.
TEST_F(SysCfgTest, AllInOneLaysOutByModelAndFirmware) {
  struct Case {
    const char* model;
    const char* firmware;
    bool newPppoe;
    std::size_t onlineAt;
  } cases[] = {
      {"K40R", "1007", true, 1136},  {"K40R", "1006", false, 1136}, {"K47R", "1010", true, 1136},
      {"K45R", "0003", false, 1136}, {"K41R", "1052", true, 2044},  {"K41R", "1051", false, 2044},
      {"K43R", "1100", true, 2044},  {"XXXX", "1052", true, 2044},
  };
  for (const Case& c : cases) {
    SetModel(c.model, c.firmware);
    // Clearing the blocks that the layouts disagree on shows which of them each case wrote.
    std::memset(app_->SysCfg_PPPOE, 0, 68);
    std::memset(app_->SysCfg_PPPOE_New, 0, 68);
    std::memset(app_->SysCfg_PERI, 0, 16);
    std::memset(app_->SysCfg_DVRLIVE, 0, 772);
    ASSERT_EQ(GetSysCfgSection(SYSCFG_ALL, nullptr, 0), 1) << c.model;
    const std::string all = recorder_.AllSections();
    // The recorder's reply is the fixed part plus 240 bytes of ONLINE, so its size confirms where
    // ONLINE starts.
    ASSERT_EQ(all.size(), c.onlineAt + 240);
    EXPECT_EQ(ByteString(app_->SysCfg_INF, 44), recorder_.Section("INF"));
    EXPECT_EQ(ByteString(app_->SysCfg_ALARM, 24), all.substr(1096, 24));
    EXPECT_EQ(ByteString(c.newPppoe ? app_->SysCfg_PPPOE_New : app_->SysCfg_PPPOE, 68),
              all.substr(820, 68))
        << c.model;
    // The PPPOE block that was not chosen stays zero.
    EXPECT_EQ(ByteString(c.newPppoe ? app_->SysCfg_PPPOE : app_->SysCfg_PPPOE_New, 68),
              std::string(68, '\0'));
    // In the short layout PERI follows ALARM at 1120 and the DVR blocks stay zero. In the long
    // layout DVRLIVE, DVROSD and DVRREC fill 1120 to 2044, and PERI stays zero.
    if (c.onlineAt == 1136) {
      EXPECT_EQ(ByteString(app_->SysCfg_PERI, 16), all.substr(1120, 16));
      EXPECT_EQ(ByteString(app_->SysCfg_DVRLIVE, 772), std::string(772, '\0'));
    } else {
      EXPECT_EQ(ByteString(app_->SysCfg_DVRLIVE, 772), all.substr(1120, 772));
      EXPECT_EQ(ByteString(app_->SysCfg_DVROSD, 20), all.substr(1892, 20));
      EXPECT_EQ(ByteString(app_->SysCfg_DVRREC, 132), all.substr(1912, 132));
      EXPECT_EQ(ByteString(app_->SysCfg_PERI, 16), std::string(16, '\0'));
    }
    EXPECT_EQ(ByteString(app_->SysCfg_ONLINE, 240), all.substr(c.onlineAt, 240));
  }
}

TEST_F(SysCfgTest, AllInOneEdges) {
  SetModel("K41R", "1052");
  // Exactly the fixed part: ONLINE all zero.
  fake::RawReply raw;
  // A raw reply gives an exact body length. Its Content-Length equals the body's size, so the
  // client reads all of it and no more.
  const std::string fixed = recorder_.AllSections(0);
  raw.bytes =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(fixed.size()) + "\r\n\r\n" + fixed;
  recorder_.SetRawReply("/GetSysCfg.cgi", raw);
  std::memset(app_->SysCfg_ONLINE, 0x33, 240);
  EXPECT_EQ(GetSysCfgSection(SYSCFG_ALL, nullptr, 0), 1);
  EXPECT_EQ(ByteString(app_->SysCfg_ONLINE, 240), std::string(240, '\0'));
  // Shorter than the fixed part: refused, nothing changed.
  const std::string cut = fixed.substr(0, fixed.size() - 1);
  raw.bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(cut.size()) + "\r\n\r\n" + cut;
  recorder_.SetRawReply("/GetSysCfg.cgi", raw);
  std::memset(app_->SysCfg_INF, 0x33, 44);
  EXPECT_EQ(GetSysCfgSection(SYSCFG_ALL, nullptr, 0), 0);
  EXPECT_EQ(app_->SysCfg_INF[0], 0x33);
}

TEST_F(SysCfgTest, SetSendsTheSectionAsBody) {
  const std::string dns = Pattern(12, 3);
  const std::string ip = Pattern(24, 4);
  // Never fetched since the login: nothing is sent.
  ForgetFetchedSysCfgSections();
  EXPECT_EQ(SetSysCfgSection(CurrentSession(), SYSCFG_DNS,
                             reinterpret_cast<const std::uint8_t*>(dns.data()), 12, 1),
            0);
  EXPECT_TRUE(recorder_.Requests().empty());
  ASSERT_EQ(GetSysCfgSection(SYSCFG_DNS, app_->SysCfg_DNS, sizeof app_->SysCfg_DNS), 1);
  ASSERT_EQ(GetSysCfgSection(SYSCFG_IP, app_->SysCfg_IP, sizeof app_->SysCfg_IP), 1);
  recorder_.ClearRequests();
  // The last argument becomes Refresh=True (1) or Refresh=False (0) in the DNS targets. The
  // expected IP target has no Refresh field.
  EXPECT_EQ(SetSysCfgSection(CurrentSession(), SYSCFG_DNS,
                             reinterpret_cast<const std::uint8_t*>(dns.data()), 12, 1),
            1);
  EXPECT_EQ(SetSysCfgSection(CurrentSession(), SYSCFG_DNS,
                             reinterpret_cast<const std::uint8_t*>(dns.data()), 12, 0),
            1);
  EXPECT_EQ(SetSysCfgSection(CurrentSession(), SYSCFG_IP,
                             reinterpret_cast<const std::uint8_t*>(ip.data()), 24, 1),
            1);
  // The 23-byte body is still sent, as the count of four shows, but the recorder refuses it. Its
  // IP stays the 24-byte pattern checked below.
  EXPECT_EQ(SetSysCfgSection(CurrentSession(), SYSCFG_IP,
                             reinterpret_cast<const std::uint8_t*>(ip.data()), 23, 1),
            0);  // recorder refuses
  const auto requests = recorder_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  const std::string cookie = "&Cookie=" + recorder_.GetIdentity().sessionId;
  EXPECT_EQ(requests[0].target(), "/SetSysCfg.cgi?Option=DNS&Refresh=True" + cookie);
  EXPECT_EQ(requests[1].target(), "/SetSysCfg.cgi?Option=DNS&Refresh=False" + cookie);
  EXPECT_EQ(requests[2].target(), "/SetSysCfg.cgi?Option=IP" + cookie);
  EXPECT_EQ(requests[0].body, dns);
  EXPECT_NE(requests[0].head.find("\r\nContent-Length: 12\r\n"), std::string::npos);
  EXPECT_EQ(recorder_.Section("DNS"), dns);
  EXPECT_EQ(recorder_.Section("IP"), ip);

  // A new login forgets what was fetched: the blocks may hold another recorder's settings.
  LoginReplyValues login;
  ASSERT_EQ(ParseLoginReply("Session-ID=" + recorder_.GetIdentity().sessionId + ";", login),
            LoginParseResult::Ok);
  StoreLoginReply(login, false);
  // Not even once its device information confirmed it.
  RecorderIdentityStore identity(*app_);
  // Confirming the identity does not restore that state, so no fifth request is sent.
  identity.Confirm(identity.LoginSession().value());
  EXPECT_EQ(SetSysCfgSection(CurrentSession(), SYSCFG_IP,
                             reinterpret_cast<const std::uint8_t*>(ip.data()), 24, 1),
            0);
  EXPECT_EQ(recorder_.Requests().size(), 4u);
}

// Reading into a local copy, or reading the name through ReadRecorderName, does not mark SYSTEM as
// fetched. Only a fetch into the record's own block does.
TEST_F(SysCfgTest, OnlyTheRecordsOwnBlockCountsAsFetchedAndOnlyAnotherRecorderForgetsIt) {
  SetModel("K41R", "1020");
  ForgetFetchedSysCfgSections();
  // Read into a copy (the login's name read among them): the recorder is read, nothing counts
  // as fetched, and the record's zeros are never sent in its place.
  std::uint8_t copy[kSysCfgSizeSYSTEM] = {};
  ASSERT_EQ(GetSysCfgSection(SYSCFG_SYSTEM, copy, sizeof copy), 1);
  std::string name;
  ASSERT_TRUE(ReadRecorderName("K41R", name));
  EXPECT_FALSE(IsSysCfgSectionFetched(SYSCFG_SYSTEM));
  recorder_.ClearRequests();
  // Sending the record's SYSTEM block is therefore refused, and no request is made.
  EXPECT_EQ(SetSysCfgSection(CurrentSession(), SYSCFG_SYSTEM, app_->SysCfg_SYSTEM,
                             sizeof app_->SysCfg_SYSTEM, 0),
            0);
  EXPECT_TRUE(recorder_.Requests().empty());

  // The login that follows keeps the record's sections only when it names the same recorder.
  const fake::Identity id = recorder_.GetIdentity();
  struct Case {
    const char* what;
    std::string reply;
    bool kept;
  } cases[] = {
      {"same recorder", "MAC-Address=" + id.mac + ";Product-ID=K41R;Firmware-Version=1020;", true},
      {"other MAC", "MAC-Address=00112233CCDD;Product-ID=K41R;Firmware-Version=1020;", false},
      {"other model", "MAC-Address=" + id.mac + ";Product-ID=K40R;Firmware-Version=1020;", false},
      {"other firmware", "MAC-Address=" + id.mac + ";Product-ID=K41R;Firmware-Version=1100;",
       false},
      {"no MAC", "Product-ID=K41R;Firmware-Version=1020;", false},
  };
  // Each case fetches SYSTEM into the record again under K41R/1020 with the known MAC, then stores
  // a login reply. The section stays fetched only when MAC, model and firmware all match; a reply
  // with no MAC counts as another recorder.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetModel("K41R", "1020");
    app_->sz_MacAddress.Set(id.mac);
    ASSERT_EQ(GetSysCfgSection(SYSCFG_SYSTEM, app_->SysCfg_SYSTEM, sizeof app_->SysCfg_SYSTEM), 1);
    ASSERT_TRUE(IsSysCfgSectionFetched(SYSCFG_SYSTEM));
    LoginReplyValues login;
    ASSERT_EQ(ParseLoginReply("Session-ID=" + id.sessionId + ";" + c.reply, login),
              LoginParseResult::Ok);
    StoreLoginReply(login, false);
    EXPECT_EQ(IsSysCfgSectionFetched(SYSCFG_SYSTEM), c.kept);
  }
}

// Bytes 20 to 23 of INF hold the capability word; 78 56 34 12 must read as 0x12345678. Bytes 24 to
// 31 hold the model name.
TEST_F(SysCfgTest, InfCapabilityWordAndTheRvx507ModelName) {
  std::string inf = Pattern(44, 5);
  inf.replace(20, 4, std::string("\x78\x56\x34\x12", 4));
  struct Case {
    const char* name;  // the 8 bytes of the model name
    bool sent;
  };
  // RVX-507X and RVX-507 followed by a zero byte cause a send; RVX-508X does not.
  for (const Case& c : {Case{"RVX-507X", true}, Case{"RVX-507\0", true}, Case{"RVX-508X", false}}) {
    SCOPED_TRACE(c.name);
    inf.replace(24, 8, std::string(c.name, 8));
    recorder_.SetSection("INF", inf);
    std::uint32_t flags = 0;
    ASSERT_TRUE(FetchInfCapabilityFlags(flags));
    EXPECT_EQ(flags, 0x12345678u);
    recorder_.ClearRequests();
    SendRvx507ModelName();
    const auto requests = recorder_.Requests();
    // The first request is the INF fetch. When a send happens, the second carries the INF back
    // with the name replaced by RVX-507 and a zero byte.
    ASSERT_EQ(requests.size(), c.sent ? 2u : 1u);
    if (c.sent) {
      std::string expected = inf;
      expected.replace(24, 8, std::string("RVX-507\0", 8));
      EXPECT_EQ(requests[1].body, expected);
    }
  }
  // A failed fetch leaves the flags as they were.
  recorder_.SetSection("INF", inf.substr(0, 40));
  std::uint32_t flags = 7;
  EXPECT_FALSE(FetchInfCapabilityFlags(flags));
  EXPECT_EQ(flags, 7u);
}
