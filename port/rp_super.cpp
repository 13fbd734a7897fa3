// The extended edition's super form: its start in the air with seven gems and 50 rings, the
// transformation with its flashes, the recolouring of the hero's blues toward gold, the ring
// drain, the after-images and the fade back.
#include "port/port.h"
#include "port/port_local.h"

#include "disc/cdc.h"
#include "game/records/program_records.h"
#include "game/runtime/runtime.h"
#include "game/records/gvars.h"
#include "game/objects/objects.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "host/regs.h"

namespace {

constexpr u32 CRAM_ENTRIES = 0x05F00200u; // 256 colours, 16-bit big-endian
constexpr int COLOURS = 256;
constexpr int HERO_COLOURS = 31; // entries 1..31 carry the hero's blues

constexpr u8 PAD_DASH = 0x10; // the charged-dash button in the active-low pad byte
constexpr s32 AIR_HEIGHT = 30;
constexpr s16 START_RINGS = 50;
constexpr u16 FULL_GEMS = 7;

constexpr s16 TRANSFORM_FRAMES = 75;
constexpr s16 RING_FRAMES = 60;
constexpr s16 MUSIC_FRAMES = 1800;
constexpr s16 MUSIC_HAND_BACK = 3;
constexpr s16 FADE_FRAMES = 27;
constexpr u32 SUPER_TRACK = 24;

constexpr u16 SOUND_FLASH = 78;
constexpr u32 SOUND_B = GT_sound_request.addr + 2;

// The transformation's transfer request and its register cells.
// reg_cell(0): source
// reg_w(reg_cell(1)): count
// reg_w(reg_cell_b(14)): dest
// reg_cell_b(2): flag
constexpr u16 TRANSFER_WORDS = 64;
constexpr u16 TRANSFER_DEST = 0xD380;
constexpr u32 TRANSFER_FLAG = 0x060A44EAu;

// reg_cell_b(11): the sprite write position
constexpr u32 TRAIL_MASK = 0x1F; // eight {x, y} entries
constexpr u8 CD_PLAYING = 3;     // the status byte of CDC_GetCurStat

// The hero's player_rec words the form sets.
constexpr u32 P_WALK_X = PLAYER_REC_WALK_X, P_WALK_Z = PLAYER_REC_WALK_Z;
constexpr u32 P_WALK_Y = PLAYER_REC_WALK_Y;
constexpr u16 ANIM_SUPER = 20, ANIM_STAND = 1;
constexpr u16 INVINCIBLE_START = 0x84B0, INVINCIBLE_END = 0x003D, INVINCIBLE_RING = 0x0200;

// The form's counters: reset at every player set-up.
struct super_state {
    s16 super; // 0 off; -75..-1 transformation; 1..60 frames to the next ring taken
    s16 music; // frames left of the form's music
    s16 fade;  // frames left of the fade back
    s16 block; // 1 while a start is refused
};
super_state s_form;

// The colours this file wrote: kept for the process, given back by palette_normal.
u8 s_pal_mine[COLOURS];
u16 s_pal_set[COLOURS];
u16 s_pal_orig[COLOURS];

u16 pw(u32 off) {
    return mem_r16(GT_player_rec.addr + off);
}
void pset(u32 off, s32 v) {
    mem_w16(GT_player_rec.addr + off, static_cast<u16>(v));
}

// The older look's super-form palette step (0..6 build-up, 7 flash, negative the normal
// palette).
void look(int step) {
    if (port_below().pel_gfx_super) port_below().pel_gfx_super(step);
}

u32 cram(int k) {
    return CRAM_ENTRIES + 2u * static_cast<u32>(k);
}
void cram_note(void) {
    memw_note_range(CRAM_ENTRIES, 2u * COLOURS);
}
void put(int k, u16 c) {
    mem_w16(cram(k), c);
    s_pal_set[k] = c;
    s_pal_mine[k] = 1;
}
bool still_mine(int k) {
    return s_pal_mine[k] && mem_r16(cram(k)) == s_pal_set[k];
}
// The colour an entry is worked from: the saved one while the entry holds this file's colour,
// else what the game put there since, which becomes the saved one.
u16 reference(int k) {
    if (still_mine(k)) return s_pal_orig[k];
    s_pal_orig[k] = mem_r16(cram(k));
    return s_pal_orig[k];
}
int red(u16 c) {
    return c & 31;
}
int green(u16 c) {
    return c >> 5 & 31;
}
int blue(u16 c) {
    return c >> 10 & 31;
}
bool blue_dominant(u16 c) {
    return blue(c) > red(c) && blue(c) > green(c);
}

// The gold bands by brightness (g8 + b8): the start and width of each band in L = (g8 + b8)
// / 2, and the target channel's base and slope over the band, red, green, blue.
struct band {
    int top; // highest g8 + b8 of the band
    int c, w;
    int base[3], slope[3];
};
constexpr band s_bands[7] = {
    {36, 0, 18, {0, 0, 0}, {73, 0, 0}},
    {146, 18, 55, {73, 0, 0}, {36, 73, 0}},
    {218, 73, 36, {109, 73, 0}, {73, 73, 0}},
    {292, 109, 37, {182, 146, 0}, {36, 72, 36}},
    {364, 146, 36, {218, 218, 36}, {37, 37, 37}},
    {436, 182, 36, {255, 255, 73}, {0, 0, 36}},
    {0x7FFFFFFF, 218, 37, {255, 255, 109}, {0, 0, 37}},
};

// Colour c moved (a + 1) / 7 of the way to its band's gold.
u16 gold(u16 c, int a) {
    const int ch[3] = {8 * red(c), 8 * green(c), 8 * blue(c)};
    const int sum = ch[1] + ch[2];
    int b = 0;
    while (sum > s_bands[b].top) b++;
    const band &bd = s_bands[b];
    int s = (sum / 2 - bd.c) * 256 / bd.w;
    if (s > 256) s = 256;
    int out[3];
    for (int i = 0; i < 3; i++) {
        const int t = bd.base[i] + bd.slope[i] * s / 256;
        out[i] = (ch[i] + (t - ch[i]) * (a + 1) / 7) >> 3;
    }
    return static_cast<u16>(0x8000 | out[2] << 10 | out[1] << 5 | out[0]);
}

void palette_normal(int x) {
    look(~x);
    for (int k = 0; k < COLOURS; k++) {
        if (!s_pal_mine[k]) continue;
        if (mem_r16(cram(k)) == s_pal_set[k]) mem_w16(cram(k), s_pal_orig[k]);
        s_pal_mine[k] = 0;
    }
    cram_note();
}

void palette_step(int a) {
    look(a);
    for (int k = 1; k < COLOURS; k++) {
        const bool mine = still_mine(k);
        const u16 ref = reference(k);
        if (k > HERO_COLOURS || !blue_dominant(ref)) {
            if (mine) mem_w16(cram(k), s_pal_orig[k]);
            s_pal_mine[k] = 0;
            continue;
        }
        put(k, gold(ref, a));
    }
    cram_note();
}

// White, but the hero's dark blues pure red.
void flash(void) {
    look(7);
    for (int k = 1; k < COLOURS; k++) {
        const u16 ref = reference(k);
        const bool dark = 8 * blue(ref) + 8 * green(ref) <= 88;
        put(k, k <= HERO_COLOURS && blue_dominant(ref) && dark ? 0x801F : 0xFFFF);
    }
    cram_note();
    mem_w16(SOUND_B, SOUND_FLASH);
}

// The zone music back when the form's jingle still plays as the form's own.
void music_hand_back(void) {
    if (gv_rd(GV_music_countdown) != -1) return;
    const u32 stat = xlat_sp_lower(CDC_STATUS_SIZE);
    CDC_GetCurStat(stat);
    const bool ours = mem_r8(stat + CDC_STATUS_STATUS) == CD_PLAYING &&
                      mem_r8(stat + CDC_STATUS_TRACK) == SUPER_TRACK;
    xlat_sp_raise(CDC_STATUS_SIZE);
    if (!ours) return;
    G_Cd_SetMusicLevel(static_cast<u32>(gv_rd(GV_music_level)));
    gv_wr(GV_music_countdown, 0);
    gv_wr(GV_music_level, 0);
    G_Cd_ResumeSavedMusic();
}

void super_end(void) {
    s_form.fade = FADE_FRAMES;
    s_form.super = 0;
    s_form.music = 0;
    pset(PLAYER_REC_INVINCIBLE, INVINCIBLE_END);
    music_hand_back();
}

void start(void) {
    G_Cd_PlayMusicTrack(SUPER_TRACK);
    gv_wr(GV_forced_input_frames, 800);
    gv_wr(GV_forced_input, 0x00FF);
    pset(PLAYER_REC_FACING_TARGET, 0xF900);
    pset(P_WALK_Y, pw(PLAYER_REC_Y));
    pset(PLAYER_REC_ANIM, ANIM_SUPER);
    mem_w32(GT_player_rec.addr + PLAYER_REC_JUMP_BUTTON, 0);
    pset(PLAYER_REC_AIR_READY, 0);
    pset(PLAYER_REC_ACTION, 0);
    pset(PLAYER_REC_INVINCIBLE, INVINCIBLE_START);
    reg_set_l(reg_cell(0), mem_r32(GV_star_art_ptr.addr));
    reg_set_w(reg_cell(1), TRANSFER_WORDS);
    reg_set_w(reg_cell_b(14), TRANSFER_DEST);
    reg_set_l(reg_cell_b(2), TRANSFER_FLAG);
    G_DMA_Request();
    pset(P_WALK_X, pw(PLAYER_REC_X));
    pset(P_WALK_Z, pw(PLAYER_REC_Z));
    s_form.music = MUSIC_FRAMES;
    s_form.super = static_cast<s16>(-TRANSFORM_FRAMES);
}

// Three-digit BCD less one; 0 stays 0.
u16 bcd_less_one(u16 v) {
    if ((v & 0xFFF) == 0) return v;
    int d[3] = {v >> 8 & 15, v >> 4 & 15, v & 15};
    for (int i = 2; i >= 0; i--) {
        if (d[i] > 0) {
            d[i]--;
            break;
        }
        d[i] = 9;
    }
    return static_cast<u16>(d[0] << 8 | d[1] << 4 | d[2]);
}

} // namespace

int rp_super(void) {
    return s_form.super != 0;
}

void rp_super_reset(void) {
    s_form = super_state{};
    palette_normal(0);
}

void rp_level_frame(void) {
    const bool press = (gv_rd(GV_pad_byte) & PAD_DASH) == 0 && (gv_rd(GV_pad_byte_prev) & PAD_DASH);
    const bool air = mem_rs16(GT_player_rec.addr + PLAYER_REC_Z) -
                         mem_rs16(GT_player_rec.addr + PLAYER_REC_FLOOR_Z) >
                     AIR_HEIGHT;
    if (gv_rd(GV_forced_input_frames) != 0 || pw(PLAYER_REC_PATH) != 0)
        s_form.block = 1;
    else if (pw(PLAYER_REC_GROUND) != 0)
        s_form.block = 0;

    if (s_form.fade > 0) {
        const s16 old = s_form.fade--;
        if (s_form.fade == 0)
            palette_normal(1);
        else
            palette_step(old >> 2 & 7);
        return;
    }
    if (s_form.super == 0) {
        if (!rp_on() || gv_rd(GV_shield) != 0 || gv_rd(GV_emerald_count) != FULL_GEMS ||
            gv_rd(GV_ring_count) < START_RINGS || !press || !air || s_form.block != 0)
            return;
        start();
    }
    if (--s_form.music == MUSIC_HAND_BACK) music_hand_back();
    pset(PLAYER_REC_SHOES, 2);

    if (s_form.super < 0) {
        const s16 s = s_form.super;
        if (s == -36 || s == -31 || s == -30)
            flash();
        else if (s >= -27)
            palette_step((s + 27) >> 2);
        else
            palette_normal(1);
        if (++s_form.super == 0) {
            pset(P_WALK_X, 0);
            gv_wr(GV_forced_input_frames, 0);
            pset(PLAYER_REC_ANIM, ANIM_STAND);
            if (press && air) {
                s_form.super = RING_FRAMES;
                super_end();
            } else {
                s_form.super = RING_FRAMES - 1;
            }
        }
        return;
    }
    if (press && air) {
        super_end();
        return;
    }
    if (--s_form.super != 0) return;
    if (gv_rd(GV_ring_count) <= 0) {
        super_end();
        return;
    }
    gv_wr(GV_ring_count, static_cast<s16>(gv_rd(GV_ring_count) - 1));
    gv_wr(GV_ring_count_bcd, bcd_less_one(gv_rd(GV_ring_count_bcd)));
    pset(PLAYER_REC_INVINCIBLE, pw(PLAYER_REC_INVINCIBLE) | INVINCIBLE_RING);
    s_form.super = RING_FRAMES;
}

void rp_act_exit(void) {
    if (s_form.super != 0) super_end();
}

void rp_super_trail(void) {
    if (s_form.super == 0 || pw(PLAYER_REC_HOMING) == 0) return;
    const u32 idx = (gv_rd(GV_player_trail_index) + 4u) & TRAIL_MASK;
    // Unlike the console, the four-frame-old entry is read inside the ring: 16 bytes on from
    // the new index wrapped, not past the ring's end into the index word that follows it.
    const u32 shown = mem_r16(FRAME_DIVIDER_2) == 0 ? idx : (idx + 16u) & TRAIL_MASK;
    const u32 e = GT_player_trail.addr + shown;
    const u16 x = mem_r16(e);
    if (x != 0) {
        const u16 sx = static_cast<u16>(x - mem_r16(GT_camera_rec.addr) + 128);
        const u16 sy = static_cast<u16>(mem_r16(e + 2) - mem_r16(GT_camera_rec.addr + 2) + 128);
        reg_set_l(reg_cell_b(11), player_frame_sprites(reg_l(reg_cell_b(11)), sx, sy));
    }
    mem_w16(GT_player_trail.addr + idx, pw(PLAYER_REC_SCREEN_X));
    mem_w16(GT_player_trail.addr + idx + 2, pw(PLAYER_REC_SCREEN_Y));
    gv_wr(GV_player_trail_index, static_cast<u16>(idx));
}
