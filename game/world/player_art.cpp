// The hero's frame art: a stream of command bytes, each writing a run of words (literal
// words, a repeated two-word pattern, or zeros) into the art buffer.
#include "game/world/world.h"

#include "game/records/gvars.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/regs.h"

namespace {

// reg_w(reg_cell_b(14)): the frame offset F; on return R - 4's word
// reg_cell(0): 0 on return
// reg_cell(1): 0 on return
// reg_cell(2): the address after the end byte
// reg_cell_b(6): the buffer address
// reg_cell_b(10): the frame table entry's address
// reg_cell_b(11): the first data word's address
constexpr u32 ART_BUFFER_BYTES = 0x600; // the shadow's work area follows

} // namespace

void G_Player_UnpackFrameArt(void) {
    const u32 table = gv_rd(GV_player_art_ptr);
    const u32 entry = table + static_cast<u32>(static_cast<s32>(reg_sw(reg_cell_b(14))));
    const u32 e = mem_r32(entry);
    const u32 n_words = e >> 24;
    const u32 record = table + (e & 0x00FFFFFFu);
    const u16 back = mem_r16(record - 4);
    u32 k = record + static_cast<u32>(static_cast<s32>(static_cast<s16>(back)));
    const u32 k_end = k + 2 * n_words;
    u32 d = k_end;
    const u32 first_data = d;
    const u32 buffer = mem_r32(GT_ptr_cells.addr);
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
        v3d_warn_once("player-art-end", "game: hero frame art %04X has no end byte",
                      reg_w(reg_cell_b(14)));
    if (clipped)
        v3d_warn_once("player-art-long", "game: hero frame art %04X is longer than its frame",
                      reg_w(reg_cell_b(14)));
    reg_set_l(reg_cell(0), 0);
    reg_set_l(reg_cell(1), 0);
    reg_set_l(reg_cell(2), k);
    reg_set_l(reg_cell_b(6), buffer);
    reg_set_l(reg_cell_b(11), first_data);
    reg_set_l(reg_cell_b(10), entry);
    reg_set_w(reg_cell_b(14), back);
}
