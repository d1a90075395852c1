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
// Stretches the real time the signals' thread gives the last words before it ends the process
// (kLastSaveBoundMs + kLastWordsBoundMs; 0 puts it back): a test whose words' bounds run on the
// manual clock says them whatever the machine's load, the process still ending once they are
// said.
void SetLastWordsRealBoundForTest(int ms);

}  // namespace plat
