// The older console's special stage runner: owns one run's work RAM and video chip, waits
// each frame through the platform with its own vertical-blank hook, reads the pad, pauses and
// quits, plays either version's stage music and goal jingle, draws line by line with the
// raster table, writes the test dumps and fills the hub's result.
#include "disc/cdda.h"
#include "host/file.h"
#include "game/records/gvars.h"
#include "host/input.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/settings.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_gfx_local.h"
#include "pelmora/pel_sound_local.h"
#include "pelmora/pel_ss_local.h"
#include "pelmora/pel.h"
#include "sound/snd_lib.h"
#include "video/render.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Drives a special stage from loading to its written result. pel_special_stage_run allocates the
// state behind this pointer, loads the stage and hands over to frame_loop, whose passes read the
// pad, update the work RAM and wait a frame; that wait runs the vertical-blank work and draws the
// picture pel_special_picture gives out. The pointer is null outside a run and the helpers read it
// unchecked, so the hook goes in after it is set and comes out before it is cleared. Counters in
// work RAM decide when the loop ends.
pel_ss_state *g_pel_ss;

namespace {

constexpr int W = 320;
constexpr int LINES = PEL_VDP_LINES;
constexpr u32 STAGE_TABLE = 0x1CA94u;
constexpr u32 STAGE_RECORD = 24;
constexpr u32 OBJECTS = 0xFF4AC6u;
// The same 24-bit address as RASTER_A, so the list has room for 9144 / 8 = 1143 objects before it
// would run into the raster table.
constexpr u32 OBJECTS_END = 0xFF6E7Eu;
constexpr u32 RASTER_A = 0xFFFF6E7Eu;
constexpr u32 RASTER_B = 0xFFFF7A7Eu;
constexpr int STAGE_SONG = 16;
constexpr int END_SONG = 226;
constexpr int STAGE_PIECE = 18;
constexpr int KIND_GOAL = 7;
constexpr u16 PAD_ABC_START = 0x0F00;

// The runner's calls (test seams).
const pel_ss_calls REAL = {platform_vsync,
                           platform_pad_buttons,
                           render_override_picture,
                           render_override_shown,
                           pel_sound,
                           pel_music_goal_pause_cd,
                           pel_port_music,
                           pel_audio_command,
                           pel_audio_pause,
                           cdda_pause,
                           cdda_resume,
                           cdda_stop,
                           pel_special_jingle_end};
pel_ss_calls s_call = REAL;
int s_drawing = 1; // test seam: 0 leaves the pictures undrawn

// Kept between runs.
int s_rp;

// Reset where a run starts.
int s_quit;
// Set before a wait and cleared by whichever of the hook or wait_work does the work, so it is done
// once per wait.
int s_block_pending;
// Makes the next vertical-blank work also send the whole palette and turn the line interrupt on.
int s_first_block;
// INT_MAX when the course holds no goal, which keeps goal_part1 from firing.
s32 s_goal_z;
// The last goal jingle part started, 0 to 3; it stops a part from starting twice.
int s_part;
int s_goal; // 0 nobody yet, 1 the older music, 2 the Korvix recordings
int s_life; // the prize is a life
u32 s_out[W * LINES];
u32 s_pic[W * LINES];
u32 *s_frame = s_out;
FILE *s_dump_frames;
FILE *s_dump_ram;
u16 s_line[W];

// The extended edition's palette line 2 for each stage, Drummlet's stages 1 to 7 then Wexly's.
const u16 s_rp_line2[14][16] = {
    {0x000, 0x8CE, 0x6AC, 0x48A, 0x268, 0x046, 0x024, 0x002, 0xEEE, 0xEA6, 0xC84, 0xA62, 0x840,
     0x620, 0x420, 0x200},
    {0x000, 0xACA, 0x8A8, 0x686, 0x464, 0x242, 0x020, 0x000, 0xEEE, 0xEA6, 0xC84, 0xA62, 0x840,
     0x620, 0x420, 0x200},
    {0x000, 0x0EE, 0x0CE, 0x0AE, 0x08C, 0x06A, 0x048, 0x026, 0xEEE, 0xEA6, 0xC84, 0xA62, 0x840,
     0x620, 0x420, 0x200},
    {0x000, 0xEEE, 0xECC, 0xEAA, 0xC88, 0xA66, 0x844, 0x622, 0xEEE, 0xECC, 0xEAA, 0xC88, 0xA66,
     0x844, 0x622, 0x400},
    {0x000, 0x8CE, 0x6AC, 0x48A, 0x268, 0x046, 0x024, 0x002, 0x06E, 0x04E, 0x02C, 0x02A, 0x008,
     0x006, 0x004, 0x000},
    {0x000, 0xEEE, 0xECC, 0xCAA, 0xA88, 0x866, 0x644, 0x422, 0x0CE, 0x0AE, 0x08E, 0x06C, 0x04A,
     0x028, 0x006, 0x004},
    {0x000, 0xCEE, 0xACC, 0x8AA, 0x688, 0x466, 0x244, 0x222, 0x666, 0x444, 0x222, 0x000, 0x000,
     0x000, 0x000, 0x000},
    {0x000, 0x040, 0x062, 0x084, 0x2A8, 0x4CA, 0x686, 0x8A8, 0xA20, 0x820, 0xA42, 0xA62, 0xC66,
     0xC88, 0xCAA, 0xECC},
    {0x000, 0x024, 0x046, 0x268, 0x48A, 0x6AC, 0x48A, 0xCAA, 0x640, 0x640, 0x862, 0xA84, 0xCA6,
     0xCA8, 0xCCA, 0xECC},
    {0x000, 0x004, 0x006, 0x048, 0x2AA, 0x4CC, 0x686, 0x8A8, 0xA20, 0x820, 0xA42, 0xA62, 0xC66,
     0xC88, 0xCAA, 0xECC},
    {0x000, 0x622, 0x844, 0xA66, 0xC88, 0xA66, 0xA88, 0xCAA, 0x820, 0x600, 0xA40, 0xE64, 0xEA6,
     0xCA8, 0xCCA, 0xECC},
    {0x000, 0x024, 0x046, 0x268, 0x48A, 0x6AC, 0x48A, 0x28A, 0x002, 0x004, 0x006, 0x008, 0x02A,
     0x04A, 0x06C, 0x08E},
    {0x000, 0x200, 0x422, 0x644, 0x866, 0xA88, 0x644, 0x866, 0x002, 0x004, 0x006, 0x008, 0x02A,
     0x04A, 0x06C, 0x08E},
    {0x000, 0x200, 0x422, 0x644, 0x866, 0xA88, 0x644, 0x866, 0x000, 0x000, 0x000, 0x200, 0x422,
     0x644, 0xA88, 0xCAA},
};

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Picks the buffer that is not on screen, since the shown one is handed over by pointer and
// drawing into it would disturb the picture.
u32 *hidden_buffer(void) {
    return s_call.shown() == s_out ? s_pic : s_out;
}

// The raster entry before a line (not line 0) while the raster table runs with the line
// interrupt on; register 2 goes into the model without counting a change.
void hint_line(pel_vdp *v, int line, void *) {
    if (line == 0 || !g_pel_ss->raster_on || !(v->regs[0] & 0x10)) return;
    const u32 first = pel_ss_raster_entry();
    // Bit 15 marks an entry that switches register 2 and bit 14 picks the value: 0xC000 gives
    // 0x30, 0x8000 gives 0x28, and anything below 0x8000 leaves the register alone.
    if (first & 0x8000) v->regs[2] = (first & 0x4000) ? 0x30 : 0x28;
}

// A chip line of chip_w dots into a 320-dot row.
void put_line(const u32 *src, int chip_w, u32 *row) {
    if (chip_w == W)
        std::memcpy(row, src, W * sizeof(u32));
    else
        pel_widen_320(src, row);
}

// Rounds 0..255 to the nearest of 8 levels: 128 gives (896 + 127) / 255 = 4, and 255 gives 7.
u32 dump_channel(u32 v) {
    return (v * 7 + 127) / 255;
}

void render_picture(void) {
    pel_ss_state *q = g_pel_ss;
    if (!s_drawing) return;
    pel_vdp_alpha(&q->vdp, platform_settings()->true_alpha);
    // Without a dump the chip draws straight at 320 dots into the hidden buffer; a dump needs the
    // dots at the chip's own width, so that path draws to s_pic first and widens into s_out.
    if (!s_dump_frames) {
        u32 *target = hidden_buffer();
        pel_vdp_render_320(&q->vdp, target, W, hint_line, nullptr);
        s_frame = target;
        return;
    }
    pel_vdp_render(&q->vdp, s_pic, W, hint_line, nullptr);
    const int chip_w = pel_vdp_width(&q->vdp);
    for (int y = 0; y < LINES; y++) put_line(s_pic + y * W, chip_w, s_out + y * W);
    s_frame = s_out;
    u8 bytes[2 * W];
    for (int y = 0; y < LINES; y++) {
        const u32 *src = s_pic + y * W;
        for (int x = 0; x < chip_w; x++) {
            const u32 c = src[x];
            // Packs 9 bits a dot: source bits 16-23 land in bits 0-2, bits 8-15 in 3-5 and bits
            // 0-7 in 6-8, so white is 0x1FF.
            s_line[x] = u16(dump_channel((c >> 16) & 0xFF) | dump_channel((c >> 8) & 0xFF) << 3 |
                            dump_channel(c & 0xFF) << 6);
            bytes[2 * x] = u8(s_line[x]);
            bytes[2 * x + 1] = u8(s_line[x] >> 8);
        }
        // Lines are written at the chip's width, so the size of a dumped frame follows the video
        // mode.
        std::fwrite(bytes, 1, size_t(2 * chip_w), s_dump_frames);
    }
}

void vblank_work(void) {
    // Register 0 becomes 0x14, whose 0x10 bit is the line interrupt that hint_line tests; until
    // then the raster table has no effect.
    if (s_first_block) {
        s_first_block = 0;
        pel_ss_pal_dma_full();
        pel_ss_vdp_reg(0x8A00);
        pel_ss_vdp_reg(0x8014);
    }
    pel_ss_vblank_block();
    render_picture();
}

// Waits made by pel_ss_wait_plain leave the flag clear, so the hook passes them by.
void vblank_in(void) {
    if (!s_block_pending) return;
    s_block_pending = 0;
    vblank_work();
}

// A quit is latched here and acted on by frame_loop after its next pad read. Paused frames and
// plain waits count as frames too.
void after_wait(void) {
    if (platform_should_quit() || platform_exit_to_title_pending()) s_quit = 1;
    g_pel_ss->frames++;
}

// One frame waited with the vertical-blank work, done here when the hook did not run.
void wait_work(void) {
    // Must be set before the wait, or the hook would return without doing the work.
    s_block_pending = 1;
    s_call.vsync();
    if (s_block_pending) {
        s_block_pending = 0;
        vblank_work();
    }
    after_wait();
}

// The joypad byte (active low) from the pad word; Start's edge toggles the pause.
u16 read_pad(void) {
    const u16 pad = s_call.pad(0);
    // Collected with 1 for pressed and inverted when stored: nothing held gives 0xFF, Start alone
    // 0x7F. Two pad buttons share bit 0x20, which is why the raw word is returned for the
    // four-button quit test.
    u32 b = 0;
    if (pad & 0x1000) b |= 0x01;
    if (pad & 0x2000) b |= 0x02;
    if (pad & 0x4000) b |= 0x04;
    if (pad & 0x8000) b |= 0x08;
    if (pad & 0x0100) b |= 0x10;
    if (pad & 0x0600) b |= 0x20;
    if (pad & 0x0800) b |= 0x80;
    // Keeps the previous byte before the new one replaces it.
    pel_ss_w8(0xFF06BB, pel_ss_r8(0xFF06B8));
    pel_ss_w8(0xFF06B8, ~b & 0xFF);
    return pad;
}

// The music and jingle held (1) or let go (0) for the pause.
void pause_sound(int on) {
    // The goal's recordings are tested first because they take over from the stage music once they
    // start.
    if (s_goal == 2)
        pel_ss_jingle_hold(on);
    else if (s_goal == 1 || pel_music_of(STAGE_PIECE))
        s_call.audio_pause(on);
    else if (on)
        s_call.cdda_pause();
    else
        s_call.cdda_resume();
}

// Bit 0 of the answer says the older music took the part; otherwise the recordings play it. s_goal
// then tells pause_sound which of the two to hold.
void goal_part2(void) {
    const int m = s_call.music_goal(2, s_life, 1);
    s_part = 2;
    if (m & 1) {
        s_goal = 1;
    } else {
        s_goal = 2;
        pel_ss_jingle_part(2);
    }
}

// The goal's first part once the quota is met and the goal lies within the frames its jingle
// needs at top speed.
void goal_part1(void) {
    if (s_part != 0 || s_goal_z == INT_MAX || pel_ss_r32(0xFFA172) != 0) return;
    // Positions and speed are 16.16 fixed point, and 64 bits keep the product from overflowing. At
    // a top speed of 2.0 a frame the jingle starts within 858 units of the goal, or 1042 when the
    // prize is a life.
    const s64 left = s64(s_goal_z) * 65536 - s64(s32(pel_ss_r32(0xFFA218)));
    const s64 reach = s64(s32(pel_ss_r32(0xFFA15C))) * (s_life ? 521 : 429);
    if (left > reach) return;
    const int m = s_call.music_goal(1, s_life, 1);
    s_part = 1;
    if (!(m & 1)) {
        s_goal = 2;
        pel_ss_jingle_part(1);
    }
}

// A count that, once started, rises every frame; true when it passed its end.
bool count_ends(u32 at, u32 end) {
    // Zero means not started. A count started at 1 with an end of 60 returns true on its 60th
    // call, when it reaches 61.
    const u32 n = pel_ss_r16(at);
    if (!n) return false;
    pel_ss_w16(at, n + 1);
    return ((n + 1) & 0xFFFF) > end;
}

// The stage's frames until it ends.
void frame_loop(void) {
    for (;;) {
        // Written before the pad is read, so each pass, paused ones included, dumps the RAM as the
        // previous pass left it.
        if (s_dump_ram) std::fwrite(g_pel_ss->ram.b, 1, PEL_RAM_BYTES, s_dump_ram);
        // Has to be read before read_pad overwrites this byte.
        const u32 old = pel_ss_r8(0xFF06B8);
        const u16 pad = read_pad();
        if ((pad & PAD_ABC_START) == PAD_ABC_START) {
            s_quit = 1;
            return;
        }
        if (s_quit) return;
        // The byte is active low, so a set 0x80 in the old one means Start was up on the last
        // pass.
        const bool start_edge = (pad & 0x0800) && (old & 0x80);
        if (start_edge) {
            // 1 means paused. The press that resumes writes 0xFFFF and goes on into this pass's
            // update, while the press that pauses waits out the frame and skips it.
            if (pel_ss_r16(0xFFA190) == 1) {
                pel_ss_w16(0xFFA190, 0xFFFF);
                pause_sound(0);
            } else {
                pel_ss_w16(0xFFA190, 1);
                pause_sound(1);
                pel_ss_w16(0xFFA192, 0);
                wait_work();
                continue;
            }
        } else if (pel_ss_r16(0xFFA190) != 0) {
            // Nothing in the stage advances while paused, but the wait still draws, counts the
            // frame and notices a quit.
            wait_work();
            continue;
        }

        // While this countdown runs, animate in the sprite code repeats the same player frame. At
        // its end the frame is set to 0x0194 = 404, the first of the 404 to 444 cycle. Meanwhile a
        // banner step of 79 or less is held at 35.
        if (const u32 n = pel_ss_r16(0xFFA146)) {
            if (pel_ss_r16(0xFFA168) <= 79) pel_ss_w16(0xFFA168, 35);
            pel_ss_w16(0xFFA146, n - 1);
            if (s16(u16(n - 1)) <= 0) pel_ss_w16(0xFFA20A, 0x0194);
        }
        if (const u32 n = pel_ss_r16(0xFFA144)) pel_ss_w16(0xFFA144, n - 1);
        // Swaps the two raster tables each running frame; any value other than RASTER_A selects
        // RASTER_A.
        pel_ss_w32(0xFF94FA, pel_ss_r32(0xFF94FA) == RASTER_A ? RASTER_B : RASTER_A);

        // One request is taken per frame, 0xFF0AC6 before 0xFF0AC4, so a request left in the
        // second slot waits for a later pass. Clearing the word keeps it from playing again.
        const u32 req = pel_ss_r16(0xFF0AC6) ? 0xFF0AC6u : 0xFF0AC4u;
        const int c = int(pel_ss_r16(req) & 0xFF);
        pel_ss_w16(req, 0);
        // Requests 25 and 26 start the goal jingle's second part instead of a sound.
        if (c == 25 || c == 26)
            goal_part2();
        else if (c)
            s_call.sound(c);

        pel_ss_update();
        // Runs after the update so the distance uses this frame's position.
        goal_part1();
        // The count moves on in count_ends below, so 80 is seen for one frame; animate changes the
        // player's cycle at the same count.
        if (s_part == 2 && pel_ss_r16(0xFFA14E) == 80) {
            const int m = s_call.music_goal(3, s_life, 1);
            s_part = 3;
            if (!(m & 1)) {
                s_goal = 2;
                pel_ss_jingle_part(3);
            }
        }
        if (count_ends(0xFFA150, 60) || count_ends(0xFFA14E, 160) || count_ends(0xFFA14C, 39))
            return;
        wait_work();
    }
}

// The goal's position along the course: the first object of kind 7 before the list's end.
s32 find_goal(void) {
    // Objects are 8 bytes, with the depth in the first word and the kind at offset 6; a depth of
    // 0x7000 closes the list.
    for (u32 a = OBJECTS; a < OBJECTS_END; a += 8) {
        const u32 z = pel_ss_r16(a);
        if (z == 0x7000) break;
        if (pel_ss_r16(a + 6) == KIND_GOAL) return s16(u16(z));
    }
    return INT_MAX;
}

// The argument wins, then the game's own count, or 3 when the game's memory is absent; the clamp
// keeps it to one digit.
int start_lives(void) {
    if (const char *v = platform_arg("pelss-lives")) return clamp(std::atoi(v), 0, 9);
    if (!g_ram) return 3;
    return clamp(gv_rd(GV_lives), 0, 9);
}

} // namespace

// Waits a frame without the vertical-blank work, for the stretches where the stage is still being
// set up.
void pel_ss_wait_plain(void) {
    s_block_pending = 0;
    s_call.vsync();
    after_wait();
}

// Read after a stage has loaded, so a change made during a run shows in the next one.
void pel_special_rp(int on) {
    s_rp = on != 0;
}

// Returns 0 when the player quit and 1 otherwise, including when no stage could start; in that
// case the result stays all zero.
int pel_special_stage_run(int partner, u32 stage, int prize, ss_result *out) {
    std::memset(out, 0, sizeof *out);
    if (!pel_rom_present() || stage > 6) {
        v3d_log("pelmora special stage: no stage %d", int(stage));
        return 1;
    }
    pel_ss_state *q = static_cast<pel_ss_state *>(std::calloc(1, sizeof(pel_ss_state)));
    if (!q) v3d_fatal("pelmora special stage: out of memory");
    g_pel_ss = q;
    pel_vdp_reset(&q->vdp);
    // Partner 0 uses the second seven records: stage 2 gives 9, so its record is at 0x1CA94 + 24 *
    // 9 = 0x1CB6C. The same index picks the row in s_rp_line2.
    const u32 g = partner == 0 ? stage + 7 : stage;
    s_life = prize != 0;
    pel_ss_w16(0xFF0680, u32(start_lives()));

    if (const char *p = platform_arg("pelss-dump")) s_dump_frames = file_open(p, "wb");
    if (const char *p = platform_arg("pelss-dumpram")) s_dump_ram = file_open(p, "wb");
    s_quit = s_first_block = s_block_pending = s_goal = s_part = 0;
    // Chosen after the dump file is opened, because dumping fixes the picture to s_out. Clearing
    // it gives pel_special_picture a black frame until the first drawing.
    s_frame = s_dump_frames ? s_out : hidden_buffer();
    std::memset(s_frame, 0, sizeof s_out);

    if (g_ram) {
        SND_SetTlVl(15);
        SND_SetCdDaLev(127, 127);
        SND_SetCdDaPan(u32(-7), 7);
    }
    platform_set_vblank_in(vblank_in);
    platform_set_vblank_out(nullptr);
    v3d_log("pelmora special stage: %s %d (%s)", partner ? "Drummlet" : "Wexly", int(stage) + 1,
            prize ? "a life" : "an emerald");

    const char *rings = platform_arg("pelss-rings");
    pel_ss_load(STAGE_TABLE + STAGE_RECORD * g, prize != 0);
    // Written after the load so it replaces the loaded colours: 0xFF06FE is 64 bytes, two lines of
    // 16 colours, past the palette at 0xFF06BE.
    if (s_rp)
        for (u32 i = 0; i < 16; i++) pel_ss_w16(0xFF06FE + 2 * i, s_rp_line2[g][i]);
    if (rings) {
        // One decimal digit per byte, as the ring count below reads them: 123 is stored as 1, 2,
        // 3.
        const int n = clamp(std::atoi(rings), 0, 999);
        pel_ss_w8(0xFFA17B, u32(n / 100));
        pel_ss_w8(0xFFA17C, u32(n / 10 % 10));
        pel_ss_w8(0xFFA17D, u32(n % 10));
    }
    s_goal_z = find_goal();

    pel_ss_wait_plain();
    pel_ss_update();
    // Copies all four palette lines, 64 colours of two bytes.
    for (u32 i = 0; i < 128; i++) pel_ss_w8(0xFF073E + i, pel_ss_r8(0xFF06BE + i));
    s_call.sound(STAGE_SONG);
    pel_ss_wait_plain();
    // Armed after the plain waits, so the wait that follows is the one that sends the palette and
    // turns the line interrupt on.
    s_first_block = 1;
    wait_work();

    frame_loop();

    // Clears the line interrupt bit in register 0, and with raster_on off the last, blacked-out
    // picture is drawn without raster changes.
    pel_ss_vdp_reg(0x8004);
    q->raster_on = 0;
    pel_ss_pal_blackout();
    render_picture();
    if (!pel_music_of(pel_music_piece(END_SONG)) && pel_sfx()) s_call.audio_command(END_SONG);
    s_call.port_music(PEL_MUSIC_STOP, 0);
    s_call.cdda_stop();
    // A goal jingle that reached its second part is left to play on after the run, unless the
    // player quit.
    if (s_quit || s_part < 2) s_call.jingle_end(0);
    // The run can be quit while paused, so the hold is released here.
    if (s_goal == 1 || pel_music_of(STAGE_PIECE)) s_call.audio_pause(0);
    const u32 ring_count =
        pel_ss_r8(0xFFA17B) * 100 + pel_ss_r8(0xFFA17C) * 10 + pel_ss_r8(0xFFA17D);
    // The goal count is nonzero from the moment the goal is reached; quitting after that still
    // counts as not won.
    const int won = !s_quit && pel_ss_r16(0xFFA14E) != 0;
    const u32 frames = q->frames;

    // The hook goes first, since a vertical blank after the free would work on released state.
    platform_set_vblank_in(nullptr);
    if (s_dump_frames) std::fclose(s_dump_frames);
    if (s_dump_ram) std::fclose(s_dump_ram);
    s_dump_frames = s_dump_ram = nullptr;
    g_pel_ss = nullptr;
    std::free(q);

    out->prize = u8(prize);
    out->stage = u8(stage);
    out->partner = u8(partner);
    out->won = u8(won);
    // High byte first: 300 rings are stored as 0x01, 0x2C. The frame count keeps its low 16 bits.
    out->rings_be[0] = u8(ring_count >> 8);
    out->rings_be[1] = u8(ring_count);
    out->frames_be[0] = u8(frames >> 8);
    out->frames_be[1] = u8(frames);
    v3d_log("pelmora special stage over: %s, rings %d, frames %d",
            s_quit ? "quit"
            : won  ? "won"
                   : "lost",
            int(ring_count), int(frames));
    return s_quit ? 0 : 1;
}

int pel_special_picture(u32 *dst, int *w, int *h) {
    if (!g_pel_ss) return 0;
    *w = W;
    *h = LINES;
    // While dumping the picture is copied to dst; otherwise the buffer itself is shown and dst is
    // left untouched.
    if (s_dump_frames)
        std::memcpy(dst, s_out, sizeof s_out);
    else
        s_call.show(s_frame);
    return 1;
}

void pel_ss_set_calls_for_test(const pel_ss_calls *c) {
    // Starts again from the real calls, so replacements from an earlier test do not linger; a null
    // entry in c keeps the real one.
    s_call = REAL;
    if (!c) return;
#define PEL_SS_TAKE(f)                                                                             \
    if (c->f) s_call.f = c->f;
    PEL_SS_TAKE(vsync)
    PEL_SS_TAKE(pad)
    PEL_SS_TAKE(show)
    PEL_SS_TAKE(shown)
    PEL_SS_TAKE(sound)
    PEL_SS_TAKE(music_goal)
    PEL_SS_TAKE(port_music)
    PEL_SS_TAKE(audio_command)
    PEL_SS_TAKE(audio_pause)
    PEL_SS_TAKE(cdda_pause)
    PEL_SS_TAKE(cdda_resume)
    PEL_SS_TAKE(cdda_stop)
    PEL_SS_TAKE(jingle_end)
#undef PEL_SS_TAKE
}

// With drawing off, render_picture returns before the frame dump as well, so no dots are written.
void pel_ss_set_drawing_for_test(int on) {
    s_drawing = on != 0;
}

void pel_ss_status_for_test(int *part, int *goal, s32 *goal_z) {
    *part = s_part;
    *goal = s_goal;
    *goal_z = s_goal_z;
}

// Leaves g_pel_ss and the dump files alone, so it belongs between runs.
void pel_ss_reset_for_test(void) {
    s_call = REAL;
    s_drawing = 1;
    s_rp = 0;
    s_part = s_goal = s_quit = 0;
    s_goal_z = INT_MAX;
    s_frame = s_out;
}
