// A fake recorder on 127.0.0.1 with the client's record pointed at it, for the page tests.
#pragma once
#include <gtest/gtest.h>
#include <QApplication>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/AppRecord.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/net.h"
#include "session/Login.h"
#include "session/RecorderIdentityStore.h"
#include "session/SysCfg.h"
#include "tests/support/FakeRecorder.h"
#include "tests/support/PostedMessages.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"

class RecorderPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetLocalIPv4Override("127.0.0.1");
    ASSERT_TRUE(fake_.Start());
    app_ = std::make_unique<AppRecord>();
    g_lpApp = app_.get();
    app_->ApplyStartValues();
    // What the pages store of the client's own (Setting.ini, the alarm list) stays in the
    // test's folder.
    app_->CSettingINI.m_strProgramPath.Set(programFolder_.Folder());
    plat::SetProgramFolder(programFolder_.Folder());
    app_->fl_DpiScale = 1.0f;
    app_->SetServerName("127.0.0.1");
    app_->CSettingINI.m_wWebPort.store(fake_.Port());
    SetSessionIdOfNoRecord(fake_.GetIdentity().sessionId);
    ForgetFetchedSysCfgSections();
  }
  void TearDown() override {
    g_lpApp = nullptr;
    fake_.Stop();
    plat::SetLocalIPv4Override("");
    plat::SetProgramFolder("");
  }
  void Model(const char* model, const char* firmware = "1100") {
    fake::Identity id = fake_.GetIdentity();
    id.productId = model;
    id.firmware = firmware;
    fake_.SetIdentity(id);
    RecorderIdentityStore(*app_).SetProductID(model);
    RecorderIdentityStore(*app_).SetFWVersion(firmware);
  }
  // A login reply of `model`/`firmware`/`mac` stored as a re-login stores it, the fake answering
  // as that recorder from now on. The session identifier stays the fake's: a recorder that
  // hands out the same one as the recorder before.
  void AnswerAs(const char* model, const char* firmware, const char* mac) {
    fake::Identity id = fake_.GetIdentity();
    id.productId = model;
    id.firmware = firmware;
    id.mac = mac;
    fake_.SetIdentity(id);
    LoginReplyValues values;
    ASSERT_EQ(ParseLoginReply("Session-ID=" + id.sessionId + ";Firmware-Version=" + firmware +
                                  ";Product-ID=" + model + ";MAC-Address=" + mac + ";",
                              values),
              LoginParseResult::Ok);
    StoreLoginReply(values, false);
    // Its device information answered in the new session: the login stands.
    RecorderIdentityStore identity(*app_);
    identity.Confirm(identity.LoginSession().value());
  }
  std::vector<std::string> Targets() const {
    std::vector<std::string> out;
    for (const auto& r : fake_.Requests()) out.push_back(r.target());
    return out;
  }
  TempDir programFolder_{"pages"};
  fake::FakeRecorder fake_;
  std::unique_ptr<AppRecord> app_;
};
