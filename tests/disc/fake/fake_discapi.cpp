// Stand-ins of the disc-writing library for the loader's and the writer's tests, one source
// built several ways:
//   FAKE_EMPTY   exports no library function at all;
//   FAKE_OLD     an old library: only DiscGetAPIVersion (FAKE_DISC_VERSION, default 5564),
//                360-byte drive entries and the older media masks;
//   FAKE_NOEX    without DiscSetExpectedAPIVersionEx;
//   FAKE_REFUSE  refuses every expected version;
//   FAKE_THROW   throws from the version handshake;
//   FAKE_SCRIPT  every function the writer calls, answering from a script and recording
//                each call (FakeDiscScriptOf() reaches both).
// and, beside one of those:
//   FAKE_ORIGIN  needs libdiscdep.so, found through its run path "$ORIGIN" (its own folder):
//                FakeDiscDependencyAnswer() answers through it;
//   FAKE_INIT    its start-up code sets FAKE_DISC_INIT_RAN=1 in the environment as it is loaded.
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "discapi/discapi.h"
#include "tests/disc/fake/fake_discapi.h"

// Gives each function C linkage and default visibility, so a dynamic loader can find it by its
// plain name even when the build hides other symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// The one state every built variant shares: answers are read from it, and the call log, the
// live-block count and captured values are written back to it. FakeDiscScriptOf hands tests a
// pointer to this same object.
FakeDiscScript g_script;

// Each call adds one line to the log. Once the log holds 16000 characters, further lines are
// dropped, so a long run keeps its size near that bound.
[[maybe_unused]] void Record(const std::string& line) {
  if (g_script.log.size() < 16000) {
    g_script.log += line;
    g_script.log += '\n';
  }
}

// Returns a zeroed block and counts it as alive; the matching free functions lower the count, so
// it returns to its start only when each block is released. A request for 0 bytes still allocates
// one byte.
[[maybe_unused]] void* Block(std::size_t size) {
  ++g_script.alive;
  return std::calloc(1, size ? size : 1);
}
}  // namespace

// Exported in every variant, FAKE_EMPTY included, so tests can reach the script whichever way the
// library was built.
FAKE_EXPORT FakeDiscScript* FakeDiscScriptOf() { return &g_script; }

#ifdef FAKE_INIT
// Runs as the shared object is loaded, before any of its functions is called. The environment mark
// tells a test whether loading ran the start-up code.
__attribute__((constructor)) static void LeaveTheMark() { ::setenv("FAKE_DISC_INIT_RAN", "1", 1); }
#endif

#ifdef FAKE_ORIGIN
// Defined in libdiscdep.so, so this symbol resolves only when that library is found through the
// run path.
extern "C" int FakeDiscDependency();
// Adds one to the dependency's answer, so the result shows the call passed through this library.
FAKE_EXPORT int FakeDiscDependencyAnswer() { return FakeDiscDependency() + 1; }
#endif

#ifndef FAKE_EMPTY

// Logs the requested size and returns a zeroed, counted block of that size.
FAKE_EXPORT void* DiscCreateIsoItemOfSize(uint32_t size) {
  Record("DiscCreateIsoItemOfSize " + std::to_string(size));
  return Block(size);
}

// Null is ignored and leaves the count unchanged. Any other pointer lowers the live count, so it
// must come from Block.
FAKE_EXPORT void DiscFreeMem(void* p) {
  if (!p) return;
  --g_script.alive;
  std::free(p);
}

#endif

#if defined(FAKE_OLD)

// Read again on every call. Without FAKE_DISC_VERSION the answer is 5564; atoi turns text that is
// not a number into 0.
static int Version() {
  const char* v = std::getenv("FAKE_DISC_VERSION");
  return v ? std::atoi(v) : 5564;
}

FAKE_EXPORT int DiscGetAPIVersion(void) { return Version(); }
// Records the version the caller expects and always accepts it.
FAKE_EXPORT int DiscSetExpectedAPIVersion(int version) {
  g_script.expectedVersion = version;
  return 1;
}
FAKE_EXPORT int DiscDone(void) {
  Record("DiscDone");
  return 0;
}

// Two drives in 360-byte entries; the second has 25 write speeds (more than 20 fit).
FAKE_EXPORT DiscDriveList* DiscGetAvailableDrives(void*) {
  // A 4-byte count followed by two 360-byte entries, zeroed first so that every field not written
  // below reads 0.
  auto* bytes = static_cast<uint8_t*>(Block(4 + 2 * 360));
  const uint32_t count = 2;
  std::memcpy(bytes, &count, 4);
  for (uint32_t i = 0; i < 2; ++i) {
    uint8_t* e = bytes + 4 + i * 360;
    std::snprintf(reinterpret_cast<char*>(e), 32, "Old Drive %u with a long name", i);
    std::memcpy(e + 32, "ABCDEFG", 7);
    // Each value differs by the entry index: entry 1 gets 11, 21, 31 and 41 at offsets 40, 44, 48
    // and 56.
    const uint32_t numbers[4] = {10 + i, 20 + i, 30 + i, 40 + i};
    std::memcpy(e + 40, &numbers[0], 4);
    std::memcpy(e + 44, &numbers[1], 4);
    std::memcpy(e + 48, &numbers[2], 4);
    std::memcpy(e + 56, &numbers[3], 4);
    // The single byte at offset 52 lies between the third and fourth numbers and is 7 for entry 0,
    // 8 for entry 1.
    e[52] = static_cast<uint8_t>(7 + i);
    const uint32_t speeds = i == 0 ? 3 : 25;  // an old entry holds at most 20
    std::memcpy(e + 60, &speeds, 4);
    // Only 20 slots are filled, with 1 through 20, whatever count was stored. Entry 1's count of
    // 25 is therefore larger than the slots it has.
    for (uint32_t s = 0; s < 20; ++s) {
      const uint32_t v = s + 1;
      std::memcpy(e + 64 + 4 * s, &v, 4);
    }
    const uint32_t reads = 2;
    std::memcpy(e + 144, &reads, 4);
    const uint32_t r0 = 8, r1 = 16;
    std::memcpy(e + 148, &r0, 4);
    std::memcpy(e + 152, &r1, 4);
    // These fields hold their own offset plus the entry index, so a read from the wrong place
    // shows up in the value.
    const uint32_t n228 = 228 + i, n264 = 264 + i;
    std::memcpy(e + 228, &n228, 4);
    std::memcpy(e + 264, &n264, 4);
    std::snprintf(reinterpret_cast<char*>(e + 232), 32, "Vendor %u", i);
  }
  return reinterpret_cast<DiscDriveList*>(bytes);
}

// Keeps the first 360 bytes of the chosen entry for tests to inspect. The device handle returned
// is the script's address.
FAKE_EXPORT DiscDevice* DiscOpenDevice(const DiscDriveEntry* entry) {
  std::memcpy(g_script.openedEntry, entry, 360);
  return reinterpret_cast<DiscDevice*>(&g_script);
}

// A counted block in which only the scripted media mask is set.
FAKE_EXPORT DiscCDInfo* DiscGetCDInfo(DiscDevice*, int) {
  auto* info = static_cast<DiscCDInfo*>(Block(sizeof(DiscCDInfo)));
  info->media_mask = g_script.infoMask;
  return info;
}

FAKE_EXPORT int DiscBurn(DiscDevice*, int format, void* record, uint32_t, int,
                         const DiscProgress*) {
  // Picks where the 4-byte mask sits in the caller's record by format: format 3 reads bytes 36 to
  // 39. An unknown format leaves burnMask as it was.
  const int offset = format == 0      ? 24
                     : format == 3    ? 36
                     : format == 4    ? 8
                     : format == 1001 ? 12
                                      : -1;
  if (offset >= 0) std::memcpy(&g_script.burnMask, static_cast<uint8_t*>(record) + offset, 4);
  return 0;
}

FAKE_EXPORT int DiscSetDeviceOption(DiscDevice*, int option, int value) {
  Record("DiscSetDeviceOption " + std::to_string(option) + " " + std::to_string(value));
  return 0;
}

#elif defined(FAKE_NOEX)

// Fills the four version parts. This variant offers only the plain expected-version setter below.
FAKE_EXPORT int DiscGetAPIVersionEx(int* a, int* b, int* c, int* d) {
  *a = 6;
  *b = 6;
  *c = 0;
  *d = 14;
  return 1;
}
FAKE_EXPORT int DiscSetExpectedAPIVersion(int version) {
  g_script.expectedVersion = version;
  return 1;
}

#elif defined(FAKE_REFUSE)

// Returns 0 for any version, so the handshake always fails.
FAKE_EXPORT int DiscSetExpectedAPIVersionEx(int, int, int, int, void*) { return 0; }

#elif defined(FAKE_THROW)

// The exception leaves through a C-linkage function, so the loader's tests see a throwing
// handshake.
FAKE_EXPORT int DiscSetExpectedAPIVersionEx(int, int, int, int, void*) {
  throw std::runtime_error("handshake");
}

#elif defined(FAKE_SCRIPT)

namespace {
// Builds a singly linked list of at most 4 reference items from the scripted names and dates. It
// appends through a pointer to the last next field, so the list keeps script order. An importCount
// of 0 or less yields null.
DiscIsoItem* ImportedItems() {
  DiscIsoItem* head = nullptr;
  DiscIsoItem** tail = &head;
  for (int i = 0; i < g_script.importCount && i < 4; ++i) {
    auto* item = static_cast<DiscIsoItem*>(Block(sizeof(DiscIsoItem)));
    std::snprintf(item->short_name, sizeof item->short_name, "%s", g_script.importNames[i]);
    item->is_reference = 1;
    item->entry = g_script.importDates[i];
    *tail = item;
    tail = &item->next;
  }
  return head;
}
}  // namespace

FAKE_EXPORT int DiscSetExpectedAPIVersionEx(int a, int b, int c, int d, void*) {
  Record("DiscSetExpectedAPIVersionEx " + std::to_string(a) + "." + std::to_string(b) + "." +
         std::to_string(c) + "." + std::to_string(d));
  return 1;
}
FAKE_EXPORT int DiscGetAPIVersionEx(int* a, int* b, int* c, int* d) {
  *a = 6;
  *b = 6;
  *c = 0;
  *d = 14;
  return 1;
}
// Logs the three strings, writing "-" for each one missing. It keeps a copy of the settings so
// DiscBurn can later call their callbacks, then returns the scripted result.
FAKE_EXPORT int DiscInit(const DiscSettings* s, void*) {
  Record(std::string("DiscInit ") + (s && s->app_name ? s->app_name : "-") + " " +
         (s && s->vendor ? s->vendor : "-") + " " + (s && s->log_file ? s->log_file : "-"));
  if (s) g_script.settings = *s;
  return g_script.initResult;
}
FAKE_EXPORT int DiscDone(void) {
  Record("DiscDone");
  return g_script.doneResult;
}
FAKE_EXPORT void DiscClearErrors(void) { Record("DiscClearErrors"); }
// This and the wait texts are counted blocks, so they must go back through DiscFreeMem for alive
// to return to its start.
FAKE_EXPORT char* DiscGetErrorLog(void) {
  Record("DiscGetErrorLog");
  return static_cast<char*>(Block(8));
}
FAKE_EXPORT char* DiscGetLocalizedWaitCDTexts(void) {
  Record("DiscGetLocalizedWaitCDTexts");
  return static_cast<char*>(Block(16));
}
// A negative driveCount gives null. Otherwise the list is sized for driveCount entries, but only
// the first 4 get scripted names and the rest stay zeroed.
FAKE_EXPORT DiscDriveList* DiscGetAvailableDrivesEx(uint32_t mask, void*) {
  Record("DiscGetAvailableDrivesEx " + std::to_string(mask));
  if (g_script.driveCount < 0) return nullptr;
  auto* list = static_cast<DiscDriveList*>(Block(DISC_DRIVE_LIST_BYTES(g_script.driveCount)));
  list->count = static_cast<uint32_t>(g_script.driveCount);
  for (int i = 0; i < g_script.driveCount && i < 4; ++i) {
    std::snprintf(DISC_DRIVE_AT(list, i)->name, 64, "%s", g_script.driveNames[i]);
  }
  return list;
}
// Unless told to fail, the open device counts as alive until DiscCloseDevice is called.
FAKE_EXPORT DiscDevice* DiscOpenDevice(const DiscDriveEntry* entry) {
  Record(std::string("DiscOpenDevice ") + entry->name);
  if (g_script.openFails) return nullptr;
  ++g_script.alive;
  return reinterpret_cast<DiscDevice*>(&g_script);
}
FAKE_EXPORT void DiscCloseDevice(DiscDevice*) {
  Record("DiscCloseDevice");
  --g_script.alive;
}
// With no disc the result is null. A quick query reports 0 tracks; a full one reports the scripted
// count.
FAKE_EXPORT DiscCDInfo* DiscGetCDInfo(DiscDevice*, int quick) {
  Record("DiscGetCDInfo " + std::to_string(quick));
  if (!g_script.hasDisc) return nullptr;
  auto* info = static_cast<DiscCDInfo*>(Block(sizeof(DiscCDInfo)));
  info->media_mask = g_script.infoMask;
  info->free_blocks = g_script.freeBlocks;
  info->track_count = quick ? 0 : g_script.trackCount;
  return info;
}
FAKE_EXPORT DiscIsoItem* DiscImportDataTrack(DiscDevice*, int track, DiscCDStamp** stamp,
                                             DiscImportRecord* record, uint32_t flags, int* error,
                                             void*) {
  // Logs the track, the record size (0 when there is no record) and the flags. The error code is
  // written even when nothing is imported.
  Record("DiscImportDataTrack " + std::to_string(track) + " " +
         std::to_string(record ? record->size : 0) + " " + std::to_string(flags));
  *error = g_script.importError;
  // Returns before allocating anything, so stamp and note keep whatever the caller put in them.
  if (g_script.importCount == 0) return nullptr;
  *stamp = static_cast<DiscCDStamp*>(Block(8));
  if (record) record->note = static_cast<char*>(Block(4));
  return ImportedItems();
}
FAKE_EXPORT void DiscFreeCDStamp(DiscCDStamp* s) {
  Record("DiscFreeCDStamp");
  if (s) {
    --g_script.alive;
    std::free(s);
  }
}
// Walks the chain through next. A non-reference item that still holds a long name or source counts
// as leaked, because only the item itself is freed here.
FAKE_EXPORT void DiscFreeIsoItemTree(DiscIsoItem* item) {
  while (item) {
    DiscIsoItem* next = item->next;
    if (!item->is_reference && (item->long_name || item->long_source)) g_script.leakedStrings++;
    --g_script.alive;
    std::free(item);
    item = next;
  }
}
// Logs the track name, the flags and each item's long name, or its short name when it has none.
FAKE_EXPORT DiscIsoTrack* DiscCreateIsoTrackEx(DiscIsoItem* root, const char* name,
                                               uint32_t flags) {
  std::string names;
  for (DiscIsoItem* i = root; i; i = i->next)
    names += std::string(" ") + (i->long_name ? i->long_name : i->short_name);
  Record(std::string("DiscCreateIsoTrackEx ") + name + " " + std::to_string(flags) + names);
  if (g_script.trackFails) return nullptr;
  return static_cast<DiscIsoTrack*>(Block(8));
}
FAKE_EXPORT void DiscFreeIsoTrack(DiscIsoTrack* t) {
  Record("DiscFreeIsoTrack");
  --g_script.alive;
  std::free(t);
}
namespace {
// Shared between the test thread and the burning thread and guarded by g_holdMutex. g_holdChanged
// is signalled whenever either value changes.
std::mutex g_holdMutex;
std::condition_variable g_holdChanged;
bool g_holdBurns = false;
int g_heldBurns = 0;
}  // namespace

// Changes the hold under the lock, then wakes every waiter so that held burns check it again.
FAKE_EXPORT void FakeDiscHoldBurns(int on) {
  {
    std::lock_guard<std::mutex> lock(g_holdMutex);
    g_holdBurns = on != 0;
  }
  g_holdChanged.notify_all();
}

FAKE_EXPORT int FakeDiscHeldBurns() {
  std::lock_guard<std::mutex> lock(g_holdMutex);
  return g_heldBurns;
}

FAKE_EXPORT int DiscBurn(DiscDevice*, int format, void* record, uint32_t flags, int,
                         const DiscProgress* progress) {
  {
    // A held burn answers no abort until it is let go, as a drive stuck in a long write.
    std::unique_lock<std::mutex> lock(g_holdMutex);
    if (g_holdBurns) {
      ++g_heldBurns;
      // When an image path is scripted, the file is created only if it does not yet exist.
      // DiscRemoveUnfinishedImages deletes it while the burn is held.
      if (g_script.heldImage[0]) {
        const int fd = open(g_script.heldImage, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
      }
      // Wakes a test that is waiting for the held count to rise.
      g_holdChanged.notify_all();
      g_holdChanged.wait(lock, [] { return !g_holdBurns; });
      --g_heldBurns;
      // The lock is released before the abort callback runs, so the callback never runs while
      // g_holdMutex is held.
      lock.unlock();
      if (progress->aborted(progress->user)) return DISC_BURN_ABORTED;
    }
  }
  auto* r = static_cast<DiscBurnRecord*>(record);
  Record("DiscBurn " + std::to_string(format) + " " + std::to_string(flags) + " " +
         std::to_string(r->media_type) + " " + (r->stamp ? "stamp" : "nostamp"));
  // Needs DiscInit to have stored a dialog callback. The answer buffer is cleared before the
  // callback fills it.
  if (g_script.askRequest) {
    std::memset(g_script.requestData, 0, sizeof g_script.requestData);
    g_script.requestAnswer = g_script.settings.user_dialog(
        g_script.settings.user_dialog_user, g_script.askRequest, g_script.requestData);
  }
  // Reports 0, 50 and 100. With waitForAbort it spins after the first report until the abort
  // callback returns true, then calls the idle callback once and returns aborted.
  for (int p = 0; p <= 100; p += 50) {
    progress->progress(p, progress->user);
    if (g_script.waitForAbort) {
      while (!progress->aborted(progress->user)) {
      }
      g_script.idleAfterAbort = g_script.settings.idle(g_script.settings.idle_user);
      return DISC_BURN_ABORTED;
    }
  }
  return g_script.burnResult;
}

// Returns 1 only while a burn is held, an image path is set and the file is deleted; otherwise it
// returns 0.
FAKE_EXPORT int DiscRemoveUnfinishedImages(void) {
  std::lock_guard<std::mutex> lock(g_holdMutex);
  if (g_heldBurns == 0 || !g_script.heldImage[0]) return 0;
  return unlink(g_script.heldImage) == 0 ? 1 : 0;
}

#endif
