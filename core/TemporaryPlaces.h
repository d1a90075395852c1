// The places outside the program folder where the program leaves temporaries of its own while
// it works: a burn writes its image into "<image>.part-<pid>-XXXXXX" beside the image file the
// operator chose; a program copy writes each file into "<file>.tmp-<pid>-XXXXXX" in the folder
// it copies into (and its sub-folders). Each such file or folder is noted (in the key store)
// when chosen, so that the next start removes what a process that no longer runs left there (a
// second shut-down signal during a burn or a copy), as the loads of Setting.ini, the address
// book and the alarm list do beside those files. Only names of those forms are ever removed,
// and only once their process is gone and nobody wrote them for plat::kStaleTemporaryAge.
#pragma once
#include <cstddef>
#include <string>

// Notes `place`: a file (an image the operator chose), or a folder when it ends in '/' (a
// program copy's destination, its sub-folders included); the newest kTemporaryPlaceCount are
// kept.
void NoteTemporaryPlace(const std::string& place);
inline constexpr int kTemporaryPlaceCount = 8;

// At start: removes the stale temporaries beside every noted file and in every noted folder,
// and forgets the places that have none left. Answers how many temporaries were removed.
std::size_t RemoveStaleTemporariesOfNotedPlaces();
