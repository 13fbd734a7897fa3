// The hero's frame art: a stream of command bytes, each writing a run of words (literal
// words, a repeated two-word pattern, or zeros) into the art buffer.
#include "game/world/world.h"

#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/regs.h"

namespace {

constexpr u32 CELL_FRAME = 0x060A80A8u;  // low word: the frame offset F; on return R - 4's word
constexpr u32 CELL_SOURCE = 0x06097990u; // 0 on return
constexpr u32 CELL_SIZE = 0x06097994u;   // 0 on return
constexpr u32 CELL_AFTER = 0x06097998u;  // the address after the end byte
constexpr u32 CELL_BUFFER = 0x060A8088u; // the buffer address
constexpr u32 CELL_ENTRY = 0x060A8098u;  // the frame table entry's address
constexpr u32 CELL_DATA = 0x060A809Cu;   // the first data word's address
constexpr u32 ART_BUFFER_CELL = 0x060A80C0u;
constexpr u32 ART_BUFFER_BYTES = 0x600; // the shadow's work area follows

} // namespace

void G_Player_UnpackFrameArt(void) {
    const u32 table = gv_rd(GV_player_art_ptr);
    const u32 entry = table + static_cast<u32>(static_cast<s32>(reg_sw(CELL_FRAME)));
    const u32 e = mem_r32(entry);
    const u32 n_words = e >> 24;
    const u32 record = table + (e & 0x00FFFFFFu);
    const u16 back = mem_r16(record - 4);
    u32 k = record + static_cast<u32>(static_cast<s32>(static_cast<s16>(back)));
    const u32 k_end = k + 2 * n_words;
    u32 d = k_end;
    const u32 first_data = d;
    const u32 buffer = mem_r32(ART_BUFFER_CELL);
    u32 out = 0;
    // Unlike the console, the output stops at the frame's own unpacked length and at the
    // buffer's size, and the commands at their area's end: a stream without its end byte or
    // longer than its frame cannot write past the buffer.
    u32 limit = 2u * mem_r16(record - 2);
    if (limit > ART_BUFFER_BYTES) limit = ART_BUFFER_BYTES;
    bool clipped = false;
    auto put = [&](u16 w) {
        if (out + 2 <= limit)
            mem_w16(buffer + out, w);
        else
            clipped = true;
        out += 2;
    };
    bool ended = false;
    while (k < k_end) {
        const u32 n = mem_r8(k++) >> 1;
        if (n == 0) {
            ended = true;
            break;
        }
        if (n <= 40) {
            const u16 a = mem_r16(d), b = mem_r16(d + 2);
            d += 4;
            for (u32 i = 0; i < 41 - n; i++) {
                put(a);
                put(b);
            }
        } else if (n >= 42 && n <= 62) {
            for (u32 i = 0; i < 2 * (63 - n); i++) put(0);
        } else if (n >= 64) {
            for (u32 i = 0; i < 2 * (128 - n); i++) {
                put(mem_r16(d));
                d += 2;
            }
        }
    }
    if (!ended)
        v3d_warn_once("player_art_end", "hero frame art %04X has no end byte\n", reg_w(CELL_FRAME));
    if (clipped)
        v3d_warn_once("player_art_long", "hero frame art %04X is longer than its frame\n",
                      reg_w(CELL_FRAME));
    reg_set_l(CELL_SOURCE, 0);
    reg_set_l(CELL_SIZE, 0);
    reg_set_l(CELL_AFTER, k);
    reg_set_l(CELL_BUFFER, buffer);
    reg_set_l(CELL_DATA, first_data);
    reg_set_l(CELL_ENTRY, entry);
    reg_set_w(CELL_FRAME, back);
}
