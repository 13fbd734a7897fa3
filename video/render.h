// The frame renderer as the rest of the system starts it.
#pragma once

// Makes sure the console image exists (fatal otherwise), resets the rendering pipeline and
// registers the renderer's per-frame function and picture source with the platform.
void render_init(void);
