// The one report of a stand-in's call: a warning once per routine and the test trace.
#include "game/runtime/runtime.h"

#include "host/log.h"

#include <cstdio>

void (*g_core_trace)(const char *name);

void core_standin(const char *name) {
    char key[64];
    std::snprintf(key, sizeof key, "standin:%s", name);
    v3d_warn_once(key, "game: %s is not built yet (call ignored)", name);
    if (g_core_trace) g_core_trace(name);
}
