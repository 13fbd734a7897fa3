// Sprite objects: the short-lived self-running things (debris, freed birds, scattered rings,
// bursting items). Slot allocation, spawning from a nine-word template, and the per-frame
// move through the height map with gravity, walls, floor following and the kinds' landings.
#include "game/records/program_records.h"
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "game/records/gvars.h"
#include "game/records/player_rec.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"

namespace {

// reg_cell_b(1): the slot taken / being moved
// reg_w(reg_cell(1)): the slot's byte offset
// reg_w(reg_cell(0)): X in, cell offset out
// reg_w(reg_cell_b(2)): Y in
// reg_w(reg_cell_b(14)): Z in
// reg_cell_b(11): template in; map-word address in the update
// reg_b(reg_cell_b(13)): the kind; word view read by a Y wall
// reg_cell_b(9): the Z speed after gravity
// reg_w(reg_cell_b(13)): the steering index
// reg_cell_b(15): words: template words 7 and 8
constexpr u32 SPARKLE_X = 0x06097FFEu;
constexpr u32 SPARKLE_Y = 0x06098000u;
constexpr u16 BURST_SOUND = 0x9A;

u32 slot_at(u32 offset) {
    return GT_sprobj.addr + offset;
}

// The height-map cell offset of integer position (x, y): row x 256 + column x 2.
u16 cell_offset(u16 x, u16 y) {
    return static_cast<u16>(((y & 0xFFE0u) << 3) + ((x & 0xFFE0u) >> 4));
}

void free_slot(u32 s) {
    mem_w32(s + SPROBJ_X, 0);
    mem_w16(s + SPROBJ_DEPTH, 0xFFFF);
    mem_w8(s + SPROBJ_FLAGS, 0);
}

// Copies the template at cell reg_cell_b(11) into slot s and advances the cell past it.
void copy_template(u32 s) {
    const u32 t = reg_l(reg_cell_b(11));
    mem_w16(s + 4, mem_r16(t));
    mem_w16(s + SPROBJ_GRAVITY + 2, mem_r16(t + 2));
    mem_w16(s + SPROBJ_ATTR, mem_r16(t + 4));
    mem_w32(s + SPROBJ_SHADOW, mem_r32(t + 6));
    mem_w16(s + SPROBJ_FLAGS, mem_r16(t + 10));
    mem_w16(s + SPROBJ_LIFETIME, mem_r16(t + 12));
    mem_w16(s + SPROBJ_ANIM_FRAME, mem_r16(t + 14));
    mem_w16(s + SPROBJ_DIR, mem_r16(t + 16));
    reg_set_l(reg_cell_b(11), t + SPROBJ_TEMPLATE_SIZE);
}

// The sine-table word k entries in (the table runs on past a turn for the cosine).
s32 sine_at(u32 k) {
    return mem_rs16(gv_rd(GV_sine_table_ptr) + 2 * k);
}

// The height under the slot from its cell word and position in the cell.
s16 floor_under(u32 s, u16 w) {
    const u32 px = mem_r16(s + SPROBJ_X) & 31u;
    const u32 py = mem_r16(s + SPROBJ_Y) & 31u;
    return obj_floor_in_cell(static_cast<u8>(w), px, py, static_cast<s16>(w >> 5));
}

// The burst of a kind-5 item: sparkles where it was last drawn, a sound, the slot freed.
void burst(u32 s) {
    mem_w16(SPARKLE_X,
            static_cast<u16>(mem_r16(GT_camera_rec.addr) - 12 + mem_r16(s + SPROBJ_SCREEN_X)));
    mem_w16(SPARKLE_Y, static_cast<u16>(mem_r16(GT_camera_rec.addr + CAMERA_Y) - 16 +
                                        mem_r16(s + SPROBJ_SCREEN_Y)));
    mem_w16(GT_hit_effect_request.addr, 4);
    mem_w16(gt_at(GT_sound_request, 0), BURST_SOUND);
    free_slot(s);
}

// The edge height of the cell word w seen across an edge: c the 2-bit corner field at shift.
s32 edge_height(u16 w, u32 shift) {
    const s32 c = static_cast<s32>((w >> shift) & 3u);
    return static_cast<s32>(w >> 5) + 8 * c - 8;
}

enum step_result { STEP_MOVED, STEP_BLOCKED };

// One axis of the ground move: pos at field f moved by its speed; a column/row change looks
// at the neighbour cell (cell_step bytes away) through the corner field at shift_plus or
// shift_minus. STEP_BLOCKED sets the word back inside the old column or row.
step_result ground_step(u32 s, u32 f, u32 vf, s32 cell_step, u32 shift_plus, u32 shift_minus) {
    const u16 old = mem_r16(s + f);
    const s32 v = mem_rs32(s + vf);
    mem_w32(s + f, mem_r32(s + f) + static_cast<u32>(v));
    const u16 now = mem_r16(s + f);
    if ((now >> 5) == (old >> 5)) return STEP_MOVED;
    const bool plus = v > 0;
    const s32 step = plus ? cell_step : -cell_step;
    const s32 cell = mem_r16(s + SPROBJ_MAP_CELL);
    const u16 w = obj_height_word(cell + step);
    const s32 h = edge_height(w, plus ? shift_plus : shift_minus);
    if (w != 0 && mem_rs16(s + SPROBJ_Z) - h >= -8) {
        mem_w16(s + SPROBJ_MAP_CELL, static_cast<u16>(cell + step));
        return STEP_MOVED;
    }
    mem_w16(s + f, static_cast<u16>(plus ? (old | 31u) : (old & 0xFFE0u)));
    return STEP_BLOCKED;
}

void negate_speed(u32 s, u32 vf) {
    mem_w32(s + vf, 0u - mem_r32(s + vf));
}

void set_dir(u32 s, u32 d) {
    mem_w8(s + SPROBJ_DIR, static_cast<u8>(d & 15u));
}

// Moves each ground speed 0x1000 toward 0, stopping at 0.
void slow_down(u32 s, u32 vf) {
    const s32 v = mem_rs32(s + vf);
    s32 n = 0;
    if (v > 0x1000)
        n = v - 0x1000;
    else if (v < -0x1000)
        n = v + 0x1000;
    mem_w32(s + vf, static_cast<u32>(n));
}

// Lands slot s of kind k on the floor. 0 when the slot was freed.
int land(u32 s, u8 kind) {
    const s32 speed = mem_rs32(s + SPROBJ_VEL_Z);
    const u32 d = mem_r8(s + SPROBJ_DIR);
    switch (kind) {
    case 0: {
        if (mem_r32(s + SPROBJ_VEL_X) == 0 && mem_r32(s + SPROBJ_VEL_Y) == 0) {
            free_slot(s);
            return 0;
        }
        mem_w32(s + SPROBJ_VEL_Z, static_cast<u32>((speed >> 2) - speed));
        slow_down(s, SPROBJ_VEL_X);
        slow_down(s, SPROBJ_VEL_Y);
        return 1;
    }
    case 1:
        G_SprObj_UpdateAll(1);
        mem_w32(s + SPROBJ_VEL_Z, 0xFFFF0000u);
        break;
    case 2:
        if (port_rp_on() == 0) {
            mem_w32(s + SPROBJ_VEL_Z, 0xFFFF8000u);
            const u8 r = mem_r8(gv_rd(GV_random_cursor));
            set_dir(s, (r & 1u) ? d + 1 : d - 1);
        } else {
            G_SprObj_UpdateAll(1);
            mem_w32(s + SPROBJ_VEL_Z, 0xFFFE0000u);
        }
        break;
    case 3:
        if (port_rp_on() == 0)
            set_dir(s, d - 7);
        else
            G_SprObj_UpdateAll(1);
        mem_w32(s + SPROBJ_VEL_Z, 0xFFFC0000u);
        break;
    case 4:
        G_SprObj_UpdateAll(1);
        mem_w32(s + SPROBJ_VEL_Z, 0xFFFF8000u);
        break;
    case 5: burst(s); return 0;
    case 8: mem_w32(s + SPROBJ_VEL_Z, 0xFFFE0000u); return 1;
    default: return 1;
    }
    // Birds hop on in their (new) direction.
    const u32 k = ((18u - (mem_r8(s + SPROBJ_DIR) & 15u)) & 15u) * 64u;
    mem_w32(s + SPROBJ_VEL_X, static_cast<u32>(2 * sine_at(k)));
    mem_w32(s + SPROBJ_VEL_Y, static_cast<u32>(2 * sine_at(k + 256)));
    return 1;
}

// The ground and air move of live slot s (lifetime already counted).
void move_slot(u32 s) {
    const u8 kind = mem_r8(s + SPROBJ_KIND);
    reg_set_b(reg_cell_b(13), kind);
    reg_set_l(reg_cell_b(11), GT_height_map.addr + mem_r16(s + SPROBJ_MAP_CELL));
    const u32 gravity = mem_r32(s + SPROBJ_GRAVITY);
    if (mem_r8(s + SPROBJ_FLAGS) & SPROBJ_F_FREE_FLIGHT) {
        mem_w32(s + SPROBJ_X, mem_r32(s + SPROBJ_X) + mem_r32(s + SPROBJ_VEL_X));
        mem_w32(s + SPROBJ_Y, mem_r32(s + SPROBJ_Y) + mem_r32(s + SPROBJ_VEL_Y));
        const u32 vz = mem_r32(s + SPROBJ_VEL_Z) + gravity;
        mem_w32(s + SPROBJ_VEL_Z, vz);
        mem_w32(s + SPROBJ_Z, mem_r32(s + SPROBJ_Z) - vz);
        return;
    }
    const bool still = mem_r32(s + SPROBJ_VEL_X) == 0 && mem_r32(s + SPROBJ_VEL_Y) == 0;
    if (still && kind == 0 && mem_r16(s + SPROBJ_FLOOR) != 0) {
        // Debris at rest on its stored floor keeps bouncing lower until it stops.
        const u32 vz = mem_r32(s + SPROBJ_VEL_Z) + gravity;
        mem_w32(s + SPROBJ_VEL_Z, vz);
        mem_w32(s + SPROBJ_Z, mem_r32(s + SPROBJ_Z) - vz);
        const s16 floor = mem_rs16(s + SPROBJ_FLOOR);
        if (static_cast<s32>(vz) >= 0 && mem_rs16(s + SPROBJ_Z) <= floor) {
            mem_w16(s + SPROBJ_Z, static_cast<u16>(floor));
            if (static_cast<s32>(vz) <= 0x4000)
                free_slot(s);
            else
                mem_w32(s + SPROBJ_VEL_Z, 0x4000u - vz);
        }
        return;
    }
    if (!still) {
        if (mem_r32(s + SPROBJ_VEL_X) != 0 &&
            ground_step(s, SPROBJ_X, SPROBJ_VEL_X, 2, 6, 4) == STEP_BLOCKED && kind != 2) {
            if (kind == 5) return burst(s);
            negate_speed(s, SPROBJ_VEL_X);
            set_dir(s, 4u - mem_r8(s + SPROBJ_DIR));
        }
        if (ground_step(s, SPROBJ_Y, SPROBJ_VEL_Y, 256, 6, 2) == STEP_BLOCKED) {
            // The whole word view is compared, as the game does (its high byte is left by
            // earlier code of the frame).
            const bool pass = reg_w(reg_cell_b(13)) == 2 || (port_rp_on() != 0 && kind == 2);
            if (!pass) {
                if (kind == 5) return burst(s);
                negate_speed(s, SPROBJ_VEL_Y);
                set_dir(s, 12u - mem_r8(s + SPROBJ_DIR));
            }
        }
    }
    const u32 vz = mem_r32(s + SPROBJ_VEL_Z) + gravity;
    reg_set_l(reg_cell_b(9), vz);
    mem_w32(s + SPROBJ_VEL_Z, vz);
    mem_w32(s + SPROBJ_Z, mem_r32(s + SPROBJ_Z) - vz);
    const s16 floor = floor_under(s, obj_height_word(mem_r16(s + SPROBJ_MAP_CELL)));
    mem_w16(s + SPROBJ_FLOOR, static_cast<u16>(floor));
    port_rp_sprobj_count();
    if (static_cast<s32>(vz) >= 0 && mem_rs16(s + SPROBJ_Z) <= floor) {
        mem_w16(s + SPROBJ_Z, static_cast<u16>(floor));
        land(s, kind);
    }
}

// Turns the slot in cell reg_cell_b(1) one step toward the player.
void steer_to_player(void) {
    const u32 s = reg_l(reg_cell_b(1));
    const s32 qx =
        static_cast<s16>(mem_r16(GT_player_rec.addr + PLAYER_REC_X) - mem_r16(s + SPROBJ_X));
    const s32 qy =
        static_cast<s16>(mem_r16(GT_player_rec.addr + PLAYER_REC_Y) - mem_r16(s + SPROBJ_Y));
    u32 index = 0;
    if (qx < 0) index += 16;
    if (qy < 0) index += 8;
    const s32 a = qx < 0 ? -qx : qx;
    const s32 b = qy < 0 ? -qy : qy;
    if (b < a) {
        index += 4;
        if (a / 2 > b) index += 2;
    } else if (a > b / 2) {
        index += 2;
    }
    reg_set_w(reg_cell_b(13), static_cast<u16>(index));
    const u32 dist = static_cast<u32>(qx * qx + qy * qy);
    const u32 target = ((2u - mem_r8(gv_rd(GV_direction_table_ptr) + index)) * 2u) & 15u;
    const u32 d = mem_r8(s + SPROBJ_DIR);
    if (d != target) set_dir(s, ((d - target) & 15u) < 9 ? d - 1 : d + 1);
    port_rp_sprobj_record(s, dist);
}

} // namespace

void G_SprObj_Alloc(void) {
    const u32 cursor = gv_rd(GV_sprobj_cursor);
    u32 off = cursor;
    // Unlike the console, the search gives up after one full round (every slot live and
    // kept) and takes the slot after the cursor, instead of circling for ever.
    u32 found = 0xFFFFFFFFu;
    for (u32 k = 0; k < SPROBJ_COUNT; k++) {
        off += SPROBJ_SIZE;
        if (off > SPROBJ_LAST_OFFSET) {
            off = 0;
            reg_set_l(reg_cell(1), 0);
        }
        const u32 s = slot_at(off);
        if (mem_r16(s + SPROBJ_X) == 0 || (mem_r8(s + SPROBJ_FLAGS) & SPROBJ_F_KEEP) == 0) {
            found = off;
            break;
        }
    }
    if (found == 0xFFFFFFFFu)
        found = cursor + SPROBJ_SIZE > SPROBJ_LAST_OFFSET ? 0 : cursor + SPROBJ_SIZE;
    reg_set_w(reg_cell(1), static_cast<u16>(found));
    gv_wr(GV_sprobj_cursor, static_cast<u16>(found));
    reg_set_l(reg_cell_b(1), slot_at(found));
}

void G_SprObj_Spawn(void) {
    G_SprObj_Alloc();
    const u32 s = reg_l(reg_cell_b(1));
    const u16 x = reg_w(reg_cell(0)), y = reg_w(reg_cell_b(2));
    mem_w32(s + SPROBJ_X, static_cast<u32>(x) << 16);
    mem_w32(s + SPROBJ_Z, static_cast<u32>(reg_w(reg_cell_b(14))) << 16);
    mem_w32(s + SPROBJ_Y, static_cast<u32>(y) << 16);
    mem_w16(s + SPROBJ_GRAVITY, 0);
    mem_w16(s + SPROBJ_FLOOR, 0);
    const u32 t = reg_l(reg_cell_b(11));
    copy_template(s);
    const u16 cell = cell_offset(x, y);
    mem_w16(s + SPROBJ_MAP_CELL, cell);
    reg_set_w(reg_cell(0), cell);
    reg_set_w(reg_cell_b(2), static_cast<u16>((y & 0xFFE0u) * 8u));
    mem_w16(reg_cell_b(15), mem_r16(t + 14));
    reg_set_w(reg_cell_b(15), mem_r16(t + 16));
}

void G_SprObj_InitNoPos(void) {
    G_SprObj_Alloc();
    const u32 s = reg_l(reg_cell_b(1));
    mem_w32(s + SPROBJ_VEL_X, 0);
    mem_w32(s + SPROBJ_VEL_Z, 0);
    mem_w32(s + SPROBJ_VEL_Y, 0);
    mem_w16(s + SPROBJ_GRAVITY, 0);
    copy_template(s);
}

void G_SprObj_SetPos(void) {
    const u32 s = reg_l(reg_cell_b(11));
    const u16 x = reg_w(reg_cell(0)), y = reg_w(reg_cell_b(2));
    mem_w16(s + SPROBJ_X, x);
    mem_w16(s + SPROBJ_Z, reg_w(reg_cell_b(14)));
    mem_w16(s + SPROBJ_Y, y);
    mem_w32(s + SPROBJ_VEL_X, 0);
    mem_w32(s + SPROBJ_VEL_Z, 0);
    mem_w32(s + SPROBJ_VEL_Y, 0);
    mem_w16(s + SPROBJ_FLOOR, 0);
    const u16 cell = cell_offset(x, y);
    mem_w16(s + SPROBJ_MAP_CELL, cell);
    reg_set_w(reg_cell(0), cell);
}

void G_SprObj_UpdateAll(u32 arg) {
    if (arg == 1) {
        steer_to_player();
        return;
    }
    port_rp_sprobj_reset();
    for (u32 k = 0; k < SPROBJ_COUNT; k++) {
        const u32 s = slot_at(k * SPROBJ_SIZE);
        if (mem_r16(s + SPROBJ_X) == 0) continue;
        reg_set_l(reg_cell_b(1), s);
        const u16 life = mem_r16(s + SPROBJ_LIFETIME);
        if (life != 0) {
            mem_w16(s + SPROBJ_LIFETIME, static_cast<u16>(life - 1));
            if (life == 1) {
                free_slot(s);
                continue;
            }
        }
        move_slot(s);
    }
}

namespace {

// reg_cell(0): DMA source (also in reg_cell(2))
// reg_cell(2): DMA source; the next shadow entry when drawing
// reg_w(reg_cell(1)): DMA length in words
// reg_w(reg_cell_b(14)): DMA video destination
// reg_cell_b(2): DMA pending-flag address, 0 for none
// reg_cell_b(0): the slot being drawn
// reg_cell_b(11): the next sprite-table entry
// reg_cell_b(6): the next depth-list entry
constexpr u32 SPRITE_TABLE_LAST = 0x0609A743u;
constexpr u16 FLIP = 0x0800;
constexpr u16 ART_WORDS = 64;

void request_art(u32 s, u32 source) {
    reg_set_l(reg_cell(0), source);
    reg_set_l(reg_cell(2), source);
    reg_set_w(reg_cell(1), ART_WORDS);
    reg_set_w(reg_cell_b(14), static_cast<u16>(mem_r16(s + SPROBJ_ATTR) << 5));
    const bool pending = (mem_r8(s + SPROBJ_FLAGS) & SPROBJ_F_ART_PENDING) != 0;
    reg_set_l(reg_cell_b(2), pending ? s + SPROBJ_FLAGS : 0);
    G_DMA_Request();
}

u32 art_base(u8 kind) {
    switch (kind) {
    case 1: return mem_r32(LEVEL_SLOT_ART_KIND1);
    case 2: return mem_r32(LEVEL_SLOT_ART_KIND2);
    case 3: return mem_r32(LEVEL_SLOT_ART_KIND3);
    default: return mem_r32(GT_level_ptr_table.addr);
    }
}

void animate_slot(u32 s) {
    const u8 kind = mem_r8(s + SPROBJ_KIND);
    const u8 flags = mem_r8(s + SPROBJ_FLAGS);
    const bool pending = (flags & SPROBJ_F_ART_PENDING) != 0;
    if (kind == 6 || kind == 7) {
        if (!pending) return;
        const u32 base = mem_r32(kind == 6 ? LEVEL_SLOT_ART_KIND6 : LEVEL_SLOT_ART_KIND7);
        request_art(s, base + static_cast<u32>(2 * mem_rs16(s + SPROBJ_ANIM_FRAME)));
        return;
    }
    if (!pending) {
        if (mem_rs16(s + SPROBJ_DEPTH) < 0) return;
        if (mem_r8(s + SPROBJ_PHASE) != mem_r8(FRAME_DIVIDER_3_LOW)) return;
        u8 f = static_cast<u8>(mem_r8(s + SPROBJ_ANIM_FRAME) + 1);
        if (f == mem_r8(s + SPROBJ_ANIM_COUNT)) f = 0;
        mem_w8(s + SPROBJ_ANIM_FRAME, f);
    }
    const u32 f = mem_r8(s + SPROBJ_ANIM_FRAME) * 128u;
    const u32 u = f < 512 ? f : 768u - f; // frames 0, 1, 2, 3, 2, 1, 0
    const u32 d = mem_r8(s + SPROBJ_DIR);
    u16 attr = mem_r16(s + SPROBJ_ATTR);
    u32 offset;
    if (d <= 8) {
        offset = d * 512;
        attr = static_cast<u16>(attr & ~FLIP);
    } else {
        offset = (16 - d) * 512;
        attr = static_cast<u16>(attr | FLIP);
    }
    mem_w16(s + SPROBJ_ATTR, attr);
    request_art(s, art_base(kind) + 2 * (u + offset));
}

void put_entry(u32 cell, u16 a, u16 b, u16 c, u16 d) {
    const u32 e = reg_l(cell);
    mem_w16(e, a);
    mem_w16(e + 2, b);
    mem_w16(e + 4, c);
    mem_w16(e + 6, d);
    reg_set_l(cell, e + 8);
}

// The priority bit (bit 7 of the attribute word's high byte): set in front, clear behind.
void set_front(u32 a, bool front) {
    const u8 b = mem_r8(a);
    mem_w8(a, static_cast<u8>(front ? (b | 0x80) : (b & 0x7F)));
}

// The off-screen ending of slot s: freed when it runs on the running margin.
void off_screen(u32 s) {
    if (mem_r8(s + SPROBJ_FLAGS) & SPROBJ_F_RUN_MARGIN) {
        mem_w32(s + SPROBJ_X, 0);
        mem_w8(s + SPROBJ_FLAGS, 0);
    }
    mem_w16(s + SPROBJ_DEPTH, 0xFFFF);
}

void draw_slot(u32 k, u32 s) {
    const u8 flags = mem_r8(s + SPROBJ_FLAGS);
    const u16 cam_x = mem_r16(GT_camera_rec.addr), cam_y = mem_r16(GT_camera_rec.addr + CAMERA_Y);
    const u16 sx = static_cast<u16>(mem_r16(s + SPROBJ_X) - mem_r16(s + SPROBJ_Y) - (cam_x - 4104));
    const int m = (flags & SPROBJ_F_RUN_MARGIN) ? port_wide_run() : port_wide_extra();
    if (static_cast<u16>(sx + m) > static_cast<u32>(2 * m + 336)) return off_screen(s);
    if ((flags & SPROBJ_F_ART_PENDING) || reg_l(reg_cell_b(11)) > SPRITE_TABLE_LAST) {
        mem_w16(s + SPROBJ_DEPTH, 0xFFFF);
        return;
    }
    mem_w16(s + SPROBJ_SCREEN_X, sx);
    const u16 c = mem_r16(s + SPROBJ_MAP_CELL);
    const u32 behind =
        static_cast<u32>(port_pel_behind(c >> 4)) & mem_r32(GT_bit_masks.addr + 4u * (c & 7u));
    set_front(s + SPROBJ_ATTR, behind == 0);
    set_front(s + SPROBJ_SHADOW_ATTR, behind == 0);
    const u32 sum = mem_r32(s + SPROBJ_X) + mem_r32(s + SPROBJ_Y);
    const u16 hy = static_cast<u16>(static_cast<s16>(sum >> 16) >> 1);
    const u16 sy = static_cast<u16>(hy - mem_r16(s + SPROBJ_Z) - cam_y);
    const bool visible = sy <= 240;
    if (visible) {
        mem_w16(s + SPROBJ_SCREEN_Y, sy);
        const u32 e = reg_l(reg_cell_b(11));
        put_entry(reg_cell_b(11), static_cast<u16>(sy + 112), 0x05FF, mem_r16(s + SPROBJ_ATTR),
                  static_cast<u16>(sx + 112));
        mem_w16(s + SPROBJ_SPRITE_OFFSET, static_cast<u16>(e - GT_sprite_table.addr));
        if (mem_rs16(s + SPROBJ_DEPTH) <= 0) {
            const u32 d = reg_l(reg_cell_b(6));
            mem_w16(d, static_cast<u16>(0xC000u | (k * SPROBJ_SIZE)));
            mem_w16(d + 2, hy);
            reg_set_l(reg_cell_b(6), d + 4);
        }
        mem_w16(s + SPROBJ_DEPTH, hy);
    }
    bool shadow = false;
    if (mem_rs16(s + SPROBJ_SHADOW) >= 0) {
        const u16 v = static_cast<u16>(hy + 4 - mem_r16(s + SPROBJ_FLOOR) - cam_y);
        if (v <= 232) {
            shadow = true;
            const u16 right = (flags & SPROBJ_F_SHADOW_RIGHT) ? 4 : 0;
            put_entry(reg_cell(2), static_cast<u16>(v + 120), mem_r16(s + SPROBJ_SHADOW),
                      mem_r16(s + SPROBJ_SHADOW_ATTR), static_cast<u16>(sx + 112 + right));
        }
    }
    if (!visible) {
        if (!shadow)
            off_screen(s);
        else
            mem_w16(s + SPROBJ_DEPTH, 0xFFFF);
    }
}

} // namespace

void G_SprObj_Animate(void) {
    for (u32 k = 0; k < SPROBJ_COUNT; k++) {
        const u32 s = slot_at(k * SPROBJ_SIZE);
        if (mem_r8(s + SPROBJ_FLAGS) & SPROBJ_F_ANIMATED) animate_slot(s);
    }
}

void G_SprObj_Draw(void) {
    for (u32 k = 0; k < SPROBJ_COUNT; k++) {
        const u32 s = slot_at(k * SPROBJ_SIZE);
        reg_set_l(reg_cell_b(0), s);
        if (mem_r16(s + SPROBJ_X) == 0) {
            mem_w16(s + SPROBJ_DEPTH, 0xFFFF);
            continue;
        }
        draw_slot(k, s);
    }
}
