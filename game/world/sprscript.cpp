// Sprite scripts: small per-sprite programs installed from a script file, stepped once a frame
// and drawn as normal-sprite commands after the sprite table's.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/world/world_local.h"
#include "game/records/gvars.h"
#include "host/log.h"
#include "game/world/sprscript.h"
#include "video/spe.h"

namespace {

constexpr u32 AREA_BYTES = GT_sprscript_area.count * GT_sprscript_area.size; // up to the signals
constexpr u32 WORD_MASK = 0x3FFFu;
constexpr u32 ENTRY_BYTES = SPRSCRIPT_ENTRY_SIZE;
constexpr u32 LIST_MAX = SPRSCRIPT_LIST_MAX;
constexpr u32 CLEAR_WORDS = 17;
constexpr u32 ART_PAIRS_MAX = 0x10000u;
// Words fetched for one entry in one frame before its turn is ended by force, and for one walk
// of a list before the rest of the list waits for the next frame: the words of the whole area.
constexpr u32 FETCH_BOUND = 16384;
constexpr u32 WALK_BOUND = AREA_BYTES / 2;

constexpr u16 FINAL_STAGE = 0x008A;
constexpr u16 CTRL = 0x0C00;
constexpr u16 CTRL_MIRROR = 0x0010;
constexpr u16 PMOD = 0x08A0;
constexpr u16 COLR_SET = 0x4000;
constexpr u16 FRAME_NONE = 0;
constexpr u16 FRAME_BLANK = 6;
constexpr u32 SOUND_CELL = 6;

// Entry fields.
constexpr u32 E_X = SPRSCRIPT_ENTRY_X, E_Y = SPRSCRIPT_ENTRY_Y, E_PC = SPRSCRIPT_ENTRY_PC;
constexpr u32 E_FLAGS_LO = SPRSCRIPT_ENTRY_FLAGS + 1, E_SKIP = SPRSCRIPT_ENTRY_SKIP;
constexpr u32 E_COND = SPRSCRIPT_ENTRY_COND, E_COLR = SPRSCRIPT_ENTRY_COLOUR;
constexpr u32 E_W = SPRSCRIPT_ENTRY_WIDTH, E_H = SPRSCRIPT_ENTRY_HEIGHT;
constexpr u32 E_SIZE = SPRSCRIPT_ENTRY_SIZE_WORD, E_DELAY = SPRSCRIPT_ENTRY_DELAY;
constexpr u32 E_RELOAD = SPRSCRIPT_ENTRY_RELOAD, E_FRAME = SPRSCRIPT_ENTRY_FRAME;
constexpr u32 E_LEFT = SPRSCRIPT_ENTRY_BOX, E_TOP = E_LEFT + 2, E_RIGHT = E_LEFT + 4;
constexpr u32 E_BOTTOM = E_LEFT + 6;

constexpr u32 PLAYER_X = GT_player_rec.addr + 8;  // integer word
constexpr u32 PLAYER_Y = GT_player_rec.addr + 16; // long, integer part in its high word
constexpr u32 PLAYER_GATE = GT_player_rec.addr + 70;

// Bytes of the installed script part (the whole area until a file is loaded).
u32 s_script_bytes = AREA_BYTES;
// The work done since start, for tests that count a frame's.
sprscript_work s_work;

u16 word_at(u32 pc) {
    return mem_r16(GT_sprscript_area.addr + 2 * (pc & WORD_MASK));
}

u16 fetch(u32 entry, int skip_rule) {
    s_work.words++;
    const u16 pc = mem_r16(entry + E_PC);
    const u16 w = word_at(pc);
    u16 next = static_cast<u16>(pc + 1);
    if (skip_rule && mem_r8(entry + E_SKIP) && (w & 0x8000u)) next = static_cast<u16>(next + 1);
    mem_w16(entry + E_PC, next);
    return w;
}

void pc_add(u32 entry, int d) {
    mem_w16(entry + E_PC, static_cast<u16>(mem_r16(entry + E_PC) + d));
}

s32 signal(u32 k) {
    return mem_rs32(gt_at(GT_sprscript_signals, k));
}
void set_signal(u32 k, s32 v) {
    mem_w32(gt_at(GT_sprscript_signals, k), static_cast<u32>(v));
}

struct view {
    s32 cx, cy, px, py, extra;
    int final_stage, region;
};

int in_view(const view &v, s32 ex, s32 ey, s32 w, s32 h, int strict) {
    const s32 e = v.extra;
    if (strict) return ex + w > -e && ex <= 319 + e && ey + h > 0 && ey <= 223;
    return ex + w >= -e && ex <= 319 + e && ey + h >= 0 && ey <= 223;
}

// One entry's turn, fetching at most bound words; s is the list's signal number. Returns the
// words fetched.
u32 run_entry(u32 entry, const view &v, u32 &s, u32 bound) {
    const s32 ex = (mem_r16(entry + E_X) >> 3) - v.cx;
    const s32 ey = (mem_r16(entry + E_Y) >> 3) - v.cy;
    const s32 w = mem_rs16(entry + E_W), h = mem_rs16(entry + E_H);
    if (!v.final_stage && !in_view(v, ex, ey, w, h, 0)) return 0;

    // Every word fetched this turn counts towards the bound.
    u32 fetched = 0;
    auto next = [&]() -> u16 {
        fetched++;
        return fetch(entry, 1);
    };
    auto arg = [&]() -> u16 {
        fetched++;
        return fetch(entry, 0);
    };

    const u8 d = mem_r8(entry + E_DELAY);
    mem_w8(entry + E_DELAY, static_cast<u8>(d - 1));
    u16 t_pc = mem_r16(entry + E_PC); // where the word being run was fetched
    u16 t;
    if (d == 0) {
        t = next();
        mem_w8(entry + E_DELAY, mem_r8(entry + E_RELOAD));
    } else {
        t = mem_r16(entry + E_FRAME);
        if (t == FRAME_NONE) t = next();
    }

    const u8 cond = mem_r8(entry + E_COND);
    int k = 0;
    if (cond != 0 && !((cond & 0x80u) && mem_r16(PLAYER_GATE) == 0)) {
        k = v.px >= mem_rs16(entry + E_LEFT) && v.px <= mem_rs16(entry + E_RIGHT) &&
            v.py >= mem_rs16(entry + E_TOP) && v.py <= mem_rs16(entry + E_BOTTOM);
    }

    u16 f; // the frame drawn, FRAME_BLANK for none
    for (;;) {
        if (fetched >= bound) {
            // Unlike the console, a program that never reaches a frame word ends its turn as a
            // hold once it has fetched the whole script space; the word not yet run is run
            // again next frame.
            if (bound >= FETCH_BOUND)
                v3d_warn_once("sprscript-loop", "sprite script at 0x%08X loops without a frame",
                              entry);
            mem_w16(entry + E_PC, t_pc);
            f = mem_r16(entry + E_FRAME);
            break;
        }
        if (t == 0) {
            mem_w16(entry + E_PC, arg());
        } else if (t == 1) {
            u8 c = static_cast<u8>(arg());
            if (c == 0) {
                const u16 r = gv_rd(GV_weather_rand_c);
                c = static_cast<u8>((mem_r8(gt_at(GT_random_table, r & 0x3FFFu)) & 0x3F) + 4);
                gv_wr(GV_weather_rand_c, static_cast<u16>(r + 1));
            }
            mem_w8(entry + E_DELAY, c);
        } else if (t == 2) {
            const u16 a = arg();
            if (!k) {
                if (a)
                    mem_w16(entry + E_PC, a);
                else
                    pc_add(entry, 2);
            }
        } else if (t == 3) {
            const u8 r = static_cast<u8>(arg());
            mem_w8(entry + E_RELOAD, r);
            mem_w8(entry + E_DELAY, static_cast<u8>(r - 1));
        } else if (t == 7 && v.region) {
            port_sound_request(arg());
        } else if (t == 4) {
            u16 a = arg();
            while (a > 7 && fetched < bound) a = arg();
            if (a > 7) continue; // bound reached: handled at the loop's head
            if (a == 0) {
                fetched++;
                const u16 pf = static_cast<u16>(G_SprScript_PlayerCellFrame(entry));
                if (v.region && pf != mem_r16(entry + E_FRAME)) port_sound_request(SOUND_CELL);
                s = 0;
                mem_w16(entry + E_FRAME, pf);
                f = pf;
            } else {
                s = a;
                if (signal(a) == 0) {
                    pc_add(entry, -2);
                } else {
                    if (a >= 5)
                        for (u32 j = 1; j <= 3; j++) set_signal(j, 0);
                    set_signal(a, -1);
                }
                f = mem_r16(entry + E_FRAME);
            }
            break;
        } else if (t == 5) {
            f = mem_r16(entry + E_FRAME);
            break;
        } else if (t == 6) {
            mem_w16(entry + E_FRAME, FRAME_BLANK);
            f = FRAME_BLANK;
            break;
        } else {
            mem_w16(entry + E_FRAME, t);
            f = t;
            break;
        }
        t_pc = mem_r16(entry + E_PC);
        t = next();
    }

    if (f == FRAME_BLANK || mem_r16(entry + E_FRAME) == FRAME_BLANK) return fetched;
    if (v.final_stage && !in_view(v, ex, ey, w, h, 1)) return fetched;
    const u16 ctrl = CTRL | ((mem_r8(entry + E_FLAGS_LO) & 0x10u) ? CTRL_MIRROR : 0);
    const u16 yo = static_cast<u16>(gv_rd(GV_sprscript_y_offset));
    if (!spe_list_sprite(ctrl, PMOD, mem_r16(entry + E_COLR) | COLR_SET, static_cast<u16>(2 * f),
                         mem_r16(entry + E_SIZE), ex + 4, ey + static_cast<s16>(yo)))
        v3d_warn_once("sprscript-full", "game: the command list is full for the sprite scripts");
    return fetched;
}

} // namespace

void G_SprScript_Load(u32 file) {
    // The file lies in one memory region: nothing of it lies past the region's end.
    const u32 room = cd_load_room_at(file);
    const u32 art = mem_r32(file + SPRSCRIPT_FILE_ART);
    u32 n = art - file;
    if (art < file || n > AREA_BYTES) {
        // Unlike the console, the script part is kept inside its area (up to the signals).
        v3d_warn_once("sprscript-size",
                      "sprite script file at 0x%08X: script part of %u bytes "
                      "does not fit (clipped)",
                      file, art - file);
        n = art < file ? 0 : AREA_BYTES;
    }
    if (n > room) n = room;
    G_Mem_Copy(GT_sprscript_area.addr, file, n);
    s_script_bytes = n;
    gv_wr(GV_sprscript_y_offset, 1);
    for (u32 i = 0, at = GT_sprscript_area.addr + 2 + (n & ~1u);
         i < CLEAR_WORDS && at < GT_sprscript_area.addr + AREA_BYTES; i++, at += 2)
        mem_w16(at, 0);

    u32 pair = file + mem_r16(file + SPRSCRIPT_FILE_ART_BLOCKS);
    u32 cursor = art;
    for (u32 i = 0; i < ART_PAIRS_MAX; i++, pair += 4) {
        const u32 index = mem_r16(pair), count = mem_r16(pair + 2);
        if (index == 0) return;
        s_work.pairs++;
        const u32 dst = 16 * index;
        u32 bytes = 16 * count;
        // Unlike the console, the block list and the art it walks stay inside the file's
        // memory region: what lies past it was never part of the file.
        if (pair + 4 - file > room || cursor < file || cursor - file > room ||
            bytes > room - (cursor - file)) {
            v3d_warn_once("sprscript-room",
                          "sprite script file at 0x%08X: its art runs past the %u bytes of its "
                          "memory region (the rest is not copied)",
                          file, room);
            return;
        }
        if (dst + bytes > SPE_VRAM_SIZE) {
            // Unlike the console, art is copied only as far as SPE VRAM reaches.
            v3d_warn_once("sprscript-art",
                          "sprite script art block %u runs past SPE VRAM "
                          "(clipped)",
                          index);
            bytes = dst < SPE_VRAM_SIZE ? SPE_VRAM_SIZE - dst : 0;
        }
        if (bytes) G_Mem_Copy(MEM_SPE_VRAM + dst, cursor, bytes);
        s_work.art_bytes += bytes;
        cursor += 16 * count;
    }
}

u16 G_SprScript_NextWord(u32 entry) {
    return fetch(entry, 1);
}

u16 G_SprScript_ReadArg(u32 entry) {
    return fetch(entry, 0);
}

s16 G_SprScript_PlayerCellFrame(u32 entry) {
    const u16 x = mem_r16(PLAYER_X), y = mem_r16(PLAYER_Y);
    const s8 g = mem_rs8(gt_at(GT_player_cell_frames, 4 * ((y >> 3) & 3) + ((x >> 3) & 3)));
    const s32 step = ((gv_rd(GV_map_layout) & 0xF0u) >> 4) == 5 ? 128 : 160;
    const u16 w = fetch(entry, 1);
    return static_cast<s16>(static_cast<u16>(w + static_cast<u16>(g * step)));
}

void G_SprScript_RunList(u32 list) {
    if (list != 2 && list != 3 && list != 5) return;
    view v{};
    if (list != 5) {
        v.cx = gv_rd(GV_plane_scroll_x) >> 11;
        v.cy = gv_rd(GV_plane_scroll_y) >> 11;
    }
    v.px = mem_r16(PLAYER_X) >> 3;
    v.py = mem_r16(PLAYER_Y) >> 3;
    v.extra = port_wide_extra();
    v.final_stage = gv_rd(GV_map_layout) == FINAL_STAGE;
    v.region = port_region() != 0;
    u32 s = 0;

    const u32 start = word_at(list) & ~1u;
    u32 left = WALK_BOUND;
    for (u32 i = 0, at = start; i < LIST_MAX; i++, at += ENTRY_BYTES) {
        if (at + ENTRY_BYTES > s_script_bytes) {
            // Unlike the console, a list is walked only inside the installed script part.
            v3d_warn_once("sprscript-list", "sprite script list %u runs past its script part",
                          list);
            break;
        }
        const u32 entry = GT_sprscript_area.addr + at;
        if (mem_r16(entry) == 0) break;
        if (left == 0) {
            // Unlike the console, one walk of a list fetches no more words than the whole
            // script area holds: the entries after that wait for the next frame.
            v3d_warn_once("sprscript-walk",
                          "sprite script list %u fetched %u words in one frame; the rest of it "
                          "waits",
                          list, WALK_BOUND);
            break;
        }
        const u32 used = run_entry(entry, v, s, left < FETCH_BOUND ? left : FETCH_BOUND);
        left = used < left ? left - used : 0;
    }
    if (signal(s) < 0) set_signal(s, 0);
}

void G_SprScript_DrawList2(void) {
    G_SprScript_RunList(2);
}

void G_SprScript_DrawList3(void) {
    G_SprScript_RunList(3);
}

sprscript_work sprscript_work_for_test(void) {
    return s_work;
}
