// Fuzz target: an act's loading from the disc, one of its files replaced by the input. The act
// disc of the test kit (mkgamedisc --acts) is read once and kept as an uncompressed CHD in a
// memory file; each input rewrites one file of an act's folder there (its sectors and its
// directory record's size: empty, short, long up to the room the file has on the disc) and
// the act is loaded into the console image as the act-load frame does: the MAP, OVL and GFX
// files with the layout readers and the sprite script load, the background and overlay
// sprite files in the releases that load them there, then one frame's sprite script lists.
// Input: a byte choosing the act (its level index, plus 23 times the release: 0 US, 1 EU,
// 2 JP), a byte choosing the file (0 the act's MAP, 1 its OVL, 2 its GFX file; else file
// (byte - 3) of its folder in the directory's order), then the file's bytes.
#include "disc/disc.h"
#include "disc/disc_local.h"
#include "disc/gfs.h"
#include "fuzz/fuzz_file.h"
#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "game/records/program_records.h"
#include "game/runtime/port_calls.h"
#include "game/program/xlat_table.h"
#include "game/world/world.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "game/program/program_restore.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/regs.h"
#include "host/xlat.h"
#include "sound/sound.h"
#include "tests/game/port_answers.h"
#include "tests/support/chd_writer.h"
#include "tests/support/gamedisc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr u32 SEC = 2048;
constexpr u32 FRAME = 2448;
constexpr u32 HUNK_FRAMES = 8;
constexpr u32 ACTS = 23; // the level indices of the act table

// One file of an act folder: its first block, the blocks it has on the disc, the byte offset
// of its directory record in the image.
struct act_file {
    u32 block, blocks, record;
    u32 size;
    char name[16]; // "MAP1A.BIN"
};
struct act_folder {
    char name[8]; // "LEV1"
    std::vector<act_file> files;
};

std::vector<u8> s_iso; // the data track's blocks as made
std::vector<act_folder> s_folders;
std::vector<u64> s_hunk_at; // file offset of each stored hunk
int s_fd = -1;
char s_path[64];
std::vector<u32> s_dirty; // blocks rewritten for the last input
u32 s_layout[ACTS];       // the act table's layout of each level index

u32 le32(const u8 *p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}
void put_both32(u8 *p, u32 v) {
    for (int i = 0; i < 4; i++) {
        p[i] = u8(v >> (8 * i));
        p[7 - i] = u8(v >> (8 * i));
    }
}

// The records of a directory's blocks: every file (not folder) with its record's offset.
void folder_files(u32 block, u32 size, act_folder *out) {
    const size_t start = size_t(block) * SEC, end = start + size;
    if (end > s_iso.size()) return;
    size_t at = start;
    while (at < end) {
        const u8 len = s_iso[at];
        if (len == 0) {
            at = (at / SEC + 1) * SEC; // the rest of the block is padding
            continue;
        }
        if (at + 33 > end || len < 34) break;
        const u8 *r = &s_iso[at];
        const u32 first = le32(r + 2), bytes = le32(r + 10);
        if (!(r[25] & 2) && r[32] > 1 && 33u + r[32] <= len) {
            act_file f{first, (bytes + SEC - 1) / SEC, u32(at), bytes, {}};
            if (!f.blocks) f.blocks = 1;
            for (u32 i = 0; i < r[32] && i + 1 < sizeof f.name && r[33 + i] != ';'; i++)
                f.name[i] = char(r[33 + i]);
            out->files.push_back(f);
        }
        at += len;
    }
}

// Writes block b of s_iso into the memory file's stored hunk.
void store_block(u32 b) {
    const u64 at = s_hunk_at[b / HUNK_FRAMES] + u64(b % HUNK_FRAMES) * FRAME;
    if (pwrite(s_fd, &s_iso[size_t(b) * SEC], SEC, off_t(at)) != ssize_t(SEC)) std::abort();
}

void no_frame(void) {
    gv_wr(GV_vblank_done, 1);
}

// The console image as start-up leaves it with the act disc open.
int boot(void) {
    mem_reset_for_test();
    if (init_data_restore() != 1) return 0;
    xlat_reset_for_test();
    xlat_install_game_table();
    xlat_reset_stack();
    frame_reset_for_test();
    platform_set_modes_for_test(1, 1);
    v3d_warn_reset();
    port_answers_reset();
    sound_reset_for_test();
    platform_set_vblank_in(no_frame);
    gv_wr(GV_spe_vram, 0x25C00000u);
    gv_wr(GV_vram_image_base, 0x25C10000u);
    gfs_reset_for_test();
    if (G_Cd_InitFileSystem() <= 0) return 0;
    G_Boot_LoadDataFiles();
    G_Level_GfxPtrs_1A();
    G_Level_CommonPtrs();
    G_Kor_InitBufferPtrs();
    G_DataFile_PatchPointers();
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (mem_init() != 1) std::abort();
    mem_reset_for_test();
    if (init_data_restore() != 1) std::abort();
    for (u32 i = 0; i < ACTS; i++) s_layout[i] = mem_r8(GT_act_table.addr + i);
    std::string err;
    const std::string disc =
        gamedisc_path_in(BV_SOURCE_DIR, BV_BINARY_DIR "/test-discs", {"--acts"}, &err);
    if (disc.empty() || !disc_open(disc.c_str())) {
        std::fprintf(stderr, "act_load_fuzz: no act disc: %s\n", err.c_str());
        std::abort();
    }
    // The data track as it is, then its folders LEV1 .. LEV8 and their files.
    const u32 blocks = disc_track_length(1);
    s_iso.assign(size_t(blocks) * SEC, 0);
    disc_read_sectors(0, blocks, s_iso.data());
    for (u32 i = 0; i < iso_node_count(); i++) {
        const iso_node *n = iso_node_at(int(i));
        if (!n->is_dir || std::strncmp(n->name, "LEV", 3) != 0 || std::strlen(n->name) != 4)
            continue;
        act_folder f{};
        std::snprintf(f.name, sizeof f.name, "%s", n->name);
        folder_files(n->first_sector, n->size, &f);
        if (!f.files.empty()) s_folders.push_back(f);
    }
    disc_close();
    if (s_folders.empty()) std::abort();

    // One track of stored hunks whose frames hold the blocks' 2,048 bytes alone (no sector
    // headers or parity to make: that took most of a short run's time): each input rewrites
    // its blocks in place.
    chdw_image c;
    const u32 frames = (blocks + HUNK_FRAMES - 1) / HUNK_FRAMES * HUNK_FRAMES;
    c.data.assign(size_t(frames) * FRAME, 0);
    c.meta.push_back(chdw_track_text(1, "MODE1", frames));
    for (u32 b = 0; b < blocks; b++)
        std::memcpy(&c.data[size_t(b) * FRAME], &s_iso[size_t(b) * SEC], SEC);
    c.plan.assign(frames / HUNK_FRAMES, chdw_hunk{});
    for (chdw_hunk &h : c.plan) h.kind = CHDW_NONE;
    chdw_layout layout;
    const std::vector<u8> chd = chdw_build(c, &layout);
    s_hunk_at = layout.hunk_offsets;
    if (!fuzz_file_put(chd.data(), chd.size(), s_path, sizeof s_path)) std::abort();
    if (std::sscanf(s_path, "/proc/self/fd/%d", &s_fd) != 1) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    // The blocks the last input rewrote, back as made.
    for (const u32 b : s_dirty) store_block(b);
    s_dirty.clear();

    // The act, its folder and the file the input takes the place of.
    const u32 level = data[0] % ACTS, region = data[0] / ACTS % 3;
    const u32 layout = s_layout[level];
    if (layout < 1 || layout > LEVEL_LAYOUTS) return 0;
    char folder[8];
    std::snprintf(folder, sizeof folder, "LEV%c", char('1' + (layout - 1) / 3));
    const act_folder *af = nullptr;
    for (const act_folder &f : s_folders)
        if (!std::strcmp(f.name, folder)) af = &f;
    if (!af) return 0;
    const act_file *pick = nullptr;
    if (data[1] < 3) {
        static const char *const k_kind[] = {"MAP", "OVL", "GFX"};
        char name[16];
        std::snprintf(name, sizeof name, "%s%c%c.BIN", k_kind[data[1]], folder[3],
                      char('A' + (layout - 1) % 3));
        for (const act_file &f : af->files)
            if (!std::strcmp(f.name, name)) pick = &f;
        if (!pick) return 0;
    } else {
        pick = &af->files[(data[1] - 3u) % af->files.size()];
    }
    const act_file &file = *pick;
    const u8 *body = data + 2;
    u32 len = u32(size - 2);
    if (len > file.blocks * SEC) len = file.blocks * SEC;

    std::vector<u8> saved(s_iso.begin() + file.record, s_iso.begin() + file.record + 34);
    std::vector<u8> blocks(s_iso.begin() + size_t(file.block) * SEC,
                           s_iso.begin() + size_t(file.block + file.blocks) * SEC);
    std::memset(&s_iso[size_t(file.block) * SEC], 0, size_t(file.blocks) * SEC);
    if (len) std::memcpy(&s_iso[size_t(file.block) * SEC], body, len);
    put_both32(&s_iso[file.record + 10], len);
    for (u32 b = 0; b < file.blocks; b++) s_dirty.push_back(file.block + b);
    s_dirty.push_back(file.record / SEC);
    for (const u32 b : s_dirty) store_block(b);
    // The image as made again in memory; the memory file keeps this input's blocks until the
    // next input puts them back.
    std::memcpy(&s_iso[file.record], saved.data(), saved.size());
    std::memcpy(&s_iso[size_t(file.block) * SEC], blocks.data(), blocks.size());

    if (!open_chd(s_path, 0)) std::abort();
    if (boot()) {
        port_answer_region(int(region));
        gv_wr(GV_level_index, u16(level));
        G_Level_LoadAssets_Entry();
        if (region != 0) {
            G_Level_LoadBackground();
            G_Level_LoadOverlaySprites();
        }
        G_SprScript_RunList(2);
        G_SprScript_RunList(3);
        G_SprScript_RunList(5);
    }
    disc_close();
    platform_set_vblank_in(nullptr);
    return 0;
}
