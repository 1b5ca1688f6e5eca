#pragma once
// Types this subsystem keeps in the drawing state.
#include <array>
#include <optional>
#include <string>
#include <vector>

// One favourite of "favorite.lst": method, diameter, radius (absent when unreadable).
using FavEntry = std::array<std::optional<double>, 3>;
