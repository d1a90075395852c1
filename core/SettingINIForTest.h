// The settings' save as the tests reach into it; the program never includes this header.
#pragma once

// Called by every save of the settings while it holds its lock, after the values were gathered
// and before the file is written (null: none), so that a test can hold a save under way.
void SetSettingSaveSeam(void (*seam)());
