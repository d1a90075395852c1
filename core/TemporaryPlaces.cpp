#include "core/TemporaryPlaces.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/TraceLog.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/registry.h"

namespace {

std::string PlacesKey() { return "Software\\" + plat::GetRegistryKey() + "\\Temporaries"; }

std::mutex& PlacesMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// "Place<i>": a burn's image file. "Copy<i>": a program copy, "<pid>|<folder>|<file>|...", each
// field with '%', '|' and the control bytes written as "%XX". Slots as they are stored (an
// empty one is free), read from the key's values as the store handed them over.
std::vector<std::string> ReadSlots(const std::vector<plat::ProfileEntry>& values,
                                   const char* prefix) {
  std::vector<std::string> slots(static_cast<std::size_t>(kTemporaryPlaceCount));
  for (int i = 0; i < kTemporaryPlaceCount; ++i) {
    const int at = plat::RegFindValue(values, prefix + std::to_string(i));
    if (at >= 0) slots[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(at)].value;
  }
  return slots;
}

std::vector<std::string> Filled(const std::vector<std::string>& slots) {
  std::vector<std::string> values;
  for (const std::string& slot : slots)
    if (!slot.empty()) values.push_back(slot);
  return values;
}

// Stores `filled` in the first slots, changing only the slots that change.
void WriteSlots(std::vector<plat::ProfileEntry>& values, const char* prefix,
                const std::vector<std::string>& slots, const std::vector<std::string>& filled) {
  for (int i = 0; i < kTemporaryPlaceCount; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    const std::string now = at < filled.size() ? filled[at] : std::string();
    if (now == slots[at]) continue;
    const std::string name = prefix + std::to_string(i);
    const int found = plat::RegFindValue(values, name);
    if (found >= 0) {
      values[static_cast<std::size_t>(found)].value = now;
    } else {
      values.push_back({name, now});
    }
  }
}

// A note the program did not write (changed by hand, cut) is forgotten, and the trace names it.
void TraceForgottenNote(const char* what, const std::string& text) {
  constexpr std::size_t kShown = 160;
  std::string shown = text.substr(0, kShown);
  if (text.size() > kShown) shown += "... (" + std::to_string(text.size()) + " bytes)";
  TraceLog_Append(std::string("Temporaries: a ") + what +
                  " note the program did not write is forgotten: " + shown);
}

// Puts `value` first, instead of the values `same` finds, keeping the newest kTemporaryPlaceCount.
// False when the store did not take it.
template <typename Same>
bool NoteFirst(const char* prefix, const std::string& value, Same same) {
  return plat::RegUpdateKey(PlacesKey(), [&](std::vector<plat::ProfileEntry>& stored) {
    const std::vector<std::string> slots = ReadSlots(stored, prefix);
    std::vector<std::string> values = Filled(slots);
    std::erase_if(values, same);
    values.insert(values.begin(), value);
    if (values.size() > static_cast<std::size_t>(kTemporaryPlaceCount))
      values.resize(static_cast<std::size_t>(kTemporaryPlaceCount));
    WriteSlots(stored, prefix, slots, values);
  });
}

std::string WithSlash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string Encode(std::string_view field) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(field.size());
  for (const char c : field) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '%' || c == '|' || u < 0x20 || u == 0x7f) {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// False for a field that is not one Encode wrote.
bool Decode(std::string_view field, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      out += field[i];
      continue;
    }
    if (i + 2 >= field.size()) return false;
    const int high = HexDigit(field[i + 1]), low = HexDigit(field[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

struct CopyNote {
  long pid = 0;
  std::string folder;  // with a trailing '/'
  std::vector<std::string> files;
};

std::string CopyNoteText(const CopyNote& note) {
  std::string text = std::to_string(note.pid) + "|" + Encode(note.folder);
  for (const std::string& file : note.files) text += "|" + Encode(file);
  return text;
}

// A relative path inside the copy's folder: no empty, "." or ".." part.
bool IsInsideName(const std::string& file) {
  if (file.empty() || file.front() == '/' || file.back() == '/') return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = file.find('/', start);
    const std::string_view part =
        std::string_view(file).substr(start, slash == std::string::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// False for a text no NoteProgramCopy wrote (the note is then dropped).
bool ParseCopyNote(const std::string& text, CopyNote& note) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = text.find('|', start);
    std::string field;
    const std::string_view raw = std::string_view(text).substr(
        start, bar == std::string::npos ? std::string_view::npos : bar - start);
    if (!Decode(raw, field)) return false;
    fields.push_back(std::move(field));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  if (fields.size() < 2 || fields[0].empty() || fields[0].size() > 7) return false;
  for (const char c : fields[0])
    if (c < '0' || c > '9') return false;
  note.pid = std::strtol(fields[0].c_str(), nullptr, 10);
  note.folder = fields[1];
  if (note.pid <= 0 || note.folder.empty() || note.folder.front() != '/' ||
      note.folder.back() != '/')
    return false;
  note.files.assign(fields.begin() + 2, fields.end());
  for (const std::string& file : note.files)
    if (!IsInsideName(file)) return false;
  return true;
}

// The copy's temporaries by its process `pid`: "<file>.tmp-<tail>" of a listed file, the tail
// naming that process (plat::ReadTemporaryTail: with its host and PID namespace, or an earlier
// version's pid alone); the listed file's name, else empty, and the temporary's writer.
std::string_view ListedFileOf(std::string_view name, long pid,
                              const std::set<std::string, std::less<>>& listed,
                              plat::TemporaryWriter& writer) {
  constexpr std::string_view kKind = ".tmp-";
  for (std::size_t at = name.find(kKind); at != std::string_view::npos;
       at = name.find(kKind, at + 1)) {
    const std::string_view file = name.substr(0, at);
    if (listed.find(file) == listed.end()) continue;
    if (plat::ReadTemporaryTail(name.substr(at + kKind.size()), writer) && writer.pid == pid)
      return file;
  }
  return {};
}

// Removes the dead temporaries (plat::TemporaryIsDead) of one copy whose process no longer runs
// here, each folder it wrote read once. `left` is set when something of the copy stays (one not
// dead yet, or a folder that exists but cannot be read now).
std::size_t RemoveCopyTemporaries(const CopyNote& note, const FolderReader& readFolder,
                                  bool& left) {
  std::map<std::string, std::set<std::string, std::less<>>> byFolder;
  for (const std::string& file : note.files) {
    const std::size_t slash = file.rfind('/');
    const std::string folder =
        slash == std::string::npos ? note.folder : note.folder + file.substr(0, slash + 1);
    byFolder[folder].insert(slash == std::string::npos ? file : file.substr(slash + 1));
  }
  std::size_t removed = 0;
  std::vector<std::string> names;
  for (const auto& [folder, listed] : byFolder) {
    if (!readFolder(folder, names)) {
      left = left || plat::DirectoryExists(folder);
      continue;
    }
    for (const std::string& name : names) {
      plat::TemporaryWriter writer;
      if (ListedFileOf(name, note.pid, listed, writer).empty()) continue;
      const std::string path = folder + name;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (plat::TemporaryIsDead(writer, st) && ::unlink(path.c_str()) == 0) {
        ++removed;
      } else {
        left = true;
      }
    }
  }
  return removed;
}

}  // namespace

void NoteTemporaryPlace(const std::string& image) {
  if (image.empty() || image.back() == '/') return;
  std::lock_guard<std::mutex> lock(PlacesMutex());
  if (!NoteFirst("Place", image, [&](const std::string& value) { return value == image; }))
    TraceLog_Append("Temporaries: the image " + image + " could not be noted in the key store");
}

void NoteProgramCopy(const std::string& folder, const std::vector<std::string>& files, long pid) {
  CopyNote note{pid, WithSlash(folder), files};
  if (!ParseCopyNote(CopyNoteText(note), note)) return;
  std::lock_guard<std::mutex> lock(PlacesMutex());
  NoteFirst("Copy", CopyNoteText(note), [&](const std::string& value) {
    CopyNote old;
    if (!ParseCopyNote(value, old)) {
      TraceForgottenNote("program copy", value);
      return true;
    }
    return old.pid == note.pid && old.folder == note.folder;
  });
}

void ForgetProgramCopy(const std::string& folder, long pid) {
  const std::string slashed = WithSlash(folder);
  std::lock_guard<std::mutex> lock(PlacesMutex());
  plat::RegUpdateKey(PlacesKey(), [&](std::vector<plat::ProfileEntry>& stored) {
    const std::vector<std::string> slots = ReadSlots(stored, "Copy");
    std::vector<std::string> values = Filled(slots);
    std::erase_if(values, [&](const std::string& value) {
      CopyNote old;
      return ParseCopyNote(value, old) && old.pid == pid && old.folder == slashed;
    });
    WriteSlots(stored, "Copy", slots, values);
  });
}

std::size_t RemoveStaleTemporariesOfNotedPlaces() {
  return RemoveStaleTemporariesOfNotedPlaces(plat::ReadFolderNames);
}

std::size_t RemoveStaleTemporariesOfNotedPlaces(const FolderReader& readFolder) {
  std::lock_guard<std::mutex> lock(PlacesMutex());
  std::size_t removed = 0;
  // The notes are read once and written back once, whatever their size.
  plat::RegUpdateKey(PlacesKey(), [&](std::vector<plat::ProfileEntry>& stored) {
    // The burns' images: their parts beside them, by the parts' own rule. A place ending in
    // '/' (a folder an earlier version noted) is only forgotten.
    const std::vector<std::string> placeSlots = ReadSlots(stored, "Place");
    std::vector<std::string> keptPlaces;
    for (const std::string& image : Filled(placeSlots)) {
      if (image.back() == '/') continue;
      const std::size_t n = plat::RemoveStaleTemporaries(image, plat::TemporaryForm::BurnPart);
      if (n != 0) {
        TraceLog_Append("Start: " + std::to_string(n) + " temporary file(s) of a burn that no " +
                        "longer runs removed beside " + image);
      }
      removed += n;
      // A part still there (its process runs, or it is recent) keeps the place noted.
      if (plat::HasTemporaries(image, plat::TemporaryForm::BurnPart)) keptPlaces.push_back(image);
    }
    WriteSlots(stored, "Place", placeSlots, keptPlaces);

    // The program copies: a running one stays noted; of one whose process is gone, its own
    // temporaries go.
    const std::vector<std::string> copySlots = ReadSlots(stored, "Copy");
    std::vector<std::string> keptCopies;
    for (const std::string& text : Filled(copySlots)) {
      CopyNote note;
      if (!ParseCopyNote(text, note)) {
        TraceForgottenNote("program copy", text);
        continue;
      }
      if (plat::ProcessRuns(note.pid)) {
        keptCopies.push_back(text);
        continue;
      }
      bool left = false;
      const std::size_t n = RemoveCopyTemporaries(note, readFolder, left);
      if (n != 0) {
        TraceLog_Append("Start: " + std::to_string(n) + " temporary file(s) of the program " +
                        "copy into " + note.folder + " by process " + std::to_string(note.pid) +
                        ", which no longer runs, removed");
      }
      removed += n;
      if (left) keptCopies.push_back(text);
    }
    WriteSlots(stored, "Copy", copySlots, keptCopies);
  });
  return removed;
}
