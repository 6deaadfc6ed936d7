// Bounds on what scripts and the engine can pile up for a script. Each lies
// far above anything the game's scripts do; what passes one is dropped and
// told through KIRVALEST_TRACE=data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

// Commands waiting in one script's mailbox, the current one included. A
// script reads its mailbox every frame and rarely finds more than a few
// dozen; 65,536 is room for minutes of a script that reads nothing, while a
// flood (a particle system of no interval that damages its object, keys
// without duration reporting each wrap) cannot take the memory. A power of
// two, the mailbox ring's own growth step.
constexpr std::size_t MAX_MAILBOX_COMMANDS = 65536;
static_assert((MAX_MAILBOX_COMMANDS & (MAX_MAILBOX_COMMANDS - 1)) == 0);

// The numbers a script hands the engine are held to the range of the type
// that keeps them: a number kept as a float (an amount, a position, an
// angle, a setting) to the float's largest magnitude, a count to the 32-bit
// integer's range. A number past one is kept at the bound, and the first of
// each function told; a number that is not finite is refused instead (see
// ReadFloat and ReadCountAmount).
constexpr double MAX_SCRIPT_FLOAT = std::numeric_limits<float>::max();
constexpr double MIN_SCRIPT_COUNT = std::numeric_limits<std::int32_t>::min();
constexpr double MAX_SCRIPT_COUNT = std::numeric_limits<std::int32_t>::max();
