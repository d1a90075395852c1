// The recorder identity stands only while the connection that confirmed it lives: from a cut
// (the stream lost, a request refused for its session, a re-login begun) until a login reply
// and the device information name who answers, no request goes out, not even to another
// recorder at the address that takes the same session identifier.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/StringIds.h"
#include "core/Strings.h"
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

// A refused check is a lost session however soon it follows the last one: the recorder that
// forgets the session again right after the login that led back (or refuses the request and
// its check in every session) is cut every time, so the re-login asks it again. No time
// passes on the test clock between the two losses.
TEST_F(ConfirmationTest, ARefusedCheckCutsTheIdentityEveryTime) {
  enum class Loss { Forgotten, RequestAndCheckRefused };
  for (const Loss loss : {Loss::Forgotten, Loss::RequestAndCheckRefused}) {
    SCOPED_TRACE(loss == Loss::Forgotten ? "the session forgotten"
                                         : "the request and its check refused");
    ManualClock clock;
    ASSERT_TRUE(LogIn());
    const RecorderIdentity first = CurrentRecorder();
    for (int time = 1; time <= 3; ++time) {
      SCOPED_TRACE("loss " + std::to_string(time));
      if (loss == Loss::Forgotten) {
        recorder_.DropSession();
      } else {
        recorder_.RefuseCommand("/Setquality.cgi", true);
        recorder_.RefuseCommand("/Getdeviceinfo.cgi", true);
      }
      recorder_.ClearRequests();
      EXPECT_EQ(SendQuality(SessionFor(first).value(), 1), 0);
      EXPECT_EQ(LastSendOutcome(), SendOutcome::SessionRefused);
      EXPECT_EQ(LastRefusedStatus(), 401);
      EXPECT_EQ(WhoAnswers(first), RecorderAnswer::NotConfirmed);
      EXPECT_EQ(recorder_.Requests().size(), 2u) << "the request and its check";
      recorder_.RefuseCommand("/Setquality.cgi", false);
      recorder_.RefuseCommand("/Getdeviceinfo.cgi", false);
      ASSERT_TRUE(LogIn());
      ASSERT_TRUE(SessionFor(first).has_value());
    }
    EXPECT_EQ(SendQuality(SessionFor(first).value(), 2), 1);
    EXPECT_EQ(recorder_.Quality(), 2);
  }
}

// A check that gets no answer tells nothing of the session: nothing is cut, the request's box
// says no answer came, and the next request goes out in the same session.
TEST_F(ConfirmationTest, ACheckWithoutAnAnswerCutsNothing) {
  ASSERT_TRUE(LogIn());
  const RecorderIdentity first = CurrentRecorder();
  const std::string session = SessionFor(first).value().Id();
  recorder_.RefuseCommand("/Setquality.cgi", true);
  recorder_.HoldCommand("/Getdeviceinfo.cgi", true);
  CCgiRequest quality(CGI_SETQUALITY);
  quality.AddCookie(SessionFor(first).value());
  quality.AddParamInt("QUA", 1);
  EXPECT_EQ(ZududSendCommand(quality, nullptr, 0, nullptr, nullptr, 0, nullptr, 1, 1), 0);
  EXPECT_EQ(recorder_.HeldCommandsEver("/Getdeviceinfo.cgi"), 1);
  EXPECT_EQ(LastSendOutcome(), SendOutcome::Unanswered);
  EXPECT_EQ(LastRefusedStatus(), 0);
  EXPECT_EQ(WhoAnswers(first), RecorderAnswer::Confirmed);
  ASSERT_TRUE(SessionFor(first).has_value());
  EXPECT_EQ(SessionFor(first)->Id(), session);
  recorder_.HoldCommand("/Getdeviceinfo.cgi", false);
  recorder_.RefuseCommand("/Setquality.cgi", false);
  EXPECT_EQ(SendQuality(SessionFor(first).value(), 2), 1);
  EXPECT_EQ(recorder_.Quality(), 2);
}

// A refusal whose head stops after its status line (the connection closes, or stays open and
// says nothing more) is that refusal: a 401 so cut short is checked as a whole one.
TEST_F(ConfirmationTest, A401CutShortAfterItsStatusLineIsCheckedAsAWholeOne) {
  struct Case {
    const char* name;
    bool closeAfter;
    bool sessionForgotten;
    SendOutcome outcome;
  } cases[] = {
      {"closed, session standing", true, false, SendOutcome::Refused},
      {"held open, session standing", false, false, SendOutcome::Refused},
      {"closed, session forgotten", true, true, SendOutcome::SessionRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LogIn());
    const RecorderIdentity first = CurrentRecorder();
    const std::string session = SessionFor(first).value().Id();
    fake::RawReply cut;
    cut.bytes = "HTTP/1.1 401 Unauthorized\r\n";
    cut.closeAfter = c.closeAfter;
    recorder_.SetRawReply("/Setquality.cgi", cut);
    if (c.sessionForgotten) recorder_.DropSession();
    recorder_.ClearRequests();
    CCgiRequest quality(CGI_SETQUALITY);
    quality.AddCookie(SessionFor(first).value());
    quality.AddParamInt("QUA", 1);
    EXPECT_EQ(ZududSendCommand(quality, nullptr, 0, nullptr, nullptr, 0, nullptr, 1, 1), 0);
    EXPECT_EQ(LastSendOutcome(), c.outcome);
    EXPECT_EQ(LastRefusedStatus(), 401);
    std::vector<std::string> paths;
    for (const auto& r : recorder_.Requests()) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/Setquality.cgi", "/Getdeviceinfo.cgi"}));
    EXPECT_EQ(WhoAnswers(first),
              c.sessionForgotten ? RecorderAnswer::NotConfirmed : RecorderAnswer::Confirmed);
    recorder_.ClearRawReply("/Setquality.cgi");
  }
}

// 202 is the recorder's busy reply: the request was not carried out. Whether it answers the
// request itself or the check of its session after a 401, nothing is cut (the recorder said it
// is busy, not that the session is gone), no login follows, and the words say it is busy.
TEST_F(ConfirmationTest, ABusyReplyIsToldAsBusyAndCutsNothing) {
  struct Case {
    const char* name;
    const char* busyPath;     // answered 202
    const char* refusedPath;  // answered 401 (nullptr: none)
    int status;               // LastRefusedStatus: the request's own reply
    std::vector<std::string> paths;
  } cases[] = {
      {"the request answered 202", "/Setquality.cgi", nullptr, 202, {"/Setquality.cgi"}},
      {"a 401 whose check is answered 202",
       "/Getdeviceinfo.cgi",
       "/Setquality.cgi",
       401,
       {"/Setquality.cgi", "/Getdeviceinfo.cgi"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LogIn());
    const RecorderIdentity first = CurrentRecorder();
    const std::string session = SessionFor(first).value().Id();
    recorder_.BusyCommand(c.busyPath, true);
    if (c.refusedPath) recorder_.RefuseCommand(c.refusedPath, true);
    recorder_.ClearRequests();
    EXPECT_EQ(SendQuality(SessionFor(first).value(), 1), 0);
    EXPECT_EQ(LastSendOutcome(), SendOutcome::Busy);
    EXPECT_EQ(LastRefusedStatus(), c.status);
    std::vector<std::string> paths;
    for (const auto& r : recorder_.Requests()) paths.push_back(r.path);
    EXPECT_EQ(paths, c.paths);
    // Nothing cut: the same session stands, confirmed.
    EXPECT_EQ(WhoAnswers(first), RecorderAnswer::Confirmed);
    ASSERT_TRUE(SessionFor(first).has_value());
    EXPECT_EQ(SessionFor(first)->Id(), session);
    const std::string note = OutcomeNote(LastSendOutcome(), RecorderAnswer::Confirmed, c.status,
                                         LastSessionCheckTaken());
    EXPECT_NE(note.find("busy (status 202)"), std::string::npos) << note;
    EXPECT_NE(note.find("this was not carried out"), std::string::npos) << note;
    EXPECT_EQ(note.find("may have"), std::string::npos) << note;
    EXPECT_EQ(note.find("accepted"), std::string::npos) << note;
    EXPECT_EQ(note.find("session stands."), std::string::npos) << note;
    EXPECT_EQ(note.find("being asked"), std::string::npos) << note;
    recorder_.BusyCommand(c.busyPath, false);
    if (c.refusedPath) recorder_.RefuseCommand(c.refusedPath, false);
    // The recorder no longer busy: the next request goes out in the same session.
    EXPECT_EQ(SendQuality(SessionFor(first).value(), 2), 1);
    EXPECT_EQ(recorder_.Quality(), 2);
  }
  // Any other status is a refusal: not carried out.
  const std::string refused =
      OutcomeNote(SendOutcome::Refused, RecorderAnswer::Confirmed, 403, false);
  EXPECT_NE(refused.find("refused this request (status 403): it was not carried out"),
            std::string::npos)
      << refused;
}

// A refusal's line says the session stands only when the recorder confirmed it: a 401 whose
// check of the session was answered. Any other status is no word on the session.
TEST_F(ConfirmationTest, ARefusalSaysTheSessionStandsOnlyAfterItsCheckWasAnswered) {
  struct Case {
    const char* name;
    std::function<void(fake::FakeRecorder&, bool)> refuse;
    int status;
    bool stands;
  } cases[] = {
      {"500", [](fake::FakeRecorder& f, bool on) { f.FailCommand("/Setquality.cgi", on); }, 500,
       false},
      {"403",
       [](fake::FakeRecorder& f, bool on) {
         if (on)
           f.SetRawReply("/Setquality.cgi",
                         {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", {}, true, 0});
         else
           f.ClearRawReply("/Setquality.cgi");
       },
       403, false},
      {"401, its check answered",
       [](fake::FakeRecorder& f, bool on) { f.RefuseCommand("/Setquality.cgi", on); }, 401, true},
  };
  ASSERT_TRUE(LogIn());
  const RecorderIdentity first = CurrentRecorder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.refuse(recorder_, true);
    EXPECT_EQ(SendQuality(SessionFor(first).value(), 1), 0);
    c.refuse(recorder_, false);
    ASSERT_EQ(LastSendOutcome(), SendOutcome::Refused);
    EXPECT_EQ(LastRefusedStatus(), c.status);
    EXPECT_EQ(LastSessionCheckTaken(), c.stands);
    const std::string text =
        WithOutcomeNote("Change quality failed", LastSendOutcome(), RecorderAnswer::Confirmed,
                        LastRefusedStatus(), LastSessionCheckTaken());
    EXPECT_EQ(text, "Change quality failed\nThe recorder refused this request (status " +
                        std::to_string(c.status) + "): it was not carried out." +
                        (c.stands ? " The session stands." : ""));
  }
}

// The heading of a failure never says the command timed out above a line that says the
// recorder answered or that nothing was sent.
TEST_F(ConfirmationTest, AFailuresHeadingDoesNotContradictItsReason) {
  const std::string timeout = LoadStr(IDS_SEND_COMMAND_TIMEOUT);
  const std::string failed = LoadStr(IDS_SEND_COMMAND_FAILED);
  struct Case {
    SendOutcome outcome;
    int status;
    std::string heading;
  } cases[] = {
      {SendOutcome::Refused, 401, failed}, {SendOutcome::Busy, 202, failed},
      {SendOutcome::Busy, 401, failed},    {SendOutcome::SessionRefused, 401, failed},
      {SendOutcome::NotSent, 0, failed},   {SendOutcome::Unanswered, 0, timeout},
      {SendOutcome::Answered, 0, timeout},
  };
  for (const Case& c : cases) {
    const std::string text =
        WithOutcomeNote(timeout, c.outcome, RecorderAnswer::Confirmed, c.status, false);
    EXPECT_EQ(text.substr(0, text.find('\n')), c.heading) << text;
  }
  // Any other failure's own text stays as it is.
  EXPECT_EQ(WithOutcomeNote("Change quality failed", SendOutcome::Refused,
                            RecorderAnswer::Confirmed, 401, true)
                .rfind("Change quality failed\n", 0),
            0u);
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
