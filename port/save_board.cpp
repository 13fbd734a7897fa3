// The save cards' board: the sound-test board art found in SPE VRAM while the title menu runs,
// grown to card size by quilting, and grown ahead of time over the title screens' frames.
#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"
#include "game/world/sprscript.h"
#include "port/quilt.h"
#include "port/save_draw.h"
#include "video/render.h"

#include <cstring>

namespace {

constexpr s32 ART_W = SAVE_BOARD_SRC_W;
constexpr s32 ART_ROWS_MAX = 255; // the entry's height is one byte
constexpr s32 ART_ROWS_MIN = 64;
constexpr u8 ART_CELLS = ART_W / 8;
constexpr int SCRIPT_LOOK = 5; // script words looked at for the art's place
constexpr u16 SCRIPT_ART = 3, SCRIPT_JUMP = 0;
constexpr u64 FRAME_BUDGET_US = 3999;
constexpr s32 STEP_ALL = 0x40000000;

enum : int { AHEAD_LOOKING, AHEAD_GROWING, AHEAD_GROWN, AHEAD_FINISHED };

// One look at the art: its pixels and its palette.
struct art_copy {
    s32 rows;
    u8 pixels[ART_W * ART_ROWS_MAX];
    u32 palette[256];
};

// Lives for the run: the grown flag, the ahead job and the copy kept from the last frame.
int s_board_grown;
quilt_job *s_ahead;
int s_ahead_state;
int s_kept_valid;
art_copy s_kept;
art_copy s_now;
art_copy s_grow;
u64 (*s_clock)(void) = platform_ticks_us;

// The art's place: its SPE VRAM offset, colour word and rows in use.
u32 s_st_vram;
u16 s_st_colr;
s32 s_st_h;

quilt_src source_of(const art_copy &a) {
    quilt_src s{};
    s.pixels = a.pixels;
    s.width = ART_W;
    s.height = a.rows;
    s.palette = a.palette;
    s.margin_l = 6, s.margin_r = 6, s.margin_t = 7, s.margin_b = 7;
    s.patch = 32, s.overlap = 10, s.tolerance = 15, s.repeat_penalty = 1;
    return s;
}

// The art's bytes and the palette of its colour-RAM bank, as 0x00RRGGBB.
void copy_art(art_copy *a) {
    a->rows = s_st_h;
    mem_read(a->pixels, MEM_SPE_VRAM + s_st_vram, u32(ART_W * s_st_h));
    const u32 bank = s_st_colr & 0x700u;
    for (u32 i = 0; i < 256; i++) {
        const u16 c = mem_r16(MEM_CRAM + 2 * (bank + i));
        const u32 r = (c & 0x1Fu) << 3, g = ((c >> 5) & 0x1Fu) << 3, b = ((c >> 10) & 0x1Fu) << 3;
        a->palette[i] = r << 16 | g << 8 | b;
    }
}

bool same_art(const art_copy &a, const art_copy &b) {
    return a.rows == b.rows && !std::memcmp(a.pixels, b.pixels, size_t(ART_W * a.rows)) &&
           !std::memcmp(a.palette, b.palette, sizeof a.palette);
}

void drop_ahead(void) {
    quilt_job_free(s_ahead);
    s_ahead = nullptr;
    s_kept_valid = 0;
}

} // namespace

int board_find(u32 *vram_offset, u16 *colour, s32 *rows) {
    const u32 image = GT_sprscript_area.addr;
    const u32 entry = image + (mem_r16(image + SPRSCRIPT_FILE_LIST3) & ~1u); // list 3's first
    u32 index = mem_r16(entry + SPRSCRIPT_ENTRY_PC);
    int at_art = 0;
    for (int n = 0; n < SCRIPT_LOOK; n++) {
        const u16 w = mem_r16(image + 2 * index);
        if (w == SCRIPT_ART) {
            at_art = 1;
            break;
        }
        index = w == SCRIPT_JUMP ? mem_r16(image + 2 * (index + 1)) : index + 1;
    }
    // The size word: width in 8-dot cells in its high byte, rows in its low byte.
    if (!at_art || mem_r8(entry + SPRSCRIPT_ENTRY_SIZE_WORD) != ART_CELLS) return 0;
    const u32 height = mem_r8(entry + SPRSCRIPT_ENTRY_SIZE_WORD + 1);
    const u32 offset = 16u * mem_r16(image + 2 * (index + 2));
    if (offset + u32(ART_W) * height > MEM_SPE_VRAM_SIZE) return 0;
    s32 used = 0;
    for (u32 r = 0; r < height; r++) {
        const u8 *row = mem_rptr(MEM_SPE_VRAM + offset + r * ART_W, ART_W);
        for (s32 x = 0; row && x < ART_W; x++)
            if (row[x]) {
                used = s32(r) + 1;
                break;
            }
    }
    if (used < ART_ROWS_MIN) return 0;
    s_st_vram = offset;
    s_st_colr = static_cast<u16>(mem_r16(entry + SPRSCRIPT_ENTRY_COLOUR) | 0x4000u);
    s_st_h = used;
    if (vram_offset) *vram_offset = offset;
    if (colour) *colour = s_st_colr;
    if (rows) *rows = used;
    return 1;
}

int save_board_grow(u8 *board, s32 width, s32 height, u16 *colour) {
    if (!board || !board_find(nullptr, colour, nullptr)) return 0;
    copy_art(&s_grow);
    const quilt_src src = source_of(s_grow);
    if (s_ahead && quilt_job_of(s_ahead, &src, width, height, SAVE_BOARD_SEED)) {
        while (!quilt_job_step(s_ahead, STEP_ALL)) {
        }
        const int ok = quilt_job_board(s_ahead, board);
        v3d_log("save slots: the cards' board %s ahead",
                s_ahead_state == AHEAD_GROWN ? "grown" : "partly grown");
        drop_ahead();
        s_ahead_state = AHEAD_FINISHED;
        return ok;
    }
    return quilt_board(&src, board, width, height, SAVE_BOARD_SEED);
}

void save_frame(void) {
    if (s_ahead_state == AHEAD_FINISHED) return;
    if (s_board_grown != 0 || render_act_view()) {
        drop_ahead();
        s_ahead_state = AHEAD_FINISHED;
        return;
    }
    if (s_ahead_state == AHEAD_LOOKING) {
        // The art must hold still over two frames (the menu may still be loading it).
        if (!board_find(nullptr, nullptr, nullptr)) {
            s_kept_valid = 0;
            return;
        }
        copy_art(&s_now);
        if (s_kept_valid && same_art(s_now, s_kept)) {
            const quilt_src src = source_of(s_now);
            s_ahead = quilt_job_begin(&src, SAVE_BOARD_GROW_W, SAVE_BOARD_GROW_H, SAVE_BOARD_SEED);
            s_ahead_state = s_ahead ? AHEAD_GROWING : AHEAD_FINISHED;
            s_kept_valid = 0;
        } else {
            std::memcpy(&s_kept, &s_now, sizeof s_kept);
            s_kept_valid = 1;
        }
        return;
    }
    if (s_ahead_state == AHEAD_GROWING) {
        const u64 t0 = s_clock();
        do {
            if (quilt_job_step(s_ahead, 1)) {
                s_ahead_state = AHEAD_GROWN;
                break;
            }
        } while (s_clock() - t0 <= FRAME_BUDGET_US);
    }
}

int save_board_grown(void) {
    return s_board_grown;
}
void save_board_set_grown(int grown) {
    s_board_grown = grown;
}
int save_board_ahead_state(void) {
    return s_ahead_state;
}

void save_board_set_clock_for_test(u64 (*now_us)(void)) {
    s_clock = now_us ? now_us : platform_ticks_us;
}

void save_board_reset_for_test(void) {
    drop_ahead();
    s_ahead_state = AHEAD_LOOKING;
    s_board_grown = 0;
    s_clock = platform_ticks_us;
}
