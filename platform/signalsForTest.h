// The shut-down signals' thread and the last words as the tests see into them; the program
// never includes this header.
#pragma once

namespace plat {

// Whether the signals' thread has woken the last words' thread: the process is about to end at
// once.
bool LastWordsUnderWay();
// How many shut-down signals the signals' thread has taken so far: a test sends one and waits
// for it to be taken before it sends the next (two of one kind sent at once are one pending
// signal, and pending signals are taken lowest number first).
unsigned ShutdownSignalsTaken();
// How many of the last words' helpers run a piece of work now.
int LastWordsHelpersBusy();

}  // namespace plat
