// Scroll calls for priorities, colour calculation, the sprite mode and colour RAM.
#include "host/log.h"
#include "host/mem.h"
#include "video/bge_local.h"
#include "video/scl.h"

namespace {

// Edits the staged record g_rklib and, in the priority, mode, ratio and offset calls, raises the
// bits in groups that name what changed. Colour RAM ownership is a set of flag masks, one per
// 256-colour block plus one for the whole. SCL_AllocColRam claims an area there and stores its
// number through SCL_SetColRamOffset; SCL_SetColRam later reads that number back to find where the
// flag's colours go. It writes colour RAM at once instead of staging. Block sizes follow
// cram_mode, so the mode has to be set before allocating or loading.
constexpr u32 CRAM_CONSOLE = 0x25F00000u;

// The screen bits of the priority, ratio and offset calls and the register set each names.
struct screen_bits {
    u32 bits;
    int reg; // NBG0-NBG3, RBG0
};
// Either bit of a two-bit entry is enough: 0x02 or 0x04 reaches register 0, and 0x08 or 0x80
// reaches register 1.
constexpr screen_bits SCREEN_BITS[5] = {{0x06, 0}, {0x88, 1}, {0x10, 2}, {0x20, 3}, {0x01, 4}};

} // namespace

void SCL_SetPriority(u32 flags, u32 priority) {
    bge_klib &k = g_rklib;
    u8 p = priority & 7;
    for (int i = 0; i < 8; i++) {
        // Sprite registers 0-7 sit in flag bits 8-15, clear of the screen bits in the low byte, so
        // one call can set both kinds.
        if (flags & (0x100u << i)) {
            k.sprite_prio[i] = p;
            k.groups |= BGE_GRP_SPRITE_PRIO;
        }
    }
    for (const screen_bits &s : SCREEN_BITS) {
        if (flags & s.bits) {
            k.screen_prio[s.reg] = p;
            k.groups |= BGE_GRP_SCREEN_PRIO;
        }
    }
}

void SCL_SetSpriteMode(u32 type, u32 colour_mode, u32 window) {
    g_rklib.sprite_type = type & 15;
    g_rklib.sprite_rgb = colour_mode & 1;
    g_rklib.sprite_window = window & 1;
    g_rklib.groups |= BGE_GRP_SPRITE_CTRL;
}

void SCL_SetColMixRate(u32 flags, u32 ratio) {
    bge_klib &k = g_rklib;
    k.groups |= BGE_GRP_SPRITE_CTRL;
    // Both modes are cleared on every call, even when no flag matches; scl_priority_init had left
    // cc_add_mode at 1.
    k.cc_ratio_mode = 0;
    k.cc_add_mode = 0;
    u8 r = u8(ratio);
    // Only the low byte counts. 0 to 31 stores a ratio and enables the calculation; anything
    // higher, such as 0xFF, disables it and keeps the old ratio.
    bool set = r < 32;
    for (int i = 0; i < 8; i++) {
        if (!(flags & (0x100u << i))) continue;
        if (set) {
            k.sprite_ratio[i] = r;
            k.cc_enable |= 0x40;
            k.groups |= BGE_GRP_SPRITE_RATIO | BGE_GRP_SPRITE_CTRL;
        } else {
            // Bit 6 is shared by all eight sprite registers, so disabling through one sprite flag
            // disables it for the others too.
            k.cc_enable &= u8(~0x40u);
        }
    }
    for (const screen_bits &s : SCREEN_BITS) {
        if (!(flags & s.bits)) continue;
        if (set) {
            k.screen_ratio[s.reg] = r;
            k.cc_enable |= u8(1u << s.reg);
            k.groups |= BGE_GRP_SCREEN_RATIO;
        } else {
            k.cc_enable &= u8(~(1u << s.reg));
        }
    }
}

u32 SCL_SetColRamOffset(u32 flags, u32 offset, u32 transparency) {
    bge_klib &k = g_rklib;
    u8 o = offset & 7;
    if (flags & 0x100) {
        k.cram_offset[5] = o;
        k.groups |= BGE_GRP_SPRITE_CTRL;
    }
    for (const screen_bits &s : SCREEN_BITS) {
        if (!(flags & s.bits)) continue;
        k.cram_offset[s.reg] = o;
        if (s.reg < 4) k.screen[s.reg].trans_off = u8(transparency) != 0;
        k.groups |= BGE_GRP_SPRITE_CTRL;
    }
    // The line colour address takes the offset uncut: 0x123 is stored whole, while the return
    // value is still 0x123 & 7 = 3.
    if (flags & 0x40000) k.line_colour_addr = s32(offset);
    return o;
}

u32 SCL_GetColRamOffset(u32 flag) {
    const bge_klib &k = g_rklib;
    // The whole value is compared, so combined flags such as 0x06 give 0, which looks the same as
    // a real offset of 0.
    switch (flag) {
    case 0x01: return k.cram_offset[4];
    case 0x02:
    case 0x04: return k.cram_offset[0];
    case 0x08:
    case 0x80: return k.cram_offset[1];
    case 0x10: return k.cram_offset[2];
    case 0x20: return k.cram_offset[3];
    case 0x100: return k.cram_offset[5];
    case 0x40000: return u32(k.line_colour_addr);
    default: return 0;
    }
}

void SCL_FreeColRam(u32 flags) {
    // An area allocated for several flags stays taken until the last is freed: owner 0x30 less
    // 0x10 leaves 0x20.
    for (u32 &owner : g_rklib.block_owner) owner &= ~flags;
    g_rklib.whole_owner &= ~flags;
}

u32 SCL_AllocColRam(u32 flags, u32 count, u32 transparency) {
    bge_klib &k = g_rklib;
    // The caller's earlier claim is dropped first, so it is lost even when the request then fails
    // with 0.
    SCL_FreeColRam(flags);
    if (k.whole_owner != 0) return 0;
    u32 limit, blocks, block_bytes;
    switch (k.cram_mode) {
    case 0: limit = 1024, blocks = 4, block_bytes = 512; break;
    case 1: limit = 2048, blocks = 8, block_bytes = 512; break;
    case 2: limit = 1024, blocks = 4, block_bytes = 1024; break;
    default:
        if (count <= 256) return 0;
        k.whole_owner = flags;
        SCL_SetColRamOffset(flags, 0, transparency);
        return CRAM_CONSOLE;
    }
    if (count > limit) return 0;
    if (count <= 256) {
        for (u32 i = 0; i < blocks; i++) {
            if (k.block_owner[i] == 0) {
                k.block_owner[i] = flags;
                SCL_SetColRamOffset(flags, i, transparency);
                // Block i starts i * 256 colours in, matching the offset just stored: in mode 2,
                // block 1 is at 0x25F00400.
                return CRAM_CONSOLE + i * block_bytes;
            }
        }
        return 0;
    }
    // More than 256 colours take the whole of colour RAM, so a single owned block refuses the
    // request.
    for (u32 i = 0; i < blocks; i++)
        if (k.block_owner[i] != 0) return 0;
    k.whole_owner = flags;
    SCL_SetColRamOffset(flags, 0, transparency);
    return CRAM_CONSOLE;
}

void SCL_SetColRam(u32 flags, u32 index, u32 count, u32 source) {
    if (count == 0 || (count > 1 && source == 0)) return;
    u64 base = flags ? SCL_GetColRamOffset(flags) : 0;
    u64 size = g_rklib.cram_mode == 2 ? 4 : 2;
    // In mode 2, area 1 and index 16 give 1 * 1024 + 16 * 4 = 1088. The 64-bit sums keep a huge
    // index or count from wrapping past the range check.
    u64 off = base * (size * 256) + u64(index) * size;
    u64 n = u64(count) * size;
    // Unlike the console, a copy that would run past colour RAM is cut at its end rather
    // than overwriting the registers and memory behind it.
    if (off + n > MEM_CRAM_SIZE) {
        v3d_warn_once("scl-setcolram-range",
                      "SCL_SetColRam: %u colours at entry %u of area %u run past colour RAM "
                      "(cut at its end)",
                      count, index, unsigned(base));
        // Without this return the unsigned subtraction below would wrap to a huge length.
        if (off >= MEM_CRAM_SIZE) return;
        n = MEM_CRAM_SIZE - off;
    }
    mem_copy(MEM_CRAM + u32(off), source, u32(n));
}
