// The recorder identity stands only while the connection that confirmed it lives: from a cut
// (the stream lost, a request refused for its session, a re-login begun) until a login reply
// and the device information name who answers, no request goes out, not even to another
// recorder at the address that takes the same session identifier.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/EventLog.h"
#include "session/Login.h"
#include "session/OperatorCommands.h"
#include "session/RecorderIdentity.h"
#include "session/RecorderIdentityStore.h"
#include "session_fixture.h"
#include "tests/support/manual_clock.h"

namespace {

class ConfirmationTest : public RecorderFixture {
 protected:
  // The program's login: the login reply stored, then the device information in its session.
  // False when the device information was refused.
  bool LogIn() {
    CCgiRequest login(CGI_LOGIN);
    login.AddParam("Username", "admin");
    login.AddParam("Password", "1234");
    std::uint8_t reply[1024] = {};
    plat::DWORD length = 0;
    EXPECT_EQ(ZududSendCommand(login, nullptr, 0, nullptr, reply, sizeof reply, &length, 15, 15),
              1);
    LoginReplyValues values;
    EXPECT_EQ(ParseLoginReply(ReplyText(reply, length), values), LoginParseResult::Ok);
    StoreLoginReply(values, false);
    length = 0;
    return RequestDeviceInfo(0, reply, sizeof reply, &length, 15) == 1;
  }
  // Another recorder at the address, with the same session identifier and a login of its own.
  void AnotherRecorderTakesTheAddress() {
    fake::Identity id = recorder_.GetIdentity();
    id.mac = "00112233CCDD";
    recorder_.SetIdentity(id);
  }
};

}  // namespace

TEST_F(ConfirmationTest, NothingGoesBetweenACutAndTheOtherRecordersConfirmation) {
  ASSERT_TRUE(LogIn());
  const RecorderIdentity first = CurrentRecorder();
  const std::optional<RecorderSession> taken = SessionFor(first);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(SendQuality(*taken, 1), 1);
  recorder_.ClearRequests();

  AnotherRecorderTakesTheAddress();
  RecorderIdentityStore(*app_).Cut("the stream lost");
  // Its session identifier is the same: only the cut keeps the first recorder's commands from
  // it, whether taken before the cut or asked for after it.
  EXPECT_FALSE(SessionFor(first).has_value());
  EXPECT_EQ(WhoAnswers(first), RecorderAnswer::NotConfirmed);
  EXPECT_EQ(SendQuality(*taken, 2), 0);
  EXPECT_EQ(SendClearLog(*taken), 0);
  EXPECT_TRUE(recorder_.Requests().empty());
  EXPECT_EQ(recorder_.ClearLogCount(), 0);
  EXPECT_EQ(recorder_.Quality(), 1);

  // The other recorder's login: its windows' recorder is named as another, and its device
  // information confirms it; the first recorder's windows still get nothing.
  ASSERT_TRUE(LogIn());
  EXPECT_EQ(WhoAnswers(first), RecorderAnswer::Another);
  EXPECT_FALSE(SessionFor(first).has_value());
  ASSERT_TRUE(SessionFor(CurrentRecorder()).has_value());
  EXPECT_EQ(SessionFor(CurrentRecorder())->Id(), recorder_.GetIdentity().sessionId);
}

TEST_F(ConfirmationTest, ALoginReplyWhoseDeviceInformationIsRefusedConfirmsNothing) {
  ASSERT_TRUE(LogIn());
  const RecorderIdentity first = CurrentRecorder();
  // The same recorder, then another one at the address: neither answers its device information.
  for (bool another : {false, true}) {
    SCOPED_TRACE(another ? "another recorder" : "the same recorder");
    if (another) AnotherRecorderTakesTheAddress();
    recorder_.FailCommand("/Getdeviceinfo.cgi", true);
    RecorderIdentityStore(*app_).Cut("a re-login begun");
    EXPECT_FALSE(LogIn());
    EXPECT_FALSE(SessionFor(CurrentRecorder()).has_value());
    EXPECT_FALSE(SessionFor(first).has_value());
    recorder_.FailCommand("/Getdeviceinfo.cgi", false);
  }
}

TEST_F(ConfirmationTest, ARequestRefusedForItsSessionCutsTheIdentity) {
  ASSERT_TRUE(LogIn());
  const RecorderIdentity first = CurrentRecorder();
  // The recorder forgot the session (restarted): the request is refused, and nothing more goes
  // until a new login is confirmed.
  fake::Identity id = recorder_.GetIdentity();
  id.sessionId = "NEWSESSION";
  recorder_.SetIdentity(id);
  EXPECT_EQ(SendQuality(SessionFor(first).value(), 1), 0);
  EXPECT_EQ(WhoAnswers(first), RecorderAnswer::NotConfirmed);
  EXPECT_FALSE(SessionFor(first).has_value());
  ASSERT_TRUE(LogIn());
  const std::optional<RecorderSession> again = SessionFor(first);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->Id(), "NEWSESSION");
  EXPECT_EQ(SendQuality(*again, 1), 1);
}

// A 401 alone does not tell a refused request from a forgotten session: the recorder's answer
// to a read in the same session does.
TEST_F(ConfirmationTest, ARequestRefusedInASessionTheRecorderStillTakesCutsNothing) {
  ASSERT_TRUE(LogIn());
  const RecorderIdentity first = CurrentRecorder();
  const std::string session = SessionFor(first).value().Id();
  recorder_.RefuseCommand("/Setquality.cgi", true);
  recorder_.ClearRequests();
  EXPECT_EQ(SendQuality(SessionFor(first).value(), 1), 0);
  EXPECT_EQ(LastSendOutcome(), SendOutcome::Refused);
  EXPECT_EQ(LastRefusedStatus(), 401);
  EXPECT_EQ(WhoAnswers(first), RecorderAnswer::Confirmed);
  // The refused request, then the check in its session; no login.
  std::vector<std::string> paths;
  for (const auto& r : recorder_.Requests()) paths.push_back(r.path + " " + r.query.at("Cookie"));
  EXPECT_EQ(paths, (std::vector<std::string>{"/Setquality.cgi " + session,
                                             "/Getdeviceinfo.cgi " + session}));
  // The next request goes out in the same session.
  EXPECT_EQ(SendResolution(SessionFor(first).value(), 1), 1);
  EXPECT_EQ(LastSendOutcome(), SendOutcome::Answered);
}

TEST_F(ConfirmationTest, RefusalsOfOneRequestCutTheIdentityAtMostOnceAMinute) {
  ManualClock clock;
  ASSERT_TRUE(LogIn());
  const RecorderIdentity first = CurrentRecorder();
  // A recorder that refuses the request and its check in every session: the first refusal
  // cuts, and so the re-login asks who answers.
  recorder_.RefuseCommand("/Setquality.cgi", true);
  recorder_.RefuseCommand("/Getdeviceinfo.cgi", true);
  EXPECT_EQ(SendQuality(SessionFor(first).value(), 1), 0);
  EXPECT_EQ(LastSendOutcome(), SendOutcome::SessionRefused);
  EXPECT_EQ(WhoAnswers(first), RecorderAnswer::NotConfirmed);
  recorder_.RefuseCommand("/Getdeviceinfo.cgi", false);
  ASSERT_TRUE(LogIn());
  recorder_.RefuseCommand("/Getdeviceinfo.cgi", true);
  // Within the minute the same refusal is only a refused request; another request's refusal
  // still cuts.
  plat::Advance(kRefusalCutSpacingMs - 1);
  EXPECT_EQ(SendQuality(SessionFor(first).value(), 1), 0);
  EXPECT_EQ(LastSendOutcome(), SendOutcome::Refused);
  EXPECT_EQ(WhoAnswers(first), RecorderAnswer::Confirmed);
  plat::Advance(1);
  EXPECT_EQ(SendQuality(SessionFor(first).value(), 1), 0);
  EXPECT_EQ(LastSendOutcome(), SendOutcome::SessionRefused);
  EXPECT_EQ(WhoAnswers(first), RecorderAnswer::NotConfirmed);
}

TEST_F(ConfirmationTest, EachOutcomeOfAFailedRequestIsTold) {
  ASSERT_TRUE(LogIn());
  const RecorderIdentity first = CurrentRecorder();
  recorder_.FailCommand("/Setquality.cgi", true);
  EXPECT_EQ(SendQuality(SessionFor(first).value(), 1), 0);
  EXPECT_EQ(LastSendOutcome(), SendOutcome::Refused);
  EXPECT_EQ(LastRefusedStatus(), 500);
  recorder_.FailCommand("/Setquality.cgi", false);
  // Taken, never answered: it may have been carried out.
  recorder_.SetNeverAnswer(true);
  CCgiRequest quality(CGI_SETQUALITY);
  quality.AddCookie(SessionFor(first).value());
  quality.AddParamInt("QUA", 1);
  EXPECT_EQ(ZududSendCommand(quality, nullptr, 0, nullptr, nullptr, 0, nullptr, 1, 1), 0);
  EXPECT_EQ(LastSendOutcome(), SendOutcome::Unanswered);
  recorder_.SetNeverAnswer(false);
  // The forgotten session: refused, and so is its check.
  recorder_.DropSession();
  const RecorderSession before = SessionFor(first).value();
  EXPECT_EQ(SendQuality(before, 1), 0);
  EXPECT_EQ(LastSendOutcome(), SendOutcome::SessionRefused);
  // Nothing goes out in it any more.
  EXPECT_EQ(SendQuality(before, 1), 0);
  EXPECT_EQ(LastSendOutcome(), SendOutcome::NotSent);
}
