// The special stage's picture list, z-sort buckets, colour and sprite tables (see ss_render.h).
#include "special/ss_bge.h"
#include "special/ss_render.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/present.h"
#include "video/spe.h"

ss_view_rec ss_view = {320, 0, 0x10000u};
u8 ss_render_switch[8] = {1, 1, 1, 1, 1, 1, 1, 1};
ss_draw_hook_fn ss_draw_hook = nullptr;

// SPE registers written at start-up.
constexpr u32 SPE_REG_TVMR = 0x05D00000u;
constexpr u32 SPE_REG_FBCR = 0x05D00002u;
constexpr u32 SPE_REG_PTMR = 0x05D00004u;
constexpr u32 SPE_REG_EWDR = 0x05D00006u;
constexpr u32 SPE_REG_EWLR = 0x05D00008u;
constexpr u32 SPE_REG_EWRR = 0x05D0000Au;

// The stage's BGE RAM-control word in its register image (ss_work+0xEE): bit 12 is colour RAM
// in 2048-colour mode.
constexpr u32 SS_BGE_RAMCTL = 0x060FFCEEu;

// The chip's link value of a command in the list area.
static u16 list_link(u32 cmd) {
    return static_cast<u16>((cmd - ss_rd(SV_ss_list_base)) >> 3);
}

static void set_link(u32 cmd, u32 target) {
    ss_w16(cmd + SPE_OFF_LINK, list_link(target));
}

// --- View ------------------------------------------------------------------------------------

void ss_view_update(void) {
    s32 w = platform_display_width(224);
    if (w < 320) w = 320;
    if (w > 512) w = 512;
    w &= ~1;
    ss_view.width = w;
    ss_view.margin = w / 2 - 160;
    ss_view.scale = static_cast<u32>(w) * 65536u / 320u;
}

void Ss_RendererSwitchesOn(void) {
    for (u8 &s : ss_render_switch) s = 1;
}

// --- Sprite chip and list --------------------------------------------------------------------

void Ss_SpeInit(u32 flags) {
    ss_w16(MEM_SPE_VRAM + SPE_OFF_CTRL, SPE_CTRL_END);
    s8 tv = mem_rs8(ST_ss_tv_modes.addr + ((flags >> 2) & 1u));
    ss_w16(SPE_REG_TVMR, static_cast<u16>(s16{tv}));
    ss_w16(SPE_REG_FBCR, 0);
    ss_w16(SPE_REG_PTMR, 2);
    ss_w16(SPE_REG_EWDR, 0);
    ss_w16(SPE_REG_EWLR, 0);
    ss_w16(SPE_REG_EWRR, ss_rd(SV_ss_spe_erase_lr));
    ss_wr(SV_ss_cmds_per_half, 512);
    ss_wr(SV_ss_list_ready, 0);
    ss_wr(SV_ss_phase_toggle, 0);
    ss_fill(ST_ss_tex_slots.addr, 0, ST_ss_tex_slots.count * ST_ss_tex_slots.size);
    ss_wr(SV_ss_list_base, ST_ss_cmd_list.addr);
    ss_wr(SV_ss_cursor_master, ST_ss_cmd_list.addr);
    u32 slave = ST_ss_cmd_list.addr + ss_rd(SV_ss_list_half_size);
    ss_wr(SV_ss_list_slave_base, slave);
    ss_wr(SV_ss_cursor_slave, slave);
}

void Ss_SpeSetBufferSize(void) {
    ss_wr(SV_ss_list_half_size, SS_LIST_HALF);
    ss_wr(SV_ss_cmds_per_half, 768);
    ss_wr(SV_ss_list_base, ST_ss_cmd_list.addr);
    ss_wr(SV_ss_cursor_master, ST_ss_cmd_list.addr);
    ss_wr(SV_ss_list_slave_base, SS_LIST_SLAVE);
    ss_wr(SV_ss_cursor_slave, SS_LIST_SLAVE);
}

// The budget a half starts a picture with: ten fewer than its commands, so the header and the
// end command always fit.
static s16 start_budget(void) {
    return static_cast<s16>(ss_rd(SV_ss_cmds_per_half) - 10);
}

void Ss_SpeSlaveFrameStart(u32) {
    ss_wr(SV_ss_cursor_slave, ss_rd(SV_ss_list_slave_base));
    ss_wr(SV_ss_budget_slave, start_budget());
    ss_fill(ST_ss_zbuckets_slave.addr, 0, SS_ZBUCKETS * 8);
}

// Adds d to the signed 16-bit word at a.
static void add16(u32 a, s32 d) {
    ss_w16(a, static_cast<u16>(mem_r16(a) + static_cast<u32>(d)));
}

void Ss_SpeFrameStart(void) {
    Ss_SpeSlaveFrameStart(0);
    ss_render_jobs_frame_start();
    ss_fill(ST_ss_zbuckets_master.addr, 0, 2 * SS_ZBUCKETS * 8);
    ss_view_update();

    u32 base = ss_rd(SV_ss_list_base);
    s32 m = ss_view.margin;
    // System clipping: the lower-right corner widened by both margins.
    ss_w32(base + SPE_OFF_CTRL, 0x00090000u);
    ss_w32(base + SPE_OFF_XC, ss_rd(SV_ss_sys_clip_lr));
    add16(base + SPE_OFF_XC, 2 * m);
    // User clipping: the same.
    u32 c1 = base + SPE_CMD_SIZE;
    ss_w32(c1 + SPE_OFF_CTRL, 0x00080000u);
    ss_w32(c1 + SPE_OFF_XA, ss_rd(SV_ss_user_clip_ul));
    ss_w32(c1 + SPE_OFF_XC, ss_rd(SV_ss_user_clip_lr));
    add16(c1 + SPE_OFF_XC, 2 * m);
    // Local coordinates: the origin moved right by one margin; jumps to the first bucket's chain.
    u32 c2 = base + 2 * SPE_CMD_SIZE;
    ss_w16(c2 + SPE_OFF_CTRL, u16{SPE_CTRL_JUMP} | u16{SPE_LOCAL_COORD});
    ss_w32(c2 + SPE_OFF_XA, ss_rd(SV_ss_local_origin));
    add16(c2 + SPE_OFF_XA, m);

    ss_wr(SV_ss_cursor_master, base + SS_LIST_HEADER);
    ss_wr(SV_ss_budget_master, start_budget());
}

// The bucket of a 16.16 depth: one per 8.0 units.
// Unlike the console, a negative depth sorts into bucket 0 and one of 4096.0 or more into bucket
// 511 (with one warning; the key stays): the console indexed past the bucket tables, over the
// second CPU's table, the vertex and polygon buffers and the sprite table, or outside high work
// RAM.
static u32 zbucket_of(s32 depth) {
    if (depth < 0 || (depth >> 19) >= static_cast<s32>(SS_ZBUCKETS)) {
        v3d_warn_once("ss-zsort-depth",
                      "special stage: a command of depth 0x%08X lies outside the z-sort buckets; "
                      "it sorts into the %s bucket",
                      static_cast<u32>(depth), depth < 0 ? "nearest" : "farthest");
        return depth < 0 ? 0 : SS_ZBUCKETS - 1;
    }
    return static_cast<u32>(depth >> 19);
}

u32 ss_zsort(u32 cmd, s32 depth, u32 budget_off, u32 table) {
    u32 ba = SV_ss_mode.addr + budget_off;
    s32 budget = mem_rs16(ba);
    if (budget - 1 <= 0) return cmd - SPE_CMD_SIZE;
    ss_w16(ba, static_cast<u16>(budget - 1));

    u16 key = static_cast<u16>(depth >> 3);
    ss_w16(cmd + SS_CMD_KEY, key);
    u32 entry = table + 8 * zbucket_of(depth);
    u32 first = mem_r32(entry), last = mem_r32(entry + 4);
    if (first == 0) { // empty bucket
        ss_w32(entry, cmd);
        ss_w32(entry + 4, cmd);
        ss_w16(cmd + SPE_OFF_LINK, 0);
    } else if (mem_r16(first + SS_CMD_KEY) < key) { // farther than every command in it
        set_link(cmd, first);
        ss_w32(entry, cmd);
    } else if (mem_r16(last + SS_CMD_KEY) >= key) { // as near as the nearest or nearer
        set_link(last, cmd);
        ss_w16(cmd + SPE_OFF_LINK, 0);
        ss_w32(entry + 4, cmd);
    } else { // in front of the first command of a lower key
        u32 base = ss_rd(SV_ss_list_base);
        u32 prev = first;
        for (;;) {
            u16 link = mem_r16(prev + SPE_OFF_LINK);
            if (link == 0) {
                v3d_warn_once("ss-zsort-link",
                              "special stage: zsort walk reached a zero link (cmd 0x%08X)", cmd);
                return cmd;
            }
            u32 next = base + static_cast<u32>(s32{static_cast<s16>(link)} * 8);
            if (mem_r16(next + SS_CMD_KEY) < key) {
                ss_w16(cmd + SPE_OFF_LINK, link);
                set_link(prev, cmd);
                break;
            }
            prev = next;
        }
    }
    return cmd;
}

u32 ss_zsort_insert(u32 cmd, s32 depth) {
    return ss_zsort(cmd, depth, SV_ss_budget_master.addr - SV_ss_mode.addr,
                    ST_ss_zbuckets_master.addr);
}

u32 Ss_ZSortInsertSlave(u32 cmd, s32 depth) {
    return ss_zsort(cmd, depth, SV_ss_budget_slave.addr - SV_ss_mode.addr,
                    ST_ss_zbuckets_slave.addr);
}

void Ss_SpeLinkBuckets(void) {
    u32 tail = ss_rd(SV_ss_list_base) + 2 * SPE_CMD_SIZE;
    for (u32 b = SS_ZBUCKETS; b-- > 0;) {
        const u32 tables[2] = {ST_ss_zbuckets_slave.addr, ST_ss_zbuckets_master.addr};
        for (u32 t : tables) {
            u32 first = mem_r32(t + 8 * b);
            if (first == 0) continue;
            set_link(tail, first);
            tail = mem_r32(t + 8 * b + 4);
        }
    }
    u32 end = ss_rd(SV_ss_cursor_slave);
    ss_w16(end + SPE_OFF_CTRL, SPE_CTRL_END);
    set_link(tail, end);
    ss_wr(SV_ss_cursor_slave, end + SPE_CMD_SIZE);
}

// --- Colours, sprites, animation -------------------------------------------------------------

void Ss_InitColours(void) {
    ss_copy(ST_ss_colour_table.addr, ST_ss_base_palette.addr,
            ST_ss_base_palette.count * ST_ss_base_palette.size);
    // Gouraud entry n darkens (n < 16) or brightens (n > 16) each channel by n - 16.
    u8 g[32 * 8];
    for (u32 n = 0; n < 32; n++)
        for (u32 c = 0; c < 4; c++) be16_store(g + 8 * n + 2 * c, static_cast<u16>(n * 0x0421u));
    ss_write(SS_GOURAUD_TABLE, g, sizeof g);
}

void Ss_UploadColourRam(void) {
    u32 len = (mem_r16(SS_BGE_RAMCTL) & 0x1000u) ? 4096u : 2048u;
    ss_bge_upload_cram(ST_ss_colour_table.addr, len);
}

void Ss_SetupSpriteTable(void) {
    u32 table = ST_ss_sprite_table.addr;
    // Unlike the console, the copy's length and the bank list's walk (both read from the stage
    // program's image, which comes from a disc file) are held to the table's room, up to the
    // texture-slot table behind it.
    const u32 room = ST_ss_tex_slots.addr - table;
    const u32 banked_room = room / ST_ss_sprite_table.size - (SS_SPRITE_FIRST_BANKED - 1);
    auto too_long = [] {
        v3d_warn_once("ss-sprite-table", "special stage: the sprite table of the stage program "
                                         "is longer than its room; its end is left out");
    };
    u32 len = ss_rd(SV_ss_sprite_len);
    if (len > room) {
        too_long();
        len = room;
    }
    ss_copy(table, ss_rd(SV_ss_sprite_src), len);

    u16 cached[SS_COLOUR_BANKS];
    u32 ncached = 0;
    u32 list = ST_ss_sprite_bank_list.addr;
    for (u32 k = 0;; k++) {
        u16 n = mem_r16(list + 2 * k);
        if (n == 0xFFFF) break;
        if (k == banked_room) {
            too_long();
            break;
        }
        u32 src = table + 8 * (static_cast<u32>(n) - 1);
        u32 dst = table + 8 * (SS_SPRITE_FIRST_BANKED + k - 1);
        ss_w32(dst, mem_r32(src));
        ss_w16(dst + 6, mem_r16(src + 6));
        u16 lut = mem_r16(src + 4);
        u16 colour = lut;
        u32 i = 0;
        while (i < ncached && cached[i] != lut) i++;
        if (i < ncached) {
            colour = static_cast<u16>(16 * i);
        } else if (ncached < SS_COLOUR_BANKS) {
            cached[ncached] = lut;
            colour = static_cast<u16>(16 * ncached);
            ss_copy(ST_ss_colour_table.addr + 32 * ncached, MEM_SPE_VRAM + 8u * lut, 32);
            ncached++;
        }
        ss_w16(dst + 4, colour);
    }
}

s32 Ss_AnimStep(u32 data, u32 table) {
    u8 delay = static_cast<u8>(mem_r8(data + 15) - 1);
    if (delay != 0) {
        ss_w8(data + 15, delay);
        return delay;
    }
    u8 idx = static_cast<u8>(mem_r8(data + 14) + 2);
    if (mem_rs8(table + idx) < 0) idx = 0;
    s8 frame = mem_rs8(table + idx);
    ss_w8(data + 14, idx);
    ss_w8(data + 15, mem_r8(table + idx + 1));
    ss_w16(data + 20, static_cast<u16>(s16{frame}));
    return frame;
}
