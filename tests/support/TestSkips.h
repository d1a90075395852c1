// GoogleTest's run of every case, then every skipped case named on a line of its own with the
// reason it gave ("trelvix-skipped: <suite>.<case>: <reason>"). Where TRELVIX_SKIPPED_EXIT is set
// (CTest sets it, with the same number as the test's SKIP_RETURN_CODE), a run whose cases all
// passed or skipped, at least one skipped, answers that number, so CTest reports its group as
// skipped rather than passed; a failed case still fails the group, skipped cases beside it or not.
#pragma once

// After testing::InitGoogleTest: what main answers.
int RunTestsTellingSkips();
