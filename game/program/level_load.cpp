// Act loading: the act's MAP, OVL and GFX files (or, in the EU and JP releases when the act is
// still loaded, its INI file), the art chunk list, the background files and plane maps, the
// overlay sprites and the zone's panel art.
#include "game/runtime/runtime.h"
#include "game/program/program.h"

#include "game/records/program_records.h"
#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "game/records/xlat_addrs.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/regs.h"
#include "host/xlat.h"

namespace {

// Register cells and scratch words.
// reg_cell_b(0): the act's level_record
// reg_cell_b(6): walking the art chunk list
// reg_cell_b(11): chunk a
// reg_cell(2): chunk b
// reg_cell(0): dma source
// reg_w(reg_cell(1)): the length in longs
// reg_w(reg_cell_b(14)): the video destination
// The scratch word reg_cell(1) is the word view of that cell: the level index, then each chunk
// type word.
// reg_cell(1): scratch

// Initial data: the layout code table (low words at + 4 L) and the level records' base.
constexpr u32 LAYOUT_CODES = 0x0608839Cu;
// This address holds a pointer: the records' base is read from it as a long, so it is not itself
// the first record.
constexpr u32 LEVEL_RECORD_BASE = 0x06089C80u;

// The name templates and where they go in the stack block.
constexpr u32 NAME_BLOCK = 56;
// The length counts the closing zero: "LEV1" is 5 bytes and "MAP1A.BIN" is 10. The last entry ends
// at 44 + 10 = 54, inside the 56-byte block, and a new or longer name has to fit there too.
struct name_template {
    u32 text, at, length;
};
constexpr name_template k_names[] = {
    {0x0602E550u, 0, 5},   // "LEV1"
    {0x07000164u, 8, 10},  // "MAP1A.BIN"
    {0x0602E544u, 20, 10}, // "GFX1A.BIN"
    {0x07000170u, 32, 10}, // "OVL1A.BIN"
    {0x0700017Cu, 44, 10}, // "INI1A.BIN"
};
// These offsets repeat the "at" values of k_names and must change together with them.
constexpr u32 NAME_DIR = 0, NAME_MAP = 8, NAME_GFX = 20, NAME_OVL = 32, NAME_INI = 44;
// Both positions hold for each file name. In the directory name the digit is also at 3, but 4 is
// its closing zero, so the letter must not be written there.
constexpr u32 DIGIT_AT = 3, LETTER_AT = 4;

// Offsets from the address in vram_image_base, not addresses.
constexpr u32 SPE_ART_AT = 0x56C0u, SPE_ART_AT_FINAL = 0x20D40u;
// A map_layout code (zone in the high digit, act letter in the low one), not the 1-based layout
// number that layout_of returns.
constexpr u16 LAYOUT_FINAL = 0x8A;
constexpr s32 FADE_SPEED = 0x800;

// The end is exclusive: a record may finish exactly at 0x00208000.
constexpr u32 DATAFILE_END = 0x00208000u;
constexpr u32 DATAFILE_START = 0x00200000u;

// The layout number of level index n and its file zone digit and act letter.
u32 layout_of(s32 n) {
    return mem_r8(GT_act_table.addr + static_cast<u32>(n));
}
// Three layout numbers share a zone: layout 5 gives (5 - 1) / 3 = 1, so '2', and act_letter gives
// 4 % 3 = 1, so 'B'; the map file is then MAP2B.BIN.
char zone_digit(u32 layout) {
    return static_cast<char>('1' + (static_cast<s32>(layout) - 1) / 3);
}
char act_letter(u32 layout) {
    return static_cast<char>('A' + (static_cast<s32>(layout) - 1) % 3);
}

// The act's level record from level_index: base + (16-bit (level_index - 1) x 42) as signed.
void select_level_record(void) {
    // The product is cut to 16 bits before it is sign-extended. Index 1 selects the base itself
    // and index 3 the record 84 bytes on.
    const u16 k = static_cast<u16>((gv_rd(GV_level_index) - 1) * LEVEL_RECORD_SIZE);
    // The record's address stays in this cell; G_Level_LoadAssets reads it back to find the art
    // chunk list.
    reg_set_l(reg_cell_b(0), mem_r32(LEVEL_RECORD_BASE) + static_cast<u32>(static_cast<s16>(k)));
}

// Walks the act's art chunk list from the address in CELL_CHUNK. Unlike the console, the walk
// stops at the end of the data file image: a list without its end word would otherwise run
// through all of memory.
void walk_art_chunks(void) {
    // Each record starts with a type word. Type 1 is 14 bytes: two longs at + 2 and + 6, the video
    // destination at + 10 and the length at + 12. Type 2 is 10 bytes and has the two longs only.
    // Zero ends the list, and a word of another value is stepped over by itself.
    for (;;) {
        const u32 p = reg_l(reg_cell_b(6));
        // Only the type word has to fit here, since the record's size is not known until it is
        // read. A word at 0x00207FFE is still accepted.
        if (p < DATAFILE_START || p + 2 > DATAFILE_END) {
            v3d_warn_once("level-chunks",
                          "game: the level's art chunk list runs outside the data file "
                          "(at 0x%08X); the rest is skipped",
                          p);
            return;
        }
        const u16 type = mem_r16(p);
        reg_set_w(reg_cell(1), type);
        if (type == 0) return;
        const u32 size = type == 1 ? 14u : type == 2 ? 10u : 2u;
        // Now the whole record must fit: a type 1 record at 0x00207FF2 ends exactly at the limit
        // and is taken, one at 0x00207FF4 is not.
        if (p + size > DATAFILE_END) {
            v3d_warn_once("level-chunks",
                          "game: the level's art chunk list runs outside the data file "
                          "(at 0x%08X); the rest is skipped",
                          p);
            return;
        }
        // For type 2 the walk does no more than leave the two longs in the cells; the unpacking
        // and the transfer belong to type 1.
        if (type == 1 || type == 2) {
            reg_set_l(reg_cell_b(11), mem_r32(p + 2));
            reg_set_l(reg_cell(2), mem_r32(p + 6));
        }
        if (type == 1) {
            xlat_call(ADDR_G_RNC1_Decompress);
            // The length and the destination are stored as words below, so the full cells are
            // zeroed first to leave nothing old in their other halves.
            reg_set_l(reg_cell(1), 0);
            reg_set_l(reg_cell_b(14), 0);
            // The transfer's source is the same long that went into chunk a before the unpacking.
            // It is read from the record again, so it does not depend on what the call left in
            // that cell.
            reg_set_l(reg_cell(0), mem_r32(p + 2));
            reg_set_w(reg_cell(1), mem_r16(p + 12));
            reg_set_w(reg_cell_b(14), mem_r16(p + 10));
            xlat_call(ADDR_G_DMA_Transfer);
        }
        // The next address comes from the local p, so the walk goes on correctly even if a routine
        // called above used this cell.
        reg_set_l(reg_cell_b(6), p + size);
    }
}

// The short path for an act whose art is still in place: one INI file supplies the height map and,
// behind it, the object start image, the two things the long path copies out of the MAP file. The
// closing steps keep the long path's order: fixups, level record, act start, start state.
void resume_from_ini(u32 names) {
    G_Cd_LoadFile(names + NAME_DIR, names + NAME_INI, GT_vdp_staging.addr);
    G_Mem_Copy(GT_height_map.addr, GT_vdp_staging.addr, LEVEL_HEIGHT_MAP_BYTES);
    G_Mem_Copy(GT_obj_slot.addr, GT_vdp_staging.addr + LEVEL_MAP_START_IMAGE,
               LEVEL_START_IMAGE_BYTES);
    port_rp_level_fixups();
    select_level_record();
    port_pel_act_start();
    G_Level_InitStartState(0);
}

} // namespace

// Entry for callers that pass no argument: the index comes from level_index and is also left in
// the scratch cell.
void G_Level_LoadAssets_Entry(void) {
    const u16 n = gv_rd(GV_level_index);
    reg_set_w(reg_cell(1), n);
    G_Level_LoadAssets(static_cast<s16>(n));
}

// Builds the file names in a stack block, then either resumes from the INI file or loads MAP, OVL
// and GFX in turn. Those three go to the same address, so whatever is needed from one must be
// copied out or handled before the next is loaded.
void G_Level_LoadAssets(s32 n) {
    // The block is taken from the emulated stack, so each way out must give the same amount back
    // with xlat_sp_raise.
    const u32 names = xlat_sp_lower(NAME_BLOCK);
    // The names are copied because the digit and letter are written into them; the templates keep
    // their first-act text.
    for (const name_template &t : k_names) kor_memcpy(names + t.at, t.text, t.length);
    const u32 L = layout_of(static_cast<s16>(n));
    // Must be set before the still-loaded test below, which compares the loaded layout with this
    // variable.
    gv_wr(GV_map_layout, mem_r16(LAYOUT_CODES + 4 * L + 2));
    const s32 region = port_region();
    // Region 0 has no resume path and loads the sound set at once. The other regions wait until
    // the test below has failed, so a resumed act does not load it again.
    if (region == 0) G_Sound_LoadLevelSet();
    for (const name_template &t : k_names) {
        mem_w8(names + t.at + DIGIT_AT, static_cast<u8>(zone_digit(L)));
        if (t.at != NAME_DIR) mem_w8(names + t.at + LETTER_AT, static_cast<u8>(act_letter(L)));
    }
    if (region != 0) {
        if (port_level_loaded() == static_cast<int>(gv_rd(GV_map_layout))) {
            resume_from_ini(names);
            xlat_sp_raise(NAME_BLOCK);
            return;
        }
        G_Sound_LoadLevelSet();
    }
    G_Kor_InitWorkBufferPtrs();
    sys_wait_frames(15);

    G_Cd_LoadFile(names + NAME_DIR, names + NAME_MAP, LEVEL_FILE_LOAD);
    G_Level_SetMapLayout(L);
    G_DataFile_PatchPointers();
    G_Fade_OutToBlack(FADE_SPEED);
    sys_wait_frames(30);
    // The LEVEL_CELL_ cells hold addresses, so they are read only after the file is loaded and its
    // layout and pointers are set.
    gv_wr(GV_plane_cell_base, mem_rs16(reg_l(LEVEL_CELL_COUNT_A)));
    gv_wr(GV_plane_block_base, mem_rs16(reg_l(LEVEL_CELL_COUNT_B)));
    G_Mem_Copy(GT_height_map.addr, reg_l(LEVEL_CELL_HEIGHT_MAP), LEVEL_HEIGHT_MAP_BYTES);
    G_Mem_Copy(GT_obj_slot.addr, reg_l(LEVEL_CELL_START_IMAGE), LEVEL_START_IMAGE_BYTES);
    port_rp_level_fixups();
    const u32 art_at = gv_rd(GV_map_layout) == LAYOUT_FINAL ? SPE_ART_AT_FINAL : SPE_ART_AT;
    G_Mem_Copy(gv_rd(GV_vram_image_base) + art_at, reg_l(LEVEL_CELL_SPE_ART), LEVEL_SPE_ART_BYTES);
    G_Mem_Copy(BGE_VRAM_ALIAS, reg_l(LEVEL_CELL_BGE_IMAGE), LEVEL_BGE_IMAGE_BYTES);
    select_level_record();
    reg_set_l(reg_cell_b(6), mem_r32(reg_l(reg_cell_b(0)) + LEVEL_RECORD_ART_CHUNKS));
    walk_art_chunks();

    sys_wait_frames(20);
    // This overwrites the MAP file, so the copies above cannot be moved below this line. The GFX
    // file then replaces this one, after G_SprScript_Load has been given it.
    G_Cd_LoadFile(names + NAME_DIR, names + NAME_OVL, LEVEL_FILE_LOAD);
    xlat_call(ADDR_G_SprScript_Load, LEVEL_FILE_LOAD);
    sys_wait_frames(20);
    G_Cd_LoadFile(names + NAME_DIR, names + NAME_GFX, LEVEL_FILE_LOAD);
    // The layout is applied again for the newly loaded file before the palette's address is taken
    // from its cell.
    G_Level_SetMapLayout(L);
    G_DataFile_PatchPointers();
    G_Pal_UploadCram(0, reg_l(LEVEL_CELL_PALETTE));
    port_pel_act_start();
    G_Level_InitStartState(0);
    xlat_sp_raise(NAME_BLOCK);
}

// The number is cut to 16 bits, and one outside 1 to LEVEL_LAYOUTS leaves the layout pointers as
// they were; the pointer patching runs in either case.
void G_Level_SetMapLayout(u32 layout) {
    const u16 L = static_cast<u16>(layout);
    if (L >= 1 && L <= LEVEL_LAYOUTS) level_layout_ptrs(L);
    G_DataFile_PatchPointers();
}

// --- Background files, overlay sprites, panel art ---------------------------------------

namespace {

// The map takes 64 x 64 two-byte entries, which is 0x2000 bytes, so the cells begin right behind
// it.
constexpr u32 BG_PLANE_CELLS =
    GT_vdp_staging.addr + 0x2000; // a plane file: 64 x 64 map, then its cells
constexpr u32 BG_PLANE_CELL_BYTES = 0x10000;
constexpr u32 BG_PLANE_VRAM = 0x25E50000u;
constexpr u32 ANIM_B_BYTES = 0x800;
constexpr u32 ANIM_B_LENGTH = 128;
constexpr u32 BG_WAIT = 10;

// One step of a layout's background row.
enum bg_op : u8 {
    // Must stay the first value, zero: steps left out of a row's initializer are zero-filled and
    // so end the row.
    BG_END,
    BG_LOAD_FILE, // name
    BG_ANIM_A,    // bytes, dest, length
    BG_ANIM_B,    // dest
    BG_WAIT_STEP,
    BG_WAIT_JP, // frames, in the JP release only
    BG_PLANE,   // name
    BG_RAIN,    // t1, t2
    BG_SNOW,
    BG_NO_WEATHER, // blend level
    BG_UNDERLAY,   // name
};
// The meaning of a, b and c depends on op, as noted beside each operation; the ones it does not
// use are zero.
struct bg_step {
    bg_op op;
    u32 a, b, c;
};
// At most seven steps. A row that used all of them would need no BG_END, because the loop in
// run_bg_row ends with the array.
struct bg_row {
    u16 layout;
    u32 dir;
    bg_step steps[7];
};

// Texts of the program.
constexpr u32 T_LEV2 = 0x0602D50Cu, T_LEV3 = 0x0602D538u, T_LEV4 = 0x0602D564u,
              T_LEV5 = 0x0602D59Cu, T_LEV6 = 0x0602D5C8u, T_LEV7 = 0x0602D5F4u,
              T_LEV8 = 0x0602D620u;
constexpr u32 T_CHR2A = 0x0602D500u, T_SCR2 = 0x0602D514u, T_CHR2B = 0x0602D520u,
              T_CHR3A = 0x0602D52Cu, T_CHR3B = 0x0602D540u, T_CHR3C = 0x0602D54Cu,
              T_CHR4A = 0x0602D558u, T_SCR4 = 0x0602D56Cu, T_CHR4B = 0x0602D578u,
              T_CHR4C = 0x0602D584u, T_CHR5A = 0x0602D590u, T_SCR5 = 0x0602D5A4u,
              T_CHR5B = 0x0602D5B0u, T_CHR6A = 0x0602D5BCu, T_CHR6B = 0x0602D5D0u,
              T_CHR6CA = 0x0602D5DCu, T_CHR7A = 0x0602D5E8u, T_CHR7AA = 0x0602D5FCu,
              T_CHR7BA = 0x0602D608u, T_SCR8 = 0x0602D614u, T_UNDERLAY = 0x0602D628u;

// Order matters within a row. The file loads and the plane step share the staging buffer, so an
// animation step must follow its own BG_LOAD_FILE before anything else is loaded. Layouts without
// a row, such as 0x1A, keep the defaults set by G_Level_LoadBackground.
constexpr bg_row k_bg_rows[] = {
    {0x2A,
     T_LEV2,
     {{BG_LOAD_FILE, T_CHR2A, 0, 0},
      {BG_ANIM_A, 0x2000, 0x25E0C980u, 1024},
      {BG_WAIT_STEP, 0, 0, 0},
      {BG_PLANE, T_SCR2, 0, 0},
      {BG_RAIN, 7200, 3600, 0}}},
    {0x2B,
     T_LEV2,
     {{BG_LOAD_FILE, T_CHR2B, 0, 0},
      {BG_ANIM_A, 0x2000, 0x25E0A740u, 1024},
      {BG_WAIT_STEP, 0, 0, 0},
      {BG_PLANE, T_SCR2, 0, 0}}},
    {0x2C, T_LEV2, {{BG_PLANE, T_SCR2, 0, 0}, {BG_RAIN, 10800, 7200, 0}}},
    {0x3A, T_LEV3, {{BG_LOAD_FILE, T_CHR3A, 0, 0}, {BG_ANIM_A, 0x1800, 0x25E0E280u, 1024}}},
    {0x3B, T_LEV3, {{BG_LOAD_FILE, T_CHR3B, 0, 0}, {BG_ANIM_A, 0x1800, 0x25E0AF80u, 1024}}},
    {0x3C, T_LEV3, {{BG_LOAD_FILE, T_CHR3C, 0, 0}, {BG_ANIM_A, 0x1800, 0x25E05940u, 1024}}},
    {0x4A,
     T_LEV4,
     {{BG_LOAD_FILE, T_CHR4A, 0, 0},
      {BG_ANIM_A, 0x7800, 0x25E0CF00u, 2560},
      {BG_WAIT_STEP, 0, 0, 0},
      {BG_PLANE, T_SCR4, 0, 0},
      {BG_NO_WEATHER, 160, 0, 0}}},
    {0x4B,
     T_LEV4,
     {{BG_LOAD_FILE, T_CHR4B, 0, 0},
      {BG_ANIM_A, 0x7800, 0x25E0AD40u, 2560},
      {BG_WAIT_STEP, 0, 0, 0},
      {BG_PLANE, T_SCR4, 0, 0},
      {BG_NO_WEATHER, 160, 0, 0}}},
    {0x4C,
     T_LEV4,
     {{BG_LOAD_FILE, T_CHR4C, 0, 0},
      {BG_ANIM_A, 0x7800, 0x25E01040u, 2304},
      {BG_WAIT_STEP, 0, 0, 0},
      {BG_PLANE, T_SCR4, 0, 0},
      {BG_NO_WEATHER, 160, 0, 0}}},
    {0x5A,
     T_LEV5,
     {{BG_SNOW, 0, 0, 0},
      {BG_LOAD_FILE, T_CHR5A, 0, 0},
      {BG_WAIT_JP, 30, 0, 0},
      {BG_ANIM_A, 0x7800, 0x25E0C980u, 2560},
      {BG_WAIT_STEP, 0, 0, 0},
      {BG_PLANE, T_SCR5, 0, 0}}},
    {0x5B,
     T_LEV5,
     {{BG_SNOW, 0, 0, 0},
      {BG_WAIT_STEP, 0, 0, 0},
      {BG_LOAD_FILE, T_CHR5B, 0, 0},
      {BG_ANIM_A, 0x7800, 0x25E06B80u, 1024},
      {BG_WAIT_STEP, 0, 0, 0},
      {BG_PLANE, T_SCR5, 0, 0}}},
    {0x5C, T_LEV5, {{BG_SNOW, 0, 0, 0}, {BG_WAIT_STEP, 0, 0, 0}, {BG_PLANE, T_SCR5, 0, 0}}},
    {0x6A,
     T_LEV6,
     {{BG_WAIT_STEP, 0, 0, 0},
      {BG_LOAD_FILE, T_CHR6A, 0, 0},
      {BG_ANIM_A, 0x7800, 0x25E0DD40u, 1024}}},
    {0x6B,
     T_LEV6,
     {{BG_WAIT_STEP, 0, 0, 0},
      {BG_LOAD_FILE, T_CHR6B, 0, 0},
      {BG_ANIM_A, 0x7800, 0x25E15980u, 1024}}},
    {0x6C,
     T_LEV6,
     {{BG_WAIT_STEP, 0, 0, 0}, {BG_LOAD_FILE, T_CHR6CA, 0, 0}, {BG_ANIM_B, 0x25E00040u, 0, 0}}},
    {0x7A,
     T_LEV7,
     {{BG_LOAD_FILE, T_CHR7A, 0, 0},
      {BG_ANIM_A, 0x7800, 0x25E0E0C0u, 1024},
      {BG_WAIT_STEP, 0, 0, 0},
      {BG_LOAD_FILE, T_CHR7AA, 0, 0},
      {BG_ANIM_B, 0x25E0E7C0u, 0, 0}}},
    {0x7B, T_LEV7, {{BG_LOAD_FILE, T_CHR7BA, 0, 0}, {BG_ANIM_B, 0x25E0C9C0u, 0, 0}}},
    {0x8A,
     T_LEV8,
     {{BG_PLANE, T_SCR8, 0, 0},
      {BG_NO_WEATHER, 130, 0, 0},
      {BG_WAIT_STEP, 0, 0, 0},
      {BG_UNDERLAY, T_UNDERLAY, 0, 0}}},
};

// Level and target are set to the same value, so the new blend holds at once with no difference
// left between them.
void set_blend(s32 level) {
    gv_wr(GV_blend_target, level);
    gv_wr(GV_blend_level, level);
}
// The weather driver's two frame counts and its two counters, as one 16-byte store.
void set_weather(s32 mode, s32 blend, s32 t1, s32 t2) {
    // Mode 1 is used for rain, 2 for snow, -1 for the rows with their own blend and no weather,
    // and 0 is the default before a row runs.
    gv_wr(GV_weather_mode, mode);
    set_blend(blend);
    gv_wr(GV_weather_total, t1);
    gv_wr(GV_weather_buildup, t2);
    gv_wr(GV_weather_ramp, 0);
    gv_wr(GV_weather_count, 0);
}

// Runs a background row; with cells_only only its cell settings (no load, copy, map or wait).
void run_bg_row(const bg_row &row, bool cells_only) {
    // The cells-only run serves an act that is still loaded: its art is in place, but the
    // animation and weather variables have to be set up again.
    for (const bg_step &s : row.steps) {
        switch (s.op) {
        case BG_END: return;
        case BG_LOAD_FILE:
            if (!cells_only) G_Cd_LoadFile(row.dir, s.a, GT_vdp_staging.addr);
            break;
        case BG_ANIM_A:
            if (!cells_only) G_Mem_Copy(GT_art_anim_frames.addr, GT_vdp_staging.addr, s.a);
            // Written in both kinds of run, because G_Level_LoadBackground has just zeroed the
            // length. Frame and request restart from zero with it.
            gv_wr(GV_art_anim_dest, s.b);
            gv_wr(GV_art_anim_length, s.c);
            gv_wr(GV_art_anim_frame, 0);
            gv_wr(GV_art_anim_request, 0);
            break;
        case BG_ANIM_B:
            if (!cells_only)
                G_Mem_Copy(GT_art_anim_frames_b.addr, GT_vdp_staging.addr, ANIM_B_BYTES);
            gv_wr(GV_art_anim_dest_b, s.a);
            gv_wr(GV_art_anim_length_b, ANIM_B_LENGTH);
            gv_wr(GV_art_anim_frame_b, 0);
            gv_wr(GV_art_anim_request_b, 0);
            break;
        case BG_WAIT_STEP:
            if (!cells_only) sys_wait_frames(BG_WAIT);
            break;
        case BG_WAIT_JP:
            if (!cells_only && port_region() == 2) sys_wait_frames(s.a);
            break;
        case BG_PLANE:
            // Map and cells come from one staged file, so both must be used before another load
            // replaces it.
            if (cells_only) break;
            G_Cd_LoadFile(row.dir, s.a, GT_vdp_staging.addr);
            G_Mem_Copy(BG_PLANE_VRAM, BG_PLANE_CELLS, BG_PLANE_CELL_BYTES);
            G_Bg_BuildMap(GT_vdp_staging.addr);
            break;
        case BG_RAIN: set_weather(1, 128, static_cast<s32>(s.a), static_cast<s32>(s.b)); break;
        case BG_SNOW: set_weather(2, 160, 6000000, 6003600); break;
        case BG_NO_WEATHER:
            gv_wr(GV_weather_mode, -1);
            set_blend(static_cast<s32>(s.a));
            break;
        case BG_UNDERLAY:
            // The same file form as a plane, but its cells go to the second character area and its
            // map to the underlay.
            if (cells_only) break;
            G_Cd_LoadFile(row.dir, s.a, GT_vdp_staging.addr);
            G_Mem_Copy(BGE_VRAM_CHARS_2, BG_PLANE_CELLS, BG_PLANE_CELL_BYTES);
            G_Bg_BuildUnderlayMap(GT_vdp_staging.addr);
            break;
        }
    }
}

// A null result is normal and means the layout has no background steps; callers test for it.
const bg_row *bg_row_of(u16 layout) {
    for (const bg_row &r : k_bg_rows)
        if (r.layout == layout) return &r;
    return nullptr;
}

// Always false in region 0, which therefore loads its background in full each time.
bool act_still_loaded(void) {
    return port_region() != 0 && port_level_loaded() == static_cast<int>(gv_rd(GV_map_layout));
}

// Overlay sprite files.
constexpr u32 T_OVLSPRS = 0x0700007Cu;
constexpr u32 T_BRDGESPR = 0x07000084u, T_WATER = 0x07000094u, T_WATRBLOK = 0x070000A0u,
              T_RAIN = 0x070000B0u, T_SNOW = 0x070000BCu;
// "at" is an offset from vram_image_base, and a wait of 0 means no pause after the copy.
struct ovl_file {
    u32 name, bytes, at, wait;
};
// The three blocks lie end to end: 0x20000 + 0x2000 = 0x22000, and 0x22000 + 0x2280 = 0x24280.
// Making one of the first two larger would overwrite its neighbour.
constexpr ovl_file k_ovl_bridges[] = {{T_BRDGESPR, 0x2280, 0x22000, 15},
                                      {T_WATER, 0x2000, 0x20000, 15},
                                      {T_WATRBLOK, 0x3C00, 0x24280, 15}};
// Rain and snow use the same place as the water art above; a layout selects only one of these
// lists, so they do not meet.
constexpr ovl_file k_ovl_rain[] = {{T_RAIN, 0x10C0, 0x20000, 0}};
constexpr ovl_file k_ovl_snow[] = {{T_SNOW, 0x10C0, 0x20000, 0}};

// Panel files by file zone 1..8.
constexpr u32 T_PANEL = 0x07000030u;
constexpr u32 k_panel_files[8] = {0x07000038u, 0x07000044u, 0x0700004Cu, 0x07000054u,
                                  0x0700005Cu, 0x07000064u, 0x0700006Cu, 0x07000074u};
constexpr u32 PANEL_LOAD = 0x060BDDE0u;

} // namespace

// Sets neutral weather, blend and animation values first, then lets the layout's row change them.
// For a newly loaded act this must run before G_Level_LoadOverlaySprites, which records the layout
// as loaded and would turn this into a cells-only run.
void G_Level_LoadBackground(void) {
    const s32 region = port_region();
    if (region == 0) G_Bg_ClearMaps();
    gv_wr(GV_weather_mode, 0);
    set_blend(255);
    // Zero lengths stay in force for layouts whose row has no animation step, so values from the
    // previous act do not carry over.
    gv_wr(GV_art_anim_length, 0);
    gv_wr(GV_art_anim_length_b, 0);
    const u16 layout = gv_rd(GV_map_layout);
    const bg_row *row = bg_row_of(layout);
    if (region != 0) {
        // The final layout is excluded because its row is mainly a plane and an underlay, which a
        // cells-only run skips; it is loaded in full each time.
        if (act_still_loaded() && layout != LAYOUT_FINAL) {
            if (row) run_bg_row(*row, true);
            return;
        }
        G_Bg_ClearMaps();
    }
    if (row) run_bg_row(*row, false);
}

void G_Level_LoadOverlaySprites(void) {
    // From here on, G_Level_LoadAssets and G_Level_LoadBackground treat this layout as present, so
    // the call belongs after both of them.
    if (port_region() != 0) port_set_level_loaded(gv_rd(GV_map_layout));
    const u16 layout = gv_rd(GV_map_layout);
    const ovl_file *files = nullptr;
    u32 count = 0;
    if (layout == 0x1A || layout == 0x1B) {
        files = k_ovl_bridges;
        count = 3;
    } else if (layout >= 0x2A && layout <= 0x2C) {
        files = k_ovl_rain;
        count = 1;
    } else if (layout >= 0x5A && layout <= 0x5C) {
        files = k_ovl_snow;
        count = 1;
    }
    // With no matching layout the count is 0 and nothing is loaded. Each file passes through the
    // staging buffer, so it is copied out before the next load.
    for (u32 i = 0; i < count; i++) {
        G_Cd_LoadFile(T_OVLSPRS, files[i].name, GT_vdp_staging.addr);
        G_Mem_Copy(gv_rd(GV_vram_image_base) + files[i].at, GT_vdp_staging.addr, files[i].bytes);
        if (files[i].wait) sys_wait_frames(files[i].wait);
    }
}

// The panel file holds 0x2300 bytes shared by the zone's acts, then one 0x300 block per act
// letter. Layout 0x2B takes the second file and, for letter B, the block at 0x2300 + 0x300 =
// 0x2600.
void G_Level_LoadPanelArt(void) {
    const u16 layout = gv_rd(GV_map_layout);
    const u32 zone = layout >> 4, letter = layout & 0xF;
    // Unlike the console, a layout outside the eight file zones loads no panel (its table has
    // no entry there).
    if (zone < 1 || zone > 8) {
        v3d_warn_once("level-panel", "game: no panel art for layout 0x%X", layout);
        return;
    }
    G_Cd_LoadFile(T_PANEL, k_panel_files[zone - 1], PANEL_LOAD);
    const u32 vib = gv_rd(GV_vram_image_base);
    G_Mem_Copy(vib + 0x18000, PANEL_LOAD, 0x2000);
    G_Mem_Copy(vib + 0x1C000, PANEL_LOAD + 0x2000, 0x300);
    // A low digit outside A to C has no block of its own, so the act's part of the panel is left
    // as it was.
    if (letter >= 0xA && letter <= 0xC)
        G_Mem_Copy(vib + 0x1C300, PANEL_LOAD + 0x2300 + 0x300 * (letter - 0xA), 0x300);
}
