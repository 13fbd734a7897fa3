// The ISO 9660 directory tree of the data track, read once when a disc opens, and path lookup.
#include "disc/disc_local.h"

#include "host/log.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr u32 NODE_CAP0 = 256;
constexpr u32 NODE_CAP_LIMIT = 200000; // a doubling past this fails: at most 131,072 nodes
constexpr u32 DIR_READ_MAX = 4194304;  // bytes of one directory read at most
constexpr u32 NAME_MAX_CHARS = 39;
constexpr u32 COMPONENT_MAX = 63;

// The tree: written while a disc opens or closes, read under the disc lock.
iso_node *s_nodes;
u32 s_nnodes;
u32 s_capnodes;

// Appends a node; its index, or -1 when the tree cannot grow.
s32 add_node(void) {
    if (s_nnodes == s_capnodes) {
        u32 cap = s_capnodes ? s_capnodes * 2 : NODE_CAP0;
        if (cap > NODE_CAP_LIMIT) return -1;
        void *p = std::realloc(s_nodes, size_t(cap) * sizeof(iso_node));
        if (!p) return -1;
        s_nodes = static_cast<iso_node *>(p);
        s_capnodes = cap;
    }
    std::memset(&s_nodes[s_nnodes], 0, sizeof(iso_node));
    return s32(s_nnodes++);
}

// The directory extents read so far, each with the node whose records it gave: an open-addressed
// table keyed by (first sector, bytes). A directory naming an extent already read shares that
// node's children, so each extent is read and walked once whatever order the records name it.
struct dir_seen {
    u32 first_sector;
    u32 bytes;
    u32 node; // 0: empty slot (the root is never a repeat of another directory)
};

struct dir_walk {
    iso_read_fn read;
    void *user;
    u64 budget; // directory bytes the data track can still hold
    dir_seen *seen;
    u32 seen_cap; // a power of two, or 0
    u32 seen_n;
    u8 *buf;
    u32 buf_len;
};

u32 seen_slot(const dir_walk *w, u32 first, u32 bytes) {
    u32 h = (first * 0x9E3779B1u) ^ (bytes * 0x85EBCA77u);
    u32 mask = w->seen_cap - 1;
    u32 i = (h ^ (h >> 15)) & mask;
    while (w->seen[i].node && (w->seen[i].first_sector != first || w->seen[i].bytes != bytes))
        i = (i + 1) & mask;
    return i;
}

// The node that read this extent, 0 when none has.
u32 seen_find(const dir_walk *w, u32 first, u32 bytes) {
    return w->seen_cap ? w->seen[seen_slot(w, first, bytes)].node : 0;
}

// Notes the extent as read by node d; 0 when out of memory.
int seen_add(dir_walk *w, u32 first, u32 bytes, u32 d) {
    if (2 * (w->seen_n + 1) > w->seen_cap) {
        u32 cap = w->seen_cap ? w->seen_cap * 2 : 64;
        dir_seen *old = w->seen;
        u32 old_cap = w->seen_cap;
        w->seen = static_cast<dir_seen *>(std::calloc(cap, sizeof(dir_seen)));
        if (!w->seen) {
            w->seen = old;
            return 0;
        }
        w->seen_cap = cap;
        for (u32 i = 0; i < old_cap; i++)
            if (old[i].node) w->seen[seen_slot(w, old[i].first_sector, old[i].bytes)] = old[i];
        std::free(old);
    }
    dir_seen *s = &w->seen[seen_slot(w, first, bytes)];
    *s = {first, bytes, d};
    w->seen_n++;
    return 1;
}

enum { DIR_OK = 1, DIR_FULL = 0, DIR_TOO_BIG = -1 };

// Reads the directory's records and appends its children: DIR_OK, DIR_FULL when the tree
// cannot hold them, DIR_TOO_BIG when the directories read so far exceed the data track.
int read_dir(dir_walk *w, u32 d) {
    const u32 dir_sector = s_nodes[d].first_sector;
    u32 bytes = s_nodes[d].size < DIR_READ_MAX ? s_nodes[d].size : DIR_READ_MAX;
    u32 nsec = (bytes + DISC_SECTOR_BYTES - 1) / DISC_SECTOR_BYTES;
    u32 len = nsec * DISC_SECTOR_BYTES;
    s_nodes[d].first_child = s_nnodes;
    s_nodes[d].child_count = 0;
    if (!len) return DIR_OK;
    u32 twin = seen_find(w, dir_sector, bytes);
    if (twin) {
        s_nodes[d].first_child = s_nodes[twin].first_child;
        s_nodes[d].child_count = s_nodes[twin].child_count;
        return DIR_OK;
    }
    // Unlike the console, directories are read only as far as the data track holds them: a
    // damaged image whose records name large extents again and again would otherwise cost
    // megabytes of reads per record.
    if (len > w->budget) return DIR_TOO_BIG;
    w->budget -= len;
    if (d != 0 && !seen_add(w, dir_sector, bytes, d)) return DIR_FULL;
    if (len > w->buf_len) {
        std::free(w->buf);
        w->buf = static_cast<u8 *>(std::malloc(len));
        w->buf_len = w->buf ? len : 0;
        if (!w->buf) return DIR_FULL;
    }
    w->read(w->user, dir_sector, nsec, w->buf);
    const u8 *buf = w->buf;
    u32 off = 0;
    while (off < len) {
        u32 sector_end = (off / DISC_SECTOR_BYTES + 1) * DISC_SECTOR_BYTES;
        u32 rl = buf[off];
        // Padding at a sector's end, or a record that would cross it: go on at the next sector.
        if (rl < 34 || off + rl > sector_end) {
            off = sector_end;
            continue;
        }
        const u8 *rec = buf + off;
        off += rl;
        u32 nl = rec[32];
        if (rl < 33 + nl) continue;
        const u8 *name = rec + 33;
        if (nl == 1 && (name[0] == 0 || name[0] == 1)) continue; // "." and ".."
        u32 first = le32_load(rec + 2);
        u32 size = le32_load(rec + 10);
        u32 is_dir = (rec[25] & 2) ? 1 : 0;
        if (is_dir) {
            // A directory that is the one being read or one of its ancestors would loop.
            int loop = first == dir_sector;
            for (u32 a = d; !loop && a != 0;) {
                a = u32(s_nodes[a].parent);
                loop = s_nodes[a].first_sector == first;
            }
            if (loop) continue;
        }
        s32 k = add_node();
        if (k < 0) return DIR_FULL;
        iso_node *n = &s_nodes[k];
        u32 c = 0;
        while (c < nl && c < NAME_MAX_CHARS && name[c] != ';') {
            n->name[c] = char(name[c]);
            c++;
        }
        while (c > 0 && n->name[c - 1] == '.') c--;
        n->name[c] = 0;
        n->first_sector = first;
        n->size = size;
        n->is_dir = is_dir;
        n->parent = s32(d);
        s_nodes[d].child_count++;
    }
    return DIR_OK;
}

struct reader_ctx {
    img_reader *r;
};

u32 read_blocks(void *user, u32 lba, u32 count, void *dst) {
    img_reader *r = static_cast<reader_ctx *>(user)->r;
    u32 base = r->img ? r->img->data_fad : 0;
    // Blocks whose FAD would pass the 32-bit range cannot be on a disc: they read as zeros.
    if (u64(base) + lba + count > 0xFFFFFFFFull) {
        std::memset(dst, 0, size_t(count) * DISC_SECTOR_BYTES);
        return 0;
    }
    return img_read_user(r, base + lba, count, dst);
}

} // namespace

int iso_build_with(iso_read_fn read, void *user, u32 track_sectors) {
    iso_free();
    u8 pvd[DISC_SECTOR_BYTES];
    if (read(user, 16, 1, pvd) != 1 || pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) {
        v3d_log("disc: no ISO 9660 volume descriptor");
        return 0;
    }
    if (add_node() != 0) return 0;
    s_nodes[0].first_sector = le32_load(pvd + 158);
    s_nodes[0].size = le32_load(pvd + 166);
    s_nodes[0].is_dir = 1;
    dir_walk w = {};
    w.read = read;
    w.user = user;
    w.budget = u64(track_sectors) * DISC_SECTOR_BYTES;
    int ok = DIR_OK;
    for (u32 i = 0; ok == DIR_OK && i < s_nnodes; i++)
        if (s_nodes[i].is_dir) ok = read_dir(&w, i);
    std::free(w.buf);
    std::free(w.seen);
    if (ok == DIR_TOO_BIG)
        v3d_log("disc: the file system is damaged: its directories take more than the %u sectors "
                "of the data track (the disc is refused)",
                track_sectors);
    if (ok != DIR_OK) iso_free();
    return ok == DIR_OK;
}

int iso_build(img_reader *r) {
    reader_ctx c = {r};
    // The data track runs from its first block to the track's end.
    const disc_image *img = r->img;
    u32 sectors = 0;
    int t = img && img->data_fad ? img_track_of_fad(img, img->data_fad, nullptr) : 0;
    if (t && img->tracks[t].end_fad > img->data_fad)
        sectors = img->tracks[t].end_fad - img->data_fad;
    return iso_build_with(read_blocks, &c, sectors);
}

void iso_free(void) {
    std::free(s_nodes);
    s_nodes = nullptr;
    s_nnodes = 0;
    s_capnodes = 0;
}

const iso_node *iso_node_at(int i) {
    return i >= 0 && u32(i) < s_nnodes ? &s_nodes[i] : nullptr;
}

u32 iso_node_count(void) {
    return s_nnodes;
}

int iso_lookup(const char *path) {
    if (!s_nnodes || !path) return -1;
    u32 cur = 0;
    const char *p = path;
    for (;;) {
        while (*p == '/' || *p == '\\') p++;
        if (!*p) return int(cur);
        const char *end = p;
        while (*end && *end != '/' && *end != '\\') end++;
        size_t n = size_t(end - p);
        const char *comp = p;
        p = end;
        if (n == 1 && comp[0] == '.') continue;
        if (n == 2 && comp[0] == '.' && comp[1] == '.') {
            cur = u32(s_nodes[cur].parent);
            continue;
        }
        const iso_node *dir = &s_nodes[cur];
        if (!dir->is_dir || dir->child_count == 0) return -1;
        char want[COMPONENT_MAX + 1];
        size_t k = 0;
        while (k < n && k < COMPONENT_MAX && comp[k] != ';') {
            want[k] = comp[k];
            k++;
        }
        while (k > 0 && want[k - 1] == '.') k--;
        want[k] = 0;
        int found = -1;
        for (u32 c = 0; c < dir->child_count; c++) {
            u32 idx = dir->first_child + c;
            if (idx < s_nnodes && SDL_strcasecmp(s_nodes[idx].name, want) == 0) {
                found = int(idx);
                break;
            }
        }
        if (found < 0) return -1;
        cur = u32(found);
    }
}

int iso_file_at(u32 block, char *out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    constexpr int DEPTH_MAX = 32;
    for (u32 i = 1; i < s_nnodes; i++) {
        const iso_node &n = s_nodes[i];
        const u32 blocks = n.size / DISC_SECTOR_BYTES + (n.size % DISC_SECTOR_BYTES ? 1 : 0);
        if (n.is_dir || block < n.first_sector || block - n.first_sector >= blocks) continue;
        u32 chain[DEPTH_MAX];
        int depth = 0;
        for (u32 k = i; k > 0 && k < s_nnodes && depth < DEPTH_MAX; k = u32(s_nodes[k].parent))
            chain[depth++] = k;
        size_t used = 0;
        for (int d = depth - 1; d >= 0 && used < size; d--) {
            int w = std::snprintf(out + used, size - used, "%s%s", used ? "/" : "",
                                  s_nodes[chain[d]].name);
            if (w < 0) break;
            used += size_t(w);
        }
        return 1;
    }
    return 0;
}
