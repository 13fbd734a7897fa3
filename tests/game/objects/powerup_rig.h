// What the power-up and shield tests share: a world-kit image with the HUD, shield, star and
// shadow art sources placed, the transfer requests the frame filed, and the two-frame divider.
#pragma once

#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/objects/objects.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/player_rec.h"
#include "host/xlat.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <vector>

namespace powerup_rig {

constexpr u32 P = GT_player_rec.addr;
// The art sources, each in its own stretch of low work RAM.
constexpr u32 SHIELD_PLAIN_ART = 0x00240000u;
constexpr u32 SHIELD_HOMING_ART = 0x00244000u;
constexpr u32 SHIELD_FIRE_ART = 0x00248000u;
constexpr u32 STAR_ART = 0x0024C000u;
constexpr u32 STRIP_A = 0x0024D000u;
constexpr u32 STRIP_B = 0x0024F000u;
constexpr u32 DIGITS = 0x00251000u;
constexpr u32 SHADOW_SHAPES = 0x00252000u;
constexpr u32 SHADOW_PATTERNS = 0x00253000u;
constexpr u32 SHADOW_INDEX = 0x00254000u;
constexpr u32 ART_BUFFER = 0x00256000u;
constexpr u32 ART_BUFFER_CELL = 0x060A80E4u;
constexpr u32 DMA_TABLE_CELL = 0x060A80F0u;
constexpr u32 DIVIDER_2 = 0x0609809Cu;
constexpr u32 SOUND_1 = gt_at(GT_sound_request, 0);
constexpr u32 SOUND_2 = gt_at(GT_sound_request, 1);

// One filed transfer.
struct request {
    u16 words;
    u32 source;
    u16 dest;
    u32 flag;
    bool operator==(const request &o) const {
        return words == o.words && source == o.source && dest == o.dest && flag == o.flag;
    }
};
inline std::ostream &operator<<(std::ostream &os, const request &r) {
    return os << "{" << r.words << ", 0x" << std::hex << r.source << ", 0x" << r.dest << ", 0x"
              << r.flag << std::dec << "}";
}

// The requests in dma_request_table, in table order.
inline std::vector<request> requests(void) {
    std::vector<request> v;
    for (u32 k = 0; k < GT_dma_request_table.count; k++) {
        const u32 e = gt_at(GT_dma_request_table, k);
        if (mem_r16(e) == 0) continue;
        v.push_back({mem_r16(e), mem_r32(e + 2), mem_r16(e + 6), mem_r32(e + 8)});
    }
    return v;
}
inline void clear_requests(void) {
    mem_fill(GT_dma_request_table.addr, 0, GT_dma_request_table.count * GT_dma_request_table.size);
}
// The request filed for destination dest, or one of 0 words.
inline request request_for(u16 dest) {
    for (const request &r : requests())
        if (r.dest == dest) return r;
    return {0, 0, 0, 0};
}

inline void divider(int on) {
    mem_w16(DIVIDER_2, static_cast<u16>(on));
}

// A fresh image: the sources' pointer longs, an empty request table, the HUD counters shown as
// they are (nothing redraws until a test changes one), no item and no shield.
inline void reset(void) {
    wk_reset();
    mem_w32(DMA_TABLE_CELL, GT_dma_request_table.addr);
    clear_requests();
    gv_wr(GV_shield_art_plain_ptr, SHIELD_PLAIN_ART);
    gv_wr(GV_shield_art_homing_ptr, SHIELD_HOMING_ART);
    gv_wr(GV_shield_art_fire_ptr, SHIELD_FIRE_ART);
    gv_wr(GV_star_art_ptr, STAR_ART);
    gv_wr(GV_hud_strip_a_ptr, STRIP_A);
    gv_wr(GV_hud_strip_b_ptr, STRIP_B);
    gv_wr(GV_digit_font_ptr, DIGITS);
    gv_wr(GV_shadow_shape_ptr, SHADOW_SHAPES);
    gv_wr(GV_shadow_pattern_ptr, SHADOW_PATTERNS);
    gv_wr(GV_shadow_index_ptr, SHADOW_INDEX);
    mem_w32(ART_BUFFER_CELL, ART_BUFFER);
    mem_fill(P, 0, PLAYER_REC_SIZE);
    gv_wr(GV_lives, 3);
    gv_wr(GV_lives_shown, 3);
    gv_wr(GV_ring_count_bcd, 0);
    gv_wr(GV_ring_count_shown, 0);
    gv_wr(GV_ring_count, 0);
    gv_wr(GV_shadow_frame_shown, 0);
    gv_wr(GV_shield, 0);
    gv_wr(GV_shield_anim, 0x8000);
    gv_wr(GV_item_request, 0);
    gv_wr(GV_item_pending, 0);
    gv_wr(GV_item_delay, 0);
    gv_wr(GV_music_countdown, 77);
    mem_w16(SOUND_1, 0);
    mem_w16(SOUND_2, 0);
    gv_wr(GV_forced_input_frames, 0);
    divider(0);
}

inline void teardown(void) {
    port_calls_reset_for_test();
    frame_reset_for_test();
    xlat_reset_for_test();
}

} // namespace powerup_rig
