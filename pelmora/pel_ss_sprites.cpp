// The older console's special stage's sprite list: the counters, the quota counter and banner,
// the rings lost by a hit, the player and its animation, the course's objects scaled by their
// depth, the player's shadow; with the object cursor and the checkpoints' quota.
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel_ss_local.h"
#include "pelmora/pel.h"

namespace {

constexpr u32 SPRITES = 0xFFFFC9FAu;
constexpr u32 SLOTS = 80;
constexpr u32 PLAYER_FRAMES = 0x100000u;
constexpr u32 PLAYER_ART = 0x16CCu;  // RAM offset
constexpr u32 PLAYER_ROWS = 0x19CCu; // RAM offset: the 32 extra tile rows
constexpr u32 PLAYER_ART_ROOM = PLAYER_ROWS - PLAYER_ART;
constexpr u32 BANNER_CURVE = 0x0276E8u;
constexpr u32 RING_SIZES = 0x144F2Eu;
constexpr u32 HAZARD_SIZES = 0x145026u;
constexpr u32 PARTICLES = 0xFFFFA198u;
constexpr u32 PARTICLE_COUNT = 10;

// The bus's end for a frame at console address a: the RAM's or the cartridge's.
u32 end_of(u32 a) {
    return (a & 0xFFFFFFu) >= 0xFF0000u ? 0x1000000u : PEL_ROM_BYTES;
}

u32 bus8(u32 a) {
    return pel_ss_r8(a);
}

// One entry {y, size, link, tile, x} at the context's output.
// Unlike the console, which writes on past the list's 80 slots into the RAM after it, entries
// stop at the last slot.
void entry(pel_ss_draw *c, u32 y, u32 size, u32 tile, u32 x) {
    if (c->count >= SLOTS) return;
    pel_ss_w16(c->out, y);
    pel_ss_w8(c->out + 2, size);
    pel_ss_w8(c->out + 3, c->count + 1);
    pel_ss_w16(c->out + 4, tile);
    pel_ss_w16(c->out + 6, x);
    c->out += 8;
    c->count++;
}

void add_piece(pel_ss_draw *c, const pel_frame_piece &p, int flipped) {
    c->x += u32(flipped == 1 ? p.dx_flip : p.dx);
    c->y += u32(p.dy);
    c->tile += p.tile_step;
    entry(c, c->y & 0xFFFF, p.size, c->tile & 0xFFFF, c->x & 0xFFFF);
}

// The cartridge address of the player's frame's sprite frame.
u32 frame_mapping(u32 frame) {
    return PLAYER_FRAMES + (pel_ss_r32(PLAYER_FRAMES + frame) & 0xFFFFFFu);
}

// The quota banner sliding in (5 entries) or the blinking quota counter (3 entries).
void quota_sprites(pel_ss_draw *c) {
    const u32 display = pel_ss_r16(0xFFA17E);
    const s32 step = pel_ss_rs16(0xFFA168);
    if (step > 0) {
        pel_ss_w16(0xFFA168, u32(step - 1));
        if (step == 1) {
            pel_ss_w16(0xFFA17E, 0);
            return;
        }
        if (display == 2) {
            const s32 l = step - 1;
            const s32 g = (140 - l) * 8;
            const s32 index = g < 512 ? g : (g > 840 ? g : 840) - 328;
            const s32 v = pel_ss_rs16(BANNER_CURVE + u32(index)) >> 6;
            const u32 w = v - 284 > 0 ? u32(v - 284) : 1u;
            const u32 a = pel_ss_r16(0xFFA16A);
            entry(c, 0x00A0, 0x0D, 0x6023, w & 0xFFFF);
            entry(c, 0x00A0, 0x09, 0x602B, (w + 32) & 0xFFFF);
            entry(c, 0x00B8, 0x0D, 0x6031, (a - w - 32) & 0xFFFF);
            entry(c, 0x00B8, 0x01, 0x6039, (a - w) & 0xFFFF);
            entry(c, 0x00B8, 0x09, 0x603B, (a - w - 64) & 0xFFFF);
            return;
        }
    }
    if (display != 1) return;
    const u32 blink = pel_ss_r16(0xFFA16C);
    pel_ss_w16(0xFFA16C, blink + 1);
    if ((((blink & 0xFF) + 12) & 31) <= 10) return;
    entry(c, 0x00A8, 0x05, 0x6033, 0x0100);
    entry(c, 0x00A8, 0x05, 0x6037, 0x0114);
    entry(c, 0x00A8, 0x09, 0x603B, 0x00E0);
}

// The rings a hit throws out, started from the animation pointer's bytes and falling.
void lost_rings(pel_ss_draw *c) {
    if (const u32 n = pel_ss_r16(0xFFA196)) {
        pel_ss_w16(0xFFA196, 0);
        const u32 anim = pel_ss_r32(0xFF0A26);
        for (u32 k = 0; k < n; k++) {
            const u32 r = PARTICLES + 10 * k;
            pel_ss_w16(r, 85);
            pel_ss_w16(r + 2, 0x2000);
            pel_ss_w16(r + 4, 0x2400);
            pel_ss_w16(r + 6, u32(s32(pel_ss_r8(anim + 4 * k + 1) & 0x7F) - 64));
            pel_ss_w16(r + 8, u32(-96 - s32(pel_ss_r8(anim + 4 * k + 3) & 0x3F)));
        }
    }
    for (u32 k = 0; k < PARTICLE_COUNT; k++) {
        const u32 r = PARTICLES + 10 * k;
        const u32 life = pel_ss_r16(r);
        if (!life) continue;
        pel_ss_w16(r, life - 1);
        const u32 x = (pel_ss_r16(r + 2) + pel_ss_r16(r + 6)) & 0xFFFF;
        const u32 y = (pel_ss_r16(r + 4) + pel_ss_r16(r + 8)) & 0xFFFF;
        pel_ss_w16(r + 2, x);
        pel_ss_w16(r + 4, y);
        pel_ss_w16(r + 8, pel_ss_r16(r + 8) + 5);
        if (s16(u16(x)) <= 12319)
            entry(c, u32(s16(u16(y)) >> 5) & 0xFFFF, 0x05, 0x67FC, u32(s16(u16(x)) >> 5) & 0xFFFF);
    }
}

// The player's next animation frame, when one is due.
void animate(void) {
    const s32 f = pel_ss_rs16(0xFFA20A), s = pel_ss_rs16(0xFFA164), before = pel_ss_rs16(0xFFA166);
    s32 next = -1;
    if (const u32 goal = pel_ss_r16(0xFFA14E)) {
        if (goal == 1) {
            pel_ss_w16(0xFFA200, 0);
            next = 16;
        } else if (goal == 80) {
            pel_ss_w16(0xFFA200, 0);
            next = 596;
        } else if (goal > 80) {
            const u32 pace = pel_ss_r16(0xFFA200);
            pel_ss_w16(0xFFA200, pace & 1);
            if (!(pace & 1)) next = f >= 653 ? 596 : f + 4;
        }
    } else {
        pel_ss_w16(0xFFA20C, 0);
        if (pel_ss_rs16(0xFFA1FE) < 0) {
            if (const u32 ko = pel_ss_r16(0xFFA14C)) {
                if (ko == 1) next = 1200;
            } else if (f != 1220) {
                next = 1220;
            }
        } else if (pel_ss_r16(0xFFA20E) != 0) {
            if (pel_ss_r16(0xFFA200) != 0) return;
            if (pel_ss_r16(0xFFA146) != 0) {
                next = f;
            } else if (s == -1) {
                next = before == s ? f + 4 : f - 44;
                if (next > 400) next = 356;
            } else if (s == 1) {
                const s32 base = before == s ? f : f - 24 > 400 ? f - 72 : f - 24;
                next = base + 4;
                if (next > 400) next = 356;
            } else {
                s32 g = f;
                if (before == -1) g += 48;
                if (before == 1) g += f + 72 > 448 ? 24 : 72;
                next = g > 444 ? 404 : g + 4;
            }
        } else {
            const u32 count = (pel_ss_r16(0xFFA206) + 1) & 15;
            pel_ss_w16(0xFFA206, count);
            if ((count & 3) == 0) next = 452;
            if ((count & 3) == 2) next = s32(518 + count);
        }
    }
    if (next >= 0) pel_ss_player_frame(u32(next) & 0xFFFF);
}

// The blink rule of the player and its shadow: the hurt countdown falls, and while it runs
// they show on blink phases 0 to 2 only.
bool shown_now(void) {
    const s32 hurt = pel_ss_rs16(0xFFA1FE);
    if (hurt <= 0) return true;
    pel_ss_w16(0xFFA1FE, u32(hurt - 1));
    return pel_ss_r16(0xFFA204) <= 2;
}

// A ring's or a hazard's picture by size: none (the pass's minimum depth then becomes the
// mapping's low word + 2, as on the console), one piece or two.
void sized_piece(pel_ss_draw *c, u32 mapping, s32 *min_depth) {
    const s32 n = pel_ss_rs16(mapping);
    if (n < 0) {
        *min_depth = s16(u16(mapping + 2));
        return;
    }
    const u32 next = pel_ss_piece(c, mapping + 2, 0);
    if (n != 0) pel_ss_piece(c, next, 0);
}

void checkpoint_sign(pel_ss_draw *c, u32 obj, u32 o, u32 j) {
    if (o > 59) {
        pel_ss_w16(0xFFA17E, 0);
        pel_ss_w16(0xFFA152, pel_ss_r16(obj));
    }
    const u32 s = pel_ss_r32(j > 120 ? 0xFFFFA2B8u : 0xFFFFA240u + j);
    pel_ss_w16(0xFFA180, pel_ss_r16(s - 24002));
    pel_ss_w16(0xFFA182, 0x0460);
    pel_ss_w32(0xFFA184, s - 24000 + u32(pel_ss_rs16(s - 24004)));
    c->tile = 0x2023;
    pel_ss_draw_mappings(c, s - 24000, 0);
    pel_ss_w16(0xFFA142, 15);
}

void goal_prize(pel_ss_draw *c, u32 obj, u32 o) {
    if (o > 47) {
        pel_ss_w16(0xFFA162, pel_ss_r16(obj + 2));
        pel_ss_w16(0xFFA160, pel_ss_r16(obj));
    }
    if (pel_ss_r16(0xFFA17E) != 0) {
        pel_ss_w16(0xFFA17E, 0);
        return;
    }
    const u32 k = ((o >> 1) & ~3u) + 16;
    const u32 u = pel_ss_r32(k > 60 ? 0xFFFFC05Eu : 0xFFFFC022u + k);
    pel_ss_w16(0xFFA188, pel_ss_r16(u - 16352));
    pel_ss_w16(0xFFA18A, 0x0660);
    pel_ss_w32(0xFFA18C, u - 16350 + u32(pel_ss_rs16(u - 16354)));
    c->tile = pel_ss_r16(0xFFA13E) ? 0x6033 : 0x2033;
    pel_ss_draw_mappings(c, u - 16350, 0);
}

// The objects from the cursor, near to far, while they lie within the depth window.
void objects(pel_ss_draw *c) {
    const u32 cam = pel_ss_r16(0xFF9506);
    const s32 cl = pel_ss_rs16(0xFF94FE), ch = pel_ss_rs16(0xFF9502);
    const u32 cursor = 0xFFFF0000u | (pel_ss_r32(0xFF94F2) & 0xFFFFu);
    s32 min_depth = 96;
    u32 first = 0;
    bool reached = false;
    // Unlike the console, which walks on until a depth ends the pass, the walk also ends at
    // the list's end word and at the list's room.
    for (u32 a = cursor < PEL_SS_OBJECTS ? PEL_SS_OBJECTS : cursor; a + 8 <= PEL_SS_OBJECTS_END;
         a += 8) {
        const u32 z = pel_ss_r16(a);
        if (z == PEL_SS_OBJECT_STOP) break;
        const s32 h = s16(u16(z - cam));
        if (h > 496) break;
        if (h <= min_depth) continue;
        if (!reached) {
            reached = true;
            first = a - 8;
        }
        const u32 kind = pel_ss_r16(a + 6);
        if (kind & 0x8000) continue;
        const s32 y = pel_ss_divs_q(s32(u32(pel_ss_rs16(a + 4) - ch) * 256), h);
        if (u16(u32(y - 104)) > 244) continue;
        const s32 x = pel_ss_divs_q(s32(u32(pel_ss_rs16(a + 2) - cl) * 256), h);
        const u32 o = pel_ss_r16(PEL_SS_RECIPROCALS + 4 * u32(h));
        const u32 j = o & ~3u;
        c->x = u32(x + 256);
        c->y = u32(y + 16);
        switch (kind) {
        case 1: {
            c->tile = 0x64E0;
            const u32 k = ((o >> 1) + 12) & ~3u;
            const u32 at = k > 60 ? RING_SIZES + 0x3C : RING_SIZES + k;
            sized_piece(c, RING_SIZES + pel_ss_r32(at), &min_depth);
            break;
        }
        case 0: {
            c->tile = 0x2421;
            const u32 at = j > 120 ? HAZARD_SIZES + 0x78 : HAZARD_SIZES + j;
            sized_piece(c, HAZARD_SIZES + pel_ss_r32(at), &min_depth);
            break;
        }
        case 2: checkpoint_sign(c, a, o, j); break;
        case 3:
            if (pel_ss_r16(0xFFA17E) != 1) {
                pel_ss_w16(0xFFA16E, 1);
                pel_ss_w16(0xFFA188, 0x0080);
                pel_ss_w16(0xFFA18A, 0x0660);
                pel_ss_w32(0xFFA18C, 0xFFFFC8FAu);
                pel_ss_w16(0xFFA17E, 1);
            }
            break;
        case 4: pel_ss_quota_raise(0x00010000); break;
        case 5: pel_ss_quota_raise(0x00010500); break;
        case 7: goal_prize(c, a, o); break;
        default: break;
        }
    }
    if (reached) {
        const u32 to = first < PEL_SS_OBJECTS ? PEL_SS_OBJECTS : first;
        pel_ss_w32(0xFF94EE, to);
        pel_ss_w32(0xFF94F2, to);
    } else {
        pel_ss_w32(0xFF94F2, pel_ss_r32(0xFF94EE));
    }
}

} // namespace

u32 pel_ss_piece(pel_ss_draw *c, u32 at, int flipped) {
    pel_frame_piece p;
    if (pel_frame_piece_at(bus8, at & 0xFFFFFFu, end_of(at), &p)) add_piece(c, p, flipped);
    return at + 6;
}

void pel_ss_draw_mappings(pel_ss_draw *c, u32 mapping, int flipped) {
    pel_frame_walk w;
    pel_frame_piece p;
    // The slots bound the walk: a frame claiming up to 32,768 pieces stops at the list's end.
    if (!pel_frame_begin(&w, bus8, mapping & 0xFFFFFFu, end_of(mapping))) return;
    while (c->count < SLOTS && pel_frame_next(&w, &p)) add_piece(c, p, flipped);
}

void pel_ss_player_frame(u32 frame) {
    pel_ss_w16(0xFFA166, pel_ss_r16(0xFFA164));
    pel_ss_w16(0xFFA20A, frame);
    pel_ss_w16(0xFFA208, frame);
    u8 *ram = g_pel_ss->ram.b;
    // Unlike the console, the art stops at the room before the extra tile rows.
    pel_ss_w16(0xFFA20C, pel_player_frame(frame, ram + PLAYER_ART, PLAYER_ART_ROOM));
    pel_player_shadow(frame, ram + PLAYER_ROWS);
}

void pel_ss_quota_raise(u32 quota) {
    const u32 display = pel_ss_r16(0xFFA17E);
    if (display == 1 || display == 2 || pel_ss_r16(0xFFA150) != 0 || pel_ss_r16(0xFFA152) != 0 ||
        pel_ss_r32(0xFFA176) == quota)
        return;
    const u32 q = 0x00010000u | (quota & 0xFF00u);
    pel_ss_w32(0xFFA172, q);
    pel_ss_w32(0xFFA176, q);
    pel_ss_w16(0xFFA188, 0x0180);
    pel_ss_w16(0xFFA18A, 0x0460);
    pel_ss_w32(0xFFA18C, 0xFFFFC5FAu);
    pel_ss_w32(0xFFA148, pel_ss_r32(0xFFA218));
    pel_ss_w16(0xFFA17E, 2);
    pel_ss_w16(0xFFA152, 0);
    pel_ss_w16(0xFFA168, 0x0078);
    pel_ss_w16(0xFFA16A, 0x01FE);
    pel_ss_w16(0xFFA16C, 0);
    pel_ss_w16(0xFFA16E, 1);
}

void pel_ss_build_sprites(void) {
    if (const u32 n = pel_ss_r16(0xFFA142)) pel_ss_w16(0xFFA142, n - 1);
    pel_ss_draw c = {0, 0, 0, 0, SPRITES};
    entry(&c, 0x0148, 0x0D, 0x67C2, 0x008C);
    entry(&c, 0x0088, 0x0D, 0x601B, 0x008C);
    entry(&c, 0x0088, 0x09, 0x67CA, 0x00B4);
    quota_sprites(&c);
    lost_rings(&c);
    animate();

    const int flipped = pel_ss_rs16(0xFFA166) == 1;
    const s32 d = s16(u16((pel_ss_r32(0xFFA218) - pel_ss_r32(0xFF9506)) >> 16));
    const bool player = shown_now();
    const u32 phase = pel_ss_r16(0xFFA204);
    pel_ss_w16(0xFFA204, phase >= 4 ? 0 : phase + 1);
    const u32 pace = pel_ss_r16(0xFFA200) + (pel_ss_r16(0xFFA144) ? 1 : 3);
    pel_ss_w16(0xFFA200, pace > 8 ? 0 : pace);
    if (player) {
        const s32 qx = pel_ss_divs_q(s32(pel_ss_r32(0xFFA210) - pel_ss_r32(0xFF94FE)) >> 4, d);
        const s32 qy = pel_ss_divs_q(s32(pel_ss_r32(0xFFA214) - pel_ss_r32(0xFF9502)) >> 4, d);
        c.x = u32((qx >> 4) + 256);
        c.y = u32((qy >> 4) + 16);
        c.tile = flipped ? 0x6800 : 0x6000;
        pel_ss_draw_mappings(&c, frame_mapping(pel_ss_r16(0xFFA20A)), flipped);
    }

    objects(&c);

    if (c.count >= SLOTS) {
        c.count = SLOTS - 1;
        c.out = SPRITES + 8 * (SLOTS - 1);
    }
    if (shown_now()) {
        const u32 ground = pel_ss_r16(0xFFA220) << 16;
        const s32 y = (pel_ss_divs_q(s32(ground - pel_ss_r32(0xFF9502)) >> 4, d) >> 4) + 8;
        const s32 x =
            (pel_ss_divs_q(s32(pel_ss_r32(0xFFA210) - pel_ss_r32(0xFF94FE)) >> 4, d) >> 4) + 240;
        entry(&c, u32(y) & 0xFFFF, 0x0D, flipped ? 0x6813 : 0x6013, u32(x) & 0xFFFF);
    }
    entry(&c, 0x0010, 0x00, 0x0000, 0x0010);

    const s32 sign = pel_ss_rs16(0xFFA152);
    if (sign != 0 && sign < pel_ss_rs16(0xFFA218)) {
        if (pel_ss_r32(0xFFA172) != 0) {
            pel_ss_w16(0xFFA150, 1);
            pel_ss_w16(0xFFA152, 0);
        } else if (pel_ss_r16(0xFFA142) == 0) {
            pel_ss_w16(0xFFA152, 0);
            pel_ss_w16(0xFF0AC6, 99);
        }
    }
}
