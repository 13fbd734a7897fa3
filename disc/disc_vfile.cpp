// Virtual files: files made in memory by registered resolvers for paths the disc lacks, with a
// small cache of the last ones made. Callers always receive their own copy.
#include "disc/disc_local.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int MAX_RESOLVERS = 16;
constexpr int CACHE_ENTRIES = 8;
constexpr size_t VPATH_MAX = 256;

struct vcache_entry {
    char path[VPATH_MAX]; // normalised
    u8 *bytes;            // the resolver's block; null = empty
    u32 length;
    u32 stamp;
};

// Registrations last for the process (main thread only).
disc_resolver_fn s_resolvers[MAX_RESOLVERS];
int s_nresolvers;

// The cache and its stamp counter, under the disc lock.
vcache_entry s_vcache[CACHE_ENTRIES];
u32 s_vstamp;

// A fresh copy of max(len, 1) bytes, or null.
u8 *copy_of(const u8 *bytes, u32 len) {
    u8 *c = static_cast<u8 *>(std::malloc(len ? len : 1));
    if (c && len) std::memcpy(c, bytes, len);
    return c;
}

} // namespace

void disc_add_virtual_resolver(disc_resolver_fn fn) {
    if (!fn || s_nresolvers >= MAX_RESOLVERS) return;
    for (int i = 0; i < s_nresolvers; i++)
        if (s_resolvers[i] == fn) return;
    s_resolvers[s_nresolvers++] = fn;
}

void disc_normalise(const char *path, char *out, size_t out_size) {
    if (!out || out_size == 0) return;
    size_t o = 0;
    if (path) {
        const char *p = path;
        while (*p == '/' || *p == '\\') p++;
        for (; *p && o + 1 < out_size; p++) {
            char c = *p;
            if (c == ';') {
                // A version suffix runs to the next separator or the end.
                while (p[1] && p[1] != '/' && p[1] != '\\') p++;
                continue;
            }
            if (c == '\\') c = '/';
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            out[o++] = c;
        }
    }
    out[o] = 0;
}

u8 *disc_virtual_dup(const char *path, u32 *len) {
    if (s_nresolvers == 0) return nullptr;
    char key[VPATH_MAX];
    disc_normalise(path, key, sizeof key);

    disc_lock();
    for (vcache_entry &e : s_vcache) {
        if (!e.bytes || std::strcmp(e.path, key) != 0) continue;
        e.stamp = ++s_vstamp;
        u8 *c = copy_of(e.bytes, e.length);
        if (len) *len = e.length;
        disc_unlock();
        return c;
    }
    disc_unlock();

    // Resolvers run without the lock: they may read disc files themselves.
    u32 n = 0;
    u8 *made = nullptr;
    for (int i = 0; i < s_nresolvers && !made; i++) made = s_resolvers[i](key, &n);
    if (!made) return nullptr;
    u8 *c = copy_of(made, n);
    if (!c) {
        std::free(made);
        return nullptr;
    }

    disc_lock();
    int pick = -1;
    for (int i = 0; i < CACHE_ENTRIES && pick < 0; i++)
        if (!s_vcache[i].bytes) pick = i;
    if (pick < 0) {
        pick = 0;
        for (int i = 1; i < CACHE_ENTRIES; i++)
            if (s_vcache[i].stamp < s_vcache[pick].stamp) pick = i;
    }
    vcache_entry &e = s_vcache[pick];
    std::free(e.bytes);
    std::memcpy(e.path, key, sizeof key);
    e.bytes = made;
    e.length = n;
    e.stamp = ++s_vstamp;
    disc_unlock();
    if (len) *len = n;
    return c;
}

void vfile_cache_clear(void) {
    for (vcache_entry &e : s_vcache) {
        std::free(e.bytes);
        e.bytes = nullptr;
        e.path[0] = 0;
        e.length = 0;
    }
}

void vfile_reset_for_test(void) {
    disc_lock();
    vfile_cache_clear();
    disc_unlock();
    std::memset(s_resolvers, 0, sizeof s_resolvers);
    s_nresolvers = 0;
}
