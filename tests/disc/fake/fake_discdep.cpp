// A library the $ORIGIN stand-in of the disc-writing library needs: found beside it, through
// its run path "$ORIGIN", or not at all.
extern "C" __attribute__((visibility("default"))) int FakeDiscDependency() { return 41; }
