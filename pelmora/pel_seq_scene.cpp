// The older look's story before the first act, and the scene routines it shares with the
// endings: screens, fonts and texts from the cartridge, sprite objects paced by animation
// timers and moved by the motion table.
#include "disc/cdda.h"
#include "game/runtime/runtime.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/options.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_seq_local.h"
#include "pelmora/pel_story_local.h"
#include "pelmora/pel.h"
#include "pelmora/pel_up_calls.h"

namespace {

constexpr u32 FONT_BLOCK = 0x15E6A8;
constexpr u32 FONT_SOLID = 0xFF135E; // the font's pattern 31 in RAM: a solid block of colour 15
constexpr u32 PAL_BASE = 0x25062;    // screen palettes are offsets from here
constexpr u32 MOTION = 0x276E8;      // 1,024 signed words, a full sine period
constexpr u32 CHUNK_WORDS = 3200;
constexpr u32 PIECES_STEP_BACKS = 256; // bound of a script's step-backs
constexpr u32 TIMER_B04 = 0xFF0B04, TIMER_B06 = 0xFF0B06, TIMER_SET = 0xFF0B08;
constexpr u32 T1 = 0xFF0AF4;
constexpr u32 STORY_COUNT = 0xFF0CFC;

// Per process: the test seams.
void (*s_wait)(void) = G_Sys_WaitFrame;
pel_story_calls s_calls;

// A long on the bus (work RAM or cartridge by the runtime's rule).
u32 bus_l(u32 a) {
    return gs_bus_w(a) << 16 | gs_bus_w(a + 2);
}

void command(int cmd) {
    if (s_calls.command)
        s_calls.command(cmd);
    else
        pel_audio_command(cmd);
}
int cd_playing(void) {
    if (s_calls.cd_playing) return s_calls.cd_playing();
    cdda_status st{};
    cdda_get_status(&st);
    return st.status == CDDA_PLAY;
}
void cd_fade(u32 frames) {
    if (s_calls.cd_fade)
        s_calls.cd_fade(frames);
    else
        cdda_fade_out(frames);
}
int new_game(void) {
    if (s_calls.new_game) return s_calls.new_game();
    // Without the port features every game is a new one.
    return pel_up_call_ready(PEL_UP_CALL_pel_up_save_new_game) ? pel_up_save_new_game() : 1;
}

// ---- the story's five scenes ------------------------------------------------------------

struct scene {
    u32 font_pal, pal2;
    u32 desc; // 0: scene 1's own screen
    u32 text, base, words, vram;
    u32 objects_rnc; // 0: none
    u32 records;
    int count, wait;
};
const scene k_scenes[5] = {
    {0x254E2, 0x250C2, 0, 0x246D0, 0xE780, 0x800, 0xC000, 0x166482, 0x24668, 4, 49},
    {0x25542, 0x25562, 0x2440C, 0x242F2, 0xE780, 448, 0xCA00, 0x168A52, 0x242A4, 3, 43},
    {0x25602, 0x25622, 0x23F90, 0x23F16, 0xE780, 192, 0xCC00, 0xBBA3E, 0x23EBA, 3, 71},
    {0x25662, 0x25422, 0x23D48, 0x23C2E, 0xA780, 448, 0xCA00, 0, 0x23BDA, 3, 51},
    {0x254C2, 0x250C2, 0x239C8, 0x23926, 0xE780, 256, 0xCB80, 0x166482, 0x238BE, 4, 78},
};

// Scene 1's own screen: a 20-column background repeated three times on plane B and a text
// window on plane A.
void scene1_screen(void) {
    gs_pal_load(1, 0x254A2);
    gs_pal_load(0, 0x254C2);
    gs_rnc1(0x165530, CS_UNPACK, cs_cap(CS_UNPACK));
    // The unpacked block starts with the 22 map rows, 0xB00 bytes, and the patterns follow them at
    // this address.
    gs_dma(0xDD0, 0xFF1A7E, 0x0000);
    for (u32 r = 0; r < 22; r++)
        for (u32 c = 0; c < 20; c++) {
            const u32 at = CS_UNPACK + 128 * r + 2 * c;
            // Three copies make 60 columns, 480 dots: the 320 of the screen plus the 160 the
            // scroll can move it, so no edge comes into view.
            cs_w16(at + 40, cs_r16(at));
            cs_w16(at + 80, cs_r16(at));
        }
    gs_dma(0x580, CS_UNPACK, 0xE080);
    // Plane A's map is built in the same RAM, so plane B's copy has to be sent before this loop.
    // 0x079F is font pattern 31, the solid block, at both screen edges.
    for (u32 r = 0; r < 28; r++)
        for (u32 c = 0; c < 40; c++)
            cs_w16(CS_UNPACK + 128 * r + 2 * c, c == 0 || c == 39 ? 0x079F : 0);
}

// The font, the screen, the text map and the object art pass through CS_UNPACK in turn, each sent
// to VRAM before the next overwrites it. The object art comes last and stays there. Scene 4
// unpacks a block at 0xFF70B2 instead, before its text is drawn.
void scene_load(int n) {
    const scene &s = k_scenes[n];
    cs_load_font(s.font_pal);
    gs_pal_load(2, s.pal2);
    if (n == 0) {
        scene1_screen();
        cs_draw_text(CS_UNPACK + 128 * 24, s.text, s.base);
    } else {
        cs_load_screen(s.desc);
        if (n == 3) gs_rnc1(0x1637A4, 0xFF70B2, cs_cap(0xFF70B2));
        cs_draw_text(CS_UNPACK, s.text, s.base);
    }
    gs_dma(s.words, CS_UNPACK, s.vram);
    if (s.objects_rnc) gs_rnc1(s.objects_rnc, CS_UNPACK, cs_cap(CS_UNPACK));
    // The records are copied to RAM because drawing moves their script positions and the motion
    // code rewrites their heights.
    gs_from_rom(CS_OBJECTS, s.records, u32(s.count) * CS_OBJECT_BYTES);
}

// One bobbing step: the objects' heights from the motion table, the phase word moved on.
void bob_step(int count, u32 bases, u32 phase_at, int shift, u32 add) {
    // A period is 2,048 phase units, so adding 8 a frame takes 256 frames and adding 32 takes 64.
    // The 16-bit wrap falls on a whole period and causes no jump.
    const u32 phase = cs_r16(phase_at);
    cs_bob(count, bases, phase, 540, shift);
    cs_w16(phase_at, phase + add);
}

// Scene 4's two movers: objects 1 and 2 rise along their cartridge curves one after the other.
void scene4_motion(void) {
    u32 a = cs_r16(0xFF0BA2), m = cs_r16(0xFF0BA4);
    // Both counters reach the same curve, 0x27A48 + 160 and 0x2791C + 460 being 0x27AE8, half a
    // period into the motion table. They stop a quarter period later, at 672 and 972, and hold
    // that height. Object 2 starts 300 units, or 15 frames, after object 1.
    if (a > 159) {
        const s32 v = cs_s16(gs_bus_w(0x27A48 + a));
        cs_w16(CS_OBJECTS + CS_OBJECT_BYTES + 2, u32((((v * 64) >> 16) + 216)) & 0xFF);
    }
    a = a + 20 < 672 ? a + 20 : 672;
    // The equality test needs the counter to move in 20s from a multiple of 20. It matches once,
    // in the frame where object 1 first moves.
    if (a == 180) gs_sound(0x3D);
    if (m > 459) {
        const s32 u = cs_s16(gs_bus_w(0x2791C + m));
        cs_w16(CS_OBJECTS + 2 * CS_OBJECT_BYTES + 2, u32(((u * 64) >> 16) + 248));
        if (m == 460) gs_sound(0x3D);
        m = m + 20 < 972 ? m + 20 : 972;
    } else {
        m += 20;
    }
    cs_w16(0xFF0BA2, a);
    cs_w16(0xFF0BA4, m);
}

// Drawing comes before motion, so a position worked out here is seen in the next frame.
void scene_frame(int n) {
    if (n == 0) gs_vram_w(0xFC02, cs_r16(0xFF0BB4));
    cs_draw_objects(k_scenes[n].count);
    switch (n) {
    case 0: {
        // Plane B's scroll runs -160 to -1: the background moves a dot a frame over its repeat.
        const s32 sc = cs_s16(cs_r16(0xFF0BB4));
        // From -1 the scroll goes to -160, which looks the same as 0 because the background
        // repeats every 160 dots. A start from 0 goes to -159, also one dot on.
        cs_w16(0xFF0BB4, u32(sc + 1 >= 0 ? sc - 159 : sc + 1));
        bob_step(4, 0x246B0, 0xFF0BB6, 5, 8);
        break;
    }
    case 1: bob_step(3, 0x2429E, 0xFF0BA2, 2, 32); break;
    case 3: scene4_motion(); break;
    case 4: bob_step(4, 0x23906, 0xFF0BB4, 4, 8); break;
    default: break;
    }
    cs_frame_end();
}

// One scene; 1 when Start ended the story.
int play_scene(int n) {
    // Taken before loading, so the time spent loading counts towards the scene's minimum wait.
    const s32 f0 = g_pel_cutscene->frames;
    gs_clear_vars();
    gs_reset_screen();
    gs_sprites_init();
    scene_load(n);
    cs_wait_since(f0, k_scenes[n].wait);
    cs_w16(STORY_COUNT, 900);
    // Two frames send the sprite list to VRAM before the palette fades in; the fade does not call
    // scene_frame.
    for (int i = 0; i < 2; i++) {
        gs_vsync();
        scene_frame(n);
    }
    gs_pal_fade_in();
    if (n == 0) gs_sound(0x11); // the story music
    while (!cs_stopped()) {
        gs_vsync();
        scene_frame(n);
        // The count also tells how the scene ended: running out leaves 0, B or C sets 0 to go on
        // to the next scene, and Start sets 1 to end the story.
        const u32 was = cs_r16(STORY_COUNT);
        cs_w16(STORY_COUNT, was - 1);
        if (was == 1) break;
        const u32 pad =
            pel_ram_r8(&g_pel_cutscene->ram, GS_PAD); // active low; Start before B and C
        if (!(pad & 0x80)) {
            cs_w16(STORY_COUNT, 1);
            break;
        }
        if ((pad & 0x30) != 0x30) {
            cs_w16(STORY_COUNT, 0);
            break;
        }
    }
    gs_pal_fade_out();
    return cs_r16(STORY_COUNT) == 1;
}

} // namespace

// ---- the scene routines -----------------------------------------------------------------

void cs_list_full(void) {
    v3d_warn_once("pel-seq-list",
                  "pelmora cutscene: a cutscene's sprite list is full; the sprites past "
                  "its 80 entries are left out");
}

u32 cs_bus_b(u32 a) {
    const u32 w = gs_bus_w(a & ~1u);
    return a & 1 ? w & 0xFF : w >> 8;
}

// Bytes from ram to the end of the 64 KB work RAM, the limit for an unpack there: 0xFF70B2 gives
// 0x8F4E.
u32 cs_cap(u32 ram) {
    return 0x10000u - (ram & 0xFFFFu);
}

// The phase is a byte offset; the mask keeps it even and wraps it at 2,048.
s32 cs_sine(u32 phase) {
    return cs_s16(pel_r16(MOTION + (phase & 0x7FEu)));
}

// 0x200 bytes are a quarter period. Phases from 0x600 up read past the 1,024 words, so the
// cartridge data after them matters too.
s32 cs_cosine(u32 phase) {
    return cs_s16(pel_r16(MOTION + 0x200 + (phase & 0x7FEu)));
}

int cs_stopped(void) {
    return g_pel_cutscene->aborted != 0;
}

void cs_wait_since(s32 f0, s32 n) {
    while (g_pel_cutscene->frames - f0 < n && !cs_stopped()) gs_vsync();
}

void cs_load_font(u32 pal3) {
    gs_pal_load(3, pal3);
    gs_rnc1(FONT_BLOCK, CS_UNPACK, cs_cap(CS_UNPACK));
    // The block must be filled after the unpack, which writes over this RAM, and before the DMA
    // that sends all 32 patterns.
    pel_ram_fill(&g_pel_cutscene->ram, FONT_SOLID, 32, 0xFF);
    gs_dma(0x200, CS_UNPACK, 0xF000);
}

void cs_load_screen(u32 desc) {
    gs_pal_load(0, PAL_BASE + pel_r16(desc));
    gs_pal_load(1, PAL_BASE + pel_r16(desc + 2));
    gs_rnc1(pel_r32(desc + 4), CS_UNPACK, cs_cap(CS_UNPACK));
    // m is the map's size in bytes and so also where the patterns start; n is the patterns' size
    // in words. A non-zero word at 12 means two maps of m / 2 bytes, the second 0x2000 further on
    // in VRAM.
    const u32 m = pel_r16(desc + 8), n = pel_r16(desc + 10);
    const u32 map = pel_r16(desc + 14);
    cs_dma_chunked(n, CS_UNPACK + m, 0x0000);
    if (pel_r16(desc + 12) == 0) {
        gs_dma(m / 2, CS_UNPACK, map);
    } else {
        gs_dma(m / 4, CS_UNPACK, map);
        gs_dma(m / 4, CS_UNPACK + m / 2, map + 0x2000);
    }
}

void cs_dma_chunked(u32 words, u32 source, u32 vram) {
    while (words > 0 && !cs_stopped()) {
        // One piece follows each vsync: 7,000 words go as 3,200, 3,200 and 600. The fixed step
        // below is right because only the last piece can be shorter.
        const u32 n = words < CHUNK_WORDS ? words : CHUNK_WORDS;
        gs_vsync();
        gs_dma(n, source, vram);
        source += 2 * CHUNK_WORDS;
        vram += 2 * CHUNK_WORDS;
        words -= n;
    }
}

void cs_draw_text(u32 map, u32 text, u32 base) {
    // The text is a word holding the line count minus 1, then 40 bytes a line without terminators.
    // Map rows are 64 cells, hence 128 bytes.
    const u32 lines = gs_bus_w(text) + 1;
    for (u32 l = 0; l < lines; l++)
        for (u32 c = 0; c < 40; c++) {
            const u32 ch = cs_bus_b(text + 2 + 40 * l + c);
            cs_w16(map + 128 * l + 2 * c, ch == ' ' ? 0 : base + ((ch - 65) & 0xFF));
        }
}

u32 cs_list_add(u32 list, u32 y, u32 size_link, u32 pattern, u32 x) {
    if (list - CS_LIST >= 8u * CS_LIST_ENTRIES) {
        cs_list_full();
        return list;
    }
    cs_w16(list, y);
    cs_w16(list + 2, size_link);
    cs_w16(list + 4, pattern);
    cs_w16(list + 6, x);
    return list + 8;
}

void cs_list_close(u32 end) {
    // The last entry starts at end - 8 and its link is byte 3; link 0 ends the chain for the video
    // chip. The test keeps an empty list from writing in front of the buffer.
    if (end > CS_LIST) pel_ram_w8(&g_pel_cutscene->ram, end - 5, 0);
    gs_dma(320, CS_LIST, 0xF800);
}

u32 cs_draw_object(u32 record, u32 list, u32 *link) {
    u32 pos = cs_r16(record + 8);
    const u32 script = pel_ram_r32(&g_pel_cutscene->ram, record + 10);
    const u32 table = pel_ram_r32(&g_pel_cutscene->ram, record + 14);
    const u32 base = cs_r16(record + 4);
    int upload = 0;
    u32 w;
    // A timer is 0 for one frame in its period, and only then does the script advance and new art
    // get uploaded.
    if (cs_r16(CS_TIMERS + cs_r16(record + 6)) != 0) {
        w = gs_bus_w(script + pos);
    } else {
        const u32 pos0 = pos;
        pos = (pos + 2) & 0xFFFF;
        u32 steps = 0;
        // A word with bit 15 set is a jump back by the word after it: at position 8, a distance of
        // 8 returns to 0.
        while ((gs_bus_w(script + pos) & 0x8000) && steps < PIECES_STEP_BACKS) {
            const u32 back = gs_bus_w(script + pos + 2);
            pos = (pos - back) & 0xFFFF;
            steps++;
        }
        if (steps == PIECES_STEP_BACKS) {
            // Unlike the console, a script that steps back for ever keeps its frame.
            v3d_warn_once(
                "pel-seq-script",
                "pelmora cutscene: an animation script steps back without end; its frame stays");
            pos = pos0;
            w = gs_bus_w(script + pos);
        } else {
            w = gs_bus_w(script + pos);
            upload = 1;
        }
        cs_w16(record + 8, pos);
    }
    // The script word selects a long in the table, which is the frame's offset from the table's
    // start.
    const u32 f = table + bus_l(table + w);
    const u32 pieces = gs_bus_w(f) + 1;
    u32 x = cs_r16(record), y = cs_r16(record + 2), pattern = base;
    u32 at = f + 2;
    for (u32 i = 0; i < pieces; i++, at += 6) {
        // Unlike the console, pieces past the list's 80 entries are not appended.
        if (list - CS_LIST >= 8u * CS_LIST_ENTRIES) {
            cs_list_full();
            break;
        }
        const u32 xw = gs_bus_w(at);
        // Bit 0x800 is the horizontal flip, for which each piece has its own x step in the low
        // byte. x, y and pattern add up from piece to piece, so the order matters.
        const u32 xb = pattern & 0x800 ? xw & 0xFF : xw >> 8;
        x = (x + u32(s32(s8(u8(xb))))) & 0xFFFF;
        y = (y + gs_bus_w(at + 2)) & 0xFFFF;
        const u32 sp = gs_bus_w(at + 4);
        pattern = (pattern + (sp & 0xFF)) & 0xFFFF;
        list = cs_list_add(list, y, (sp & 0xFF00) | (*link & 0xFF), pattern, x);
        (*link)++;
    }
    // The two words before the frame give the art's signed offset from f and its length in words.
    // The mask drops the flag bits: base 0x2400 gives VRAM 0x8000.
    if (upload) gs_dma(gs_bus_w(f - 2), f + u32(cs_s16(gs_bus_w(f - 4))), (base * 32) & 0xFFE0);
    return list;
}

void cs_draw_objects(int count) {
    u32 list = CS_LIST, link = 1;
    for (int k = 0; k < count; k++)
        list = cs_draw_object(CS_OBJECTS + CS_OBJECT_BYTES * u32(k), list, &link);
    cs_list_close(list);
}

void cs_bob(int count, u32 bases, u32 phase, u32 step, int shift) {
    for (int k = 0; k < count; k++) {
        const u32 ph = (phase + u32(k) * step) & 0x7FE;
        // The shift sets the height of the swing: a sine of 0x4000 with shift 5 gives 8 dots.
        const s32 v = s32(u32(cs_sine(ph)) << shift) >> 16;
        cs_w16(CS_OBJECTS + CS_OBJECT_BYTES * u32(k) + 2, u32(v) + gs_bus_w(bases + 2 * u32(k)));
    }
}

void cs_timers_update(void) {
    static const u32 k_reload[8] = {1, 2, 3, 4, 5, 7, 9, 15};
    auto count = [](u32 at, u32 reload) {
        // Counting passes through 0 before reloading, so a reload of 1 gives a period of 2 frames
        // and 15 gives 16.
        const s32 v = cs_s16(cs_r16(at)) - 1;
        cs_w16(at, v < 0 ? reload : u32(v));
    };
    count(TIMER_B04, 31);
    count(TIMER_B06, 59);
    cs_w16(TIMER_SET, 1);
    for (u32 i = 0; i < 8; i++) count(T1 + 2 * i, k_reload[i]);
}

void cs_frame_end(void) {
    gs_joypad();
    cs_timers_update();
}

// ---- the story --------------------------------------------------------------------------

void pel_port_story(void) {
    if (gv_rd(GV_special_return) != 0 || gv_rd(GV_demo_mode) != 0) return;
    if (gv_rd(GV_progress_step) != 1 || platform_arg("act")) return;
    if (!new_game()) return;
    if (!cs_begin_in_game()) return;
    v3d_log("pelmora cutscene: the story");
    if (pel_music_of(1))
        command(0xE2);
    else if (cd_playing())
        cd_fade(22050);
    for (int n = 0; n < 5 && !cs_stopped(); n++)
        if (play_scene(n)) break;
    // Start and an abort come through here too, and gs_end closes what cs_begin_in_game opened.
    gs_sound(0xE1);
    for (int i = 0; i < 50 && !cs_stopped(); i++) gs_vsync();
    gs_sound(0xE2);
    gs_end();
}

int cs_begin_in_game(void) {
    return gs_begin(s_wait);
}

void pel_story_set_calls_for_test(const pel_story_calls *calls) {
    // The table is copied, so the caller's need not outlive the call; null entries fall back to
    // the real functions.
    s_calls = calls ? *calls : pel_story_calls{};
}

void pel_story_set_wait_for_test(void (*wait)(void)) {
    s_wait = wait ? wait : G_Sys_WaitFrame;
}
