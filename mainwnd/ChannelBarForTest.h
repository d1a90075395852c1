// The channel bar's alarm switch as the tests see into it; the program never includes this
// header.
#pragma once

#include "mainwnd/ChannelBar.h"

// No alarm's channel waits for the bar's worker and none is in flight.
bool AlarmSwitchIdle(const CChannelBar& bar);
