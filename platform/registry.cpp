// The registry replacement: one profile file of string values. Keys become sections,
// names become keys; values are stored quoted so blanks around them survive.
#include "platform/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/files.h"
#include "platform/profile.h"

namespace plat {
namespace {

// Serializes each load and rewrite of the store within this process, and also guards
// g_applicationKey and g_toldFailure.
std::mutex g_mutex;
// Stays null until the first SetRegistryKey, and GetRegistryKey then answers an empty string.
std::string* g_applicationKey = nullptr;  // never freed

// The store is small; anything larger is not ours.
constexpr std::size_t kMaxStoreSize = 16u << 20;

// An unset variable and one set to the empty string both come back empty, so callers treat them
// alike.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Falls back from HOME to the password entry of the real user id, and to "/tmp" when neither gives
// a folder.
std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

// A relative XDG_CONFIG_HOME is ignored: "cfg" gives HomeFolder() + "/.config" instead.
std::string ConfigHome() {
  std::string xdg = Env("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg[0] == '/') return xdg;
  return HomeFolder() + "/.config";
}

// Evaluated at every call, so a change of the environment takes effect on the next access; the
// override is used as given, with no check that it is absolute.
std::string StoreFile() {
  std::string overridden = Env("TRELVIX_REGISTRY_FILE");
  if (!overridden.empty()) return overridden;
  return ConfigHome() + "/trelvix/registry.ini";
}

bool BreaksLine(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

// Refuses what would not read back as written: a ']' in the key, '=' in the name, a leading '[' or
// ';', line breaks, and blanks at either end, which Trim drops on reading (name " a" would read
// back as "a").
bool ValidKey(const std::string& key, const std::string& name) {
  return !key.empty() && !name.empty() && key.find(']') == std::string::npos &&
         name.find('=') == std::string::npos && !BreaksLine(key) && !BreaksLine(name) &&
         name.front() != '[' && name.front() != ';' && key.front() != ' ' && key.back() != ' ' &&
         name.front() != ' ' && name.back() != ' ';
}

// Reads the store: false when it exists and cannot be read (it is then never overwritten); a
// missing store reads as empty. The caller holds g_mutex.
bool LoadStore(const std::string& file, ProfileDocument& doc, std::string& eol) {
  std::vector<std::uint8_t> bytes;
  // Any read failure, a file over kMaxStoreSize included, leaves an empty document; only a missing
  // file counts as success, so an existing unreadable store is never rewritten.
  if (!ReadWholeFile(file, bytes, kMaxStoreSize)) {
    doc.Parse({});
    eol = "\r\n";
    return !FileExists(file);
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  doc.Parse(text);
  // Keeps the file's line-end style for the rewrite; an empty file, or one with any CRLF, gets
  // "\r\n".
  eol = text.empty() || text.find("\r\n") != text.npos ? "\r\n" : "\n";
  return true;
}

}  // namespace

// Parses the whole file anew at each call; `value` is changed only when the name is found.
bool RegGetString(const std::string& key, const std::string& name, std::string& value) {
  if (!ValidKey(key, name)) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  ProfileDocument doc;
  std::string eol;
  if (!LoadStore(StoreFile(), doc, eol)) return false;
  const ProfileEntry* e = doc.Find(key, name);
  if (!e) return false;
  value = e->value;
  return true;
}

// Index of the first entry whose key matches by ProfileNameEqual, or -1.
int RegFindValue(const std::vector<ProfileEntry>& values, const std::string& name) {
  for (std::size_t i = 0; i < values.size(); ++i)
    if (ProfileNameEqual(values[i].key, name)) return static_cast<int>(i);
  return -1;
}

namespace {

// Atomic so it can be replaced while another thread reports; null means a failure is only
// remembered.
std::atomic<void (*)(const std::string&)> g_failureReport{nullptr};
std::string* g_toldFailure = nullptr;  // the failure told last; never freed

// Tells a failure of the store once: not again while the store keeps failing so.
void TellFailure(const std::string& file, const std::string& why) {
  // The reason is part of the text, so a new reason for the same file is told again.
  const std::string text = "The key store " + file + " could not be written: " + why;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_toldFailure) g_toldFailure = new std::string;
    if (*g_toldFailure == text) return;
    *g_toldFailure = text;
  }
  // Called after g_mutex is released, so the report may itself use the store without locking the
  // mutex twice.
  if (void (*report)(const std::string&) = g_failureReport.load()) report(text);
}

// After a success or a new report function, the next failure is told even when it repeats the last
// one.
void ForgetToldFailure() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_toldFailure) g_toldFailure->clear();
}

// RegUpdateKey's read and rewrite; `why` says why the store failed (empty when something else
// did). The caller holds g_mutex.
bool UpdateLocked(const std::string& key, const std::string& file,
                  const std::function<void(std::vector<ProfileEntry>& values)>& edit,
                  std::string& why) {
  ProfileDocument doc;
  std::string eol;
  if (!LoadStore(file, doc, eol)) {
    why = WhereItFailed(file, "the file could not be read");
    return false;
  }
  const ProfileSection* section = doc.FindSection(key);
  // The edit works on a copy; `before` keeps the original for the comparison below.
  std::vector<ProfileEntry> values = section ? section->entries : std::vector<ProfileEntry>{};
  const std::vector<ProfileEntry> before = values;
  edit(values);
  auto same = [](const std::vector<ProfileEntry>& a, const std::vector<ProfileEntry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].key != b[i].key || a[i].value != b[i].value) return false;
    return true;
  };
  // An edit that changes nothing writes nothing, so a missing section is not created for an empty
  // edit.
  if (same(values, before)) return true;
  // An invalid entry fails with `why` empty, so no failure is told.
  for (const ProfileEntry& e : values)
    if (!ValidKey(key, e.key) || BreaksLine(e.value)) return false;

  // The whole store from its sections and values; each value quoted, so blanks around it stay.
  std::string text;
  auto put = [&](const std::string& name, const std::vector<ProfileEntry>& entries) {
    text += "[" + name + "]" + eol;
    for (const ProfileEntry& e : entries) text += e.key + "=\"" + e.value + "\"" + eol;
  };
  // Sections are written in parsed order with the edited one in place; comment and unparsed lines
  // of the old file are not kept.
  for (const ProfileSection& s : doc.Sections()) put(s.name, &s == section ? values : s.entries);
  // A missing key "Apps" edited to {{"a","1"}} appends "[Apps]", eol, "a=\"1\"", eol.
  if (!section) put(key, values);
  // slash > 0 keeps a root path such as "/s.ini" from creating an empty folder name.
  const std::size_t slash = file.rfind('/');
  if (slash != std::string::npos && slash > 0 && !CreateDirectories(file.substr(0, slash))) {
    why = "its folder could not be made";
    return false;
  }
  if (WriteFileAtomic(file, text.data(), text.size())) return true;
  // Read while g_mutex is still held, so it is this write's reason.
  why = LastWriteFailure();
  return false;
}

}  // namespace

bool RegUpdateKey(const std::string& key,
                  const std::function<void(std::vector<ProfileEntry>& values)>& edit) {
  // Checks only the key, pairing it with a name that passes every name test.
  if (!ValidKey(key, "x")) return false;
  std::string why;
  const std::string file = StoreFile();
  bool updated;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // TellFailure and ForgetToldFailure run after this block, since both take g_mutex themselves.
    updated = UpdateLocked(key, file, edit, why);
  }
  if (updated) {
    ForgetToldFailure();
  } else if (!why.empty()) {
    TellFailure(file, why);
  }
  return updated;
}

void SetKeyStoreFailureReport(void (*report)(const std::string& text)) {
  g_failureReport = report;
  ForgetToldFailure();
}

bool RegSetString(const std::string& key, const std::string& name, const std::string& value) {
  if (!ValidKey(key, name) || BreaksLine(value)) return false;
  // Replaces the first matching value in place, keeping its position and stored name, or appends
  // the name at the section's end.
  return RegUpdateKey(key, [&](std::vector<ProfileEntry>& values) {
    const int at = RegFindValue(values, name);
    if (at < 0) {
      values.push_back({name, value});
    } else {
      values[static_cast<std::size_t>(at)].value = value;
    }
  });
}

void SetRegistryKey(const std::string& applicationKey) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_applicationKey) g_applicationKey = new std::string;
  *g_applicationKey = applicationKey;
}

std::string GetRegistryKey() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_applicationKey ? *g_applicationKey : std::string();
}

// Starts from HOME + "/Desktop"; each valid XDG_DESKTOP_DIR line overrides it, so the last one
// wins.
std::string DesktopFolder() {
  const std::string home = HomeFolder();
  std::string result = home + "/Desktop";
  // user-dirs.dirs is shell syntax (XDG_DESKTOP_DIR="$HOME/Desktop"): read it by hand.
  std::vector<std::uint8_t> bytes;
  if (ReadWholeFile(ConfigHome() + "/user-dirs.dirs", bytes, 1u << 20)) {
    std::string text(bytes.begin(), bytes.end());
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t nl = text.find('\n', pos);
      if (nl == std::string::npos) nl = text.size();
      std::string line = text.substr(pos, nl - pos);
      pos = nl + 1;
      std::size_t b = line.find_first_not_of(" \t");
      // 16 is the length of "XDG_DESKTOP_DIR="; only a line whose first non-blank text is that
      // prefix counts.
      if (b == std::string::npos || line.compare(b, 16, "XDG_DESKTOP_DIR=") != 0) continue;
      std::string v = line.substr(b + 16);
      while (!v.empty() && (v.back() == '\r' || v.back() == ' ' || v.back() == '\t')) v.pop_back();
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      // "$HOME/Bureau" with HOME=/home/u gives "/home/u/Bureau".
      if (v.compare(0, 5, "$HOME") == 0) {
        v = home + v.substr(5);
      } else if (v.empty() || v[0] != '/') {
        continue;  // only absolute or $HOME-relative paths are valid there
      }
      result = v;
    }
  }
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  // Trailing slashes are gone by here, though a lone "/" is kept.
  return result;
}

}  // namespace plat
