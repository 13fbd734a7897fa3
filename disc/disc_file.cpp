// The disc file API: files of the ISO 9660 tree read by path (else the virtual files), open
// file records, loads into the console image, and the disc lock.
#include "disc/disc_local.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The disc lock: one mutex for the whole process (constant-initialised, so it exists before
// any thread can ask for it).
std::mutex s_lock;

// A disc file found in the tree.
struct found_file {
    u32 first_sector;
    u32 size;
};

// Looks the path up in the tree (lock held); 1 and the file when it names a file there.
int tree_file(const char *path, found_file *out) {
    if (!path || !iso_node_count()) return 0;
    const iso_node *n = iso_node_at(iso_lookup(path));
    if (!n || n->is_dir) return 0;
    out->first_sector = n->first_sector;
    out->size = n->size;
    // A record may claim up to 4 GiB: a file holds at most what the disc has from its first
    // block on to the lead-out, so no read buys more than the disc could give.
    const disc_image *img = g_disc_img;
    if (img) {
        const u64 at = u64(img->data_fad) + n->first_sector;
        const u64 room = at < img->leadout_fad ? (img->leadout_fad - at) * DISC_SECTOR_BYTES : 0;
        if (out->size > room) out->size = u32(room);
    }
    return 1;
}

// Looks the path up under the lock.
int find_file(const char *path, found_file *out) {
    disc_lock();
    int ok = tree_file(path, out);
    disc_unlock();
    return ok;
}

// Reads count blocks from ISO block lba of the open disc (lock held); zeros where there is no
// disc or the blocks cannot be had.
void read_blocks(u32 lba, u32 count, u8 *dst) {
    const disc_image *img = g_disc_img;
    if (!img || u64(img->data_fad) + lba + count > 0xFFFFFFFFull) {
        std::memset(dst, 0, size_t(count) * DISC_SECTOR_BYTES);
        return;
    }
    img_read_user(disc_game_reader(), img->data_fad + lba, count, dst);
}

// Copies min(len, size - offset) bytes of the file from offset on (offset below the size;
// lock held). Unreadable sectors give zeros; the result counts them anyway.
u32 read_file_bytes(const found_file &f, u32 offset, u8 *dst, u32 len) {
    u32 n = f.size - offset < len ? f.size - offset : len;
    u32 done = 0;
    while (done < n) {
        u32 pos = offset + done;
        u32 lba = f.first_sector + pos / DISC_SECTOR_BYTES;
        u32 in = pos % DISC_SECTOR_BYTES;
        u32 left = n - done;
        if (in != 0 || left < DISC_SECTOR_BYTES) {
            u8 sec[DISC_SECTOR_BYTES];
            read_blocks(lba, 1, sec);
            u32 take = DISC_SECTOR_BYTES - in < left ? DISC_SECTOR_BYTES - in : left;
            std::memcpy(dst + done, sec + in, take);
            done += take;
        } else {
            u32 whole = left / DISC_SECTOR_BYTES;
            read_blocks(lba, whole, dst + done);
            done += whole * DISC_SECTOR_BYTES;
        }
    }
    return n;
}

// Reads part of a disc file under the lock.
u32 read_locked(const found_file &f, u32 offset, u8 *dst, u32 len) {
    if (offset >= f.size || len == 0) return 0;
    disc_lock();
    u32 n = read_file_bytes(f, offset, dst, len);
    disc_unlock();
    return n;
}

} // namespace

void disc_read_ahead(u32 lba, u32 count) {
    const int threads = platform_threads();
    disc_lock();
    const disc_image *img = g_disc_img;
    if (img && u64(img->data_fad) + lba + count <= 0xFFFFFFFFull)
        img_reader_ahead(disc_game_reader(), img->data_fad + lba, count, threads);
    disc_unlock();
}

void disc_read_ahead_stop(void) {
    disc_lock();
    img_reader_ahead_stop(disc_game_reader());
    disc_unlock();
}

void disc_lock(void) {
    s_lock.lock();
}

void disc_unlock(void) {
    s_lock.unlock();
}

int disc_file_exists(const char *path) {
    found_file f;
    if (find_file(path, &f)) return 1;
    u8 *v = disc_virtual_dup(path, nullptr);
    if (!v) return 0;
    std::free(v);
    return 1;
}

s64 disc_file_size(const char *path) {
    found_file f;
    if (find_file(path, &f)) return f.size;
    u32 len = 0;
    u8 *v = disc_virtual_dup(path, &len);
    if (!v) return -1;
    std::free(v);
    return len;
}

u8 *disc_read_file(const char *path, u32 *len) {
    found_file f;
    if (!find_file(path, &f)) return disc_virtual_dup(path, len);
    u8 *buf = static_cast<u8 *>(std::malloc(f.size ? f.size : 1));
    if (!buf) return nullptr;
    read_locked(f, 0, buf, f.size);
    if (len) *len = f.size;
    return buf;
}

u32 disc_read_file_part(const char *path, u32 offset, void *dst, u32 len) {
    found_file f;
    if (find_file(path, &f)) return read_locked(f, offset, static_cast<u8 *>(dst), len);
    u32 size = 0;
    u8 *v = disc_virtual_dup(path, &size);
    if (!v) return 0;
    u32 n = 0;
    if (offset < size) {
        n = size - offset < len ? size - offset : len;
        std::memcpy(dst, v + offset, n);
    }
    std::free(v);
    return n;
}

u32 disc_load_to_image(const char *path, u32 addr, u32 offset, u32 max) {
    found_file f;
    int on_disc = find_file(path, &f);
    u8 *v = nullptr;
    u32 size;
    if (on_disc) {
        size = f.size;
    } else {
        v = disc_virtual_dup(path, &size);
        if (!v) return 0;
    }
    if (offset >= size || !g_ram) {
        std::free(v);
        return 0;
    }
    u32 n = size - offset < max ? size - offset : max;
    u32 at = addr & MEM_MASK;
    if (u64(at) + n > MEM_SIZE) {
        v3d_warn_once("disc-load-range", "disc: %s does not fit at 0x%08X", path, addr);
        n = MEM_SIZE - at;
    }
    u32 got = 0;
    if (n) {
        u8 *dst = mem_wptr(at, n);
        if (dst) {
            if (on_disc)
                got = read_locked(f, offset, dst, n);
            else {
                std::memcpy(dst, v + offset, n);
                got = n;
            }
            memw_note_range(addr, n);
        }
    }
    std::free(v);
    return got;
}

int disc_file_location(const char *path, u32 *first_sector, u32 *size) {
    disc_lock();
    const iso_node *n = path && iso_node_count() ? iso_node_at(iso_lookup(path)) : nullptr;
    if (n) {
        if (first_sector) *first_sector = n->first_sector;
        if (size) *size = n->size;
    }
    disc_unlock();
    return n ? 1 : 0;
}

int disc_list_dir(const char *path, disc_list_fn fn, void *user) {
    if (!fn) return 0;
    // The children are copied out under the lock and reported without it, so the callback
    // may use this API.
    disc_lock();
    const iso_node *d = iso_node_count() ? iso_node_at(iso_lookup(path ? path : "")) : nullptr;
    iso_node *kids = nullptr;
    u32 count = 0;
    int ok = d && d->is_dir;
    if (ok && d->child_count) {
        count = d->child_count;
        kids = static_cast<iso_node *>(std::malloc(size_t(count) * sizeof(iso_node)));
        if (kids)
            std::memcpy(kids, iso_node_at(int(d->first_child)), size_t(count) * sizeof(iso_node));
        else
            ok = 0;
    }
    disc_unlock();
    if (!ok) return 0;
    for (u32 i = 0; i < count; i++)
        fn(kids[i].name, kids[i].first_sector, kids[i].size, int(kids[i].is_dir), user);
    std::free(kids);
    return 1;
}

disc_file *disc_fopen(const char *path) {
    found_file f;
    disc_file *df;
    if (find_file(path, &f)) {
        df = static_cast<disc_file *>(std::malloc(sizeof(disc_file)));
        if (!df) return nullptr;
        *df = {f.first_sector, f.size, 0, nullptr};
        return df;
    }
    u32 len = 0;
    u8 *v = disc_virtual_dup(path, &len);
    if (!v) return nullptr;
    df = static_cast<disc_file *>(std::malloc(sizeof(disc_file)));
    if (!df) {
        std::free(v);
        return nullptr;
    }
    *df = {0, len, 0, v};
    return df;
}

u32 disc_fread(disc_file *f, void *dst, u32 len) {
    if (!f || f->pos >= f->size || len == 0) return 0;
    u32 n = f->size - f->pos < len ? f->size - f->pos : len;
    if (f->bytes) {
        std::memcpy(dst, f->bytes + f->pos, n);
    } else {
        disc_lock();
        if (!g_disc_img)
            n = 0;
        else
            n = read_file_bytes({f->first_sector, f->size}, f->pos, static_cast<u8 *>(dst), n);
        disc_unlock();
    }
    f->pos += n;
    return n;
}

void disc_fseek(disc_file *f, u32 pos) {
    if (f) f->pos = pos < f->size ? pos : f->size;
}

u32 disc_ftell(const disc_file *f) {
    return f ? f->pos : 0;
}

u32 disc_fsize(const disc_file *f) {
    return f ? f->size : 0;
}

void disc_fclose(disc_file *f) {
    if (!f) return;
    std::free(f->bytes);
    std::free(f);
}
