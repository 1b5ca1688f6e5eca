#pragma once
// Types this subsystem keeps in the drawing state.
#include <memory>

// The worker processes (and starter threads) of the current split image.
struct SplitLanes;
