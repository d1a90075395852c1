// The operator commands' requests and reply readers: colour reply, slave list, hot-point cells
// and packets, PTZ selection packets, and each request against the fake recorder.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "session/ControlDeviceTable.h"
#include "session/DeviceTypes.h"
#include "session/OperatorCommands.h"
#include "session_fixture.h"
#include "tests/support/TestSession.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Formats each byte as two uppercase hex digits and a space, so a mismatched body shows its raw
// bytes. For example "\x02\x06" becomes "02 06 ". The 4-byte buffer holds the two digits, the
// space and snprintf's terminating null.
std::string Hex(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

// ---- colour reply ----

TEST(ColorReplyTest, KeysValuesAndDefaults) {
  struct Case {
    const char* reply;
    int con, bri, hue;
  };
  // Taken together, these expectations pin the parser's rules. A missing or non-decimal value
  // keeps its default: contrast 128, brightness and hue 0. Any value past 255, even one too long
  // for any integer type, becomes 255. BRI=-4 expects 0, which is also brightness's default.
  const Case cases[] = {
      {"CON=200;BRI=5;HUE=12;", 200, 5, 12},
      {"CON=200;BRI=5;", 200, 5, 0},  // no HUE: 0
      {"BRI=5;HUE=12;", 128, 5, 12},  // no CON: 128
      {"", 128, 0, 0},
      {"HUE=12;BRI=5;CON=7", 7, 5, 12},       // any order, the last without ';'
      {"CON:200;BRI 5;HUE=12;", 200, 5, 12},  // any one separator character
      {"XCON=1;CONTRAST=9;CON=3;", 3, 0, 0},  // whole keys only
      {"CON=abc;BRI=;HUE=1x;", 128, 0, 0},    // not decimal: the default
      {"CON=999;BRI=-4;HUE=256;", 255, 0, 255},
      {"CON=99999999999999999999;", 255, 0, 0},
      {"CON=12", 12, 0, 0},
      {"CON", 128, 0, 0},  // no separator, no value
  };
  // Each reply is parsed on its own. Streaming the reply text into every expectation names the
  // failing case.
  for (const Case& c : cases) {
    const ColorValues v = ParseColorReply(c.reply);
    EXPECT_EQ(v.contrast, c.con) << c.reply;
    EXPECT_EQ(v.brightness, c.bri) << c.reply;
    EXPECT_EQ(v.hue, c.hue) << c.reply;
  }
}

// For K47R, K40R and K44R, brightness and hue each move by 128 modulo 256 between device and shown
// values. For example, K47R's device brightness 0 shows as 128, and hue 200 shows as 72 (200 + 128
// - 256). Contrast passes through unchanged. K41R passes all three through as they are. The round
// trip checks that ShownToDevice undoes the move.
TEST(ColorMappingTest, VideoServersSwapBrightnessAndHue) {
  struct Case {
    const char* model;
    ColorValues device, shown;
  };
  const Case cases[] = {
      {"K47R", {128, 0, 200}, {128, 128, 72}},
      {"K40R", {10, 128, 127}, {10, 0, 255}},
      {"K44R", {0, 255, 0}, {0, 127, 128}},
      {"K41R", {128, 0, 200}, {128, 0, 200}},
  };
  for (const Case& c : cases) {
    const ColorValues shown = DeviceToShown(c.model, c.device);
    EXPECT_EQ(shown.contrast, c.shown.contrast) << c.model;
    EXPECT_EQ(shown.brightness, c.shown.brightness) << c.model;
    EXPECT_EQ(shown.hue, c.shown.hue) << c.model;
    const ColorValues back = ShownToDevice(c.model, shown);
    EXPECT_EQ(back.brightness, c.device.brightness) << c.model;
    EXPECT_EQ(back.hue, c.device.hue) << c.model;
  }
  // Defaults depend on the model: K45R has its own three, while K41R's hue default is the usual
  // 128.
  EXPECT_EQ(ColorDefaultsFor("K45R").brightness, 175);
  EXPECT_EQ(ColorDefaultsFor("K45R").contrast, 150);
  EXPECT_EQ(ColorDefaultsFor("K45R").hue, 130);
  EXPECT_EQ(ColorDefaultsFor("K41R").hue, 128);
}

// ---- slave list ----

TEST(SlaveListTest, ReadsSlavesAndEndsOrderly) {
  struct Case {
    const char* name;
    const char* reply;
    // Capacity of the slave table; parsing stops adding slaves once this many are stored.
    std::size_t room;
    std::vector<std::pair<int, int>> slaves;  // id, type
  };
  // The expected type comes from STYPE and SPROTOCOL. STYPE 1 becomes 11, or 18 when SPROTOCOL=1;
  // 8 stays 8 either way; an unknown type becomes 0. Reading stops at the first slave missing
  // STYPE, a value outside 0..255, or a non-number, keeping the slaves read so far. With no
  // SLAVENUM the list is empty.
  const Case cases[] = {
      {"two",
       "SLAVENUM=2;SID=3;STYPE=1;SPROTOCOL=1;SID=4;STYPE=8;SPROTOCOL=0;",
       29,
       {{3, 18}, {4, 8}}},
      {"type 1 protocol 0", "SLAVENUM=1;SID=5;STYPE=1;SPROTOCOL=0;", 29, {{5, 11}}},
      {"type 8 protocol 1 stays", "SLAVENUM=1;SID=5;STYPE=8;SPROTOCOL=1;", 29, {{5, 8}}},
      {"no protocol",
       "SLAVENUM=2;SID=1;STYPE=1;SID=2;STYPE=1;SPROTOCOL=1;",
       29,
       {{1, 11}, {2, 18}}},
      {"no count", "SID=3;STYPE=1;", 29, {}},
      {"count larger than the slaves", "SLAVENUM=5;SID=3;STYPE=8;", 29, {{3, 8}}},
      {"slave without STYPE ends", "SLAVENUM=3;SID=3;STYPE=8;SID=4;SID=5;STYPE=8;", 29, {{3, 8}}},
      {"value outside 0..255 ends",
       "SLAVENUM=3;SID=3;STYPE=8;SID=256;STYPE=8;SID=5;STYPE=8;",
       29,
       {{3, 8}}},
      {"not a number ends", "SLAVENUM=2;SID=x;STYPE=8;", 29, {}},
      {"unknown type is 0", "SLAVENUM=2;SID=3;STYPE=99;SID=4;STYPE=8;", 29, {{3, 0}, {4, 8}}},
      {"table full", "SLAVENUM=3;SID=1;STYPE=8;SID=2;STYPE=8;SID=3;STYPE=8;", 2, {{1, 8}, {2, 8}}},
      {"whole keys", "SLAVENUM=1;XSID=9;SID=3;STYPES=1;STYPE=8;", 29, {{3, 8}}},
      {"key without ';'", "SLAVENUM=1;SID=3;STYPE=8", 29, {{3, 8}}},
  };
  // Reducing slaves to (id, type) pairs lets one vector comparison report the whole list.
  for (const Case& c : cases) {
    const auto slaves = ParsePtzSlaveList(c.reply, c.room);
    std::vector<std::pair<int, int>> got;
    for (const PtzSlave& s : slaves) got.emplace_back(s.id, s.type);
    EXPECT_EQ(got, c.slaves) << c.name;
  }
}

// ---- PTZ selection and hot-point packets ----

TEST(PtzPacketTest, SelectionAndBack) {
  // Only numbers 1 to 16 give a packet. For 1 to 9 the second byte is 0x05 and the third is n + 5
  // (9 gives 0x0E). For 10 to 16 the second byte is 0x06 and the third is n - 5 (16 gives 0x0B).
  // Out of range gives an empty vector.
  EXPECT_EQ(PtzSelectPacket(1), (Bytes{0x02, 0x05, 0x06, 0x01, 0x32}));
  EXPECT_EQ(PtzSelectPacket(9), (Bytes{0x02, 0x05, 0x0E, 0x01, 0x32}));
  EXPECT_EQ(PtzSelectPacket(10), (Bytes{0x02, 0x06, 0x05, 0x01, 0x32}));
  EXPECT_EQ(PtzSelectPacket(16), (Bytes{0x02, 0x06, 0x0B, 0x01, 0x32}));
  EXPECT_TRUE(PtzSelectPacket(0).empty());
  EXPECT_TRUE(PtzSelectPacket(17).empty());
  EXPECT_EQ(PtzBackPacket(), (Bytes{0x01, 0x10, 0x01, 0x32}));
}

TEST(HotPointTest, PacketPerDeviceType) {
  // In every hot-point packet, and in the selection and back packets, the first byte is the packet
  // length minus 3. Type 8 makes an 8-byte packet that leaves out the third argument.
  EXPECT_EQ(HotPointPacket(8, 3, 60, 0x25), (Bytes{5, 0xD0, 3, 0x52, 0x25, 0, 1, 0x32}));
  for (std::uint8_t type : {11, 18, 25}) {
    // A one-byte sum that wraps: 0xD0 + 3 + 60 + 0x52 + 0x25 = 390, which is 0x86 after
    // truncation.
    const std::uint8_t sum = static_cast<std::uint8_t>(0xD0 + 3 + 60 + 0x52 + 0x25);
    EXPECT_EQ(HotPointPacket(type, 3, 60, 0x25),
              (Bytes{7, 0xD0, 3, 60, 0x52, 0x25, 0, sum, 1, 0x32}))
        << int(type);
  }
  // Any other type yields the three-byte all-zero packet rather than an empty one.
  for (std::uint8_t type : {0, 17, 19})
    EXPECT_EQ(HotPointPacket(type, 3, 60, 0x25), (Bytes{0, 0, 0}));
}

// In the windowed area, markers are offsets from the video rectangle's left and top. A cell takes
// offsets 1 through 40 (or 1 through 38 down): offset 40 is column 0, 41 is column 1, and the last
// pixel (639, 455) is cell (15, 11). Offsets 0 and 640 lie on the border and are refused.
TEST(HotPointTest, CellsBordersAndMarker) {
  // A 640 x 456 video rectangle at (40, 100): cells of 40 x 38.
  HotPointArea win;
  win.left = win.videoLeft = 40;
  win.top = win.videoTop = 100;
  win.right = win.videoRight = 680;
  win.bottom = win.videoBottom = 556;
  // A 704 x 574 rectangle: cells of 44 x 47; from 565 below the top on, row 11.
  HotPointArea tall = win;
  tall.right = tall.videoRight = 40 + 704;
  tall.bottom = tall.videoBottom = 100 + 574;
  // Full screen on a 1280 x 1000 client, the video rectangle as above.
  HotPointArea full = win;
  // In full screen the click is measured against the client area and scaled to the video
  // rectangle: 640 of 1280 gives 320, and 500 of 1000 gives 228. A point 8 pixels from the left or
  // bottom edge is refused; 9 is accepted.
  full.fullScreen = true;
  full.left = 0;
  full.top = 0;
  full.right = 1280;
  full.bottom = 1000;
  struct Case {
    const char* name;
    const HotPointArea* area;
    int x, y;
    bool accepted;
    int column, row, markerX, markerY;
  };
  const Case cases[] = {
      {"1 right of L12", &win, 41, 101, true, 0, 0, 1, 1},
      {"40 right of L12", &win, 80, 138, true, 0, 0, 40, 38},
      {"41 right of L12", &win, 81, 139, true, 1, 1, 41, 39},
      {"80 right of L12", &win, 120, 150, true, 1, 1, 80, 50},
      {"last cell", &win, 679, 555, true, 15, 11, 639, 455},
      {"left border", &win, 40, 200, false, 0, 0, 0, 0},
      {"right border", &win, 680, 200, false, 0, 0, 0, 0},
      {"top border", &win, 200, 100, false, 0, 0, 0, 0},
      {"bottom border", &win, 200, 556, false, 0, 0, 0, 0},
      {"row 11 from 565", &tall, 100, 100 + 565, true, 1, 11, 60, 565},
      {"row 11 at 573", &tall, 100, 100 + 573, true, 1, 11, 60, 573},
      {"row 11 at 564", &tall, 100, 100 + 564, true, 1, 11, 60, 564},
      {"row 10 on the eleventh boundary", &tall, 100, 100 + 517, true, 1, 10, 60, 517},
      {"full screen inside", &full, 640, 500, true, 7, 6, 320, 228},
      {"full screen 8 from the left", &full, 8, 500, false, 0, 0, 0, 0},
      {"full screen 9 from the left", &full, 9, 500, true, 0, 6, 4, 228},
      {"full screen 8 from the bottom", &full, 640, 992, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const HotPointCell cell = LocateHotPoint(c.x, c.y, *c.area);
    EXPECT_EQ(cell.accepted, c.accepted) << c.name;
    // Refused clicks are checked only for refusal; their cell fields are not compared.
    if (!c.accepted) continue;
    EXPECT_EQ(cell.column, c.column) << c.name;
    EXPECT_EQ(cell.row, c.row) << c.name;
    EXPECT_EQ(cell.markerX, c.markerX) << c.name;
    EXPECT_EQ(cell.markerY, c.markerY) << c.name;
  }
}

TEST(HotPointTest, RequestParametersByModelAndDevice) {
  struct Case {
    const char* name;
    const char* model;
    bool multi;
    std::vector<std::pair<int, int>> entries;  // type, flags (video or PTZ)
    std::uint16_t currentMask;
    int currentOrdinal;
    const char* url;
  };
  // Every expected URL uses Control=K41R whatever the model. Because Url() is compared as a whole
  // string, the order of parameters matters: the video-server form puts MASTER last and the slave
  // form puts it before PELOCO.
  const Case cases[] = {
      {"multichannel recorder",
       "K41R",
       true,
       {{19, CDF_VIDEO}, {18, CDF_VIDEO}},
       CDF_VIDEO,
       0,
       "/RS485Cmd.cgi?Control=K41R&MASTER=1&Cookie=S"},
      {"multichannel Pelco slave",
       "K41R",
       true,
       {{19, CDF_VIDEO}, {18, CDF_VIDEO}},
       CDF_VIDEO,
       1,
       "/RS485Cmd.cgi?Control=K41R&CH=0&MASTER=0&PELOCO=1&PROTOCOL=PELCO&Cookie=S"},
      {"PTZ entry",
       "K43R",
       false,
       {{23, CDF_VIDEO}, {11, CDF_PTZ}, {18, CDF_PTZ}},
       CDF_PTZ,
       1,
       "/RS485Cmd.cgi?Control=K41R&CH=1&MASTER=0&PELOCO=1&PROTOCOL=PELCO&Cookie=S"},
      {"video server, type 18",
       "K40R",
       false,
       {{18, CDF_VIDEO}},
       CDF_VIDEO,
       0,
       "/RS485Cmd.cgi?Control=K41R&CH=0&PELOCO=1&PROTOCOL=PELCO&MASTER=1&Cookie=S"},
      {"video server, type 25 has no Pelco parameters",
       "K47R",
       false,
       {{25, CDF_VIDEO}},
       CDF_VIDEO,
       0,
       "/RS485Cmd.cgi?Control=K41R&CH=0&MASTER=1&Cookie=S"},
      {"recorder, video",
       "K42R",
       false,
       {{22, CDF_VIDEO}},
       CDF_VIDEO,
       0,
       "/RS485Cmd.cgi?Control=K41R&MASTER=1&Cookie=S"},
  };
  for (const Case& c : cases) {
    // A fresh table per case, so no entry or current selection leaks between cases.
    CControlDeviceTable table;
    for (const auto& [type, flags] : c.entries)
      table.Add(0, 1, static_cast<std::uint8_t>(type), static_cast<std::uint16_t>(flags));
    table.MakeCurrent(c.currentMask, c.currentOrdinal);
    EXPECT_EQ(BuildHotPointRequest(table, c.model, c.multi, TestSession("S")).Url(), c.url)
        << c.name;
  }
}

// ---- requests against the fake recorder ----

class OperatorRequestTest : public RecorderFixture {};

// Requests go out in one session, then all targets are compared in the order the fake recorder
// received them.
TEST_F(OperatorRequestTest, RequestsInTheirForms) {
  UseSession();
  recorder_.SetPtzSlaveReply("SLAVENUM=1;SID=7;STYPE=1;SPROTOCOL=1;");
  EXPECT_EQ(SendResolution(TestSession(GetSessionId()), 1), 1);
  EXPECT_EQ(recorder_.Resolution(), 1);
  EXPECT_EQ(SendQuality(TestSession(GetSessionId()), 2), 1);
  EXPECT_EQ(recorder_.Quality(), 2);
  EXPECT_EQ(SendSetChannel(TestSession(GetSessionId()), 5), 1);
  EXPECT_EQ(SendColorValues(10, 20, 30, TestSession(GetSessionId())), 1);
  ColorValues v;
  EXPECT_EQ(GetColorValues(TestSession(GetSessionId()), v), 1);
  EXPECT_EQ(v.contrast, 10);
  EXPECT_EQ(v.brightness, 20);
  EXPECT_EQ(v.hue, 30);
  // The switch argument is inverted on the wire: 1 sends SET=0 and leaves the recorder's state at
  // 0.
  EXPECT_EQ(SendRetrSwitch(TestSession(GetSessionId()), 1), 1);
  EXPECT_EQ(recorder_.RetrState(), 0);
  EXPECT_EQ(SendRetrSwitch(TestSession(GetSessionId()), 0), 1);
  EXPECT_EQ(recorder_.RetrState(), 1);
  EXPECT_EQ(SendSensorZoom(TestSession(GetSessionId()), 3), 1);
  // The boolean picks the query order, HR then VR or VR then HR, as the expected list shows.
  EXPECT_EQ(SendSensorRotate(TestSession(GetSessionId()), true, 1, 0), 1);
  EXPECT_EQ(recorder_.SensorState(), 0x83);
  EXPECT_EQ(SendSensorRotate(TestSession(GetSessionId()), false, 1, 1), 1);
  EXPECT_EQ(recorder_.SensorState(), 0xC3);
  std::vector<PtzSlave> slaves;
  // The slave list comes from /PTZReset.cgi; STYPE=1 with SPROTOCOL=1 is read as type 18.
  EXPECT_EQ(RequestPtzSlaves(TestSession(GetSessionId()), &slaves, 29), 1);
  ASSERT_EQ(slaves.size(), 1u);
  EXPECT_EQ(slaves[0].type, 18);
  EXPECT_EQ(SendPtzSelection(TestSession(GetSessionId()), PtzSelectPacket(10)), 1);
  ASSERT_EQ(recorder_.Rs485Bodies().size(), 1u);
  EXPECT_EQ(Hex(recorder_.Rs485Bodies()[0]), "02 06 05 01 32 ");

  std::vector<std::string> targets;
  for (const auto& r : recorder_.Requests()) targets.push_back(r.target());
  const std::string cookie = "Cookie=" + recorder_.GetIdentity().sessionId;
  const std::vector<std::string> expected = {
      "/Setresolution.cgi?" + cookie + "&RES=1",
      "/Setquality.cgi?" + cookie + "&QUA=2",
      "/SetChannel.cgi?" + cookie + "&CH=5",
      "/SetColor.cgi?" + cookie + "&CON=10&BRI=20&HUE=30",
      "/GetColor.cgi?" + cookie,
      "/SetRetr.cgi?" + cookie + "&SET=0",
      "/SetRetr.cgi?" + cookie + "&SET=1",
      "/OV9653Zoom.cgi?" + cookie + "&MODE=3",
      "/OV9653Rotate.cgi?" + cookie + "&HR=1&VR=0",
      "/OV9653Rotate.cgi?" + cookie + "&VR=1&HR=1",
      "/PTZReset.cgi?" + cookie,
      "/RS485Cmd.cgi?Control=K41R&MASTER=1&" + cookie,
  };
  EXPECT_EQ(targets, expected);
}

// Each command must return 0 while the recorder fails its path, and 1 once the failure is lifted.
// Lambdas allow the same call to be made twice. The slave request returns 1 even with a null list
// and room 0.
TEST_F(OperatorRequestTest, FailuresAnswerZero) {
  UseSession();
  const struct {
    const char* path;
    std::function<int()> send;
  } cases[] = {
      {"/Setresolution.cgi", [] { return SendResolution(TestSession(GetSessionId()), 0); }},
      {"/Setquality.cgi", [] { return SendQuality(TestSession(GetSessionId()), 0); }},
      {"/SetChannel.cgi", [] { return SendSetChannel(TestSession(GetSessionId()), 1); }},
      {"/GetColor.cgi",
       [] {
         ColorValues v;
         return GetColorValues(TestSession(GetSessionId()), v);
       }},
      {"/SetColor.cgi", [] { return SendColorValues(1, 2, 3, TestSession(GetSessionId())); }},
      {"/SetRetr.cgi", [] { return SendRetrSwitch(TestSession(GetSessionId()), 0); }},
      {"/OV9653Zoom.cgi", [] { return SendSensorZoom(TestSession(GetSessionId()), 1); }},
      {"/OV9653Rotate.cgi",
       [] { return SendSensorRotate(TestSession(GetSessionId()), true, 1, 0); }},
      {"/PTZReset.cgi", [] { return RequestPtzSlaves(TestSession(GetSessionId()), nullptr, 0); }},
      {"/RS485Cmd.cgi",
       [] { return SendPtzSelection(TestSession(GetSessionId()), PtzBackPacket()); }},
  };
  for (const auto& c : cases) {
    // The failure is switched off before the next case, so only one path fails at a time.
    recorder_.FailCommand(c.path, true);
    EXPECT_EQ(c.send(), 0) << c.path;
    recorder_.FailCommand(c.path, false);
    EXPECT_EQ(c.send(), 1) << c.path;
  }
}

// This body claims 5 bytes after its first three but carries 4 in total. The recorder rejects it,
// the call returns 0, and no body is stored.
TEST_F(OperatorRequestTest, RecorderChecksTheRs485Length) {
  UseSession();
  // The fake recorder refuses a body whose length is not N + 3.
  EXPECT_EQ(SendPtzSelection(TestSession(GetSessionId()), Bytes{0x05, 0x01, 0x01, 0x32}), 0);
  EXPECT_TRUE(recorder_.Rs485Bodies().empty());
}

}  // namespace
