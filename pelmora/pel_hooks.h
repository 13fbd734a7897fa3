// The older console's answers to the game core's hooks (the PEL_HOOK lines of
// game/core/port_calls.inc): the swap lock and the skipped steps follow the version switches; the
// rest answer, until the older look is built, as the game without it:
// no effect, 0, and the act title card's own answer passed through.
#pragma once

// Puts these answers into the game's hook table (start-up, once).
void pel_hooks_install(void);
