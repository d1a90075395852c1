// The shut-down signals' handler as the tests see into it; the program never includes this
// header.
#pragma once

namespace plat {

// Whether the handler has woken the last words' thread: the process is about to end at once.
bool LastWordsUnderWay();

}  // namespace plat
