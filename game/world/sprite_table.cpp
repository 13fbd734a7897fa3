// The sprite table of the game world: the frame's building (HUD, builders, depth order,
// relinking, effects and extras), the depth order kept from frame to frame and the writers
// every builder shares.
#include "game/runtime/runtime.h"
#include "game/runtime/port_calls.h"
#include "game/world/world_local.h"
#include "game/records/clists.h"
#include "game/records/gvars.h"
#include "game/records/xlat_addrs.h"
#include "game/world/sprite_table.h"
#include "host/regs.h"
#include "host/xlat.h"

namespace {

constexpr u32 DEPTH_LIST_END = GT_depth_list.addr + DEPTH_LIST_ROOM * DEPTH_ENTRY_SIZE;
constexpr u32 ORDER_B = GT_draw_order.addr + DRAW_ORDER_BUFFER;
constexpr u32 LAST_INDEX = SPRITE_TABLE_USED - 1; // 126
// The table never holds more than this many entries through extra sprites.
constexpr u32 EXTRAS_UP_TO = 80;
// The entry count's word view while the effect sprites run (cell reg_cell(1)'s low word).
// reg_w(reg_cell(1)): count
// The queued extras less one, for the extended edition's HUD (cell reg_cell(0)'s low word).
// reg_w(reg_cell(0)): extras

// The builders this file calls by console address (not built here).

// The entries drawn as meshes this frame (the hero's after-images), as byte offsets into
// sprite_table: from s_mesh_lo up to s_mesh_hi (both 0 when none).
u32 s_mesh_lo;
u32 s_mesh_hi;

s16 depth_of(u16 ref) {
    return mem_rs16(world_draw_ref_record(ref) + DRAWN_DEPTH);
}

// Relinks one record's pieces from its first entry: every piece whose link is 0 links to the
// next entry; the first piece with a non-zero link is the record's last. The address of that
// link byte.
u32 relink_record(u32 link_at, u16 ref) {
    const u32 rec = world_draw_ref_record(ref);
    u32 i = mem_r16(rec + DRAWN_SPRITE_OFFSET) / SPRITE_ENTRY_SIZE;
    // Unlike the console, a record's walk ends at entry 126 whatever its links say, so a
    // broken builder cannot send it past the table.
    if (i > LAST_INDEX) i = LAST_INDEX;
    mem_w8(link_at, static_cast<u8>(i));
    for (;;) {
        const u32 link = GT_sprite_table.addr + SPRITE_ENTRY_SIZE * i + SPRITE_ENTRY_LINK;
        if (mem_r8(link) != 0 || i == LAST_INDEX) return link;
        mem_w8(link, static_cast<u8>(i + 1));
        i++;
    }
}

} // namespace

u32 world_draw_ref_record(u16 ref) {
    u16 cls;
    if (ref & DRAW_REF_PLAYER) {
        cls = DRAW_CLASS_PLAYER;
    } else {
        const u16 high = static_cast<u16>(mem_r32(DRAW_MASK_HIGH_DATA));
        const u16 low = static_cast<u16>(mem_r32(DRAW_MASK_LOW_DATA));
        if (ref & high)
            cls = (ref & low) ? DRAW_CLASS_SPROBJ : DRAW_CLASS_OBJECT;
        else
            cls = (ref & low) ? DRAW_CLASS_BIRD : DRAW_CLASS_RING;
    }
    gv_wr(GV_depth_entry_kind, cls);
    return DRAW_CLASS_BASE[cls] + (ref & DRAW_REF_OFFSET);
}

int world_sprite_entry(u32 at, u16 y, u8 size, u8 link, u16 attr, u16 x) {
    if (at < GT_sprite_table.addr || at >= SPRITE_TABLE_END ||
        (at - GT_sprite_table.addr) % SPRITE_ENTRY_SIZE != 0)
        return 0;
    mem_w16(at + SPRITE_ENTRY_Y, y);
    mem_w8(at + SPRITE_ENTRY_CELLS, size);
    mem_w8(at + SPRITE_ENTRY_LINK, link);
    mem_w16(at + SPRITE_ENTRY_ATTR, attr);
    mem_w16(at + SPRITE_ENTRY_X, x);
    return 1;
}

int world_sprite_append(u16 y, u8 size, u8 link, u16 attr, u16 x) {
    const u32 at = reg_l(reg_cell_b(11));
    if (!world_sprite_entry(at, y, size, link, attr, x)) return 0;
    reg_set_l(reg_cell_b(11), at + SPRITE_ENTRY_SIZE);
    return 1;
}

// Unlike the console, which queued on over the depth order's buffers, the queue stops at its
// room (a warning once); the entries beyond are not drawn.
int world_extra_sprite_append(u16 y, u8 size, u16 attr, u16 x) {
    const u32 pos = reg_l(reg_cell(2));
    const u32 at = clist_at_offset(CLIST_EXTRA_SPRITES, pos - GT_extra_sprites.addr);
    if (!at) return 0;
    mem_w16(at + SPRITE_ENTRY_Y, y);
    mem_w8(at + SPRITE_ENTRY_CELLS, size);
    mem_w8(at + SPRITE_ENTRY_LINK, 0);
    mem_w16(at + SPRITE_ENTRY_ATTR, attr);
    mem_w16(at + SPRITE_ENTRY_X, x);
    reg_set_l(reg_cell(2), at + SPRITE_ENTRY_SIZE);
    return 1;
}

// Unlike the console, the list stops at its room: 960 entries, where the height map begins.
int world_depth_append(u16 ref, s16 key) {
    const u32 at = reg_l(reg_cell_b(6));
    if (at < GT_depth_list.addr || at >= DEPTH_LIST_END ||
        (at - GT_depth_list.addr) % DEPTH_ENTRY_SIZE != 0)
        return 0;
    mem_w16(at + DEPTH_ENTRY_REF, ref);
    mem_w16(at + DEPTH_ENTRY_KEY, static_cast<u16>(key));
    reg_set_l(reg_cell_b(6), at + DEPTH_ENTRY_SIZE);
    return 1;
}

void world_depth_sort(void) {
    const u32 end = reg_l(reg_cell_b(6));
    if (end <= GT_depth_list.addr || end > DEPTH_LIST_END) return;
    const u32 n = (end - GT_depth_list.addr) / DEPTH_ENTRY_SIZE;
    if (n < 2) return;
    // Bubble passes, each one comparison shorter; a swapped entry is carried on.
    for (u32 pass = 0; pass < n - 1; pass++) {
        int swapped = 0;
        for (u32 k = 0; k + 1 < n - pass; k++) {
            const u32 a = GT_depth_list.addr + DEPTH_ENTRY_SIZE * k;
            const u32 b = a + DEPTH_ENTRY_SIZE;
            if (mem_rs16(b + DEPTH_ENTRY_KEY) > mem_rs16(a + DEPTH_ENTRY_KEY)) {
                const u32 ea = mem_r32(a);
                mem_w32(a, mem_r32(b));
                mem_w32(b, ea);
                swapped = 1;
            }
        }
        if (!swapped) break;
    }
}

namespace {

// The merge's output: the new buffer and the references written so far.
struct order_out {
    u32 buffer;
    u32 n;
};

// Unlike the console, the buffer takes no more than its 128 references: the second buffer
// ends where vdp_dma_queue begins.
void order_put(order_out &o, u16 ref) {
    if (o.n >= DRAW_ORDER_REFS) return;
    mem_w16(o.buffer + 2 * o.n, ref);
    o.n++;
}

} // namespace

void world_draw_order_merge(void) {
    const u32 prev = gv_rd(GV_draw_order_ptr);
    const u32 next = prev == GT_draw_order.addr ? ORDER_B : prev - DRAW_ORDER_BUFFER;
    gv_wr(GV_draw_order_ptr, next);
    const s16 last = static_cast<s16>(gv_rd(GV_draw_order_last));
    const u32 np = last < 0 ? 0 : static_cast<u32>(last) + 1;
    const u32 end = reg_l(reg_cell_b(6));
    const u32 nn = end > GT_depth_list.addr && end <= DEPTH_LIST_END
                       ? (end - GT_depth_list.addr) / DEPTH_ENTRY_SIZE
                       : 0;
    // The previous order is copied out first: with a stray pointer the buffers may overlap.
    u16 p[DRAW_ORDER_REFS * 2];
    const u32 np_kept = np < sizeof p / sizeof p[0] ? np : sizeof p / sizeof p[0];
    for (u32 i = 0; i < np_kept; i++) p[i] = mem_r16(prev + 2 * i);

    order_out o{next, 0};
    u32 i = 0, j = 0;
    auto n_ref = [&](u32 k) { return mem_r16(GT_depth_list.addr + DEPTH_ENTRY_SIZE * k); };
    auto n_key = [&](u32 k) {
        return mem_rs16(GT_depth_list.addr + DEPTH_ENTRY_SIZE * k + DEPTH_ENTRY_KEY);
    };
    // The held record: the first of the old order still drawn.
    int held = 0;
    u16 h = 0;
    while (i < np_kept) {
        const u16 r = p[i++];
        if (depth_of(r) > 0) {
            h = r;
            held = 1;
            break;
        }
    }
    if (!held) {
        for (; j < nn; j++) order_put(o, n_ref(j));
    } else {
        int n_done = nn == 0;
        while (!n_done) {
            if (i >= np_kept) {
                // The old order is used up: the new ones nearer than the held one, the held
                // one, the rest of the new ones.
                while (j < nn && n_key(j) >= depth_of(h)) order_put(o, n_ref(j++));
                order_put(o, h);
                for (; j < nn; j++) order_put(o, n_ref(j));
                gv_wr(GV_draw_order_last, static_cast<u16>(o.n - 1));
                return;
            }
            const u16 b = p[i++];
            if (depth_of(b) < 0) continue;
            u16 out;
            if (depth_of(b) > depth_of(h)) {
                out = b;
            } else {
                out = h;
                h = b;
            }
            while (j < nn && n_key(j) >= depth_of(out)) {
                order_put(o, n_ref(j++));
                if (j == nn) n_done = 1;
            }
            order_put(o, out);
        }
        // The new ones are used up: one bubble pass of the rest of the old order.
        for (; i < np_kept; i++) {
            const u16 b = p[i];
            if (depth_of(b) < 0) continue;
            if (depth_of(b) > depth_of(h)) {
                order_put(o, b);
            } else {
                order_put(o, h);
                h = b;
            }
        }
        order_put(o, h);
    }
    gv_wr(GV_draw_order_last, static_cast<u16>(o.n - 1));
}

void world_mesh_range(u32 lo, u32 hi) {
    s_mesh_lo = lo;
    s_mesh_hi = hi;
}

int world_sprite_mesh(u32 offset) {
    return s_mesh_lo <= offset && offset < s_mesh_hi ? 0x100 : 0;
}

void G_Sprites_InitTable(void) {
    world_sprite_entry(GT_sprite_table.addr, 1, 0, 0, 0, 1);
    reg_set_l(reg_cell(2), GT_sprite_table.addr + SPRITE_ENTRY_SIZE);
}

void G_Sprites_UploadTable(void) {}

void G_Sprites_BuildFrame(void) {
    reg_set_l(reg_cell_b(6), GT_depth_list.addr);
    const s16 queued = static_cast<s16>(gv_rd(GV_extra_sprites_len));
    reg_set_l(reg_cell(2), GT_extra_sprites.addr + static_cast<u32>(static_cast<s32>(queued)));
    reg_set_l(reg_cell_b(11), GT_sprite_table.addr);

    world_hud_build();
    const u32 hud_end = reg_l(reg_cell_b(11));

    xlat_call<void, u32>(ADDR_G_Player_BuildSprites, 0u);
    port_demo_narrow(1);
    xlat_call(ADDR_G_Twibbo_BuildSprites);
    port_demo_narrow(0);
    xlat_call(ADDR_G_Obj_BuildSprites);
    xlat_call(ADDR_G_SprObj_Draw);
    port_demo_narrow(1);
    xlat_call<void, u32>(ADDR_G_Rings_BuildSprites, 0u);
    port_demo_narrow(0);
    port_sprites_drawn();

    world_depth_sort();
    world_draw_order_merge();

    // Relinking in depth order, from the last HUD entry's link.
    u32 link_at = hud_end - SPRITE_ENTRY_SIZE + SPRITE_ENTRY_LINK;
    const u32 order = gv_rd(GV_draw_order_ptr);
    const u32 refs = static_cast<u32>(static_cast<s16>(gv_rd(GV_draw_order_last)) + 1);
    for (u32 k = 0; k < refs && k < DRAW_ORDER_REFS; k++)
        link_at = relink_record(link_at, mem_r16(order + 2 * k));

    const u32 pos = reg_l(reg_cell_b(11));
    u32 n = pos >= GT_sprite_table.addr ? (pos - GT_sprite_table.addr) / SPRITE_ENTRY_SIZE : 0;
    if (n > LAST_INDEX) {
        mem_w8(link_at, 0);
        return;
    }
    mem_w8(link_at, static_cast<u8>(n));

    reg_set_w(reg_cell(1), static_cast<u16>(n));
    G_EffectSprites_Build();
    n = reg_w(reg_cell(1));
    u32 last_written = n > 0 ? n - 1 : 0;
    const u32 after_effects = reg_l(reg_cell_b(11));
    int wrote = after_effects != pos;

    const u32 epos = reg_l(reg_cell(2));
    const s32 e =
        static_cast<s32>(epos - GT_extra_sprites.addr) / static_cast<s32>(SPRITE_ENTRY_SIZE);
    if (e > 0) {
        reg_set_w(reg_cell(0), static_cast<u16>(e - 1));
        port_rp_hud_room();
        if (n < EXTRAS_UP_TO) {
            const u32 copies =
                static_cast<u32>(e) < EXTRAS_UP_TO - n ? static_cast<u32>(e) : EXTRAS_UP_TO - n;
            for (u32 c = 0; c < copies; c++) {
                const u32 from = GT_extra_sprites.addr + SPRITE_ENTRY_SIZE * c;
                const u32 to = GT_sprite_table.addr + SPRITE_ENTRY_SIZE * n;
                world_sprite_entry(to, mem_r16(from + SPRITE_ENTRY_Y),
                                   mem_r8(from + SPRITE_ENTRY_CELLS), static_cast<u8>(n + 1),
                                   mem_r16(from + SPRITE_ENTRY_ATTR),
                                   mem_r16(from + SPRITE_ENTRY_X));
                last_written = n;
                n++;
                wrote = 1;
            }
            reg_set_l(reg_cell_b(11), GT_sprite_table.addr + SPRITE_ENTRY_SIZE * n);
            reg_set_w(reg_cell(1), static_cast<u16>(n));
        }
    }

    if (wrote)
        mem_w8(GT_sprite_table.addr + SPRITE_ENTRY_SIZE * last_written + SPRITE_ENTRY_LINK, 0);
    else
        mem_w8(link_at, 0);
}
