// The bounds on what a weapons row or a weapon record may ask for. A row is
// outside input: a count that sizes a loop or an allocation is held to one
// of these, a spawn chain that feeds itself stops at them, and each time one
// bites, KIRVALEST_TRACE=data says so once for the row. The bundled rows stay
// far below every bound, so none of them changes what the game does with
// them.
#pragma once

#include <cstddef>
#include <cstdint>

// Particles one count of a row emits per launch: the sparks of a "sparks"
// row, the droplets of a spray, the smoke and the flame particles of an
// explosion. The bundled rows ask for 30 at most; one particle template
// holds 65,536 live particles, so a burst of more would only be refused.
constexpr int MAX_SHOT_BURST_PARTICLES = 1024;

// Particles one spray launch lays along one droplet's trail, and along all
// its trails together (a droplet lays about 70 with the bundled sizes).
constexpr int MAX_SPRAY_TRAIL = 10000;
constexpr int MAX_SPRAY_PARTICLES = 16384;

// Sprites of an explosion's stack or a plasma charge's cloud (the bundled
// rows use 8 at most); each sprite is a child object of every clone.
constexpr int MAX_ROW_SPRITES = 256;

// Debris models of a ground explosion (the bundled row has 2); each is a
// model copy in every clone.
constexpr int MAX_DEBRIS_PIECES = 64;

// Emitters of a debris piece's particle system (the bundled row has 1).
constexpr int MAX_DEBRIS_TRAIL_EMITTERS = 64;

// Trail particles a rocket lays in one update; the trail clock still moves
// past the ones left out.
constexpr int MAX_ROCKET_TRAIL_PER_UPDATE = 1000;

// Projectiles of one trigger pull of a spread weapon (the weapon record's
// second number; a real shotgun fires about ten).
constexpr int MAX_VOLLEY_SHOTS = 64;

// Rows the weapons file may define (the bundled file has 31).
constexpr int MAX_WEAPON_ROWS = 4096;

// Objects active at once, and the nesting of launches inside launches (a
// bonus spawns its appear row from its own launch).
constexpr std::size_t MAX_ACTIVE_SHOTS = 65536;
constexpr int MAX_LAUNCH_DEPTH = 16;

// Launches in one frame. A frame of the bundled level launches a few dozen
// at most, a script may fire a thousand shots in a loop; a row that spawns
// itself twice would otherwise double every frame.
constexpr int MAX_SHOT_SPAWNS_PER_FRAME = 2048;

// Heap bytes that the weapons system's prototypes and clones (active and
// pooled) may hold together. Each prototype is weighed on the heap as the
// file is read, and so is the first clone of each row; later clones of the
// row count what the first one did. A tracer or a spray costs about 4 kB, a
// bonus coin 9 kB, the heaviest bundled row (the plasma charge) 31 kB, an
// explosion of 256 sprites and 256 frames about 0.9 MB, and a row naming the
// largest model costs what that model does. Level 1 with a file of extreme
// rows spawned again and again peaks near 310 MB resident; the particle
// batches and script mailboxes have bounds of their own; 512 MB more keeps
// the game under 1.5 GB whatever the rows name.
constexpr std::size_t SHOT_MEMORY_BUDGET = std::size_t(512) << 20;
// The prototypes take at most this part of the budget (a quarter): a row is
// of no use without clones, and a clone weighs about what its prototype
// does, so the other three quarters let every row that is kept have three
// objects out at once even when all of them fire together, and the few rows
// a level fires at once many more. Rows of the file past the share are
// refused one by one, each said once.
constexpr std::size_t PROTOTYPE_BUDGET_DIVISOR = 4;
// What a prototype or a clone counts at least, whatever its measurement
// said.
constexpr std::size_t MIN_SHOT_COST = 2048;
