// The save page's boss craft: it flies in over the card to be deleted, drops its weapon on it
// and leaves while the weapon bursts over the card; drawn from the boss's own art and sprite
// scripts on the disc, with recorded effects for its sounds.
#include "port/port.h"
#include "port/save_draw.h"

#include "disc/disc.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "game/port_state/port_views.h"

#include <cstdlib>
#include <cstring>

namespace {

// --- Art and scripts, loaded once per run -------------------------------------------------------

struct art_set {
    // Every frame of a set shares one cropped size. ox and oy tell where the centre of the 128 by
    // 128 canvas lies inside that crop, so put_piece can place frames by their origin.
    s32 frames, width, height, ox, oy;
    u16 *px; // frames x height x width, kept for the run
};
// By index: the body, the part drawn just behind it, the weapon and the explosion.
art_set s_art[4];
int s_loaded; // 0 not tried, 1 loaded, -1 failed for the run

// Lengths in words; the second dimension of s_script and the read buffer in load must hold the
// longest, 85.
constexpr int SCRIPT_WORDS[4] = {38, 14, 85, 20};
s16 s_script[4][85];

// A slot is a place in SPE VRAM for one picture. The four explosions share one art set but need a
// slot each, because they show different frames at the same time.
constexpr int SLOTS = 7;
u32 s_vram[SLOTS];
// The frame now held in each slot, or -1 for none, so that an unchanged picture is not written
// again.
s32 s_shown[SLOTS];
constexpr int SLOT_SET[SLOTS] = {0, 1, 2, 3, 3, 3, 3};

// Read with (frames / 4) & 31, so one bob up and down lasts 128 frames.
const s8 s_bob[32] = {0, 1,  1,  2,  2,  2,  3,  3,  3,  3,  3,  2,  2,  2,  1,  1,
                      0, -1, -1, -2, -2, -2, -3, -3, -3, -3, -3, -2, -2, -2, -1, -1};
const char *const s_boom_sound[5] = {"EXPLOSION", "THUD", "RUMBLE", "BALLOON", "BOSS BOUNCE"};

// --- The craft ----------------------------------------------------------------------------------

struct explosion {
    // x and y count from the card's corner, so explosions follow the card; pos is a byte offset
    // into script 3.
    s32 active, age, x, y, pos, frame;
};
struct craft {
    s32 state; // 0 away, 1 present, 2 leaving
    // Both in sixteenths of a pixel.
    s32 x, speed;
    // frames counts only while the craft is on the page and drives the bob; steps counts every
    // call and decides which animation moves.
    s32 frames, steps;
    // 1 when moving left fast, -1 when moving right fast, 0 otherwise.
    s32 tilt;
    // Script places in bytes, and the script values found there, which are four times the picture
    // number.
    s32 pos[3], frame[3];
    // The weapon is 0 gone, 1 carried or 2 falling. Its x is in whole pixels, while its y and
    // speed have 16 fraction bits.
    s32 weapon, weapon_x, weapon_y, weapon_speed;
    // The sequence is 0 idle, 1 waiting for the craft to stand over the card, 2 weapon falling or
    // 3 exploding.
    s32 sequence, seq_timer, boom_timer, launched, started;
    explosion ex[4];
    s32 order[8];
    s32 booms[5], boom_count, boom_pos, last_boom;
    u32 rng;
    s32 card_gone;
    s32 card_x, card_top, card_w, card_h, margin;
};
craft s_c;

// The recorded effects (replaceable for tests).
int (*s_has)(const char *) = swap_sound_has;
int (*s_play_after)(const char *, int) = swap_sound_play_after;
int (*s_play)(const char *) = swap_sound_play;

// Rounds down where C++ rounds toward zero: -1 / 16 gives -1 here, not 0. Without it the craft
// would rest for twice as long on pixel 0 when crossing the left edge.
s32 floor_div(s32 a, s32 b) {
    s32 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// A xorshift generator. A state of zero would stay zero, so the seeding in save_craft_step avoids
// it.
u32 draw(void) {
    u32 x = s_c.rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return s_c.rng = x;
}

u32 be32(const u8 *p) {
    return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 |
           static_cast<u32>(p[2]) << 8 | p[3];
}
s32 bes16(const u8 *p) {
    return static_cast<s16>(static_cast<u16>(p[0] << 8 | p[1]));
}

} // namespace

// Reads frame offsets, relative to T, until the table would run into the nearest frame. With 16 as
// the smallest offset it stops after three entries: 12 bytes of table, then the 4 bytes that stand
// before each frame.
int save_craft_frame_table(const u8 *file, u32 size, u32 T, u32 *entries, int max) {
    if (size <= 6656 || T > size) return 0;
    const u32 L = size - 6144;
    int n = 0;
    u32 smallest = 0xFFFFFFFFu;
    while (n < max) {
        // Widened to 64 bits so that the sum cannot wrap before it is compared with L.
        u64 at = static_cast<u64>(T) + 4u * static_cast<u32>(n);
        if (at + 4 > L) return 0;
        u32 e = be32(file + at) & 0xFFFFFFu;
        // A bad entry ends the table, but a bad first one means there is no table here.
        if (!e || static_cast<u64>(T) + e >= L) {
            if (!n) return 0;
            break;
        }
        entries[n++] = e;
        smallest = e < smallest ? e : smallest;
        if (smallest < 8u + 4u * static_cast<u32>(n)) break;
    }
    return n;
}

// Draws one frame from its pieces. The piece count is stored less one, each piece takes 6 bytes,
// and the cells of 64 bytes start at a signed offset held 4 bytes before the frame, which is why F
// must be above 3.
int save_craft_frame_canvas(const u8 *file, u32 size, u32 F, u8 *canvas) {
    if (size <= 6656) return 0;
    const u32 L = size - 6144;
    if (F <= 3 || static_cast<u64>(F) + 2 > L) return 0;
    u32 count = (static_cast<u32>(file[F]) << 8 | file[F + 1]) + 1;
    if (count > 32 || static_cast<u64>(F) + 2 + 6 * count > L) return 0;
    s64 base = static_cast<s64>(F) + bes16(file + F - 4);
    // Kept outside the loop, so each step starts from what the previous piece left in it.
    save_art_piece p = {};
    for (u32 i = 0; i < count; i++) {
        save_piece_step(file + F + 2 + 6 * i, &p);
        // Unlike the console, a piece may not start before the file either.
        if (!save_piece_paste(file, L, base + 64 * static_cast<s64>(p.cell), p, canvas, 128, 64))
            return 0;
    }
    return 1;
}

namespace {

int load_set(const u8 *file, u32 size, int k, const u16 *pal) {
    static const u32 at[4] = {72, 76, 80, 44};
    u32 A = be32(file + at[k]);
    // These limits also keep the subtraction below from wrapping around.
    if (A <= 0x002701C3u || A - 0x0026FFECu >= size) return 0;
    u32 T = A - 0x0026FFF0u;
    u32 entries[64];
    int n = save_craft_frame_table(file, size, T, entries, 64);
    if (!n) return 0;
    // Zeroed memory matters: pixels that no piece covers must read as transparent.
    u8 *canvas = static_cast<u8 *>(std::calloc(static_cast<size_t>(n), 128 * 128));
    if (!canvas) return 0;
    int ok = 1;
    for (int f = 0; f < n && ok; f++)
        ok = save_craft_frame_canvas(file, size, T + entries[f], canvas + 128 * 128 * f);
    // One bounding box is taken over all frames, so the picture does not jump as frames change. If
    // r is still negative afterwards, nothing was drawn and the set fails.
    s32 l = 128, t = 128, r = -1, b = -1;
    for (int f = 0; f < n && ok; f++)
        for (s32 y = 0; y < 128; y++)
            for (s32 x = 0; x < 128; x++)
                if (canvas[128 * 128 * f + 128 * y + x]) {
                    l = x < l ? x : l, r = x > r ? x : r;
                    t = y < t ? y : t, b = y > b ? y : b;
                }
    if (r < 0) ok = 0;
    art_set &s = s_art[k];
    if (ok) {
        s.frames = n;
        // Rounds the width up to a multiple of 8: 13 inked columns give (12 + 8) & ~7 = 16.
        s.width = (r - l + 8) & ~7;
        s.height = b - t + 1;
        s.ox = 64 - l;
        s.oy = 64 - t;
        std::free(s.px);
        s.px = static_cast<u16 *>(std::calloc(static_cast<size_t>(n * s.width * s.height), 2));
        ok = s.px != nullptr;
    }
    for (int f = 0; f < n && ok; f++)
        for (s32 y = 0; y < s.height; y++)
            for (s32 x = 0; x < s.width; x++) {
                s32 cx = l + x, cy = t + y;
                // The rounded width can reach past the canvas's right edge, where the columns are
                // left transparent.
                u8 v = cx < 128 ? canvas[128 * 128 * f + 128 * cy + cx] : 0;
                s.px[(f * s.height + y) * s.width + x] = v ? pal[v] : 0;
            }
    std::free(canvas);
    return ok;
}

int load(void) {
    u32 size = 0;
    u8 *file = disc_read_file("LEV1/GFX1C.BIN", &size);
    int ok = file && size > 6656;
    u16 pal[256];
    if (ok) {
        // The palette is 256 triples of red, green and blue, cut here to five bits each with the
        // direct colour bit set.
        const u8 *p = file + size - 3840;
        for (int v = 0; v < 256; v++)
            pal[v] = static_cast<u16>(0x8000 | (p[3 * v + 2] >> 3) << 10 |
                                      (p[3 * v + 1] >> 3) << 5 | p[3 * v] >> 3);
    }
    for (int k = 0; k < 4 && ok; k++) ok = load_set(file, size, k, pal);
    std::free(file);
    static const u32 ptr[4] = {6, 11, 12, 0}; // entries of the game's data-file pointers
    for (int k = 0; k < 4 && ok; k++) {
        // An address below the base wraps to a huge number, which the 0xFFFF limit then rejects.
        u32 off = mem_r32(gt_at(GT_datafile_script_ptrs, ptr[k])) - 0x00200000u;
        u8 buf[170];
        u32 n = 2u * static_cast<u32>(SCRIPT_WORDS[k]);
        ok = off <= 0xFFFF && disc_read_file_part("DATA/DATAFILE.BIN", off, buf, n) == n;
        for (u32 i = 0; ok && i < n / 2; i++) s_script[k][i] = static_cast<s16>(bes16(buf + 2 * i));
    }
    if (ok) {
        // The pictures are packed into separate gaps in SPE VRAM. X and W0 let one picture start
        // right after another, and the sums below refuse art that would outgrow its gap.
        u32 X = 2u * static_cast<u32>(s_art[3].width * s_art[3].height);
        u32 W0 = 2u * static_cast<u32>(s_art[0].width * s_art[0].height);
        s_vram[0] = 0x4400;
        s_vram[1] = 0x5B600 + X;
        s_vram[2] = 0x7D300;
        s_vram[3] = 0x6F700;
        s_vram[4] = 0x6F700 + X;
        s_vram[5] = 0x5B600;
        s_vram[6] = 0x4400 + W0;
        u32 W1 = 2u * static_cast<u32>(s_art[1].width * s_art[1].height);
        u32 W2 = 2u * static_cast<u32>(s_art[2].width * s_art[2].height);
        ok = s_vram[6] + X <= 0x8000 && s_vram[1] + W1 <= 0x5CB00 && s_vram[2] + W2 <= 0x7E280 &&
             s_vram[4] + X <= 0x71000;
    }
    return ok;
}

// Moves a script on by one word. A negative word is a loop, and the word after it says how many
// bytes to go back: a loop at byte 20 followed by 12 goes to byte 8. Anything outside the script
// leaves place and frame unchanged.
void advance(int k, s32 *p, s32 *f) {
    const s16 *w = s_script[k];
    const s32 n = SCRIPT_WORDS[k];
    s32 q = *p + 2, i = q / 2;
    if (i < 0 || i >= n) return;
    if (w[i] >= 0) {
        *f = w[i];
        *p = q;
    } else if (i + 1 < n) {
        s32 r = q - w[i + 1];
        if (r >= 0 && r / 2 < n && w[r / 2] >= 0) {
            *f = w[r / 2];
            *p = r;
        }
    }
}

// Switches the body's script between its level part, bytes 28 to 35 for a tilt to the right and
// bytes 40 to 47 for one to the left. It jumps only on frame 16 or at bytes 34 and 46, so a
// movement under way is played out first.
void body_tilt(void) {
    s32 &p = s_c.pos[0];
    const s32 f = s_c.frame[0];
    if (s_c.tilt == 1) {
        if (p < 40 || p > 47) {
            if (f == 16)
                p = 40;
            else if (p == 34)
                p = 14;
        }
    } else if (s_c.tilt == 0) {
        if (p == 46)
            p = 0;
        else if (p == 34)
            p = 14;
    } else if (p < 28 || p > 35) {
        if (f == 16)
            p = 28;
        else if (p == 46)
            p = 0;
    }
}

void start_explosion(void) {
    int n = s_c.started;
    // Slots are reused in turn. An explosion starts every 9 frames, so a slot comes round again
    // after 36.
    explosion &e = s_c.ex[n % 4];
    if (n == 0) {
        e.x = s_c.card_w / 2;
        e.y = s_c.card_h / 2 + 18;
    } else {
        // After the first, in the card's middle, each takes its own cell of a shuffled grid, two
        // across and four down. On a card of 134 by 201, cell 5 is the right column and third row:
        // x from 67 to 111, y from 118 to 154.
        s32 a = s_c.order[(n - 1) % 8];
        s32 xr = (s_c.card_w - 44) / 2, yr = (s_c.card_h - 50) / 4;
        // Unlike the console, a card too small for the areas keeps its explosions at the edge
        // instead of dividing by zero.
        u32 r1 = draw(), r2 = draw();
        e.x = 22 + (a & 1 ? xr : 0) + (xr > 0 ? static_cast<s32>(r1 % static_cast<u32>(xr)) : 0);
        e.y = 44 + (a / 2) * yr + (yr > 0 ? static_cast<s32>(r2 % static_cast<u32>(yr)) : 0);
    }
    e.active = 1;
    e.age = 0;
    e.pos = 0;
    e.frame = s_script[3][0];
    s_c.started = n + 1;
    if (s_c.boom_count <= 0) return;
    s32 index;
    // The sounds are dealt from a shuffled list, counting down from its end, and shuffled again
    // when it runs out, so each is heard once a round.
    if (s_c.boom_pos == 0) {
        for (s32 m = s_c.boom_count; m >= 2; m--) {
            s32 j = static_cast<s32>(draw() % static_cast<u32>(m));
            s32 t = s_c.booms[m - 1];
            s_c.booms[m - 1] = s_c.booms[j];
            s_c.booms[j] = t;
        }
        s32 last = s_c.boom_count - 1;
        // The last entry is played first, so it is swapped away if it would repeat the sound just
        // played.
        if (s_c.boom_count > 1 && s_c.booms[last] == s_c.last_boom) {
            s32 t = s_c.booms[last];
            s_c.booms[last] = s_c.booms[0];
            s_c.booms[0] = t;
        }
        index = last;
    } else {
        index = s_c.boom_pos - 1;
    }
    s_c.boom_pos = index;
    s_c.last_boom = s_c.booms[index];
    s_play_after(s_boom_sound[s_c.last_boom], 1);
}

} // namespace

// --- Operations ---------------------------------------------------------------------------------

void save_craft_open(void) {
    std::memset(&s_c, 0, sizeof s_c);
    // Forces every picture to be written again, since other drawing may have used the slots since
    // the last opening.
    for (s32 &s : s_shown) s = -1;
}

// Loads the art on the first call and remembers a failure for the run. Returns 0 when there is no
// craft to show.
int save_craft_come(void) {
    if (!s_loaded) {
        s_loaded = load() ? 1 : -1;
        if (s_loaded < 0)
            v3d_warn_once("save-craft", "save slots: Fern Hollow's boss could not be read from the "
                                        "disc (LEV1/GFX1C.BIN)");
    }
    if (s_loaded < 0) return 0;
    // Only a craft that is away starts beyond the right edge; one still leaving turns back from
    // where it is.
    if (s_c.state == 0) {
        s_c.x = (s_c.margin + 364) * 16;
        s_c.speed = 0;
        s_c.frames = 0;
        s_c.tilt = 0;
        s_c.pos[0] = 8, s_c.pos[1] = 8, s_c.pos[2] = 0;
        s_c.frame[0] = 16, s_c.frame[1] = 0, s_c.frame[2] = 0;
        s_c.weapon = 1;
    }
    s_c.state = 1;
    s_play("WEAPON LIFTS");
    return 1;
}

void save_craft_go(void) {
    // Calls while it is away or already leaving change nothing.
    if (s_c.state == 1) s_c.state = 2;
}

// Only asks for the drop; save_craft_step releases the weapon once the craft is over the card.
// Returns 0 if the craft is not there, has no weapon or is already busy.
int save_craft_drop(void) {
    if (s_c.state != 1 || s_c.weapon != 1 || s_c.sequence) return 0;
    s_c.sequence = 1;
    return 1;
}

int save_craft_busy(void) {
    return s_c.sequence != 0;
}

int save_craft_card_gone(void) {
    return s_c.card_gone;
}

// Moves everything by one frame and returns 1 only on the frame a sequence ends, which is the
// caller's signal to drop the slot.
int save_craft_step(s32 card_x, s32 card_top, s32 card_w, s32 card_h, s32 margin) {
    s_c.steps++;
    s_c.card_x = card_x, s_c.card_top = card_top, s_c.card_w = card_w, s_c.card_h = card_h;
    s_c.margin = margin;
    const s32 target = (card_x + card_w / 2) * 16;
    int snapped = 0;
    if (s_c.state == 1) {
        s32 d = target - s_c.x;
        // Less than a pixel away it snaps. The release below waits for x to equal the target
        // exactly, and the least speed of 8 could keep stepping past it.
        if (d >= -15 && d <= 15) {
            s_c.x = target, s_c.speed = 0, s_c.tilt = 0;
            snapped = 1;
        } else {
            // Slows down as it nears: a sixth of the distance, between half a pixel and 6 pixels a
            // frame.
            s32 v = d / 6;
            v = v < -96 ? -96 : v > 96 ? 96 : v;
            if (v > -8 && v < 8) v = d < 1 ? -8 : 8;
            s_c.speed = v;
            s_c.x += v;
        }
    } else if (s_c.state == 2) {
        s_c.speed = s_c.speed - 6 < -128 ? -128 : s_c.speed - 6;
        s_c.x += s_c.speed;
        if (s_c.x < (-44 - margin) * 16) {
            s_c.state = 0;
            if (s_c.weapon == 1) s_c.weapon = 0;
            // The craft left before the drop took place. The end is still reported, so that the
            // caller is not left waiting with its input blocked.
            if (s_c.sequence == 1) {
                s_c.sequence = 0;
                return 1;
            }
        }
    }
    if (s_c.state && !snapped) s_c.tilt = s_c.speed <= -32 ? 1 : s_c.speed >= 32 ? -1 : 0;
    if (s_c.state) {
        s_c.frames++;
        // The body and its part move on even steps and the weapon on odd ones, so each script runs
        // at half the frame rate.
        if (s_c.steps % 2 == 0) {
            advance(0, &s_c.pos[0], &s_c.frame[0]);
            if (s_c.pos[0] < 52) body_tilt();
            advance(1, &s_c.pos[1], &s_c.frame[1]);
        } else if (s_c.weapon) {
            advance(2, &s_c.pos[2], &s_c.frame[2]);
        }
    } else if (s_c.weapon == 2 && s_c.steps % 2) {
        advance(2, &s_c.pos[2], &s_c.frame[2]);
    }
    if (s_c.sequence == 1) {
        if (s_c.state != 1) {
            s_c.sequence = 0;
            return 1;
        }
        if (s_c.x != target) return 0;
        s_c.sequence = 2;
        s_c.seq_timer = 0;
        s_c.launched = 0;
        s_c.weapon = 2;
        // The same place at which the carried weapon is drawn, bob included, so it does not jump
        // when released.
        s_c.weapon_x = floor_div(target, 16) + 1;
        s_c.weapon_speed = 0;
        s_c.weapon_y =
            static_cast<s32>(static_cast<u32>(card_top + 63 + s_bob[(s_c.frames / 4) & 31]) << 16);
        s_c.pos[1] = 14;
        s_c.pos[2] = 6;
        for (int i = 0; i < 8; i++) s_c.order[i] = i;
        // Seeded from the time the craft has been on the page, so the pattern varies with the
        // player's timing.
        s_c.rng = static_cast<u32>(s_c.frames) * 0x9E3779B1u ^ 0x2545F491u;
        if (!s_c.rng) s_c.rng = 1;
        for (int i = 7; i >= 1; i--) {
            int j = static_cast<int>(draw() % static_cast<u32>(i + 1));
            s32 t = s_c.order[i];
            s_c.order[i] = s_c.order[j];
            s_c.order[j] = t;
        }
        s_c.boom_count = 0;
        // Only sounds that are present enter the list; with none, the explosions are silent.
        for (int i = 0; i < 5; i++)
            if (s_has(s_boom_sound[i]) == 1) s_c.booms[s_c.boom_count++] = i;
        s_c.boom_pos = 0;
        s_c.last_boom = -1;
        s_play("BOSS DROP");
    }
    if (s_c.sequence == 2 || s_c.sequence == 3) {
        s_c.seq_timer++;
        // The craft waits 20 frames after the release before it leaves, while the weapon goes on
        // falling.
        if (s_c.seq_timer >= 20 && !s_c.launched) {
            s_c.launched = 1;
            if (s_c.state == 1) {
                s_c.state = 2;
                s_play("BOSS LAUNCH");
            }
        }
    }
    if (s_c.sequence == 2) {
        // Gains an eighth of a pixel per frame. On a card 201 high, with no bob, the fall from 63
        // to 120 takes 30 steps.
        s_c.weapon_speed += 0x2000;
        s_c.weapon_y += s_c.weapon_speed;
        if ((s_c.weapon_y >> 16) < card_top + 20 + card_h / 2) return 0;
        s_c.weapon = 0;
        s_c.sequence = 3;
        s_c.boom_timer = 0;
        s_c.started = 0;
    }
    if (s_c.sequence == 3) {
        const s32 t = s_c.boom_timer;
        for (explosion &e : s_c.ex) {
            if (!e.active) continue;
            e.age++;
            if (e.age >= 2 && e.age % 2 == 0) advance(3, &e.pos, &e.frame);
            if (e.pos >= 34) e.active = 0;
        }
        // Eight explosions, at frames 0, 9, 18 and so on up to 63.
        if (s_c.started < 8 && t == 9 * s_c.started) start_explosion();
        if (t >= 79) s_c.card_gone = 1;
        // Also waits for the craft to have left the screen, so the end may come later than frame
        // 97.
        if (t >= 97 && s_c.state == 0) {
            s_c.sequence = 0;
            // Cleared on the same call that returns 1, so the caller must drop the slot before
            // drawing or the card would show again.
            s_c.card_gone = 0;
            std::memset(s_c.ex, 0, sizeof s_c.ex);
            return 1;
        }
        s_c.boom_timer++;
    }
    return 0;
}

void save_craft_view_get(save_craft_view *v) {
    std::memset(v, 0, sizeof *v);
    if (s_loaded <= 0) return;
    const s32 p = floor_div(s_c.x, 16);
    const s32 b = s_bob[(s_c.frames / 4) & 31];
    if (s_c.state) {
        v->shown = 1;
        v->body_x = p, v->body_y = s_c.card_top + b + 27, v->body_frame = s_c.frame[0] / 4;
        v->part_x = p, v->part_y = s_c.card_top + b + 25, v->part_frame = s_c.frame[1] / 4;
        if (s_c.weapon == 1)
            v->weapon = 1, v->weapon_x = p + 1, v->weapon_y = s_c.card_top + b + 63;
    }
    if (s_c.weapon == 2)
        v->weapon = 2, v->weapon_x = s_c.weapon_x, v->weapon_y = s_c.weapon_y >> 16;
    v->weapon_frame = s_c.frame[2] / 4;
    for (int i = 0; i < 4; i++) {
        const explosion &e = s_c.ex[i];
        if (!e.active) continue;
        // Packed without gaps, so an index in this list is not the explosion's slot number.
        auto &o = v->explosion[v->explosions++];
        o.x = s_c.card_x + e.x, o.y = s_c.card_top + e.y, o.frame = e.frame / 4;
    }
}

namespace {

void put_piece(int slot, s32 frame, s32 x, s32 y) {
    const art_set &s = s_art[SLOT_SET[slot]];
    if (frame < 0 || frame >= s.frames) return;
    const u32 a = MEM_SPE_VRAM + s_vram[slot];
    if (s_shown[slot] != frame) {
        const u32 n = static_cast<u32>(s.width * s.height);
        const u16 *src = s.px + static_cast<size_t>(frame) * n;
        u8 buf[512];
        // Sent in runs of 256 pixels, high byte first, to fit the small buffer.
        for (u32 i = 0; i < n; i += 256) {
            u32 m = n - i < 256 ? n - i : 256;
            for (u32 k = 0; k < m; k++) {
                buf[2 * k] = static_cast<u8>(src[i + k] >> 8);
                buf[2 * k + 1] = static_cast<u8>(src[i + k]);
            }
            mem_write(a + 2 * i, buf, 2 * m);
        }
        s_shown[slot] = frame;
    }
    save_sprite(a, s.width, s.height, x - s.ox, y - s.oy, SAVE_MODE_RGB, 0);
}

} // namespace

void save_craft_draw(void) {
    save_craft_view v;
    save_craft_view_get(&v);
    if (s_loaded <= 0) return;
    // Back to front: a falling weapon goes behind the explosions, a carried one in front of them
    // but behind the craft.
    if (v.weapon == 2) put_piece(2, v.weapon_frame, v.weapon_x, v.weapon_y);
    for (int i = 0; i < 4; i++) {
        const explosion &e = s_c.ex[i];
        // Taken from s_c.ex rather than the packed view, so each explosion keeps its own slot for
        // as long as it lives.
        if (e.active) put_piece(3 + i, e.frame / 4, s_c.card_x + e.x, s_c.card_top + e.y);
    }
    if (v.weapon == 1) put_piece(2, v.weapon_frame, v.weapon_x, v.weapon_y);
    if (v.shown) {
        put_piece(1, v.part_frame, v.part_x, v.part_y);
        put_piece(0, v.body_frame, v.body_x, v.body_y);
    }
}

void save_craft_reset_for_test(void) {
    for (art_set &s : s_art) {
        std::free(s.px);
        s = {};
    }
    // Lets the next save_craft_come read the art from the disc again.
    s_loaded = 0;
    save_craft_open();
}

void save_craft_set_sounds_for_test(int (*has)(const char *), int (*play_after)(const char *, int),
                                    int (*play)(const char *)) {
    // A null argument puts the real sound function back.
    s_has = has ? has : swap_sound_has;
    s_play_after = play_after ? play_after : swap_sound_play_after;
    s_play = play ? play : swap_sound_play;
}

int save_craft_art(int set, s32 *frames, s32 *width, s32 *height, s32 *ox, s32 *oy) {
    // The outputs are left untouched when 0 is returned.
    if (s_loaded <= 0 || set < 0 || set > 3) return 0;
    const art_set &a = s_art[set];
    *frames = a.frames, *width = a.width, *height = a.height, *ox = a.ox, *oy = a.oy;
    return 1;
}

u32 save_craft_slot(int slot) {
    return slot >= 0 && slot < SLOTS ? MEM_SPE_VRAM + s_vram[slot] : 0;
}
