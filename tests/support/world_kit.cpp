// The world test kit (see world_kit.h).
#include "tests/support/world_kit.h"
#include "tests/support/test_util.h"

#include "game/runtime/runtime.h"
#include "game/zones/zones.h"
#include "game/program/program.h"
#include "game/runtime/port_calls.h"
#include "game/program/xlat_table.h"
#include "game/objects/objects.h"
#include "game/world/world.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "game/program/program_restore.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"
#include "game/records/boss_rec.h"
#include "game/records/obj_desc.h"
#include "game/records/obj_slot.h"
#include "game/world/sprite_table.h"
#include "host/regs.h"
#include "host/xlat.h"
#include "pelmora/pel_hooks.h"
#include "port/port_hooks.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// Builds a small synthetic game world in the memory image, runs the game's own routines on it and
// reads back hashes, command counts or records. wk_reset comes first: it clears memory and
// restarts the two cursors from which wk_type and wk_anim take space, and wk_player and
// wk_playable call it themselves. Helpers then lay down map cells, object slots, rings, birds and
// the hero's data. The slope and hero tables also stay in host copies, from which wk_player_floor
// works out heights without calling the game. Arguments reach some routines through fixed register
// cells, set just before the call.
constexpr u32 SINE_ENTRIES = 1280;
constexpr u32 SHAPE_RECORDS = 5;
constexpr u32 PROFILES = 4;
constexpr u32 PROFILE_WORDS = 32;
constexpr u32 ACT_START_IMAGE = 0x060A5D38u;
constexpr u32 ACT_START_IMAGE_SIZE = 9014;
constexpr u32 HEIGHT_MAP_SIZE = 0x8000;

u32 s_gfx_next;  // next free byte of the GFX image
u32 s_anim_next; // next free byte of the kit's animation area
wk_slope_tables s_slopes;

void put16(u32 a, u32 v) {
    mem_w16(a, static_cast<u16>(v));
}

// A shape finds its byte offset in T0, which names a record of three words in T1: two profile
// offsets into T2 and a height. Shape 7 gives 7 mod 5 = 2, so T0 holds 12 and the record is {0,
// 128, 8}: profile 0 along one axis, profile 2 (128 / 64 bytes) along the other, and 8 added.
void build_slopes(void) {
    s_slopes.t0.assign(256, 0);
    for (u32 s = 0; s < 256; s++) s_slopes.t0[s] = static_cast<s16>(6 * (s % SHAPE_RECORDS));
    // A-base, B-base (byte offsets of a profile in T2), height added.
    s_slopes.t1 = {0, 0, 0, 64, 0, 0, 0, 128, 8, 192, 64, -8, 128, 192, 16};
    s_slopes.t2.assign(PROFILES * PROFILE_WORDS, 0);
    for (u32 i = 0; i < PROFILE_WORDS; i++) {
        s_slopes.t2[PROFILE_WORDS + i] = static_cast<s16>(4 * i);
        s_slopes.t2[2 * PROFILE_WORDS + i] = static_cast<s16>(4 * (31 - i));
        // The cast to signed comes before the subtraction, so the profile runs from -18 (at i = 0)
        // to 18 (at i = 6, 36 mod 37) without wrapping.
        s_slopes.t2[3 * PROFILE_WORDS + i] = static_cast<s16>(static_cast<s32>(i * i % 37) - 18);
    }
    for (u32 i = 0; i < s_slopes.t0.size(); i++) put16(WK_SLOPE_T0 + 2 * i, s_slopes.t0[i]);
    for (u32 i = 0; i < s_slopes.t1.size(); i++) put16(WK_SLOPE_T1 + 2 * i, s_slopes.t1[i]);
    for (u32 i = 0; i < s_slopes.t2.size(); i++) put16(WK_SLOPE_T2 + 2 * i, s_slopes.t2[i]);
    mem_w32(gt_at(GT_slope_table_ptrs, 0), WK_SLOPE_T0);
    mem_w32(gt_at(GT_slope_table_ptrs, 1), WK_SLOPE_T1);
    mem_w32(gt_at(GT_slope_table_ptrs, 2), WK_SLOPE_T2);
}

// Hands out space from a cursor that moves on in steps of four bytes, so a request for 6 takes 8
// and each block starts aligned if the cursor did. Nothing is given back until wk_reset; running
// past the end of the image is fatal.
u32 gfx_take(u32 n) {
    const u32 a = s_gfx_next;
    s_gfx_next += (n + 3) & ~3u;
    if (s_gfx_next > WK_GFX_END) v3d_fatal("world kit: the GFX image is full");
    return a;
}

// The result is 1 or 0 so that wk_write_files can combine several with &=. A folder that could not
// be made shows up here as a stream that failed to open.
int write_file(const std::filesystem::path &p, const std::vector<u8> &bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    return f.good() ? 1 : 0;
}

std::vector<u8> image_bytes(u32 a, u32 n) {
    std::vector<u8> v(n);
    mem_read(v.data(), a, n);
    return v;
}

} // namespace

// Brings the image to a known state. The order matters: memory is cleared, then the program's data
// restored, and the kit's own tables and pointers are written last, since the earlier steps would
// overwrite them. Whatever a test built before this call is lost.
void wk_reset(u32 seed) {
    mem_init();
    mem_reset_for_test();
    init_data_restore();
    v3d_warn_reset();
    xlat_reset_for_test();
    xlat_install_game_table();
    xlat_reset_stack();
    frame_reset_for_test();
    port_calls_reset_for_test();
    port_hooks_reset_for_test();
    port_hooks_install();
    pel_hooks_install();
    obj_dispatch_resolve();
    reg_set_l(REG_CELLS_SP, gv_rd(GV_game_stack_top));
    mem_w32(GV_spe_vram.addr, 0x25C00000u);
    gv_wr(GV_vram_image_base, 0x25C10000u);

    // The random table depends on the seed alone, so a run can be repeated exactly. Bits 16 to 23
    // of the generator are taken because the low bits of such a generator repeat after short
    // cycles.
    u32 r = seed * 2654435761u + 12345u;
    for (u32 i = 0; i < GT_random_table.count; i++) {
        r = r * 1103515245u + 12345u;
        mem_w8(GT_random_table.addr + i, static_cast<u8>(r >> 16));
    }
    gv_wr(GV_random_cursor, GT_random_table.addr);

    // A full turn is 1024 entries with a peak of 16384 at entry 256. The table holds five quarters
    // of a turn so that a cosine can be read 256 entries further on, even for the last angle,
    // without wrapping the index.
    for (u32 i = 0; i < SINE_ENTRIES; i++)
        put16(WK_SINE + 2 * i, static_cast<u32>(static_cast<s32>(
                                   std::lround(16384.0 * std::sin(i * M_PI / 512.0)))));
    // Each shape byte is four two-bit fields, and the height is twice their sum: 0xE4 has 3, 2, 1
    // and 0, giving 12. The range is 0 to 24.
    for (u32 s = 0; s < 256; s++)
        mem_w8(WK_SHAPE_HEIGHTS + s,
               static_cast<u8>(2 * ((s >> 6) + ((s >> 4) & 3) + ((s >> 2) & 3) + (s & 3))));
    // The long that names the table is the program's own: the kit sets it to its table.
    gv_wr(GV_shape_height_ptr, WK_SHAPE_HEIGHTS);
    // Sixteen headings of 0x80 make up a full turn of 0x800; the last entry is 0x780.
    for (u32 k = 0; k < 16; k++) put16(WK_DIRECTIONS + 2 * k, 0x80 * k);
    build_slopes();

    gv_wr(GV_obj_type_table_ptr, WK_GFX);
    s_gfx_next = WK_GFX_DESCS;
    s_anim_next = WK_ANIM_AREA;
}

// Builds a type's descriptor in the GFX image and enters it in the type table. The descriptor with
// its frame table comes first, then one block per frame, so the table is filled in as each block
// gets its address. Calling it again for a code repoints the entry and leaves the old descriptor's
// space used.
u32 wk_type(u16 code, const wk_desc &desc) {
    const u32 n = static_cast<u32>(desc.frames.size());
    const u32 d = gfx_take(OBJ_DESC_HEADER_SIZE + 4 * n);
    put16(d + OBJ_DESC_KEEP_X, desc.keep_x);
    put16(d + OBJ_DESC_KEEP_Y, desc.keep_y);
    put16(d + OBJ_DESC_PROJ_X, static_cast<u16>(desc.proj_x));
    put16(d + OBJ_DESC_PROJ_Y, static_cast<u16>(desc.proj_y));
    put16(d + OBJ_DESC_VIEW_X, static_cast<u16>(desc.view_x));
    put16(d + OBJ_DESC_VIEW_W, desc.view_w);
    put16(d + OBJ_DESC_VIEW_Y, static_cast<u16>(desc.view_y));
    put16(d + OBJ_DESC_VIEW_H, desc.view_h);
    for (u32 f = 0; f < n; f++) {
        const wk_frame &fr = desc.frames[f];
        const u32 pieces = static_cast<u32>(fr.pieces.size());
        // The art's two words, the record, then the art itself.
        const u32 block = gfx_take(4 + 2 + SPRITE_PIECE_SIZE * pieces + 2u * fr.art_words);
        const u32 rec = block + 4;
        const u32 art = (rec + 2 + SPRITE_PIECE_SIZE * pieces + 1) & ~1u;
        // The word pair before the record gives the distance from record to art and the art's
        // length, so the art can be found from the record address alone.
        put16(block, art - rec);
        put16(block + 2, fr.art_words);
        // The count is stored less one; the test keeps an empty list from wrapping to 0xFFFF.
        put16(rec + OBJ_FRAME_PIECES, pieces ? pieces - 1 : 0);
        for (u32 p = 0; p < pieces; p++) {
            const wk_piece &pc = fr.pieces[p];
            const u32 a = rec + OBJ_FRAME_FIRST_PIECE + SPRITE_PIECE_SIZE * p;
            mem_w8(a + SPRITE_PIECE_STEP_X, static_cast<u8>(pc.step_x));
            mem_w8(a + SPRITE_PIECE_STEP_X_MIRROR, static_cast<u8>(pc.step_x_mirror));
            put16(a + SPRITE_PIECE_STEP_Y, static_cast<u16>(pc.step_y));
            mem_w8(a + SPRITE_PIECE_CELLS, pc.cells);
            mem_w8(a + SPRITE_PIECE_TILE_STEP, pc.tile_step);
        }
        // Each word mixes type, frame and position so that misplaced art can be recognised: type
        // 40, frame 1, word 2 is 0x2812.
        for (u32 w = 0; w < fr.art_words; w++) put16(art + 2 * w, (code << 8) ^ (f << 4) ^ w);
        // Frame offsets count from the start of the frame table, not from the descriptor;
        // wk_frame_record adds the same base back.
        mem_w32(d + OBJ_DESC_FRAMES + 4 * f, rec - (d + OBJ_DESC_FRAMES));
    }
    // The code is itself a byte offset into a table of longs, so code 40 is the entry with index
    // 10.
    mem_w32(WK_GFX + code, d);
    return d;
}

u32 wk_frame_record(u32 desc, u32 f) {
    return desc + OBJ_DESC_FRAMES + mem_r32(desc + OBJ_DESC_FRAMES + 4 * f);
}

// Writes an animation table where the cell points, or takes new space and sets the cell when it
// holds 0. A table rewritten in place must not be longer than the one first stored there, or it
// runs into the next. Callers that want fresh space clear the cell beforehand.
u32 wk_anim(u32 ptr_cell, const std::vector<u16> &words) {
    u32 t = mem_r32(ptr_cell);
    if (t == 0) {
        t = s_anim_next;
        s_anim_next += 2 * static_cast<u32>(words.size()) + 2;
        mem_w32(ptr_cell, t);
    }
    for (u32 i = 0; i < words.size(); i++) put16(t + 2 * i, words[i]);
    return t;
}

// Clears the whole slot before filling it, so anything not given in the wk_obj is 0. Fields a
// caller sets directly, such as the descriptor or an item parameter, must therefore be written
// after this call.
u32 wk_slot(u32 k, const wk_obj &o) {
    const u32 s = gt_at(GT_obj_slot, k);
    mem_fill(s, 0, OBJ_SLOT_SIZE);
    put16(s + OBJ_SLOT_DEPTH, static_cast<u16>(o.depth));
    mem_w8(s + OBJ_SLOT_EXTENT_A, o.extent_a);
    mem_w8(s + OBJ_SLOT_EXTENT_B, o.extent_b);
    mem_w32(s + OBJ_SLOT_X, static_cast<u32>(o.x));
    mem_w32(s + OBJ_SLOT_Z, static_cast<u32>(o.z));
    mem_w32(s + OBJ_SLOT_Y, static_cast<u32>(o.y));
    put16(s + OBJ_SLOT_ATTR, o.attr);
    mem_w8(s + OBJ_SLOT_CLASS, static_cast<u8>(o.cls));
    // The shown frame starts at 0xFFFF, which differs from each wanted frame except -1.
    put16(s + OBJ_SLOT_FRAME_SHOWN, 0xFFFF);
    put16(s + OBJ_SLOT_FRAME_WANTED, static_cast<u16>(o.frame_wanted));
    put16(s + OBJ_SLOT_ANIM_POS, o.anim_pos);
    mem_w8(s + OBJ_SLOT_ANIM_RELOAD, o.reload);
    mem_w8(s + OBJ_SLOT_ANIM_TIMER, static_cast<u8>(o.timer));
    put16(s + OBJ_SLOT_TYPE, o.type);
    for (u32 i = 0; i < 6; i++) put16(s + OBJ_SLOT_PARAMS + 2 * i, o.params[i]);
    return s;
}

// The map is 128 by 128 words, 256 bytes a row, with the height in the high byte and the shape in
// the low one. Coordinates wrap, so column 130 is column 2.
void wk_floor(u32 cx, u32 cy, u8 height, u8 shape) {
    put16(GT_height_map.addr + 256 * (cy & 127) + 2 * (cx & 127), (height << 8) | shape);
}

// One bit a cell, 16 bytes a row, lowest bit first: column 10 is bit 2 of byte 1. The byte is read
// back and changed, which leaves its seven neighbours as they were.
void wk_behind(u32 cx, u32 cy, int on) {
    const u32 a = GT_draw_behind_bits.addr + 16 * (cy & 127) + ((cx & 127) >> 3);
    const u8 bit = static_cast<u8>(1u << (cx & 7));
    mem_w8(a, static_cast<u8>(on ? mem_r8(a) | bit : mem_r8(a) & ~bit));
}

void wk_camera(u16 x, u16 y) {
    put16(GT_camera_rec.addr, x);
    put16(GT_camera_rec.addr + 2, y);
    // The camera step aims there and may go anywhere at once (a target X of 0 means none).
    put16(gt_at(GT_camera_target, 0), x);
    put16(gt_at(GT_camera_target, 1), y);
    put16(gt_at(GT_camera_limits, 0), 0x7FFF);
    put16(gt_at(GT_camera_limits, 1), 0x7FFF);
    // As signed words these are -32768 and 32767, the widest bounds a 16-bit camera position can
    // have.
    put16(gt_at(GT_camera_bounds, 0), 0x8000);
    put16(gt_at(GT_camera_bounds, 1), 0x8000);
    put16(gt_at(GT_camera_bounds, 2), 0x7FFF);
    put16(gt_at(GT_camera_bounds, 3), 0x7FFF);
}

const wk_slope_tables &wk_slopes(void) {
    return s_slopes;
}

u32 wk_gfx_next(void) {
    return s_gfx_next;
}

// Moves the allocation cursor forward to an even address, leaving a gap; going back would hand out
// space already in use. The end itself is accepted, but the next block taken there is fatal.
void wk_gfx_skip_to(u32 addr) {
    if (addr < s_gfx_next || addr > WK_GFX_END || (addr & 1))
        v3d_fatal("world kit: the GFX image cannot move to 0x%08X", addr);
    s_gfx_next = addr;
}

u32 wk_anim_next(void) {
    return s_anim_next;
}

// Writes one act's three files from the present image, so the world must be built first. INI and
// MAP get the same bytes: the height map followed by the act's start data. Returns 1 when the
// three writes succeed; a failure does not stop the later ones.
int wk_write_files(const std::string &dir, int zone, char act) {
    namespace fs = std::filesystem;
    char lev[8], name[16];
    std::snprintf(lev, sizeof lev, "LEV%d", zone);
    const fs::path d = fs::path(dir) / lev;
    std::error_code ec;
    fs::create_directories(d, ec);
    std::vector<u8> ini = image_bytes(GT_height_map.addr, HEIGHT_MAP_SIZE);
    const std::vector<u8> start = image_bytes(ACT_START_IMAGE, ACT_START_IMAGE_SIZE);
    ini.insert(ini.end(), start.begin(), start.end());
    int ok = 1;
    std::snprintf(name, sizeof name, "INI%d%c.BIN", zone, act);
    ok &= write_file(d / name, ini);
    std::snprintf(name, sizeof name, "MAP%d%c.BIN", zone, act);
    ok &= write_file(d / name, ini);
    std::snprintf(name, sizeof name, "GFX%d%c.BIN", zone, act);
    // The GFX file ends at the allocation cursor, so it holds just the part in use, including the
    // type table at its start.
    ok &= write_file(d / name, image_bytes(WK_GFX, s_gfx_next - WK_GFX));
    return ok;
}

std::vector<wk_region> wk_default_regions(void) {
    return {{GT_obj_slot.addr, GT_obj_slot.count * GT_obj_slot.size},
            {GT_move_surface.addr, GT_move_surface.count * GT_move_surface.size},
            {GT_effect_sprite.addr, GT_effect_sprite.count * GT_effect_sprite.size}};
}

// Runs whole game frames with one fixed pad value and returns a hash after each, so that two runs
// can be compared to find the first frame that differs. The forced input is renewed before every
// frame.
std::vector<u64> wk_run(u32 frames, u16 pad, const std::vector<wk_region> &regions) {
    std::vector<u64> hashes;
    for (u32 f = 0; f < frames; f++) {
        gv_wr(GV_forced_input, pad);
        gv_wr(GV_forced_input_frames, 2);
        G_VInt_GameFrame();
        // What the object sprite building leaves in each slot it drew: the world projection
        // in place of the camera-relative position marked with bit 15.
        for (u32 k = 0; k < OBJ_SLOT_COUNT; k++) {
            const u32 s = gt_at(GT_obj_slot, k);
            // Slots without bit 15 in the screen X were not drawn in this frame and are left
            // alone.
            if (!(mem_r16(s + OBJ_SLOT_SCREEN_X) & 0x8000)) continue;
            const s16 z = mem_rs16(s + OBJ_SLOT_Z);
            if (z < 0) mem_w16(s + OBJ_SLOT_Z, static_cast<u16>(-z)); // a depth-bias request
            // The routine takes its slot from this register cell, so the cell is set anew for each
            // one.
            reg_set_l(0x060A809Cu, s);
            G_World_ToScreen();
        }
        G_Kor_FlushVDPQueue();
        u64 h = TU_FNV64_SEED;
        // The hash carries on from region to region, so the same regions in another order give
        // another value.
        for (const wk_region &r : regions) h = tu_fnv_mem(h, r.addr, r.len);
        hashes.push_back(h);
    }
    return hashes;
}

// --- The sprite table's depth order ---------------------------------------------------------

u32 wk_ref_record(u16 ref) {
    // Bits 14 and 15 choose the table and bits 1 to 13 are the byte offset within it: 0x8060 is
    // offset 0x60 in the object slots. Bit 0 is tested first and means the hero's record whatever
    // the other bits say.
    static const u32 bases[4] = {GT_ring_column_index.addr, GT_bird_records.addr, GT_obj_slot.addr,
                                 GT_sprobj.addr};
    if (ref & 1) return GT_player_rec.addr;
    return bases[(ref >> 14) & 3] + (ref & 0x3FFEu);
}

// Sets up one sorting case: depths in the records' first words, the old draw order, and the list
// of new entries with its end in a register cell.
void wk_records(const std::vector<wk_drawn> &records, const std::vector<u16> &previous,
                const std::vector<wk_depth_entry> &fresh) {
    for (const wk_drawn &r : records) put16(wk_ref_record(r.ref), static_cast<u16>(r.depth));
    const u32 order = gv_rd(GV_draw_order_ptr);
    for (u32 i = 0; i < previous.size(); i++) put16(order + 2 * i, previous[i]);
    // The index of the last entry is stored, not the count. An empty order wraps to 0xFFFF, which
    // wk_draw_order reads as -1 and so returns nothing.
    gv_wr(GV_draw_order_last, static_cast<u16>(previous.size() - 1));
    for (u32 i = 0; i < fresh.size(); i++) {
        put16(GT_depth_list.addr + 4 * i, fresh[i].ref);
        put16(GT_depth_list.addr + 4 * i + 2, static_cast<u16>(fresh[i].key));
    }
    reg_set_l(0x060A8088u, GT_depth_list.addr + 4 * static_cast<u32>(fresh.size()));
}

std::vector<u16> wk_draw_order(void) {
    std::vector<u16> v;
    const s16 last = static_cast<s16>(gv_rd(GV_draw_order_last));
    for (s32 i = 0; i <= last; i++) v.push_back(mem_r16(gv_rd(GV_draw_order_ptr) + 2 * i));
    return v;
}

// Merges new entries into the old order while making one exchange pass over it. With old depths 50
// and 30 and a new key of 40, the 50 is held and sent out, then the 40, then the 30. It is a
// single pass and not a full sort: old depths 10, 20, 30 come out as 20, 30, 10, and a further
// frame's pass would move them again.
std::vector<u16> ref_draw_order(const std::vector<wk_drawn> &records,
                                const std::vector<u16> &previous,
                                std::vector<wk_depth_entry> fresh) {
    auto depth = [&](u16 ref) -> s16 {
        for (const wk_drawn &r : records)
            if (r.ref == ref) return r.depth;
        // A reference with no record counts as negative and so drops out of the order.
        return -1;
    };
    // Nearest first; equal keys keep their order.
    std::stable_sort(
        fresh.begin(), fresh.end(),
        [](const wk_depth_entry &a, const wk_depth_entry &b) { return a.key > b.key; });
    std::vector<u16> out;
    size_t p = 0, n = 0;
    // The first record of the old order with a positive depth is held.
    while (p < previous.size() && depth(previous[p]) <= 0) p++;
    // With no old record left to hold, the result is just the sorted new entries.
    if (p == previous.size()) {
        for (const wk_depth_entry &e : fresh) out.push_back(e.ref);
    } else {
        u16 held = previous[p++];
        // New entries go in before the first old record they are at least as near as; the
        // held record goes on past old records that are now nearer than it.
        for (; p < previous.size() && n < fresh.size(); p++) {
            const u16 b = previous[p];
            // Negative depths are dropped here, while a depth of 0 stays; the search for the first
            // held record above passes over 0 as well.
            if (depth(b) < 0) continue;
            u16 next = held;
            // The comparison is strict, so of two equal depths the held record goes out first and
            // old neighbours keep their order.
            if (depth(b) > depth(held))
                next = b;
            else
                held = b;
            while (n < fresh.size() && fresh[n].key >= depth(next)) out.push_back(fresh[n++].ref);
            out.push_back(next);
        }
        // New entries are left over after the old order ran out: those at least as near as the
        // held record go before it, the rest after it.
        if (n < fresh.size()) {
            while (n < fresh.size() && fresh[n].key >= depth(held)) out.push_back(fresh[n++].ref);
            out.push_back(held);
            while (n < fresh.size()) out.push_back(fresh[n++].ref);
        } else {
            // No new entries are left, so this finishes the same exchange pass over the remaining
            // old records. When both lists end together it does nothing and the held record is
            // sent out below.
            for (; p < previous.size(); p++) {
                const u16 b = previous[p];
                if (depth(b) < 0) continue;
                if (depth(b) > depth(held)) {
                    out.push_back(b);
                } else {
                    out.push_back(held);
                    held = b;
                }
            }
            out.push_back(held);
        }
    }
    // The result is cut to 128 entries, which drops the ones at the end, after the merge is
    // complete.
    if (out.size() > 128) out.resize(128);
    return out;
}

// --- The hero ------------------------------------------------------------------------------

namespace {

wk_player_tables s_plr;

// Fills the host copy first and then writes the image from it, so both hold the same values. It
// must follow wk_reset and come before G_Player_InitVars, as wk_player does it.
void build_player_tables(void) {
    s_plr.pad_dirs.assign(16, 0);
    // Up, down, left, right are bits 0 to 3, clear when held; the facing that moves the hero
    // that way (forward is (-sin, cos) of the facing), 0 for none or opposite pairs.
    for (u32 d = 0; d < 16; d++) {
        const int up = !(d & 1), down = !(d & 2), left = !(d & 4), right = !(d & 8);
        const int dx = right - left, dy = down - up;
        if (!dx && !dy) continue;
        const double turn = std::atan2(-dx, dy) / (2 * M_PI);
        // A turn is 2048 steps, and the mask wraps negative angles and clears bit 0. Right alone
        // gives atan2(-1, 0), a quarter turn back, so -512 becomes 0x600. Down alone gives 0, the
        // same value as no direction.
        s_plr.pad_dirs[d] = static_cast<u16>(std::lround(turn * 2048) & 0x7FE);
    }
    s_plr.launch.clear();
    for (u32 e = 0; e < 8; e++) {
        const double a = e * M_PI / 4.0;
        // Along the facing's forward direction (-sin, cos).
        s_plr.launch.push_back(static_cast<s16>(std::lround(-0x4000 * std::sin(a))));
        s_plr.launch.push_back(static_cast<s16>(std::lround(0x4000 * std::cos(a))));
    }
    s_plr.orient.assign(256, 0);
    // This bit picks the diagonal that splits a cell in two: when set, wk_player_floor divides it
    // along x + y = 31, otherwise along y = x. Shape 0 has it clear and shape 1 set.
    for (u32 s = 0; s < 256; s++) s_plr.orient[s] = static_cast<u8>((s * 7 >> 2) & 1);
    // Records at 6 x (shape mod 5): flat, then four slopes of different strength.
    s_plr.push = {0,      0,      0x5000, 0x0100, 0,       0x5000, 0,     -0x1800,
                  0x4800, 0x2000, 0x0800, 0x5000, -0x0400, 0x1200, 0x5400};
    for (u32 i = 0; i < 16; i++) put16(WK_PLR_PAD_DIRS + 2 * i, s_plr.pad_dirs[i]);
    for (u32 i = 0; i < 16; i++) put16(WK_PLR_LAUNCH + 2 * i, static_cast<u16>(s_plr.launch[i]));
    for (u32 i = 0; i < SINE_ENTRIES; i++)
        put16(WK_PLR_SINE + 2 * i, static_cast<u32>(static_cast<s32>(
                                       std::lround(32767.0 * std::sin(i * M_PI / 512.0)))));
    for (u32 s = 0; s < 256; s++) mem_w8(WK_PLR_ORIENT + s, s_plr.orient[s]);
    for (u32 i = 0; i < s_plr.push.size(); i++)
        put16(WK_PLR_PUSH + 2 * i, static_cast<u16>(s_plr.push[i]));
    gv_wr(GV_pad_dir_table_ptr, WK_PLR_PAD_DIRS);
    gv_wr(GV_launch_table_ptr, WK_PLR_LAUNCH);
    gv_wr(GV_sine_table_ptr, WK_PLR_SINE);
    // The fourth pointer of the same list whose first three build_slopes fills.
    mem_w32(gt_at(GT_slope_table_ptrs, 3), WK_PLR_ORIENT);
    gv_wr(GV_slope_push_ptr, WK_PLR_PUSH);
    gv_wr(GV_player_path_block_ptr, WK_PLR_PATHS);
}

} // namespace

const wk_player_tables &wk_player_data(void) {
    return s_plr;
}

void wk_map_fill(u16 word) {
    for (u32 i = 0; i < GT_height_map.count; i++) put16(GT_height_map.addr + 2 * i, word);
}

// Both corners are included. Later rectangles overwrite earlier ones, so callers draw the ground
// first and cut into it afterwards.
void wk_map_rect(u32 cx0, u32 cy0, u32 cx1, u32 cy1, u16 word) {
    for (u32 cy = cy0; cy <= cy1; cy++)
        for (u32 cx = cx0; cx <= cx1; cx++)
            wk_floor(cx, cy, static_cast<u8>(word >> 8), static_cast<u8>(word));
}

// A test course along X, one height step being 8 units: ground at 32, a ramp of four columns from
// 40 to 64, then a plateau at 80. The plateau is cut by a one-column trench at 0, crossed by a
// single cell on row 12, and by a two-column dip at 8. The cuts depend on being drawn after the
// plateau.
void wk_map_course(void) {
    wk_map_fill(0);
    wk_map_rect(8, 8, 11, 23, 0x0400);
    for (u32 cx = 12; cx < 16; cx++) wk_map_rect(cx, 8, cx, 23, static_cast<u16>((cx - 7) << 8));
    wk_map_rect(16, 8, 23, 23, 0x0A00);
    wk_map_rect(18, 8, 18, 23, 0);
    wk_floor(18, 12, 0x0A, 0);
    wk_map_rect(20, 8, 21, 23, 0x0100);
}

u16 wk_pr16(u32 field) {
    return mem_r16(GT_player_rec.addr + field);
}
s16 wk_prs16(u32 field) {
    return mem_rs16(GT_player_rec.addr + field);
}
u32 wk_pr32(u32 field) {
    return mem_r32(GT_player_rec.addr + field);
}
s32 wk_prs32(u32 field) {
    return mem_rs32(GT_player_rec.addr + field);
}
void wk_pw16(u32 field, u32 v) {
    mem_w16(GT_player_rec.addr + field, static_cast<u16>(v));
}
void wk_pw32(u32 field, u32 v) {
    mem_w32(GT_player_rec.addr + field, v);
}

// Starts from wk_reset, so anything a test adds must come after this call. The map is level at
// height 4 (32 units) and the hero stands on it at rest with no button held.
void wk_player(s16 x, s16 y, u16 facing, u32 seed) {
    wk_reset(seed);
    build_player_tables();
    wk_map_fill(0x0400);
    G_Player_InitVars();
    const u32 p = GT_player_rec.addr;
    put16(p + 8, static_cast<u16>(x));
    put16(p + 10, 0);
    put16(p + 16, static_cast<u16>(y));
    put16(p + 18, 0);
    put16(p + 52, facing);
    // The byte offset of the hero's map cell: at (176, 176) both coordinates round down to 160,
    // giving 160 / 16 + 160 * 8 = 1290, which is row 5, column 5. The mask keeps it within the
    // 0x8000-byte map.
    put16(p + 142, static_cast<u16>(((static_cast<s16>(x - (x & 31)) >> 4) +
                                     static_cast<u16>((y - (y & 31)) * 8)) &
                                    0x7FFF));
    // The height is read from the map, so the map has to be filled by now.
    put16(p + 12, static_cast<u16>(level_floor_height(static_cast<u16>(x), static_cast<u16>(y))));
    put16(p + 14, 0);
    // Pad bits are clear while held, so 0xFF means nothing pressed, now or in the frame before.
    gv_wr(GV_pad_byte, 0xFF);
    gv_wr(GV_pad_byte_prev, 0xFF);
}

// The present byte is moved to the previous one before it is replaced; in the other order a new
// press could not be told from a held button.
void wk_pad(u8 pad) {
    gv_wr(GV_pad_byte_prev, gv_rd(GV_pad_byte));
    gv_wr(GV_pad_byte, pad);
}

// Runs the hero's update alone, without the rest of the frame, once for each pad byte. The height
// map is hashed with his record, so a change he makes to the map shows too.
std::vector<u64> wk_player_run(const std::vector<u8> &pads) {
    std::vector<u64> hashes;
    for (u8 pad : pads) {
        wk_pad(pad);
        G_Player_Update();
        u64 h = tu_fnv_mem(TU_FNV64_SEED, GT_player_rec.addr, GT_player_rec.size);
        h = tu_fnv_mem(h, GT_height_map.addr, GT_height_map.count * GT_height_map.size);
        hashes.push_back(h);
    }
    return hashes;
}

// The position is written twice, as the present and the previous one, so a new surface starts with
// no movement.
void wk_surface(u32 k, s16 x, s16 top, s16 y, s16 size_x, s16 size_y, u16 owner) {
    const u32 r = gt_at(GT_move_surface, k);
    const s16 words[9] = {x, top, y, x, top, y, size_x, size_y, static_cast<s16>(owner)};
    for (u32 i = 0; i < 9; i++) put16(r + 2 * i, static_cast<u16>(words[i]));
}

// Saves the present position in the previous one before writing the new, so the difference is this
// step's movement: from x 100 to 103 it is 3. Size and owner stay.
void wk_surface_move(u32 k, s16 x, s16 top, s16 y) {
    const u32 r = gt_at(GT_move_surface, k);
    for (u32 i = 0; i < 3; i++) put16(r + 6 + 2 * i, mem_r16(r + 2 * i));
    put16(r, static_cast<u16>(x));
    put16(r + 2, static_cast<u16>(top));
    put16(r + 4, static_cast<u16>(y));
}

// Works out the floor at a point (0 to 31 each way) in a cell. The split picks a triangle; the
// shape and the coordinates are turned together so that one set of profiles serves the four cases.
// For word 0x0401 at (4, 10), shape 1 is used unturned, its record is {64, 0, 0}, the profile
// values are 16 and 0, and the result is 4 * 8 + 0 + 16 / 4 = 36.
s16 wk_player_floor(u16 word, int x, int y) {
    // Rotating the byte by two bits moves each two-bit field round by one place, matching a
    // quarter turn of the coordinates; four bits match the half turn.
    const auto rol = [](u8 s, int n) { return static_cast<u8>((s << n) | (s >> (8 - n))); };
    const u8 L = static_cast<u8>(word);
    u8 s;
    int px, py;
    if (s_plr.orient[L]) {
        if (x + y <= 31)
            s = L, px = x, py = y;
        else
            s = rol(L, 4), px = 31 - x, py = 31 - y;
    } else if (y >= x) {
        s = rol(L, 6), px = 31 - y, py = x;
    } else {
        s = rol(L, 2), px = y, py = 31 - x;
    }
    const int rec = s_slopes.t0[s] / 2;
    // The record's offsets are in bytes, so each coordinate is doubled before the sum is halved to
    // a word index.
    const int i1 = (s_slopes.t1[rec] + 2 * px) / 2, i2 = (s_slopes.t1[rec + 1] + 2 * py) / 2;
    const s16 sum = static_cast<s16>(s_slopes.t2[i1] + s_slopes.t2[i2]);
    // The height byte is signed: 0xFF lowers the floor by 8 units.
    return static_cast<s16>(static_cast<s8>(word >> 8) * 8 + s_slopes.t1[rec + 2] + (sum >> 2));
}

// --- The hero's animation data and frame art ------------------------------------------------

void wk_pack_art(const std::vector<u16> &art, std::vector<u8> &cmds, std::vector<u16> &data) {
    // Packing works on pairs of words, so an odd last word is left out. The three kinds of command
    // use separate byte ranges: repeats 2 to 78, zero runs 84 to 122 and literals 128 to 255. None
    // yields 0, which leaves 0 free to end the list.
    const size_t pairs = art.size() / 2;
    auto pair_eq = [&](size_t a, size_t b) {
        return art[2 * a] == art[2 * b] && art[2 * a + 1] == art[2 * b + 1];
    };
    size_t i = 0;
    while (i < pairs) {
        size_t same = 1;
        while (i + same < pairs && same < 40 && pair_eq(i, i + same)) same++;
        if (art[2 * i] == 0 && art[2 * i + 1] == 0 && same >= 2) {
            // The scan may find up to 40 equal pairs, but a zero run holds 21; the rest is taken
            // up by the next round. Of 22 zero pairs, the last one falls into a literal.
            const size_t z = same < 21 ? same : 21;
            cmds.push_back(static_cast<u8>(2 * (63 - z)));
            i += z;
        } else if (same >= 2) {
            cmds.push_back(static_cast<u8>(2 * (41 - same)));
            data.push_back(art[2 * i]);
            data.push_back(art[2 * i + 1]);
            i += same;
        } else {
            size_t lit = 1;
            while (i + lit < pairs && lit < 64 && !pair_eq(i + lit, i + lit - 1)) lit++;
            // A literal stops where a pair equals the one before it, so the first pair of a repeat
            // belongs to the literal: A, B, B, B packs as a literal of two and a repeat of two.
            // Bit 0 repeats the parity of the length: one pair gives 255, two give 252.
            cmds.push_back(static_cast<u8>(2 * (128 - lit) | (lit & 1)));
            for (size_t w = 0; w < 2 * lit; w++) data.push_back(art[2 * i + w]);
            i += lit;
        }
    }
}

std::vector<u16> wk_hero_art(u32 f) {
    // Zeros, a repeated pair and noise, in lengths that differ from frame to frame.
    std::vector<u16> art;
    // The lengths are in pairs: frame 0 has 4, 3 and 10, so 34 words. Frame 3 has 22 zero pairs
    // and frame 11 has 70, which makes the packer split its zero runs.
    const u32 zeros = 4 + 6 * f, pairs = 3 + (f % 5) * 4, noise = 10 + 3 * f;
    art.insert(art.end(), 2 * zeros, 0);
    for (u32 k = 0; k < pairs; k++) {
        art.push_back(static_cast<u16>(0x1100 * (f + 1)));
        art.push_back(static_cast<u16>(0x0011 * (f + 1)));
    }
    u32 x = 0x9E3779B9u * (f + 1);
    for (u32 k = 0; k < 2 * noise; k++) {
        x = x * 1664525u + 1013904223u;
        art.push_back(static_cast<u16>(x >> 16));
    }
    return art;
}

std::vector<wk_piece> wk_hero_pieces(u32 f) {
    std::vector<wk_piece> v;
    const u32 n = 1 + f % 4;
    for (u32 k = 0; k < n; k++) {
        const s8 sx = static_cast<s8>(k == 0 ? -12 : 8);
        // The mirrored step is the plain one negated and less 8: -12 becomes 4, and 8 becomes -16.
        v.push_back({sx, static_cast<s8>(-sx - 8), static_cast<s16>(k == 0 ? -24 : 8),
                     static_cast<u8>((k + f) & 0x0F), static_cast<u8>(4 * k + f)});
    }
    return v;
}

void wk_hero_frames(const std::vector<std::vector<u16>> &frames_art,
                    const std::vector<std::vector<wk_piece>> &frames_pieces) {
    if (frames_art.size() != WK_HERO_FRAME_COUNT || frames_pieces.size() != WK_HERO_FRAME_COUNT)
        v3d_fatal("world kit: the hero has %u frames", WK_HERO_FRAME_COUNT);
    // Frames: the table's 12 longs {command words << 24 | record offset}; before each record
    // the offset back to its commands and its art length, then the pieces, the commands and
    // the data words.
    u32 at = WK_HERO_FRAMES + 4 * WK_HERO_FRAME_COUNT + 0x40;
    for (u32 f = 0; f < WK_HERO_FRAME_COUNT; f++) {
        const std::vector<u16> &art = frames_art[f];
        std::vector<u8> cmds;
        std::vector<u16> data;
        wk_pack_art(art, cmds, data);
        // The end mark is added here and not by wk_pack_art, and it counts in the command length
        // stored in the table.
        cmds.push_back(0);
        const std::vector<wk_piece> &pieces = frames_pieces[f];
        const u32 record = at + 4;
        const u32 piece_bytes = 2 + 6 * static_cast<u32>(pieces.size());
        // Rounded up to whole words, with a zero byte as filler, because the data words that
        // follow must start at an even address.
        const u32 cmd_words = static_cast<u32>((cmds.size() + 1) / 2);
        const u32 k = record + ((piece_bytes + 1) & ~1u);
        // The command length shares a long with the record offset, so it must fit in 8 bits and
        // the offset in 24.
        mem_w32(WK_HERO_FRAMES + 4 * f, cmd_words << 24 | (record - WK_HERO_FRAMES));
        put16(record - 4, k - record);
        put16(record - 2, static_cast<u32>(art.size()));
        // Stored less one, so each frame needs at least one piece.
        put16(record, static_cast<u32>(pieces.size() - 1));
        for (u32 p = 0; p < pieces.size(); p++) {
            const u32 a = record + 2 + 6 * p;
            mem_w8(a, static_cast<u8>(pieces[p].step_x));
            mem_w8(a + 1, static_cast<u8>(pieces[p].step_x_mirror));
            put16(a + 2, static_cast<u16>(pieces[p].step_y));
            mem_w8(a + 4, pieces[p].cells);
            mem_w8(a + 5, pieces[p].tile_step);
        }
        for (u32 i = 0; i < 2 * cmd_words; i++) mem_w8(k + i, i < cmds.size() ? cmds[i] : 0);
        for (u32 i = 0; i < data.size(); i++) put16(k + 2 * cmd_words + 2 * i, data[i]);
        // The next frame starts on a long boundary.
        at = (k + 2 * cmd_words + 2 * static_cast<u32>(data.size()) + 3) & ~3u;
    }
    if (at > WK_HERO_BUFFER) v3d_fatal("world kit: the hero's frames pass his art buffer");
}

// Writes the hero's scripts, facing tables, animation heads and frames, then points the game's
// variables at them. It needs a world already reset, since wk_reset would clear what is written
// here.
void wk_hero(void) {
    // Three scripts: a loop of three steps, one with an unmirrored frame, and a single step.
    const s16 scripts[][2] = {{0, 20}, {1, 20}, {2, 20},  {-1, 12}, // at 0: back to 0
                              {2, 30}, {1, 30}, {-5, 30}, {-1, 12}, // at 16: back to 16
                              {1, 15}, {0, 15}, {-1, 8},  {0, 0}};  // at 32: back to 32
    // An entry takes four bytes. The third script starts at byte 32 and its end entry lies at 40,
    // so going back 8 lands on 32 again.
    for (u32 i = 0; i < std::size(scripts); i++) {
        put16(WK_HERO_SCRIPT + 4 * i, static_cast<u16>(scripts[i][0]));
        put16(WK_HERO_SCRIPT + 4 * i + 2, static_cast<u16>(scripts[i][1]));
    }
    // Facing tables: the mode byte (with the mode-0 shift word), the limit, nine sector words
    // that keep base + sector within 0 to 9 (sector 8 adds nothing).
    const u16 first_words[3] = {0x0000, 0xFF00, 0x0100};
    const u16 sectors[9] = {0, 3, 3, 6, 6, 9, 9, 0, 0};
    for (u32 t = 0; t < 3; t++) {
        // A table is 22 bytes: two words and nine sector words. The heads below use the same 22 to
        // name one.
        const u32 a = WK_HERO_DIRS + 22 * t;
        put16(a, first_words[t]);
        put16(a + 2, 3);
        for (u32 s = 0; s < 9; s++) put16(a + 4 + 2 * s, sectors[s]);
    }
    // Each head holds a first word, a facing table offset and a script offset, spread so that the
    // 21 animations cover the combinations. Animation 7 gets 0, table 0 (9 mod 3) and the script
    // at 32 (7 / 3 = 2).
    for (u32 n = 0; n <= 20; n++) {
        const u32 h = WK_HERO_HEADS + 6 * n;
        put16(h, n % 7 == 6 ? 0x0081 : 0);
        put16(h + 2, 22 * ((n + 2) % 3)); // animation 1 (running) on the mirrored halves
        put16(h + 4, 16 * ((n / 3) % 3));
    }
    std::vector<std::vector<u16>> art;
    std::vector<std::vector<wk_piece>> pieces;
    for (u32 f = 0; f < WK_HERO_FRAME_COUNT; f++) {
        art.push_back(wk_hero_art(f));
        pieces.push_back(wk_hero_pieces(f));
    }
    wk_hero_frames(art, pieces);
    for (u32 i = 0; i < 2 * WK_HERO_FRAME_COUNT; i++)
        put16(WK_HERO_RING_SHIFTS + 2 * i, static_cast<u16>(static_cast<s16>(i % 5) - 2));
    gv_wr(GV_player_anim_heads, WK_HERO_HEADS);
    gv_wr(GV_player_anim_script, WK_HERO_SCRIPT);
    gv_wr(GV_player_anim_dirs, WK_HERO_DIRS);
    gv_wr(GV_player_art_ptr, WK_HERO_FRAMES);
    gv_wr(GV_player_art_buffer, WK_HERO_BUFFER);
    mem_w32(0x060A80C0u, WK_HERO_BUFFER);
    mem_w32(0x06089C7Cu, WK_HERO_RING_SHIFTS);
}

// --- Level rings --------------------------------------------------------------------------
u32 wk_rings(u32 col, const std::vector<wk_ring> &rings, u32 first) {
    // Rings are stored from the top of the screen down, whatever order the caller gives. The map
    // must be final beforehand, since each ring's shadow is worked out from the cell under it. The
    // return value is the next free record, so columns can be laid one after another.
    std::vector<wk_ring> sorted = rings;
    const auto screen_y = [](const wk_ring &r) { return (r.x + r.y) / 2 - r.z; };
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const wk_ring &a, const wk_ring &b) { return screen_y(a) < screen_y(b); });
    // The column's index is a single byte, so the first record number must be below 256.
    mem_w8(GT_ring_column_index.addr + col, static_cast<u8>(first));
    u32 n = first;
    for (size_t i = 0; i < sorted.size(); i++, n++) {
        const wk_ring &g = sorted[i];
        const u32 r = gt_at(GT_ring_rec, n);
        const s32 key = (g.x + g.y) / 2;
        const u32 cell =
            (static_cast<u32>((g.y & ~31) * 8) + static_cast<u32>((g.x & ~31) >> 4)) & 0x7FFF;
        const u16 word = mem_r16(GT_height_map.addr + cell);
        // The signed height byte in units of 8 plus the shape's height. A ring at (176, 176, 32)
        // over a cell of height 4 has floor 32, screen Y 144 and shadow 176 - 32 + 8 = 152.
        const s32 floor = static_cast<s8>(word >> 8) * 8 + mem_r8(WK_SHAPE_HEIGHTS + (word & 0xFF));
        s32 y = screen_y(g), shadow = key - floor + 8;
        // Negative values mark the last ring of the column; with the numbers above they would be
        // -144 and -152.
        if (i + 1 == sorted.size()) y = -y, shadow = -shadow;
        put16(r + 0, static_cast<u32>(key | 0x8000));
        put16(r + 2, 0);
        put16(r + 4, static_cast<u32>(y));
        put16(r + 6, static_cast<u32>(shadow));
        put16(r + 8, cell);
    }
    return n;
}

// --- Following birds ----------------------------------------------------------------------
void wk_bird(u32 i, u8 kind, s16 x, s16 y, s16 z, u16 attr) {
    // The record is cleared first, then given both its world position and the two flat coordinates
    // derived from it, x - y and (x + y) / 2.
    const u32 b = gt_at(GT_bird_records, i);
    mem_fill(b, 0, GT_bird_records.size);
    put16(b + 0, 0xFFFF);
    mem_w8(b + 5, kind);
    put16(b + 8, static_cast<u16>(x));
    put16(b + 12, static_cast<u16>(y));
    put16(b + 16, static_cast<u16>(z));
    put16(b + 20, static_cast<u16>(x - y));
    put16(b + 22, static_cast<u16>((x + y) / 2));
    put16(b + 36, 0xFFFF);
    put16(b + 40, attr);
    // The count is raised to take in this bird and is not lowered for a smaller index, so birds
    // can be made in any order. Bird 2 in an empty list gives count 3 and trail offset 144;
    // records 0 and 1 are then the caller's to fill.
    if (gv_rd(GV_bird_count) <= i) {
        gv_wr(GV_bird_count, static_cast<u16>(i + 1));
        gv_wr(GV_bird_trail_offset, static_cast<u16>(48 * (i + 1)));
    }
}

// --- Zone 1's first act: water, blocks, bridges and weather -------------------------------

#include "game/records/player_rec.h"
#include "video/spe.h"

namespace {
constexpr u16 WK_SYSTEM_CLIP = 0x0009, WK_LOCAL_COORD = 0x000A;
} // namespace

int wk_layout(u16 layout) {
    // Other layouts are refused before anything is written. For this one the whole map is levelled
    // at the end, so cells must be laid after the call.
    if (layout != 0x1A) return 0;
    gv_wr(GV_map_layout, layout);
    const u32 spe = MEM_SPE_VRAM;
    // The water strip: 32 dots a line, RGB with bit 15, a soft blue ripple.
    for (u32 i = 0; i < 0x1000; i++) {
        const u32 x = i & 31, y = i >> 5;
        const u32 b = 16 + ((x + 2 * y) & 15), g = 8 + ((x ^ y) & 7);
        // Blue stays within 16 to 31 and green within 8 to 15, so each fits its five bits; the
        // first dot is 0xC104.
        put16(spe + 0x30000 + 2 * i, static_cast<u32>(0x8000 | (b << 10) | (g << 5) | 4));
    }
    // Bridge art and water blocks: palette dots, 0 (clear) at every 16th.
    for (u32 i = 0; i < 0x2280; i++)
        mem_w8(spe + 0x32000 + i, static_cast<u8>((i & 15) ? 0x20 + (i % 37) : 0));
    // The clear dots fall at every 29th place here, and the others run from 0x40 to 0x74.
    for (u32 i = 0; i < 0x3C00; i++)
        mem_w8(spe + 0x34280 + i, static_cast<u8>((i % 29) ? 0x40 + (i % 53) : 0));
    wk_map_fill(0x0400);
    return 1;
}

// Takes whole units and stores them as 16.16. The cell offset is not wrapped, so the position must
// lie on the map, 0 to 4095 each way.
void wk_zone1_hero(s32 x, s32 y) {
    const u32 p = GT_player_rec.addr;
    mem_w32(p + PLAYER_REC_X, static_cast<u32>(x) << 16);
    mem_w32(p + PLAYER_REC_Y, static_cast<u32>(y) << 16);
    put16(p + PLAYER_REC_GROUND, 1);
    put16(p + PLAYER_REC_CELL, static_cast<u32>((y >> 5) * 256 + (x >> 5) * 2));
}

void wk_view(s32 sx, s32 sy) {
    gv_wr(GV_plane_scroll_x, sx << 11);
    gv_wr(GV_plane_scroll_y, sy << 11);
}

// Draws one frame of the scenery into the command list and copies the list to video memory. The
// order of the calls is the order in which their commands are added, and so what covers what.
// Returns the number of commands after the list was closed.
u32 wk_zone1_frame(u32 f) {
    gv_wr(GV_screen_frames, f);
    // Odd and even frames use different halves of the 0x8000 bytes below the image base.
    gv_wr(GV_gouraud_count, (f & 1) ? 0x800u : 0u);
    gv_wr(GV_gouraud_ptr, gv_rd(GV_vram_image_base) - ((f & 1) ? 0x4000u : 0x8000u));
    // The first two commands, clipping and local coordinates, are written by hand below, so the
    // drawing routines add theirs from index 2.
    gv_wr(GV_spe_cmd_count, 2);
    const u32 c0 = gt_at(GT_spe_cmd_list, 0), c1 = gt_at(GT_spe_cmd_list, 1);
    mem_fill(c0, 0, 64);
    put16(c0, WK_SYSTEM_CLIP);
    // The clip corner is inclusive: 319 and 223 give a picture of 320 by 224.
    put16(c0 + SPE_OFF_XC, 319);
    put16(c0 + SPE_OFF_YC, 223);
    put16(c1, WK_LOCAL_COORD);
    G_Kor_DrawFernhollowWater();
    G_SprScript_DrawList3();
    G_Kor_UpdateBridges();
    G_Kor_DrawFernhollow1Scenery(0);
    G_SprScript_DrawList2();
    G_Kor_UpdateLevelEffects();
    G_Kor_DrawFernhollow1Scenery(1);
    G_Spe_EndCommandList();
    const u32 n = gv_rd(GV_spe_cmd_count);
    // Copied after the end command was added, 32 bytes a command.
    mem_copy(gv_rd(GV_spe_vram), GT_spe_cmd_list.addr, 32 * n);
    return n;
}

// The buffer is cleared to full size first, so dots the drawing leaves alone hash as 0 and do not
// depend on an earlier picture.
u64 wk_zone1_picture(std::vector<u16> &fb) {
    fb.assign(static_cast<size_t>(SPE_FB_PITCH) * SPE_FB_ROWS, 0);
    r_spe_reset();
    r_spe_draw(fb.data());
    return tu_fnv_dots16(TU_FNV64_SEED, fb.data(), fb.size());
}

// --- The playable level -------------------------------------------------------------------

namespace {

constexpr u32 PLAY_LOST_RING_TEMPLATE = 0x00212000u;
constexpr u32 PLAY_KNOCKBACK = 0x00212040u;
constexpr u32 PAD_JOYPAD_LOW = 0x0608A5A3u;
constexpr u16 PLAY_HAZARD_TYPE = 40; // a draw-only type code
constexpr u16 PLAY_PATROL_TYPE = 256;
constexpr u32 PLAY_PATROL_ANIM = 60; // its animation table's obj_table_ptrs index
// How far from a waypoint, in units on each axis, still counts as reached; wk_play_pad uses the
// same number to judge whether he is on a diagonal.
constexpr s32 PLAY_REACHED = 6;

s32 cell_centre(s32 c) {
    return 32 * c + 16;
}

// A square of ground at 32 units with 0 all round it. The route's last leg runs west along row 26:
// up from 40 to 64 over columns 19 to 16, off the edge at column 14 back to 32, then through the
// dip at 8 in columns 9 and 8. The hole at columns 12 and 13 lies off the route.
void play_map(void) {
    wk_map_fill(0);
    wk_map_rect(4, 4, 27, 27, 0x0400);
    const u8 ramp[] = {8, 8, 8, 7, 6, 5}; // columns 14 to 19
    for (u32 i = 0; i < sizeof ramp; i++) wk_map_rect(14 + i, 25, 14 + i, 27, u16(ramp[i] << 8));
    wk_map_rect(12, 14, 13, 16, 0);
    wk_map_rect(8, 25, 9, 27, 0x0100);
}

// Three diagonals of ten rings, from cells (6, 6), (7, 5) and (8, 4). Along each, x - y stays the
// same, so its first ring names the column for all ten. Records run on from 1 to 30. The ground
// must be laid first because wk_rings reads it.
void play_rings(void) {
    u32 next = 1;
    for (s32 col = 0; col < 3; col++) {
        std::vector<wk_ring> rings;
        for (s32 j = 0; j < 10; j++) {
            const s32 cy = 6 + j - col, cx = cy + 2 * col;
            rings.push_back(
                {static_cast<s16>(cell_centre(cx)), static_cast<s16>(cell_centre(cy)), 32});
        }
        next = wk_rings(wk_ring_column(rings[0].x, rings[0].y), rings, next);
    }
}

void play_objects(void) {
    wk_desc hazard;
    hazard.frames = {wk_frame{16, {wk_piece{-8, -8, -16, 0x05, 4}}}};
    wk_type(PLAY_HAZARD_TYPE, hazard);
    wk_obj o;
    o.type = PLAY_HAZARD_TYPE;
    // Cell (20, 16) is also a waypoint of the route, so the hero is led into the hazard.
    o.x = cell_centre(20) << 16;
    o.y = cell_centre(16) << 16;
    o.z = 32 << 16;
    o.extent_a = 6;
    o.extent_b = 24;
    o.cls = 0;
    o.attr = 0x0200;
    wk_slot(WK_PLAY_HAZARD_SLOT, o);
    // Zone 5's patrolling enemy walking along X on row 8, away from the route: two frames.
    wk_desc walker = hazard;
    walker.frames.push_back(wk_frame{16, {wk_piece{-8, -8, -16, 0x05, 4}}});
    wk_type(PLAY_PATROL_TYPE, walker);
    wk_anim(obj_table_ptr(PLAY_PATROL_ANIM), {0, 0, 4, 0xFFFF, 4});
    wk_obj e;
    e.type = PLAY_PATROL_TYPE;
    e.x = cell_centre(21) << 16;
    e.y = cell_centre(8) << 16;
    e.z = 32 << 16;
    // The two ends of the walk along X: 688 and 848.
    e.params[0] = static_cast<u16>(cell_centre(21));
    e.params[1] = static_cast<u16>(cell_centre(26));
    e.attr = 0x0A00;
    e.reload = 3;
    e.extent_a = 8;
    e.extent_b = 20;
    e.cls = 3;
    wk_slot(WK_PLAY_PATROL_SLOT, e);
    // Called after both slots are filled, since wk_slot clears a slot it writes.
    G_Obj_InitScreenPos();
    // The rings the hero loses: touched by the item test (depth extent 16), moving, kind 0.
    const u16 lost[9] = {0x1000, 0x2000, 0x0100, 0xFFFF, 0, 0x1100, 0, 0, 0};
    for (u32 i = 0; i < 9; i++) put16(PLAY_LOST_RING_TEMPLATE + 2 * i, lost[i]);
    mem_w32(gt_at(GT_sprobj_template_ptrs, 0), PLAY_LOST_RING_TEMPLATE);
}

} // namespace

// Builds the complete level on top of wk_player, which resets everything and so must come first.
// The map is replaced next; the hero's height is then read again from the new ground, and the
// rings and objects go on it.
void wk_playable(u32 seed) {
    wk_player(static_cast<s16>(cell_centre(5)), static_cast<s16>(cell_centre(5)), 0x0700, seed);
    wk_hero();
    play_map();
    const u32 p = GT_player_rec.addr;
    put16(p + PLAYER_REC_Z, static_cast<u32>(level_floor_height(static_cast<u16>(cell_centre(5)),
                                                                static_cast<u16>(cell_centre(5)))));
    play_rings();
    play_objects();
    gv_wr(GV_level_index, 1);
    put16(gt_at(GT_camera_limits, 0), 8);
    put16(gt_at(GT_camera_limits, 1), 8);
    put16(gt_at(GT_camera_bounds, 0), 0);
    put16(gt_at(GT_camera_bounds, 1), 0);
    put16(gt_at(GT_camera_bounds, 2), 0x7FFF);
    put16(gt_at(GT_camera_bounds, 3), 0x7FFF);
    // The camera where it settles on the standing hero.
    const s32 x = cell_centre(5), y = cell_centre(5), z = mem_rs16(p + PLAYER_REC_Z);
    // With the hero at (176, 176) and height 32 this gives X 0 + 4096 - 160 = 3936 and Y 176 - 32
    // - 124 = 20.
    put16(GT_camera_rec.addr, static_cast<u32>(x - y + 4096 - 160));
    put16(GT_camera_rec.addr + 2, static_cast<u32>((x + y) / 2 - z - 124));
    // The knockback pairs: a quarter unit straight back from each eighth's forward direction
    // (-sin, cos), so four times a pair is one unit a frame.
    for (u32 e = 0; e < 8; e++) {
        const double a = e * M_PI / 4.0;
        put16(PLAY_KNOCKBACK + 4 * e,
              static_cast<u32>(static_cast<s32>(std::lround(0x4000 * std::sin(a)))));
        put16(PLAY_KNOCKBACK + 4 * e + 2,
              static_cast<u32>(static_cast<s32>(std::lround(-0x4000 * std::cos(a)))));
    }
    mem_w32(GT_knockback_table_ptr.addr, PLAY_KNOCKBACK);
    mem_w8(PAD_JOYPAD_LOW, 0xFF);
}

// The first legs run along the three ring diagonals in turn, up and down, then to the hazard at
// (20, 16) and over the ramp and the dip on row 26.
const std::vector<wk_waypoint> &wk_play_route(void) {
    static const std::vector<wk_waypoint> route = {
        {15, 15}, {16, 14}, {7, 5}, {8, 4}, {20, 16}, {20, 26}, {4, 26},
    };
    return route;
}

// Chooses the pad byte that takes the hero towards the current waypoint, moving the caller's index
// on past those reached, and returns 0xFF after the last. From (176, 176) towards cell (15, 15)
// both distances are 320, so right and down are held: 0xF5.
u8 wk_play_pad(u32 *index) {
    const std::vector<wk_waypoint> &route = wk_play_route();
    const u32 p = GT_player_rec.addr;
    const s32 x = mem_rs16(p + PLAYER_REC_X), y = mem_rs16(p + PLAYER_REC_Y);
    while (*index < route.size()) {
        const s32 dx = cell_centre(route[*index].cx) - x, dy = cell_centre(route[*index].cy) - y;
        const s32 ax = std::abs(dx), ay = std::abs(dy);
        if (ax > PLAY_REACHED || ay > PLAY_REACHED) {
            // Both directions while the waypoint lies on a diagonal from him; off it, the one
            // with further to go, which brings him back onto the diagonal.
            const bool both = std::abs(ax - ay) <= PLAY_REACHED;
            // When he is off the diagonal the larger distance is above the limit, so a direction
            // is pressed in each case. With 100 to go in X and 40 in Y, X alone is held until the
            // two differ by 6 or less.
            u8 pad = 0xFF;
            if (ax > PLAY_REACHED && (both || ax > ay)) pad &= dx > 0 ? 0xF7 : 0xFB;
            if (ay > PLAY_REACHED && (both || ay > ax)) pad &= dy > 0 ? 0xFD : 0xFE;
            return pad;
        }
        ++*index;
    }
    return 0xFF;
}

// One frame of the playable level: the pad byte goes in as the joypad's own, the game frame runs,
// and the sprite chains become a command list in video memory. The return value is the length of
// that list.
u32 wk_play_frame(u8 pad) {
    mem_w8(PAD_JOYPAD_LOW, pad);
    G_VInt_GameFrame();
    // The same projection of drawn slots as in wk_run, done before the next frame uses the
    // positions.
    for (u32 k = 0; k < OBJ_SLOT_COUNT; k++) {
        const u32 s = gt_at(GT_obj_slot, k);
        if (!(mem_r16(s + OBJ_SLOT_SCREEN_X) & 0x8000)) continue;
        const s16 z = mem_rs16(s + OBJ_SLOT_Z);
        if (z < 0) mem_w16(s + OBJ_SLOT_Z, static_cast<u16>(-z));
        reg_set_l(0x060A809Cu, s);
        G_World_ToScreen();
    }
    gv_wr(GV_spe_cmd_count, 2);
    const u32 c0 = gt_at(GT_spe_cmd_list, 0), c1 = gt_at(GT_spe_cmd_list, 1);
    mem_fill(c0, 0, 64);
    put16(c0, WK_SYSTEM_CLIP);
    put16(c0 + SPE_OFF_XC, 319);
    put16(c0 + SPE_OFF_YC, 223);
    put16(c1, WK_LOCAL_COORD);
    G_Kor_SpriteChainToSpe(0);
    G_Kor_SpriteChainToSpe(1);
    G_Spe_EndCommandList();
    const u32 n = gv_rd(GV_spe_cmd_count);
    mem_copy(gv_rd(GV_spe_vram), GT_spe_cmd_list.addr, 32 * n);
    G_Kor_FlushVDPQueue();
    return n;
}

// --- Enemies ----------------------------------------------------------------------------------
namespace {

constexpr u32 ENEMY_EXPLOSION_FRAMES = 8;
// Type codes of the kit's animated enemies and their animation longs (obj_table_ptrs index).
struct enemy_anim_long {
    u16 type;
    u32 index;
};
// Some types share an index: 148, 268, 324 and 380 use 51, and 264 and 328 use 22. wk_enemy stores
// such a table once and the later types find it in place.
constexpr enemy_anim_long ENEMY_ANIMS[] = {
    {52, 85},  {92, 61},  {148, 51}, {156, 49}, {172, 36},
    {264, 22}, {268, 51}, {324, 51}, {328, 22}, {380, 51},
};
constexpr u32 ENEMY_ANIM_EXPLOSION = 71;
constexpr u32 ENEMY_ANIM_EXPLOSION2 = 72;

void enemy_template(u32 at, const u16 (&words)[9]) {
    for (u32 i = 0; i < 9; i++) put16(at + 2 * i, words[i]);
}

u32 enemy_type(u16 code, u32 frames) {
    wk_desc d;
    d.frames.assign(frames, wk_frame{16, {wk_piece{-8, -8, -16, 0x05, 4}}});
    return wk_type(code, d);
}

} // namespace

// Sets up what the enemies share: explosions, templates and missing tables. wk_enemy calls it each
// time, so it has to do its work once per reset.
void wk_enemy_tables(void) {
    const u32 a = gv_rd(GV_explosion_desc_a);
    // A descriptor within the used part of the GFX image shows the work is done. wk_reset takes
    // the cursor back to the start, which makes the test fail and the tables be built anew.
    if (a >= WK_GFX_DESCS && a < s_gfx_next) return; // set since the last wk_reset
    gv_wr(GV_explosion_desc_a, enemy_type(44, ENEMY_EXPLOSION_FRAMES));
    gv_wr(GV_explosion_desc_b, enemy_type(48, ENEMY_EXPLOSION_FRAMES));
    std::vector<u16> boom;
    for (u32 i = 0; i < 18; i++) boom.push_back(static_cast<u16>(4 * (i % ENEMY_EXPLOSION_FRAMES)));
    boom.push_back(0x8000);
    boom.push_back(4);
    // Clearing the cells makes wk_anim take new space; otherwise it would write over whatever they
    // point to.
    mem_w32(obj_table_ptr(ENEMY_ANIM_EXPLOSION), 0);
    mem_w32(obj_table_ptr(ENEMY_ANIM_EXPLOSION2), 0);
    wk_anim(obj_table_ptr(ENEMY_ANIM_EXPLOSION), boom);
    wk_anim(obj_table_ptr(ENEMY_ANIM_EXPLOSION2), boom);
    // Extents, gravity, attribute, shadow (none), flags and kind, lifetime, frame, direction.
    // The bird is an item the hero's touch takes (a depth extent, no height extent); the
    // companions and the shot touch nothing.
    enemy_template(WK_BIRD_TEMPLATE, {0x1000, 0x2000, 0xC7EC, 0xFFFF, 0, 0x0100, 0, 0, 0});
    enemy_template(WK_COMPANION_TEMPLATE, {0, 0, 0xCEDC, 0xFFFF, 0, 0x0100, 2, 0, 0});
    enemy_template(WK_SHOT_TEMPLATE, {0, 0, 0xC6E0, 0xFFFF, 0, 0x0000, 64, 0, 0});
    mem_w32(gt_at(GT_sprobj_template_ptrs, 3), WK_BIRD_TEMPLATE);
    mem_w32(gt_at(GT_sprobj_template_ptrs, 2), WK_COMPANION_TEMPLATE);
    mem_w32(gt_at(GT_sprobj_template_ptrs, 7), WK_SHOT_TEMPLATE);
    // Filled in when still 0, so the sine table that wk_player has chosen stays in use.
    if (gv_rd(GV_sine_table_ptr) == 0) gv_wr(GV_sine_table_ptr, WK_SINE);
    if (gv_rd(GV_direction_table_ptr) == 0) gv_wr(GV_direction_table_ptr, WK_DIRECTIONS);
}

std::vector<u16> wk_enemy_anim(void) {
    std::vector<u16> t;
    // Two halves of 17 words, frames 0 to 12 and 16 to 28 in steps of 4. The step is not restarted
    // between them: word 17 is 16 + 4 = 20.
    for (u32 i = 0; i < 34; i++) t.push_back(static_cast<u16>((i < 17 ? 0 : 16) + 4 * (i % 4)));
    t.push_back(0x8000);
    t.push_back(68);
    return t;
}

// Makes an enemy in slot k with its own descriptor, animation and first projection. The type
// argument replaces the one in o. Each call takes new GFX space, even for a type used before.
u32 wk_enemy(u16 type, u32 k, const wk_obj &o) {
    wk_enemy_tables();
    const u32 desc = enemy_type(type, WK_ENEMY_FRAMES);
    for (const enemy_anim_long &e : ENEMY_ANIMS) {
        if (e.type != type) continue;
        const u32 cell = obj_table_ptr(e.index);
        // A pointer outside the used animation area is not the kit's own, so it is cleared and a
        // new table stored.
        if (mem_r32(cell) < WK_ANIM_AREA || mem_r32(cell) >= s_anim_next) {
            mem_w32(cell, 0);
            wk_anim(cell, wk_enemy_anim());
        }
    }
    wk_obj e = o;
    e.type = type;
    const u32 s = wk_slot(k, e);
    // Written after wk_slot, which would have cleared it.
    mem_w32(s + OBJ_SLOT_DESC, desc);
    reg_set_l(0x060A809Cu, s);
    G_World_ToScreen();
    return s;
}

// Plants chosen words at a signed byte offset from the random cursor without moving it, so a test
// can fix the draws that follow.
void wk_random_words(const std::vector<u16> &words, s32 offset) {
    const u32 at = gv_rd(GV_random_cursor) + static_cast<u32>(offset);
    for (u32 i = 0; i < words.size(); i++) put16(at + 2 * i, words[i]);
}

// --- The boss record ----------------------------------------------------------------------
u32 wk_boss(const wk_boss_fields &f) {
    const u32 b = GT_level_work.addr;
    // Fields the caller does not give are 0, and nothing is left from an earlier boss.
    mem_fill(b, 0, BOSS_REC_SIZE);
    mem_w16(b + BOSS_REC_X, static_cast<u16>(f.x));
    mem_w16(b + BOSS_REC_Z, static_cast<u16>(f.z));
    mem_w16(b + BOSS_REC_Y, static_cast<u16>(f.y));
    mem_w16(b + BOSS_REC_FLASH, f.flash);
    mem_w16(b + BOSS_REC_STOMPED, f.stomped);
    mem_w16(b + BOSS_REC_HITS, static_cast<u16>(f.hits));
    mem_w16(b + BOSS_REC_DEFEAT, f.defeat);
    reg_set_l(reg_cell_b(4), b);
    return b;
}

wk_entry wk_entry_read(u32 at) {
    return {mem_r16(at + SPRITE_ENTRY_Y), mem_r8(at + SPRITE_ENTRY_CELLS),
            mem_r8(at + SPRITE_ENTRY_LINK), mem_r16(at + SPRITE_ENTRY_ATTR),
            mem_r16(at + SPRITE_ENTRY_X)};
}

wk_entry wk_entry_at(u32 i) {
    return wk_entry_read(GT_sprite_table.addr + SPRITE_ENTRY_SIZE * i);
}

std::ostream &operator<<(std::ostream &o, const wk_entry &e) {
    // The byte fields are cast to int, or they would print as characters; the stream goes back to
    // decimal after the attribute.
    return o << "{y " << e.y << ", size " << int(e.size) << ", link " << int(e.link) << ", attr 0x"
             << std::hex << e.attr << std::dec << ", x " << e.x << "}";
}

// --- Gimmicks, goal and items ------------------------------------------------------------
u32 wk_transfer(const wk_transfer_rec &r, u32 i) {
    // A record is 36 bytes: five longs followed by eight words.
    const u32 a = WK_TRANSFERS + 36 * i;
    mem_w32(a + 0, r.trigger);
    mem_w32(a + 4, r.partner);
    mem_w32(a + 8, static_cast<u32>(r.x));
    mem_w32(a + 12, static_cast<u32>(r.z));
    mem_w32(a + 16, static_cast<u32>(r.y));
    put16(a + 20, r.screen_x);
    put16(a + 22, r.screen_y);
    put16(a + 24, r.depth);
    put16(a + 26, static_cast<u16>(r.cell));
    put16(a + 28, static_cast<u16>(r.target_x));
    put16(a + 30, static_cast<u16>(r.target_y));
    put16(a + 32, r.limit_x);
    put16(a + 34, r.limit_y);
    return a;
}

// The routine finds the hero and the launcher's record through these two register cells.
void wk_transfer_step(u32 record) {
    reg_set_l(0x060A8070u, GT_player_rec.addr);
    reg_set_l(0x060A809Cu, record);
    G_RideLauncher_TransferToPartner();
}

void wk_start_table(const std::vector<wk_section> &sections) {
    mem_fill(WK_START_TABLE, 0, 64);
    // Three sections at most; further ones are ignored. The last entry ends at byte 38, within the
    // 64 cleared.
    for (u32 i = 0; i < sections.size() && i < 3; i++) {
        const u32 e = WK_START_TABLE + 20 + 6 * i;
        put16(e, static_cast<u16>(sections[i].x));
        put16(e + 2, static_cast<u16>(sections[i].z));
        put16(e + 4, static_cast<u16>(sections[i].y));
    }
    gv_wr(GV_act_start_table_ptr, WK_START_TABLE);
}

void wk_item(u32 k, u16 item) {
    // The second parameter word; wk_slot clears and sets it, so the item must be given after the
    // slot is made.
    put16(gt_at(GT_obj_slot, k) + OBJ_SLOT_PARAMS + 2, item);
}
