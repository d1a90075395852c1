#include "core/TemporaryPlaces.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "core/TraceLog.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace {

std::string PlacesKey() { return "Software\\" + plat::GetRegistryKey() + "\\Temporaries"; }

std::mutex& PlacesMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::string PlaceName(int i) { return "Place" + std::to_string(i); }

std::vector<std::string> ReadPlaces() {
  std::vector<std::string> places;
  for (int i = 0; i < kTemporaryPlaceCount; ++i) {
    std::string value;
    if (plat::RegGetString(PlacesKey(), PlaceName(i), value) && !value.empty())
      places.push_back(value);
  }
  return places;
}

void WritePlaces(const std::vector<std::string>& places) {
  for (int i = 0; i < kTemporaryPlaceCount; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    plat::RegSetString(PlacesKey(), PlaceName(i), at < places.size() ? places[at] : std::string());
  }
}

// The files in a noted folder (and its sub-folders, a few levels down) that temporaries of the
// program's form "<file>.tmp-<pid>-XXXXXX" stand beside: the paths to clean beside.
std::vector<std::string> FilesWithTemporariesIn(const std::string& folder) {
  namespace fs = std::filesystem;
  constexpr int kDepth = 4;
  constexpr std::size_t kMostEntries = 100000;  // a folder that is no copy's is not read whole
  std::set<std::string> bases;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  std::size_t seen = 0;
  for (; !ec && it != fs::recursive_directory_iterator() && seen < kMostEntries;
       it.increment(ec), ++seen) {
    if (it.depth() >= kDepth) it.disable_recursion_pending();
    const std::string name = it->path().filename().string();
    const std::size_t at = name.rfind(".tmp-");
    if (at == std::string::npos || at == 0) continue;
    bases.insert((it->path().parent_path() / name.substr(0, at)).string());
  }
  return {bases.begin(), bases.end()};
}

bool IsFolderPlace(const std::string& place) { return !place.empty() && place.back() == '/'; }

}  // namespace

void NoteTemporaryPlace(const std::string& place) {
  if (place.empty()) return;
  std::lock_guard<std::mutex> lock(PlacesMutex());
  std::vector<std::string> places = ReadPlaces();
  std::erase(places, place);
  places.insert(places.begin(), place);
  if (places.size() > static_cast<std::size_t>(kTemporaryPlaceCount))
    places.resize(static_cast<std::size_t>(kTemporaryPlaceCount));
  WritePlaces(places);
}

std::size_t RemoveStaleTemporariesOfNotedPlaces() {
  std::lock_guard<std::mutex> lock(PlacesMutex());
  const std::vector<std::string> places = ReadPlaces();
  if (places.empty()) return 0;
  std::size_t removed = 0;
  std::vector<std::string> kept;
  for (const std::string& place : places) {
    const std::vector<std::string> files =
        IsFolderPlace(place) ? FilesWithTemporariesIn(place) : std::vector<std::string>{place};
    std::size_t n = 0;
    bool left = false;
    for (const std::string& file : files) {
      n += plat::RemoveStaleTemporaries(file);
      // A temporary still there (its process runs, or it is recent) keeps the place noted.
      left = left || plat::HasTemporaries(file);
    }
    if (n != 0) {
      TraceLog_Append("Start: " + std::to_string(n) + " temporary file(s) of a process that no " +
                      "longer runs removed " + (IsFolderPlace(place) ? "in " : "beside ") + place);
    }
    removed += n;
    if (left) kept.push_back(place);
  }
  if (kept != places) WritePlaces(kept);
  return removed;
}
