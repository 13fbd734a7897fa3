// Fuzz target: the console file system's directory tables. The input overwrites a small valid
// disc's image from the root record of its volume descriptor on (the ISO reader's input form),
// the image is stored as a CHD and opened as start-up does, and the game's calls follow: the
// root counted and filled into a plain and a named table, every directory loaded into a
// table of its own, names looked up and files loaded. Tables are filled only up to their
// capacity (guard bytes after them stay as they were).
#include "disc/disc_local.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/fuzz_iso_image.h"
#include "disc/gfs.h"

#include "host/mem.h"
#include "tests/support/chd_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

constexpr u32 SEC = FUZZ_ISO_SEC;
constexpr u32 MAX_SECTORS = 64;
constexpr size_t OVERLAY_AT = FUZZ_ISO_OVERLAY_AT;

constexpr u32 WORK = 0x0608AF68;
constexpr u32 ROOT = 0x0608C8E8;
constexpr u32 ROOT_ENTRIES = 0x0608C8F8;
constexpr u32 SUB = 0x0608E168;
constexpr u32 SUB_ENTRIES = 0x0608E178;
constexpr u32 NAME = 0x06090000;
constexpr u32 BUF = 0x06040000;
constexpr s32 ROOT_CAP = 40;
constexpr s32 SUB_CAP = 20;
constexpr u32 GUARD = 64;

// The image as a one-track CHD of MAX_SECTORS mode 1 sectors of stored hunks, in a memory
// file made once: the sectors' sync, headers and parity stay as first made (the reader checks
// neither them nor, without codecs, a stored hunk's checksum), and each input only rewrites
// the user bytes in place (building the file again, checksums and all, took half the time).
const char *as_chd(const std::vector<u8> &iso) {
    static char path[64];
    static std::vector<u64> hunk_at;
    static int fd = -1;
    if (fd < 0) {
        chdw_image c;
        chdt_make_tracks({{"MODE1_RAW", MAX_SECTORS}}, 1, &c);
        c.plan.assign(MAX_SECTORS / 8, chdw_hunk{});
        for (chdw_hunk &h : c.plan) h.kind = CHDW_NONE; // each hunk its own bytes
        chdw_layout layout;
        const std::vector<u8> chd = chdw_build(c, &layout);
        if (!fuzz_file_put(chd.data(), chd.size(), path, sizeof path) ||
            std::sscanf(path, "/proc/self/fd/%d", &fd) != 1)
            std::abort();
        hunk_at = layout.hunk_offsets;
    }
    static const std::vector<u8> zeros(SEC, 0);
    for (u32 i = 0; i < MAX_SECTORS; i++) {
        const u8 *user = (i + 1) * size_t(SEC) <= iso.size() ? &iso[size_t(i) * SEC] : zeros.data();
        const u64 at = hunk_at[i / 8] + u64(i % 8) * 2448 + 16;
        if (pwrite(fd, user, SEC, off_t(at)) != ssize_t(SEC)) std::abort();
    }
    return path;
}

void table_header(u32 at, u32 kind, s32 cap, u32 entries) {
    mem_w32(at, kind);
    mem_w32(at + 4, u32(cap));
    mem_w32(at + 8, entries);
    mem_fill(entries, 0, u32(cap) * GFS_DIR_ENTRY_NAMED_SIZE);
    mem_fill(entries + u32(cap) * GFS_DIR_ENTRY_NAMED_SIZE, 0xA5, GUARD);
}

// The count is within the capacity and the guard after the table is untouched.
void check_table(u32 entries, s32 cap, s32 n) {
    if (n > cap) std::abort();
    for (u32 i = 0; i < GUARD; i++)
        if (mem_r8(entries + u32(cap) * GFS_DIR_ENTRY_NAMED_SIZE + i) != 0xA5) std::abort();
}

// Looks every name of the current named table up and loads the first bytes of its files.
void walk(u32 entries, s32 n) {
    for (s32 i = 0; i < n && i < SUB_CAP; i++) {
        u32 e = entries + u32(i) * GFS_DIR_ENTRY_NAMED_SIZE;
        mem_fill(NAME, 0, 16);
        mem_copy(NAME, e + GFS_DIR_ENTRY_NAME, GFS_DIR_NAME_CHARS);
        const s32 id = GFS_NameToId(NAME);
        if (id >= 0 && !(mem_r8(e + GFS_DIR_ENTRY_ATTR) & GFS_ATTR_DIR)) {
            const s32 got = GFS_Load(id, 0, BUF, 3000);
            if (got > 3000) std::abort();
            GFS_Load(id, 1, BUF, -1);
        }
    }
}

// The small image with the disc header the open checks in its first sector.
std::vector<u8> base_image(void) {
    std::vector<u8> img = fuzz_iso_image();
    std::memcpy(img.data(), "QUOR QUORKORVIX ", 16);
    std::memcpy(img.data() + 32, "RV-35419  ", 10);
    return img;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int ready;
    if (!ready) {
        if (mem_init() != 1) std::abort();
        gfs_reset_for_test();
        ready = 1;
    }
    std::vector<u8> iso = base_image();
    const size_t room = size_t(MAX_SECTORS) * SEC - OVERLAY_AT;
    if (size > room) size = room;
    const size_t end = (OVERLAY_AT + size + SEC - 1) / SEC * SEC;
    if (end > iso.size()) iso.resize(end, 0);
    std::memcpy(iso.data() + OVERLAY_AT, data, size);
    const char *path = as_chd(iso);
    // The file system keeps its handle block from one input to the next, as across discs.
    if (open_chd(path, 0)) {
        const s32 count = GFS_Init(4, WORK, 0);
        table_header(ROOT, 0, ROOT_CAP, ROOT_ENTRIES);
        s32 n = GFS_Init(4, WORK, ROOT);
        check_table(ROOT_ENTRIES, ROOT_CAP, n);
        if (n > 0 && count >= 0 && n != (count < ROOT_CAP ? count : ROOT_CAP)) std::abort();
        table_header(ROOT, 1, ROOT_CAP, ROOT_ENTRIES);
        n = GFS_Init(4, WORK, ROOT);
        check_table(ROOT_ENTRIES, ROOT_CAP, n);
        walk(ROOT_ENTRIES, n);
        for (s32 i = 0; i < n; i++) {
            const u32 e = ROOT_ENTRIES + u32(i) * GFS_DIR_ENTRY_NAMED_SIZE;
            if (!(mem_r8(e + GFS_DIR_ENTRY_ATTR) & GFS_ATTR_DIR)) continue;
            table_header(SUB, 1, SUB_CAP, SUB_ENTRIES);
            const s32 m = GFS_LoadDir(i, SUB);
            check_table(SUB_ENTRIES, SUB_CAP, m);
            if (m > 0 && GFS_SetDir(SUB) == 0) {
                walk(SUB_ENTRIES, m);
                GFS_SetDir(ROOT);
            }
        }
    }
    disc_close();
    return 0;
}
