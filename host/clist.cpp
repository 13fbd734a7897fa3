// Fixed console lists: the next entry or a refusal with one warning per list.
#include "host/clist.h"

#include "host/log.h"

#include <cstdio>

namespace {

u32 refuse(clist_id id) {
    const clist_def &d = CLIST_DEFS[id];
    char key[32];
    std::snprintf(key, sizeof key, "clist:%s", d.name);
    v3d_warn_once(key, "game: %s is full (%u entries); further entries are left out", d.name,
                  d.room);
    return 0;
}

} // namespace

u32 clist_at(clist_id id, u32 index) {
    if (id >= CLIST_COUNT) return 0;
    const clist_def &d = CLIST_DEFS[id];
    if (index >= d.room) return refuse(id);
    return d.base + index * d.entry_size;
}

u32 clist_at_offset(clist_id id, u32 offset) {
    if (id >= CLIST_COUNT) return 0;
    const clist_def &d = CLIST_DEFS[id];
    if (offset % d.entry_size != 0) return refuse(id);
    return clist_at(id, offset / d.entry_size);
}

u32 clist_end_at(clist_id id, u32 index) {
    if (id >= CLIST_COUNT) return 0;
    const clist_def &d = CLIST_DEFS[id];
    if (d.end_size == 0) return 0;
    if (index > d.room) return refuse(id);
    return d.base + index * d.entry_size;
}
