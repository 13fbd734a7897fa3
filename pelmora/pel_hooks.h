// The older console's answers to the game core's hooks (the PEL_HOOK lines of
// game/core/port_calls.inc). Until the older look is built they answer as the game without it:
// no effect, 0, and the act title card's own answer passed through.
#pragma once

// Puts these answers into the game's hook table (start-up, once).
void pel_hooks_install(void);
