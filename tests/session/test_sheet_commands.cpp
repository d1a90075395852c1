// The configuration sheet's one-shot requests against the fake recorder: the target each
// sends with the session's cookie, and what each answers on a refused reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/EventLog.h"
#include "session/SheetCommands.h"
#include "tests/session/session_fixture.h"
#include "tests/support/FakeFirmware.h"
#include "tests/support/TestSession.h"
#include "tests/support/WaitUntil.h"

namespace {

// Adds to the recorder fixture the cookie text every session request must carry, and the targets
// the fake recorder received, in arrival order.
class SheetCommandTest : public RecorderFixture {
 protected:
  // The session id comes from the fake recorder's identity, so it matches whatever the login
  // handed out.
  std::string Cookie() const { return "Cookie=" + recorder_.GetIdentity().sessionId; }
  std::vector<std::string> Sent() const {
    std::vector<std::string> out;
    // A target is the path with its query, e.g. "/ClearLog.cgi?Cookie=…", which is what the
    // expectations compare.
    for (const auto& r : recorder_.Requests()) out.push_back(r.target());
    return out;
  }
};

// Builds requests without a recorder: mode 0 sends the date and time and drops the server; mode 1
// sends the server mode, adds Server only for server mode 0, then the zone index and offsets.
TEST(SyncTimeRequest, ParametersOfEachMode) {
  SyncTimeChoice clock;
  clock.timeMode = 0;
  clock.year = 2026;
  clock.month = 12;
  clock.day = 11;
  clock.hour = 7;
  clock.minute = 5;
  clock.second = 9;
  clock.server = "ignored";
  SyncTimeChoice named;
  named.timeMode = 1;
  named.serverMode = 0;
  named.server = "pool.example";
  named.zoneIndex = 22;
  named.zoneHours = -3;
  named.zoneMinutes = -30;
  // A copy of named with only the server mode changed, so its target differs from named's only by
  // the missing Server parameter.
  SyncTimeChoice automatic = named;
  automatic.serverMode = 1;
  const struct {
    const SyncTimeChoice* choice;
    const char* target;
  } cases[] = {
      {&clock, "/SyncTime.cgi?Cookie=S1&Mode=0&Year=2026&Month=12&Day=11&Hour=7&Minute=5&Second=9"},
      {&named,
       "/SyncTime.cgi?Cookie=S1&Mode=1&ServerMode=0"
       "&Server=pool.example&NationID=22&Hour=-3&Minute=-30"},
      {&automatic, "/SyncTime.cgi?Cookie=S1&Mode=1&ServerMode=1&NationID=22&Hour=-3&Minute=-30"},
  };
  // TestSession("S1") puts Cookie=S1 first in each query.
  for (const auto& c : cases)
    EXPECT_EQ(BuildSyncTimeRequest(*c.choice, TestSession("S1")).Url(), c.target);
  // Without a session the cookie is left out.
  EXPECT_EQ(BuildSyncTimeRequest(automatic, TestSession("")).Url(),
            "/SyncTime.cgi?Mode=1&ServerMode=1&NationID=22&Hour=-3&Minute=-30");
}

TEST_F(SheetCommandTest, EachRequestCarriesTheCookie) {
  UseSession();
  EXPECT_EQ(SendReboot(TestSession(GetSessionId())), 1);
  // Reboot reads no reply: the recorder takes it in its own time.
  ASSERT_TRUE(WaitUntil([&] { return recorder_.RebootCount() == 1; }));
  EXPECT_EQ(SendCancelNetworkBackup(TestSession(GetSessionId())), 1);
  EXPECT_EQ(SendClearLog(TestSession(GetSessionId())), 1);
  SyncTimeChoice automatic;
  automatic.timeMode = 1;
  automatic.serverMode = 1;
  // The expected target below shows NationID, Hour and Minute as 0 when only the two modes are
  // set.
  EXPECT_EQ(SendSyncTime(automatic, TestSession(GetSessionId())), 1);
  recorder_.Firmware().SetVersion("1.2.3");
  std::string version;
  EXPECT_TRUE(ReadDvrVersion(TestSession(GetSessionId()), version));
  EXPECT_EQ(version, "1.2.3");
  EXPECT_EQ(Sent(),
            (std::vector<std::string>{
                "/Reboot.cgi?" + Cookie(),
                "/CancelNB.cgi?" + Cookie(),
                "/ClearLog.cgi?" + Cookie(),
                "/SyncTime.cgi?" + Cookie() + "&Mode=1&ServerMode=1&NationID=0&Hour=0&Minute=0",
                "/GetVersion.cgi?" + Cookie(),
            }));
  // Checks the request also reached the fake's clear-log action, not just its request list.
  EXPECT_EQ(recorder_.ClearLogCount(), 1);
}

// With every reply refused, each sender answers 0, and ReadDvrVersion answers false and leaves its
// output string unchanged.
TEST_F(SheetCommandTest, RefusedRepliesAnswerFailure) {
  UseSession();
  recorder_.SetStatus500(true);
  EXPECT_EQ(SendClearLog(TestSession(GetSessionId())), 0);
  EXPECT_EQ(SendSyncTime(SyncTimeChoice{}, TestSession(GetSessionId())), 0);
  std::string version = "kept";
  EXPECT_FALSE(ReadDvrVersion(TestSession(GetSessionId()), version));
  EXPECT_EQ(version, "kept");
}

}  // namespace
