// The network, DDNS, mail, FTP and account pages against the fake recorder: the fixture those
// tests share (a recorder with plausible sections, the sheet opened over them, typing into a
// page and the sections APPLY sent) and the helper that writes a text into a section.
#pragma once
#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "config/MySystemDialog.h"
#include "engine/AppRecord.h"
#include "mainwnd/SystemSheet.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "session/Command.h"
#include "session/RecorderIdentityStore.h"
#include "session/SysCfg.h"
#include "tests/config/config_fixture.h"
#include "tests/support/FakeRecorder.h"
#include "tests/support/MessageBoxRecorder.h"

// Writes `text` into a section's bytes at `offset`.
inline void Put(std::string& block, std::size_t offset, const std::string& text) {
  block.replace(offset, text.size(), text);
}

// The page tests' recorder and record (config_fixture.h), with the test clock running itself
// and the sheet opened over the recorder's sections.
class NetworkPagesTest : public RecorderPageTest {
 protected:
  void SetUp() override {
    // The test clock: the recorder's network restart wait (and any other timed wait) passes
    // as soon as something waits on it; socket time-outs stay real.
    plat::SetManualClock(true);
    ticker_ = std::thread([this] {
      while (!stopTicker_) {
        if (plat::TimedWaitCount() > 0) plat::Advance(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    RecorderPageTest::SetUp();
    fake_.SetPlausibleSections();
    app_->CSettingINI.m_strUsername.Set("admin");
    SetSessionIdOfNoRecord(fake_.GetIdentity().sessionId);
    ForgetFetchedSysCfgSections();
    ClearPendingNetworkChange();
  }
  void TearDown() override {
    sheet_.reset();
    RecorderPageTest::TearDown();
    stopTicker_ = true;
    ticker_.join();
    plat::SetManualClock(false);
    ClearPendingNetworkChange();
  }
  void Model(const char* model, const char* firmware) {
    fake::Identity id = fake_.GetIdentity();
    id.productId = model;
    id.firmware = firmware;
    fake_.SetIdentity(id);
    RecorderIdentityStore(*app_).SetProductID(model);
    RecorderIdentityStore(*app_).SetFWVersion(firmware);
  }
  // Reads the sections as the configuration command does and opens the sheet.
  MySystemDialog& OpenSheet() {
    EXPECT_EQ(LoadDeviceConfig(), 1);
    fake_.ClearRequests();
    sheet_ = std::make_unique<MySystemDialog>();
    sheet_->CreateSheet(nullptr, QRect(0, 0, 1920, 1080));
    return *sheet_;
  }
  template <class Page>
  Page& Open(const char* caption) {
    for (int i = 0; i < sheet_->GetPageCount(); ++i) {
      if (sheet_->GetPage(i)->Caption() == QLatin1String(caption)) {
        EXPECT_TRUE(sheet_->SelectPageItem(i)) << caption;
        return *static_cast<Page*>(sheet_->GetPage(i));
      }
    }
    ADD_FAILURE() << "no page " << caption;
    return *static_cast<Page*>(sheet_->GetPage(0));
  }
  static void Type(ui::Window& page, int id, const QString& text) {
    auto* edit = page.Item<QLineEdit>(id);
    ASSERT_NE(edit, nullptr) << id;
    edit->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(edit, Qt::Key_Backspace);
    } else {
      QTest::keyClicks(edit, text);
    }
  }
  static QString Text(ui::Window& page, int id) { return page.Item<QLineEdit>(id)->text(); }
  void Apply() { sheet_->SheetButton(IDC_SHEET_APPLY)->click(); }
  // The sections APPLY sent, in order: option and body.
  std::vector<std::pair<std::string, std::string>> Sent() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const fake::RecordedRequest& r : fake_.Requests()) {
      if (r.path != "/SetSysCfg.cgi") continue;
      auto it = r.query.find("Option");
      out.emplace_back(it == r.query.end() ? std::string() : it->second, r.body);
    }
    return out;
  }
  std::unique_ptr<MySystemDialog> sheet_;
  std::thread ticker_;
  std::atomic<bool> stopTicker_{false};
};
