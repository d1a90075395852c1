// The disc-writing library's loader: its rules, its fallbacks and its adaptations to older
// libraries, against the stand-in libraries.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "platform/fileopen.h"
#include "record/DiscLibraryHeaders.h"
#include "tests/disc/disc_fixture.h"
#include "tests/support/FifoWait.h"

namespace disctest {
namespace {

DiscApiVersion V(int a, int b, int c, int d) { return {a, b, c, d, true}; }

TEST(DiscLoaderRules, VersionsCompareMajorFirst) {
  EXPECT_EQ(CompareApiVersion(V(6, 6, 0, 14), V(6, 6, 0, 9)), 1);
  EXPECT_EQ(CompareApiVersion(V(5, 9, 9, 99), V(6, 0, 0, 0)), -1);
  EXPECT_EQ(CompareApiVersion(V(6, 3, 0, 5), V(6, 3, 0, 5)), 0);
  EXPECT_FALSE(IsApiVersionAtLeast(DiscApiVersion{}, V(0, 0, 0, 0)));  // unknown is never enough
  const DiscApiVersion v = VersionFromNumber(5564);
  EXPECT_TRUE(v.known);
  EXPECT_EQ(CompareApiVersion(v, V(5, 5, 6, 4)), 0);
  EXPECT_FALSE(VersionFromNumber(0).known);
  EXPECT_EQ(VersionNumber(V(6, 6, 0, 14)), 6609);  // each part capped at 9
  EXPECT_EQ(VersionNumber(V(12, 0, 3, 1)), 9031);
}

TEST(DiscLoaderRules, MediaMaskThresholds) {
  struct Case {
    DiscApiVersion version;
    std::uint32_t mine, toLibrary, fromLibrary, back;
  } cases[] = {
      {V(6, 6, 0, 14), 0xC001C, 0xC001C, 0x1C, 0x1C},  // current: unchanged both ways
      {V(6, 3, 0, 5), 0xC001C, 0xC001C, 0xC, 0xC},
      {V(6, 3, 0, 4), 0xC001C, 0x1C, 0x1C, 0xC001C},
      {V(6, 0, 0, 10), 0xC001C, 0x1C, 0x1C, 0xC001C},
      {V(6, 0, 0, 9), 0xC001C, 0xC, 0xC, 0xC001C},
      {DiscApiVersion{}, 0xC001C, 0xC, 0xC, 0xC001C},  // unknown: the oldest values
      {V(5, 5, 6, 4), 0x1, 0x1, 0x1, 0x1},             // a CD mask never changes
      {V(5, 5, 6, 4), 0xC0000, 0xC0000, 0x4, 0x4},     // neither all DVD bits nor 0xC
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(VersionNumber(c.version));
    EXPECT_EQ(AdaptMediaTypeMaskFor(c.version, c.mine, 1), c.toLibrary);
    EXPECT_EQ(AdaptMediaTypeMaskFor(c.version, c.fromLibrary, 0), c.back);
  }
}

TEST(DiscLoaderRules, DoneSkipOptionFixAndBurnMaskPlaces) {
  EXPECT_FALSE(SkipsDiscDone(5563));
  EXPECT_TRUE(SkipsDiscDone(5564));
  EXPECT_TRUE(SkipsDiscDone(5566));
  EXPECT_FALSE(SkipsDiscDone(5567));
  EXPECT_EQ(AdaptDeviceOptionValue(V(6, 6, 0, 0), 0, 3), 1);
  EXPECT_EQ(AdaptDeviceOptionValue(V(6, 6, 0, 0), 2, 3), 1);
  EXPECT_EQ(AdaptDeviceOptionValue(V(6, 6, 0, 0), 1, 3), 3);
  EXPECT_EQ(AdaptDeviceOptionValue(V(6, 6, 0, 0), 0, 2), 2);
  EXPECT_EQ(AdaptDeviceOptionValue(V(6, 6, 0, 1), 0, 3), 3);
  EXPECT_EQ(BurnRecordMaskOffset(0), 24);
  EXPECT_EQ(BurnRecordMaskOffset(3), 36);
  EXPECT_EQ(BurnRecordMaskOffset(4), 8);
  EXPECT_EQ(BurnRecordMaskOffset(1001), 12);
  EXPECT_EQ(BurnRecordMaskOffset(1), -1);
  EXPECT_TRUE(UsesOldDriveEntries(5554));
  EXPECT_FALSE(UsesOldDriveEntries(5555));
}

TEST(DiscLoaderRules, CurrentEntryCutToOldKeepsTheLastSpeed) {
  std::uint8_t entry[kDriveEntryBytes] = {};
  std::strcpy(reinterpret_cast<char*>(entry), "A drive name longer than thirty-one characters");
  const std::uint32_t count = 25;
  std::memcpy(entry + 92, &count, 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t speed = 100 + i;
    std::memcpy(entry + 356 + 4 * i, &speed, 4);
  }
  std::uint8_t old[kOldDriveEntryBytes];
  ConvertToOldDriveEntry(entry, old);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(old)),
            std::string("A drive name longer than thirty").substr(0, 31));
  std::uint32_t v;
  std::memcpy(&v, old + 60, 4);
  EXPECT_EQ(v, 20u);
  std::memcpy(&v, old + 64 + 4 * 18, 4);
  EXPECT_EQ(v, 118u);
  std::memcpy(&v, old + 64 + 4 * 19, 4);
  EXPECT_EQ(v, 124u);  // the list's last speed in the last kept place
}

class DiscLoaderTest : public DiscTestBase {};

// Every stub of a library without functions (and of no library) answers its fallback.
TEST_F(DiscLoaderTest, EveryStubFallsBack) {
  void* empty =
      dlopen((FakeFolder("empty") + "/" + kDiscApiFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(empty, nullptr) << dlerror();
  int out[4] = {7, 7, 7, 7};
  int error = 9;
  DiscCDStamp* stamp = nullptr;
  struct Case {
    const char* name;
    std::function<long long()> call;
    long long fallback;
  } cases[] = {
      {"DiscGetLastDriveError", [] { return dapi::DiscGetLastDriveError(nullptr); }, 0},
      {"DiscGetLastError", [] { return dapi::DiscGetLastError(); }, 0},
      {"DiscGetErrorLog", [] { return dapi::DiscGetErrorLog() != nullptr; }, 0},
      {"DiscGetLastErrors", [] { return dapi::DiscGetLastErrors() != nullptr; }, 0},
      {"DiscGetAPIVersion", [] { return dapi::DiscGetAPIVersion(); }, 0},
      {"DiscGetAPIVersionEx",
       [&] { return dapi::DiscGetAPIVersionEx(&out[0], &out[1], &out[2], &out[3]); }, 0},
      {"DiscInit", [] { return dapi::DiscInit(nullptr, nullptr); }, 1},
      {"DiscDone", [] { return dapi::DiscDone(); }, 1},
      {"DiscSetOption", [] { return dapi::DiscSetOption(1, 1); }, -1},
      {"DiscGetAvailableDrives", [] { return dapi::DiscGetAvailableDrives(nullptr) != nullptr; },
       0},
      {"DiscGetAvailableDrivesEx",
       [] { return dapi::DiscGetAvailableDrivesEx(1, nullptr) != nullptr; }, 0},
      {"DiscUpdateDeviceInfo", [] { return dapi::DiscUpdateDeviceInfo(nullptr, 1); }, 1},
      {"DiscGetAvailableSpeeds", [] { return dapi::DiscGetAvailableSpeeds(nullptr, 1, nullptr); },
       0},
      {"DiscOpenDevice", [] { return dapi::DiscOpenDevice(nullptr) != nullptr; }, 0},
      {"DiscSetDeviceOption", [] { return dapi::DiscSetDeviceOption(nullptr, 0, 3); }, -1},
      {"DiscGetDeviceOption", [] { return dapi::DiscGetDeviceOption(nullptr, 0); }, 0},
      {"DiscGetCDInfo", [] { return dapi::DiscGetCDInfo(nullptr, 1) != nullptr; }, 0},
      {"DiscGetVMSInfo", [] { return dapi::DiscGetVMSInfo(nullptr) != nullptr; }, 0},
      {"DiscGetDiscImageInfo", [] { return dapi::DiscGetDiscImageInfo("x") != nullptr; }, 0},
      {"DiscBurn", [] { return dapi::DiscBurn(nullptr, 0, nullptr, 4, 0, nullptr); }, 1},
      {"DiscEstimateTrackSize", [] { return dapi::DiscEstimateTrackSize(nullptr, 0); }, -1},
      {"DiscDAE", [] { return dapi::DiscDAE(nullptr, nullptr, nullptr); }, 1},
      {"DiscIsDeviceReady", [] { return dapi::DiscIsDeviceReady(nullptr); }, 1},
      {"DiscWaitForDeviceReady", [] { return dapi::DiscWaitForDeviceReady(nullptr, 1); }, 1},
      {"DiscCreateIsoItemOfSize", [] { return dapi::DiscCreateIsoItemOfSize(592) != nullptr; }, 0},
      {"DiscCopyIsoItem", [] { return dapi::DiscCopyIsoItem(nullptr) != nullptr; }, 0},
      {"DiscCreateIsoTrackEx",
       [] { return dapi::DiscCreateIsoTrackEx(nullptr, "v", 0x0B) != nullptr; }, 0},
      {"DiscImportIsoTrackEx",
       [&] { return dapi::DiscImportIsoTrackEx(nullptr, 0, &stamp, 0) != nullptr; }, 0},
      {"DiscEjectLoadCD", [] { return dapi::DiscEjectLoadCD(nullptr, 0); }, -1},
      {"DiscWaitForDisc", [] { return dapi::DiscWaitForDisc(nullptr, 1); }, 0},
      {"DiscWaitForMedia", [] { return dapi::DiscWaitForMedia(nullptr, 1); }, 0},
      {"DiscInitImageRecorder", [] { return dapi::DiscInitImageRecorder("x"); }, 1},
      {"DiscGetCDRWErasingTime", [] { return dapi::DiscGetCDRWErasingTime(nullptr, 0); }, -1},
      {"DiscEraseCDRW", [] { return dapi::DiscEraseCDRW(nullptr, 0); }, -1},
      {"DiscEraseDisc", [] { return dapi::DiscEraseDisc(nullptr, 0); }, -1},
      {"DiscRegisterDriveStatusCallback",
       [] { return dapi::DiscRegisterDriveStatusCallback(nullptr, nullptr); }, -1},
      {"DiscUnregisterDriveStatusCallback",
       [] { return dapi::DiscUnregisterDriveStatusCallback(nullptr, nullptr); }, -1},
      {"DiscRegisterDriveChangeCallback",
       [] { return dapi::DiscRegisterDriveChangeCallback(nullptr, nullptr); }, -1},
      {"DiscUnregisterDriveChangeCallback",
       [] { return dapi::DiscUnregisterDriveChangeCallback(nullptr, nullptr); }, -1},
      {"DiscSetExpectedAPIVersion", [] { return dapi::DiscSetExpectedAPIVersion(6609); }, 0},
      {"DiscSetExpectedAPIVersionEx",
       [] { return dapi::DiscSetExpectedAPIVersionEx(6, 6, 0, 14, nullptr); }, 0},
      {"DiscGetTypeNameOfMedia", [] { return dapi::DiscGetTypeNameOfMedia(1) != nullptr; },
       0},  // nothing to copy into
      {"DiscCreateFileSystemContainer",
       [] { return dapi::DiscCreateFileSystemContainer(0) != nullptr; }, 0},
      {"DiscAudioCreateTargetItem", [] { return dapi::DiscAudioCreateTargetItem("x") != nullptr; },
       0},
      {"DiscAudioCloseItem", [] { return dapi::DiscAudioCloseItem(nullptr); }, 0},
      {"DiscAudioGUIConfigureItem", [] { return dapi::DiscAudioGUIConfigureItem(nullptr); }, 0},
      {"DiscAudioGetFormatInfo", [] { return dapi::DiscAudioGetFormatInfo(nullptr, nullptr); }, 0},
      {"DiscImportDataTrack",
       [&] {
         return dapi::DiscImportDataTrack(nullptr, 0, &stamp, nullptr, 0, &error, nullptr) !=
                nullptr;
       },
       0},
      {"DiscGetLocalizedWaitCDTexts", [] { return dapi::DiscGetLocalizedWaitCDTexts() != nullptr; },
       0},
      {"DiscCreateProgress", [] { return dapi::DiscCreateProgress() != nullptr; }, 0},
      {"DiscConvertToValidFileSystemName",
       [] { return dapi::DiscConvertToValidFileSystemName(nullptr, 0); }, 0},
      {"DiscSetDesiredUDFRevision", [] { return dapi::DiscSetDesiredUDFRevision(0); }, 0},
      {"DiscSetDesiredUDFPartitionType", [] { return dapi::DiscSetDesiredUDFPartitionType(0); }, 0},
  };
  for (void* module : {static_cast<void*>(nullptr), empty}) {
    SetDiscApiModule(module);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (module ? " (library without it)" : " (no library)"));
      EXPECT_EQ(c.call(), c.fallback);
    }
    EXPECT_EQ(error, 1);  // the older import gave nothing
    error = 9;
    // The void stubs do nothing.
    dapi::DiscFreeMem(nullptr);
    dapi::DiscClearErrors();
    dapi::DiscCloseDevice(nullptr);
    dapi::DiscFreeIsoItem(nullptr);
    dapi::DiscFreeIsoItemTree(nullptr);
    dapi::DiscFreeIsoTrack(nullptr);
    dapi::DiscFreeCDStamp(nullptr);
  }
  SetDiscApiModule(nullptr);
  dlclose(empty);
}

TEST_F(DiscLoaderTest, OldLibraryAdaptations) {
  UseLibraryIn(FakeFolder("old"));
  ASSERT_EQ(LoadDiscApi(0), 1) << LoadDiscApiError();
  FakeDiscScript* s =
      reinterpret_cast<FakeDiscScript* (*)()>(dlsym(g_hDiscApi, "FakeDiscScriptOf"))();
  EXPECT_EQ(s->expectedVersion, 6609);  // no Ex function: the number instead
  int v[4] = {};
  ASSERT_EQ(dapi::DiscGetAPIVersionEx(&v[0], &v[1], &v[2], &v[3]), 1);
  EXPECT_EQ((std::vector<int>{v[0], v[1], v[2], v[3]}), (std::vector<int>{5, 5, 6, 4}));

  // Older media masks: back from the library and into the burn record for the call only.
  DiscDevice* d = nullptr;
  s->infoMask = 0xC;
  DiscCDInfo* info = dapi::DiscGetCDInfo(d, 1);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->media_mask, 0xC001Cu);
  dapi::DiscFreeMem(info);
  DiscBurnRecord record{};
  record.media_type = 0xC001C;
  EXPECT_EQ(dapi::DiscBurn(d, 0, &record, 0x14, 0, nullptr), 0);
  EXPECT_EQ(s->burnMask, 0xCu);
  EXPECT_EQ(record.media_type, 0xC001Cu);

  char* name = dapi::DiscGetTypeNameOfMedia(1);  // missing: a library block holding the text
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "CD-R/RW");
  dapi::DiscFreeMem(name);

  EXPECT_EQ(dapi::DiscDone(), 1);  // 5564: never called
  EXPECT_EQ(s->log.find("DiscDone"), std::string::npos);
  EXPECT_EQ(s->alive, 0);
}

// Below 5555 a drive entry has 360 bytes: lists are converted on the way in, entries on the
// way out.
TEST_F(DiscLoaderTest, DriveEntriesOfLibrariesBelow5555) {
  UseLibraryIn(FakeFolder("old"));
  setenv("FAKE_DISC_VERSION", "5554", 1);
  ASSERT_EQ(LoadDiscApi(0), 1) << LoadDiscApiError();
  FakeDiscScript* s =
      reinterpret_cast<FakeDiscScript* (*)()>(dlsym(g_hDiscApi, "FakeDiscScriptOf"))();
  // 360-byte entries become current ones...
  DiscDriveList* list = dapi::DiscGetAvailableDrivesEx(1, nullptr);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 2u);
  const DiscDriveEntry* e = DISC_DRIVE_AT(list, 1);
  EXPECT_STREQ(e->name, "Old Drive 1 with a long name");
  EXPECT_STREQ(e->short_text, "ABC");
  EXPECT_EQ(e->kind, 11u);
  EXPECT_EQ(e->media_mask, 21u);
  EXPECT_EQ(e->index, 31u);
  EXPECT_EQ(e->capacity_mb, 41u);
  EXPECT_EQ(e->removable, 8);
  EXPECT_EQ(e->write_speed_count, 20u);
  EXPECT_EQ(e->write_speed_base, 150u);
  EXPECT_EQ(e->write_speeds[19], 20u);
  EXPECT_EQ(e->write_speeds_x150[19], 3000u);
  EXPECT_EQ(e->read_speed_count, 2u);
  EXPECT_EQ(e->read_speeds_x150[1], 2400u);
  EXPECT_EQ(e->number1388, 229u);
  EXPECT_STREQ(e->vendor, "Vendor 1");
  EXPECT_EQ(e->number1456, 265u);
  // ...and go back as 360-byte entries.
  DiscDevice* d = dapi::DiscOpenDevice(e);
  ASSERT_NE(d, nullptr);
  std::uint8_t expected[kOldDriveEntryBytes];
  ConvertToOldDriveEntry(reinterpret_cast<const std::uint8_t*>(e), expected);
  EXPECT_EQ(std::memcmp(s->openedEntry, expected, kOldDriveEntryBytes), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(s->openedEntry + 232), "Vendor 1");
  dapi::DiscFreeMem(list);
  EXPECT_EQ(s->alive, 0);
  unsetenv("FAKE_DISC_VERSION");
}

TEST_F(DiscLoaderTest, VersionDependentCallsOfOtherOldLibraries) {
  UseLibraryIn(FakeFolder("old"));
  struct Case {
    const char* version;
    bool doneCalled;
    const char* optionLine;
  } cases[] = {
      {"5567", true, "DiscSetDeviceOption 0 3"},
      {"6600", true, "DiscSetDeviceOption 0 1"},
      {"6601", true, "DiscSetDeviceOption 0 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    setenv("FAKE_DISC_VERSION", c.version, 1);
    ASSERT_EQ(LoadDiscApi(0), 1);
    FakeDiscScript* s =
        reinterpret_cast<FakeDiscScript* (*)()>(dlsym(g_hDiscApi, "FakeDiscScriptOf"))();
    s->log.clear();
    dapi::DiscSetDeviceOption(nullptr, 0, 3);
    EXPECT_EQ(dapi::DiscDone(), c.doneCalled ? 0 : 1);
    EXPECT_NE(s->log.find(c.optionLine), std::string::npos) << s->log;
    EXPECT_EQ(s->log.find("DiscDone") != std::string::npos, c.doneCalled);
    // 6.x from 6.0.0.10 (6600 is 6.6.0.0): the middle masks.
    DiscBurnRecord record{};
    record.media_type = 0xC001C;
    dapi::DiscBurn(nullptr, 0, &record, 0x14, 0, nullptr);
    EXPECT_EQ(s->burnMask, std::string(c.version) == "5567" ? 0xCu : 0xC001Cu);
    UnloadDiscApi();
  }
  unsetenv("FAKE_DISC_VERSION");
}

TEST_F(DiscLoaderTest, RefusedVersionUnloads) {
  UseLibraryIn(FakeFolder("refuse"));
  EXPECT_EQ(LoadDiscApi(0), 0);
  EXPECT_EQ(g_hDiscApi, nullptr);
  EXPECT_NE(LoadDiscApiError().find(FakeFolder("refuse") + "/libdiscapi.so"), std::string::npos);
}

// A handshake that throws leaves the loading lock free (held once, released once): the next
// load goes through.
TEST_F(DiscLoaderTest, AThrowingHandshakeLeavesTheLockFree) {
  UseLibraryIn(FakeFolder("throw"));
  EXPECT_THROW(LoadDiscApi(0), std::runtime_error);
  UnloadDiscApi();
  UseLibraryIn(FakeFolder("noex"));
  EXPECT_EQ(LoadDiscApi(0), 1);
}

TEST_F(DiscLoaderTest, WithoutExFunctionTheNumberIsSent) {
  UseLibraryIn(FakeFolder("noex"));
  ASSERT_EQ(LoadDiscApi(0), 1);
  FakeDiscScript* s =
      reinterpret_cast<FakeDiscScript* (*)()>(dlsym(g_hDiscApi, "FakeDiscScriptOf"))();
  EXPECT_EQ(s->expectedVersion, 6609);
}

TEST_F(DiscLoaderTest, FolderValuesAndFailures) {
  // A value ending in '/' is stored back without it.
  UseLibraryIn(FakeFolder("noex") + "/");
  ASSERT_EQ(LoadDiscApi(0), 1);
  std::string stored;
  ASSERT_TRUE(plat::RegGetString(kDiscApiKey, kDiscApiValue, stored));
  EXPECT_EQ(stored, FakeFolder("noex"));
  UnloadDiscApi();

  // The application-paths value when the first is missing; it is then stored as the first.
  TempDir other("disc-reg");
  setenv("TRELVIX_REGISTRY_FILE", (other / "registry.ini").c_str(), 1);
  plat::RegSetString(kDiscStudioKey, kDiscStudioValue, FakeFolder("noex"));
  ASSERT_EQ(LoadDiscApi(0), 1);
  ASSERT_TRUE(plat::RegGetString(kDiscApiKey, kDiscApiValue, stored));
  EXPECT_EQ(stored, FakeFolder("noex"));
  UnloadDiscApi();

  // A folder without the library: the path and why it could not be opened.
  UseLibraryIn(dir.path());
  EXPECT_EQ(LoadDiscApi(0), 0);
  EXPECT_EQ(LoadDiscApiError(),
            dir.path() + "/libdiscapi.so could not be opened (No such file or directory)");

  // A folder name of 243 characters or more is not tried.
  UseLibraryIn(std::string(243, 'x'));
  EXPECT_EQ(LoadDiscApi(0), 0);
  EXPECT_NE(LoadDiscApiError().find("too long"), std::string::npos);
}

// Something other than a regular file as the library (a FIFO, a folder) is refused at once with
// words naming it: the load, on the window's thread, never waits on it.
TEST_F(DiscLoaderTest, OnlyARegularFileIsLoadedAndNothingWaits) {
  const std::string library = dir.path() + "/libdiscapi.so";
  UseLibraryIn(dir.path());
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder" : "a FIFO");
    ASSERT_EQ(folder ? ::mkdir(library.c_str(), 0700) : ::mkfifo(library.c_str(), 0600), 0);
    int loaded = -1;
    EXPECT_TRUE(ReturnsWithNobodyAtTheOtherEnd(library, [&] { loaded = LoadDiscApi(0); }));
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(g_hDiscApi, nullptr);
    EXPECT_EQ(LoadDiscApiError(), library + " is not a regular file");
    ASSERT_EQ(::remove(library.c_str()), 0);
  }
  // A library loaded by its descriptor's name answers as before, and is told by its own path.
  UseLibraryIn(FakeFolder("refuse"));
  EXPECT_EQ(LoadDiscApi(0), 0);
  EXPECT_EQ(
      LoadDiscApiError(),
      FakeFolder("refuse") + "/libdiscapi.so: the library refused interface version 6.6.0.14");
  TempDir::Write(library, "not a library");
  UseLibraryIn(dir.path());
  EXPECT_EQ(LoadDiscApi(0), 0);
  const std::string why = LoadDiscApiError();
  EXPECT_EQ(why.rfind(library + ": ", 0), 0u) << why;
  EXPECT_EQ(why.find(library, 1), std::string::npos) << why;
  EXPECT_EQ(why.find("/proc/"), std::string::npos) << why;
}

// The library is loaded by its path, so that its folder is its $ORIGIN: one that finds the
// libraries it needs beside it (its run path "$ORIGIN" and nothing else) loads, from its own
// folder and from a copy of that folder anywhere.
TEST_F(DiscLoaderTest, ALibraryFindsWhatItNeedsBesideIt) {
  TempDir copy("disc-origin");
  for (const char* name : {"libdiscapi.so", "libdiscdep.so"})
    std::filesystem::copy_file(FakeFolder("origin") + "/" + name, copy / name);
  for (const std::string& folder : {FakeFolder("origin"), copy.path()}) {
    SCOPED_TRACE(folder);
    UseLibraryIn(folder);
    ASSERT_EQ(LoadDiscApi(0), 1) << LoadDiscApiError();
    auto answer = reinterpret_cast<int (*)()>(dlsym(g_hDiscApi, "FakeDiscDependencyAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    UnloadDiscApi();
  }
}

// The library loaded is the file the regular-file check opened: a file replaced after a library
// that stays loaded (one that asks so) was loaded from that path is loaded itself (here one that
// refuses the interface version), not answered by the library still in memory.
TEST_F(DiscLoaderTest, AReplacedLibraryIsLoadedItselfNotTheOneInMemory) {
  const std::string library = dir.path() + "/libdiscapi.so";
  std::filesystem::copy_file(FakeFolder("stays") + "/libdiscapi.so", library);
  UseLibraryIn(dir.path());
  ASSERT_EQ(LoadDiscApi(0), 1) << LoadDiscApiError();
  UnloadDiscApi();
  // An update puts another library where it was (a new file renamed over the name).
  const std::string update = dir.path() + "/update.so";
  std::filesystem::copy_file(FakeFolder("refuse") + "/libdiscapi.so", update);
  ASSERT_EQ(::rename(update.c_str(), library.c_str()), 0);
  EXPECT_EQ(LoadDiscApi(0), 0);
  EXPECT_EQ(g_hDiscApi, nullptr);
  EXPECT_EQ(LoadDiscApiError(), library + ": the library refused interface version 6.6.0.14");
  // Put back, the library that stays loaded is the file checked again and is used.
  std::filesystem::copy_file(FakeFolder("stays") + "/libdiscapi.so", update);
  ASSERT_EQ(::rename(update.c_str(), library.c_str()), 0);
  EXPECT_EQ(LoadDiscApi(0), 1) << LoadDiscApiError();
  UnloadDiscApi();
}

// A library put in the checked file's place between the regular-file check and the load (the
// seam between them) is never loaded: the library loaded is the file checked, and none of the
// other's code runs, its start-up code included.
TEST_F(DiscLoaderTest, ALibrarySwappedInAfterTheCheckRunsNoCode) {
  const std::string library = dir.path() + "/libdiscapi.so";
  std::filesystem::copy_file(FakeFolder("noex") + "/libdiscapi.so", library);
  UseLibraryIn(dir.path());
  ::unsetenv("FAKE_DISC_INIT_RAN");
  SetDiscApiCheckedHook([&] {
    const std::string update = dir.path() + "/update.so";
    std::filesystem::copy_file(FakeFolder("init") + "/libdiscapi.so", update);
    ASSERT_EQ(::rename(update.c_str(), library.c_str()), 0);
  });
  const int loaded = LoadDiscApi(0);
  SetDiscApiCheckedHook({});
  EXPECT_EQ(loaded, 1) << LoadDiscApiError();
  EXPECT_EQ(std::getenv("FAKE_DISC_INIT_RAN"), nullptr)
      << "the library put in its place ran its start-up code";
  UnloadDiscApi();
  ::unsetenv("FAKE_DISC_INIT_RAN");
}

// The entries of a library file's dynamic section, read as the file's own headers give them
// (the test's own reading, apart from the loader's): where each lies in the file, its tag and
// its value.
struct DynamicEntry {
  std::size_t at;
  ElfW(Sxword) tag;
  ElfW(Xword) value;
};
std::vector<DynamicEntry> DynamicEntriesOf(const std::string& bytes) {
  std::vector<DynamicEntry> entries;
  ElfW(Ehdr) eh;
  std::memcpy(&eh, bytes.data(), sizeof eh);
  for (int i = 0; i < eh.e_phnum; ++i) {
    ElfW(Phdr) ph;
    std::memcpy(&ph, bytes.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
    if (ph.p_type != PT_DYNAMIC) continue;
    for (std::size_t at = ph.p_offset; at + sizeof(ElfW(Dyn)) <= ph.p_offset + ph.p_filesz;
         at += sizeof(ElfW(Dyn))) {
      ElfW(Dyn) d;
      std::memcpy(&d, bytes.data() + at, sizeof d);
      entries.push_back({at, d.d_tag, d.d_un.d_val});
      if (d.d_tag == DT_NULL) break;
    }
  }
  return entries;
}
// The value of the first entry tagged `tag` set to `value`; false when there is none.
bool SetDynamic(std::string& bytes, ElfW(Sxword) tag, ElfW(Xword) value) {
  for (const DynamicEntry& e : DynamicEntriesOf(bytes)) {
    if (e.tag != tag) continue;
    std::memcpy(&bytes[e.at + offsetof(ElfW(Dyn), d_un)], &value, sizeof value);
    return true;
  }
  return false;
}
ElfW(Xword) DynamicValue(const std::string& bytes, ElfW(Sxword) tag) {
  for (const DynamicEntry& e : DynamicEntriesOf(bytes))
    if (e.tag == tag) return e.value;
  return 0;
}

// A library file cut short or whose headers name what the file does not hold is refused with
// words naming the file and what is wrong, before the system loader is given it (which would
// map past the file's end, or read a name past its string table, and kill the process).
TEST_F(DiscLoaderTest, ALibraryWhoseHeadersCannotBeReadWholeIsRefusedBeforeTheLoaderSeesIt) {
  struct Case {
    const char* what;
    const char* variant;  // the stand-in copied, with what its folder holds beside it
    std::function<bool(std::string&)> damage;
    const char* words;
  } cases[] = {
      {"cut to 3,000 bytes", "noex",
       [](std::string& b) {
         b.resize(3000);
         return true;
       },
       "the file is cut short: a segment it loads"},
      {"cut inside its ELF header", "noex",
       [](std::string& b) {
         b.resize(40);
         return true;
       },
       "the file is cut short: 40 bytes, less than an ELF header"},
      {"a needed name past its string table", "noex",
       [](std::string& b) { return SetDynamic(b, DT_NEEDED, DynamicValue(b, DT_STRSZ) + 16); },
       "the name of a library it needs (DT_NEEDED) starts at byte"},
      {"its run path past its string table", "origin",
       [](std::string& b) { return SetDynamic(b, DT_RUNPATH, DynamicValue(b, DT_STRSZ)); },
       "its run path (DT_RUNPATH) starts at byte"},
      {"its string table past the segments it loads", "noex",
       [](std::string& b) { return SetDynamic(b, DT_STRSZ, std::uint64_t{1} << 40); },
       "its string table (DT_STRTAB, DT_STRSZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir copy("disc-damaged");
    for (const auto& e : std::filesystem::directory_iterator(FakeFolder(c.variant)))
      std::filesystem::copy_file(e.path(), copy / e.path().filename().string());
    const std::string library = copy / "libdiscapi.so";
    std::string bytes = TempDir::Read(library);
    ASSERT_TRUE(c.damage(bytes));
    TempDir::Write(library, bytes);
    UseLibraryIn(copy.path());
    EXPECT_EQ(LoadDiscApi(0), 0);
    EXPECT_EQ(g_hDiscApi, nullptr);
    const std::string why = LoadDiscApiError();
    EXPECT_EQ(why.rfind(library + ": " + c.words, 0), 0u) << why;
    const std::string end = "; nothing of it is loaded";
    EXPECT_TRUE(why.size() > end.size() &&
                why.compare(why.size() - end.size(), end.size(), end) == 0)
        << why;
  }
  // The library undamaged loads from such a copy.
  TempDir copy("disc-whole");
  std::filesystem::copy_file(FakeFolder("noex") + "/libdiscapi.so", copy / "libdiscapi.so");
  UseLibraryIn(copy.path());
  EXPECT_EQ(LoadDiscApi(0), 1) << LoadDiscApiError();
}

// Every library this process loaded (the system's, the test's) and the disc-writing library
// built beside the program are read whole: the reading refuses damage, never a library.
TEST(DiscLibraryHeaders, TheLibrariesOfThisProcessAndTheBuiltLibraryAreRead) {
  std::vector<std::string> files{std::string(DISCAPI_DIR) + "/libdiscapi.so",
                                 FakeFolder("origin") + "/libdiscapi.so"};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        if (info->dlpi_name && info->dlpi_name[0] == '/')
          static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
        return 0;
      },
      &files);
  ASSERT_GT(files.size(), 3u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const int fd = plat::OpenRegularFile(file, O_RDONLY);
    if (fd < 0) continue;  // the program's own loader, named as the kernel gave it
    LibraryHeaders headers;
    std::string why;
    EXPECT_TRUE(ReadLibraryHeaders(fd, headers, why)) << why;
    ::close(fd);
  }
  // The $ORIGIN stand-in's names, as its link gave them.
  const int fd = plat::OpenRegularFile(FakeFolder("origin") + "/libdiscapi.so", O_RDONLY);
  ASSERT_GE(fd, 0);
  LibraryHeaders headers;
  std::string why;
  ASSERT_TRUE(ReadLibraryHeaders(fd, headers, why)) << why;
  ::close(fd);
  EXPECT_EQ(headers.runPath, "$ORIGIN");
  EXPECT_NE(std::find(headers.needed.begin(), headers.needed.end(), "libdiscdep.so"),
            headers.needed.end());
}

// A library beside the disc library (found through its run path "$ORIGIN") that is not a regular
// file, or whose headers cannot be read whole, refuses the whole load at once, naming it: the
// system loader, which would open it by its path and wait on a FIFO for good, or map past the
// end of a file cut short, is never given it.
TEST_F(DiscLoaderTest, ANeighbourThatCannotBeCheckedRefusesTheLoadAtOnce) {
  struct Case {
    const char* what;
    bool fifo;
    const char* words;  // after the neighbour's name
  } cases[] = {
      {"a FIFO", true, " is not a regular file"},
      {"cut to 3,000 bytes", false, ": the file is cut short: a segment it loads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir copy("disc-neighbour");
    std::filesystem::copy_file(FakeFolder("origin") + "/libdiscapi.so", copy / "libdiscapi.so");
    const std::string neighbour = copy / "libdiscdep.so";
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(neighbour.c_str(), 0600), 0);
    } else {
      TempDir::Write(neighbour,
                     TempDir::Read(FakeFolder("origin") + "/libdiscdep.so").substr(0, 3000));
    }
    UseLibraryIn(copy.path());
    int loaded = -1;
    if (c.fifo) {
      EXPECT_TRUE(ReturnsWithNobodyAtTheOtherEnd(neighbour, [&] { loaded = LoadDiscApi(0); }));
    } else {
      loaded = LoadDiscApi(0);
    }
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(g_hDiscApi, nullptr);
    const std::string why = LoadDiscApiError();
    EXPECT_EQ(why.rfind(copy / "libdiscapi.so" +
                            ": a library it needs cannot be used: " + neighbour + c.words,
                        0),
              0u)
        << why;
    EXPECT_NE(why.find("; nothing of it is loaded"), std::string::npos) << why;
  }
}

// A library beside the disc library replaced between its check and the load (the seam between
// them) is never loaded: the file checked is loaded through its descriptor, and none of the
// other's code runs, its start-up code included.
TEST_F(DiscLoaderTest, ANeighbourSwappedInAfterTheCheckRunsNoCode) {
  TempDir copy("disc-swap");
  for (const char* name : {"libdiscapi.so", "libdiscdep.so"})
    std::filesystem::copy_file(FakeFolder("origin") + "/" + name, copy / name);
  UseLibraryIn(copy.path());
  ::unsetenv("FAKE_DISC_INIT_RAN");
  SetDiscApiCheckedHook([&] {
    std::filesystem::copy_file(FakeFolder("depinit") + "/libdiscdep.so", copy / "update.so");
    ASSERT_EQ(::rename((copy / "update.so").c_str(), (copy / "libdiscdep.so").c_str()), 0);
  });
  const int loaded = LoadDiscApi(0);
  SetDiscApiCheckedHook({});
  ASSERT_EQ(loaded, 1) << LoadDiscApiError();
  EXPECT_EQ(std::getenv("FAKE_DISC_INIT_RAN"), nullptr)
      << "the library put in its neighbour's place ran its start-up code";
  auto answer = reinterpret_cast<int (*)()>(dlsym(g_hDiscApi, "FakeDiscDependencyAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);  // the neighbour checked answers
  UnloadDiscApi();
  ::unsetenv("FAKE_DISC_INIT_RAN");
}

// Where the process's descriptor names are missing (no /proc), the library is refused with words
// that say so, and never loaded by its path.
TEST_F(DiscLoaderTest, WithoutProcTheLibraryIsRefused) {
  SetDiscApiDescriptorFolder(dir / "no-proc");
  UseLibraryIn(FakeFolder("noex"));
  const int loaded = LoadDiscApi(0);
  SetDiscApiDescriptorFolder("");
  EXPECT_EQ(loaded, 0);
  EXPECT_EQ(g_hDiscApi, nullptr);
  EXPECT_EQ(LoadDiscApiError(), FakeFolder("noex") + "/libdiscapi.so: " + (dir / "no-proc") +
                                    " is missing, so the library cannot be loaded through the "
                                    "file checked; nothing of it is loaded");
  EXPECT_EQ(LoadDiscApi(0), 1) << LoadDiscApiError();
}

}  // namespace
}  // namespace disctest
