// A rig for the enemies' handlers: the kit's fresh image with the sine table in place, the
// destructions and the charger's walk replaced in the game's table by fakes that log the slot
// they ran for, shot templates, and one frame of a handler with chosen dividers and tick.
#pragma once

#include "game/runtime/port_calls.h"
#include "game/program/xlat_table.h"
#include "game/objects/objects.h"
#include "game/world/world.h"
#include "host/frame.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_slot.h"
#include "game/objects/sprobj.h"
#include "host/xlat.h"
#include "tests/support/world_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace enemy_rig {

inline constexpr u32 ADDR_DESTROY = 0x06043C48u;
inline constexpr u32 ADDR_DESTROY2 = 0x06043CD8u;
inline constexpr u32 ADDR_CHARGER_HIT = 0x060414E8u;
inline constexpr u32 CUR = 0x060A8070u;
inline constexpr u32 CELL_RECORD = 0x060A809Cu;
inline constexpr u32 CELL_NEW = 0x060A8074u;
inline constexpr u32 TICK = 0x06097996u;
inline constexpr u32 TEMPLATES = 0x00230000u; // test templates, 18 bytes each
inline constexpr u32 DATA = 0x00231000u;      // fire and fragment tables

// A call of a faked routine: which one and the current slot then.
struct call {
    std::string what;
    u32 slot;
    bool operator==(const call &) const = default;
};
inline std::vector<call> &log() {
    static std::vector<call> l;
    return l;
}
inline std::vector<xlat_entry> &table() {
    static std::vector<xlat_entry> t;
    return t;
}
inline void fake_destroy(void) {
    log().push_back({"destroy", mem_r32(CUR)});
    // The explosion's own sound, so a later request can be seen replacing it.
    mem_w16(GT_sound_request.addr, 0x3D);
}
inline void fake_destroy2(void) {
    log().push_back({"destroy2", mem_r32(CUR)});
    mem_w16(GT_sound_request.addr, 0x3D);
}
inline void fake_charger_hit(void) {
    log().push_back({"charger_hit", mem_r32(CUR)});
}

// A template that the spawn copies: word 0 its index (as the extents), the rest zero.
inline void set_template(u32 k) {
    const u32 t = TEMPLATES + 32 * k;
    mem_fill(t, 0, SPROBJ_TEMPLATE_SIZE);
    mem_w16(t, static_cast<u16>(0x0100 + k));
    mem_w32(gt_at(GT_sprobj_template_ptrs, k), t);
}

class EnemyRig : public ::testing::Test {
  public:
    void SetUp() override {
        wk_reset();
        log().clear();
        gv_wr(GV_sine_table_ptr, WK_SINE);
        table().assign(g_xlat_game_table, g_xlat_game_table + g_xlat_game_table_count);
        for (xlat_entry &e : table()) {
            if (e.addr == ADDR_DESTROY) e = {ADDR_DESTROY, fake_destroy, nullptr};
            if (e.addr == ADDR_DESTROY2) e = {ADDR_DESTROY2, fake_destroy2, nullptr};
            if (e.addr == ADDR_CHARGER_HIT) e = {ADDR_CHARGER_HIT, fake_charger_hit, nullptr};
        }
        xlat_set_table(table().data(), static_cast<u32>(table().size()));
        for (u32 k = 0; k < GT_sprobj_template_ptrs.count; k++) set_template(k);
        gv_wr(GV_sprobj_cursor, 0);
    }
    void TearDown() override {
        xlat_install_game_table();
        port_calls_reset_for_test();
        frame_reset_for_test();
        xlat_reset_for_test();
    }
    // Slot k as the current object of type code (forty frames); its address.
    static u32 current(u16 code, wk_obj o = {}, u32 k = 5) {
        wk_desc d;
        d.frames.assign(40, wk_frame{});
        o.type = code;
        const u32 desc = wk_type(code, d);
        const u32 s = wk_slot(k, o);
        mem_w32(s + OBJ_SLOT_DESC, desc);
        mem_w16(s + OBJ_SLOT_SCREEN_X, 0x100);
        mem_w32(CUR, s);
        return s;
    }
    // One frame of fn with the divider words of period 2, 8 and 32 and the tick word.
    static void frame(void (*fn)(void), int tick, int div2 = 1, int div8 = 1, int div32 = 1) {
        mem_w16(gt_at(GT_frame_dividers, 1), static_cast<u16>(div2));
        mem_w16(gt_at(GT_frame_dividers, 6), static_cast<u16>(div8));
        mem_w16(gt_at(GT_frame_dividers, 9), static_cast<u16>(div32));
        mem_w16(TICK, static_cast<u16>(tick));
        reg_set_l(reg_cell_b(7), GT_vdp_dma_queue.addr);
        gv_wr(GV_vdp_queue_offset, 0);
        gv_wr(GV_dma_words_queued, 0);
        mem_w16(GT_sound_request.addr, 0);
        fn();
    }
    // The sprite objects live now (X word non-zero), in slot order.
    static std::vector<u32> live_sprobjs(void) {
        std::vector<u32> out;
        for (u32 k = 0; k < SPROBJ_COUNT; k++) {
            const u32 p = GT_sprobj.addr + SPROBJ_SIZE * k;
            if (mem_r16(p + SPROBJ_X) != 0) out.push_back(p);
        }
        return out;
    }
};

} // namespace enemy_rig
