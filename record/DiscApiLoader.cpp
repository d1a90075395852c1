#include "record/DiscApiLoader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/RecordState.h"
#include "platform/fileopen.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "record/DiscLibraryHeaders.h"

void* g_hDiscApi = nullptr;
std::string g_szDiscApiDir;

namespace {

std::mutex g_loadMutex;  // loading and unloading
std::string g_loadError;
std::function<void()> g_checkedHook;
std::string g_descriptorFolder = "/proc/self/fd";

// The first loaded segment of the object `lm` describes: where it lies in memory and what part of
// its file it holds.
struct FirstSegment {
  std::uintptr_t start = 0;
  std::uint64_t offset = 0;
  std::size_t size = 0;
  bool found = false;
};

FirstSegment FirstSegmentOf(const link_map* lm) {
  struct Ask {
    const link_map* lm;
    FirstSegment segment;
  } ask{lm, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* a = static_cast<Ask*>(data);
        if (info->dlpi_addr != a->lm->l_addr || !info->dlpi_name || !a->lm->l_name ||
            std::strcmp(info->dlpi_name, a->lm->l_name) != 0)
          return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          a->segment = {static_cast<std::uintptr_t>(info->dlpi_addr + ph.p_vaddr), ph.p_offset,
                        static_cast<std::size_t>(ph.p_filesz), true};
          break;
        }
        return 1;
      },
      &ask);
  return ask.segment;
}

// Whether the mapping holding `address` is of the file `checked` names (its device and inode
// in the process's map). False where the map names another file or none.
bool MappedFrom(std::uintptr_t address, const struct stat& checked) {
  std::vector<std::uint8_t> bytes;
  if (!plat::ReadWholeFile("/proc/self/maps", bytes)) return false;
  const std::string maps(bytes.begin(), bytes.end());
  std::size_t at = 0;
  while (at < maps.size()) {
    std::size_t end = maps.find('\n', at);
    if (end == std::string::npos) end = maps.size();
    const std::string line = maps.substr(at, end - at);
    at = end + 1;
    unsigned long long from = 0, to = 0, offset = 0, inode = 0;
    unsigned devMajor = 0, devMinor = 0;
    char perms[8] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %x:%x %llu", &from, &to, perms, &offset,
                    &devMajor, &devMinor, &inode) != 7)
      continue;
    if (address < from || address >= to) continue;
    return devMajor == major(checked.st_dev) && devMinor == minor(checked.st_dev) &&
           inode == static_cast<unsigned long long>(checked.st_ino);
  }
  return false;
}

// Whether the library `handle` the loader answered for a path is the file `fd` holds, the one
// checked before the load: its first segment mapped from that file (device and inode), or, where
// the map names the file as its file system's lower layer does (an overlay), holding that file's
// bytes. Not so when the file was replaced between the check and the load, or when a library
// that stays loaded answered for the path.
bool LoadedIsTheFileChecked(void* handle, int fd) {
  link_map* lm = nullptr;
  struct stat checked {};
  if (dlinfo(handle, RTLD_DI_LINKMAP, &lm) != 0 || !lm || ::fstat(fd, &checked) != 0) return false;
  const FirstSegment segment = FirstSegmentOf(lm);
  if (!segment.found || segment.size == 0) return false;
  if (MappedFrom(segment.start, checked)) return true;
  std::vector<std::uint8_t> file(segment.size);
  std::size_t done = 0;
  while (done < file.size()) {
    const ssize_t n = ::pread(fd, file.data() + done, file.size() - done,
                              static_cast<off_t>(segment.offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return std::memcmp(reinterpret_cast<const void*>(segment.start), file.data(), file.size()) == 0;
}

constexpr std::size_t kMaxFolderLength = 243;

// The library's records (drive entries and lists, burn records) are C structures it shares
// with us in this process's memory: it reads and writes their 32-bit fields as native integers
// (DiscDriveList::count, DiscDriveEntry's fields), so their layout is in host order. They are
// not a wire or file layout; little-endian access (platform/bytes.h) would scramble them on a
// big-endian host. These two only move such fields between offsets of the two entry layouts.
std::uint32_t Get32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

void CopyText(const std::uint8_t* src, std::size_t srcSize, std::uint8_t* dst,
              std::size_t dstSize) {
  std::memset(dst, 0, dstSize);
  const std::size_t n = std::min(strnlen(reinterpret_cast<const char*>(src), srcSize), dstSize - 1);
  std::memcpy(dst, src, n);
}

// Reads a folder value; true with the folder when it is set and short enough.
bool ReadFolder(const char* key, const char* value, std::string& folder) {
  std::string text;
  if (!plat::RegGetString(key, value, text) || text.empty()) return false;
  if (text.size() > 255) text.resize(255);
  folder = text;
  return true;
}

std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The run path's folders that name the library's own folder ("$ORIGIN", "${ORIGIN}"), with
// `folder` in its place.
std::vector<std::string> OriginFolders(const std::string& runPath, const std::string& folder) {
  std::vector<std::string> folders;
  std::size_t at = 0;
  while (at <= runPath.size()) {
    std::size_t end = runPath.find(':', at);
    if (end == std::string::npos) end = runPath.size();
    std::string entry = runPath.substr(at, end - at);
    at = end + 1;
    bool origin = false;
    for (const char* token : {"${ORIGIN}", "$ORIGIN"}) {
      for (std::size_t t; (t = entry.find(token)) != std::string::npos;) {
        entry.replace(t, std::strlen(token), folder);
        origin = true;
      }
    }
    if (origin && entry.find('$') == std::string::npos) folders.push_back(entry);
  }
  return folders;
}

// A library file checked before anything of it is loaded: held open by the regular-file open,
// its headers read from that descriptor.
struct CheckedFile {
  int fd = -1;
  std::string path;  // where it was found
  std::string name;  // the name a library needs it by (empty: the disc library itself)
  LibraryHeaders headers;
};

// Closes the descriptors of the files checked as it ends.
struct CheckedFiles {
  std::vector<CheckedFile> files;
  CheckedFiles() = default;
  CheckedFiles(const CheckedFiles&) = delete;
  CheckedFiles& operator=(const CheckedFiles&) = delete;
  ~CheckedFiles() {
    for (const CheckedFile& f : files)
      if (f.fd >= 0) ::close(f.fd);
  }
};

// How deep libraries beside the library may need one another, and how many there may be.
constexpr int kMaxNeighbourDepth = 8;
constexpr std::size_t kMaxNeighbours = 64;

// The libraries `library` (found in `folder`) needs that its run path finds in its own folder
// ($ORIGIN), and theirs, each opened by the regular-file open and its headers read from that
// descriptor, a library's own before it in `found`. The system loader would open each of them by
// its path, and a FIFO there would hold it for good: here a name that stands for something other
// than a regular file, a library whose headers cannot be read whole, or one the loader could not
// find by the name it is needed by (its DT_SONAME) refuses them all, `why` naming the file.
// `checking` holds the names whose needs are being found (a library needed again by one of its
// own is left to the loader).
bool CheckNeighbours(const LibraryHeaders& library, const std::string& folder, int depth,
                     std::vector<std::string>& checking, CheckedFiles& found, std::string& why) {
  const std::vector<std::string> origins = OriginFolders(library.runPath, folder);
  for (const std::string& name : library.needed) {
    if (name.find('/') != std::string::npos) {
      why = "it needs " + name +
            " by a path of its own, which the system loader would open without a check";
      return false;
    }
    if (origins.empty() || name.empty() ||
        std::find(checking.begin(), checking.end(), name) != checking.end() ||
        std::any_of(found.files.begin(), found.files.end(),
                    [&name](const CheckedFile& f) { return f.name == name; }))
      continue;
    for (const std::string& origin : origins) {
      const std::string near = origin + "/" + name;
      std::string refused;
      const int fd = plat::OpenRegularFile(near, O_RDONLY, 0, &refused);
      if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) continue;  // the loader looks further too
        why = refused;
        return false;
      }
      CheckedFile file{fd, near, name, {}};
      struct stat st {};
      std::string wrong;
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = near + " is not a regular file";
        return false;
      }
      if (!ReadLibraryHeaders(fd, file.headers, wrong)) {
        ::close(fd);
        why = near + ": " + wrong;
        return false;
      }
      if (file.headers.soname != name) {
        ::close(fd);
        why = near + ": its own name (DT_SONAME) is " +
              (file.headers.soname.empty() ? std::string("not given")
                                           : "\"" + file.headers.soname + "\"") +
              ", so the system loader would not know it loaded by the name " + name +
              " and would look for it by its path";
        return false;
      }
      if (depth >= kMaxNeighbourDepth || found.files.size() >= kMaxNeighbours) {
        ::close(fd);
        why = near + ": the libraries beside it need one another more than " +
              std::to_string(kMaxNeighbourDepth) + " deep, or are more than " +
              std::to_string(kMaxNeighbours);
        return false;
      }
      checking.push_back(name);
      const std::string itsFolder = near.substr(0, near.rfind('/'));
      const LibraryHeaders itsHeaders = file.headers;
      const bool fine = CheckNeighbours(itsHeaders, itsFolder, depth + 1, checking, found, why);
      checking.pop_back();
      found.files.push_back(std::move(file));  // closed with the others from now on
      if (!fine) return false;
      break;
    }
  }
  return true;
}

// Loads the checked file `fd` (found at `path`) through its descriptor's name, so that the bytes
// loaded are the bytes checked. Null with `why`, the loader's words naming `path`.
void* LoadThroughDescriptor(int fd, const std::string& path, std::string& why) {
  std::string self = g_descriptorFolder + "/" + std::to_string(fd);
  void* handle = nullptr;
  // The loader knows a library by the name it was loaded by: a descriptor's name an earlier load
  // left to a library that stays loaded (another file, one a descriptor of the same number held)
  // would answer for this one. The name is made one no library holds ("./" added before the
  // number), unless the library holding it is this very file.
  for (int tries = 0; tries < 16; ++tries) {
    void* held = dlopen(self.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!held) break;
    if (LoadedIsTheFileChecked(held, fd)) {
      handle = held;
      break;
    }
    dlclose(held);
    self.insert(self.rfind('/') + 1, "./");
  }
  dlerror();
  if (!handle) handle = dlopen(self.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* told = dlerror();
    why = told ? told : "cannot be loaded";
    // What the loader says of the library itself names it by the descriptor's name.
    why = why.rfind(self + ":", 0) == 0 ? path + why.substr(self.size()) : path + ": " + why;
    return nullptr;
  }
  if (!LoadedIsTheFileChecked(handle, fd)) {
    dlclose(handle);
    why = path +
          ": the library loaded is not the file checked (another library by that name stays "
          "loaded); nothing of it is used";
    return nullptr;
  }
  return handle;
}

}  // namespace

// --- Pure rules ---

int CompareApiVersion(const DiscApiVersion& a, const DiscApiVersion& b) {
  const int x[4] = {a.major, a.minor, a.release, a.build};
  const int y[4] = {b.major, b.minor, b.release, b.build};
  for (int i = 0; i < 4; ++i) {
    if (x[i] < y[i]) return -1;
    if (x[i] > y[i]) return 1;
  }
  return 0;
}

bool IsApiVersionAtLeast(const DiscApiVersion& v, const DiscApiVersion& threshold) {
  return v.known && CompareApiVersion(v, threshold) >= 0;
}

DiscApiVersion VersionFromNumber(int number) {
  DiscApiVersion v;
  if (number <= 0) return v;
  v.major = number / 1000;
  v.minor = number / 100 % 10;
  v.release = number / 10 % 10;
  v.build = number % 10;
  v.known = true;
  return v;
}

int VersionNumber(const DiscApiVersion& v) {
  auto cap = [](int p) { return std::clamp(p, 0, 9); };
  return cap(v.major) * 1000 + cap(v.minor) * 100 + cap(v.release) * 10 + cap(v.build);
}

std::uint32_t AdaptMediaTypeMaskFor(const DiscApiVersion& v, std::uint32_t mask, int toLibrary) {
  if (IsApiVersionAtLeast(v, {6, 3, 0, 5, true})) return mask;
  const bool middle = IsApiVersionAtLeast(v, {6, 0, 0, 10, true});
  const std::uint32_t older = middle ? 0x1Cu : 0xCu;
  if (toLibrary) return (mask & DISC_MEDIA_DVD) == DISC_MEDIA_DVD ? older : mask;
  return (mask & older) == older ? DISC_MEDIA_DVD : mask;
}

bool SkipsDiscDone(int versionNumber) { return versionNumber >= 5564 && versionNumber <= 5566; }

int AdaptDeviceOptionValue(const DiscApiVersion& v, int option, int value) {
  const bool exact = v.known && CompareApiVersion(v, {6, 6, 0, 0, true}) == 0;
  if (exact && (option == 0 || option == 2) && value == 3) return 1;
  return value;
}

bool UsesOldDriveEntries(int versionNumber) { return versionNumber > 0 && versionNumber < 5555; }

void ConvertOldDriveEntry(const std::uint8_t* o, std::uint8_t* e) {
  std::memset(e, 0, kDriveEntryBytes);
  CopyText(o + 0, 32, e + 0, 64);
  CopyText(o + 32, 8, e + 64, 4);
  Put32(e + 72, Get32(o + 40));
  Put32(e + 76, Get32(o + 44));
  Put32(e + 80, Get32(o + 48));
  Put32(e + 88, Get32(o + 56));
  e[84] = o[52];
  struct List {
    int oldCount, newCount;
  } lists[2] = {{60, 92}, {144, 740}};
  for (const List& l : lists) {
    const std::uint32_t count = std::min<std::uint32_t>(Get32(o + l.oldCount), 20);
    Put32(e + l.newCount, count);
    Put32(e + l.newCount + 4, 150);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t speed = Get32(o + l.oldCount + 4 + 4 * i);
      Put32(e + l.newCount + 8 + 4 * i, speed * 150);
      Put32(e + l.newCount + 264 + 4 * i, speed);
    }
  }
  Put32(e + 1388, Get32(o + 228));
  CopyText(o + 232, 32, e + 1392, 64);
  Put32(e + 1456, Get32(o + 264));
}

void ConvertToOldDriveEntry(const std::uint8_t* e, std::uint8_t* o) {
  std::memset(o, 0, kOldDriveEntryBytes);
  CopyText(e + 0, 64, o + 0, 32);
  CopyText(e + 64, 4, o + 32, 8);
  Put32(o + 40, Get32(e + 72));
  Put32(o + 44, Get32(e + 76));
  Put32(o + 48, Get32(e + 80));
  Put32(o + 56, Get32(e + 88));
  o[52] = e[84];
  struct List {
    int oldCount, newCount;
  } lists[2] = {{60, 92}, {144, 740}};
  for (const List& l : lists) {
    const std::uint32_t count = std::min<std::uint32_t>(Get32(e + l.newCount), 64);
    const std::uint32_t kept = std::min<std::uint32_t>(count, 20);
    Put32(o + l.oldCount, kept);
    for (std::uint32_t i = 0; i < kept; ++i)
      Put32(o + l.oldCount + 4 + 4 * i, Get32(e + l.newCount + 264 + 4 * i));
    // A cut list keeps its last speed in its last entry.
    if (count > kept)
      Put32(o + l.oldCount + 4 + 4 * (kept - 1), Get32(e + l.newCount + 264 + 4 * (count - 1)));
  }
  Put32(o + 228, Get32(e + 1388));
  CopyText(e + 1392, 64, o + 232, 32);
  Put32(o + 264, Get32(e + 1456));
}

int BurnRecordMaskOffset(int format) {
  switch (format) {
    case 0:
      return 24;
    case 3:
      return 36;
    case 4:
      return 8;
    case 1001:
      return 12;
    default:
      return -1;
  }
}

// --- Loading ---

void SaveDiscApiPath(const std::string& folder) {
  plat::RegSetString(kDiscApiKey, kDiscApiValue, folder);
}

void* GetDiscApiModule() { return g_hDiscApi; }

void SetDiscApiCheckedHook(std::function<void()> hook) { g_checkedHook = std::move(hook); }

void SetDiscApiDescriptorFolder(const std::string& folder) {
  g_descriptorFolder = folder.empty() ? "/proc/self/fd" : folder;
}

int SetDiscApiModule(void* module) {
  g_hDiscApi = module;
  return module ? 1 : 0;
}

std::string LoadDiscApiError() {
  std::lock_guard<std::mutex> lock(g_loadMutex);
  return g_loadError;
}

void UnloadDiscApi() {
  std::lock_guard<std::mutex> lock(g_loadMutex);
  if (g_hDiscApi) dlclose(g_hDiscApi);
  g_hDiscApi = nullptr;
}

int LoadDiscApi(int) {
  UnloadDiscApi();
  std::string folder;
  bool found = false;
  if (ReadFolder(kDiscApiKey, kDiscApiValue, folder)) {
    g_szDiscApiDir = folder;
    const std::string trimmed = WithoutTrailingSlash(folder);
    if (trimmed != folder) {
      folder = trimmed;
      SaveDiscApiPath(folder);
    }
    found = true;
  } else if (ReadFolder(kDiscStudioKey, kDiscStudioValue, folder)) {
    g_szDiscApiDir = folder;
    folder = WithoutTrailingSlash(folder);
    SaveDiscApiPath(folder);
    found = true;
  } else {
    // Installed with the client: the program folder.
    ICoreRecord* core = CoreRecord();
    folder = WithoutTrailingSlash(core ? core->ProgramPath() : plat::ProgramFolder());
    found = !folder.empty();
  }
  std::string path;
  if (found && folder.size() < kMaxFolderLength) path = folder + "/" + kDiscApiFileName;

  std::unique_lock<std::mutex> lock(g_loadMutex);
  if (path.empty()) {
    g_loadError = found ? "the library's folder name is too long: " + folder
                        : "no folder of the library is known";
    return 0;
  }
  // The full path: the search path of the process is never changed. Only a regular file is
  // loaded, and nothing waits for what stands there (the window's thread loads it): the file is
  // opened first by the open that refuses anything else at once (a FIFO, a folder, a device).
  std::string refused;
  const int file = plat::OpenRegularFile(path, O_RDONLY, 0, &refused);
  if (file < 0) {
    g_loadError = refused;
    return 0;
  }
  CheckedFiles checked;
  checked.files.push_back({file, path, "", {}});
  auto refuse = [&path](const std::string& what) {
    g_loadError = path + ": " + what + "; nothing of it is loaded";
    return 0;
  };
  // The bytes loaded are the bytes checked: the loader is given the descriptor's /proc name, so a
  // file put in the library's place after the check is never loaded and none of its code runs.
  // Without /proc it is not loaded at all: a load by its path could wait on what stands there.
  struct stat proc {};
  if (::stat((g_descriptorFolder + "/" + std::to_string(file)).c_str(), &proc) != 0)
    return refuse(g_descriptorFolder +
                  " is missing, so the library cannot be loaded through the file checked");
  // The loader maps what the headers name without asking whether the file holds it: a file cut
  // short or with a name past its string table would kill the process inside it. Each library is
  // loaded only once its headers have been read whole here.
  std::string wrong;
  if (!ReadLibraryHeaders(file, checked.files[0].headers, wrong)) return refuse(wrong);
  // That name's folder is what the loader takes as the library's $ORIGIN: the libraries its run
  // path finds in its own folder are checked as it is and loaded first, each through its own
  // descriptor, and the loader then finds them loaded by their names. One that cannot be
  // checked refuses the whole load: nothing is ever loaded by its path.
  std::vector<std::string> checking;
  const LibraryHeaders own = checked.files[0].headers;
  if (!CheckNeighbours(own, folder, 0, checking, checked, wrong))
    return refuse("a library it needs cannot be used: " + wrong);
  if (g_checkedHook) g_checkedHook();
  std::vector<void*> beside;
  void* handle = nullptr;
  std::string why;
  for (std::size_t i = 1; i < checked.files.size() && why.empty(); ++i) {
    if (void* h = LoadThroughDescriptor(checked.files[i].fd, checked.files[i].path, why))
      beside.push_back(h);
  }
  if (why.empty()) handle = LoadThroughDescriptor(file, path, why);
  // A library loaded holds those it needs itself.
  for (void* h : beside) dlclose(h);
  if (!handle) {
    g_loadError = why.rfind(path + ": ", 0) == 0 ? why : path + ": " + why;
    return 0;
  }
  g_hDiscApi = handle;
  g_loadError.clear();
  // The stub takes the older call when the library lacks this one; the handshake runs outside
  // the lock, which the unique_lock takes back (and releases on every return).
  lock.unlock();
  const int accepted = dapi::DiscSetExpectedAPIVersionEx(6, 6, 0, 14, nullptr);
  lock.lock();
  if (accepted == 0) {
    dlclose(g_hDiscApi);
    g_hDiscApi = nullptr;
    g_loadError = path + ": the library refused interface version 6.6.0.14";
    return 0;
  }
  return 1;
}

// --- Stubs ---

namespace {

template <class Fn>
Fn Lookup(const char* name) {
  void* module = g_hDiscApi;
  if (!module) return nullptr;
  return reinterpret_cast<Fn>(dlsym(module, name));
}

#define DAPI_FN(name) Lookup<decltype(&::dapi::name)>(#name)

}  // namespace

DiscApiVersion LoadedDiscApiVersion() {
  DiscApiVersion v;
  if (dapi::DiscGetAPIVersionEx(&v.major, &v.minor, &v.release, &v.build)) v.known = true;
  return v;
}

std::uint32_t AdaptMediaTypeMask(std::uint32_t mask, int toLibrary) {
  return AdaptMediaTypeMaskFor(LoadedDiscApiVersion(), mask, toLibrary);
}

namespace dapi {

// Stubs whose only rule is a fixed fallback.
#define DAPI_SIMPLE(ret, name, params, args, fallback) \
  ret name params {                                    \
    if (auto f_ = DAPI_FN(name)) return f_ args;       \
    return fallback;                                   \
  }
#define DAPI_VOID(name, params, args)     \
  void name params {                      \
    if (auto f_ = DAPI_FN(name)) f_ args; \
  }

DAPI_VOID(DiscFreeMem, (void* p), (p))
DAPI_SIMPLE(int, DiscGetLastDriveError, (DiscDevice * d), (d), 0)
DAPI_SIMPLE(int, DiscGetLastError, (void), (), 0)
DAPI_SIMPLE(char*, DiscGetErrorLog, (void), (), nullptr)
DAPI_SIMPLE(char*, DiscGetLastErrors, (void), (), nullptr)
DAPI_VOID(DiscClearErrors, (void), ())
DAPI_SIMPLE(int, DiscGetAPIVersion, (void), (), 0)
DAPI_SIMPLE(int, DiscInit, (const DiscSettings* s, void* r), (s, r), 1)
DAPI_SIMPLE(int, DiscSetOption, (int option, int value), (option, value), -1)
DAPI_VOID(DiscCloseDevice, (DiscDevice * d), (d))
DAPI_SIMPLE(int, DiscGetDeviceOption, (DiscDevice * d, int option), (d, option), 0)
DAPI_SIMPLE(void*, DiscGetVMSInfo, (DiscDevice * d), (d), nullptr)
DAPI_SIMPLE(void*, DiscGetDiscImageInfo, (const char* path), (path), nullptr)
DAPI_SIMPLE(int, DiscEstimateTrackSize, (void* track, int format), (track, format), -1)
DAPI_SIMPLE(int, DiscDAE, (DiscDevice * d, void* record, const DiscProgress* p), (d, record, p), 1)
DAPI_SIMPLE(int, DiscIsDeviceReady, (DiscDevice * d), (d), 1)
DAPI_SIMPLE(int, DiscWaitForDeviceReady, (DiscDevice * d, int seconds), (d, seconds), 1)
DAPI_SIMPLE(void*, DiscCreateIsoItemOfSize, (uint32_t size), (size), nullptr)
DAPI_SIMPLE(DiscIsoItem*, DiscCopyIsoItem, (const DiscIsoItem* item), (item), nullptr)
DAPI_VOID(DiscFreeIsoItem, (DiscIsoItem * item), (item))
DAPI_VOID(DiscFreeIsoItemTree, (DiscIsoItem * item), (item))
DAPI_SIMPLE(DiscIsoTrack*, DiscCreateIsoTrackEx,
            (DiscIsoItem * root, const char* name, uint32_t flags), (root, name, flags), nullptr)
DAPI_VOID(DiscFreeIsoTrack, (DiscIsoTrack * track), (track))
DAPI_SIMPLE(DiscIsoItem*, DiscImportIsoTrackEx,
            (DiscDevice * d, int track, DiscCDStamp** stamp, uint32_t flags),
            (d, track, stamp, flags), nullptr)
DAPI_VOID(DiscFreeCDStamp, (DiscCDStamp * stamp), (stamp))
DAPI_SIMPLE(int, DiscEjectLoadCD, (DiscDevice * d, int load), (d, load), -1)
DAPI_SIMPLE(int, DiscWaitForMedia, (DiscDevice * d, int seconds), (d, seconds), 0)
DAPI_SIMPLE(int, DiscInitImageRecorder, (const char* path), (path), 1)
DAPI_SIMPLE(int, DiscGetCDRWErasingTime, (DiscDevice * d, int full), (d, full), -1)
DAPI_SIMPLE(int, DiscEraseCDRW, (DiscDevice * d, int full), (d, full), -1)
DAPI_SIMPLE(int, DiscRegisterDriveStatusCallback, (void* fn, void* user), (fn, user), -1)
DAPI_SIMPLE(int, DiscUnregisterDriveStatusCallback, (void* fn, void* user), (fn, user), -1)
DAPI_SIMPLE(int, DiscRegisterDriveChangeCallback, (void* fn, void* user), (fn, user), -1)
DAPI_SIMPLE(int, DiscUnregisterDriveChangeCallback, (void* fn, void* user), (fn, user), -1)
DAPI_SIMPLE(int, DiscSetExpectedAPIVersion, (int version), (version), 0)
DAPI_SIMPLE(void*, DiscCreateFileSystemContainer, (int kind), (kind), nullptr)
DAPI_SIMPLE(void*, DiscAudioCreateTargetItem, (const char* path), (path), nullptr)
DAPI_SIMPLE(int, DiscAudioCloseItem, (void* item), (item), 0)
DAPI_SIMPLE(int, DiscAudioGUIConfigureItem, (void* item), (item), 0)
DAPI_SIMPLE(int, DiscAudioGetFormatInfo, (void* item, void* info), (item, info), 0)
DAPI_SIMPLE(char*, DiscGetLocalizedWaitCDTexts, (void), (), nullptr)
DAPI_SIMPLE(void*, DiscCreateProgress, (void), (), nullptr)
DAPI_SIMPLE(int, DiscConvertToValidFileSystemName, (char* name, int kind), (name, kind), 0)
DAPI_SIMPLE(int, DiscSetDesiredUDFRevision, (int revision), (revision), 0)
DAPI_SIMPLE(int, DiscSetDesiredUDFPartitionType, (int type), (type), 0)
DAPI_SIMPLE(int, DiscRemoveUnfinishedImages, (void), (), 0)

#undef DAPI_SIMPLE
#undef DAPI_VOID

int DiscGetAPIVersionEx(int* major, int* minor, int* release, int* build) {
  if (auto fn = DAPI_FN(DiscGetAPIVersionEx)) return fn(major, minor, release, build);
  const DiscApiVersion v = VersionFromNumber(DiscGetAPIVersion());
  if (!v.known) return 0;
  if (major) *major = v.major;
  if (minor) *minor = v.minor;
  if (release) *release = v.release;
  if (build) *build = v.build;
  return 1;
}

int DiscDone(void) {
  if (SkipsDiscDone(DiscGetAPIVersion())) return 1;
  if (auto fn = DAPI_FN(DiscDone)) return fn();
  return 1;
}

DiscDriveList* DiscGetAvailableDrives(void* reserved) {
  auto fn = DAPI_FN(DiscGetAvailableDrives);
  if (!fn) return nullptr;
  DiscDriveList* list = fn(reserved);
  if (!list || !UsesOldDriveEntries(DiscGetAPIVersion())) return list;
  // An old list: converted into one of current entries, allocated by the library so that
  // DiscFreeMem releases it.
  const std::uint32_t count = list->count;
  auto* bytes = static_cast<std::uint8_t*>(DiscCreateIsoItemOfSize(DISC_DRIVE_LIST_BYTES(count)));
  if (!bytes) {
    DiscFreeMem(list);
    return nullptr;
  }
  Put32(bytes, count);
  const auto* old = reinterpret_cast<const std::uint8_t*>(list) + 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    ConvertOldDriveEntry(old + i * kOldDriveEntryBytes, bytes + 4 + i * kDriveEntryBytes);
  }
  DiscFreeMem(list);
  return reinterpret_cast<DiscDriveList*>(bytes);
}

DiscDriveList* DiscGetAvailableDrivesEx(uint32_t mask, void* reserved) {
  const std::uint32_t translated = AdaptMediaTypeMask(mask, 1);
  if (auto fn = DAPI_FN(DiscGetAvailableDrivesEx)) return fn(translated, reserved);
  return translated == 1 ? DiscGetAvailableDrives(reserved) : nullptr;
}

int DiscUpdateDeviceInfo(DiscDriveEntry* entry, uint32_t mask) {
  if (auto fn = DAPI_FN(DiscUpdateDeviceInfo)) return fn(entry, AdaptMediaTypeMask(mask, 1));
  return 1;
}

int DiscGetAvailableSpeeds(DiscDevice* d, uint32_t mask, int* speeds) {
  if (auto fn = DAPI_FN(DiscGetAvailableSpeeds)) return fn(d, AdaptMediaTypeMask(mask, 1), speeds);
  return 0;
}

DiscDevice* DiscOpenDevice(const DiscDriveEntry* entry) {
  auto fn = DAPI_FN(DiscOpenDevice);
  if (!fn) return nullptr;
  if (!entry || !UsesOldDriveEntries(DiscGetAPIVersion())) return fn(entry);
  std::uint8_t old[kOldDriveEntryBytes];
  ConvertToOldDriveEntry(reinterpret_cast<const std::uint8_t*>(entry), old);
  return fn(reinterpret_cast<const DiscDriveEntry*>(old));
}

int DiscSetDeviceOption(DiscDevice* d, int option, int value) {
  if (auto fn = DAPI_FN(DiscSetDeviceOption)) {
    return fn(d, option, AdaptDeviceOptionValue(LoadedDiscApiVersion(), option, value));
  }
  return -1;
}

DiscCDInfo* DiscGetCDInfo(DiscDevice* d, int quick) {
  auto fn = DAPI_FN(DiscGetCDInfo);
  if (!fn) return nullptr;
  DiscCDInfo* info = fn(d, quick);
  if (info) info->media_mask = AdaptMediaTypeMask(info->media_mask, 0);
  return info;
}

int DiscBurn(DiscDevice* d, int format, void* record, uint32_t flags, int speed,
             const DiscProgress* progress) {
  auto fn = DAPI_FN(DiscBurn);
  if (!fn) return 1;
  const int offset = BurnRecordMaskOffset(format);
  if (!record || offset < 0 || IsApiVersionAtLeast(LoadedDiscApiVersion(), {6, 3, 0, 5, true})) {
    return fn(d, format, record, flags, speed, progress);
  }
  // The media mask travels in the library's older values for the call only.
  auto* bytes = static_cast<std::uint8_t*>(record);
  const std::uint32_t mine = Get32(bytes + offset);
  Put32(bytes + offset, AdaptMediaTypeMask(mine, 1));
  const int result = fn(d, format, record, flags, speed, progress);
  Put32(bytes + offset, mine);
  return result;
}

int DiscWaitForDisc(DiscDevice* d, int seconds) {
  if (auto fn = DAPI_FN(DiscWaitForDisc)) return fn(d, seconds);
  return DiscWaitForMedia(d, seconds);
}

int DiscEraseDisc(DiscDevice* d, int full) {
  if (auto fn = DAPI_FN(DiscEraseDisc)) return fn(d, full);
  return DiscEraseCDRW(d, full);
}

int DiscSetExpectedAPIVersionEx(int major, int minor, int release, int build, void* reserved) {
  if (auto fn = DAPI_FN(DiscSetExpectedAPIVersionEx))
    return fn(major, minor, release, build, reserved);
  return DiscSetExpectedAPIVersion(VersionNumber({major, minor, release, build, true}));
}

char* DiscGetTypeNameOfMedia(uint32_t mask) {
  if (auto fn = DAPI_FN(DiscGetTypeNameOfMedia)) return fn(mask);
  static const char kName[] = "CD-R/RW";
  auto* copy = static_cast<char*>(DiscCreateIsoItemOfSize(sizeof kName));
  if (copy) std::memcpy(copy, kName, sizeof kName);
  return copy;
}

DiscIsoItem* DiscImportDataTrack(DiscDevice* d, int track, DiscCDStamp** stamp,
                                 DiscImportRecord* record, uint32_t flags, int* error,
                                 void* reserved) {
  if (auto fn = DAPI_FN(DiscImportDataTrack))
    return fn(d, track, stamp, record, flags, error, reserved);
  DiscIsoItem* items = DiscImportIsoTrackEx(d, track, stamp, flags);
  if (error) *error = items ? 0 : 1;
  return items;
}

}  // namespace dapi
