// Stand-in for the frame renderer until it is built: checks the console image, draws nothing.
#include "video/render.h"

#include "host/log.h"
#include "host/mem.h"

void render_init(void) {
    if (!g_ram) v3d_fatal("render: no address space image");
}
