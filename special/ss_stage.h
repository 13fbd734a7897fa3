// The special stage's drawing set-up at stage creation and the picture bracket around every
// frame's draw tick (and every replayed one).
#pragma once

// The drawing set-up: an empty first picture, the matrix stack with a unit matrix on the
// bottom one, the model drawing's depth limits and fog, the light directions, every drawing
// family on, the sprite table and the shade tables.
void ss_render_setup(void);
// Opens a picture (command list and z-sort buckets reset).
void ss_frame_start_wrap(void);
// Closes it: the buckets linked into the list, which is then marked ready for the vertical
// blank.
void ss_frame_end_wrap(void);
