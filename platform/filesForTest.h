// The files' atomic write as the tests reach into it; the program never includes this header.
#pragma once
#include <string>

namespace plat {

// Called by every WriteFileAtomic once its temporary holds the whole content, before it is
// flushed and renamed (null: none), so that a test can hold a write under way (a slow disk)
// with its temporary made.
void SetAtomicWriteSeam(void (*seam)(const std::string& temporary));
// Called by every rewrite in place (WriteFileKeepingOwner) once the old bytes are overwritten,
// before each of its last steps ("ftruncate", "fsync", "close"; null: none): a nonzero errno it
// answers fails that step with it, as a failing disk would.
void SetInPlaceFlushSeam(int (*seam)(const std::string& path, const char* step));

}  // namespace plat
