// The hero's frame end: monitor items and their delay, sparkles, the HUD's strips and digits
// with the ring lives, the shadow's art, and the invincibility and speed-shoes timers.
#include "game/records/effect_sprite.h"
#include "tests/game/port_answers.h"
#include "tests/game/objects/powerup_rig.h"

#include <string>

namespace {

using namespace powerup_rig;

class Powerup : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    // The rig's teardown does not name the region release, so it is put back to 0 here after the
    // tests that choose another region.
    void TearDown() override {
        teardown();
        port_region_set_release_for_test(0);
    }
};

// The entry the last effect-sprite hand-out gave.
u32 last_effect(void) {
    // The cursor is a byte offset into the effect-sprite table, not an index, so it is added
    // without scaling.
    return GT_effect_sprite.addr + gv_rd(GV_effect_cursor);
}

// These live at file scope because the port-call slots hold plain function pointers, which cannot
// carry state of their own. Each test zeroes the counters it uses.
int s_ring_life_calls;
int s_ring_life_arg;
int s_ring_life_answer;
int count_ring_life(int bcd) {
    s_ring_life_calls++;
    s_ring_life_arg = bcd;
    return s_ring_life_answer;
}

int s_extra_life_calls;
void count_extra_life(void) {
    s_extra_life_calls++;
}

TEST_F(Powerup, EachItemHasItsEffectSoundAndMusic) {
    // KEEP is the 77 that reset() puts in the music countdown, so finding it again means the item
    // left the music alone.
    constexpr s32 KEEP = 77, MUTE = 180, JINGLE = -1;
    struct row {
        const char *what;
        u16 item;
        int super, region;
        u16 sound;
        s32 music;
        s16 lives;
        // The two words are adjacent and read as one long: 0x800146C0 is shield_anim 0x8001 over
        // shield 0x46C0.
        u32 shield_long; // shield_anim and shield
        // Bit 15 of invincible marks stars that are still to be queued; the rest is the time.
        // 0x84B0 is 0x8000 + 1200 frames, and the JP row's 0x8560 is 0x8000 + 1376.
        u16 invincible, shoes;
        // The same ring total twice, once as BCD and once in binary. Ten rings must move both,
        // 0x95 to 0x105 and 95 to 105.
        u16 bcd;
        s16 rings;
        int extra_life;
    };
    // What reset() leaves behind: shield_anim 0x8000 and shield 0.
    const u32 NO_SHIELD = 0x80000000u;
    const row rows[] = {
        {"life", 128, 0, 0, 64, MUTE, 4, NO_SHIELD, 0, 0, 0x95, 95, 1},
        {"life in super form", 128, 1, 0, 64, MUTE, 4, NO_SHIELD, 0, 0, 0x95, 95, 1},
        {"plain shield", 384, 0, 0, 58, KEEP, 3, 0x800146C0u, 0, 0, 0x95, 95, 0},
        {"homing shield", 512, 0, 0, 63, KEEP, 3, 0x800166C0u, 0, 0, 0x95, 95, 0},
        {"fire shield", 896, 0, 0, 62, KEEP, 3, 0x800106C0u, 0, 0, 0x95, 95, 0},
        {"invincibility", 640, 0, 0, 27, JINGLE, 3, NO_SHIELD, 0x84B0, 0, 0x95, 95, 0},
        {"invincibility, EU", 640, 0, 1, 27, JINGLE, 3, NO_SHIELD, 0x84B0, 0, 0x95, 95, 0},
        {"invincibility, JP", 640, 0, 2, 27, KEEP, 3, NO_SHIELD, 0x8560, 0, 0x95, 95, 0},
        {"invincibility in super form", 640, 1, 0, 0, KEEP, 3, NO_SHIELD, 0, 0, 0x95, 95, 0},
        // Set to 1200 and counted once in the same frame.
        {"shoes", 768, 0, 0, 0, JINGLE, 3, NO_SHIELD, 0, 1199, 0x95, 95, 0},
        {"shoes in super form", 768, 1, 0, 0, KEEP, 3, NO_SHIELD, 0, 0, 0x95, 95, 0},
        {"ten rings", 256, 0, 0, 51, KEEP, 3, NO_SHIELD, 0, 0, 0x105, 105, 0},
        {"any other value", 0xFFFF, 0, 0, 51, KEEP, 3, NO_SHIELD, 0, 0, 0x105, 105, 0},
        {"ten rings", 1, 0, 0, 51, KEEP, 3, NO_SHIELD, 0, 0, 0x105, 105, 0},
    };
    for (const row &r : rows) {
        // The item number is added because two rows share the name "ten rings".
        SCOPED_TRACE(std::string(r.what) + " " + std::to_string(r.item));
        reset();
        port_answer_region(r.region);
        port_calls_set_answer_for_test("port_rp_super", r.super);
        s_extra_life_calls = 0;
        g_port_calls.port_rp_extra_life = count_extra_life;
        gv_wr(GV_ring_count_bcd, 0x95);
        gv_wr(GV_ring_count_shown, 0x95);
        gv_wr(GV_ring_count, 95);
        // Written straight to the pending word while the delay is 0, so the item is applied by the
        // very next call with no wait.
        gv_wr(GV_item_pending, r.item);
        // This also keeps the ring-life check out of the rows that go from 95 to 105 rings, so an
        // extra-life call can only come from the item itself.
        divider(1); // the lives digit's frame: the ring digits wait
        G_Powerup_Apply();
        EXPECT_EQ(gv_rd(GV_item_pending), 0u);
        EXPECT_EQ(mem_r16(SOUND_2), r.sound);
        EXPECT_EQ(mem_r16(SOUND_1), 0u);
        EXPECT_EQ(gv_rd(GV_music_countdown), r.music);
        EXPECT_EQ(gv_rd(GV_lives), r.lives);
        EXPECT_EQ(mem_r32(GV_shield_anim.addr), r.shield_long);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_INVINCIBLE), r.invincible);
        EXPECT_EQ(mem_r16(P + PLAYER_REC_SHOES), r.shoes);
        EXPECT_EQ(gv_rd(GV_ring_count_bcd), r.bcd);
        EXPECT_EQ(gv_rd(GV_ring_count), r.rings);
        EXPECT_EQ(s_extra_life_calls, r.extra_life);
        // The stars' transfer carries the address of the invincible word as its flag, which is how
        // the queueing can later clear bit 15 there. Without invincibility no transfer to this
        // destination may be filed.
        const request stars = request_for(0xD380);
        if (r.invincible != 0)
            EXPECT_EQ(stars, (request{64, STAR_ART, 0xD380, P + PLAYER_REC_INVINCIBLE}));
        else
            EXPECT_EQ(stars.words, 0u);
    }
}

TEST_F(Powerup, LivesStopAtTheLargestCountAndShowNineBeyondIt) {
    // The cap works downwards too: 12 lives with a limit of 9 become 9. With a limit of 99, 9
    // lives become 10 and the single digit stays at 9.
    struct row {
        s16 lives;
        int most;
        s16 want;
    } rows[] = {{8, 9, 9}, {9, 9, 9}, {12, 9, 9}, {9, 99, 10}, {99, 99, 99}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.lives);
        reset();
        port_calls_set_answer_for_test("port_rp_lives_max", r.most);
        gv_wr(GV_lives, r.lives);
        // Shown equals the count at the start, so a digit is sent only if the item changes the
        // count.
        gv_wr(GV_lives_shown, static_cast<u16>(r.lives));
        gv_wr(GV_item_pending, 128);
        G_Powerup_Apply();
        EXPECT_EQ(gv_rd(GV_lives), r.want);
        EXPECT_EQ(mem_r16(SOUND_2), 64u) << "the sound plays at the cap too";
        EXPECT_EQ(gv_rd(GV_music_countdown), 180);
        // The digit follows on the next frame of the lives' turn; 9 for ten or more.
        clear_requests();
        divider(1);
        G_Powerup_Apply();
        const u32 digit = r.want >= 10 ? 9 : static_cast<u32>(r.want);
        // The counts are compared, not the digits: going from 9 to 10 sends the digit 9 again
        // although the picture is the same.
        if (r.want != r.lives)
            EXPECT_EQ(request_for(0xD5C0), (request{32, DIGITS + 128 * digit, 0xD5C0, 0}));
        else
            EXPECT_EQ(request_for(0xD5C0).words, 0u);
        EXPECT_EQ(gv_rd(GV_lives_shown), static_cast<u16>(r.want));
    }
}

// The frame on which each item of a sequence of requests is applied.
std::vector<u32> applied_frames(const std::vector<std::pair<u32, u16>> &requests, u32 frames) {
    // An application is noticed by a change in the low 15 bits of the shield word. The sequence
    // must therefore start with no shield, hold items that each give a different shield, and be
    // sorted by frame with at most one request per frame.
    std::vector<u32> out;
    u16 last_shield = 0;
    size_t next = 0;
    for (u32 f = 0; f < frames; f++) {
        if (next < requests.size() && requests[next].first == f) {
            gv_wr(GV_item_request, requests[next].second);
            // Each request restarts the full delay of 40, also when an earlier item is still
            // waiting.
            gv_wr(GV_item_delay, 40);
            next++;
        }
        G_Powerup_Apply();
        const u16 s = gv_rd(GV_shield) & 0x7FFF;
        if (s != last_shield) out.push_back(f);
        last_shield = s;
    }
    return out;
}

TEST_F(Powerup, ItemsWaitFortyFramesAndASecondMonitorAppliesTheFirstAtOnce) {
    // Alone: the frame of the request, 40 frames of delay, then applied.
    EXPECT_EQ(applied_frames({{0, 384}}, 60), (std::vector<u32>{41}));
    // Drops the shield won in the first run; the helper assumes that none is held at frame 0.
    reset();
    // A second monitor 5 frames later: the first applied then, the second 41 frames after.
    EXPECT_EQ(applied_frames({{0, 384}, {5, 896}}, 47), (std::vector<u32>{5, 46}));
    EXPECT_EQ(gv_rd(GV_shield) & 0x7FFF, 0x06C0u);
    // The first shield's art still waits for its queueing (0x8000): the new one asks again.
    EXPECT_EQ(gv_rd(GV_shield_anim), 0x8001u);
}

// A life is asked for when the shown count is below 0x100 or 0x200 and the new one has reached it.
// Passing both at once, 0x95 to 0x205, asks only once, and 0x200 to 0x300 asks nothing. A shown
// value of 0xFFFF acts as -1, below every count.
TEST_F(Powerup, PassingAHundredOrTwoHundredRingsAsksForOneLife) {
    struct row {
        u16 shown, cur;
        int asks;
    } rows[] = {
        {0x0099, 0x0100, 1}, {0x0100, 0x0101, 0}, {0x0199, 0x0200, 1}, {0x0095, 0x0205, 1},
        {0x0150, 0x0250, 1}, {0x0200, 0x0300, 0}, {0x0250, 0x0090, 0}, {0xFFFF, 0x0100, 1},
        {0xFFFF, 0x0099, 0}, {0xFFFF, 0x0250, 1}, {0x0000, 0x0099, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(static_cast<u32>(r.shown) << 16 | r.cur);
        // Both answers are tried: on 1 the life takes the place of the waiting shield, on 0 the
        // shield stays pending.
        for (int answer = 0; answer < 2; answer++) {
            reset();
            s_ring_life_calls = 0;
            s_ring_life_answer = answer;
            g_port_calls.port_rp_ring_life = count_ring_life;
            gv_wr(GV_ring_count_shown, r.shown);
            gv_wr(GV_ring_count_bcd, r.cur);
            gv_wr(GV_item_pending, 384); // replaced by the life when one is given
            // Long enough to keep the shield from being applied during the two calls made here.
            gv_wr(GV_item_delay, 30);
            divider(0);
            G_Powerup_Apply();
            EXPECT_EQ(s_ring_life_calls, r.asks);
            if (r.asks) {
                EXPECT_EQ(s_ring_life_arg, static_cast<s16>(r.cur));
            }
            EXPECT_EQ(gv_rd(GV_item_pending), r.asks && answer ? 128u : 384u);
            // The shown count catches up even if the life was refused, so a refusal is not asked
            // again.
            EXPECT_EQ(gv_rd(GV_ring_count_shown), r.cur);
            // Shown now: the next ring frame asks nothing.
            divider(0);
            G_Powerup_Apply();
            EXPECT_EQ(s_ring_life_calls, r.asks);
        }
    }
    // With the normal game's answer the life arrives once its delay has run.
    reset();
    gv_wr(GV_ring_count_shown, 0x0095);
    gv_wr(GV_ring_count_bcd, 0x0205);
    for (int f = 0; f < 4; f++) G_Powerup_Apply();
    EXPECT_EQ(gv_rd(GV_lives), 4);
    // Sixty more frames outlast the 40-frame item delay, so a second life for the second hundred
    // would have turned up by now.
    for (int f = 0; f < 60; f++) G_Powerup_Apply();
    EXPECT_EQ(gv_rd(GV_lives), 4);
}

TEST_F(Powerup, RingDigitsRedrawWhatChangedWithBlanks) {
    // The glyph after the digits 0 to 9, used in place of leading zeros.
    constexpr u32 BLANK = 10;
    struct row {
        u16 shown, cur;
        // A digit that changes is sent together with all those to its right, changed or not: 0x105
        // to 0x205 sends all three, 5 to 6 only the last. Zeros are blanked only in front of the
        // first other digit, so 0x100 shows both of its zeros and a count of 0 shows one.
        std::vector<std::pair<u16, u32>> sent; // destination, digit
    } rows[] = {
        {0xFFFF, 0x0000, {{0xD400, BLANK}, {0xD440, BLANK}, {0xD480, 0}}},
        {0xFFFF, 0x0005, {{0xD400, BLANK}, {0xD440, BLANK}, {0xD480, 5}}},
        {0x0005, 0x0006, {{0xD480, 6}}},
        {0x0009, 0x0010, {{0xD440, 1}, {0xD480, 0}}},
        {0x0019, 0x0020, {{0xD440, 2}, {0xD480, 0}}},
        {0x0099, 0x0100, {{0xD400, 1}, {0xD440, 0}, {0xD480, 0}}},
        {0x0105, 0x0205, {{0xD400, 2}, {0xD440, 0}, {0xD480, 5}}},
        {0x0123, 0x0003, {{0xD400, BLANK}, {0xD440, BLANK}, {0xD480, 3}}},
        {0x0142, 0x0042, {{0xD400, BLANK}, {0xD440, 4}, {0xD480, 2}}},
        {0x0042, 0x0042, {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(static_cast<u32>(r.shown) << 16 | r.cur);
        reset();
        gv_wr(GV_ring_count_shown, r.shown);
        gv_wr(GV_ring_count_bcd, r.cur);
        // Not on the lives' frame.
        divider(1);
        G_Powerup_Apply();
        EXPECT_EQ(gv_rd(GV_ring_count_shown), r.shown);
        // The lives' frame files its own strip, which would otherwise show up in the list compared
        // below.
        clear_requests();
        divider(0);
        // Read between the two calls: the lives' frame has already stepped the phase, and the ring
        // frame uses it as it stands.
        const u32 phase = static_cast<u16>(gv_rd(GV_art_anim_offset));
        G_Powerup_Apply();
        std::vector<request> want{{64, STRIP_A + phase, 0xFA80, 0}};
        for (auto &[dest, digit] : r.sent) want.push_back({32, DIGITS + 128 * digit, dest, 0});
        // Compares the whole table in order, so an extra transfer or digits filed ahead of the
        // strip would fail too.
        EXPECT_EQ(requests(), want);
    }
}

// The phase moves by 256 after each lives' frame and wraps at 4096: 3584, 3840, then 0. Strip B
// reads at half the phase and strip A at the full one, so one step serves a pair of frames.
TEST_F(Powerup, StripsTakeTurnsWithTheCountersAndStepTheArtPhase) {
    gv_wr(GV_lives, 5); // drawn on the first lives frame
    gv_wr(GV_art_anim_offset, 3584);
    std::vector<std::vector<request>> got;
    for (int f = 0; f < 4; f++) {
        clear_requests();
        divider(f % 2 == 0);
        G_Powerup_Apply();
        got.push_back(requests());
    }
    EXPECT_EQ(got[0], (std::vector<request>{{32, STRIP_B + 3584 / 2, 0xFC40, 0},
                                            {32, DIGITS + 128 * 5, 0xD5C0, 0}}));
    EXPECT_EQ(got[1], (std::vector<request>{{64, STRIP_A + 3840, 0xFA80, 0}}));
    EXPECT_EQ(got[2], (std::vector<request>{{32, STRIP_B + 3840 / 2, 0xFC40, 0}}));
    EXPECT_EQ(got[3], (std::vector<request>{{64, STRIP_A, 0xFA80, 0}}));
    EXPECT_EQ(gv_rd(GV_art_anim_offset), 0);
}

// The shadow from the rules: row i (taken with the counter 31 - i) copies pattern n_i, each
// of its longs moved right by a byte (its sign byte repeated) when the counter's bit 1 is 0.
std::vector<u8> ref_shadow(const std::vector<u8> &shape, const std::vector<u8> &patterns) {
    std::vector<u8> out;
    for (u32 i = 0; i < 32; i++) {
        const u8 *p = &patterns[16 * shape[i]];
        // Rows alternate in pairs: rows 0 and 1 (counters 31 and 30) are copied as they are, rows
        // 2 and 3 (29 and 28) are moved.
        const bool shift = ((31 - i) & 2) == 0;
        for (u32 k = 0; k < 16; k += 4) {
            if (shift) {
                // The last byte of each long falls out: 80 11 22 33 becomes FF 80 11 22.
                out.push_back((p[k] & 0x80) ? 0xFF : 0x00);
                out.insert(out.end(), p + k, p + k + 3);
            } else {
                out.insert(out.end(), p + k, p + k + 4);
            }
        }
    }
    return out;
}

TEST_F(Powerup, ShadowArtIsRebuiltWhenTheFrameChanges) {
    std::vector<u8> patterns(16 * 8);
    for (u32 i = 0; i < patterns.size(); i++) patterns[i] = static_cast<u8>(i * 37 + 0x41);
    std::vector<u8> shape(32);
    // Steps of 5 modulo 8 reach all eight patterns, and neighbouring rows get different ones.
    for (u32 i = 0; i < 32; i++) shape[i] = static_cast<u8>((i * 5) % 8);
    mem_write(SHADOW_PATTERNS, patterns.data(), static_cast<u32>(patterns.size()));
    const u16 f = 4 * 6;
    const u16 o = 0x40;
    // The latched frame counts in fours and the index holds one word per frame, so frame 24 reads
    // the word at byte 12. That word is itself a byte offset into the shapes.
    mem_w16(SHADOW_INDEX + f / 2, o);
    mem_write(SHADOW_SHAPES + o, shape.data(), 32);
    mem_w16(P + PLAYER_REC_FRAME_LATCHED, f);
    // Held back while the camera's word +14 is set.
    mem_w16(GT_camera_rec.addr + 14, 1);
    G_Powerup_Apply();
    EXPECT_EQ(request_for(0xFC80).words, 0u);
    // The shown frame must stay behind while held back; it is what makes the rebuild happen once
    // the word is cleared.
    EXPECT_EQ(gv_rd(GV_shadow_frame_shown), 0u);
    mem_w16(GT_camera_rec.addr + 14, 0);
    G_Powerup_Apply();
    EXPECT_EQ(gv_rd(GV_shadow_frame_shown), f);
    EXPECT_EQ(request_for(0xFC80), (request{128, ART_BUFFER + 0x600, 0xFC80, 0}));
    std::vector<u8> got(512);
    mem_read(got.data(), ART_BUFFER + 0x600, 512);
    EXPECT_EQ(got, ref_shadow(shape, patterns));
    // The same frame again: nothing rebuilt.
    clear_requests();
    mem_fill(ART_BUFFER + 0x600, 0, 512);
    G_Powerup_Apply();
    EXPECT_EQ(request_for(0xFC80).words, 0u);
    // A rebuild would have put pattern 0 here, starting with the byte 0x41, so a zero proves the
    // buffer was not touched.
    EXPECT_EQ(mem_r32(ART_BUFFER + 0x600), 0u);
}

// A request is three words: effects left, X and Y. Each frame takes one off the count and places
// one effect; the two tables differ in where the pattern comes from, a fixed 0x47DF or the
// hit-effect variable.
TEST_F(Powerup, SparkleRequestsPlaceOneEffectAFrame) {
    struct row {
        gtab request;
        u16 pattern;
    } rows[] = {{GT_ring_sparkle_request, 0x47DF}, {GT_hit_effect_request, 0x1234}};
    for (const row &r : rows) {
        reset();
        gv_wr(GV_hit_effect_pattern, 0x1234);
        mem_w16(gt_at(r.request, 0), 4);
        mem_w16(gt_at(r.request, 1), 200);
        mem_w16(gt_at(r.request, 2), 0xFFF8);
        mem_w8(0x060980A1u, 2);
        // n is the count left after the frame, so it also picks a different stretch of random
        // bytes, at 120, 80, 40 and 0.
        for (int n = 3; n >= 0; n--) {
            // Each frame reads the bytes at a new cursor, as the frame's housekeeping moves it.
            gv_wr(GV_random_cursor, GT_random_table.addr + 40 * static_cast<u32>(n));
            const u32 rnd = gv_rd(GV_random_cursor);
            G_Powerup_Apply();
            EXPECT_EQ(mem_r16(gt_at(r.request, 0)), static_cast<u16>(n));
            const u32 e = last_effect();
            // The offset is the low four bits of the random byte at +1, giving 200 to 215. Y takes
            // the byte at +3.
            EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_X), 200 + (mem_r8(rnd + 1) & 15));
            EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_Y),
                      static_cast<u16>(0xFFF8 + (mem_r8(rnd + 3) & 15)));
            // Y starts at 0xFFF8, which is -8, and may wrap past 0xFFFF to a small positive value;
            // the cast on the expected side above wraps the same way.
            EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_ATTR_HI), r.pattern);
            EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_COUNTER), 2u);
            EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_RELOAD), 3u);
            EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_DIV_VALUE), 2u);
            EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_DIV_SEL), 8u);
            EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_LIFE), 16u);
        }
        const u16 cursor = gv_rd(GV_effect_cursor);
        G_Powerup_Apply();
        EXPECT_EQ(gv_rd(GV_effect_cursor), cursor) << "no effect once the count has run out";
    }
}

TEST_F(Powerup, InvincibilityCountsFromItsStarsStallsAtSixtyOneAndSparkles) {
    port_calls_set_answer_for_test("port_rp_super", 0);
    gv_wr(GV_item_pending, 640);
    G_Powerup_Apply();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_INVINCIBLE), 0x84B0u) << "waits for its stars";
    const u16 cursor = gv_rd(GV_effect_cursor);
    // While bit 15 is set the word neither counts down nor gives off sparkles, however many frames
    // pass before the queueing.
    G_Powerup_Apply();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_INVINCIBLE), 0x84B0u);
    EXPECT_EQ(gv_rd(GV_effect_cursor), cursor);
    // The queueing of the stars clears bit 15.
    G_DMA_ProcessRequests();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_INVINCIBLE), 1200u);

    mem_w16(P + PLAYER_REC_SCREEN_X, 300);
    mem_w16(P + PLAYER_REC_SCREEN_Y, 0x7FF0);
    mem_w16(P + PLAYER_REC_SPRITE_ATTR, 0x8123);
    for (int on = 0; on < 2; on++) {
        divider(on);
        // Taken before the call, since the expected position depends on the bytes the frame is
        // about to read.
        const u32 rnd = gv_rd(GV_random_cursor);
        G_Powerup_Apply();
        const u32 e = last_effect();
        // The low five bits give 0 to 31, shifted left by 12, so X lies between 288 and 319. Y
        // runs from 28 above the hero to 3 below.
        EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_X), 300 + (mem_r8(rnd + 1) & 31) - 12);
        EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_Y),
                  static_cast<u16>(0x7FF0 + (mem_r8(rnd + 3) & 31) - 28));
        EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_ATTR_HI), on ? 0xC6A0u : 0xC7E0u);
        EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_COUNTER), 4u);
        EXPECT_EQ(mem_r8(e + EFFECT_SPRITE_RELOAD), 4u);
        EXPECT_EQ(mem_r16(e + EFFECT_SPRITE_LIFE), 15u);
    }
    // One frame for each divider value: the timer counts on both, and only the sparkle's pattern
    // depends on the divider.
    EXPECT_EQ(mem_r16(P + PLAYER_REC_INVINCIBLE), 1198u);

    // Hidden: the timer runs, no sparkle.
    mem_w16(P + PLAYER_REC_VISIBILITY, 1);
    const u16 before = gv_rd(GV_effect_cursor);
    G_Powerup_Apply();
    EXPECT_EQ(gv_rd(GV_effect_cursor), before);
    EXPECT_EQ(mem_r16(P + PLAYER_REC_INVINCIBLE), 1197u);

    // At 61 the timer waits while a sound is still to start in the second word's low byte,
    // then requests the byte 0x06098082 there and runs out.
    mem_w16(P + PLAYER_REC_INVINCIBLE, 61);
    mem_w16(SOUND_2, 0x0033);
    mem_w8(0x06098082u, 0x5A);
    // Five frames without a step show a real wait and not just a skipped frame.
    for (int f = 0; f < 5; f++) G_Powerup_Apply();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_INVINCIBLE), 61u);
    mem_w16(SOUND_2, 0);
    G_Powerup_Apply();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_INVINCIBLE), 60u);
    EXPECT_EQ(mem_r16(SOUND_2), 0x005Au);
    // More frames than the 60 that remain, so the timer must also stop at 0 and not wrap.
    for (int f = 0; f < 100; f++) G_Powerup_Apply();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_INVINCIBLE), 0u);
}

TEST_F(Powerup, ShoesCountDownToZero) {
    mem_w16(P + PLAYER_REC_SHOES, 3);
    // Two frames more than the timer holds; counting on past 0 would leave 0xFFFE.
    for (int f = 0; f < 5; f++) G_Powerup_Apply();
    EXPECT_EQ(mem_r16(P + PLAYER_REC_SHOES), 0u);
}

} // namespace
