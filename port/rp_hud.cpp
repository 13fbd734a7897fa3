// The extended edition's HUD: the time and score entries and their slide.
#include "port/port_local.h"

// The slide back in place at the player set-up; the HUD itself is not drawn yet.
void rp_hud_reset(void) {}
