/*
 * Tests for the application record and the shared values around it. They cover what
 * ApplyStartValues resets and sets, the order in which embedded members are built, the byte size
 * of each configuration section, the bounded session cookie, and whole-value reads while threads
 * write. They also cover string-table lookups, message-box routing, message ids, and how assigning
 * g_lpApp connects the session, core and recorder layers. Several tests change globals
 * (g_szSessionCookie, g_strLocalIP, g_lpApp) that other tests read, so those tests clear them
 * again before returning.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Messages.h"
#include "core/Model.h"
#include "core/RecordState.h"
#include "core/Strings.h"
#include "engine/AppRecord.h"
#include "record/RecorderHost.h"
#include "session/RecorderIdentityStore.h"
#include "session/SessionHost.h"
#include "tests/support/StubMainWindow.h"

namespace {

TEST(AppRecord, StartValues) {
  // The cookie holds text before the record starts, so the empty session id checked at the end
  // comes from ApplyStartValues and not from an empty start.
  g_szSessionCookie.Set("left over");
  AppRecord rec;
  // Nonzero values go into fields first, so each zero or empty expectation below proves that
  // ApplyStartValues resets the field, not that construction left it so.
  rec.h_ReLoginThread = 7;
  rec.f_Connected = 1;
  rec.dw_LifeTime = 30;
  rec.strProductID = "K41R";
  rec.sz_MacAddress.Set("001a2b3c4d5e");
  rec.SysCfg_INF[20] = 0xFF;
  rec.by_StreamState = 0;
  rec.ApplyStartValues();

  // The 30 written above would survive if the start values left the lifetime alone; they set it to
  // -1.
  EXPECT_EQ(rec.dw_LifeTime, -1);
  EXPECT_EQ(rec.by_HotPointMode, 1);
  for (const auto& v : rec.w_HotPointRect) EXPECT_EQ(v, 50);
  EXPECT_EQ(rec.by_TurboRepeatStep, 5);
  // by_StreamState was set to 0 above, so the 4 here is written by ApplyStartValues.
  EXPECT_EQ(rec.by_StreamState, 4);
  EXPECT_EQ(rec.strAppVersion.Get(), "1.0.6.2");
  EXPECT_EQ(rec.h_ReLoginThread, 0u);
  EXPECT_EQ(rec.f_Connected, 0);
  EXPECT_EQ(rec.f_TurboOn, 0);
  EXPECT_EQ(rec.f_PresetMode, 0);
  EXPECT_EQ(rec.w_LoginResult, 0);
  EXPECT_EQ(rec.lp_PacketBuffer.load(), nullptr);
  EXPECT_EQ(rec.lp_MainDialog.load(), nullptr);
  EXPECT_TRUE(rec.strProductID.Empty());
  EXPECT_EQ(rec.sz_MacAddress.Text(), "");
  EXPECT_EQ(rec.SysCfg_INF[20], 0);
  EXPECT_EQ(rec.PlayerLink.h_BackupFileLock, 0u);
  EXPECT_EQ(rec.GetSessionId(), "");
}

TEST(AppRecord, EmbeddedObjectsAreBuiltInTheRecordOrder) {
  AppRecord rec;
  // Members are constructed in declaration order, so increasing addresses show the order.
  const std::vector<const void*> order = {
      &rec.C_AlarmWave,     &rec.str_FWVersion,     &rec.strBootVersion,  &rec.str2041Version,
      &rec.strFPGAVersion,  &rec.strAppVersion,     &rec.C_ControlD,      &rec.AccountSlots[0],
      &rec.AccountSlots[4], &rec.C_RecordFrameRing, &rec.C_AlarmRecord,   &rec.C_UserRecord,
      &rec.C_SchRecord,     &rec.m_RTPH_Struct,     &rec.C_DebugTraceLog, &rec.CSettingINI,
      &rec.strProductID,    &rec.strHostName,       &rec.strDeviceName,   &rec.C_ResolutionMode,
      &rec.C_ChannelBar,    &rec.C_SideButtonBar,   &rec.C_MMTimer,       &rec.C_WriteCD,
      &rec.C_CmosToolBar,
  };
  // Only neighbours are compared, which is enough for 25 strictly increasing addresses; the index
  // in the message is the later member of the failing pair.
  for (std::size_t i = 1; i < order.size(); ++i) {
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(order[i - 1]),
              reinterpret_cast<std::uintptr_t>(order[i]))
        << "member " << i;
  }
}

TEST(AppRecord, SectionSizes) {
  AppRecord rec;
  // Each pair is a section's sizeof and its expected byte count. SysCfg_INF, for example, must be
  // 44 bytes, so index 20 written in StartValues lies inside it.
  const std::pair<std::size_t, std::size_t> sizes[] = {
      {sizeof rec.SysCfg_IP, 24},         {sizeof rec.SysCfg_SECURE, 196},
      {sizeof rec.SysCfg_DNS, 12},        {sizeof rec.SysCfg_SMTP, 440},
      {sizeof rec.SysCfg_FTP, 104},       {sizeof rec.SysCfg_PPPOE, 68},
      {sizeof rec.SysCfg_PPPOE_New, 68},  {sizeof rec.SysCfg_SYSTEM, 36},
      {sizeof rec.SysCfg_SNTP, 36},       {sizeof rec.SysCfg_IMG, 12},
      {sizeof rec.SysCfg_ALARM, 24},      {sizeof rec.SysCfg_RS485, 124},
      {sizeof rec.VideoSettingBlock, 16}, {sizeof rec.SysCfg_INF, 44},
      {sizeof rec.SysCfg_ONLINE, 240},    {sizeof rec.SysCfg_DVRLIVE, 772},
      {sizeof rec.SysCfg_DVRREC, 132},    {sizeof rec.SysCfg_DVROSD, 20},
      {sizeof rec.SysCfg_PERI, 16},
  };
  for (std::size_t i = 0; i < std::size(sizes); ++i)
    EXPECT_EQ(sizes[i].first, sizes[i].second) << i;
  // 204800 bytes is 200 × 1024.
  EXPECT_EQ(kPacketBufferSize, 204800u);
  EXPECT_EQ(sizeof rec.PlayerLink.sz_BackupLockName, 32u);
}

TEST(SessionCookie, BoundedAndCopied) {
  // The 100 characters are cut to 63, which leaves the last byte for the terminator; raw[63] is
  // read, so the buffer has at least 64 bytes.
  SetSessionIdOfNoRecord(std::string(100, 'S'));
  EXPECT_EQ(GetSessionId(), std::string(63, 'S'));
  char raw[kSessionCookieSize];
  g_szSessionCookie.CopyTo(raw);
  EXPECT_EQ(raw[63], 0);
  // The shorter value follows the long one; raw[10] being zero shows the set clears past "abc"
  // rather than only writing its four bytes.
  SetSessionIdOfNoRecord("abc");
  g_szSessionCookie.CopyTo(raw);
  EXPECT_STREQ(raw, "abc");
  EXPECT_EQ(raw[10], 0);  // nothing of the longer text stays behind
  g_szSessionCookie.Clear();
  EXPECT_EQ(GetSessionId(), "");
}

// Several threads set and read the shared texts at once: every read is one whole value that
// was written (never a mix of two), and the sanitizer build sees no unguarded access.
TEST(SharedValues, ConcurrentWritersAndReadersSeeWholeValues) {
  AppRecord rec;
  // The lengths differ (40 and 7), so a read that mixed two writes, such as seven 'b's followed by
  // 'a's, equals neither value.
  const std::string values[2] = {std::string(40, 'a'), std::string(7, 'b')};
  const std::string macs[2] = {"001a2b3c4d5e", "ffeeddccbbaa"};
  SetSessionIdOfNoRecord(values[0]);
  g_strLocalIP = values[0];
  rec.CSettingINI.m_strServerName = values[0];
  rec.sz_MacAddress.Set(macs[0]);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  // The offset makes the two writers store opposite values on the same iteration, so writers also
  // contend with each other.
  auto writer = [&](int which) {
    for (int i = 0; i < 2000; ++i) {
      const std::string& v = values[(i + which) % 2];
      SetSessionIdOfNoRecord(v);
      g_strLocalIP = v;
      rec.CSettingINI.m_strServerName = v;
      rec.sz_MacAddress.Set(macs[(i + which) % 2]);
    }
  };
  std::mutex sampleMutex;
  std::string sample;  // the first value that was not whole
  auto reader = [&] {
    auto whole = [&](const std::string& s) { return s == values[0] || s == values[1]; };
    auto note = [&](const std::string& s) {
      // Only the first bad value is kept, since only the first post-increment returns 0; the mutex
      // is there because both readers can note at once.
      if (torn++ == 0) {
        std::lock_guard<std::mutex> lock(sampleMutex);
        sample = s;
      }
    };
    while (!stop.load()) {
      for (const std::string& s : {GetSessionId(), g_strLocalIP.Get(), rec.GetServerName()}) {
        if (!whole(s)) note(s);
      }
      const std::string mac = rec.sz_MacAddress.Text();
      if (mac != macs[0] && mac != macs[1]) note(mac);
    }
  };
  // Readers start before the writers so that reads overlap the whole writing run; stop is set only
  // after both writers join.
  std::thread r1(reader), r2(reader);
  std::thread w1(writer, 0), w2(writer, 1);
  w1.join();
  w2.join();
  stop = true;
  r1.join();
  r2.join();
  EXPECT_EQ(torn.load(), 0) << "first: [" << sample << "]";
  // Later tests read these globals, so the values written here are removed.
  g_szSessionCookie.Clear();
  g_strLocalIP = "";
}

TEST(SharedValues, CharsAndPointers) {
  SharedChars<4> fw;
  // At most 4 characters are kept: "104612" reads back as "1046". The shorter set that follows
  // zeroes byte 1, so no "046" stays behind.
  fw.Set("104612");
  EXPECT_EQ(fw.Text(), "1046");
  fw.Set("1");
  EXPECT_EQ(fw.Text(), "1");
  EXPECT_EQ(fw.Get()[1], 0);

  StubMainWindow w(9);
  AppRecord rec;
  EXPECT_FALSE(rec.lp_MainDialog);
  rec.lp_MainDialog = &w;
  EXPECT_EQ(rec.lp_MainDialog->GetHwnd(), 9u);
}

TEST(StringTable, LookupAndMessageBox) {
  EXPECT_STREQ(LoadStr(4094), "Open device control file is failed");
  EXPECT_STREQ(LoadStr(4116), "Snapshot is failed,please check snapshot path is valid.");
  EXPECT_STREQ(LoadStr(8310), "TURBO_ON$TURBO_OFF");
  EXPECT_STREQ(LoadStr(8448), "(GMT-12:00) International Date Line West");
  EXPECT_STREQ(LoadStr(8522), "(GMT+13:00) Nuku'alofa");
  EXPECT_STREQ(LoadStr(4208), "BMP\\Dialog_ok.bmp");
  // Ids without an entry give an empty string rather than null, as EXPECT_STREQ against ""
  // requires.
  EXPECT_STREQ(LoadStr(0), "");
  EXPECT_STREQ(LoadStr(4097), "");

  // Ids strictly increasing: every lookup can find its entry.
  unsigned previous = 0;
  // Each entry found by index must also come back from LoadStr by its id; one past the last index,
  // StringTableEntry returns false.
  for (std::size_t i = 0; i < StringTableSize(); ++i) {
    unsigned id;
    const char* text;
    ASSERT_TRUE(StringTableEntry(i, id, text));
    if (i > 0) {
      EXPECT_GT(id, previous);
    }
    EXPECT_STREQ(LoadStr(id), text);
    previous = id;
  }
  unsigned id;
  const char* text;
  EXPECT_FALSE(StringTableEntry(StringTableSize(), id, text));

  std::string seenText;
  unsigned seenType = 0;
  plat::HWND seenOwner = 0;
  // The handler captures this test's locals by reference, so the previous one it returns is put
  // back right after the single call.
  auto old = plat::SetMessageBoxHandler(
      [&](plat::HWND owner, const std::string& t, const std::string&, unsigned type) {
        seenOwner = owner;
        seenText = t;
        seenType = type;
        return plat::IDYES;
      });
  // MessageBoxById passes the owner 5, the text of id 4117 and the type to the handler, and
  // returns the handler's answer.
  EXPECT_EQ(MessageBoxById(5, 4117, plat::MB_YESNO), plat::IDYES);
  plat::SetMessageBoxHandler(old);
  EXPECT_EQ(seenOwner, 5u);
  EXPECT_EQ(seenText, "Clear server log ?");
  EXPECT_EQ(seenType, plat::MB_YESNO);
}

TEST(Messages, Ids) {
  EXPECT_EQ(WM_POSTALARMAUDIO, 0x402u);
  EXPECT_EQ(WM_SHOWMESSAGE, 0x406u);
  EXPECT_EQ(WM_CLOSEMAIN, 0x40Cu);
  EXPECT_EQ(WM_CHECKSTATUSHOVER, 0x413u);
  EXPECT_EQ(WM_SHOWSTATUS, 0x41Bu);
  EXPECT_EQ(WM_SENSORSTATE, 0x420u);
}

}  // namespace

namespace {

// Publishing the record as g_lpApp makes it the record of every layer below and installs the
// engine's services; unpublishing leaves the layers with nothing connected.
TEST(AppRecord, PublishingReachesEveryLayer) {
  AppRecord rec;
  rec.ApplyStartValues();
  rec.strProductID.Set("K47R");
  rec.by_MultiChannel = 1;
  rec.dw_FeatureFlags = 0x4;
  rec.SetServerName("10.1.2.3");

  // Per these expectations, assigning g_lpApp alone makes g_lpSession, CoreRecord and the model
  // queries see this record.
  g_lpApp = &rec;
  EXPECT_EQ(g_lpSession, &rec);
  EXPECT_EQ(CoreRecord(), &rec);
  EXPECT_TRUE(IsModelK47R());
  EXPECT_EQ(IsMultiChannel(), 1);
  EXPECT_EQ(HasCapability(0x4), 1);
  EXPECT_EQ(DefaultRecorderHost().ServerName(), "10.1.2.3");
  // No mailbox exists: the session's post fails and nothing is written.
  EXPECT_FALSE(SessionPostKernelMessage(Get_Image_TimeOut_Message, 0, 0));
  EXPECT_EQ(rec.dw_KernelMessage.load(), 0);

  // The pointer is reset before rec is destroyed, and every layer must then report nothing
  // connected.
  g_lpApp = nullptr;
  EXPECT_EQ(g_lpSession, nullptr);
  EXPECT_EQ(CoreRecord(), nullptr);
  EXPECT_FALSE(IsModelK47R());
  EXPECT_EQ(IsMultiChannel(), 0);
  EXPECT_EQ(DefaultRecorderHost().ServerName(), "");
}

}  // namespace
