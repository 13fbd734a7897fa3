// The game's one disc loader and its variants, the file-system start-up, the boot loads of the
// random table, the two data images and the art file with its copy list, and the work-buffer
// pointers inside the art file's kept copy.
#include "game/records/program_records.h"
#include "game/runtime/runtime.h"

#include "disc/disc.h"
#include "disc/gfs.h"
#include "game/records/gvars.h"
#include "game/records/xlat_addrs.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/xlat.h"

#include <cstdio>

namespace {

constexpr u32 ROOT_ENTRIES = 0x0608C8F8u;
constexpr u32 ROOT_CAPACITY = 250;
constexpr u32 GFS_WORK = 0x0608AF68u;
constexpr s32 GFS_OPEN_MAX = 20;
constexpr u32 NAMED_ENTRY_BYTES = 24; // one entry of a named table: +4 the file's size

// Texts of the program.
constexpr u32 STR_DATA = 0x0602D218u;        // "DATA"
constexpr u32 STR_RANDOM = 0x070000C8u;      // "RANDOM.BIN"
constexpr u32 STR_DATAFILE = 0x070000D4u;    // "DATAFILE.BIN"
constexpr u32 STR_DATA2 = 0x070000E4u;       // "DATA2.BIN"
constexpr u32 STR_VRAM = 0x070000F0u;        // "VRAM.BIN"
constexpr u32 STR_DATA2_PARTS = 0x0602E140u; // "DATA2.001" .. "DATA2.015", 12 bytes each
constexpr u32 DATA2_PARTS = 15;

constexpr u32 LOW_RAM_LOAD = 0x00200000u;
constexpr u32 DATA2_LOAD = 0x00208000u;
constexpr u32 DATA2_PART_BYTES = 0x8000u;
constexpr u32 RANDOM_TABLE_BYTES = GT_random_table.count;
constexpr u32 VRAM_FILE_LOAD = 0x00270000u;
constexpr u32 VRAM_FILE_KEPT = 0x060AC600u;
constexpr u32 BOOT_WAIT = 15;

// The copy list of VRAM.BIN: 12-byte entries {source as loaded at 0x00270000, length, offset
// from vram_image_base}, ended by a source of 0. The kept copy must end below the video
// transfer list at 0x060AD1C0, which bounds the list to 250 entries.
constexpr u32 COPY_ENTRY = 12;
constexpr u32 COPY_LIST_ROOM = GT_vdp_transfer_list.addr - VRAM_FILE_KEPT;
constexpr u32 COPY_LIST_MAX = COPY_LIST_ROOM / COPY_ENTRY;
constexpr u32 KEPT_SOURCE_SHIFT = VRAM_FILE_KEPT - VRAM_FILE_LOAD; // 0x05E3C600

// Memory regions a load may fill; a load's length is the room left in its region.
struct region {
    u32 start, size;
};
constexpr region k_regions[] = {
    {MEM_LWRAM, MEM_LWRAM_SIZE},       {MEM_SND_RAM, MEM_SND_RAM_SIZE},
    {MEM_SPE_VRAM, MEM_SPE_VRAM_SIZE}, {MEM_BGE_VRAM, MEM_BGE_VRAM_SIZE},
    {MEM_CRAM, MEM_CRAM_SIZE},         {MEM_BGE_REGS, MEM_BGE_REGS_SIZE},
    {MEM_HWRAM, MEM_HWRAM_SIZE},
};

} // namespace

// Bytes from a (masked) up to the end of its region; outside every region, up to the next
// region or the end of the image.
u32 cd_load_room_at(u32 a) {
    a &= MEM_MASK;
    u32 next = MEM_SIZE;
    for (const region &r : k_regions) {
        if (a >= r.start && a - r.start < r.size) return r.start + r.size - a;
        if (r.start > a && r.start < next) next = r.start;
    }
    return next - a;
}

namespace {

void wait_one_frame(void) {
    gv_wr(GV_wait_counter, 0);
    G_Sys_WaitFrame();
}

// Both texts of a load, for messages.
void load_names(u32 dir, u32 name, char *d, char *n) {
    mem_read_str(d, 16, dir);
    mem_read_str(n, 16, name);
}

// The size of the disc file id in the current table (dir_named: the named table is current),
// or -1 when it is not a disc file.
s64 entry_size(s32 id, int dir_named) {
    if (id < 0 || id >= GFS_VIRTUAL_ID) return -1;
    u32 table = dir_named ? GT_cd_dir_table.addr : GT_gfs_root_table.addr;
    u32 entries = mem_r32(table + 8);
    return mem_r32(entries + static_cast<u32>(id) * NAMED_ENTRY_BYTES + 4);
}

// Applies the copy list at list from entry first on. The list is read at most up to its room
// and each copy is kept inside sprite VRAM; via_address: the copy routine is called by its
// console address, as the boot loads do.
void apply_copy_list(u32 list, u32 first, u32 source_shift, int via_address) {
    u32 base = gv_rd(GV_vram_image_base);
    u32 k = first;
    for (; k < COPY_LIST_MAX; k++) {
        u32 e = list + COPY_ENTRY * k;
        u32 source = mem_r32(e);
        if (!source) return;
        u32 length = mem_r32(e + 4);
        u32 dest = (base + mem_r32(e + 8)) & MEM_MASK;
        // Unlike the console, a copy reaching outside sprite VRAM is cut at its end or
        // skipped: the list comes from the disc.
        if (dest < MEM_SPE_VRAM || dest - MEM_SPE_VRAM >= MEM_SPE_VRAM_SIZE) {
            v3d_warn_once("vram-list-dest",
                          "game: VRAM.BIN copies to 0x%08X, outside sprite VRAM (skipped)", dest);
            continue;
        }
        u32 room = MEM_SPE_VRAM + MEM_SPE_VRAM_SIZE - dest;
        if (length > room) {
            v3d_warn_once("vram-list-length",
                          "game: VRAM.BIN copies %u bytes to 0x%08X, past sprite VRAM (cut)",
                          length, dest);
            length = room;
        }
        u32 from = source + source_shift;
        if (via_address)
            xlat_call<void>(ADDR_G_Mem_Copy, dest, from, length);
        else
            G_Mem_Copy(dest, from, length);
    }
    // Unlike the console, a list without its end stops at the room it has.
    v3d_warn_once("vram-list-end", "game: VRAM.BIN's copy list has no end in its %u entries",
                  COPY_LIST_MAX);
}

} // namespace

s32 G_Cd_InitFileSystem(void) {
    mem_w32(GT_gfs_root_table.addr, 1);
    mem_w32(GT_gfs_root_table.addr + 4, ROOT_CAPACITY);
    mem_w32(GT_gfs_root_table.addr + 8, ROOT_ENTRIES);
    return GFS_Init(GFS_OPEN_MAX, GFS_WORK, GT_gfs_root_table.addr);
}

s32 G_Cd_LoadFile(u32 directory, u32 name, u32 destination) {
    gv_wr(GV_loading_file, 1);
    wait_one_frame();
    int named = mem_r8(directory) != 0;
    if (named) {
        GFS_SetDir(GT_gfs_root_table.addr);
        G_Cd_ChangeDir(directory);
        gv_wr(GV_cd_in_subdir, 1);
    } else if (gv_rd(GV_cd_in_subdir)) {
        GFS_SetDir(GT_gfs_root_table.addr);
        gv_wr(GV_cd_in_subdir, 0);
    }
    // Unlike the console, every early return clears loading_file: left at 1, held screens
    // would stop reaching sprite VRAM until the next successful load.
    s32 id = GFS_NameToId(name);
    if (id < 0) {
        char d[16], n[16];
        load_names(directory, name, d, n);
        char key[48];
        std::snprintf(key, sizeof key, "cd-missing:%s/%s", d, n);
        v3d_warn_once(key, "game: %s%s%s is not on the disc (not loaded)", d, *d ? "/" : "", n);
        gv_wr(GV_loading_file, 0);
        return id;
    }
    if (!destination) {
        gv_wr(GV_loading_file, 0);
        return 0;
    }
    u32 handle = GFS_Open(id);
    if (!handle) {
        gv_wr(GV_loading_file, 0);
        return 0;
    }
    // Unlike the console, which loads the whole file wherever it lands, the load stops at the
    // end of the destination's memory region.
    u32 room = cd_load_room_at(destination);
    s64 size = entry_size(id, named);
    char d[16], n[16];
    load_names(directory, name, d, n);
    char what[64];
    std::snprintf(what, sizeof what, "loading %s%s%s from the disc", d, *d ? "/" : "", n);
    platform_set_stage(what);
    if (size > static_cast<s64>(room)) {
        char key[48];
        std::snprintf(key, sizeof key, "cd-cut:%s/%s", d, n);
        v3d_warn_once(key, "game: %s%s%s (%lld bytes) is cut to the %u bytes left at 0x%08X", d,
                      *d ? "/" : "", n, static_cast<long long>(size), room, destination);
    }
    const s32 got = GFS_Load(id, 0, destination, static_cast<s32>(room));
    GFS_Close(handle);
    // Unlike the console, the bytes up to the end of the file's last sector that the load did
    // not fill (a whole sector for an empty file or a failed read) read as zeros, not as what
    // an earlier file left there: a reader of the file finds no stale data.
    const u32 filled = got > 0 ? static_cast<u32>(got) : 0;
    u32 whole = filled ? (filled + DISC_SECTOR_BYTES - 1) / DISC_SECTOR_BYTES * DISC_SECTOR_BYTES
                       : DISC_SECTOR_BYTES;
    if (whole > room) whole = room;
    if (whole > filled) mem_fill((destination + filled) & MEM_MASK, 0, whole - filled);
    if (size == 0 || got <= 0) {
        char key[48];
        std::snprintf(key, sizeof key, "cd-empty:%s/%s", d, n);
        v3d_warn_once(key, "game: %s%s%s %s (read as zeros)", d, *d ? "/" : "", n,
                      got < 0 ? "cannot be read" : "is empty");
    }
    platform_set_stage(nullptr);
    gv_wr(GV_loading_file, 0);
    wait_one_frame();
    return static_cast<s32>(destination);
}

s32 G_Cd_LoadFileThunk(u32 directory, u32 name, u32 destination) {
    return G_Cd_LoadFile(directory, name, destination);
}

s32 G_Cd_LoadToLowRam(u32 directory, u32 name) {
    return G_Cd_LoadFile(directory, name, LOW_RAM_LOAD);
}

void G_Cd_LoadData2Part(u32 n) {
    if (n >= DATA2_PARTS) return;
    G_Cd_LoadFile(STR_DATA, STR_DATA2_PARTS + 12 * n, DATA2_LOAD + n * DATA2_PART_BYTES);
}

void G_Boot_LoadDataFiles(void) {
    sys_wait_frames(BOOT_WAIT);
    G_Cd_LoadFile(STR_DATA, STR_RANDOM, LOW_RAM_LOAD);
    G_Mem_Copy(GT_random_table.addr, LOW_RAM_LOAD, RANDOM_TABLE_BYTES);
    sys_wait_frames(BOOT_WAIT);
    G_Cd_LoadFile(STR_DATA, STR_DATAFILE, LOW_RAM_LOAD);
    sys_wait_frames(BOOT_WAIT);
    G_Cd_LoadFile(STR_DATA, STR_DATA2, DATA2_LOAD);
    sys_wait_frames(BOOT_WAIT);
    G_Cd_LoadFile(STR_DATA, STR_VRAM, VRAM_FILE_LOAD);
    G_Kor_InitWorkBufferPtrs();
    apply_copy_list(VRAM_FILE_LOAD, 0, 0, 1);
    sys_wait_frames(BOOT_WAIT);
    G_Cd_LoadFile(STR_DATA, STR_VRAM, VRAM_FILE_KEPT);
    G_Kor_InitWorkBufferPtrs();
    G_Vram_Restore();
}

void G_Kor_InitWorkBufferPtrs(void) {
    // The four work buffers inside the kept copy of VRAM.BIN (loaded at 0x060AC600).
    static const u32 k_buffers[4] = {0x060AC644u, 0x060ACAF4u, 0x060ACC84u, 0x060ACCD4u};
    for (u32 i = 0; i < 4; i++) mem_w32(gt_at(GT_work_buffer_ptrs, i), k_buffers[i]);
}

void G_Vram_Restore(void) {
    G_Kor_InitWorkBufferPtrs();
    if (!mem_r32(VRAM_FILE_KEPT)) return;
    // The first entry is the boot loads' alone; the sources are taken from the kept copy.
    apply_copy_list(VRAM_FILE_KEPT, 1, KEPT_SOURCE_SHIFT, 0);
}
