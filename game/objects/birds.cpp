// The following birds' flock: the follow path of the player's recent states, the rest logic
// (a ring around the standing player, then settling), each bird's art and its place on the
// path with its own jumps and gravity, and the act scripts' height-map changes.
#include "game/records/program_records.h"
#include "game/runtime/runtime.h"
#include "game/objects/objects.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "game/records/bird_records.h"
#include "game/records/player_rec.h"
#include "host/regs.h"

namespace {

// reg_cell(0): src
// reg_cell(2): src2
// reg_cell(1): len
// reg_cell_b(14): dest
// reg_cell_b(2): pending
constexpr u16 ART_WORDS = 64;
constexpr u16 MIRROR = 0x0800;
constexpr u16 REST_ANIM = 11;
constexpr u16 SETTLED = 10;
constexpr u8 RING_RADIUS = 32;
constexpr u16 REST_SETTLE_AT = 240;
// Parking the timer here keeps it past REST_SETTLE_AT: the next frame counts 1001, so the player's
// facing target is set once per rest.
constexpr u16 REST_LONG = 1000;
constexpr u32 HEIGHT_MAP_BYTES = 0x8000;
// About a fifth of the 2048-byte turn, which spaces a full flock of five evenly round the ring.
constexpr u32 PHASE_STEP = 410;

u32 bird(u32 j) {
    return GT_bird_records.addr + BIRD_REC_SIZE * j;
}
u32 player(void) {
    return GT_player_rec.addr;
}
s32 sine_at(u32 offset) {
    return mem_rs16(gv_rd(GV_sine_table_ptr) + offset);
}
// Counts down and stops at 0, so it can run every frame without wrapping.
void drop_word(u32 a) {
    const u16 v = mem_r16(a);
    if (v) mem_w16(a, static_cast<u16>(v - 1));
}
s8 height_byte(s32 offset) {
    return static_cast<s8>(obj_height_word(offset) >> 8);
}

void write_path(void) {
    const u32 p = player();
    const u16 off = gv_rd(GV_follow_path_offset);
    // The path is a ring buffer that gains one entry a frame. The offset is left pointing past the
    // newest entry, and second_pass measures back from there.
    const u32 t = GT_follow_path.addr + off % FOLLOW_PATH_BYTES;
    mem_w32(t + FOLLOW_X, mem_r32(p + PLAYER_REC_X));
    mem_w32(t + FOLLOW_Y, mem_r32(p + PLAYER_REC_Y));
    mem_w16(t + FOLLOW_CELL, mem_r16(p + PLAYER_REC_CELL));
    mem_w16(t + FOLLOW_FACING, static_cast<u16>(mem_r16(p + PLAYER_REC_FACING) |
                                                (mem_r16(p + PLAYER_REC_SPRITE_ATTR) & 0x8000)));
    u32 b = mem_r32(p + PLAYER_REC_LAUNCH_VZ);
    u16 jump = 0;
    if (b != 0) {
        // Clearing the launch speed puts the jump into a single path entry, so each bird jumps
        // once, when it reaches that entry.
        mem_w32(p + PLAYER_REC_LAUNCH_VZ, 0);
        // A non-zero low byte turns the sign, and second_pass then starts the jump from the
        // recorded height. A launch of 0x00060000 is stored as 0x60, with the fraction cut to four
        // bits.
        if (b & 0xFF) b = 0u - b;
        jump = static_cast<u16>((b << 4) >> 16);
    }
    mem_w16(t + FOLLOW_JUMP, jump);
    mem_w16(t + FOLLOW_HEIGHT, mem_r16(p + PLAYER_REC_Z));
    u32 next = off + FOLLOW_PATH_SIZE;
    if (next > FOLLOW_PATH_BYTES - 1) next = 0;
    gv_wr(GV_follow_path_offset, static_cast<u16>(next));
}

// The player stands in a hollow or on flat ground: no neighbour lower than his own cell.
bool in_hollow(void) {
    // A cell is one word and a row 256 bytes, so these offsets are the eight neighbours; -258 is
    // one row and one cell back.
    static constexpr s32 k_around[8] = {-258, -256, -254, -2, 2, 254, 256, 258};
    const s32 cell = mem_rs16(player() + PLAYER_REC_CELL);
    const s8 own = height_byte(cell);
    for (s32 d : k_around)
        if (own > height_byte(cell + d)) return false;
    return true;
}

void rest_logic(u32 count) {
    const u32 p = player();
    const u16 anim = mem_r16(p + PLAYER_REC_ANIM);
    // Both the standing animation 0 and REST_ANIM count as rest, so the animation set at the end
    // of this routine does not break the rest it belongs to.
    if (anim != 0 && anim != REST_ANIM) {
        gv_wr(GV_rest_timer, 0);
        const u8 r = gv_rd(GV_flock_radius);
        if (r != 0) {
            gv_wr(GV_flock_at_rest, 0);
            // The ring closes twice as fast as it opens: from 32 it is gone in 16 frames, while
            // growing takes 32.
            gv_wr(GV_flock_radius, r > 2 ? static_cast<u8>(r - 2) : 0);
        }
        drop_word(GV_flock_settle.addr);
        return;
    }
    gv_wr(GV_flock_at_rest, 1);
    if (gv_rd(GV_flock_radius) < RING_RADIUS)
        gv_wr(GV_flock_radius, static_cast<u8>(gv_rd(GV_flock_radius) + 1));
    const u16 t = static_cast<u16>(gv_rd(GV_rest_timer) + 1);
    gv_wr(GV_rest_timer, t);
    if (t < REST_SETTLE_AT) {
        drop_word(GV_flock_settle.addr);
        return;
    }
    if (t == REST_SETTLE_AT) mem_w16(p + PLAYER_REC_FACING_TARGET, 0xF900);
    gv_wr(GV_rest_timer, REST_LONG);
    // Settling waits until the player has finished turning to the target set above.
    if (mem_r16(p + PLAYER_REC_FACING) != mem_r16(p + PLAYER_REC_FACING_TARGET)) return;
    // The settle count rises on every third frame, so the full 10 takes about 30 frames. Each step
    // deals the birds new random phases, which leaves them out of step with each other once
    // settled.
    if (mem_r16(p + PLAYER_REC_SURFACE) == 0 && mem_r16(FRAME_DIVIDER_3) == 0 &&
        gv_rd(GV_flock_settle) != SETTLED && in_hollow()) {
        gv_wr(GV_flock_settle, static_cast<u16>(gv_rd(GV_flock_settle) + 1));
        const u32 random = gv_rd(GV_random_cursor);
        for (u32 j = 0; j < count; j++)
            mem_w16(bird(j) + BIRD_PHASE, static_cast<u16>(mem_r16(random + 2 * j) & 0x0F80));
    }
    mem_w16(p + PLAYER_REC_ANIM, REST_ANIM);
}

u32 art_base(u8 kind) {
    switch (kind) {
    case 1: return mem_r32(LEVEL_SLOT_ART_KIND1);
    case 2: return mem_r32(LEVEL_SLOT_ART_KIND2);
    case 3: return mem_r32(LEVEL_SLOT_ART_KIND3);
    default: return mem_r32(GT_level_ptr_table.addr);
    }
}

// The bird's next animation frame, sent to its own tiles. settled_n counts the settled birds
// served this pass (their random words lie 100 bytes apart).
void bird_art(u32 b, u32 *settled_n) {
    u16 phase = static_cast<u16>(mem_r16(b + BIRD_PHASE) + 128);
    u32 frame;
    if (gv_rd(GV_flock_settle) == SETTLED) {
        const u32 random = gv_rd(GV_random_cursor) + 100 * (*settled_n)++;
        const u32 limit = (mem_r16(random) & 0x1F80u) + 0xF00u;
        // The limit is random, from 0xF00 to 0x2E80, so the length of the settled cycle varies.
        if (phase >= limit) phase = 0;
        u32 h = phase;
        if (h > 0x7FF) {
            if (h <= 0xEFF) {
                // The settled frames run up to 0x780, back down from 0x700, then swing between 0
                // and 0x180 until the limit: phase 0x800 shows 0x700 and phase 0x1200 shows 0x180.
                h = 0xF00 - h;
            } else {
                const u32 v = h & 0x380;
                h = v < 0x200 ? v : 0x380 - v;
            }
        }
        // The settled frames follow the nine stored directions of 0x200 each.
        frame = 0x1200 + h;
    } else {
        if (phase > 767) phase = 0;
        u16 facing = mem_r16(b + BIRD_FACING);
        const u16 wanted = mem_r16(b + BIRD_FACING_WANTED);
        if (facing != wanted) {
            // The bird turns by 128 the shorter way round. From 0 to 1792 the difference is 256,
            // so it goes down through 1920 instead of up through half the circle.
            const u32 d = static_cast<u32>(facing - wanted) & 0x7FE;
            facing = static_cast<u16>((d > 1024 ? facing + 128 : facing - 128) & 0x7FF);
            mem_w16(b + BIRD_FACING, facing);
        }
        // Six phases play four frames forth and back: 0, 128, 256, 384, 256, 128.
        const u32 part = phase < 512 ? phase : 768u - phase;
        u32 dir = (4u * facing + 1024u) & 0x1E00u;
        u16 attr = mem_r16(b + BIRD_ATTR);
        // Nine of the sixteen directions are stored, and the other seven are mirrored: 0x1E00 uses
        // the art of 0x200. The mirror bit has to be cleared again for a stored direction.
        if (dir > 0x11FF) {
            dir = 0x2000 - dir;
            attr = static_cast<u16>(attr | MIRROR);
        } else {
            attr = static_cast<u16>(attr & ~MIRROR);
        }
        mem_w16(b + BIRD_ATTR, attr);
        frame = dir + part;
    }
    mem_w16(b + BIRD_PHASE, phase);
    const u32 source = art_base(mem_r8(b + BIRD_KIND)) + 2 * frame;
    reg_set_l(reg_cell(0), source);
    reg_set_l(reg_cell(2), source);
    reg_set_w(reg_cell(1), ART_WORDS);
    // The tile number times 32 is the VRAM address; the flag bits above it, MIRROR included, fall
    // out of the 16-bit cast.
    reg_set_w(reg_cell_b(14), static_cast<u16>(mem_r16(b + BIRD_ATTR) << 5));
    reg_set_l(reg_cell_b(2), 0);
    G_DMA_Request();
}

void first_pass(u32 count) {
    u32 angle = gv_rd(GV_flock_phase);
    const u8 radius = gv_rd(GV_flock_radius);
    const u16 divider = mem_r16(FRAME_DIVIDER_3);
    u32 settled_n = 0;
    for (u32 j = 0; j < count; j++) {
        const u32 b = bird(j);
        const u32 i = count - 1 - j;
        if (radius != 0) {
            const s32 s = sine_at(angle), c = sine_at(angle + 0x200);
            mem_w16(b + BIRD_RING_X, static_cast<u16>(((radius * s) >> 16) + 2));
            mem_w16(b + BIRD_RING_Y, static_cast<u16>(((radius * c) >> 16) + 2));
            // second_pass overwrites the wanted facing with the path's, so the ring's value has to
            // be set just before bird_art uses it in this pass.
            if (gv_rd(GV_flock_at_rest) == 1 && gv_rd(GV_flock_settle) == 0)
                mem_w16(b + BIRD_FACING_WANTED, static_cast<u16>((0u - 512u - angle) & 0x780));
        }
        // Art is sent in thirds: with five birds the turns are 1, 0, 2, 1, 0, so at most two birds
        // send tiles in one frame and each is served every third frame.
        const u32 turn = i >= 3 ? i - 3 : i;
        if ((mem_r16(b + BIRD_ATTR) & 0xFF) != 0 && turn == divider) bird_art(b, &settled_n);
        angle += PHASE_STEP;
        if (angle > 2047) angle -= 2048;
    }
}

// The entry height of a neighbouring cell for a move in the direction whose shape field lies
// at bit shift.
s32 entry_height(u16 word, u32 shift) {
    // The top byte counts steps of 8 and the two shape bits add -8 to 16: a top byte of 3 with
    // field 2 gives 24 + 16 - 8 = 32.
    return 8 * static_cast<s8>(word >> 8) + 8 * static_cast<s32>((word >> shift) & 3) - 8;
}

// One axis of the ring-mode move: *pos (whole units) by delta, through the neighbour cell
// step bytes on or back; the move is refused at a cell without floor or one too high.
void ring_move(s32 *pos, s32 delta, s32 *cell, s32 step, u32 shift_plus, u32 shift_minus, s32 z) {
    const s32 moved = static_cast<s16>(*pos + delta);
    // Cells are 32 units wide, so a move that leaves the upper bits alone needs no look at the
    // height map. With a radius of at most 32 the ring offsets stay between -14 and 17, so no more
    // than one border is crossed.
    if ((moved & ~31) == (*pos & ~31)) {
        *pos = moved;
        return;
    }
    const bool plus = moved > *pos;
    const s32 next = *cell + (plus ? step : -step);
    const u16 word = obj_height_word(next);
    // A rise of 23 is allowed and 24 is refused: from height 16 a bird may enter at 32 but not at
    // 40. A refused bird stops at its cell's edge, so from 40 it gets to 63 or 32.
    if (word == 0 || z - entry_height(word, plus ? shift_plus : shift_minus) < -23) {
        *pos = plus ? (*pos | 31) : (*pos & ~31);
        return;
    }
    *cell = next;
    *pos = moved;
}

void second_pass(u32 count) {
    const u32 p = player();
    const bool on_path = mem_r16(p + PLAYER_REC_PATH) != 0;
    const u16 off = gv_rd(GV_follow_path_offset);
    const u8 radius = gv_rd(GV_flock_radius);
    s32 gravity = 4096;
    // Gravity also scales the jump, so later birds leap harder and fall faster than the first.
    for (u32 j = 0; j < count; j++, gravity += 512) {
        const u32 b = bird(j);
        const u32 back = 64 * (j + 1) % FOLLOW_PATH_BYTES;
        // Bird j follows 64 x (j + 1) bytes behind the write position. The buffer length is added
        // before subtracting so that the unsigned offset cannot go below 0.
        const u32 t = GT_follow_path.addr +
                      (off % FOLLOW_PATH_BYTES + FOLLOW_PATH_BYTES - back) % FOLLOW_PATH_BYTES;
        u32 x = mem_r32(t + FOLLOW_X), y = mem_r32(t + FOLLOW_Y);
        s32 cell = mem_rs16(t + FOLLOW_CELL);
        const u16 facing = mem_r16(t + FOLLOW_FACING);
        mem_w16(b + BIRD_ATTR,
                static_cast<u16>((mem_r16(b + BIRD_ATTR) & 0x7FFF) | (facing & 0x8000)));
        mem_w16(b + BIRD_FACING_WANTED, static_cast<u16>(facing & 0x0FFF));
        const s16 height = mem_rs16(t + FOLLOW_HEIGHT);
        s32 z = mem_rs32(b + BIRD_Z);
        // A negative height is the mark catch_bird leaves on a new bird; it starts at the height
        // the player had here. On a path the birds hold that height throughout.
        if (on_path || z < 0) z = static_cast<s32>(static_cast<u32>(height) << 16);

        s32 wx = static_cast<s16>(x >> 16), wy = static_cast<s16>(y >> 16);
        if (radius != 0) {
            const s32 zw = z >> 16;
            ring_move(&wx, mem_rs16(b + BIRD_RING_X), &cell, 2, 6, 4, zw);
            // The y move starts from the cell the x move ended in, so the order matters and cell
            // ends up matching both coordinates.
            ring_move(&wy, mem_rs16(b + BIRD_RING_Y), &cell, 256, 6, 2, zw);
            x = (static_cast<u32>(wx) << 16) | (x & 0xFFFF);
            y = (static_cast<u32>(wy) << 16) | (y & 0xFFFF);
        }
        mem_w32(b + BIRD_X, x);
        mem_w32(b + BIRD_Y, y);
        mem_w16(b + BIRD_CELL, static_cast<u16>(cell));

        s16 floor = -1;
        if (!on_path) {
            const u16 word = obj_height_word(cell);
            floor = obj_floor_in_cell(static_cast<u8>(word), static_cast<u32>(wx & 31),
                                      static_cast<u32>(wy & 31),
                                      static_cast<s16>(8 * static_cast<s8>(word >> 8)));
        }
        mem_w16(b + BIRD_FLOOR, static_cast<u16>(floor));

        const s32 s = static_cast<s32>((x + y) & 0xFFFF0000u) >> 17;
        mem_w16(b + BIRD_SCREEN_Y, static_cast<u16>(s));
        mem_w16(b + BIRD_SCREEN_X, static_cast<u16>((x - y) >> 16));
        mem_w16(b + BIRD_DEPTH, static_cast<u16>(mem_rs16(b + BIRD_DEPTH) < 0 ? -s - 3 : s - 3));

        const s16 jump = mem_rs16(t + FOLLOW_JUMP);
        s32 vz;
        if (jump != 0) {
            if (jump < 0) z = static_cast<s32>(static_cast<u32>(height) << 16);
            const s32 v = jump < 0 ? jump : -jump;
            // With a stored jump of 0x60 the first bird gets -96 x 4096, which is -6.0 in 16.16,
            // and rises by 6; the second, at 4608, rises by 6.75.
            vz = v * gravity;
            z = static_cast<s32>(static_cast<u32>(z) - static_cast<u32>(vz));
        } else {
            vz = static_cast<s32>(static_cast<u32>(mem_rs32(b + BIRD_VEL_Z)) +
                                  static_cast<u32>(4 * gravity));
            // The fall is capped at 7 units a frame.
            if (vz >= 0x00070001) vz = 0x00070000;
            z = static_cast<s32>(static_cast<u32>(z) - static_cast<u32>(vz));
            // A falling bird lands on the height the player had at this point of the path. The
            // test on vz keeps a rising bird from being pulled back.
            if (vz >= 0 && (z >> 16) < height) z = static_cast<s32>(static_cast<u32>(height) << 16);
        }
        mem_w32(b + BIRD_VEL_Z, static_cast<u32>(vz));
        mem_w32(b + BIRD_Z, static_cast<u32>(z));
    }
}

// Unlike the console, which read on past the list's 32 words while no 0 word came, the list
// ends at its last word; offsets outside the map are skipped.
void apply_height_changes(void) {
    for (u32 k = 0; k < GT_height_change_list.count; k++) {
        const s16 w = mem_rs16(gt_at(GT_height_change_list, k));
        if (w == 0) break;
        // The sum is taken in 32 bits because -32768 has no positive 16-bit form; it becomes
        // 0x8000 and is skipped as outside the map.
        const s32 offset = w > 0 ? w : -static_cast<s32>(w);
        if (offset >= static_cast<s32>(HEIGHT_MAP_BYTES)) continue;
        const u32 a = GT_height_map.addr + static_cast<u32>(offset);
        // A positive offset raises the cell's height byte by 32 and the same offset negated lowers
        // it again, so the pair restores the word.
        mem_w16(a, static_cast<u16>(mem_r16(a) + (w > 0 ? 0x2000 : -0x2000)));
    }
    // Emptying the list keeps the changes from being applied again next frame.
    gv_wr(GV_height_change_len, 0);
    mem_w16(gt_at(GT_height_change_list, 0), 0);
}

} // namespace

void G_Twibbo_UpdateAll(void) {
    const u32 count = gv_rd(GV_bird_count);
    const u32 n = count < BIRD_REC_MAX ? count : BIRD_REC_MAX;
    // The order matters: the path entry comes first, rest_logic sets the radius and settle count
    // that first_pass uses, and second_pass needs the ring offsets from first_pass. The path is
    // recorded without birds too, so a new one has a trail to follow.
    write_path();
    rest_logic(n);
    first_pass(n);
    second_pass(n);
    // The ring turns by 24 of 2048 a frame, about 85 frames a round, and stands still once the
    // flock has settled. The mask keeps the angle even, as sine_at reads words.
    if (count != 0 && gv_rd(GV_flock_settle) != SETTLED)
        gv_wr(GV_flock_phase, static_cast<u16>((gv_rd(GV_flock_phase) + 24) & 0x7FE));
    drop_word(GV_bird_pickup_delay.addr);
    apply_height_changes();
}
