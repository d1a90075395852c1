#include "core/TemporaryPlaces.h"

#include <mutex>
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

}  // namespace

void NoteTemporaryPlace(const std::string& file) {
  if (file.empty()) return;
  std::lock_guard<std::mutex> lock(PlacesMutex());
  std::vector<std::string> places = ReadPlaces();
  std::erase(places, file);
  places.insert(places.begin(), file);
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
  for (const std::string& file : places) {
    const std::size_t n = plat::RemoveStaleTemporaries(file);
    if (n != 0) {
      TraceLog_Append("Start: " + std::to_string(n) + " temporary file(s) of a process that no " +
                      "longer runs removed beside " + file);
    }
    removed += n;
    // A temporary still there (its process runs, or it is recent) keeps the place noted.
    if (plat::HasTemporaries(file)) kept.push_back(file);
  }
  if (kept != places) WritePlaces(kept);
  return removed;
}
