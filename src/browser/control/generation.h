// Each control made in the container gets a new generation: what was posted
// or registered for one is told apart from what came for another. Portable.
#pragma once

#include <cstdint>

namespace korvex {

using Generation = std::uint32_t;

}  // namespace korvex
