// The places outside the program folder where the program leaves temporaries of its own while
// it works: a burn writes its image into "<image>.part-<pid>-XXXXXX" beside the image file the
// operator chose. Each such file is noted (in the key store) when chosen, so that the next
// start removes what a process that no longer runs left there (a second shut-down signal
// during a burn), as the loads of Setting.ini, the address book and the alarm list do beside
// those files. Only names of that form beside a noted file are ever removed, and only once
// their process is gone and nobody wrote them for plat::kStaleTemporaryAge.
#pragma once
#include <cstddef>
#include <string>

// Notes `file` (an image the operator chose); the newest kTemporaryPlaceCount are kept.
void NoteTemporaryPlace(const std::string& file);
inline constexpr int kTemporaryPlaceCount = 8;

// At start: removes the stale temporaries beside every noted file and forgets the files that
// have none left. Answers how many temporaries were removed.
std::size_t RemoveStaleTemporariesOfNotedPlaces();
