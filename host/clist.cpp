// Fixed console lists: the next entry or a refusal with one warning per list.
#include "host/clist.h"

#include "host/log.h"

#include <cstdio>

namespace {

u32 refuse(const clist_def &d) {
    // The prefix takes 11 of the 47 usable characters, so names alike in their first 36 give the
    // same key.
    char key[48];
    std::snprintf(key, sizeof key, "clist-full:%s", d.name);
    v3d_warn_once(key, "game: %s is full (%u entries); further entries are left out", d.name,
                  d.room);
    return 0;
}

} // namespace

u32 clist_entry(const clist_def &d, u32 index) {
    if (index >= d.room) return refuse(d);
    return d.base + index * d.entry_size;
}

u32 clist_entry_at_offset(const clist_def &d, u32 offset) {
    // With entries of 8 bytes, offset 16 is entry 2 and 20 is refused; entry_size must not be
    // zero.
    if (offset % d.entry_size != 0) return refuse(d);
    return clist_entry(d, offset / d.entry_size);
}

u32 clist_end(const clist_def &d, u32 index) {
    if (d.end_size == 0) return 0;
    // Unlike an entry's index, this one may equal room: a full list of 4 entries of 8 bytes ends
    // at base + 32.
    if (index > d.room) return refuse(d);
    return d.base + index * d.entry_size;
}
