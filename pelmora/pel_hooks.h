// The older console's answers to the game core's hooks (the PEL_HOOK lines of
// game/runtime/port_calls.inc): the swap lock and the skipped steps follow the version switches;
// picture loads, the act start, VRAM transfers, the card hold, the draw-behind bytes, the
// vertical-blank hook, the sprite list with its kept palettes and object ranges, raised cells
// and the final stage's floor go to the older look; the game's title and results go to the
// front-end screens; the story and the endings' questions go to the cutscenes; the rest answer,
// until their screens are built, as the game without it: no effect, 0.
#pragma once

// Puts these answers into the game's hook table (start-up, once).
void pel_hooks_install(void);
