// The vertical-blank latch of the staged background state, the sprite framebuffer change
// handshake of the display library, and the end of the game's frame.
#include "video/render_local.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"

#include <cstddef>
#include <cstring>

namespace {

// Copies the staged fields [first, last] (by their offsets in the live record) into g_rlive.
void latch_range(size_t first, size_t end) {
    // The staged record binds as a bge_live, so one offset names the same field in both records.
    const bge_live &k = g_rklib;
    std::memcpy(reinterpret_cast<u8 *>(&g_rlive) + first, reinterpret_cast<const u8 *>(&k) + first,
                end - first);
}

// Expands to two arguments, the start of a and one past the end of b. Fields declared between them
// are copied too, so reordering bge_live changes what a group latches.
#define LIVE_RANGE(a, b) offsetof(bge_live, a), offsetof(bge_live, b) + sizeof(bge_live::b)

void write_reg(u32 off, u32 v) {
    mem_w16(MEM_BGE_REGS + off, static_cast<u16>(v));
}

// Clearing change_requested is what ends the waiting loop in SCL_DisplayFrame.
void acknowledge(void) {
    g_rklib.pending_change = 0;
    g_rklib.change_requested = 0;
}

} // namespace

void SCL_VblankStart(void) {
    bge_klib &k = g_rklib;
    // In mode 1 the staged state waits for the blank that completes the interval: with interval 2
    // the first blank returns here and the second latches. SCL_VblankEnd restarts the count.
    if (k.change_mode == 1) {
        k.blank_count++;
        if (k.blank_count < k.interval) return;
    }
    if (k.latch == 1) {
        latch_range(LIVE_RANGE(width, back_per_line));
        k.latch = 0;
    }
    if (k.groups & BGE_GRP_SPRITE_CTRL) {
        latch_range(LIVE_RANGE(sprite_type, shadow_enable));
        u32 sp = 0;
        // Two bits per entry, entry 0 lowest: 1, 2, 3, 0, 0 packs to 1 + 8 + 48 = 0x39.
        for (int i = 0; i < 5; i++) sp |= u32(k.special_prio[i] & 3) << (2 * i);
        write_reg(BGE_REG_SPECIAL_PRIO, sp);
    }
    if (k.groups & BGE_GRP_SPRITE_PRIO) latch_range(LIVE_RANGE(sprite_prio, sprite_prio));
    if (k.groups & BGE_GRP_SCREEN_PRIO) latch_range(LIVE_RANGE(screen_prio, screen_prio));
    if (k.groups & BGE_GRP_SPRITE_RATIO) latch_range(LIVE_RANGE(sprite_ratio, sprite_ratio));
    if (k.groups & BGE_GRP_SCREEN_RATIO) latch_range(LIVE_RANGE(screen_ratio, back_ratio));
    if (k.groups & BGE_GRP_COLOUR_OFFSET) {
        latch_range(LIVE_RANGE(offset_enable, offset_b));
        write_reg(BGE_REG_OFFSET_ENABLE, k.offset_enable);
        write_reg(BGE_REG_OFFSET_SELECT, k.offset_select);
        for (int c = 0; c < 3; c++) {
            // Keeps the low nine bits of a signed offset, so -16 is written as 0x1F0.
            write_reg(BGE_REG_OFFSET_A + 2 * u32(c), u32(u16(k.offset_a[c])) & 0x1FF);
            write_reg(BGE_REG_OFFSET_B + 2 * u32(c), u32(u16(k.offset_b[c])) & 0x1FF);
        }
    }
    // Reached only when the latch was not postponed, so the early return above leaves the group
    // bits pending.
    k.groups = 0;
}

void SCL_VblankEnd(void) {
    bge_klib &k = g_rklib;
    const int di = k.double_interlace != 0;
    int noted = 0;
    switch (k.change_mode) {
    case 2:
        // Without a request, modes 2 and 3 fall through to the double-interlace test at the end.
        // The return after a change keeps that test from changing a second time.
        if (k.change_requested) {
            r_spe_change_next(di);
            acknowledge();
            return;
        }
        break;
    case 3:
        if (k.change_requested) {
            r_spe_change_next(1);
            acknowledge();
            return;
        }
        break;
    case 0:
        // The renderer changes every frame by itself.
        if (di) r_spe_change_next(1);
        acknowledge();
        return;
    case 1:
        // Must run before the count is reset below. With interval 3, counts 2 and 3 both pass.
        if (k.erase_flag && s64(k.blank_count) >= s64(k.interval) - 1) r_spe_erase_next();
        if (k.blank_count >= k.interval) {
            // The count restarts even without a request, so a late frame waits for another whole
            // interval.
            k.blank_count = 0;
            noted = k.change_requested != 0;
        }
        break;
    default: break;
    }
    if (di) {
        r_spe_change_next(1);
        acknowledge();
    } else if (noted) {
        r_spe_change_next(0);
        acknowledge();
    }
}

void SCL_DisplayFrame(void) {
    bge_klib &k = g_rklib;
    if (k.interval == 0) {
        platform_vsync();
        return;
    }
    k.change_requested = 1;
    // The flag is dropped by SCL_VblankEnd, which therefore has to run while platform_vsync waits.
    // The bound of 257 waits keeps a missing acknowledgement from hanging the game.
    for (int i = 0; i < 257 && k.change_requested; i++) platform_vsync();
    if (k.change_requested) {
        v3d_warn_once("scl-displayframe",
                      "SCL_DisplayFrame: frame change never acknowledged (no SCL_VblankEnd?)");
        k.change_requested = 0;
    }
}

void SCL_SetFrameInterval(u32 interval) {
    bge_klib &k = g_rklib;
    const u32 v = interval & 0xFFFF;
    // Tested before bit 15 is split off, or these two values would read as ordinary long intervals
    // without erase.
    if (v == 0xFFFF || v == 0xFFFE) {
        const u8 mode = v == 0xFFFF ? 2 : 3;
        k.change_mode = mode;
        k.erase_flag = 0;
        k.interval = static_cast<s32>(v);
        g_rspe.change_mode = mode;
        g_rspe.erase_at_change = 0;
        g_rspe.interval = static_cast<s32>(v);
        return;
    }
    // Bit 15 turns the erase off and the low 15 bits are the interval: 0x8002 gives interval 2,
    // mode 1, no erase. Intervals 0 and 1 both select mode 0.
    const u32 n = v & 0x7FFF;
    const u8 mode = n >= 2 ? 1 : 0;
    k.change_mode = mode;
    k.erase_flag = (v & 0x8000) == 0;
    k.interval = static_cast<s32>(n);
    g_rspe.change_mode = mode;
    g_rspe.interval = static_cast<s32>(n);
    // Mode 0 erases at each change even when bit 15 is set, so 0x8001 still gives 1 here.
    g_rspe.erase_at_change = mode == 0 ? 1 : static_cast<u8>(k.erase_flag);
}
