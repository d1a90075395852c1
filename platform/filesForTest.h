// The files' atomic write as the tests reach into it; the program never includes this header.
#pragma once
#include <string>

namespace plat {

// Called by every WriteFileAtomic once its temporary holds the whole content, before it is
// flushed and renamed (null: none), so that a test can hold a write under way (a slow disk)
// with its temporary made.
void SetAtomicWriteSeam(void (*seam)(const std::string& temporary));

}  // namespace plat
