// The translated game's main function.
#pragma once

// The game program from its start: boot logos, title, menus and acts. Never returns; the
// runner starts it again after every hand-over.
void G_game_main(void);
