// A library the $ORIGIN stand-in of the disc-writing library needs: found beside it, through
// its run path "$ORIGIN", or not at all.
extern "C" __attribute__((visibility("default"))) int FakeDiscDependency() { return 41; }

#ifdef FAKE_INIT
#include <cstdlib>
// Put in place of the library checked, it must run none of its code: its start-up code leaves a
// mark (FAKE_DISC_INIT_RAN in the environment) as it is loaded.
__attribute__((constructor)) static void LeaveTheMark() { ::setenv("FAKE_DISC_INIT_RAN", "1", 1); }
#endif
