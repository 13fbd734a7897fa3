// The older console's special stage, one frame of its program: the player's run on the
// course's surface and walls, rings, hazards, the quota and the goal, the camera, and the road
// as per-line scroll values from the projected control points; then the sprites.
#include "pelmora/pel_ss_local.h"

namespace {

constexpr u32 COURSE = 0xFFFF3EC8u;     // 8-byte control points, far to near
constexpr u32 COURSE_END = 0xFFFF4AC6u; // the object list's start
constexpr u32 COURSE_STOP = 0x9000u;
constexpr u32 PROJECTED = 0xFFFF927Eu; // 14-byte projected points
constexpr u32 MARKS = 0xFFFF93FEu;     // 6-byte plane marks
constexpr u32 CURSORS = 0xFFFF94EEu;
constexpr u32 PROJECTED_MAX = (MARKS - PROJECTED) / 14;
constexpr u32 HSCROLL = 0xFFFF867Eu;
constexpr u32 PLANE_B_STEPS = 0x01D394u;
constexpr u32 ANIM_FIRST = 0x000FAB40u;
constexpr u32 ANIM_LAST = 0x000FAF27u;
constexpr s32 NO_LINES = -4096;
constexpr int LINES = 224;
constexpr u32 WALL_TRIES = 2 * (COURSE_END - COURSE) / 8 + 2;

void (*s_script)(u32 call);
u32 s_calls;

s32 rs32(u32 a) {
    return s32(pel_ss_r32(a));
}

s32 wadd(s32 a, s32 b) {
    return s32(u32(a) + u32(b));
}

s32 wsub(s32 a, s32 b) {
    return s32(u32(a) - u32(b));
}

s32 wmul(s32 a, s32 b) {
    return s32(u32(a) * u32(b));
}

// Arithmetic shift of a 32-bit value (defined for negative values in C++20).
s32 sar(s32 v, int n) {
    return v >> n;
}

// A list cursor kept inside its room: the list's first entry when it lies outside.
// Unlike the console, whose list walks end only at end words (missing in a list that fills its
// room, and passed by the object walk once the player is beyond 0x7000), every walk here also
// ends at its list's room: the course's before the objects, the objects' before the raster
// tables.
u32 inside(u32 cursor, u32 first, u32 end) {
    const u32 a = 0xFFFF0000u | (cursor & 0xFFFFu);
    return a < first || a + 8 > end ? first : a;
}

u32 point_pos(u32 a) {
    return a + 8 > COURSE_END ? COURSE_STOP : pel_ss_r16(a);
}

// Decimal ring digits: +1, the ones carrying into the tens and the tens into the hundreds.
void ring_add(void) {
    u32 o = pel_ss_r8(0xFFA17D) + 1, t = pel_ss_r8(0xFFA17C), h = pel_ss_r8(0xFFA17B);
    if (o > 9) {
        o = 0;
        if (++t > 9) {
            t = 0;
            h++;
        }
    }
    pel_ss_w8(0xFFA17B, h);
    pel_ss_w8(0xFFA17C, t);
    pel_ss_w8(0xFFA17D, o);
}

// A hazard's touch; true when the object pass ends (the knock-out).
bool hazard_hit(void) {
    if (pel_ss_r16(0xFFA1FE) != 0) return false;
    pel_ss_w16(0xFFA20E, 0);
    pel_ss_w16(0xFFA1FE, 0xFFFF);
    pel_ss_w32(0xFFA226, 0xFFFA0000u);
    pel_ss_w32(0xFFA22A, 0xFFFD0000u);
    pel_ss_w16(0xFFA16E, 1);
    pel_ss_w16(0xFFA170, 1);
    const u32 h = pel_ss_r8(0xFFA17B), t = pel_ss_r8(0xFFA17C), o = pel_ss_r8(0xFFA17D);
    if (h != 0 || t != 0) {
        if (t == 0) {
            pel_ss_w8(0xFFA17C, 9);
            pel_ss_w8(0xFFA17B, h - 1);
        } else {
            pel_ss_w8(0xFFA17C, t - 1);
        }
        pel_ss_w16(0xFFA196, 10);
        pel_ss_w16(0xFF0AC6, 185);
        return false;
    }
    if (o != 0) {
        pel_ss_w8(0xFFA17D, 0);
        pel_ss_w16(0xFFA196, o);
        pel_ss_w16(0xFF0AC6, 185);
        return false;
    }
    pel_ss_w16(0xFF0AC6, 178);
    pel_ss_w16(0xFFA14C, 1);
    pel_ss_w32(0xFFA222, 0);
    pel_ss_w32(0xFFA226, 0xFFF80000u);
    pel_ss_w32(0xFFA22A, 0);
    return true;
}

// Rings, hazards and the goal within reach of the player at whole position p.
void touch_objects(s32 p) {
    const s32 lat = pel_ss_rs16(0xFFA210), height = pel_ss_rs16(0xFFA214);
    u32 a = inside(pel_ss_r32(0xFF94F2), PEL_SS_OBJECTS, PEL_SS_OBJECTS_END);
    auto more = [&a] { return a + 8 <= PEL_SS_OBJECTS_END && pel_ss_r16(a) != PEL_SS_OBJECT_STOP; };
    while (more() && (pel_ss_rs16(a) < p - 6 || (pel_ss_r8(a + 6) & 0x80))) a += 8;
    for (; more() && pel_ss_rs16(a) <= p; a += 8) {
        if (u16(u32(pel_ss_rs16(a + 2) - (lat - 12))) > 24) continue;
        if (u16(u32(pel_ss_rs16(a + 4) - (height - 46))) > 54) continue;
        const u32 kind = pel_ss_r16(a + 6);
        if (kind == 1) {
            pel_ss_w16(a + 6, 0xFFFF);
            pel_ss_w16(0xFF0AC4, 51);
            pel_ss_w16(0xFFA16E, 1);
            pel_ss_w16(0xFFA170, 1);
            ring_add();
        } else if (kind == 0) {
            if (hazard_hit()) return;
        } else if (kind == 7) {
            pel_ss_w16(a + 6, 0xFFFF);
            pel_ss_w16(0xFFA14E, 1);
            pel_ss_w16(0xFF0AC6, pel_ss_r16(0xFFA13E) ? 25 : 26);
            return;
        }
    }
}

// Rings owed at the next checkpoint: quota - rings in decimal, or 0 when met.
void quota_owed(void) {
    const u32 rings = pel_ss_r32(0xFFA17A), quota = pel_ss_r32(0xFFA176);
    if (rings >= quota) {
        pel_ss_w32(0xFFA172, 0);
        return;
    }
    s32 o = s32(pel_ss_r8(0xFFA179)) - s32(pel_ss_r8(0xFFA17D));
    s32 t = s32(pel_ss_r8(0xFFA178)) - s32(pel_ss_r8(0xFFA17C));
    s32 h = s32(pel_ss_r8(0xFFA177)) - s32(pel_ss_r8(0xFFA17B));
    if (o < 0) o += 10, t--;
    if (t < 0) t += 10, h--;
    pel_ss_w8(0xFFA172, 0);
    pel_ss_w8(0xFFA173, u32(h));
    pel_ss_w8(0xFFA174, u32(t));
    pel_ss_w8(0xFFA175, u32(o));
}

// The player on the course's surface and between its edges, the camera, then the objects.
void follow_course(void) {
    s32 pos = rs32(0xFFA218);
    if (pos < rs32(0xFFA148)) pos = rs32(0xFFA148);
    u32 c = inside(pel_ss_r32(0xFF94F6), COURSE, COURSE_END);
    const u32 last = COURSE_END - 8;
    u32 ahead;
    // Each wall or equal pair moves the search on by a point; the count only guards a list
    // whose last room-bounded point would stop the player again and again.
    for (u32 tries = 0; tries < WALL_TRIES; tries++) {
        const s32 p = sar(pos, 16);
        while (c < last && s16(u16(point_pos(c))) > p) c += 8;
        ahead = c - 8;
        const s32 f = s16(u16(point_pos(c)));
        const s32 feet = pel_ss_rs16(0xFFA214) - 2;
        const bool above = pel_ss_rs16(c + 4) < feet || pel_ss_rs16(ahead + 4) < feet;
        if (above && s16(u16(point_pos(c + 8))) >= f && pel_ss_rs16(0xFFA21C) < f) {
            pel_ss_w32(0xFFA22A, 0);
            pos = wsub(s32(u32(f) << 16), 0x10000);
            pel_ss_w16(0xFFA144, 8);
            continue;
        }
        if (c < last && s16(u16(point_pos(ahead))) == f) {
            c += 8;
            continue;
        }
        break;
    }
    pel_ss_w32(0xFFA218, u32(pos));
    pel_ss_w32(0xFFA21C, u32(pos));
    const s32 p = sar(pos, 16);
    const s32 f = pel_ss_rs16(c), e = pel_ss_rs16(ahead);
    const s32 x0 = pel_ss_rs16(c + 2), h0 = pel_ss_rs16(c + 4), x1 = pel_ss_rs16(ahead + 2),
              h1 = pel_ss_rs16(ahead + 4);
    const s32 h = s16(u16(u32(h1 + pel_ss_divs_q(wmul(e - p, h0 - h1), e - f))));
    pel_ss_w16(0xFFA220, u32(h));
    const s32 hs = s32(u32(h) << 16);
    if (pel_ss_r16(0xFFA20E) != 0 || rs32(0xFFA214) >= hs) {
        pel_ss_w32(0xFFA214, u32(hs));
        pel_ss_w16(0xFFA20E, 1);
        pel_ss_w32(0xFFA226, 0);
        if (pel_ss_rs16(0xFFA1FE) < 0) pel_ss_w16(0xFFA1FE, 120);
    } else {
        pel_ss_w16(0xFFA20E, 0);
    }
    const s32 x = s16(u16(u32(x1 + pel_ss_divs_q(wmul(x0 - x1, e - p), e - f))));
    const s32 lo = s32(u32(x) << 16), hi = wadd(lo, 0x400000);
    s32 lat = rs32(0xFFA210);
    if (lat < lo) lat = lo;
    if (lat > hi) lat = hi;
    pel_ss_w32(0xFFA210, u32(lat));

    pel_ss_w16(0xFF9508, u32(pos));
    pel_ss_w16(0xFF9506, u32(p - 180));
    const s32 cl = rs32(0xFF94FE), ch = rs32(0xFF9502);
    pel_ss_w32(0xFF94FE, u32(wadd(cl, sar(wsub(lat, cl), 3))));
    pel_ss_w32(0xFF9502, u32(wadd(ch, sar(wsub(wsub(rs32(0xFFA214), ch), 0xC80000), 2))));

    if (pel_ss_rs16(0xFFA150) <= 0) touch_objects(p);
    quota_owed();
}

// The control points in the depth window as screen points; their number.
u32 project(void) {
    const u32 cursor = pel_ss_r32(0xFF94F6);
    const u32 cam = pel_ss_r16(0xFF9506);
    const s32 cl = pel_ss_rs16(0xFF94FE), ch = pel_ss_rs16(0xFF9502);
    u32 n = 0, remembered = 0;
    bool found = false;
    for (u32 a = inside(cursor, COURSE, COURSE_END); a + 8 <= COURSE_END; a += 8) {
        const u32 z = pel_ss_r16(a);
        if (z == COURSE_STOP) break;
        const s32 b = s16(u16(z - cam));
        if (b <= 96) break;
        if (b > 511) continue;
        if (!found) {
            found = true;
            remembered = a - 8;
        }
        // Unlike the console, the records stop at the room before the plane marks.
        if (n == PROJECTED_MAX) break;
        const s32 qx = pel_ss_divs_q(wmul(pel_ss_rs16(a + 2) - cl, 4096), b);
        const s32 qy = pel_ss_divs_q(wmul(pel_ss_rs16(a + 4) - ch, 4096), b);
        const u32 r = PROJECTED + 14 * n;
        const u32 left = u32(wmul(qx, 4096));
        pel_ss_w32(r, left);
        pel_ss_w32(r + 4, u32(wmul(qy, 4096)));
        pel_ss_w32(r + 8, left + pel_ss_r32(PEL_SS_RECIPROCALS + 4 * u32(b)));
        pel_ss_w16(r + 12, pel_ss_r16(a + 6));
        n++;
    }
    // Unlike the console, which then sets the cursor to 0 and reads the next frame's course
    // from the cartridge's first bytes, no point in the window keeps the cursor.
    if (found) pel_ss_w32(0xFF94F6, remembered < COURSE ? COURSE : remembered);
    return n;
}

void bands(u32 n, pel_ss_bands *st) {
    if (n < 2) return;
    for (u32 i = 0; i + 1 < n; i++) {
        const u32 far = PROJECTED + 14 * i, near = far + 14;
        const s32 fl = rs32(far), fy = rs32(far + 4), fr = rs32(far + 8);
        const s32 nl = rs32(near), ny = rs32(near + 4), nr = rs32(near + 8);
        if (fl == nl && fr == nr && ny < fy) continue;
        pel_ss_raster_band(pel_ss_r16(far + 12) == 0, fl, fy, fr, nl, ny, nr, st);
    }
}

// Plane B's vertical scroll: a running sum of the cartridge's steps from (-camera) & 0x7F.
void plane_b(void) {
    const u32 table = pel_ss_r32(0xFF94FA);
    u32 s = (0u - pel_ss_r16(0xFF9506)) & 0x7F;
    for (u32 n = 0; n < LINES; n++) {
        s = (s + pel_ss_r16(PLANE_B_STEPS + 2 * n)) & 0xFFFF;
        pel_ss_w16(table + 4 * n + 2, s);
    }
}

// A raster entry's first word, written only for lines 0 to 228 of the table.
// Unlike the console, a line count left above line 0 (a band shortened where its half-width
// reaches 62) writes nothing below the table.
void line_word(u32 table, s32 line, u32 v) {
    if (line >= 0 && line <= 228) pel_ss_w16(table + 4 * u32(line), v);
}

void line_or(u32 table, s32 line, u32 bits) {
    if (line >= 0 && line <= 228) {
        const u32 at = table + 4 * u32(line);
        pel_ss_w16(at, pel_ss_r16(at) | bits);
    }
}

} // namespace

int pel_ss_update_motion(void) {
    const u32 pad = pel_ss_r8(0xFF06B8);
    s32 steer = 0;
    if (pel_ss_r16(0xFFA162) == 0x8000 || pel_ss_r16(0xFFA152) != 0 || pel_ss_r16(0xFFA150) != 0) {
        if ((pad & 0x30) != 0x30) {
            if (pel_ss_r16(0xFFA20E) != 0 && pel_ss_r16(0xFFA194) == 0) {
                pel_ss_w32(0xFFA226, 0xFFFA6000u);
                pel_ss_w16(0xFF0AC4, 98);
                pel_ss_w16(0xFFA20E, 0);
                pel_ss_w16(0xFFA194, 1);
            }
        } else if (pel_ss_r16(0xFFA194) != 0) {
            pel_ss_w16(0xFFA194, 0);
            const s32 v = rs32(0xFFA226);
            pel_ss_w32(0xFFA226, u32(v < -0x32000 ? sar(wadd(v, 0x18000), 1) : sar(v, 1)));
        }
        if (pel_ss_rs16(0xFFA1FE) >= 0) {
            if (!(pad & 0x08)) {
                pel_ss_w32(0xFFA222, pel_ss_r32(0xFFA222) + 0x6000);
                steer = 1;
            }
            if (!(pad & 0x04)) {
                pel_ss_w32(0xFFA222, pel_ss_r32(0xFFA222) - 0x6000);
                steer = -1;
            }
        }
    } else {
        const s32 d = s16(u16(pel_ss_r16(0xFFA210) - pel_ss_r16(0xFFA162)));
        const s32 step = d >> 3;
        if (step != 0)
            pel_ss_w32(0xFFA222, u32(-step) << 16);
        else
            pel_ss_w32(0xFFA222, d != 0 ? 0xFFFF0000u : 0);
    }
    if (const u32 lock = pel_ss_r16(0xFFA140)) {
        pel_ss_w16(0xFFA140, lock - 1);
        steer = 0;
    } else {
        const s32 before = pel_ss_rs16(0xFFA166);
        if (before != 0 && before != steer) {
            pel_ss_w16(0xFFA140, 14);
            steer = 0;
        }
    }
    pel_ss_w16(0xFFA164, u32(steer));

    if (const u32 goal = pel_ss_r16(0xFFA14E)) {
        if (goal >= 80) pel_ss_w32(0xFFA214, pel_ss_r32(0xFFA214) - 0x20000);
        if (goal == 80) pel_ss_w16(0xFF0AC4, 106);
        return 1;
    }
    s32 height = wadd(rs32(0xFFA214), rs32(0xFFA226));
    s32 vs = wadd(rs32(0xFFA226), 0x4000);
    if (pel_ss_r16(0xFFA14C) != 0) {
        pel_ss_w32(0xFFA214, u32(height));
        pel_ss_w32(0xFFA226, u32(vs));
        const s32 ch = rs32(0xFF9502);
        pel_ss_w32(0xFF9502, u32(wadd(ch, sar(wsub(wsub(height, ch), 0xBE0000), 3))));
        return 1;
    }
    s32 v = rs32(0xFFA222);
    if (v < 0) {
        v = wadd(v, 0x3000);
        if (v > 0) v = 0;
        if (v < rs32(0xFFA154)) v = rs32(0xFFA154);
    } else if (v > 0) {
        v = wsub(v, 0x3000);
        if (v < 0) v = 0;
        if (v > rs32(0xFFA158)) v = rs32(0xFFA158);
    }
    pel_ss_w32(0xFFA222, u32(v));
    pel_ss_w32(0xFFA210, u32(wadd(rs32(0xFFA210), v)));
    if (vs > 0x70000) vs = 0x70000;
    pel_ss_w32(0xFFA214, u32(height));
    pel_ss_w32(0xFFA226, u32(vs));

    s32 speed = rs32(0xFFA22A);
    const s32 quota = pel_ss_rs16(0xFFA150);
    if (quota < 3) {
        speed = wadd(speed, 4096);
        if (speed > rs32(0xFFA15C)) speed = rs32(0xFFA15C);
        if (speed < -0x40000) speed = -0x40000;
    } else {
        if (quota == 3) pel_ss_w16(0xFF0AC6, 178);
        speed = wsub(speed, 4096);
        if (speed < 0) speed = 0;
    }
    pel_ss_w32(0xFFA22A, u32(speed));
    pel_ss_w32(0xFFA218, u32(wadd(rs32(0xFFA218), speed)));
    return 0;
}

void pel_ss_raster_band(int flag, s32 fl, s32 fy, s32 fr, s32 nl, s32 ny, s32 nr,
                        pel_ss_bands *st) {
    if (ny < 0x700000 || wsub(fy, 0x700000) > 0xE10000) return;
    pel_ss_w32(0xFF950A, u32(st->lines));
    s32 n = sar(wadd(wsub(ny, fy), 0xFFFF), 16);
    const s32 o = s16(u16(u32(n) * 64));
    if (n == 0 || o <= 0) return;
    const s32 fw = wsub(fr, fl);
    if (fw >= 0x7C0002) return;
    const s32 u = sar(fw, 1);
    const s32 nw = wsub(nr, nl);
    const s32 y0 = sar(wsub(fy, 0x700000), 16);
    const u32 table = pel_ss_r32(0xFF94FA);
    const u32 e0 = table + 4 * u32(y0);
    const s32 t = wmul(64, pel_ss_divs_q(wsub(nl, fl), o));
    s32 hstep, r, rstep, j = 0;
    if (u == sar(nw, 1) && flag) {
        hstep = 0;
        r = wsub(0x2007FFFF, wmul(y0, 65536));
        rstep = wsub(wmul(64, pel_ss_divs_q(-0x70000, o)), 0x10000);
    } else {
        j = pel_ss_divs_q(wsub(u, sar(nw, 1)), o);
        hstep = wmul(64, j);
        r = wsub(0x20000000, wmul(y0, 65536));
        s32 span = hstep != 0 ? 0x1F0000 : 0x70000;
        if (fw >= 0x400002 && nw > 0x7C0001) {
            span = 0x1F0000;
            const s32 l = u16(pel_ss_divu_w(u32(sar(wsub(0x3E0000, u), 4)), u32(wmul(-4, j))));
            if (n > l + 1) n = l + 1;
        }
        rstep = wsub(wmul(64, pel_ss_divs_q(span, o)), 0x10000);
    }
    auto mark = [st](u32 at, u32 f) {
        // Unlike the console, the marks stop at the room before the cursors.
        if (st->marks + 6 > CURSORS) return;
        pel_ss_w32(st->marks, at);
        pel_ss_w8(st->marks + 4, 0);
        pel_ss_w8(st->marks + 5, f);
        st->marks += 6;
    };
    mark(e0, fw < 0x400002 ? 1 : 0);
    if (fw < 0x400002 && nw >= 0x400002) {
        const s32 k = pel_ss_divs_q(sar(wsub(0x200000, u), 4), wmul(-4, j));
        mark(e0 + 4 * u32(k + 1), 0);
    }
    if (y0 + n >= 226) {
        if (y0 >= 225) {
            st->lines = rs32(0xFF950A);
            return;
        }
        n = 225 - y0;
    }
    s32 c = wsub(0x400000, u), m = wadd(fl, u);
    for (s32 i = 0; i < n; i++) {
        const s32 line = y0 + i;
        // Unlike the console, lines above line 0 are not written: they would land below the
        // raster table and the scroll buffer.
        if (line >= 0) {
            pel_ss_w16(table + 4 * u32(line), (u32(r) >> 16) + 32 * (u32(c) >> 16));
            pel_ss_w16(HSCROLL + 4 * u32(line), u32(m) >> 16);
        }
        r = wadd(r, rstep);
        c = wadd(c, hstep);
        m = wadd(m, wsub(t, hstep));
    }
    st->lines = y0 + n;
}

void pel_ss_finish_lines(pel_ss_bands *st, u32 mark_end) {
    const u32 table = pel_ss_r32(0xFF94FA);
    const s32 a = st->lines;
    line_word(table, a, 0xE200 - u32(a));
    if (a < 225)
        for (s32 k = 1; k <= 4 * ((228 - a) >> 2); k++)
            line_word(table, a + k, 0x2200 - u32(a + k));
    if (mark_end == MARKS) {
        line_or(table, 0, a == 225 ? 0x8000 : 0xC000);
        return;
    }
    u32 next = 0xFFFFFFFFu;
    for (u32 m = mark_end - 6;; m -= 6) {
        const u32 at = pel_ss_r32(m);
        if (m + 6 != mark_end && at >= next)
            pel_ss_w32(m, 0);
        else
            next = at;
        if (m == MARKS) break;
    }
    u32 before = 1;
    bool first = true;
    for (u32 m = MARKS; m < mark_end; m += 6) {
        const u32 at = pel_ss_r32(m);
        if (at < table) continue;
        const u32 f = pel_ss_r8(m + 5) ? 1 : 0;
        if (at != table) {
            if (first) {
                const s32 upto = s32((at - table) / 4);
                for (s32 k = 0; k < upto; k++) line_word(table, k, 0x2200 - u32(k));
            }
            line_or(table, 0, before ? 0xC000 : 0x8000);
        }
        first = false;
        if (f != before) line_or(table, s32((at - table) / 4), f ? 0xC000 : 0x8000);
        before = f;
    }
}

void pel_ss_update(void) {
    if (s_script) {
        s_script(s_calls++);
        return;
    }
    u32 anim = pel_ss_r32(0xFF0A26) + 2;
    if (anim > ANIM_LAST) anim = ANIM_FIRST;
    pel_ss_w32(0xFF0A26, anim);
    const s32 top = pel_ss_rs16(0xFFA160);
    if (pel_ss_rs16(0xFFA218) >= top) pel_ss_w32(0xFFA218, u32(top) << 16);

    const bool counting = pel_ss_r16(0xFFA146) != 0;
    if (counting || pel_ss_update_motion() == 0) follow_course();

    const u32 n = project();
    pel_ss_bands st = {NO_LINES, MARKS};
    bands(n, &st);
    if (st.lines != NO_LINES) pel_ss_finish_lines(&st, st.marks);
    pel_ss_build_sprites();
    plane_b();
}

void pel_ss_set_update_for_test(void (*fn)(u32 call)) {
    s_script = fn;
    s_calls = 0;
}
