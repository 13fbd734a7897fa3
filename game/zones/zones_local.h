// The zone scripts' shared conventions: level_work through its cell, section progress and the
// act exit, forced input, flags, one-frame height changes and extra sprites through the bounded
// lists, height-map cells, table-block longs and the immediate art transfer. Every zone's
// set-up and per-frame scripts use these, so each rule is written once.
#pragma once

#include "game/records/program_records.h"
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/world/world.h"
#include "game/records/clists.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "game/records/boss_rec.h"
#include "game/records/effect_sprite.h"
#include "game/records/obj_slot.h"
#include "game/records/player_rec.h"
#include "host/regs.h"

// --- Cells the scripts pass values in --------------------------------------------------------
// reg_cell_b(4): level_work
// reg_w(reg_cell(1)): scratch (act_section copy, length)
// reg_cell(0): transfer source
// reg_cell(1): its low word the length
// reg_cell_b(14): its low word the destination

// --- Object slots ----------------------------------------------------------------------------
inline constexpr u32 ZONE_SLOT_DEPTH = 0;     // word: depth key, -1 = removed
inline constexpr u32 ZONE_SLOT_SCREEN_X = 18; // word: projected X, 0 = empty
inline constexpr u32 ZONE_SLOT_ANIM_POS = 30; // word: animation position
inline constexpr u32 ZONE_SLOT_PARAM0 = 36;   // word: first parameter word
inline constexpr u32 ZONE_SLOT_PARAM1 = 38;   // word: second parameter word
inline constexpr u16 ZONE_GOAL_DONE = 1;      // +36 of a goal object its section completed
inline constexpr u16 ZONE_GOAL_PASSED = 3;    // +36 of a goal object passed before a restart

inline u32 zone_slot(u32 k) {
    return obj_slot_addr(k);
}
inline u16 zone_slot_r16(u32 k, u32 field) {
    return mem_r16(zone_slot(k) + field);
}
inline void zone_slot_w16(u32 k, u32 field, u16 v) {
    mem_w16(zone_slot(k) + field, v);
}
// Removes slot k's object: no projected X, depth key -1.
inline void zone_slot_remove(u32 k) {
    zone_slot_w16(k, ZONE_SLOT_SCREEN_X, 0);
    zone_slot_w16(k, ZONE_SLOT_DEPTH, 0xFFFF);
}

// --- level_work, reached through its cell --------------------------------------------------
inline u32 zone_work(u32 off) {
    return reg_l(reg_cell_b(4)) + off;
}
inline u16 zone_w16(u32 off) {
    return mem_r16(zone_work(off));
}
inline s16 zone_ws16(u32 off) {
    return mem_rs16(zone_work(off));
}
inline void zone_set_w16(u32 off, u16 v) {
    mem_w16(zone_work(off), v);
}
// Clears the listed level_work words, in order.
inline void zone_clear_words(const u16 *offs, u32 n) {
    for (u32 i = 0; i < n; i++) zone_set_w16(offs[i], 0);
}
// A flag word: set by writing 0xFF into its high byte, tested as a whole word.
inline void zone_flag_set(u32 off) {
    mem_w8(zone_work(off), 0xFF);
}
inline bool zone_flag(u32 off) {
    return zone_w16(off) != 0;
}

// --- Section progress, the exit and forced input -------------------------------------------
// Arms act_exit: one long store (state 0xFFFF, exit X), then the exit Y.
inline void zone_arm_exit(u16 x, u16 y) {
    mem_w32(GT_act_exit.addr, 0xFFFF0000u | x);
    mem_w16(GT_act_exit.addr + 4, y);
}
// forced_input_frames and forced_input as one long.
inline void zone_force_input(u16 frames, u16 pad) {
    mem_w32(GV_forced_input_frames.addr, static_cast<u32>(frames) << 16 | pad);
}
// Section progress once a goal is reached: at section 6 i (i < count) slots[i]'s goal object is
// done and the section moves on by 6; from any other section pad is forced for 90 frames and
// the exit is armed at (exit_x, exit_y).
inline void zone_section_progress(u16 section, const u32 *slots, u32 count, u16 pad, u16 exit_x,
                                  u16 exit_y) {
    const u32 index = section / 6u;
    if (section % 6u == 0 && index < count) {
        zone_slot_w16(slots[index], ZONE_SLOT_PARAM0, ZONE_GOAL_DONE);
        gv_wr(GV_act_section, static_cast<u16>(section + 6));
        return;
    }
    zone_force_input(90, pad);
    zone_arm_exit(exit_x, exit_y);
}
// Marks a restart's passed section goal objects and completes the bird count.
inline void zone_mark_passed(u32 slot) {
    zone_slot_w16(slot, ZONE_SLOT_PARAM0, ZONE_GOAL_PASSED);
}
// A set-up's restart past sections: the section copied into the scratch word; past section 6
// the later goal object is marked passed (and later_done's goal done, when not 0), then from
// section 6 on the first goal object is marked passed and the bird count is full.
inline constexpr u16 ZONE_BIRDS_ALL = 5;
inline void zone_passed_sections(u32 later, u32 later_done, u32 first) {
    const u16 section = gv_rd(GV_act_section);
    reg_set_w(reg_cell(1), section);
    if (section == 0) return;
    if (section != 6) {
        zone_mark_passed(later);
        if (later_done) zone_slot_w16(later_done, ZONE_SLOT_PARAM0, ZONE_GOAL_DONE);
    }
    zone_mark_passed(first);
    gv_wr(GV_birds_delivered, ZONE_BIRDS_ALL);
}

// --- One-frame height changes and extra sprites --------------------------------------------
// Appends w to height_change_list through the bounded list (a full list refuses with its one
// warning and the entries already there stay intact). 1 when appended.
inline int zone_height_change(s16 w) {
    const u32 len = gv_rd(GV_height_change_len);
    const u32 at = clist_at_offset(CLIST_HEIGHT_CHANGE, len);
    if (!at) return 0;
    mem_w16(at, static_cast<u16>(w));
    // The write position ends past the entry; the length is that position less the base.
    gv_wr(GV_height_change_len, static_cast<u16>(at + 2 - GT_height_change_list.addr));
    return 1;
}
// Appends one extra_sprites entry (screen Y, size/link word, attributes, screen X). 1 when
// appended.
inline int zone_extra_sprite(u16 y, u16 size_link, u16 attr, u16 x) {
    const u32 len = gv_rd(GV_extra_sprites_len);
    const u32 at = clist_at_offset(CLIST_EXTRA_SPRITES, len);
    if (!at) return 0;
    mem_w16(at + 0, y);
    mem_w16(at + 2, size_link);
    mem_w16(at + 4, attr);
    mem_w16(at + 6, x);
    gv_wr(GV_extra_sprites_len, static_cast<u16>(at + 8 - GT_extra_sprites.addr));
    return 1;
}

// --- Height-map cells ------------------------------------------------------------------------
// The cell word at byte offset off (0, no floor, outside the map).
inline u16 zone_cell(s32 off) {
    return obj_height_word(off);
}
// Writes the cell word at byte offset off of the map the cell 0x060A80F8 names. Offsets that
// come from data pass through here: one outside the 32 KiB map, or odd, is refused with one
// warning.
inline int zone_cell_write(s32 off, u16 v) {
    if (off < 0 || off >= static_cast<s32>(GT_height_map.count * 2) || (off & 1)) {
        v3d_warn_once("zone-cell-write",
                      "game: height-map offset 0x%X is outside the map; "
                      "the write is skipped",
                      static_cast<u32>(off));
        return 0;
    }
    mem_w16(mem_r32(PTR_CELL_HEIGHT_MAP) + static_cast<u32>(off), v);
    return 1;
}
// A block's cell offset from the disc, as the zones' block tables give it: 1 when it lies inside
// the height map (0 to 0x7FFE). Unlike the console, an offset outside is refused with one
// warning (key; area and block name the zone and the kind of block): a negative one would reach
// the game variables below the map.
inline int zone_block_cell_ok(s32 off, const char *key, const char *area, const char *block) {
    if (off >= 0 && off <= 0x7FFE) return 1;
    v3d_warn_once(key,
                  "game: %s %s cell offset %d is outside the height map; the block is left out",
                  area, block, static_cast<int>(off));
    return 0;
}

// --- Table-block longs and art ---------------------------------------------------------------
// A long of the game's table block (one warning naming it when it is 0).
inline u32 zone_table_long(u32 cell) {
    return obj_data_ptr(cell);
}
// Copies longs 4-byte units from the address in the table long src_cell to video word
// destination dest at once.
inline void zone_art_now(u32 src_cell, u16 dest, u32 longs) {
    reg_set_l(reg_cell(0), zone_table_long(src_cell));
    reg_set_l(reg_cell(1), longs);
    reg_set_l(reg_cell_b(14), dest);
    G_DMA_Transfer();
}

// The level_ptr_table slots the zone-1 scripts read.
inline constexpr u32 LEVEL_PTR_STRIP_A = 110;   // 0x0608A1B0: first cycling scenery strip
inline constexpr u32 LEVEL_PTR_STRIP_B = 111;   // 0x0608A1B4: second strip
inline constexpr u32 LEVEL_PTR_ZONE_ART = 170;  // 0x0608A2A0: zone art (set-up copies)
inline constexpr u32 LEVEL_PTR_ZONE_ART2 = 173; // 0x0608A2AC: second zone art
inline constexpr u32 zone_level_ptr(u32 index) {
    return GT_level_ptr_table.addr + 4 * index;
}
static_assert(zone_level_ptr(LEVEL_PTR_STRIP_A) == 0x0608A1B0u);
static_assert(zone_level_ptr(LEVEL_PTR_ZONE_ART2) == 0x0608A2ACu);

// --- Random words and effect sprites ---------------------------------------------------------
// reg_cell_b(11): record / read pointer
// reg_cell_b(1): the entry just handed out
// The low bytes of the words at random_cursor and random_cursor + 2, read through the record
// cell, which ends 4 bytes on; random_cursor itself does not move.
struct zone_random2 {
    u8 r1, r2;
};
inline zone_random2 zone_random_pair(void) {
    const u32 at = gv_rd(GV_random_cursor);
    reg_set_l(reg_cell_b(11), at + 4);
    return {mem_r8(at + 1), mem_r8(at + 3)};
}
// One effect sprite: an entry from G_EffectSprite_Alloc, its fields in order.
struct zone_effect {
    u16 x, y, pattern;
    u8 counter, reload, phase, selector;
    u16 life;
};
inline void zone_effect_sprite(const zone_effect &e) {
    G_EffectSprite_Alloc();
    const u32 at = reg_l(reg_cell_b(1));
    mem_w16(at + EFFECT_SPRITE_X, e.x);
    mem_w16(at + EFFECT_SPRITE_Y, e.y);
    mem_w16(at + EFFECT_SPRITE_ATTR_HI, e.pattern);
    mem_w8(at + EFFECT_SPRITE_COUNTER, e.counter);
    mem_w8(at + EFFECT_SPRITE_RELOAD, e.reload);
    mem_w8(at + EFFECT_SPRITE_DIV_VALUE, e.phase);
    mem_w8(at + EFFECT_SPRITE_DIV_SEL, e.selector);
    mem_w16(at + EFFECT_SPRITE_LIFE, e.life);
}
// The low byte of frame divider word k (1 the two-frame, 2 the three-frame, 3 the four-frame).
inline u8 zone_divider_phase(u32 k) {
    return mem_r8(gt_at(GT_frame_dividers, k) + 1);
}
inline u16 zone_divider(u32 k) {
    return mem_r16(gt_at(GT_frame_dividers, k));
}

// --- Streamed frame art of a fixed slot ------------------------------------------------------
inline constexpr u32 ZONE_ART_BUDGET = 2249; // words queued in a frame, at most
// reg_cell_b(7): queue
// Steps slot's animation through the table in the long anim_cell and, when its frame offset
// (+28) differs from scenery_anim_frame, queues that frame's art to video word dest, provided
// the frame's words still fit the frame's budget (else a later call tries again). Lengths are
// unsigned: a frame that never fits is never queued.
inline void zone_slot_frame_art(u32 slot, u32 anim_cell, u16 dest) {
    reg_set_l(reg_cell_b(0), slot);
    reg_set_l(reg_cell(2), zone_table_long(anim_cell));
    G_Obj_AnimAdvance();
    const u16 f = mem_r16(slot + 28);
    reg_set_w(reg_cell_b(14), f);
    if (f == gv_rd(GV_scenery_anim_frame)) return;
    const u32 p = mem_r32(slot + 48) + 16;
    const u32 r = p + mem_r32(p + f);
    const u16 words = mem_r16(r - 2);
    if (static_cast<u32>(gv_rd(GV_dma_words_queued)) + words > ZONE_ART_BUDGET) return;
    gv_wr(GV_scenery_anim_frame, f);
    const u32 source = r + static_cast<u32>(static_cast<s32>(mem_rs16(r - 4)));
    reg_set_l(reg_cell(2), source);
    reg_set_l(reg_cell(0), source);
    reg_set_w(reg_cell(1), words);
    reg_set_l(reg_cell_b(14), dest);
    // The queue's write place follows vdp_queue_offset, as every other queuer's does.
    reg_set_l(reg_cell_b(7), GT_vdp_dma_queue.addr + gv_rd(GV_vdp_queue_offset));
    G_QueueDMA();
    gv_wr(GV_vdp_queue_offset, static_cast<u16>(gv_rd(GV_vdp_queue_offset) + reg_w(reg_cell(1))));
}
// Files a request of words from source to video word dest (pending flag cell 0), the source
// also in the current-object cell.
inline void zone_dma_request(u32 source, u16 dest, u16 words) {
    reg_set_l(reg_cell(1), words);
    reg_set_l(reg_cell_b(14), dest);
    reg_set_l(reg_cell_b(2), 0);
    reg_set_l(reg_cell(0), source);
    reg_set_l(reg_cell_b(0), source);
    G_DMA_Request();
}

// --- Segment trail, the zone 5 to 7 bosses' shared cells and table longs ----------------------
// The trail record (in level_work, at the address in cell reg_cell_b(4)).
inline constexpr u32 TRAIL_HEAD_X = 6;          // 16.16 long
inline constexpr u32 TRAIL_HEAD_Z = 10;         // s16 height, integer only
inline constexpr u32 TRAIL_HEAD_Y = 12;         // 16.16 long
inline constexpr u32 TRAIL_TARGET_HEADING = 16; // u16, from the direction table
inline constexpr u32 TRAIL_HEADING = 18;        // u16, an even sine-table byte offset
inline constexpr u32 TRAIL_WRITE = 20;          // s16 ring write offset 0, 10 ... 360
inline constexpr u32 TRAIL_TARGET_X = 22;       // s16
inline constexpr u32 TRAIL_TARGET_Z = 24;       // s16; the head aims 16 above it
inline constexpr u32 TRAIL_TARGET_Y = 26;       // s16
inline constexpr u32 TRAIL_PHASE = 28;          // s16, the caller's own counter
// The ring of past head positions: the first 370 bytes of the height map, which every boss
// act gives up to it. An entry is X integer, X fraction, height, Y integer, Y fraction.
inline constexpr u32 TRAIL_RING_ENTRY = 10;
inline constexpr u32 TRAIL_RING_ENTRIES = 37;
inline constexpr u32 TRAIL_RING_BYTES = TRAIL_RING_ENTRY * TRAIL_RING_ENTRIES;
inline constexpr u32 TRAIL_RING_X = 0, TRAIL_RING_X_FRAC = 2, TRAIL_RING_Z = 4;
inline constexpr u32 TRAIL_RING_Y = 6, TRAIL_RING_Y_FRAC = 8;
inline constexpr u32 TRAIL_SEGMENT_STEP = 40; // four entries between segments
inline constexpr u32 TRAIL_SHORT_SKIP = 120;  // a five-segment chain sits 12 entries nearer
inline constexpr u16 TRAIL_SHORT_COUNT = 4;
// The parked head, where the set-ups fill the ring and the bosses rest it.
inline constexpr s16 TRAIL_PARK_X = 1, TRAIL_PARK_Z = 96, TRAIL_PARK_Y = 1;
inline constexpr u32 zone_trail_ring(void) {
    return GT_height_map.addr;
}
static_assert(zone_trail_ring() == GT_height_map.addr);
// The trail's input cells: the first segment slot (reg_cell_b(11)), the segment count - 1
// (reg_w(reg_cell_b(3))), and the read position it leaves inside the ring (reg_cell_b(6)).
// Fills all 37 ring entries with the parked position (fractions 0).
inline void zone_trail_park_ring(void) {
    for (u32 i = 0; i < TRAIL_RING_ENTRIES; i++) {
        const u32 e = zone_trail_ring() + i * TRAIL_RING_ENTRY;
        mem_w16(e + TRAIL_RING_X, static_cast<u16>(TRAIL_PARK_X));
        mem_w16(e + TRAIL_RING_X_FRAC, 0);
        mem_w16(e + TRAIL_RING_Z, static_cast<u16>(TRAIL_PARK_Z));
        mem_w16(e + TRAIL_RING_Y, static_cast<u16>(TRAIL_PARK_Y));
        mem_w16(e + TRAIL_RING_Y_FRAC, 0);
    }
}
// A slot by its byte offset from the first slot (how the scripts' tables name slots).
inline u32 zone_slot_at(u32 off) {
    return GT_obj_slot.addr + off;
}

// --- Boss acts of zones 1 to 4: command scripts, touch distances and the flash ----------------
// A boss command script jumps back by an entry whose first word is negative. A fetch follows at
// most this many jumps in one frame.
inline constexpr u32 ZONE_BOSS_JUMPS_MAX = 256;
// Follows the jump entries of the boss command script at script from the signed byte offset
// *off: an entry whose first word is negative moves *off back by its next word. 1 with *off at
// the first entry that is a command.
// Unlike the console, a jump of 0 or a loop of jumps no longer hangs the frame: after
// ZONE_BOSS_JUMPS_MAX jumps the fetch gives up for this frame with one warning (0, *off where
// the jumps left it) and the caller keeps its previous command.
inline int zone_boss_follow_jumps(u32 script, u16 *off) {
    for (u32 jumps = 0;; jumps++) {
        const u32 at = script + static_cast<u32>(static_cast<s32>(static_cast<s16>(*off)));
        if (mem_rs16(at) >= 0) return 1;
        if (jumps == ZONE_BOSS_JUMPS_MAX) {
            v3d_warn_once("zone-boss-jumps", "game: a boss command script jumps without end");
            return 0;
        }
        *off = static_cast<u16>(*off - mem_r16(at + 2));
    }
}
// The squared ground distance of two 16-bit differences, dx^2 into dx2_cell and the sum into
// sum_cell (as the console leaves them, low 32 bits); 1 when the sum is at most r2.
// Unlike the console, the sum is compared in 64 bits: two differences near -32768 no longer
// overflow into a touch from the far side of the map's range.
inline int zone_boss_within(s16 dx, s16 dy, s64 r2, u32 dx2_cell = 0, u32 sum_cell = 0) {
    const s64 x2 = static_cast<s64>(dx) * dx, sum = x2 + static_cast<s64>(dy) * dy;
    if (dx2_cell) mem_w32(dx2_cell, static_cast<u32>(x2));
    if (sum_cell) mem_w32(sum_cell, static_cast<u32>(sum));
    return sum <= r2;
}
// The boss's hit flash for timer value t (before its decrement): white on even, dim on odd.
inline void zone_boss_flash(u16 t) {
    mem_w16(gt_at(GT_boss_flash_cram, 0), 0xC064);
    mem_w16(gt_at(GT_boss_flash_cram, 1), (t & 1) ? 0x0664 : 0x0FFF);
}

// --- Zone 3 (Bumperdome): the bumper's quarter rule, shared with zone 4's bounce cells -----
// The side of a 32-unit cell nearest the inside position (fx, fy), by the cell's two
// diagonals: bit 0 when fx <= fy, bit 1 when fy >= 31 - fx. 0 the low-Y side, 1 the low-X
// side, 2 the high-X side, 3 the high-Y side.
inline u32 zone_cell_quarter(u32 fx, u32 fy) {
    fx &= 31u;
    fy &= 31u;
    return (fx <= fy ? 1u : 0u) | (fy >= 31u - fx ? 2u : 0u);
}

// --- Zone 2 (Ashenkeep): the block-pool walker and the raised-pair walk (zones 4 and 5 too) ---
// A pool of fixed object slots showing many scenery blocks near the camera. Entry i of the
// table uses slot first + ((i + 1) mod slots); an entry inside the view window (port_pool_miss_x
// answered per entry in order, then the unsigned Y test) whose slot holds another tag claims
// the slot: +36 := tag, +6/+10/+14 := entry +4/+6/+8, then claim(); a slot already holding the
// entry's tag gets shown(). The pool cursor is cell reg_cell_b(11) (left on the last slot), the
// table cursor cell reg_cell_b(1) (left past the table), the count word reg_cell_b(13) (left at
// 0xFFFF).
struct zone_pool {
    u32 table, count, size; // entries: +0 test X, +2 test Y, +4/+6/+8 the object's X, Z, Y
    u32 first_slot, slots;
    u16 width, height;
    u32 tag_bias; // tag: the low 16 bits of the entry's address + tag_bias
    bool dx_wide; // port_pool_miss_x gets the 32-bit difference, else the 16-bit one
    void (*claim)(u32 entry, u32 slot);
    void (*shown)(u32 entry, u32 slot);
};
inline void zone_pool_walk(const zone_pool &p) {
    const s16 cam_x = mem_rs16(GT_camera_rec.addr), cam_y = mem_rs16(GT_camera_rec.addr + 2);
    const u32 first = zone_slot(p.first_slot), last = zone_slot(p.first_slot + p.slots - 1);
    reg_set_l(reg_cell_b(11), first);
    reg_set_w(reg_cell_b(14), p.width);
    reg_set_w(reg_cell_b(2), p.height);
    reg_set_w(reg_cell(1), static_cast<u16>(cam_x));
    reg_set_w(reg_cell(0), static_cast<u16>(cam_y));
    port_pool_scan(p.table, static_cast<int>(p.count), static_cast<int>(p.size), cam_x, cam_y,
                   p.width, p.height, static_cast<int>(p.slots));
    u32 entry = p.table;
    for (u32 i = 0; i < p.count; i++, entry += p.size) {
        reg_set_w(reg_cell_b(13), static_cast<u16>(p.count - 1 - i));
        reg_set_l(reg_cell_b(1), entry);
        const u32 prev = reg_l(reg_cell_b(11));
        const u32 slot = prev == last ? first : prev + GT_obj_slot.size;
        reg_set_l(reg_cell_b(11), slot);
        const u16 dx = static_cast<u16>(mem_r16(entry) - static_cast<u16>(cam_x));
        const s32 off = p.dx_wide ? mem_rs16(entry) - static_cast<s32>(cam_x)
                                  : static_cast<s32>(static_cast<s16>(dx));
        if (port_pool_miss_x(off, p.width)) continue;
        if (static_cast<u16>(mem_r16(entry + 2) - static_cast<u16>(cam_y)) > p.height) continue;
        const u16 tag = static_cast<u16>(entry + p.tag_bias);
        if (mem_r16(slot + ZONE_SLOT_PARAM0) != tag) {
            mem_w16(slot + ZONE_SLOT_PARAM0, tag);
            mem_w16(slot + 6, mem_r16(entry + 4));
            mem_w16(slot + 10, mem_r16(entry + 6));
            mem_w16(slot + 14, mem_r16(entry + 8));
            p.claim(entry, slot);
        } else {
            p.shown(entry, slot);
        }
    }
    reg_set_w(reg_cell_b(13), 0xFFFF);
    reg_set_l(reg_cell_b(1), entry);
}

// The raised-pair walk over the raised_pair_entry table at cell reg_cell_b(11) (+0 cell A, a
// negative word ending the table; +2 cell B; +4 the height threshold), for the hero at record
// player in the air, his cell in word reg_cell_b(18): over A or B at or above the threshold he
// gets vz and launch_vz 0x4000, and the walk stops; every pair before his has -A and -B
// appended to height_change_list. The record cell advances past each pair read.
// Unlike the console, the walk also stops when the list refuses an entry (a table from the disc
// without its end word would otherwise run on past the list).
inline void zone_raised_pairs(u32 player) {
    const u16 cell = reg_w(reg_cell_b(18));
    const s16 z = mem_rs16(player + 12);
    for (;;) {
        const u32 at = reg_l(reg_cell_b(11));
        const s16 a = mem_rs16(at);
        if (a < 0) break;
        const u16 b = mem_r16(at + 2);
        const s16 t = mem_rs16(at + 4);
        reg_set_l(reg_cell_b(11), at + 6);
        if (cell == static_cast<u16>(a) || cell == b) {
            if (z >= t) {
                mem_w32(player + 24, 0x00004000u);
                mem_w32(player + 116, 0x00004000u);
            }
            break;
        }
        if (!zone_height_change(static_cast<s16>(-a))) break;
        if (!zone_height_change(static_cast<s16>(-static_cast<s16>(b)))) break;
    }
    gv_wr(GV_height_change_len, gv_rd(GV_height_change_len));
}

// The hero's record fields (player_rec at 0x060A446C), as the zone scripts read and write them.
inline u16 zone_p16(u32 f) {
    return mem_r16(GT_player_rec.addr + f);
}
inline s16 zone_ps16(u32 f) {
    return mem_rs16(GT_player_rec.addr + f);
}
inline void zone_pw16(u32 f, u16 v) {
    mem_w16(GT_player_rec.addr + f, v);
}
inline void zone_pw32(u32 f, u32 v) {
    mem_w32(GT_player_rec.addr + f, v);
}
// The hero off the ground: ground, jump-held and air-ready words 0, in that order.
inline void zone_hero_off_ground(void) {
    zone_pw16(PLAYER_REC_GROUND, 0);
    zone_pw16(PLAYER_REC_JUMP_HELD, 0);
    zone_pw16(PLAYER_REC_AIR_READY, 0);
}
// The hero thrown up at vz (also launch_vz), off the ground.
inline void zone_hero_bounce(u32 vz) {
    zone_pw32(PLAYER_REC_VZ, vz);
    zone_pw32(PLAYER_REC_LAUNCH_VZ, vz);
    zone_hero_off_ground();
}
// One placement of the hero by a script: integer position (fractions 0), cell, projection and
// depth key, written in that order.
struct zone_placement {
    u16 x, z, y, cell, screen_x, screen_y, depth;
};
inline void zone_place(const zone_placement &p) {
    zone_pw32(PLAYER_REC_X, static_cast<u32>(p.x) << 16);
    zone_pw32(PLAYER_REC_Z, static_cast<u32>(p.z) << 16);
    zone_pw32(PLAYER_REC_Y, static_cast<u32>(p.y) << 16);
    zone_pw16(PLAYER_REC_CELL, p.cell);
    zone_pw16(PLAYER_REC_SCREEN_X, p.screen_x);
    zone_pw16(PLAYER_REC_SCREEN_Y, p.screen_y);
    zone_pw16(PLAYER_REC_DEPTH_KEY, p.depth);
}
// The hero's 16.16 X, Z and Y, then his screen X and Y, from a disc record laid out the same
// way from at (longs at +0, +4, +8, words at +12, +14), in that order.
inline void zone_place_from(u32 at) {
    zone_pw32(PLAYER_REC_X, mem_r32(at + 0));
    zone_pw32(PLAYER_REC_Z, mem_r32(at + 4));
    zone_pw32(PLAYER_REC_Y, mem_r32(at + 8));
    zone_pw16(PLAYER_REC_SCREEN_X, mem_r16(at + 12));
    zone_pw16(PLAYER_REC_SCREEN_Y, mem_r16(at + 14));
}
// Starts scripted path path from its beginning: its number, segment 0, frame 0.
inline void zone_path_start(u16 path) {
    zone_pw16(PLAYER_REC_PATH, path);
    zone_pw16(PLAYER_REC_PATH_SEGMENT, 0);
    zone_pw16(PLAYER_REC_PATH_FRAMES, 0);
}

// The number of entries of a disc list of entry_bytes-byte entries that ends with an entry
// whose first word is negative; what names the list (its warning's key). Unlike the console,
// which walks on until it meets one, the walk stops after max entries, with one warning.
inline u32 zone_marked_entries(u32 list, u32 entry_bytes, u32 max, const char *what) {
    for (u32 i = 0; i < max; i++)
        if (mem_rs16(list + i * entry_bytes) < 0) return i;
    v3d_warn_once(what,
                  "game: the %s at 0x%08X has no end marker in %u entries; only those are "
                  "used",
                  what, list, max);
    return max;
}

// --- Boss acts of zones 3 and 4: the shared chase ---------------------------------------------
// level_work words of the chase: the boss's 16.16 X and Y longs (+0, +6), the target direction
// (+42), the movement direction (+44, 0 to 2046) and the speed (+46).
inline constexpr u32 ZONE_CHASE_TARGET = 42, ZONE_CHASE_DIR = 44, ZONE_CHASE_SPEED = 46;
// reg_w(reg_cell_b(13)): the direction table's index
// The direction table's byte offset for the hero at (px, py) from the boss: 16 when px < 0,
// 8 when py < 0; X the major axis adds 4 and 2 more near the X axis; Y the major axis adds 2
// away from the Y axis.
inline u16 zone_chase_index(s32 px, s32 py) {
    u16 i = 0;
    if (px < 0) i = static_cast<u16>(i + 16);
    if (py < 0) i = static_cast<u16>(i + 8);
    const s32 ax = px < 0 ? -px : px, ay = py < 0 ? -py : py;
    if (ax > ay) {
        i = static_cast<u16>(i + 4);
        if (ay < (ax >> 1)) i = static_cast<u16>(i + 2);
    } else if ((ay >> 1) < ax) {
        i = static_cast<u16>(i + 2);
    }
    return i;
}
// One chase step at speed: the target from the direction table for the hero against slot 0;
// the direction turned toward it by 4 x speed (up when (direction - target) & 0x07FE is above
// 1024, else down; it may overshoot and swing back); then the X and Y longs moved by speed x
// the sine table's two components of the direction.
inline void zone_boss_chase(s16 speed) {
    const u32 body = zone_slot(0);
    const s32 px = static_cast<s16>(zone_p16(8) - mem_r16(body + 6));
    const s32 py = static_cast<s16>(zone_p16(16) - mem_r16(body + 14));
    const u16 index = zone_chase_index(px, py);
    reg_set_w(reg_cell_b(13), index);
    const u16 target = mem_r16(zone_table_long(GV_direction_table_ptr.addr) + index);
    zone_set_w16(ZONE_CHASE_TARGET, target);
    zone_set_w16(ZONE_CHASE_SPEED, static_cast<u16>(speed));
    u16 dir = zone_w16(ZONE_CHASE_DIR);
    if (dir != target) {
        const u16 delta = static_cast<u16>((dir - target) & 0x07FEu);
        const u16 turn = static_cast<u16>(4 * speed);
        dir = static_cast<u16>(delta > 1024 ? dir + turn : dir - turn);
        dir = static_cast<u16>(dir & 0x07FEu);
        zone_set_w16(ZONE_CHASE_DIR, dir);
    }
    const u32 sine = zone_table_long(GV_sine_table_ptr.addr);
    const s32 sx = mem_rs16(sine + dir), sy = mem_rs16(sine + dir + 512u);
    mem_w32(zone_work(0), mem_r32(zone_work(0)) + static_cast<u32>(speed * sx));
    mem_w32(zone_work(6), mem_r32(zone_work(6)) + static_cast<u32>(speed * sy));
}
// The pair fetch of the boss command scripts of zones 2 and 4 (the script behind the table long
// script_long): frames left (level_work word frames_off) counts down and at 0 or less the pair
// at the script offset (word off_off) past its jumps gives the command (word cmd_off) and its
// frames, the offset moving on by 4. A script whose jumps do not end keeps the previous command
// (zone_boss_follow_jumps).
inline void zone_boss_fetch(u32 script_long, u32 off_off, u32 cmd_off, u32 frames_off) {
    zone_set_w16(frames_off, static_cast<u16>(zone_w16(frames_off) - 1));
    if (zone_ws16(frames_off) > 0) return;
    const u32 script = zone_table_long(script_long);
    u16 off = zone_w16(off_off);
    const int found = zone_boss_follow_jumps(script, &off);
    zone_set_w16(off_off, off);
    if (!found) return;
    const u32 p = script + static_cast<u32>(static_cast<s32>(static_cast<s16>(off)));
    zone_set_w16(cmd_off, mem_r16(p));
    zone_set_w16(frames_off, mem_r16(p + 2));
    zone_set_w16(off_off, static_cast<u16>(zone_w16(off_off) + 4));
}

// --- Zone 5 boss act: its level_work words beside the trail record and boss_rec's ------------
inline constexpr u32 EB_LAVA_ANIM = 0;     // lava background counter, steps of 1280
inline constexpr u32 EB_SPOT = 2;          // the rock's next spot: byte offset 0, 8 ... 56
inline constexpr u32 EB_ROCK_TIMER = 4;    // 10 down to 0 at a spot
inline constexpr u32 EB_TRAIL = 6;         // the chain's trail record, +6 to +27
inline constexpr u32 EB_CHAIN_PHASE = 28;  // counted up; the chain's 510-frame cycle
inline constexpr u32 EB_OPENING = 30;      // opening countdown from 500
inline constexpr u32 EB_STOMP_CLEARS = 32; // cleared by every stomp
static_assert(EB_CHAIN_PHASE == TRAIL_PHASE && EB_TRAIL == TRAIL_HEAD_X);

// --- Cogworks (zone 6): work layouts, table longs, the emitter and the shared liquid helpers ---
// cogworks_act_work (level_work of acts 1 and 2): the words the liquid and the art use.
inline constexpr u32 CW_EMIT_X = 0;       // emitter screen X; 0 = off
inline constexpr u32 CW_EMIT_Y = 2;       // emitter screen Y
inline constexpr u32 CW_EMIT_COUNT = 4;   // emitter countdown
inline constexpr u32 CW_EMIT_TABLE = 6;   // emitter table word; its low byte steps per burst
inline constexpr u32 CW_EMIT_STEP = 7;    // that low byte
inline constexpr u32 CW_ANIM_STEP = 8;    // background animation step, 0 .. 3584 by 512
inline constexpr u32 CW_ART_OFFSET = 12;  // streamed art offset, 0 .. 2816 by 256
inline constexpr u32 CW_SPLASH_POOL = 14; // splash slot offset, 0 .. 156 by 52
inline constexpr u32 CW_SPLASH_CELL = 16; // cell of the last splash, 0 = none
// cogworks_boss_work: the words the boss act's set-up seeds.
inline constexpr u32 CWB_X = 0, CWB_X_FRAC = 2, CWB_HEIGHT = 4, CWB_Y = 6, CWB_Y_FRAC = 8;
inline constexpr u32 CWB_BELT_RUN = 10, CWB_BELT_LATCH = 12, CWB_BELT_STEP = 14;
inline constexpr u32 CWB_TIMELINE = 16, CWB_SWING = 18, CWB_TARGET_HEIGHT = 20;
inline constexpr u32 CWB_SPARK_A = 22, CWB_SPARK_B = 24, CWB_LANE_X = 26;
inline constexpr u32 CWB_FLASH = 56, CWB_CONTACT = 58, CWB_STOMPS = 60, CWB_DEFEAT = 62;

// zone6_table_ptrs: the act tables' longs, by index (entry 0, the boss act's, is further on).
inline constexpr u32 CW_PTR_PUSH_Y = 1;
inline constexpr u32 CW_PTR_PUSH_X = 2;
inline constexpr u32 CW_PTR_ROUTES_2 = 3;
inline constexpr u32 CW_PTR_POP_CELLS_2 = 4;
inline constexpr u32 CW_PTR_MARKERS = 5;
inline constexpr u32 CW_PTR_BOUNCE = 6;
inline constexpr u32 CW_PTR_ROUTES_1 = 7;
inline constexpr u32 CW_PTR_POP_CELLS_1 = 8;
inline constexpr u32 CW_PTR_EMITTER = 9;
inline constexpr u32 cw_ptr(u32 index) {
    return gt_at(GT_zone6_table_ptrs, index);
}
static_assert(cw_ptr(CW_PTR_PUSH_Y) == 0x06089ADCu);
static_assert(cw_ptr(CW_PTR_EMITTER) == 0x06089AFCu);

// The emitter table's entries: a Y offset and a sound id (0 = none).
inline constexpr u32 CW_EMITTER_ENTRY = 4;
inline constexpr u32 CW_EMITTER_DY = 0, CW_EMITTER_SOUND = 2;
// A negative table word picks the entries from this byte offset on.
inline constexpr u32 CW_EMITTER_SECOND_HALF = 24;

// The act's animated background art (level_ptr_table slot 113, 0x0608A1BC).
inline constexpr u32 LEVEL_PTR_ANIM_ART = 113;
static_assert(zone_level_ptr(LEVEL_PTR_ANIM_ART) == 0x0608A1BCu);

// Copies longs 4-byte units from source to video word dest at once.
inline void zone_art_from(u32 source, u16 dest, u32 longs) {
    reg_set_l(reg_cell(0), source);
    reg_set_l(reg_cell(1), longs);
    reg_set_l(reg_cell_b(14), dest);
    G_DMA_Transfer();
}

// Height-map shape bytes of the liquid zones.
inline constexpr u8 ZONE_SHAPE_LIQUID = 0x55;
inline constexpr u8 ZONE_SHAPE_SPLASH = 0xAA;
// The liquid helpers of zones 6 and 7; each act script calls them in its own order.
// A splash in the pool of four slots from first_slot when the standing hero, carried by no
// route, reaches a new splash cell (his cell in word reg_cell_b(18)); pool_word and cell_word are
// the level_work words of the pool offset and the last splash cell. Cell reg_cell_b(11) is left
// on the placed slot.
void zone_liquid_splash(u32 first_slot, u32 pool_word, u32 cell_word);
// Loose birds in a liquid cell rise while liquid_contact (the last frame's) is set.
void zone_liquid_birds_float(void);
// liquid_contact := 1 when the hero, not blocked (a route or a ride carries him), is in a
// liquid cell; the value.
u16 zone_liquid_contact(bool blocked);
// Falling in and climbing out from liquid_contact, and liquid_rate's rise and fall; a hit frame
// changes nothing.
void zone_liquid_state(void);
// The liquid-speed background animation: liquid_rate into liquid_anim_acc, a frame request
// per 80, the level_work word step_word the step (0 .. 3584 by 512).
void zone_liquid_art(u32 step_word);
// cogworks_act_work beyond the liquid's words (act 1 / act 2).
inline constexpr u32 CW1_BOUNCE_COOLDOWN = 10; // act 1: frames before the next bounce
inline constexpr u32 CW1_GATE1 = 18;           // act 1: flag, first byte 0xFF while open
inline constexpr u32 CW1_GATE2 = 20;
inline constexpr u32 CW2_SLIDE = 18;     // act 2: slide state 0 .. 3
inline constexpr u32 CW2_PANEL_DIR = 20; // act 2: 0 along X, 1 along Y
inline constexpr u32 CW2_PANEL_TIMER = 22;
inline constexpr u32 CW2_GATE3 = 24, CW2_GATE4 = 26;
// A route start entry (12 bytes): the cell, the hero's X and Y, the route, the emitter's X
// (negative: its table's second half, the X its absolute value) and Y.
inline constexpr u32 CW_ROUTE_ENTRY = 12;
inline constexpr u32 CW_ROUTE_CELL = 0, CW_ROUTE_X = 2, CW_ROUTE_Y = 4, CW_ROUTE_NUMBER = 6,
                     CW_ROUTE_EMIT_X = 8, CW_ROUTE_EMIT_Y = 10;
// A pop-cell entry (6 bytes): two cells and the height from which the hero is held; a negative
// first word ends the list.
inline constexpr u32 CW_POP_ENTRY = 6;
inline constexpr u32 CW_POP_A = 0, CW_POP_B = 2, CW_POP_HEIGHT = 4;
// A bounce block entry: the low corner {X, Y} of a 64 x 64 block.
inline constexpr u32 CW_BOUNCE_ENTRY = 4, CW_BOUNCE_BLOCKS = 4;

// --- The final stage's bombs: the drop-table entry and the target marker ---------------------
// A drop-table entry (the table behind lastbout_drop_table_ptr holds five): the phase-timer
// value that drops, the X and Y offsets from the boss, the bomb slot's byte offset from slot 0.
inline constexpr u32 LASTBOUT_DROP_ENTRY = 8, LASTBOUT_DROP_ENTRIES = 5;
inline constexpr u32 LASTBOUT_DROP_T = 0, LASTBOUT_DROP_DX = 2, LASTBOUT_DROP_DY = 4;
inline constexpr u32 LASTBOUT_DROP_SLOT = 6;
// A target marker is one extra_sprites entry {screen Y, cells 5 and link 0, attribute, screen
// X}; its tile steps back from this attribute by the bomb's timer.
inline constexpr u8 LASTBOUT_MARKER_CELLS = 5;
inline constexpr u16 LASTBOUT_MARKER_ATTR = 0xE207;

// --- Cogworks boss act ---------------------------------------------------------------------
// zone6_table_ptrs entry 0: the boss act's pop-cell table (two entries, no end marker).
inline constexpr u32 CW_PTR_POP_CELLS_BOSS = 0;
static_assert(cw_ptr(CW_PTR_POP_CELLS_BOSS) == GT_zone6_table_ptrs.addr);
// Object slot k at the boss record's place: its 16.16 X and Y longs (+0, +6) and its integer
// height (+4), the height's fraction 0.
inline void zone_boss_place_slot(u32 k) {
    const u32 s = zone_slot(k);
    mem_w32(s + OBJ_SLOT_X, mem_r32(zone_work(BOSS_REC_X)));
    mem_w16(s + OBJ_SLOT_Z, zone_w16(BOSS_REC_Z));
    mem_w16(s + OBJ_SLOT_Z + 2, 0);
    mem_w32(s + OBJ_SLOT_Y, mem_r32(zone_work(BOSS_REC_Y)));
}

// --- Clockyard (zone 7): act work, table longs and the route start entry ---------------------
// clockyard_act_work (level_work of acts 1 and 2).
inline constexpr u32 CY_BELT_ART = 0;    // belt art counter, 0 .. 0x01FE
inline constexpr u32 CY_DEBRIS_LEFT = 2; // debris pieces still to spawn
inline constexpr u32 CY_DEBRIS_X = 4, CY_DEBRIS_Z = 6, CY_DEBRIS_Y = 8;
inline constexpr u32 CY_BELT_A = 10, CY_BELT_B = 12; // running words
inline constexpr u32 CY_STRIP = 14;                  // second art strip's byte offset, 0 .. 0x0580
inline constexpr u32 CY_PUSH_TIMER = 16;             // speed-panel push timer
inline constexpr u32 CY1_LIQUID_ART = 18;    // act 1: liquid art position, 0 .. 0x0E00 by 0x200
inline constexpr u32 CY1_SPLASH_POOL = 20;   // act 1: splash pool offset, 0 .. 156 by 52
inline constexpr u32 CY1_SPLASH_CELL = 22;   // act 1: cell of the last splash
inline constexpr u32 CY1_FLOOR_DROP = 24;    // act 1: flag, high byte 0xFF while up
inline constexpr u32 CY1_SWITCH_SELECT = 26; // act 1 byte: 0 switch 7, 0xFF the pair 8 and 9
inline constexpr u32 CY1_BELT_DIR = 27;      // act 1 byte: 0 toward +X, 0xFF toward -X
inline constexpr u32 CY2_STATION = 18;       // act 2: launch-station timer
// zone7_table_ptrs: the act tables' longs, by index.
inline constexpr u32 CY_PTR_ROUTES_1 = 0, CY_PTR_POPS_1 = 1, CY_PTR_ROUTES_2 = 2, CY_PTR_POPS_2 = 3;
inline constexpr u32 cy_ptr(u32 index) {
    return gt_at(GT_zone7_table_ptrs, index);
}
static_assert(cy_ptr(CY_PTR_ROUTES_1) == GT_zone7_table_ptrs.addr &&
              cy_ptr(CY_PTR_POPS_2) == 0x06089B0Cu);
// A route start entry (8 bytes): the cell, the hero's new X and Y, the route number.
inline constexpr u32 CY_ROUTE_ENTRY = 8;
inline constexpr u32 CY_ROUTE_CELL = 0, CY_ROUTE_X = 2, CY_ROUTE_Y = 4, CY_ROUTE_NUMBER = 6;
inline constexpr u32 CY_ROUTES_1 = 4, CY_ROUTES_2 = 6;
// A route start: the hero at the entry's X and Y integer words on its route, jump state 2, the
// route's step and countdown 0 (zones 6 and 7).
inline void zone_route_enter(u16 x, u16 y, u16 route) {
    zone_pw16(PLAYER_REC_X, x);
    zone_pw16(PLAYER_REC_Y, y);
    zone_pw16(PLAYER_REC_PATH, route);
    zone_pw16(PLAYER_REC_ACTION, 2);
    zone_pw16(PLAYER_REC_PATH_SEGMENT, 0);
    zone_pw16(PLAYER_REC_PATH_FRAMES, 0);
}

// --- Clockyard boss act: clockyard_boss_work and the hand record ------------------------------
// clockyard_boss_work (level_work of the boss act): the body, the two hand records, the
// countdowns, the phase (the arena), the flash words of G_Boss_FlashHit, the chain's trail
// record and the guide toward the lift.
inline constexpr u32 CYB_X = 0;         // body X 16.16 long
inline constexpr u32 CYB_HEIGHT = 4;    // body height, integer
inline constexpr u32 CYB_Y = 6;         // body Y 16.16 long
inline constexpr u32 CYB_HAND1 = 10;    // hand 1's record
inline constexpr u32 CYB_HAND2 = 28;    // hand 2's record
inline constexpr u32 CYB_INTRO = 46;    // the hands wait while it runs (phase 0)
inline constexpr u32 CYB_CARRY = 48;    // carry countdown between arenas
inline constexpr u32 CYB_TARGET = 50;   // body target height
inline constexpr u32 CYB_GRACE = 52;    // the hero's hurt word held at 10 while it runs
inline constexpr u32 CYB_PHASE = 54;    // 0, 1 or 2: the arena
inline constexpr u32 CYB_FLASH = 56;    // flash timer
inline constexpr u32 CYB_FLASH_ON = 58; // flash enable
inline constexpr u32 CYB_TRAIL = 60;    // the chain's trail record, +60 to +89
inline constexpr u32 CYB_DEFEAT = 62;   // defeat countdown: the trail record's unused word +2
inline constexpr u32 CYB_GUIDE = 90;    // guide timer
inline constexpr u32 CYB_GUIDE_ON = 92; // guide flag: 0xFF in its high byte while pushing
static_assert(CYB_DEFEAT == CYB_TRAIL + 2 && CYB_TRAIL + TRAIL_PHASE == 88);
// The hand record (18 bytes).
inline constexpr u32 CYB_HAND_SIZE = 18;
inline constexpr u32 CYB_HAND_X = 0;       // 16.16 long
inline constexpr u32 CYB_HAND_HEIGHT = 4;  // integer
inline constexpr u32 CYB_HAND_Y = 6;       // 16.16 long
inline constexpr u32 CYB_HAND_TIMER = 10;  // action timer
inline constexpr u32 CYB_HAND_HP = 12;     // hit points, 0 = destroyed
inline constexpr u32 CYB_HAND_PARKED = 14; // arena 0: non-zero while parked or destroyed
inline constexpr u32 CYB_HAND_SWING = 14;  // arenas 1 and 2: swing angle, even sine-table offset
inline constexpr u32 CYB_HAND_BOB = 16;    // arenas 1 and 2: bob angle
static_assert(CYB_HAND1 + CYB_HAND_SIZE == CYB_HAND2 && CYB_HAND2 + CYB_HAND_SIZE == CYB_INTRO);
