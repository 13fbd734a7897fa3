// The console library's file-system calls (GFS_*): directory tables filled from the disc's
// ISO 9660 records into the console image, file ids, handles and loads into the image.
#include "disc/gfs.h"

#include "disc/cdda.h"
#include "disc/disc_local.h"
#include "host/log.h"
#include "host/mem.h"

#include <cstdlib>
#include <cstring>

namespace {

// Serves a console program's file calls from the open disc, keeping tables and file data in
// console memory and the bookkeeping in s_gfs. GFS_Init checks the volume descriptor, fills the
// root table and makes it current. GFS_NameToId then turns a name into an id: an index into the
// current table, or a virtual id when the disc has no such name but a virtual file exists under
// the table's path. GFS_Load and GFS_LoadDir take that id. A table filled by GFS_LoadDir needs
// GFS_SetDir before its own ids can be used.
constexpr u32 SECTOR = DISC_SECTOR_BYTES;
constexpr u32 PATH_MAX_CHARS = 160;
constexpr u32 NAME_CHARS = GFS_DIR_NAME_CHARS;
constexpr u32 MAX_KNOWN = 32;
constexpr u32 MAX_VPATHS = 16;
constexpr u32 MAX_DIR_SECTORS = 2048;

struct gfs_slot {
    int used;
    s32 id;
};

// The console's table header has no room for a path, so the path is kept here by table address.
// GFS_SetDir looks it up again when the table becomes current.
struct gfs_known {
    u32 addr; // table header, masked
    char path[PATH_MAX_CHARS];
};

struct gfs_state {
    int initialised;
    s32 open_max;
    s32 last_error;
    // The current table; entries 0 means there is none.
    u32 cur_kind, cur_cap, cur_entries, cur_count;
    // Tells a table with an unknown path from the root, whose known path is the empty string.
    int cur_has_path;
    char cur_path[PATH_MAX_CHARS];
    // Console address of the handle slots. It survives a repeated GFS_Init, so the block is
    // allocated once and reused.
    u32 handle_block;
    gfs_slot slots[GFS_MAX_HANDLES];
    gfs_known known[MAX_KNOWN];
    u32 nknown;
    // Set when GFS_NameToId finds nothing, so that a following GFS_LoadDir with the negative
    // result still knows which name was meant.
    int pending_missing;
    char missing[NAME_CHARS + 1];
    // Index k here is file id GFS_VIRTUAL_ID + k.
    char vpaths[MAX_VPATHS][PATH_MAX_CHARS];
    u32 nvpaths;
};

gfs_state s_gfs;

int disc_is_open(void) {
    return g_disc_img != nullptr;
}

u32 entry_size(u32 kind) {
    return kind == 0 ? GFS_DIR_ENTRY_SIZE : GFS_DIR_ENTRY_NAMED_SIZE;
}

s32 fail(s32 code) {
    s_gfs.last_error = code;
    return code;
}

// Appends src to the path in out (n characters so far), cut at 159 characters.
void append(char *out, size_t *n, const char *src) {
    while (*src && *n < PATH_MAX_CHARS - 1) out[(*n)++] = *src++;
    // Written even when src is empty or cut; n stops at 159, so the terminator stays inside the
    // buffer.
    out[*n] = 0;
}

void copy_path(char *dst, const char *src) {
    size_t n = 0;
    append(dst, &n, src);
}

// A name relative to the current table's path: "." the path itself, ".." its parent.
void join(const char *name, char *out) {
    // With the current path "A/B", ".." gives "A" and "C" gives "A/B/C"; at the root, "C" gives
    // "C" with no leading slash and ".." stays at the root. out must not be cur_path itself, since
    // it is cleared before the path is copied.
    const char *p = s_gfs.cur_path;
    size_t n = 0;
    out[0] = 0;
    if (std::strcmp(name, ".") == 0) {
        append(out, &n, p);
    } else if (std::strcmp(name, "..") == 0) {
        const char *slash = std::strrchr(p, '/');
        size_t keep = slash ? size_t(slash - p) : 0;
        for (; n < keep; n++) out[n] = p[n];
        out[n] = 0;
    } else {
        append(out, &n, p);
        if (n) append(out, &n, "/");
        append(out, &n, name);
    }
}

void record_table(u32 addr, const char *path) {
    addr &= MEM_MASK;
    for (u32 i = 0; i < s_gfs.nknown; i++) {
        if (s_gfs.known[i].addr == addr) {
            copy_path(s_gfs.known[i].path, path);
            return;
        }
    }
    // With all 32 entries taken, entry 0 is overwritten, and the table it described has no known
    // path from then on.
    u32 k = s_gfs.nknown < MAX_KNOWN ? s_gfs.nknown++ : 0;
    s_gfs.known[k].addr = addr;
    copy_path(s_gfs.known[k].path, path);
}

// The 12-character console name of a directory record's name (NUL-padded): at most 8
// characters of the base, then "." and at most 4 of the extension.
void console_name(const u8 *name, u32 len, char out[NAME_CHARS]) {
    // The zero fill matters beyond padding: setup_dir_tbl compares whole 12-byte names. A name of
    // exactly 12 characters has no terminator.
    std::memset(out, 0, NAME_CHARS);
    // ISO 9660 names a directory's own record with the single byte 0 and its parent's with the
    // single byte 1.
    if (len == 1 && name[0] <= 1) {
        out[0] = '.';
        if (name[0] == 1) out[1] = '.';
        return;
    }
    u32 i = 0, o = 0;
    while (i < len && o < 8 && name[i] != ';' && name[i] != '.')
        out[o++] = static_cast<char>(name[i++]);
    while (i < len && name[i] != ';' && name[i] != '.') i++; // the rest of a longer base
    if (i < len && name[i] == '.') {
        out[o++] = '.';
        i++;
        // The 12-character limit can cut the extension before its fourth character:
        // "README.HTML;1" gives "README.HTML", but "LONGFILENAME.TEXT;1" gives "LONGFILE.TEX".
        for (u32 k = 0; k < 4 && i < len && name[i] != ';' && o < NAME_CHARS; k++)
            out[o++] = static_cast<char>(name[i++]);
    }
}

// Fills the table at addr (or only counts with addr 0) from the directory at fad (logical
// block + 150) of size bytes. The entry count, or -1 when the directory cannot be read.
s32 setup_dir_tbl(u32 table, u32 fad, u32 size) {
    u32 kind = 0, esz = GFS_DIR_ENTRY_SIZE, entries = 0;
    // Without a table there is no capacity to respect, so the loop below counts every record it
    // reaches.
    s32 cap = 0x7FFFFFFF;
    if (table) {
        kind = mem_r32(table + GFS_DIR_TABLE_KIND);
        cap = mem_rs32(table + GFS_DIR_TABLE_CAPACITY);
        entries = mem_r32(table + GFS_DIR_TABLE_ENTRIES);
        esz = kind == 1 ? GFS_DIR_ENTRY_NAMED_SIZE : GFS_DIR_ENTRY_SIZE;
    }
    const int named = table && kind == 1;
    u32 sectors = static_cast<u32>((u64(size) + SECTOR - 1) / SECTOR);
    if (sectors == 0) return 0;
    if (sectors > MAX_DIR_SECTORS) sectors = MAX_DIR_SECTORS;
    // Table positions are logical block + 150, so the 150 is taken off and the data track's real
    // start added.
    u32 abs_fad = fad + disc_data_start_fad() - DISC_FIRST_FAD;
    u32 total = sectors * SECTOR;
    u8 *buf = static_cast<u8 *>(std::malloc(total));
    if (!buf) return fail(GFS_ERR_READ);
    if (disc_read_user(abs_fad, sectors, buf) < sectors) {
        std::free(buf);
        return fail(GFS_ERR_READ);
    }
    cdda_data_read(abs_fad, sectors);
    // Checked after the read, so an unreadable directory is an error even for a table without
    // room.
    if (cap <= 0) {
        std::free(buf);
        return 0;
    }
    s32 j = 0;
    char prev[NAME_CHARS] = {};
    u32 off = 0;
    while (off < total && j < cap) {
        u32 len = buf[off];
        // A record never crosses a sector boundary, so a zero length inside a sector means
        // padding: from offset 2000 the scan goes on at 2048. A zero at a sector's start fails the
        // length test below and ends the directory.
        if (len == 0 && off % SECTOR != 0) {
            off = (off / SECTOR + 1) * SECTOR; // padding up to the sector's end
            continue;
        }
        // 33 fixed bytes and at least one name byte make 34. Refusing records that cross the
        // sector also keeps the fixed fields and the name inside buf.
        if (len < 34 || off % SECTOR + len > SECTOR) break;
        const u8 *rec = buf + off;
        u32 name_len = rec[32];
        if (33 + name_len > len) name_len = len - 33;
        char name[NAME_CHARS];
        console_name(rec + 33, name_len, name);
        u8 attr = 0, file_no = 0;
        // The extension starts at an even offset, so a pad byte follows a name of even length: 12
        // characters give 33 + 12 + 1 = 46, one character gives 34.
        u32 xa = 33 + name_len + ((name_len & 1) == 0 ? 1 : 0);
        if (xa < len) {
            // The extension may be cut short by the record's end; bytes beyond the directory
            // read as 0.
            u32 at = off + xa;
            // The mask drops the low three bits, so the disc's own attributes can't set
            // GFS_ATTR_LAST and end the table early.
            attr = static_cast<u8>((at + 4 < total ? buf[at + 4] : 0) & 0xF8);
            file_no = at + 8 < total ? buf[at + 8] : 0;
        } else {
            // Without an extension, the directory bit of the ISO file flags decides.
            attr = (rec[25] & 2) ? GFS_ATTR_DIR : 0;
        }
        if (table) {
            u8 e[GFS_DIR_ENTRY_NAMED_SIZE] = {};
            // Unlike the console, a record repeating the previous record's name (another
            // version of a file, or a long name cut to the same 12 characters) gets a cleared
            // slot instead of the stale bytes the slot held.
            if (!(named && j >= 3 && std::memcmp(name, prev, NAME_CHARS) == 0)) {
                // ISO 9660 stores these numbers in both byte orders; offsets 6 and 14 are the
                // big-endian halves of the block and the size.
                be32_store(e, be32_load(rec + 6) + DISC_FIRST_FAD);
                be32_store(e + GFS_DIR_ENTRY_BYTES, be32_load(rec + 14));
                e[GFS_DIR_ENTRY_UNIT] = rec[26];
                e[GFS_DIR_ENTRY_GAP] = rec[27];
                e[GFS_DIR_ENTRY_FILE_NO] = file_no;
                e[GFS_DIR_ENTRY_ATTR] = attr;
                if (named) std::memcpy(e + GFS_DIR_ENTRY_NAME, name, NAME_CHARS);
            }
            mem_write(entries + u32(j) * esz, e, esz);
        }
        // Updated for cleared slots too, so in a run of equal names the first keeps its entry and
        // the others are cleared.
        std::memcpy(prev, name, NAME_CHARS);
        // Cleared slots count as well, which keeps an id equal to the record's position in the
        // directory.
        j++;
        off += len;
    }
    std::free(buf);
    // The mark goes on the last slot filled, whether the directory ended or the capacity ran out;
    // GFS_SetDir derives the entry count from it.
    if (table && j > 0) {
        u32 a = entries + u32(j - 1) * esz + GFS_DIR_ENTRY_ATTR;
        mem_w8(a, mem_r8(a) | GFS_ATTR_LAST);
    }
    return j;
}

// Frees a handle slot without touching the last error.
void release(u32 handle) {
    if (!s_gfs.handle_block || handle < s_gfs.handle_block) return;
    // The division rounds down, so the product is compared with the handle again: block + 20 gives
    // slot 1, but 16 is not 20 and the call is ignored.
    u32 k = (handle - s_gfs.handle_block) / GFS_HANDLE_BYTES;
    if (k < GFS_MAX_HANDLES && s_gfs.handle_block + k * GFS_HANDLE_BYTES == handle)
        s_gfs.slots[k].used = 0;
}

int is_virtual_id(s32 id) {
    return id >= GFS_VIRTUAL_ID && u32(id - GFS_VIRTUAL_ID) < s_gfs.nvpaths;
}

// Cuts n so that the range at (masked) buf stays inside the image, warning once.
u32 clip_to_image(u32 buf, u32 n) {
    // The sum is taken in 64 bits so it can't wrap. With 16 bytes left before the image's end, a
    // load of 64 is cut to 16.
    u32 b = buf & MEM_MASK;
    if (u64(b) + n > MEM_SIZE) {
        v3d_warn_once("gfs-range", "GFS_Load: buffer 0x%08X + %u is outside the address space", buf,
                      n);
        n = MEM_SIZE - b;
    }
    return n;
}

// The id must have passed is_virtual_id, since it indexes vpaths directly. With len -1 the exact
// rest of the file is loaded, not whole sectors: 5000 bytes from sector 2 give 5000 - 4096 = 904.
s32 load_virtual(s32 id, s32 sector_ofs, u32 buf, s32 len) {
    u32 size = 0;
    u8 *bytes = disc_virtual_dup(s_gfs.vpaths[id - GFS_VIRTUAL_ID], &size);
    if (!bytes) return fail(GFS_ERR_READ);
    u64 start = u64(sector_ofs < 0 ? 0 : sector_ofs) * SECTOR;
    // An offset exactly at the file's end passes and loads 0 bytes.
    if (sector_ofs < 0 || size < start) {
        std::free(bytes);
        return fail(GFS_ERR_OFFSET);
    }
    u64 n = size - start;
    // A negative length other than -1 loads nothing, as it does for disc files.
    if (len != -1 && u64(len < 0 ? 0 : len) < n) n = u64(len < 0 ? 0 : len);
    u32 m = clip_to_image(buf, static_cast<u32>(n));
    if (m) mem_write(buf & MEM_MASK, bytes + start, m);
    std::free(bytes);
    // A virtual file has no place on the disc, so one sector at the start of the data track is
    // reported instead.
    if (disc_is_open()) cdda_data_read(disc_data_start_fad(), 1);
    s_gfs.last_error = 0;
    return static_cast<s32>(m);
}

// Lengths are bounded by the file's sectors, not its byte size. A file of 5000 bytes has t = 3;
// from sector 1, left is 2, so len -1 gives 4096 bytes, len 3000 gives 3000 and len 10000 is cut
// to 4096.
s32 load_disc(s32 id, s32 sector_ofs, u32 buf, s32 len) {
    u32 entry = s_gfs.cur_entries + u32(id) * entry_size(s_gfs.cur_kind);
    u32 fad = mem_r32(entry + GFS_DIR_ENTRY_FAD);
    u32 size = mem_r32(entry + GFS_DIR_ENTRY_BYTES);
    u64 t = (u64(size) + SECTOR - 1) / SECTOR;
    if (sector_ofs < 0 || u64(sector_ofs) > t) return fail(GFS_ERR_OFFSET);
    u64 left = t - u64(sector_ofs);
    u64 w = len == -1 ? left * SECTOR : u64(len < 0 ? 0 : len);
    u64 s = (w + SECTOR - 1) / SECTOR;
    if (s > left) s = left;
    u64 n = w < s * SECTOR ? w : s * SECTOR;
    u32 m = clip_to_image(buf, static_cast<u32>(n));
    u32 b = buf & MEM_MASK;
    u32 at = fad + disc_data_start_fad() - DISC_FIRST_FAD + static_cast<u32>(sector_ofs);
    u32 whole = m / SECTOR;
    if (whole) {
        u8 *dst = mem_wptr(b, whole * SECTOR);
        if (dst) disc_read_user(at, whole, dst);
    }
    // The last partial sector goes through a local buffer, so console memory after the requested
    // bytes is left untouched.
    if (m % SECTOR) {
        u8 tail[SECTOR];
        disc_read_user(at + whole, 1, tail);
        mem_write(b + whole * SECTOR, tail, m % SECTOR);
    }
    if (s) cdda_data_read(at, static_cast<u32>(s));
    s_gfs.last_error = 0;
    return static_cast<s32>(m);
}

} // namespace

s32 GFS_Init(s32 open_max, u32 work, u32 table) {
    // The argument checks return without fail, so a rejected call leaves the earlier state as it
    // was, last error included.
    if (open_max < 1 || open_max > s32(GFS_MAX_HANDLES)) return GFS_ERR_OPENMAX;
    if (work & 3) return GFS_ERR_ALIGN;
    if (table &&
        (mem_r32(table + GFS_DIR_TABLE_KIND) > 1 || mem_rs32(table + GFS_DIR_TABLE_CAPACITY) <= 1 ||
         mem_r32(table + GFS_DIR_TABLE_ENTRIES) == 0))
        return GFS_ERR_TABLE;
    // The memset forgets all open handles, tables and paths; the block's address is carried across
    // it.
    u32 block = s_gfs.handle_block;
    std::memset(&s_gfs, 0, sizeof s_gfs);
    s_gfs.handle_block = block ? block : mem_port_alloc(GFS_MAX_HANDLES * GFS_HANDLE_BYTES);
    s_gfs.open_max = open_max;
    s_gfs.initialised = 1;
    if (!disc_is_open()) return fail(GFS_ERR_NODISC);
    u8 pvd[SECTOR];
    // The volume descriptor is in sector 16 of the data track. Type 1 marks the primary one, and
    // its root directory record starts at byte 156, which puts the root's block at 162 and its
    // size at 170.
    if (disc_read_user(disc_data_start_fad() + 16, 1, pvd) < 1 || pvd[0] != 1 ||
        std::memcmp(pvd + 1, "CD001", 5) != 0 || be32_load(pvd + 170) == 0)
        return fail(GFS_ERR_NOVOL);
    u32 root_fad = be32_load(pvd + 162) + DISC_FIRST_FAD;
    u32 root_size = be32_load(pvd + 170);
    if (!table) {
        s32 n = setup_dir_tbl(0, root_fad, root_size);
        if (n == GFS_ERR_READ) return fail(GFS_ERR_READ);
        s_gfs.last_error = 0;
        return n;
    }
    s32 n = setup_dir_tbl(table, root_fad, root_size);
    // A count of 0 ends here too: 0 is stored and returned, and no table becomes current.
    if (n <= 0) return fail(n);
    // Must come before GFS_SetDir, which copies the path recorded for the table.
    record_table(table, "");
    GFS_SetDir(table);
    s_gfs.last_error = 0;
    return n;
}

s32 GFS_SetDir(u32 table) {
    if (!table) {
        if (s_gfs.cur_entries) return fail(GFS_ERR_NOTABLE);
        s_gfs.cur_cap = s_gfs.cur_count = 0;
        s_gfs.cur_has_path = 0;
        s_gfs.cur_path[0] = 0;
        return 0;
    }
    // The header is copied now, so a later change to it takes effect at the next GFS_SetDir; the
    // entries are read from console memory on each use.
    s_gfs.cur_kind = mem_r32(table + GFS_DIR_TABLE_KIND);
    s_gfs.cur_cap = mem_r32(table + GFS_DIR_TABLE_CAPACITY);
    s_gfs.cur_entries = mem_r32(table + GFS_DIR_TABLE_ENTRIES);
    u32 esz = entry_size(s_gfs.cur_kind);
    s32 cap = static_cast<s32>(s_gfs.cur_cap);
    u32 count = cap > 0 ? u32(cap) : 0;
    // A mark at index 4 in a table of capacity 10 gives 5 entries; without a mark the full
    // capacity counts.
    for (u32 i = 0; i < count; i++) {
        if (mem_r8(s_gfs.cur_entries + i * esz + GFS_DIR_ENTRY_ATTR) & GFS_ATTR_LAST) {
            count = i + 1;
            break;
        }
    }
    s_gfs.cur_count = count;
    s_gfs.cur_has_path = 0;
    s_gfs.cur_path[0] = 0;
    for (u32 i = 0; i < s_gfs.nknown; i++) {
        if (s_gfs.known[i].addr == (table & MEM_MASK)) {
            s_gfs.cur_has_path = 1;
            copy_path(s_gfs.cur_path, s_gfs.known[i].path);
            break;
        }
    }
    s_gfs.last_error = 0;
    return 0;
}

s32 GFS_NameToId(u32 name_addr) {
    if (!s_gfs.cur_entries || s_gfs.cur_kind != 1) return fail(GFS_ERR_NONAMED);
    char name[NAME_CHARS + 1] = {};
    for (u32 i = 0; i < NAME_CHARS; i++) {
        u8 c = mem_r8(name_addr + i);
        if (!c) break;
        name[i] = static_cast<char>(c);
    }
    for (u32 i = 0; i < s_gfs.cur_count; i++) {
        u32 e = s_gfs.cur_entries + i * GFS_DIR_ENTRY_NAMED_SIZE;
        char ename[NAME_CHARS];
        mem_read(ename, e + GFS_DIR_ENTRY_NAME, NAME_CHARS);
        // A slot cleared for a repeated name has no name and is never found.
        if (ename[0] && std::strncmp(name, ename, NAME_CHARS) == 0) {
            s_gfs.pending_missing = 0;
            s_gfs.last_error = 0;
            return static_cast<s32>(i);
        }
        // Checked again although cur_count came from this mark, because the entries lie in console
        // memory and may have been refilled since GFS_SetDir.
        if (mem_r8(e + GFS_DIR_ENTRY_ATTR) & GFS_ATTR_LAST) break;
    }
    if (s_gfs.cur_has_path && name[0]) {
        char full[PATH_MAX_CHARS];
        join(name, full);
        // This copy just shows that the virtual file exists; load_virtual makes its own when the
        // file is loaded.
        u8 *bytes = disc_virtual_dup(full, nullptr);
        if (bytes) {
            std::free(bytes);
            u32 k = 0;
            while (k < s_gfs.nvpaths && std::strcmp(s_gfs.vpaths[k], full) != 0) k++;
            if (k == s_gfs.nvpaths) {
                if (s_gfs.nvpaths < MAX_VPATHS) {
                    s_gfs.nvpaths++;
                } else {
                    // With all 16 paths in use, id GFS_VIRTUAL_ID is given to the new path.
                    k = 0;
                }
                copy_path(s_gfs.vpaths[k], full);
            }
            s_gfs.pending_missing = 0;
            s_gfs.last_error = 0;
            return GFS_VIRTUAL_ID + static_cast<s32>(k);
        }
    }
    s_gfs.pending_missing = 1;
    std::memcpy(s_gfs.missing, name, sizeof s_gfs.missing);
    return fail(GFS_ERR_NOTFOUND);
}

u32 GFS_Open(s32 id) {
    // Table ids depend on the current table, while virtual ids stay valid after another table is
    // made current.
    int ok = (s_gfs.cur_entries && id >= 0 && u32(id) < s_gfs.cur_count) || is_virtual_id(id);
    if (!ok) {
        s_gfs.last_error = GFS_ERR_FID;
        return 0;
    }
    for (s32 k = 0; k < s_gfs.open_max && k < s32(GFS_MAX_HANDLES); k++) {
        if (!s_gfs.slots[k].used) {
            s_gfs.slots[k].used = 1;
            s_gfs.slots[k].id = id;
            s_gfs.last_error = 0;
            return s_gfs.handle_block + u32(k) * GFS_HANDLE_BYTES;
        }
    }
    s_gfs.last_error = GFS_ERR_NOHANDLE;
    return 0;
}

void GFS_Close(u32 handle) {
    release(handle);
    s_gfs.last_error = 0;
}

s32 GFS_Load(s32 id, s32 sector_ofs, u32 buf, s32 len) {
    u32 h = GFS_Open(id);
    if (!h) return s_gfs.last_error;
    s32 r = is_virtual_id(id) ? load_virtual(id, sector_ofs, buf, len)
                              : load_disc(id, sector_ofs, buf, len);
    // release is used instead of GFS_Close, which would reset the last error the load has just
    // set.
    release(h);
    return r;
}

s32 GFS_LoadDir(s32 id, u32 table) {
    if (!table) return fail(GFS_ERR_NOTABLE);
    // Handles a caller that passes the failed GFS_NameToId result straight on. The error returned
    // is still GFS_ERR_FID, but the path is recorded, so GFS_SetDir on this table lets names under
    // it reach virtual files.
    if (id < 0 && s_gfs.pending_missing && s_gfs.cur_has_path) {
        // A directory this disc lacks: a one-entry table whose names resolve only to virtual
        // files under its path.
        if (mem_r32(table + GFS_DIR_TABLE_KIND) == 1 &&
            mem_rs32(table + GFS_DIR_TABLE_CAPACITY) > 0 &&
            mem_r32(table + GFS_DIR_TABLE_ENTRIES) != 0) {
            u8 e[GFS_DIR_ENTRY_NAMED_SIZE] = {};
            e[GFS_DIR_ENTRY_ATTR] = GFS_ATTR_DIR | GFS_ATTR_LAST;
            e[12] = '.';
            mem_write(mem_r32(table + GFS_DIR_TABLE_ENTRIES), e, GFS_DIR_ENTRY_NAMED_SIZE);
        }
        char path[PATH_MAX_CHARS];
        // The missing name is joined to the path of the table that is current now.
        join(s_gfs.missing, path);
        record_table(table, path);
        s_gfs.pending_missing = 0;
        return fail(GFS_ERR_FID);
    }
    // The handle is needed just for the checks Open makes: a valid id and a free slot.
    u32 h = GFS_Open(id);
    if (!h) return s_gfs.last_error;
    if (is_virtual_id(id)) {
        release(h);
        return fail(GFS_ERR_NOTDIR);
    }
    u32 entry = s_gfs.cur_entries + u32(id) * entry_size(s_gfs.cur_kind);
    if (!(mem_r8(entry + GFS_DIR_ENTRY_ATTR) & GFS_ATTR_DIR)) {
        release(h);
        return fail(GFS_ERR_NOTDIR);
    }
    // Everything is read from the entry before the fill, which may overwrite it.
    u32 fad = mem_r32(entry + GFS_DIR_ENTRY_FAD);
    u32 size = mem_r32(entry + GFS_DIR_ENTRY_BYTES);
    char name[NAME_CHARS + 1] = {};
    // In a table of kind 0 these bytes aren't a name, which is why name is used only when
    // named_parent holds.
    mem_read(name, entry + GFS_DIR_ENTRY_NAME, NAME_CHARS);
    int named_parent = s_gfs.cur_has_path && s_gfs.cur_kind == 1;
    char path[PATH_MAX_CHARS] = {};
    if (named_parent) join(name, path);
    s32 n = setup_dir_tbl(table, fad, size);
    release(h);
    s_gfs.last_error = 0;
    if (named_parent) record_table(table, path);
    return n;
}

s32 gfs_last_error(void) {
    return s_gfs.last_error;
}

void gfs_reset_for_test(void) {
    // This clears handle_block as well, so the next GFS_Init allocates a new block.
    std::memset(&s_gfs, 0, sizeof s_gfs);
}
