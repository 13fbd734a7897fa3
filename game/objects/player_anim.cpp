// The hero's animation: the choice of animation from his state and speed (with the skid and
// its dust), the stepping of its script, and the frame and mirror bit for his facing.
#include "game/records/program_records.h"
#include "game/objects/objects.h"

#include "game/runtime/runtime.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "game/records/effect_sprite.h"
#include "game/objects/player_anim.h"
#include "game/records/player_rec.h"
#include "game/records/xlat_addrs.h"
#include "host/regs.h"
#include "host/xlat.h"

namespace {

// reg_cell_b(7): the random cursor while animating

// The animation state words of the record.
constexpr u32 ANIM_PREV = 152;       // u16: animation requested in the previous frame
constexpr u32 ANIM_APPLIED = 154;    // u16: animation whose header was applied, 0xFFFF restart
constexpr u32 ANIM_PRIORITY = 156;   // s16: priority of the running animation
constexpr u32 ANIM_PACE = 158;       // s16: pace accumulator
constexpr u32 ANIM_FACING_TAB = 162; // u16: offset of the running animation's facing table

constexpr u32 FRAME_QUEUED = 166;   // u16: 1 after the art transfer was queued this frame
constexpr u32 FACING_LATCHED = 160; // u16: facing table offset latched with the frame

// The transfer routine's register cells.
// reg_cell(0): source address
// reg_w(reg_cell(1)): length in words, then the entry size
// reg_cell_b(7): queue write address
// reg_w(reg_cell_b(14)): VRAM destination / frame offset to unpack
// GT_ptr_cells.addr: long: the art buffer set up at start-up

constexpr u16 ART_BUDGET = 1930;
constexpr u16 ART_VRAM = 0xD000;
constexpr u16 FRAME_PALETTE_0 = 1224; // frame 306 is drawn with palette 0

constexpr u16 SOUND_SKID = 0x36;
constexpr u16 IDLE_POS = 552;
constexpr u16 SPEED_PACED_TABLE = 22;
constexpr u16 LAST_ANIM = 20; // the extended edition's last header
constexpr u16 MIRROR = 0x0800;

u16 r16(u32 f) {
    return mem_r16(GT_player_rec.addr + f);
}
s16 rs16(u32 f) {
    return mem_rs16(GT_player_rec.addr + f);
}
void w16(u32 f, int v) {
    mem_w16(GT_player_rec.addr + f, static_cast<u16>(v));
}

void request_skid_sound() {
    mem_w16(gt_at(GT_sound_request, 0), SOUND_SKID);
}

// The skid rules for a moving hero on the ground; q is the animation kept when nothing
// else applies. Writes the skid state.
u16 skid_choice(u16 q) {
    const s32 s = rs16(PLAYER_REC_SPEED);
    const s32 t = rs16(PLAYER_REC_SIDE_SPEED);
    s32 k = rs16(PLAYER_REC_SKID);
    const bool no_steer = r16(PLAYER_REC_NO_STEER) != 0;
    const s32 start = no_steer ? 0 : 0x4800;
    const s32 keep = no_steer ? 0 : 0x3000;
    u16 r;
    if (s >= 0) {
        if (k == 0) {
            const s32 u = t < 0 ? -t : t;
            if (t == 0 || u < s || u < start) {
                r = 1;
            } else {
                k = t > 0 ? 1 : -1;
                request_skid_sound();
                r = q;
            }
        } else if (k < 0) {
            if (t >= -keep) {
                k = 0;
                r = 1;
            } else {
                r = k == -2 ? 6 : 5;
            }
        } else if (t <= keep) {
            k = 0;
            r = 1;
        } else {
            r = k == 2 ? 6 : 4;
        }
    } else if (!no_steer) {
        r = q;
    } else if (t > 0 && s > -t) {
        r = k == 2 ? 6 : 4;
    } else if (t < 0 && s > t) {
        r = k == -2 ? 6 : 5;
    } else {
        if (k < 0) k = -2;
        if (k > 0) k = 2;
        r = 6;
    }
    w16(PLAYER_REC_SKID, k);
    return r;
}

u16 choose(u16 a) {
    switch (a) {
    case 9:
    case 10:
    case 12:
    case 15:
    case 17:
    case 18:
    case 20: return a;
    default: break;
    }
    if (r16(PLAYER_REC_SLIPPERY) != 0) return 16;
    u16 q = a;
    if (a == 13 && mem_rs32(GT_player_rec.addr + PLAYER_REC_VZ) >= 0) q = 1;
    if (const u16 action = r16(PLAYER_REC_ACTION); action != 0) return action == 3 ? 7 : 2;
    if (r16(PLAYER_REC_GROUND) == 0) return q;
    if (r16(PLAYER_REC_DASH_BUTTON) != 0) return 3;
    if (mem_r32(GT_player_rec.addr + PLAYER_REC_VX) == 0 &&
        mem_r32(GT_player_rec.addr + PLAYER_REC_VY) == 0) {
        if (q == 11) {
            if (r16(PLAYER_REC_ANIM_SCRIPT_POS) == IDLE_POS) {
                const u16 w = mem_r16(gv_rd(GV_random_cursor));
                if (w <= 0x6000)
                    w16(PLAYER_REC_ANIM_SCRIPT_POS, 560);
                else if (w <= 0x8000)
                    w16(PLAYER_REC_ANIM_SCRIPT_POS, 596);
            }
            return 11;
        }
        if (q == 19) return 19;
        w16(PLAYER_REC_SKID, 0);
        return 0;
    }
    return skid_choice(q);
}

void throw_dust() {
    G_EffectSprite_Alloc();
    const u32 e = reg_l(reg_cell_b(1));
    const u32 rnd = gv_rd(GV_random_cursor);
    mem_w16(e + EFFECT_SPRITE_X, static_cast<u16>(r16(PLAYER_REC_SCREEN_X) + (mem_r16(rnd) & 7)));
    mem_w16(e + EFFECT_SPRITE_Y,
            static_cast<u16>(r16(PLAYER_REC_SCREEN_Y) + (mem_r16(rnd + 2) & 7) + 4));
    mem_w16(e + EFFECT_SPRITE_ATTR_HI, static_cast<u16>(gv_rd(GV_hit_effect_pattern) +
                                                        (r16(PLAYER_REC_SPRITE_ATTR) & 0x8800)));
    mem_w8(e + EFFECT_SPRITE_COUNTER, 4);
    mem_w8(e + EFFECT_SPRITE_RELOAD, 3);
    mem_w8(e + EFFECT_SPRITE_DIV_VALUE, mem_r8(FRAME_DIVIDER_2 + 1));
    mem_w8(e + EFFECT_SPRITE_DIV_SEL, 4);
    mem_w16(e + EFFECT_SPRITE_LIFE, 8);
}

// Tries the header of animation n; a refused one leaves the running animation going.
void try_header(u16 n) {
    const u32 h = gv_rd(GV_player_anim_heads) + ANIM_HEADER_SIZE * n;
    const u16 word = mem_r16(h + ANIM_HEADER_PRIORITY);
    const s16 v = static_cast<s16>(word & ~ANIM_HEADER_FLAG);
    const s16 running = rs16(ANIM_PRIORITY);
    if (word & ANIM_HEADER_FLAG) {
        if (running > v) return;
        w16(ANIM_PRIORITY, v);
    } else {
        if (running != 0 && running > v) return;
        w16(ANIM_PRIORITY, 0);
    }
    w16(ANIM_PACE, 0);
    w16(ANIM_FACING_TAB, mem_r16(h + ANIM_HEADER_FACING));
    w16(PLAYER_REC_ANIM_SCRIPT_POS, mem_r16(h + ANIM_HEADER_SCRIPT));
    w16(ANIM_APPLIED, n);
}

s32 step_pace(u32 step) {
    if (r16(ANIM_FACING_TAB) != SPEED_PACED_TABLE) return mem_rs16(step + ANIM_STEP_PACE);
    const s8 b = static_cast<s8>(r16(PLAYER_REC_SPEED) >> 8);
    return b >= 32 ? b / 4 : 8;
}

// The frame of step base b for the hero's facing; writes the mirror bit.
s32 facing_frame(s32 b) {
    const u32 t = gv_rd(GV_player_anim_dirs) + r16(ANIM_FACING_TAB);
    u32 f = ((static_cast<u32>(r16(PLAYER_REC_FACING)) + 256) >> 6) & 30;
    const s8 mode = static_cast<s8>(mem_r8(t + FACING_TABLE_MODE));
    bool mirror;
    if (mode == 0)
        mirror = f > 15;
    else
        mirror = mode > 0;
    if (mirror) f = (32 - f) & 30;
    const u16 attr = r16(PLAYER_REC_SPRITE_ATTR);
    w16(PLAYER_REC_SPRITE_ATTR, mirror ? (attr | MIRROR) : (attr & ~MIRROR));
    if (b < 0) return -b;
    if (mode == 0) {
        if (mirror) {
            const s32 shift = mem_rs16(t + FACING_TABLE_SHIFT);
            b = b + shift < mem_rs16(t + FACING_TABLE_LIMIT) ? b + shift : b - shift;
        }
        return b + mem_rs16(t + FACING_TABLE_FRAMES + f);
    }
    if (f > 16)
        return b + mem_rs16(t + FACING_TABLE_SECTOR8) +
               mem_rs16(t + FACING_TABLE_FRAMES + (f - 16));
    return b + mem_rs16(t + FACING_TABLE_FRAMES + f);
}

} // namespace

void G_Player_SelectAnim(void) {
    const u16 r = choose(r16(PLAYER_REC_ANIM));
    w16(PLAYER_REC_ANIM, r);
    if ((r == 4 || r == 5 || r == 6) && r16(PLAYER_REC_GROUND) != 0) throw_dust();
}

void G_Player_Animate(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    reg_set_l(reg_cell_b(7), gv_rd(GV_random_cursor));
    G_Player_SelectAnim();

    const u16 n = r16(PLAYER_REC_ANIM);
    if (n != r16(ANIM_PREV)) {
        w16(ANIM_PREV, n);
    } else if (r16(ANIM_APPLIED) != n) {
        // Unlike the console, a number past the last header is refused (the running
        // animation goes on) instead of reading a header from beyond the table.
        if (n > LAST_ANIM)
            v3d_warn_once("player-anim-range", "game: hero animation %u has no header", n);
        else
            try_header(n);
    }

    const u32 step = gv_rd(GV_player_anim_script) + r16(PLAYER_REC_ANIM_SCRIPT_POS);
    s32 acc = rs16(ANIM_PACE) + step_pace(step);
    if (acc > 59) {
        acc -= 60;
        u16 pos = static_cast<u16>(r16(PLAYER_REC_ANIM_SCRIPT_POS) + ANIM_STEP_SIZE);
        const u32 next = step + ANIM_STEP_SIZE;
        if (mem_r16(next + ANIM_STEP_BASE) == ANIM_STEP_END) {
            const u16 d = mem_r16(next + ANIM_STEP_PACE);
            if (d == 0) {
                w16(ANIM_PRIORITY, 0);
                w16(ANIM_APPLIED, 0xFFFF);
            } else {
                pos = static_cast<u16>(pos - d);
            }
        }
        w16(PLAYER_REC_ANIM_SCRIPT_POS, pos);
    }
    w16(ANIM_PACE, acc);
    w16(PLAYER_REC_FRAME_WANTED, 4 * facing_frame(mem_rs16(step + ANIM_STEP_BASE)));
}

void G_Player_QueueArtDMA(void) {
    const u16 f = r16(PLAYER_REC_FRAME_WANTED);
    if (f == r16(PLAYER_REC_FRAME_LATCHED)) {
        w16(FRAME_QUEUED, 0);
        return;
    }
    const u32 table = gv_rd(GV_player_art_ptr);
    const u32 data = table + (mem_r32(table + f) & 0x00FFFFFFu);
    const u16 words = mem_r16(data - 2);
    // Over the frame's budget the old frame stays; the change is tried again next frame.
    if (gv_rd(GV_dma_words_queued) + words > ART_BUDGET && gv_rd(GV_dma_unlimited) == 0) {
        w16(FRAME_QUEUED, 0);
        return;
    }
    reg_set_l(reg_cell(0), mem_r32(GT_ptr_cells.addr));
    reg_set_w(reg_cell(1), words);
    reg_set_l(reg_cell_b(14), ART_VRAM);
    reg_set_l(reg_cell_b(7), GT_vdp_dma_queue.addr + gv_rd(GV_vdp_queue_offset));
    G_QueueDMA();
    gv_wr(GV_vdp_queue_offset, static_cast<u16>(gv_rd(GV_vdp_queue_offset) + reg_w(reg_cell(1))));
    w16(FRAME_QUEUED, 1);
    const u16 attr = static_cast<u16>(r16(PLAYER_REC_SPRITE_ATTR) & 0x9FFF);
    w16(PLAYER_REC_SPRITE_ATTR, f == FRAME_PALETTE_0 ? attr : (attr | 0x4000));
}

void G_Player_LatchFrame(void) {
    reg_set_l(reg_cell_b(0), GT_player_rec.addr);
    if (r16(FRAME_QUEUED) == 0) return;
    const u16 f = r16(PLAYER_REC_FRAME_WANTED);
    w16(PLAYER_REC_FRAME_LATCHED, f);
    w16(FACING_LATCHED, r16(ANIM_FACING_TAB));
    reg_set_w(reg_cell_b(14), f);
    xlat_call<void>(ADDR_G_Player_UnpackFrameArt);
}
