// The temporaries the program leaves outside its folder while it works, noted in the key store
// before they are made, so that the next start removes what a process that ended at once (a
// second shut-down signal, a kill) left there:
//  - a burn writes its image into "<image>.part-<pid>-XXXXXX" beside the image file the operator
//    chose: the image is noted when chosen, and the next start removes the parts beside it that
//    are dead by plat::RemoveStaleTemporaries' rule (one of this host and PID namespace whose
//    process no longer runs; any other, an earlier name with a pid alone among them, that nobody
//    wrote for plat::kStaleTemporaryAge);
//  - a program copy writes each file of its list into
//    "<file>.tmp-<host>-<pid namespace>-<pid>-XXXXXX" (plat::TemporaryStem) beside it: the copy's
//    folder, its list and its process are noted before its first file and forgotten once it
//    finished; the next start removes, by the same rule, only those temporaries: of a file of
//    that list, in the folder the copy wrote it to, carrying that copy's process id.
// A name of those forms anywhere else, or of another file or another process, is never removed:
// it may be the operator's own. Each folder is read once per start.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Notes `image`, a burn's image file; the newest kTemporaryPlaceCount are kept.
void NoteTemporaryPlace(const std::string& image);
inline constexpr int kTemporaryPlaceCount = 8;

// Notes a program copy by process `pid` into `folder`, writing the files `files` (relative to the
// folder, '/'-separated); the newest kTemporaryPlaceCount copies are kept. Made before the
// copy's first temporary.
void NoteProgramCopy(const std::string& folder, const std::vector<std::string>& files, long pid);
// Forgets that copy: it finished, every temporary of it renamed or removed.
void ForgetProgramCopy(const std::string& folder, long pid);

// How the start reads a folder: the names in it, false when it cannot be read.
using FolderReader = std::function<bool(const std::string& folder, std::vector<std::string>&)>;

// At start: removes the stale temporaries of every noted image and copy, and forgets those that
// leave nothing of the program's. Answers how many temporaries were removed.
std::size_t RemoveStaleTemporariesOfNotedPlaces();
std::size_t RemoveStaleTemporariesOfNotedPlaces(const FolderReader& readFolder);
