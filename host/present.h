// Presentation: the window, its OpenGL context and the textures pictures are shown through.
#pragma once

// Start-up's window and OpenGL set-up; 1 when up, 0 after a failure whose message was printed.
int present_open_window(void);
// Deletes the context and destroys the window (nothing when there is none).
void present_close_window(void);
