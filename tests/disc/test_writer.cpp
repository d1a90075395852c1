// The disc writer against a scripted stand-in library that records every call.
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <thread>

#include "platform/kernel.h"
#include "platform/thread.h"
#include "tests/disc/disc_fixture.h"
#include "tests/support/WaitUntil.h"

namespace disctest {
namespace {

// Tests the disc writer CWriteCD against a scripted disc library loaded from a test folder, whose
// shared FakeDiscScript record sets each call's result and logs every call as one text line. SetUp
// points the writer at that library, fetches the record through the exported FakeDiscScriptOf and
// resets it. Each test then drives InitDiscApi, CheckDiscAndFile, WriteCD and ExitDiscApi, and
// compares the call log, the message boxes shown and the progress notifications with what it
// expects. TearDown destroys the writer before the library is closed and requires the record's
// alive and leakedStrings counters to be zero, so every test must leave all library objects freed.
class WriterTest : public DiscTestBase {
 protected:
  void SetUp() override {
    DiscTestBase::SetUp();
    UseLibraryIn(FakeFolder("script"));
    // Our own reference keeps the stand-in (and its script) loaded across the writer's loads.
    handle_ =
        dlopen((FakeFolder("script") + "/" + kDiscApiFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    // The record lives inside the library, so the writer's calls and the test share one object;
    // the pointer is usable only while handle_ keeps the library loaded.
    s = reinterpret_cast<FakeDiscScript* (*)()>(dlsym(handle_, "FakeDiscScriptOf"))();
    *s = FakeDiscScript{};
    // An existing .dvr file gives InitDiscApi a real source to back up.
    source = dir / "CH01_0001.dvr";
    TempDir::Write(source, "backup bytes");
  }
  void TearDown() override {
    // The writer goes first so that any library calls its destructor makes are counted before
    // alive and leakedStrings are checked.
    writer.reset();
    if (s) {
      EXPECT_EQ(s->alive, 0) << s->log;
      EXPECT_EQ(s->leakedStrings, 0);
    }
    DiscTestBase::TearDown();
    // Closed after the base teardown, because s points into this library and is read up to that
    // point.
    if (handle_) dlclose(handle_);
  }
  // Initialised, the drive chosen and the name given, as the setting dialog leaves it.
  void Ready(int drive, const std::string& name = "CH01_0001.dvr", std::uint32_t size = 1000) {
    // On failure the streamed Boxes() shows which message box explains the refusal.
    ASSERT_EQ(writer->InitDiscApi(source, &Notifications::Callback), 1) << Boxes();
    writer->m_nSelectedDrive = drive;
    writer->m_strFileName = dir.Folder() + name;
    writer->m_dwFileSize = size;
    // Clearing the log means each expectation starts at the calls made after initialisation.
    s->log.clear();
  }
  // Joins every recorded message box text with a trailing "|" so that failing expectations print
  // what the user was shown.
  std::string Boxes() const {
    std::string all;
    for (const std::string& t : boxes.Texts()) all += t + "|";
    return all;
  }
  // Creates the player setup file in the test folder with both its times set to mtime; the merge
  // and space tests depend on its date and its 5 bytes.
  void SetupFile(time_t mtime) {
    const std::string path = dir / kPlayerSetupFile;
    TempDir::Write(path, "setup");
    struct utimbuf times {
      mtime, mtime
    };
    utime(path.c_str(), &times);
  }
  // Every field except the year is fixed, so in the merge cases only the year decides which copy
  // is newer.
  static DiscDateTime Date(int year) {
    return {static_cast<std::uint16_t>(year), 6, 1, 12, 0, 0, 0};
  }

  // The writer reads the fixture's settings, so tests change fields such as m_nWriteCDAddPlayer
  // before calling it.
  std::unique_ptr<CWriteCD> writer = std::make_unique<CWriteCD>(&settings);
  FakeDiscScript* s = nullptr;
  std::string source;
  void* handle_ = nullptr;
};

TEST_F(WriterTest, InitLoadsStartsAndListsDrives) {
  ASSERT_EQ(writer->InitDiscApi(source, &Notifications::Callback), 1);
  EXPECT_EQ(s->log,
            "DiscSetExpectedAPIVersionEx 6.6.0.14\n"
            "DiscInit OvistraBackup Ovistra DiscApi.txt\n"
            "DiscGetAvailableDrivesEx 1\n");
  EXPECT_STREQ(s->settings.company, "");
  // The writer registers itself as the user pointer for both the idle and the user dialog
  // callbacks.
  EXPECT_EQ(s->settings.idle_user, writer.get());
  EXPECT_EQ(s->settings.user_dialog_user, writer.get());
  ASSERT_EQ(writer->m_nDriveCount, 2);
  EXPECT_STREQ(writer->m_lpDriveNames[0], "Image Recorder");
  EXPECT_STREQ(writer->m_lpDriveNames[1], "Optical One");
  EXPECT_EQ(writer->m_fInitialised, 1);
  // A second call only refreshes the list.
  s->log.clear();
  ASSERT_EQ(writer->InitDiscApi(source, &Notifications::Callback), 1);
  // Once initialised, a second InitDiscApi neither reinitialises nor checks the version again.
  EXPECT_EQ(s->log, "DiscGetAvailableDrivesEx 1\n");
  writer->ExitDiscApi();
  EXPECT_NE(s->log.find("DiscClearErrors\nDiscDone\n"), std::string::npos);
  EXPECT_TRUE(boxes.Texts().empty());
}

// Init failures and an empty file name unload the library again, while drive-list failures come
// after init and leave it loaded; each case shows exactly one box and leaves the writer
// uninitialised.
TEST_F(WriterTest, InitRefusals) {
  struct Case {
    std::string file;
    int initResult, driveCount;
    const char* message;
    bool stillLoaded;
  } cases[] = {
      {"", 0, 2, "File name is not valid", false},
      {"x.dvr", 1, 2, "The arguments are not valid.", false},
      {"x.dvr", 7, 2, "An error occured. The type of error cannot be determined.", false},
      {"x.dvr", 0, -1, "No available devices.", true},
      {"x.dvr", 0, 0, "The number of available devices is 0.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    s->initResult = c.initResult;
    s->driveCount = c.driveCount;
    // A fresh writer in each case, so m_fInitialised starts at 0 and earlier cases cannot affect
    // it.
    CWriteCD w(&settings);
    MessageBoxRecorder local;
    EXPECT_EQ(w.InitDiscApi(c.file, &Notifications::Callback), 0);
    ASSERT_EQ(local.Texts().size(), 1u);
    EXPECT_EQ(local.Texts()[0], c.message);
    EXPECT_EQ(g_hDiscApi != nullptr, c.stillLoaded);
    EXPECT_EQ(w.m_fInitialised, 0);
  }
  // With no library in the folder, the message names the full path and the loader's own error
  // text.
  UseLibraryIn(dir.path());  // no library there
  MessageBoxRecorder local;
  CWriteCD w(&settings);
  EXPECT_EQ(w.InitDiscApi("x.dvr", &Notifications::Callback), 0);
  ASSERT_EQ(local.Texts().size(), 1u);
  EXPECT_EQ(local.Texts()[0], "You should download DiscStudio first.\n" + dir.path() +
                                  "/libdiscapi.so could not be opened (No such file or directory)");
}

// Each case resets the record and readies the writer before applying its script, so the changes
// affect only CheckDiscAndFile. The open-failure message names the drive by its index in the list:
// 0 is the image recorder and 1 is the optical drive.
TEST_F(WriterTest, CheckRefusals) {
  struct Case {
    const char* name;
    int drive;
    std::function<void(FakeDiscScript&)> script;
    const char* message;
  } cases[] = {
      {"CH01_0001.avi", 1, [](FakeDiscScript&) {}, "The extension of file name should be (dvr)"},
      {"CH01_0001.dvr", 1, [](FakeDiscScript& f) { f.openFails = 1; },
       "Device could not be opened: Optical One"},
      {"CH01_0001.dvr", 0, [](FakeDiscScript& f) { f.openFails = 1; },
       "Device could not be opened: Image Recorder"},
      {"CH01_0001.dvr", 1, [](FakeDiscScript& f) { f.freeBlocks = 2; },
       "No available space for writing CD."},
      {"CH01_0001.dvr", 1, [](FakeDiscScript& f) { f.hasDisc = 0; }, "NO DISC"},
      {"CH01_0001.dvr", 1, [](FakeDiscScript& f) { f.infoMask = 0; }, "NO DISC"},
      {"CH01_0001.dvr", 1, [](FakeDiscScript& f) { f.infoMask = DISC_MEDIA_ROM; },
       "Disc is non writable"},
      {"CH01_0001.dvr", 1,
       [](FakeDiscScript& f) {
         // With two tracks the last session is imported. Its one name differs from the chosen file
         // only in case and by a ";1" suffix, and it is still refused as the same file.
         f.trackCount = 2;
         f.importCount = 1;
         std::strcpy(f.importNames[0], "ch01_0001.DVR;1");
       },
       "FileName is tha same as other existed file,please modify it"},
      {"CH01_0001.dvr", 1,
       [](FakeDiscScript& f) {
         f.trackCount = 1;
         f.importError = 3;
       },
       "There was a read error while importing the track!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    *s = FakeDiscScript{};
    MessageBoxRecorder local;
    Ready(c.drive, c.name, 1000);
    c.script(*s);
    EXPECT_EQ(writer->CheckDiscAndFile(), 0);
    ASSERT_EQ(local.Texts().size(), 1u);
    EXPECT_EQ(local.Texts()[0], c.message);
    // Exiting each round lets the next Ready initialise again and returns the record's alive
    // count.
    writer->ExitDiscApi();
  }
}

TEST_F(WriterTest, CheckPassesAndSkipsDiscChecksOnTheImageRecorder) {
  // On drive 0 only open, info and close are called, so a 1 GiB size passes without any space or
  // session check.
  Ready(0, "ch01_0001.DvR", 1u << 30);  // any case; the image recorder has no space limit
  EXPECT_EQ(writer->CheckDiscAndFile(), 1);
  EXPECT_EQ(s->log, "DiscOpenDevice Image Recorder\nDiscGetCDInfo 0\nDiscCloseDevice\n");
  // An optical drive: space (the file, the setup file when appended, 4096) and the last session.
  SetupFile(1000);
  settings.m_nWriteCDAddPlayer = 1;
  s->log.clear();
  s->trackCount = 3;
  s->importCount = 1;
  std::strcpy(s->importNames[0], "CH02_0001.dvr");
  // Space needed is 0 (file) + 5 (setup file) + 4096 = 4101 bytes. Two 2048-byte blocks give 4096,
  // which is refused; three give 6144, which passes.
  s->freeBlocks = 2;  // 4096 bytes
  writer->m_dwFileSize = 0;
  writer->m_nSelectedDrive = 1;
  writer->m_strFileName = dir.Folder() + "CH01_0001.dvr";
  EXPECT_EQ(writer->CheckDiscAndFile(), 0);  // 5 bytes of setup file too many
  s->freeBlocks = 3;
  EXPECT_EQ(writer->CheckDiscAndFile(), 1) << Boxes();
  // With three tracks the import asks for index 2, one below the track count.
  EXPECT_NE(
      s->log.find("DiscGetCDInfo 1\nDiscGetCDInfo 0\nDiscImportDataTrack 2 16 0\nDiscFreeCDStamp\n"
                  "DiscCloseDevice\n"),
      std::string::npos)
      << s->log;
}

TEST_F(WriterTest, WriteSequenceFlagsAndProgress) {
  struct Case {
    int close;
    const char* burnLine;
  } cases[] = {{0, "DiscBurn 0 20 1 nostamp"}, {1, "DiscBurn 0 4 1 nostamp"}};
  for (const Case& c : cases) {
    Ready(0);
    writer->m_fCloseDisc = c.close;
    EXPECT_EQ(writer->WriteCD(), 1);
    EXPECT_EQ(s->log, std::string("DiscOpenDevice Image Recorder\n"
                                  "DiscCreateIsoItemOfSize 592\n"
                                  "DiscGetCDInfo 0\n"
                                  "DiscCreateIsoTrackEx OvistraBackup 11 CH01_0001.dvr\n") +
                          c.burnLine + "\nDiscFreeIsoTrack\nDiscCloseDevice\nDiscGetErrorLog\n");
    // The notifications arrive as one start pair of kind 0, then progress pairs of kind 1, then a
    // closing pair of kind 2.
    EXPECT_EQ(Notifications::Instance().Take(),
              (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 50}, {1, 100}, {2, 0}}));
    writer->ExitDiscApi();
  }
  EXPECT_TRUE(boxes.Texts().empty()) << Boxes();
}

TEST_F(WriterTest, MediaTypeFromTheDisc) {
  struct Case {
    std::uint32_t mask;
    const char* burnLine;
  } cases[] = {{DISC_MEDIA_CD, "DiscBurn 0 20 1 "},
               {0x10, "DiscBurn 0 20 786460 "},
               {0x80000, "DiscBurn 0 20 786460 "}};
  for (const Case& c : cases) {
    *s = FakeDiscScript{};
    Ready(1);
    s->infoMask = c.mask;
    EXPECT_EQ(writer->WriteCD(), 1);
    EXPECT_NE(s->log.find(c.burnLine), std::string::npos) << s->log;
    writer->ExitDiscApi();
  }
}

TEST_F(WriterTest, MergesWithTheLastSessionNewerSetupFileWins) {
  // The disc copy's year is set once before and once after this time.
  const time_t setupTime = 1600000000;  // 2020-09-13
  SetupFile(setupTime);
  struct Case {
    int discYear;
    const char* names;  // as the track is made
  } cases[] = {
      {2019, " CH01_0001.dvr Parvilo_setup.exe OLD.DVR"},  // the disc's copy is older: replaced
      {2021, " CH01_0001.dvr PARVILO_SETUP.EXE OLD.DVR"},  // the disc's copy is newer: kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.discYear);
    *s = FakeDiscScript{};
    settings.m_nWriteCDAddPlayer = 1;
    Ready(1);
    s->trackCount = 2;
    s->importCount = 2;
    std::strcpy(s->importNames[0], "PARVILO_SETUP.EXE");
    s->importDates[0] = Date(c.discYear);
    std::strcpy(s->importNames[1], "OLD.DVR");
    s->importDates[1] = Date(2018);
    EXPECT_EQ(writer->WriteCD(), 1);
    EXPECT_NE(s->log.find(
                  std::string("DiscImportDataTrack 1 16 0\nDiscCreateIsoTrackEx OvistraBackup 11") +
                  c.names + "\nDiscBurn 0 20 1 stamp\n"),
              std::string::npos)
        << s->log;
    writer->ExitDiscApi();
  }
  EXPECT_TRUE(boxes.Texts().empty()) << Boxes();
}

TEST_F(WriterTest, MissingSetupFileAddsNoItem) {
  // With no setup file present, only the backup file goes into the track, even though appending is
  // switched on.
  settings.m_nWriteCDAddPlayer = 1;  // but no setup file in the program folder
  Ready(0);
  EXPECT_EQ(writer->WriteCD(), 1);
  EXPECT_NE(s->log.find("DiscCreateIsoTrackEx OvistraBackup 11 CH01_0001.dvr\n"), std::string::npos)
      << s->log;
}

// A failed import still makes WriteCD return 1, but nothing is burned. One box names the error
// kind, and the bar is only started and cleared.
TEST_F(WriterTest, ImportProblemsWriteNothing) {
  struct Case {
    int importCount, importError;
    const char* message;
  } cases[] = {
      {1, 2, "There was a drive error while importing the track!"},
      {1, 9, "There was an unknown error while importing the track!"},
      {0, 4,
       "There was a filesystem error while importing the track!"},  // tracks, but nothing came back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    *s = FakeDiscScript{};
    MessageBoxRecorder local;
    Ready(1);
    s->trackCount = 1;
    s->importCount = c.importCount;
    std::strcpy(s->importNames[0], "OLD.DVR");
    s->importError = c.importError;
    EXPECT_EQ(writer->WriteCD(), 1);
    EXPECT_EQ(s->log.find("DiscBurn"), std::string::npos);
    EXPECT_EQ(local.Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(Notifications::Instance().Take(), (std::vector<std::pair<int, int>>{{0, 0}, {2, 0}}));
    writer->ExitDiscApi();
  }
}

TEST_F(WriterTest, BurnResultsAndOtherEnds) {
  const char* texts[] = {
      "Write CD Error : unknown CD format", "Write CD Error : invalid drive",
      "Write CD Error : burn failed",       "Write CD Error : function not allowed",
      "Write CD Error : drive not allowed", "Write CD Error : user aborted",
      "Write CD Error : bad message file",  "Write CD Error : unknown error"};
  // Burn results 1 to 8 map to texts[result - 1]; WriteCD still returns 1 after a failed burn.
  for (int result = 1; result <= 8; ++result) {
    *s = FakeDiscScript{};
    MessageBoxRecorder local;
    Ready(0);
    s->burnResult = result;
    EXPECT_EQ(writer->WriteCD(), 1);
    EXPECT_EQ(local.Texts(), std::vector<std::string>{texts[result - 1]});
    writer->ExitDiscApi();
  }
  struct End {
    std::function<void(FakeDiscScript&, CWriteCD&)> script;
    int result;
    const char* message;
  } ends[] = {
      {[](FakeDiscScript& f, CWriteCD&) { f.openFails = 1; }, 1,
       "Device could not be opened: Optical One"},
      {[](FakeDiscScript& f, CWriteCD&) { f.hasDisc = 0; }, 0, "NO DISC"},
      {[](FakeDiscScript& f, CWriteCD&) { f.trackFails = 1; }, 1, "Write CD Error : burn failed"},
      {[](FakeDiscScript&, CWriteCD& w) { w.m_strFileName.clear(); }, 0, "Filename is not valid!"},
  };
  for (const End& e : ends) {
    SCOPED_TRACE(e.message);
    *s = FakeDiscScript{};
    MessageBoxRecorder local;
    Ready(1);
    e.script(*s, *writer);
    EXPECT_EQ(writer->WriteCD(), e.result);
    EXPECT_EQ(local.Texts(), std::vector<std::string>{e.message});
    const auto notes = Notifications::Instance().Take();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(), std::make_pair(2, 0));  // the bar is cleared on every path
    writer->ExitDiscApi();
  }
  CWriteCD idle(&settings);
  // Without InitDiscApi there is nothing to burn with, so WriteCD returns 0 and makes no library
  // call.
  EXPECT_EQ(idle.WriteCD(), 0);  // never initialised
}

TEST_F(WriterTest, UserDialogAnswers) {
  Ready(0);
  char buffer[DISC_PATH_BUFFER];
  struct Case {
    int request, answer;
  } cases[] = {{2, 5}, {7, 5}, {12, 5}, {6, 3}, {13, 1}, {15, 0}, {99, 0}, {0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(CWriteCD::DiscUserDialogCallback(writer.get(), c.request, buffer), c.answer)
        << c.request;
  }
  EXPECT_EQ(s->log, "DiscGetLocalizedWaitCDTexts\n");  // fetched and freed for request 15

  chooser.answer = dir / "disc.iso";
  // Filling the buffer first shows that the copy writes its own terminator.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(CWriteCD::DiscUserDialogCallback(writer.get(), DISC_REQUEST_IMAGE_PATH, buffer), 1);
  EXPECT_STREQ(buffer, (dir / "disc.iso").c_str());
  // The chooser is offered "Image.iso" as the proposed name.
  EXPECT_EQ(chooser.proposedName, "Image.iso");
  chooser.answer.clear();
  // An empty answer is treated as no choice and returns 21.
  EXPECT_EQ(CWriteCD::DiscUserDialogCallback(writer.get(), DISC_REQUEST_IMAGE_PATH, buffer), 21);
  // The answer is one character longer than DISC_PATH_BUFFER, so with its terminator it cannot
  // fit.
  chooser.answer = "/" + std::string(DISC_PATH_BUFFER, 'p');  // would not fit: refused, not cut
  EXPECT_EQ(CWriteCD::DiscUserDialogCallback(writer.get(), DISC_REQUEST_IMAGE_PATH, buffer), 21);
  SetDiscImageFileChooser(nullptr);
  MessageBoxRecorder local;
  EXPECT_EQ(CWriteCD::DiscUserDialogCallback(writer.get(), DISC_REQUEST_IMAGE_PATH, buffer), 21);
  EXPECT_EQ(local.Texts().size(), 1u);  // says why nothing happens

  // Asked by the library during the burn.
  SetDiscImageFileChooser(&chooser);
  chooser.answer = dir / "disc.iso";
  // The script asks for the image path during the burn; requestAnswer and requestData record what
  // the callback gave back to the library.
  s->askRequest = DISC_REQUEST_IMAGE_PATH;
  EXPECT_EQ(writer->WriteCD(), 1);
  EXPECT_EQ(s->requestAnswer, 1);
  EXPECT_STREQ(s->requestData, (dir / "disc.iso").c_str());
}

TEST_F(WriterTest, CancelMakesTheCallbacksAnswerAbort) {
  Ready(0);
  s->waitForAbort = 1;
  // Before any abort, both the idle and the aborted callbacks return 0, telling the library to go
  // on.
  EXPECT_EQ(CWriteCD::DiscIdleCallback(writer.get()), 0);
  EXPECT_EQ(CWriteCD::DiscAbortedCallback(writer.get()), 0);
  std::thread burn([this] { writer->WriteCD(); });
  ASSERT_TRUE(WaitUntil([] {
    // The burn has started once the first progress arrived.
    static std::vector<std::pair<int, int>> seen;
    // Take empties the queue, so the pairs are kept in the static vector between polls.
    for (auto n : Notifications::Instance().Take()) seen.push_back(n);
    for (auto n : seen) {
      if (n.first == 1) return true;
    }
    return false;
  }));
  // The scripted burn waits for an abort, and idleAfterAbort shows it learned of the abort through
  // the idle callback.
  writer->m_byAbort = 1;  // the download dialog's cancel
  burn.join();
  EXPECT_EQ(s->idleAfterAbort, 1);
  // Cleared after the burn so the next burn does not start aborted.
  EXPECT_EQ(writer->m_byAbort.load(), 0);  // cleared after the burn
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Write CD Error : user aborted"});
}

// The burning thread is cancelled while it waits for the image file: the library is told
// "cancel" (no exception crosses it) and frees what it made; the thread then ends cancelled,
// with no burn message. Abort answers a question being asked "no".
TEST_F(WriterTest, ACancelWhileAskingForTheImageFileStopsTheBurnAndEndsTheThread) {
  // A chooser that waits for its answer with a platform wait, as the program's does.
  class WaitingChooser : public IDiscImageFileChooser {
   public:
    WaitingChooser() : answered_(plat::CreateEvent(true, false)) {}
    ~WaitingChooser() override { plat::CloseHandle(answered_); }
    // Blocks until CancelChoice sets the event, then reports that nothing was chosen.
    bool ChooseImageFile(const std::string&, std::string&) override {
      asked = true;
      plat::WaitForSingleObject(answered_, plat::INFINITE);
      return false;
    }
    void CancelChoice() override { plat::SetEvent(answered_); }
    std::atomic<bool> asked{false};

   private:
    plat::HANDLE answered_;
  };
  for (const bool cancelThread : {true, false}) {
    SCOPED_TRACE(cancelThread ? "thread cancelled" : "writer aborted");
    WaitingChooser waiting;
    SetDiscImageFileChooser(&waiting);
    Ready(0);
    s->askRequest = DISC_REQUEST_IMAGE_PATH;
    // Read after Ready, so the comparison below counts only objects made by the burn.
    const int alive = s->alive;
    CWriteCD* w = writer.get();
    const plat::HANDLE thread =
        plat::CreateThread([w] { return static_cast<plat::DWORD>(w->WriteCD()); });
    ASSERT_NE(thread, 0u);
    ASSERT_TRUE(WaitUntil([&] { return waiting.asked.load(); }));
    if (cancelThread) {
      plat::CancelThread(thread, 31);
    } else {
      writer->Abort();
    }
    ASSERT_EQ(plat::WaitForSingleObject(thread, 5000), plat::WAIT_OBJECT_0);
    plat::DWORD code = 0;
    plat::GetExitCodeThread(thread, &code);
    plat::CloseHandle(thread);
    // A cancelled thread ends with the code given to CancelThread; after Abort, WriteCD itself
    // returns 1.
    EXPECT_EQ(code, cancelThread ? 31u : 1u);
    EXPECT_EQ(s->requestAnswer, DISC_ANSWER_IMAGE_CANCEL);
    EXPECT_EQ(writer->m_byAbort.load(), 0);
    EXPECT_EQ(s->alive, alive) << s->log;  // the burn freed all it made
    // Put back before waiting goes out of scope at the end of the round.
    SetDiscImageFileChooser(&chooser);
  }
  EXPECT_TRUE(boxes.Texts().empty()) << Boxes();
}

// A burn whose drive does not answer the abort goes on after its run was given up. Until it
// ends, InitDiscApi refuses (the burn keeps its drive list, record and items) and the abort
// stays set; once the drive lets it go the burn ends aborted and the writer starts again.
TEST_F(WriterTest, InitIsRefusedWhileABurnRunsAndLeavesItsAbortSet) {
  auto hold = reinterpret_cast<void (*)(int)>(dlsym(handle_, "FakeDiscHoldBurns"));
  auto held = reinterpret_cast<int (*)()>(dlsym(handle_, "FakeDiscHeldBurns"));
  ASSERT_TRUE(hold && held);
  Ready(0);
  // Saved to show that the refused InitDiscApi neither frees nor replaces the list the running
  // burn still uses.
  DiscDriveList* const drives = writer->m_lpDriveList;
  hold(1);
  std::thread burn([this] { writer->WriteCD(); });
  // Wait until the library holds the burn, so Burning() and the refused init are checked mid-burn.
  ASSERT_TRUE(WaitUntil([&] { return held() == 1; }));
  EXPECT_TRUE(writer->Burning());
  writer->Abort();
  EXPECT_EQ(writer->InitDiscApi(source, &Notifications::Callback), 0);
  EXPECT_EQ(writer->m_byAbort.load(), 1);
  EXPECT_EQ(writer->m_lpDriveList, drives);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                               "A disc is still being written: try again once it has ended."});
  hold(0);
  burn.join();
  EXPECT_FALSE(writer->Burning());
  EXPECT_EQ(writer->m_byAbort.load(), 0);
  EXPECT_EQ(boxes.Texts().back(), "Write CD Error : user aborted");
  // Once the burn has ended, the same writer can initialise again.
  EXPECT_EQ(writer->InitDiscApi(source, &Notifications::Callback), 1) << Boxes();
}

TEST_F(WriterTest, LeaksReportedAtExit) {
  Ready(0);
  // A nonzero DiscDone result is reported as leaks, and the library is unloaded anyway.
  s->doneResult = 3;
  writer->ExitDiscApi();
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Detected memory leaks"});
  EXPECT_EQ(g_hDiscApi, nullptr);
}

}  // namespace
}  // namespace disctest
