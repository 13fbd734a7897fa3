// The port's answers to the game core's hooks (the list in game/runtime/port_calls.inc). Until
// the port features are built they answer as the normal game does: fixed answers, identities
// and the widescreen view requests passed on to the renderer; the region hooks and the homing
// sound answer from their own files. The port also answers the older look's calls up (the list
// in pelmora/pel_up_calls.inc).
#pragma once

// Puts the port's answers into the game's hook table (start-up, once).
void port_hooks_install(void);
// Puts the port's answers into the older look's table of calls up (pelmora/pel_up_calls.inc;
// start-up, once).
void port_pel_calls_install(void);

// Forgets the region flags, the demo timer, the region sound state and the homing mark (for
// tests).
void port_hooks_reset_for_test(void);
