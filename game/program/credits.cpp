// The staff credits: seven still pages and the rolling credits, their sprites driven by the
// word scripts of the credits file, and the loader of the file's art.
#include "game/runtime/runtime.h"
#include "game/program/program.h"
#include "game/records/program_records.h"

#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "video/spe.h"

namespace {

// Texts of the program.
constexpr u32 STR_PANEL = 0x07000030u;   // "PANEL"
constexpr u32 STR_CREDVEL = 0x070003E0u; // "CREDVEL.PIC"
constexpr u32 STR_CREDIT = 0x070003ECu;  // "CREDIT.BIN"

constexpr u32 CREDITS_FILE = 0x00270000u;
constexpr u32 LOW_RAM_END = MEM_LWRAM + 0x00100000u;
constexpr u32 HEAD_BLOCKS = 8; // u16 offset of the block list

// Words 0, 1, 3, 4 and 5 are commands; 2 and all words above 5 are frame numbers. The commands 0,
// 1 and 3 are followed by one argument word.
constexpr u16 CMD_JUMP = 0, CMD_COUNTDOWN = 1, CMD_FRAME_2 = 2, CMD_RELOAD = 3, CMD_PAIRS = 4,
              CMD_KEEP = 5;
// Unlike the console, a record's step stops after this many command words (a jump to
// itself, or commands without a frame word, would otherwise never end).
constexpr u32 COMMANDS_PER_STEP = 256;

constexpr u16 SPRITE_CTRL = 0x0C00;
constexpr u16 SPRITE_DRAW_MODE = 0x08A0;
constexpr u16 SPRITE_COLOUR = 0x4000;
constexpr s32 SCREEN_W = 320, SCREEN_H = 224;
constexpr u32 FIXED_LISTS = 5; // lists from 5 on are fixed to the screen

constexpr u32 LIST_PAGES = 2, LIST_ROLL = 3;
// Vertical scroll positions, one for each still page; G_Credits_ShowPage sets the plane scroll to
// them.
constexpr s32 k_page_positions[7] = {369, 685, 987, 1289, 1581, 1873, 2165};
constexpr s32 ROLL_START = 2346;
constexpr u32 CREDITS_TRACK = 25;

int jp(void) {
    return port_region() == 2;
}

// Script positions are word indexes counted from the start of the credits data, not from the
// record.
u32 script_at(u32 word_index) {
    return gv_rd(GV_credits_base) + 2 * word_index;
}

// Returns the cursor as it was and stores it one further, so each word read from a script moves
// its record on by one.
u32 cursor_next(u32 rec) {
    const u16 c = mem_r16(rec + CREDITS_CURSOR);
    mem_w16(rec + CREDITS_CURSOR, static_cast<u16>(c + 1));
    return c;
}

} // namespace

// Copies the art blocks to sprite VRAM. The file's first long is the art's address, and the block
// list holds pairs of words, destination and length, both in units of 16 bytes: the pair 0x100,
// 0x20 copies 512 bytes to offset 4096. The art of successive blocks lies end to end.
void G_Credits_LoadSprites(u32 file) {
    gv_wr(GV_credits_base, CREDITS_FILE);
    gv_wr(GV_sprscript_y_offset, 1);
    u32 src = mem_r32(file);
    const u32 spe = gv_rd(GV_spe_vram);
    for (u32 at = file + mem_r16(file + HEAD_BLOCKS);; at += 4) {
        const u32 dst = mem_r16(at);
        // A destination of 0 ends the list, so no block can be placed at the very start of sprite
        // VRAM.
        if (dst == 0) break;
        u32 len = mem_r16(at + 2) * 16u;
        const u32 dst_off = dst * 16u;
        const u32 s = src & MEM_MASK;
        // Unlike the console, the copies are kept inside sprite VRAM and the walk stops at the
        // end of low work RAM, so a damaged list cannot write over the rest of memory.
        if ((at & MEM_MASK) + 4 > LOW_RAM_END || s < MEM_LWRAM || s >= LOW_RAM_END) {
            v3d_warn_once("credits-blocks", "game: the credits art list runs past low work RAM; "
                                            "the rest is not copied");
            break;
        }
        u32 n = len;
        if (n > LOW_RAM_END - s) n = LOW_RAM_END - s;
        if (dst_off >= MEM_SPE_VRAM_SIZE)
            n = 0;
        else if (n > MEM_SPE_VRAM_SIZE - dst_off)
            n = MEM_SPE_VRAM_SIZE - dst_off;
        if (n != len)
            v3d_warn_once("credits-clip", "game: a credits art block reaches past sprite VRAM or "
                                          "low work RAM; cut there");
        if (n) G_Mem_Copy(spe + dst_off, src, n);
        // Moves on by the full length even when the copy was cut, so the next block still finds
        // its own art.
        src += len;
    }
}

u32 G_Credits_NextScriptWord(u32 record) {
    const u16 w = mem_r16(script_at(cursor_next(record)));
    // For a record that moves, a word with its top bit set is followed by a word of two signed
    // bytes, x then y, in 1/8 dots: 0x08F8 moves it one dot right and one up. The top bit stays in
    // the returned word, which therefore counts as a frame number.
    if (mem_r8(record + CREDITS_MOVES) && (w & 0x8000)) {
        const u16 move = mem_r16(script_at(cursor_next(record)));
        mem_w16(record + CREDITS_X,
                static_cast<u16>(mem_r16(record + CREDITS_X) + static_cast<s8>(move >> 8)));
        mem_w16(record + CREDITS_Y,
                static_cast<u16>(mem_r16(record + CREDITS_Y) + static_cast<s8>(move & 0xFF)));
    }
    return w;
}

// Arguments bypass G_Credits_NextScriptWord, so a set top bit in one is never taken for a move.
s32 G_Credits_ReadScriptArg(u32 record) {
    return mem_rs16(script_at(cursor_next(record)));
}

void G_Credits_DrawSprites(u32 list) {
    const u32 base = gv_rd(GV_credits_base);
    const s32 sx = list < FIXED_LISTS ? gv_rd(GV_plane_scroll_x) : 0;
    const s32 sy = list < FIXED_LISTS ? gv_rd(GV_plane_scroll_y) : 0;
    const s32 off = mem_rs16(base + 2 * list) / 2 * 2; // an odd offset rounds toward zero
    const s32 y_add = static_cast<s16>(gv_rd(GV_sprscript_y_offset) & 0xFFFF);
    // A record whose X is 0 ends the list.
    for (u32 rec = base + static_cast<u32>(off); mem_r16(rec + CREDITS_X) != 0;
         rec += CREDITS_RECORD_SIZE) {
        const s32 x = (mem_r16(rec + CREDITS_X) >> 3) - sx;
        const s32 y = (mem_r16(rec + CREDITS_Y) >> 3) - sy;
        // A record outside the screen is skipped before its countdown is touched, so its script
        // stands still until it comes into view.
        if (x + mem_rs16(rec + CREDITS_CULL_W) < 0 || x >= SCREEN_W) continue;
        if (y + mem_rs16(rec + CREDITS_CULL_H) < 0 || y >= SCREEN_H) continue;

        const u8 count = mem_r8(rec + CREDITS_COUNTDOWN);
        mem_w8(rec + CREDITS_COUNTDOWN, static_cast<u8>(count - 1));
        u16 w;
        if (count == 0) {
            w = static_cast<u16>(G_Credits_NextScriptWord(rec));
            // A reload value of 3 shows a frame for four draws: the one that fetches it, then
            // those that find 3, 2 and 1 in the countdown. The one that finds 0 fetches the next
            // word.
            mem_w8(rec + CREDITS_COUNTDOWN, mem_r8(rec + CREDITS_RELOAD));
        } else {
            w = mem_r16(rec + CREDITS_FRAME);
            // Frame 0 means the record has none yet, so a word is fetched at once, whatever the
            // countdown says.
            if (w == 0) w = static_cast<u16>(G_Credits_NextScriptWord(rec));
        }
        u32 commands = 0;
        for (;;) {
            if (w > CMD_KEEP || w == CMD_FRAME_2) {
                mem_w16(rec + CREDITS_FRAME, w);
                break;
            }
            // The command word 4 reads argument pairs for ever on the console; here the record
            // stops its script for the frame, keeping its frame, like the command word 5.
            if (w == CMD_KEEP || w == CMD_PAIRS) break;
            if (commands++ == COMMANDS_PER_STEP) {
                v3d_warn_once("credits-script", "game: a credits script runs commands without "
                                                "a frame; its record keeps its frame");
                break;
            }
            if (w == CMD_JUMP) {
                mem_w16(rec + CREDITS_CURSOR, static_cast<u16>(G_Credits_ReadScriptArg(rec)));
            } else if (w == CMD_COUNTDOWN) {
                const u8 n = static_cast<u8>(G_Credits_ReadScriptArg(rec));
                if (n) {
                    mem_w8(rec + CREDITS_COUNTDOWN, n);
                } else {
                    const u16 ri = gv_rd(GV_weather_rand_c);
                    // Zero asks for a random wait: the low six bits of a table byte plus 4 give 4
                    // to 67. The index is masked to the table's 16384 bytes and stepped for the
                    // next use.
                    const u8 r = mem_r8(GT_random_table.addr + (ri & 0x3FFF));
                    mem_w8(rec + CREDITS_COUNTDOWN, static_cast<u8>((r & 0x3F) + 4));
                    gv_wr(GV_weather_rand_c, static_cast<u16>(ri + 1));
                }
            } else if (w == CMD_RELOAD) {
                const u8 n = static_cast<u8>(G_Credits_ReadScriptArg(rec));
                mem_w8(rec + CREDITS_RELOAD, n);
                // One less than the reload value, as the present draw already counts: with 4 the
                // frame fetched next shows for this draw and three more.
                mem_w8(rec + CREDITS_COUNTDOWN, static_cast<u8>(n - 1));
            }
            w = static_cast<u16>(G_Credits_NextScriptWord(rec));
        }
        const u16 frame = mem_r16(rec + CREDITS_FRAME);
        // Doubling the frame and cutting it to 16 bits drops the move bit: 0x8123 becomes 0x0246,
        // the same as 0x0123.
        spe_list_sprite(
            static_cast<u16>(mem_r16(rec + CREDITS_CONTROL) | SPRITE_CTRL), SPRITE_DRAW_MODE,
            static_cast<u16>(mem_r16(rec + CREDITS_COLOUR) | SPRITE_COLOUR),
            static_cast<u16>(frame * 2), mem_r16(rec + CREDITS_SIZE_WORD), x + 4, y + y_add);
    }
}

// Builds the page's sprites before fading in and leaves the screen black at the end, so the next
// page can be set up unseen.
void G_Credits_ShowPage(s32 position) {
    gv_wr(GV_spe_cmd_count, 2);
    gv_wr(GV_plane_scroll_y, position);
    G_Credits_DrawSprites(LIST_PAGES);
    G_Spe_EndCommandList();
    G_Fade_InFromBlack(4096);
    const u32 region = static_cast<u32>(port_region());
    sys_wait_frames(region == 1 ? 221 : region == 2 ? 352 : 335);
    G_Fade_OutToBlack(4096);
    sys_wait_frames(region == 0 ? 50 : 20);
}

void G_Credits_ScrollFrame(void) {
    gv_wr(GV_spe_cmd_count, 2);
    G_Pic_Show0();
    G_Credits_DrawSprites(LIST_ROLL);
    G_Spe_EndCommandList();
    // One step of the roll lasts at least three displayed frames, and G_StaffCredits scrolls by
    // one for each step.
    sys_wait_frames(3);
}

void G_StaffCredits(void) {
    G_Pic_Load0(STR_CREDVEL);
    G_Cd_LoadFile(STR_PANEL, STR_CREDIT, CREDITS_FILE);
    // Needs the file in memory already, and must come before any drawing, because it sets the base
    // address that the scripts and lists are read from.
    G_Credits_LoadSprites(CREDITS_FILE);
    G_Cd_PlayTrackOnce(CREDITS_TRACK, 0);

    gv_wr(GV_plane_scroll_x, 200);
    for (s32 y : k_page_positions) {
        G_Credits_ShowPage(y);
        // Only region 2 leaves the credits early on a soft reset; the others play them to the end.
        if (jp() && gv_rd(GV_soft_reset)) return;
    }

    // The last page ended faded to black, so the screen is brought back before the roll starts.
    G_Fade_InFromBlack(4096);
    gv_wr(GV_plane_scroll_x, 180);
    const s32 end = port_credits_roll(port_region() == 0 ? 5134 : 4699);
    gv_wr(GV_plane_scroll_y, ROLL_START);
    // The end position is still drawn: from 2346 to an end of 4699 there are 2354 steps.
    while (gv_rd(GV_plane_scroll_y) <= end) {
        G_Credits_ScrollFrame();
        if (jp() && gv_rd(GV_soft_reset)) return;
        gv_wr(GV_plane_scroll_y, gv_rd(GV_plane_scroll_y) + 1);
    }
}
