#pragma once

#include "ui/screen_openers.h"

// The openers of every screen this build holds, for the windows of ui/ to reach the folders above it. A screen
// not yet in the build has no opener, and its menu action stays disabled.
ScreenOpeners shopScreenOpeners();
