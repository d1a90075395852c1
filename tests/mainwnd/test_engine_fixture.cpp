// The engine fixture counts the threads a test leaves behind against what ran before it: a
// worker of an earlier test that is still ending when the next one starts is not counted as
// one of the new test's own, nor is one a bounded stop gave up on that ends during the test.
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "mainwnd_fixture.h"
#include "platform/kernel.h"
#include "platform/thread.h"
#include "tests/support/QtWait.h"

namespace {

// Before the fixture starts, a worker that ends once the event loop hands it a late result.
class EngineFixtureAfterALateWorker : public mwtest::EngineFixture {
 protected:
  void SetUp() override {
    lateResult_ = plat::CreateEvent(true, false);
    const plat::HANDLE result = lateResult_;
    worker_ = plat::CreateThread([result]() -> plat::DWORD {
      plat::WaitForSingleObject(result, plat::INFINITE);
      return 0;
    });
    QTimer::singleShot(0, [result] { plat::SetEvent(result); });
    EngineFixture::SetUp();
  }
  void TearDown() override {
    EngineFixture::TearDown();  // counts the threads
    plat::SetEvent(lateResult_);
    plat::WaitForSingleObject(worker_, plat::INFINITE);
    plat::CloseHandle(worker_);
    plat::CloseHandle(lateResult_);
  }

  plat::HANDLE lateResult_ = 0;
  plat::HANDLE worker_ = 0;
};

TEST_F(EngineFixtureAfterALateWorker, TheBaselineLeavesOutAWorkerThatWasEnding) {
  ProcessEvents();
  EXPECT_EQ(plat::WaitForSingleObject(worker_, 10000), plat::WAIT_OBJECT_0);
  EXPECT_EQ(plat::LiveThreadCount(), baselineThreads_);
}

// Before the fixture starts, a worker that a bounded stop gave up on: it takes no notice of
// its cancellation and ends only when let go, here during the test.
class EngineFixtureAfterAStrandedWorker : public mwtest::EngineFixture {
 protected:
  void SetUp() override {
    std::atomic<bool>* go = &go_;
    worker_ = plat::CreateThread([go]() -> plat::DWORD {
      while (!go->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return 0;
    });
    ASSERT_EQ(plat::StopThread(worker_, 0), plat::WAIT_TIMEOUT);
    ASSERT_EQ(plat::StrandedThreadCount(), 1u);
    EngineFixture::SetUp();
  }
  void TearDown() override {
    EngineFixture::TearDown();  // counts the threads
    go_ = true;
    plat::WaitForSingleObject(worker_, plat::INFINITE);
    plat::CloseHandle(worker_);
  }

  std::atomic<bool> go_{false};
  plat::HANDLE worker_ = 0;
};

TEST_F(EngineFixtureAfterAStrandedWorker,
       AStrandedWorkerThatEndsDuringTheTestIsNotOneOfItsThreads) {
  ProcessEvents();
  go_ = true;
  EXPECT_EQ(plat::WaitForSingleObject(worker_, 10000), plat::WAIT_OBJECT_0);
  EXPECT_TRUE(WaitUntil([] { return plat::StrandedThreadCount() == 0; }));
}

}  // namespace
