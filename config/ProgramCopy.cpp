#include "config/ProgramCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "platform/fileopen.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "record/DiscApiLoader.h"
#include "session/PlayerLink.h"

std::string WithTrailingSlash(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder;
  if (folder.back() == '\\') return folder.substr(0, folder.size() - 1) + "/";
  return folder + "/";
}

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::string> ProgramCopyList(const std::string& sourceFolder) {
  const std::string source = WithTrailingSlash(sourceFolder);
  // Always listed, so that a missing one is counted as a failed copy.
  std::vector<std::string> list{"trelvix", "CtrlFile.ini", "alarm.wav"};
  // Listed when present: the disc library, the player and the files the client writes itself.
  for (const char* name : {kDiscApiFileName, "Setting.ini", "AlarmData.dat"}) {
    if (IsRegularFile(source + name)) list.emplace_back(name);
  }
  for (const char* player : player::kProgramNames) {
    if (IsRegularFile(source + player)) {
      list.emplace_back(player);
      break;
    }
  }
  // Every picture the windows may load: the whole picture folder with its sub-folders. A
  // folder that cannot be read is listed itself, so its copy fails and is counted.
  namespace fs = std::filesystem;
  std::vector<std::string> pictures;
  const fs::path root = fs::path(source) / kPictureFolder;
  std::error_code ec;
  for (fs::recursive_directory_iterator
           it(root, fs::directory_options::follow_directory_symlink, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    pictures.push_back(std::string(kPictureFolder) + "/" +
                       it->path().lexically_relative(root).generic_string());
  }
  if (ec) pictures.emplace_back(kPictureFolder);
  std::sort(pictures.begin(), pictures.end());
  list.insert(list.end(), pictures.begin(), pictures.end());
  return list;
}

namespace {

// Makes "<name>.tmp-<host>-<pid namespace>-<pid>-XXXXXX" (plat::TemporaryStem) new in the folder
// `dir` (the X's random); the descriptor,
// or -1, and the name made.
int MakeTemporaryAt(int dir, const std::string& name, std::string& made) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = plat::TemporaryStem(name);
    for (int i = 0; i < 6; ++i) made += kLetters[entropy() % (sizeof kLetters - 1)];
    const int fd = plat::OpenRegularFileAt(dir, made, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Writes all of `data` to `fd`; false when the write fails.
bool WriteAll(int fd, const char* data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t w = ::write(fd, data + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// The keys the copy's Setting.ini gets: its own folders.
std::vector<plat::ProfileEntry> CopySettingsKeys(const std::string& folder) {
  const std::string dest = WithTrailingSlash(folder);
  return {{"Record Path", dest}, {"Snapshot Path", dest}, {"Trigger Wav Path", dest + "alarm.wav"}};
}

// Copies the file `from` to `to` through a temporary of its own beside `to`, which `fill` writes
// from the open source (`in`) into the temporary (`out`); the temporary gets the source's mode
// and is renamed over `to`. False (the destination untouched) when any step fails.
template <typename Fill>
bool CopyThrough(const std::string& from, const std::string& to, Fill fill) {
  const int in = plat::OpenRegularFile(from, O_RDONLY);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    ::close(in);
    return false;
  }
  // The destination's folder is held for the whole copy: the temporary is renamed onto its
  // name (or removed) in that folder wherever it was moved meanwhile, never by a path that may
  // lead elsewhere by then.
  const std::string folder = plat::FolderOf(to);
  const std::string name = plat::BaseName(to);
  const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    ::close(in);
    return false;
  }
  // A temporary of this copy alone: a file of that name left by another process stays as it is.
  std::string temp;
  const int out = MakeTemporaryAt(dir, name, temp);
  if (out < 0) {
    ::close(in);
    ::close(dir);
    return false;
  }
  bool ok = fill(in, out);
  ::close(in);
  // The temporary is this copy's own whatever the mode it takes: it is written before it gets it.
  ok = ok && ::fchmod(out, st.st_mode & 07777) == 0 && ::fsync(out) == 0;
  ok = ::close(out) == 0 && ok;
  ok = ok && ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0;
  if (!ok) ::unlinkat(dir, temp.c_str(), 0);
  ::close(dir);
  return ok;
}

}  // namespace

bool CopyProgramFile(const std::string& from, const std::string& to) {
  return CopyThrough(from, to, [](int in, int out) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      if (!WriteAll(out, buffer, static_cast<std::size_t>(n))) return false;
    }
  });
}

bool CopyProgramSettings(const std::string& from, const std::string& folder) {
  const std::string dest = WithTrailingSlash(folder);
  return CopyThrough(from, dest + "Setting.ini", [&](int in, int out) {
    std::string text;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || text.size() + static_cast<std::size_t>(n) > kMaxCopiedSettingsSize) return false;
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return plat::SetProfileKeysInText(text, "Ovistra", CopySettingsKeys(dest)) &&
           WriteAll(out, text.data(), text.size());
  });
}

bool IsSameFolder(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool WriteCopySettings(const std::string& folder) {
  const std::string dest = WithTrailingSlash(folder);
  return plat::WritePrivateProfileKeys("Ovistra", CopySettingsKeys(dest), dest + "Setting.ini");
}
