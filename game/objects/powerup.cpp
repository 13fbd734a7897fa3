// The end of the hero's frame: the shield, monitor items, sparkles, the HUD's animated art and
// counters, the shadow's art and the invincibility and speed-shoes timers.
#include "game/records/program_records.h"
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects_local.h"
#include "game/records/gvars.h"
#include "game/records/effect_sprite.h"
#include "game/records/player_rec.h"
#include "host/regs.h"

namespace {

// The register cells G_DMA_Request reads.
// reg_cell(0): source address
// reg_w(reg_cell(1)): the length
// reg_w(reg_cell_b(14)): the video address
// reg_cell_b(2): the pending-flag byte or 0
// reg_w(reg_cell(3)): G_Conv_Abcd's carry word

// Frame dividers: the two-frame word (1, 0, ...) and the four-frame divider's value byte.
static_assert(FRAME_DIVIDER_2 == gt_at(GT_frame_dividers, 1));

constexpr u32 SOUND_2 = 0x06098080u;      // the second sound-request word
constexpr u32 SOUND_2_LOW = 0x06098081u;  // its low byte: a sound still waiting to start
constexpr u32 SOUND_RESUME = 0x06098082u; // the byte the invincibility's end requests
constexpr u32 SHADOW_HOLD = 0x06097E0Eu;  // camera_rec word +14: non-zero holds the shadow
static_assert(SOUND_2 == gt_at(GT_sound_request, 1));
static_assert(SHADOW_HOLD == GT_camera_rec.addr + 14);

// The two random bytes: the low bytes of the two words at random_cursor.
constexpr u32 RANDOM_A = 1;
constexpr u32 RANDOM_B = 3;

// Items (a monitor's value plus 128).
constexpr u16 ITEM_LIFE = 128;
constexpr u16 ITEM_SHIELD_PLAIN = 384;
constexpr u16 ITEM_SHIELD_HOMING = 512;
constexpr u16 ITEM_INVINCIBLE = 640;
constexpr u16 ITEM_SHOES = 768;
constexpr u16 ITEM_SHIELD_FIRE = 896;
constexpr u16 SHIELD_NEW = 0x8001; // shield_anim: the first frame's art is wanted

constexpr u16 SND_LIFE = 64, SND_SHIELD_PLAIN = 58, SND_SHIELD_HOMING = 63, SND_SHIELD_FIRE = 62,
              SND_INVINCIBLE = 27, SND_RINGS = 51;
constexpr u32 TRACK_RESUME = 0, TRACK_INVINCIBLE = 22, TRACK_SHOES = 21;
constexpr u16 INVINCIBLE_JP = 0x8560; // 1376 frames, bit 15: the stars' art not queued yet
constexpr u16 INVINCIBLE = 0x84B0;    // 1200 frames
constexpr s16 SHOES_FRAMES = 1200;
constexpr s16 INVINCIBLE_STALL = 61;

// Video destinations and lengths (in the transfer's units).
constexpr u16 VRAM_STARS = 0xD380, VRAM_HUNDREDS = 0xD400, VRAM_TENS = 0xD440, VRAM_UNITS = 0xD480,
              VRAM_LIVES = 0xD5C0, VRAM_STRIP_A = 0xFA80, VRAM_STRIP_B = 0xFC40,
              VRAM_SHADOW = 0xFC80;
constexpr u16 STARS_LEN = 64, DIGIT_LEN = 32, STRIP_A_LEN = 64, STRIP_B_LEN = 32, SHADOW_LEN = 128;
constexpr u32 DIGIT_BYTES = 128;
constexpr u32 DIGIT_BLANK = 10;
constexpr u16 ART_ANIM_STEP = 256, ART_ANIM_END = 4096;

constexpr u32 SHADOW_AREA = 0x600; // after the hero's frame art there
constexpr u32 SHADOW_ROWS = 32;
constexpr u32 SHADOW_ROW_BYTES = 16;

constexpr u16 PATTERN_RING_SPARKLE = 0x47DF;
constexpr u16 PATTERN_STAR_A = 0x47E0, PATTERN_STAR_B = 0x46A0;

void sound2(u16 id) {
    mem_w16(SOUND_2, id);
}

// One effect sprite at (x, y) from the next entry G_EffectSprite_Alloc hands out.
void place_effect(u16 x, u16 y, u16 pattern, u8 counter, u8 reload, u16 life) {
    G_EffectSprite_Alloc();
    const u32 e = reg_l(reg_cell_b(1));
    mem_w16(e + EFFECT_SPRITE_X, x);
    mem_w16(e + EFFECT_SPRITE_Y, y);
    mem_w16(e + EFFECT_SPRITE_ATTR_HI, pattern);
    mem_w8(e + EFFECT_SPRITE_COUNTER, counter);
    mem_w8(e + EFFECT_SPRITE_RELOAD, reload);
    mem_w8(e + EFFECT_SPRITE_DIV_VALUE, mem_r8(FRAME_DIVIDER_4_LOW));
    mem_w8(e + EFFECT_SPRITE_DIV_SEL, 8);
    mem_w16(e + EFFECT_SPRITE_LIFE, life);
}

u8 random_byte(u32 k) {
    return mem_r8(gv_rd(GV_random_cursor) + k);
}

// A request {count, X, Y}: one sparkle this frame while its count runs.
void sparkle_from(gtab request, u16 pattern) {
    const u16 n = mem_r16(gt_at(request, 0));
    if (n == 0) return;
    mem_w16(gt_at(request, 0), static_cast<u16>(n - 1));
    const u16 x = static_cast<u16>(mem_r16(gt_at(request, 1)) + (random_byte(RANDOM_A) & 15));
    const u16 y = static_cast<u16>(mem_r16(gt_at(request, 2)) + (random_byte(RANDOM_B) & 15));
    const u8 phase = mem_r8(FRAME_DIVIDER_4_LOW);
    place_effect(x, y, pattern, phase, 3, 16);
}

void new_shield(u16 kind, u16 sound) {
    mem_w32(GV_shield_anim.addr, static_cast<u32>(SHIELD_NEW) << 16 | kind);
    sound2(sound);
}

void add_ten_rings(void) {
    const u32 low = GV_ring_count_bcd.addr + 1, high = GV_ring_count_bcd.addr;
    reg_set_w(reg_cell(3), 0);
    mem_w8(low, static_cast<u8>(G_Conv_Abcd(0x10, mem_r8(low))));
    mem_w8(high, static_cast<u8>(G_Conv_Abcd(0, mem_r8(high))));
    sound2(SND_RINGS);
    gv_wr(GV_ring_count, static_cast<s16>(gv_rd(GV_ring_count) + 10));
}

void apply_item(u16 item) {
    switch (item) {
    case ITEM_LIFE: {
        G_Cd_PlayMusicTrack(TRACK_RESUME);
        sound2(SND_LIFE);
        gv_wr(GV_lives, static_cast<s16>(gv_rd(GV_lives) + 1));
        port_rp_extra_life();
        const int most = port_rp_lives_max();
        if (gv_rd(GV_lives) > most) gv_wr(GV_lives, static_cast<s16>(most));
        break;
    }
    case ITEM_SHIELD_PLAIN: new_shield(0x46C0, SND_SHIELD_PLAIN); break;
    case ITEM_SHIELD_HOMING: new_shield(0x66C0, SND_SHIELD_HOMING); break;
    case ITEM_SHIELD_FIRE: new_shield(0x06C0, SND_SHIELD_FIRE); break;
    case ITEM_INVINCIBLE:
        if (port_rp_super() != 0) break;
        sound2(SND_INVINCIBLE);
        G_Cd_PlayMusicTrack(TRACK_INVINCIBLE);
        mem_w16(GT_player_rec.addr + PLAYER_REC_INVINCIBLE,
                port_region() == 2 ? INVINCIBLE_JP : INVINCIBLE);
        // The queueing clears bit 15 of the timer: the count-down starts once the stars are sent.
        obj_dma_request(gv_rd(GV_star_art_ptr), STARS_LEN, VRAM_STARS,
                        GT_player_rec.addr + PLAYER_REC_INVINCIBLE);
        break;
    case ITEM_SHOES:
        if (port_rp_super() != 0) break;
        G_Cd_PlayMusicTrack(TRACK_SHOES);
        mem_w16(GT_player_rec.addr + PLAYER_REC_SHOES, static_cast<u16>(SHOES_FRAMES));
        break;
    default: add_ten_rings(); break;
    }
}

// A new item waits its delay; one still waiting when it arrives is applied at once.
void items(void) {
    const u16 request = gv_rd(GV_item_request);
    if (request != 0) {
        gv_wr(GV_item_request, 0);
        const u16 older = gv_rd(GV_item_pending);
        gv_wr(GV_item_pending, request);
        if (older != 0) apply_item(older);
        return;
    }
    const u16 pending = gv_rd(GV_item_pending);
    if (pending == 0) return;
    const u16 delay = gv_rd(GV_item_delay);
    if (delay != 0) {
        gv_wr(GV_item_delay, static_cast<u16>(delay - 1));
        return;
    }
    gv_wr(GV_item_pending, 0);
    apply_item(pending);
}

void send_digit(u32 digit, u16 dest) {
    obj_dma_request(gv_rd(GV_digit_font_ptr) + DIGIT_BYTES * digit, DIGIT_LEN, dest, 0);
}

void lives_digit(void) {
    const s16 lives = gv_rd(GV_lives);
    if (static_cast<u16>(lives) == gv_rd(GV_lives_shown)) return;
    send_digit(lives >= 10 ? 9u : static_cast<u32>(lives), VRAM_LIVES);
    gv_wr(GV_lives_shown, static_cast<u16>(lives));
}

void ring_digits(void) {
    const u16 cur = gv_rd(GV_ring_count_bcd);
    const u16 shown = gv_rd(GV_ring_count_shown);
    if (cur == shown) return;
    // Passing 100 or 200 (compared as signed words): one life however far the count jumped.
    const s16 c = static_cast<s16>(cur), s = static_cast<s16>(shown);
    if ((s <= 0x00FF && c > 0x00FF) || (s >= 0x0100 && s <= 0x01FF && c > 0x01FF))
        if (port_rp_ring_life(c) != 0) gv_wr(GV_item_pending, ITEM_LIFE);
    const u32 hundreds = (cur >> 8) & 15, tens = (cur >> 4) & 15, units = cur & 15;
    bool redraw_tens = tens != ((shown >> 4) & 15u);
    if (hundreds != ((shown >> 8) & 15u)) {
        send_digit(hundreds == 0 ? DIGIT_BLANK : hundreds, VRAM_HUNDREDS);
        redraw_tens = true;
    }
    if (redraw_tens) send_digit(cur < 0x10 ? DIGIT_BLANK : tens, VRAM_TENS);
    send_digit(units, VRAM_UNITS);
    gv_wr(GV_ring_count_shown, cur);
}

// The HUD's two animated strips take turns with the lives digit and the ring digits.
void hud_art(void) {
    const u16 phase = static_cast<u16>(gv_rd(GV_art_anim_offset));
    if (mem_r16(FRAME_DIVIDER_2) != 0) {
        obj_dma_request(gv_rd(GV_hud_strip_b_ptr) + phase / 2, STRIP_B_LEN, VRAM_STRIP_B, 0);
        u16 next = static_cast<u16>(phase + ART_ANIM_STEP);
        if (next == ART_ANIM_END) next = 0;
        gv_wr(GV_art_anim_offset, static_cast<s16>(next));
        lives_digit();
    } else {
        obj_dma_request(gv_rd(GV_hud_strip_a_ptr) + phase, STRIP_A_LEN, VRAM_STRIP_A, 0);
        ring_digits();
    }
}

// The shadow's 32 rows from its shape's pattern numbers; every other pair of rows shifted
// right by a byte.
void shadow_art(void) {
    const u16 f = mem_r16(GT_player_rec.addr + PLAYER_REC_FRAME_LATCHED);
    if (f == gv_rd(GV_shadow_frame_shown) || mem_r16(SHADOW_HOLD) != 0) return;
    gv_wr(GV_shadow_frame_shown, f);
    const u16 o = mem_r16(gv_rd(GV_shadow_index_ptr) + f / 2);
    const u32 shape = gv_rd(GV_shadow_shape_ptr) + o;
    const u32 patterns = gv_rd(GV_shadow_pattern_ptr);
    const u32 area = mem_r32(PTR_CELL_PLAYER_ART_B) + SHADOW_AREA;
    for (u32 i = 0; i < SHADOW_ROWS; i++) {
        const u32 counter = SHADOW_ROWS - 1 - i;
        const u32 src = patterns + SHADOW_ROW_BYTES * mem_r8(shape + i);
        for (u32 k = 0; k < SHADOW_ROW_BYTES; k += 4) {
            s32 v = mem_rs32(src + k);
            if ((counter & 2) == 0) v >>= 8;
            mem_w32(area + SHADOW_ROW_BYTES * i + k, static_cast<u32>(v));
        }
    }
    obj_dma_request(area, SHADOW_LEN, VRAM_SHADOW, 0);
}

void invincibility(void) {
    const s16 t = mem_rs16(GT_player_rec.addr + PLAYER_REC_INVINCIBLE);
    if (t <= 0) return;
    s16 next = static_cast<s16>(t - 1);
    // The jingle's end waits for the sound in the second request word to start.
    if (t == INVINCIBLE_STALL) {
        if (mem_r8(SOUND_2_LOW) != 0)
            next = INVINCIBLE_STALL;
        else
            mem_w8(SOUND_2_LOW, mem_r8(SOUND_RESUME));
    }
    mem_w16(GT_player_rec.addr + PLAYER_REC_INVINCIBLE, static_cast<u16>(next));
    if (mem_r16(GT_player_rec.addr + PLAYER_REC_VISIBILITY) != 0) return;
    const u16 x = static_cast<u16>(mem_r16(GT_player_rec.addr + PLAYER_REC_SCREEN_X) +
                                   (random_byte(RANDOM_A) & 31) - 12);
    const u16 y = static_cast<u16>(mem_r16(GT_player_rec.addr + PLAYER_REC_SCREEN_Y) +
                                   (random_byte(RANDOM_B) & 31) - 28);
    const u16 base = mem_r16(FRAME_DIVIDER_2) == 0 ? PATTERN_STAR_A : PATTERN_STAR_B;
    const u16 pattern =
        static_cast<u16>((mem_r16(GT_player_rec.addr + PLAYER_REC_SPRITE_ATTR) & 0x8000) + base);
    place_effect(x, y, pattern, 4, 4, 15);
}

} // namespace

void obj_dma_request(u32 source, u16 words, u16 dest, u32 flag) {
    reg_set_l(reg_cell(0), source);
    reg_set_w(reg_cell(1), words);
    reg_set_w(reg_cell_b(14), dest);
    reg_set_l(reg_cell_b(2), flag);
    G_DMA_Request();
}

void G_Powerup_Apply(void) {
    G_Shield_Update();
    items();
    sparkle_from(GT_ring_sparkle_request, PATTERN_RING_SPARKLE);
    sparkle_from(GT_hit_effect_request, gv_rd(GV_hit_effect_pattern));
    hud_art();
    shadow_art();
    invincibility();
    const s16 shoes = mem_rs16(GT_player_rec.addr + PLAYER_REC_SHOES);
    if (shoes != 0) mem_w16(GT_player_rec.addr + PLAYER_REC_SHOES, static_cast<u16>(shoes - 1));
}
