// The port's answers to the game core's hooks (the list in game/core/port_calls.inc). Until
// the port features are built they answer as the normal game does: fixed answers, identities,
// the few flags the game stores and reads back, the mono setting, and the widescreen view
// requests passed on to the renderer.
#pragma once

// Puts the port's answers into the game's hook table (start-up, once).
void port_hooks_install(void);

// Forgets the stored flags and the demo timer (for tests).
void port_hooks_reset_for_test(void);
