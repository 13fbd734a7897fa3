// The attract demo's margins: objects, pool blocks, sprite objects and rings beyond the old
// view drawn as frozen copies around the game's sprite building, spliced into the sprite chain
// by depth, and every record touched put back, so the recorded input replays as at 4:3.
#include "port/port.h"
#include "port/port_local.h"

#include "game/records/program_records.h"
#include "game/runtime/runtime.h"
#include "game/world/world.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/obj_desc.h"
#include "game/records/obj_slot.h"
#include "game/records/ring_rec.h"
#include "game/world/sprite_table.h"
#include "game/objects/sprobj.h"
#include "host/regs.h"
#include "video/render.h"

#include <cstring>

namespace {

// One byte past the depth list's room; drop_key clamps the end it reads from the registers to this
// before it scans.
constexpr u32 DEPTH_LIST_END = GT_depth_list.addr + DEPTH_LIST_ROOM * DEPTH_ENTRY_SIZE;
constexpr u32 SLOT_BYTES = OBJ_SLOT_COUNT * OBJ_SLOT_SIZE; // 4160
constexpr u32 SPROBJ_BYTES = SPROBJ_COUNT * SPROBJ_SIZE;   // 5220
constexpr u32 ENTRIES = SPRITE_TABLE_USED;                 // 127
constexpr u32 LAST_ENTRY = SPRITE_TABLE_USED - 1;          // 126
constexpr u32 MAX_RUNS = 127;
constexpr u32 ORDER_OWNERS = DRAW_ORDER_REFS; // 128
constexpr u16 DRAWN_MARK = 0x8000;            // bit 15 of +18: drawn this frame
constexpr u16 MIRROR_BIT = 0x0800;
constexpr u16 NO_DEPTH = 0xFFFF;
constexpr u8 RUN_END_LINK = 0xFF;
// In longs, so 8192 bytes; show_frame leaves the art alone when a frame record gives 0 or more
// than this.
constexpr u32 MAX_ART_LONGS = 2048;
// The old view in sprite X (x + 128): 128..447, a sprite of w cells reaching it from the left
// when its last cell starts beyond 120.
constexpr s32 VIEW_RIGHT = 447;
constexpr s32 VIEW_LEFT_CELL = 120;
// Sprite objects' screen X: ((X - Y) >> 16) - camera X + 4104; the old view is 0..336.
constexpr s32 SPROBJ_SCREEN_BIAS = 4104;
constexpr s32 SPROBJ_VIEW = 336;
constexpr u32 RING_WINDOW_H = 240;
constexpr s32 RING_SPRITE_Y = 112;
constexpr u8 RING_SIZE = 0x05;
constexpr u16 RING_ATTR = 0x47D4;
constexpr u32 PROJECT_BIAS = 0x1000;

// Decides what rport_sprites_drawn does after drawing. A PIC_FROZEN slot gets its whole record
// back from obj_pre, a PIC_RESIDENT slot just has its depth and shown frame set to 0xFFFF, and a
// PIC_NONE slot keeps its record, apart from its depth when its sprites lie outside the old view.
enum pic_kind : u8 { PIC_NONE = 0, PIC_FROZEN = 1, PIC_RESIDENT = 2 };

using upload_fn = void (*)(u32 slot, u32 words, u32 src, u32 dst);

// For the frozen frame in progress.
struct frozen_frame {
    // Also gates the other hooks: while it is 0, rport_sprites_drawn returns at once and
    // rport_demo_narrow cannot switch narrowing on.
    int single; // render_wide_begin to render_wide_end of a frozen frame
    int drawn;  // port_sprites_drawn ran
    // Whole-table copies taken before render_wide_begin changes any slot. They are the source for
    // putting records back, and pre16 reads them to learn a slot's state before this pass touched
    // it.
    u8 obj_pre[SLOT_BYTES];
    u8 so_pre[SPROBJ_BYTES];
    u16 pre_sx[OBJ_SLOT_COUNT], pre_sy[OBJ_SLOT_COUNT];
    u8 kind[OBJ_SLOT_COUNT];
    // Slots filled by place_pool. Each successful copy moves on to a higher slot number, so
    // ncopies cannot pass OBJ_SLOT_COUNT.
    u8 copy_slot[OBJ_SLOT_COUNT];
    u32 ncopies;
    rport_run run[MAX_RUNS];
    u32 nrun;
    // Index of the first sprite entry beyond those built when rport_sprites_drawn finished. In the
    // splice, the chain from the first entry at or above it onward goes behind all the runs.
    u32 ent_end;
    s16 win_x;
    u32 win_col;
    u16 win_last;
    upload_fn upload;
};
frozen_frame s_ff;

// Carried from one frozen frame to the next: the slots shown with their resident frame.
struct shown_marks {
    // Lets a drawn slot that has no frame of its own keep its resident picture on the next frozen
    // frame, provided its type is unchanged. A frame that is not frozen clears all the marks.
    u8 shown[OBJ_SLOT_COUNT];
    u16 type[OBJ_SLOT_COUNT];
};
shown_marks s_pic;

u32 slot_at(u32 k) {
    return GT_obj_slot.addr + OBJ_SLOT_SIZE * k;
}

u16 pre16(u32 k, u32 off) {
    const u8 *p = s_ff.obj_pre + OBJ_SLOT_SIZE * k + off;
    // The copy holds image bytes, high byte first, so 0x12 followed by 0x34 reads as 0x1234 on any
    // host.
    return static_cast<u16>(p[0] << 8 | p[1]);
}

// 1 when the slot's copy taken at the frame's start was drawn with a frame of its own.
int pre_drawn(u32 k) {
    return (pre16(k, OBJ_SLOT_SCREEN_X) & DRAWN_MARK) != 0;
}

int margin(void) {
    return r_wide_extra();
}

u32 slot_number(u32 s) {
    return (s - GT_obj_slot.addr) / OBJ_SLOT_SIZE;
}

// The handler rule's frame of slot s; *copy cleared when the art is already in place.
int handler_frame(u32 s, int *copy) {
    *copy = 1;
    const u16 type = mem_r16(s + OBJ_SLOT_TYPE);
    const s16 w = mem_rs16(s + OBJ_SLOT_FRAME_WANTED);
    // Frames above 128 are the lower ones mirrored: wanted frame 200 shows 56. show_frame sets the
    // mirror bit to match, with its test for below 129 splitting the range at the same place.
    if (type == 136) return w <= 128 ? w : 256 - w;
    if (type == 132) {
        const u32 link = mem_r16(s + 40);
        const u32 linked = GT_obj_slot.addr + link;
        // The link is a byte offset into the slot table. It is followed when it lies inside the
        // table, falls on a slot boundary and names another slot of type 132; otherwise the slot's
        // own wanted frame is used.
        if (link < SLOT_BYTES && link % OBJ_SLOT_SIZE == 0 &&
            mem_r16(linked + OBJ_SLOT_TYPE) == 132) {
            const u32 k = link / OBJ_SLOT_SIZE;
            const s16 saved = static_cast<s16>(pre16(k, OBJ_SLOT_FRAME_SHOWN));
            // The linked slot's frame is read from the copy, because this pass may already have
            // rewritten the live record. If that slot was drawn with a frame at the start, the art
            // is already loaded, so copy is cleared and show_frame stops before the art step.
            if (s_ff.single && pre_drawn(k) && saved >= 0) {
                *copy = 0;
                return saved;
            }
            if (mem_r16(s + 38) != 0) return mem_rs16(linked + OBJ_SLOT_FRAME_WANTED);
        }
    }
    return w;
}

int frame_of(u32 s, int *copy) {
    const int f = rport_resident_frame(s);
    if (f != RPORT_HANDLER_FRAME) {
        *copy = 1;
        return f;
    }
    return handler_frame(s, copy);
}

// 1 when the image bytes at a and b differ over n bytes.
int differs(u32 a, u32 b, u32 n) {
    const u8 *pa = mem_rptr(a, n);
    const u8 *pb = mem_rptr(b, n);
    // An unreadable range counts as different, so the caller goes on to copy.
    return !pa || !pb || std::memcmp(pa, pb, n) != 0;
}

// Gives slot s the frame it shows without running, and its art.
void show_frame(u32 s) {
    const u32 k = slot_number(s);
    int copy = 1;
    const int f = frame_of(s, &copy);
    // Stored before the test for a negative frame, so a slot without a frame is marked as such
    // too.
    mem_w16(s + OBJ_SLOT_FRAME_SHOWN, static_cast<u16>(f));
    if (mem_r16(s + OBJ_SLOT_TYPE) == 136 && !pre_drawn(k)) {
        const u16 attr = mem_r16(s + OBJ_SLOT_ATTR);
        const int mirror = mem_rs16(s + OBJ_SLOT_FRAME_WANTED) < 129;
        mem_w16(s + OBJ_SLOT_ATTR,
                static_cast<u16>(mirror ? attr | MIRROR_BIT : attr & ~MIRROR_BIT));
    }
    if (f < 0 || !copy) return;
    // The frame number is used unscaled, as a byte offset into a table of 32-bit offsets that are
    // themselves relative to the table's start.
    const u32 frames = mem_r32(s + OBJ_SLOT_DESC) + OBJ_DESC_FRAMES;
    const u32 rec = frames + mem_r32(frames + static_cast<u32>(f));
    const u32 longs = mem_r16(rec + static_cast<u32>(OBJ_FRAME_ART_WORDS));
    if (longs == 0 || longs > MAX_ART_LONGS) return;
    const u32 src = (rec + static_cast<u32>(static_cast<s32>(
                               mem_rs16(rec + static_cast<u32>(OBJ_FRAME_ART_OFFSET))))) &
                    0x00FFFFFEu;
    // The shift to 16 bits drops the attribute's upper five bits and turns the tile number into a
    // byte offset at 32 bytes a tile: 0x47D4 gives 0xFA80. The address in the image is twice that
    // offset.
    const u16 tile_off = static_cast<u16>(mem_r16(s + OBJ_SLOT_ATTR) << 5);
    const u32 dst = gv_rd(GV_vram_image_base) + 2u * tile_off;
    // Comparing first avoids copying and uploading art that is already there, which matters
    // because a frozen slot comes through here on each frame.
    if (differs(dst, src, 4 * longs)) {
        G_Mem_Copy(dst, src, 4 * longs);
        if (s_ff.upload) s_ff.upload(s, longs, src, tile_off);
    }
}

// 1 when distance dist beyond keep lies beyond the range widened by m on both sides.
int beyond_wide(u16 dist, u16 keep, int m) {
    // Distances are unsigned and wrap, so adding m brings the left margin back to small numbers.
    // With keep 640 and m 50 the limit is 740: a distance of 65516, 20 to the left, becomes 30 and
    // is inside, while 700 becomes 750 and is beyond. A limit over 65535 puts nothing beyond.
    const u32 wide = static_cast<u32>(keep) + 2u * static_cast<u32>(m);
    return wide <= 0xFFFFu && wide < static_cast<u16>(dist + m);
}

// Places slot k at its drawing position and shows its frame; 0 when it is not frozen.
int freeze_slot(u32 k, int copy) {
    const u32 s = slot_at(k);
    const u32 d = mem_r32(s + OBJ_SLOT_DESC);
    // The slot's screen words must still hold the position before the camera is taken off, since
    // this method overwrites them with the drawing position. A slot left of the camera wraps to a
    // large distance.
    const u16 dist_x =
        static_cast<u16>(mem_r16(s + OBJ_SLOT_SCREEN_X) - mem_r16(GT_camera_rec.addr));
    const u16 dist_y =
        static_cast<u16>(mem_r16(s + OBJ_SLOT_SCREEN_Y) - mem_r16(GT_camera_rec.addr + CAMERA_Y));
    const u16 keep_x = mem_r16(d + OBJ_DESC_KEEP_X);
    // A slot still within its own keep range is not frozen. A pool copy skips this test because
    // place_pool has already checked the block against the pool's range.
    if (!copy && keep_x >= dist_x) return 0;
    if (mem_r16(d + OBJ_DESC_KEEP_Y) < dist_y) return 0;
    if (beyond_wide(dist_x, keep_x, margin())) return 0;
    // Sprite coordinates start at 128 and bit 15 says drawn: a distance of 300 with a projection
    // offset of 32 gives 396, stored as 0x818C.
    const u16 sx = static_cast<u16>((dist_x - mem_r16(d + OBJ_DESC_PROJ_X) + 128) | DRAWN_MARK);
    u16 sy = static_cast<u16>(dist_y - mem_r16(d + OBJ_DESC_PROJ_Y) + 128);
    const u16 bx = static_cast<u16>(dist_x - mem_r16(d + OBJ_DESC_VIEW_X));
    const u16 by = static_cast<u16>(dist_y - mem_r16(d + OBJ_DESC_VIEW_Y));
    // A position outside the descriptor's view box is stored with Y negated, so 200 becomes
    // 0xFF38. rport_sprites_drawn tests that sign bit in the saved Y of slots the game drew
    // itself.
    if (bx > mem_r16(d + OBJ_DESC_VIEW_W) || by >= mem_r16(d + OBJ_DESC_VIEW_H))
        sy = static_cast<u16>(-sy);
    mem_w16(s + OBJ_SLOT_SCREEN_X, sx);
    mem_w16(s + OBJ_SLOT_SCREEN_Y, sy);
    // The drawn mark just written does not affect the mirror choice in here, because pre_drawn
    // looks at the copy from the frame's start.
    show_frame(s);
    rport_mark_margin(k, 1);
    s_ff.kind[k] = PIC_FROZEN;
    return 1;
}

// 1 when slot k is one of a pool's owner slots recorded for this frame.
int pool_owner(u32 k) {
    for (int p = 0; p < 2; p++) {
        const rport_pool *r = rport_pool_seen(p);
        // A pool record left from an earlier frame has another number and is passed over.
        if (r->frame != rport_frame() + 1) continue;
        const u32 first = slot_number(r->owner);
        if (k >= first && k - first < static_cast<u32>(r->row)) return 1;
    }
    return 0;
}

int resident_type(u16 type) {
    return type == 272 || type == 28 || type == 144 || type == 204;
}

// Places frozen copies of pool p's blocks in the margins into free slots; 0 when no free
// slot is left (placing ends).
int place_pool(int p, u32 *next_free) {
    const rport_pool *r = rport_pool_seen(p);
    // Returning 1 lets the caller go on to the next pool. The test on row also keeps the remainder
    // taken below from dividing by zero.
    if (r->frame != rport_frame() + 1 || r->row <= 0) return 1;
    const int m = margin();
    const u16 cx = mem_r16(GT_camera_rec.addr), cy = mem_r16(GT_camera_rec.addr + CAMERA_Y);
    const u32 first = slot_number(r->owner);
    for (u32 b = 0; b < r->n; b++) {
        const u32 blk = r->pool + b * r->stride;
        const u16 dx = static_cast<u16>(mem_r16(blk) - cx);
        const u16 dy = static_cast<u16>(mem_r16(blk + 2) - cy);
        // Blocks inside the pool's own X range are not copied. Just X is widened by the margin;
        // the Y range stays as recorded.
        if (dx <= static_cast<u16>(r->x_range) ||
            beyond_wide(dx, static_cast<u16>(r->x_range), m) || dy > static_cast<u16>(r->y_range))
            continue;
        // Blocks are dealt round the row of owners starting from its second slot: with a row of 8,
        // block 0 takes owner 1 and block 7 takes owner 0.
        const u32 owner_k = first + (b + 1) % static_cast<u32>(r->row);
        if (owner_k >= OBJ_SLOT_COUNT) continue;
        const u32 owner = slot_at(owner_k);
        // A block whose owner already stands on the same spot would otherwise show twice.
        if (mem_r16(blk + 4) == mem_r16(owner + OBJ_SLOT_X) &&
            mem_r16(blk + 6) == mem_r16(owner + OBJ_SLOT_Z) &&
            mem_r16(blk + 8) == mem_r16(owner + OBJ_SLOT_Y))
            continue;
        const u16 w10 = mem_r16(blk + 10);
        if (p == 0 && mem_r16(blk + 12) != mem_r16(r->cell + w10)) continue;
        if (p == 1 && mem_r8(r->cell + w10 + 1) != 0xFF) continue;
        // A screen X of 0 marks a free slot. The search resumes where the last one stopped, for
        // both pools, so a slot tried once is not tried again in this frame.
        u32 k = *next_free;
        while (k < OBJ_SLOT_COUNT && mem_r16(slot_at(k) + OBJ_SLOT_SCREEN_X) != 0) k++;
        if (k >= OBJ_SLOT_COUNT) return 0;
        *next_free = k + 1;
        const u32 s = slot_at(k);
        // The owner supplies the descriptor, attributes and parameters; the depth and position
        // must be written afterwards or this copy would overwrite them.
        mem_copy(s, owner, OBJ_SLOT_SIZE);
        mem_w16(s + OBJ_SLOT_DEPTH, NO_DEPTH);
        mem_w16(s + OBJ_SLOT_X, mem_r16(blk + 4));
        mem_w16(s + OBJ_SLOT_Z, mem_r16(blk + 6));
        mem_w16(s + OBJ_SLOT_Y, mem_r16(blk + 8));
        const u32 d = mem_r32(s + OBJ_SLOT_DESC);
        const s32 x = mem_rs32(s + OBJ_SLOT_X), y = mem_rs32(s + OBJ_SLOT_Y);
        const s32 z = mem_rs16(s + OBJ_SLOT_Z);
        // The world is seen diagonally: across is X minus Y, down is half of X plus Y, less the
        // height. For X 300, Y 100 and Z 20 that is 200 and 180 before the offsets. The sums use
        // 64 bits so that they cannot overflow.
        const u32 px = static_cast<u32>(static_cast<s32>((static_cast<s64>(x) - y) >> 16)) +
                       mem_r16(d + OBJ_DESC_PROJ_X) + PROJECT_BIAS;
        const u32 py = static_cast<u32>(static_cast<s32>((static_cast<s64>(x) + y) >> 17)) +
                       mem_r16(d + OBJ_DESC_PROJ_Y) - static_cast<u32>(z);
        mem_w16(s + OBJ_SLOT_SCREEN_X, static_cast<u16>(px));
        mem_w16(s + OBJ_SLOT_SCREEN_Y, static_cast<u16>(py));
        if (freeze_slot(k, 1)) {
            s_ff.copy_slot[s_ff.ncopies++] = static_cast<u8>(k);
        } else {
            // The descriptor's own limits can still reject the block, and the slot then goes back
            // to its free state from the copy.
            mem_write(s, s_ff.obj_pre + OBJ_SLOT_SIZE * k, OBJ_SLOT_SIZE);
            s_ff.kind[k] = PIC_NONE;
        }
    }
    return 1;
}

void record_run(u32 first, u32 count, s16 depth) {
    // Further runs are dropped once the array is full. First and count fit in a byte because entry
    // numbers end at 126.
    if (s_ff.nrun >= MAX_RUNS) return;
    s_ff.run[s_ff.nrun++] = rport_run{static_cast<u8>(first), static_cast<u8>(count), depth};
}

// The run of a record's sprite-table entries from its first one through the first whose link
// is 0xFF; 0 when it has none.
int run_of(u32 rec, u32 *first, u32 *count) {
    if (mem_r16(rec + DRAWN_DEPTH) == NO_DEPTH) return 0;
    const u32 i0 = mem_r16(rec + DRAWN_SPRITE_OFFSET) / SPRITE_ENTRY_SIZE;
    if (i0 > LAST_ENTRY) return 0;
    for (u32 i = i0; i <= LAST_ENTRY; i++) {
        if (mem_r8(GT_sprite_table.addr + SPRITE_ENTRY_SIZE * i + SPRITE_ENTRY_LINK) ==
            RUN_END_LINK) {
            *first = i0;
            *count = i - i0 + 1;
            return 1;
        }
    }
    return 0;
}

// 1 when every entry of the run lies outside the old view.
int run_outside(u32 first, u32 count) {
    for (u32 i = first; i < first + count; i++) {
        const u32 e = GT_sprite_table.addr + SPRITE_ENTRY_SIZE * i;
        const s32 x = mem_r16(e + SPRITE_ENTRY_X);
        const s32 w = (mem_r8(e + SPRITE_ENTRY_CELLS) >> 2) & 3;
        // The two width bits hold the cells less one, so this finds where the last cell starts. A
        // four-cell sprite at X 96 ends with a cell at 120 and is outside; at 97 it is inside.
        if (!(x > VIEW_RIGHT || x + 8 * w <= VIEW_LEFT_CELL)) return 0;
    }
    return 1;
}

// Takes the first depth-list entry of the owner out, moving the rest down.
void drop_key(u16 owner) {
    // Register 6 holds the end of the depth list. Shortening the list must write it back, or the
    // last key would be counted twice.
    u32 end = reg_l(reg_cell_b(6));
    if (end > DEPTH_LIST_END) end = DEPTH_LIST_END;
    for (u32 a = GT_depth_list.addr; a + DEPTH_ENTRY_SIZE <= end; a += DEPTH_ENTRY_SIZE) {
        if (mem_r16(a + DEPTH_ENTRY_REF) != owner) continue;
        mem_copy(a, a + DEPTH_ENTRY_SIZE, end - a - DEPTH_ENTRY_SIZE);
        reg_set_l(reg_cell_b(6), end - DEPTH_ENTRY_SIZE);
        return;
    }
}

// The rings of one column in the margins at sprite X x, each a run of one entry.
void ring_column(s32 column, u16 x, s16 cam_y) {
    const u32 n0 = static_cast<u32>(rport_ring_column(
        GT_ring_column_index.addr + static_cast<u32>(column), GT_ring_column_index.addr));
    if (n0 == 0) return;
    for (u32 n = n0; n <= RING_REC_LAST; n++) {
        const u32 r = ring_rec_addr(n);
        const s16 w = mem_rs16(r + RING_REC_Y);
        if (w == 0) continue; // collected
        // A negative Y marks the last ring of the column: -300 means a ring at 300 and then stop.
        // Stopping at the first ring below the window relies on the column being ordered by Y.
        const int last = w < 0;
        const s32 y = last ? -static_cast<s32>(w) : w;
        if (y > cam_y + static_cast<s32>(RING_WINDOW_H)) return;
        if (y >= cam_y) {
            // Register 11 points to the next free sprite entry, so it must be read before the
            // append to know which entry the ring gets.
            const u32 at = reg_l(reg_cell_b(11));
            if (!world_sprite_append(static_cast<u16>(y - cam_y + RING_SPRITE_Y), RING_SIZE,
                                     RUN_END_LINK, RING_ATTR, x))
                return;
            record_run((at - GT_sprite_table.addr) / SPRITE_ENTRY_SIZE, 1,
                       static_cast<s16>(mem_r16(r + RING_REC_KEY) & 0x7FFF));
        }
        if (last) return;
    }
}

// The record a draw_ref names, as the game's own resolution without its class note.
u32 owner_record(u16 ref) {
    u32 cls;
    if (ref & DRAW_REF_PLAYER)
        cls = DRAW_CLASS_PLAYER;
    else if (ref & DRAW_REF_HIGH)
        cls = (ref & DRAW_REF_LOW) ? DRAW_CLASS_SPROBJ : DRAW_CLASS_OBJECT;
    else
        cls = (ref & DRAW_REF_LOW) ? DRAW_CLASS_BIRD : DRAW_CLASS_RING;
    return DRAW_CLASS_BASE[cls] + (ref & DRAW_REF_OFFSET);
}

} // namespace

void rport_set_runs_for_test(const rport_run *runs, u32 n, u32 ent_end) {
    s_ff.nrun = n < MAX_RUNS ? n : MAX_RUNS;
    for (u32 k = 0; k < s_ff.nrun; k++) s_ff.run[k] = runs[k];
    s_ff.ent_end = ent_end;
}

// Rebuilds the sprite chain from sorted runs, the owners' depths and the existing links, then
// writes the links back. It reads live records, so the owners' sprite offsets and depths must
// still be those of this frame.
void rport_splice(void) {
    if (s_ff.nrun == 0) return;
    // Highest depth first; equal depths keep their order.
    for (u32 i = 1; i < s_ff.nrun; i++) {
        const rport_run r = s_ff.run[i];
        u32 j = i;
        while (j > 0 && s_ff.run[j - 1].depth < r.depth) {
            s_ff.run[j] = s_ff.run[j - 1];
            j--;
        }
        s_ff.run[j] = r;
    }
    // Marks the entries where an owner's sprites begin, so that a run is inserted between owners
    // and does not split one. When two owners name the same entry, the earlier one in the draw
    // order counts.
    u8 owns[ENTRIES] = {};
    s16 owner_depth[ENTRIES] = {};
    const u32 order = gv_rd(GV_draw_order_ptr);
    // The variable holds the last index, so -1 means no owners.
    const s32 owners = static_cast<s16>(gv_rd(GV_draw_order_last)) + 1;
    for (s32 k = 0; k < owners && k < static_cast<s32>(ORDER_OWNERS); k++) {
        const u32 rec = owner_record(mem_r16(order + 2 * static_cast<u32>(k)));
        const u32 e = mem_r16(rec + DRAWN_SPRITE_OFFSET) / SPRITE_ENTRY_SIZE;
        if (e > LAST_ENTRY || owns[e]) continue;
        owns[e] = 1;
        owner_depth[e] = mem_rs16(rec + DRAWN_DEPTH);
    }
    u8 chain[ENTRIES];
    u32 nchain = 0;
    {
        u8 seen[ENTRIES] = {};
        u32 i = 0;
        chain[nchain++] = 0;
        seen[0] = 1;
        while (nchain < ENTRIES) {
            const u32 link =
                mem_r8(GT_sprite_table.addr + SPRITE_ENTRY_SIZE * i + SPRITE_ENTRY_LINK);
            // The walk stops at link 0, at a link past the table, or at an entry already seen, so
            // a looped chain still ends.
            if (link < 1 || link > LAST_ENTRY || seen[link]) break;
            seen[link] = 1;
            chain[nchain++] = static_cast<u8>(link);
            i = link;
        }
    }
    u8 out[ENTRIES];
    u32 nout = 0;
    u8 placed[ENTRIES] = {};
    auto put = [&](u32 e) {
        // An entry is placed at its first request and later ones are ignored, which keeps the new
        // chain free of loops.
        if (e > LAST_ENTRY || placed[e] || nout >= ENTRIES) return;
        placed[e] = 1;
        out[nout++] = static_cast<u8>(e);
    };
    // The runs go in in their sorted order: a run goes in before an owner it is not behind,
    // and so do all the deeper ones before it; those not yet in are always the sorted tail.
    u32 next_run = 0;
    auto put_run = [&](u32 r) {
        for (u32 e = s_ff.run[r].first; e < static_cast<u32>(s_ff.run[r].first) + s_ff.run[r].count;
             e++)
            put(e);
    };
    const u32 lead_to = gv_rd(GV_sprite_count);
    u32 c = 0;
    while (c < nchain && chain[c] <= lead_to) put(chain[c++]);
    // With owners at depths 50 and 30 and runs at 40 and 30, the result is owner 50, run 40, run
    // 30, owner 30: a run equal to an owner goes in front of it.
    for (; c < nchain && chain[c] < s_ff.ent_end; c++) {
        const u32 e = chain[c];
        if (owns[e])
            while (next_run < s_ff.nrun && s_ff.run[next_run].depth >= owner_depth[e])
                put_run(next_run++);
        put(e);
    }
    while (next_run < s_ff.nrun) put_run(next_run++);
    for (; c < nchain; c++) put(chain[c]);
    for (u32 k = 0; k + 1 < nout; k++)
        mem_w8(GT_sprite_table.addr + SPRITE_ENTRY_SIZE * out[k] + SPRITE_ENTRY_LINK, out[k + 1]);
    // Entry 0 starts the chain and passes the leading loop whatever the count, so there is at
    // least one entry here to end with link 0.
    mem_w8(GT_sprite_table.addr + SPRITE_ENTRY_SIZE * out[nout - 1] + SPRITE_ENTRY_LINK, 0);
}

int rport_resident_frame(u32 s) {
    const u16 type = mem_r16(s + OBJ_SLOT_TYPE);
    switch (type) {
    case 176:
    case 180:
    case 188:
    case 244:
    case 304:
    case 360:
    case 364:
    case 368: return 0;
    case 372:
    case 432: return mem_rs16(s + OBJ_SLOT_PARAMS);
    case 8:
    case 280: return static_cast<s16>(gv_rd(GV_scenery_anim_frame));
    case 28:
    case 144:
    case 204:
    case 272:
        if (mem_r16(s + OBJ_SLOT_PARAMS) != 0) return RPORT_HANDLER_FRAME;
        // The frame comes from the slot before, which render_wide_begin has already handled
        // because it goes upward; a frame shown there passes along the row. Slot 0 has no
        // predecessor and gets -1.
        return s == GT_obj_slot.addr ? -1 : mem_rs16(s - OBJ_SLOT_SIZE + OBJ_SLOT_FRAME_SHOWN);
    default: return RPORT_HANDLER_FRAME;
    }
}

void rport_demo_narrow(int on) {
    rport_set_narrow(on && s_ff.single);
}

void render_wide_begin(void (*upload)(u32 slot, u32 words, u32 src, u32 dst)) {
    const int frozen = rport_freeze_on() && margin() > 0 && gv_rd(GV_demo_mode) != 0;
    s_ff.single = 0;
    s_ff.drawn = 0;
    s_ff.nrun = 0;
    s_ff.ncopies = 0;
    if (!frozen) {
        s_pic = shown_marks{};
        return;
    }
    s_ff.single = 1;
    s_ff.upload = upload;
    std::memset(s_ff.kind, 0, sizeof s_ff.kind);
    // Both copies must come before the loops below, which start changing records.
    mem_read(s_ff.obj_pre, GT_obj_slot.addr, SLOT_BYTES);
    mem_read(s_ff.so_pre, GT_sprobj.addr, SPROBJ_BYTES);
    for (u32 k = 0; k < OBJ_SLOT_COUNT; k++) {
        s_ff.pre_sx[k] = pre16(k, OBJ_SLOT_SCREEN_X);
        s_ff.pre_sy[k] = pre16(k, OBJ_SLOT_SCREEN_Y);
    }
    for (u32 k = 0; k < OBJ_SLOT_COUNT; k++) {
        const u32 s = slot_at(k);
        const u16 sx = mem_r16(s + OBJ_SLOT_SCREEN_X);
        if (sx == 0) continue;
        // The frame rule only reads: it is asked once the cheaper tests let the slot through.
        int copy = 1;
        if (sx & DRAWN_MARK) {
            // The slot was drawn but has no frame of its own, and the rule can supply one. Slots
            // that show their own frame are left alone.
            if (mem_rs16(s + OBJ_SLOT_FRAME_SHOWN) >= 0 || frame_of(s, &copy) < 0) continue;
            const u16 type = mem_r16(s + OBJ_SLOT_TYPE);
            if ((s_pic.shown[k] && s_pic.type[k] == type) || pool_owner(k) ||
                (resident_type(type) && mem_r16(s + OBJ_SLOT_PARAMS) == 0)) {
                show_frame(s);
                s_ff.kind[k] = PIC_RESIDENT;
            }
        } else if (rport_art_at(k)->state == RPORT_ART_SHOWN && frame_of(s, &copy) >= 0) {
            freeze_slot(k, 0);
        }
    }
    u32 next_free = 0;
    for (int p = 0; p < 2; p++)
        if (!place_pool(p, &next_free)) break;
}

// Runs once the game's sprites and depth keys are built, while registers 6 and 11 still hold the
// ends of their lists. It turns margin sprites into runs, removes their keys and puts the records
// back.
void rport_sprites_drawn(void) {
    if (!s_ff.single) return;
    s_ff.drawn = 1;
    for (u32 k = 0; k < OBJ_SLOT_COUNT; k++) {
        const u32 s = slot_at(k);
        u32 first = 0, count = 0;
        const u16 owner = static_cast<u16>(DRAW_REF_HIGH | (s - GT_obj_slot.addr));
        if (s_ff.kind[k] == PIC_NONE) {
            // Sprites the game built itself but wholly outside the old view also become a run, so
            // they are placed by rport_splice instead of by their depth key.
            if ((s_ff.pre_sx[k] & 0x8000) && (s_ff.pre_sy[k] & 0x8000) &&
                run_of(s, &first, &count) && run_outside(first, count)) {
                record_run(first, count, mem_rs16(s + OBJ_SLOT_DEPTH));
                mem_w16(s + OBJ_SLOT_DEPTH, NO_DEPTH);
                drop_key(owner);
            }
            continue;
        }
        // The run must be read before the record is put back, since the restored copy no longer
        // has this frame's depth and sprite offset.
        if (run_of(s, &first, &count)) {
            record_run(first, count, mem_rs16(s + OBJ_SLOT_DEPTH));
            s_pic.shown[k] = 1;
            s_pic.type[k] = mem_r16(s + OBJ_SLOT_TYPE);
        } else {
            s_pic.shown[k] = 0;
        }
        if (s_ff.kind[k] == PIC_FROZEN) {
            mem_write(s, s_ff.obj_pre + OBJ_SLOT_SIZE * k, OBJ_SLOT_SIZE);
        } else {
            mem_w16(s + OBJ_SLOT_DEPTH, NO_DEPTH);
            mem_w16(s + OBJ_SLOT_FRAME_SHOWN, NO_DEPTH);
        }
        drop_key(owner);
    }
    // A pool copy's slot is free again after this frame, so its mark must not pass to whatever
    // takes the slot next.
    for (u32 c = 0; c < s_ff.ncopies; c++) s_pic.shown[s_ff.copy_slot[c]] = 0;

    const int m = margin();
    const s16 cx = mem_rs16(GT_camera_rec.addr), cy = mem_rs16(GT_camera_rec.addr + CAMERA_Y);
    for (u32 j = 0; j < SPROBJ_COUNT; j++) {
        const u32 o = GT_sprobj.addr + SPROBJ_SIZE * j;
        if (mem_r16(o + SPROBJ_X) == 0 || (mem_r8(o + SPROBJ_FLAGS) & SPROBJ_F_RUN_MARGIN))
            continue;
        const s64 dxy = static_cast<s64>(mem_rs32(o + SPROBJ_X)) - mem_rs32(o + SPROBJ_Y);
        const u16 sx = static_cast<u16>(static_cast<s32>(dxy >> 16) - cx + SPROBJ_SCREEN_BIAS);
        // Keeps the two margins and nothing else. With m 40 the limit is 416: 65506, which is -30,
        // becomes 10 and stays, while 380 becomes 420 and is skipped.
        if (sx <= SPROBJ_VIEW || static_cast<u16>(sx + m) > SPROBJ_VIEW + 2 * m) continue;
        if (mem_r16(o + SPROBJ_DEPTH) != NO_DEPTH)
            record_run(mem_r16(o + SPROBJ_SPRITE_OFFSET) / SPRITE_ENTRY_SIZE, 1,
                       mem_rs16(o + SPROBJ_DEPTH));
        mem_write(o, s_ff.so_pre + SPROBJ_SIZE * j, SPROBJ_SIZE);
        mem_w16(o + SPROBJ_DEPTH, NO_DEPTH);
        drop_key(static_cast<u16>(DRAW_REF_HIGH | DRAW_REF_LOW | (o - GT_sprobj.addr)));
    }

    // Ring columns are 32 apart, and off runs from -7 to 24. For camera X 100, base is 3 and off
    // is -4, so columns 14 and 15 go at 468 and 500, and columns 1 and 2 at 52 and 84. The choice
    // of s gives the first column beyond 447: off 7 puts step 10 exactly at 447, off 8 puts it at
    // 448.
    const s32 base = (cx + 24) >> 5;
    const s32 off = ((cx + 24) & ~31) - cx;
    const s32 s = off <= 7 ? 11 : 10;
    ring_column(base + s, static_cast<u16>(32 * s + off + 120), cy);
    ring_column(base + s + 1, static_cast<u16>(32 * s + off + 152), cy);
    ring_column(base - 2, static_cast<u16>(off + 56), cy);
    ring_column(base - 1, static_cast<u16>(off + 88), cy);

    // Taken after the ring columns so that their entries lie below the limit.
    s_ff.ent_end = (reg_l(reg_cell_b(11)) - GT_sprite_table.addr) / SPRITE_ENTRY_SIZE;
    // The ring view is widened to the same columns until render_wide_end puts these three values
    // back. The count is the last index, so 14 stands for the 15 columns from base - 2 to base +
    // 12.
    s_ff.win_x = gv_rd(GV_ring_view_x);
    s_ff.win_col = gv_rd(GV_ring_view_cursor);
    s_ff.win_last = gv_rd(GV_ring_view_count);
    gv_wr(GV_ring_view_x, static_cast<s16>(off + 56));
    gv_wr(GV_ring_view_cursor, GT_ring_column_index.addr + static_cast<u32>(base - 2));
    gv_wr(GV_ring_view_count, static_cast<u16>(off <= 7 ? 14 : 13));
}

// Closes the frame: the ring view is put back and the runs are spliced in if rport_sprites_drawn
// ran, and the pool copies lose their margin marks before rport_frame_done.
void render_wide_end(void) {
    s_ff.single = 0;
    rport_set_narrow(0);
    if (s_ff.drawn) {
        gv_wr(GV_ring_view_x, s_ff.win_x);
        gv_wr(GV_ring_view_cursor, s_ff.win_col);
        gv_wr(GV_ring_view_count, s_ff.win_last);
        rport_splice();
    }
    for (u32 c = 0; c < s_ff.ncopies; c++) rport_mark_margin(s_ff.copy_slot[c], 0);
    s_ff.drawn = 0;
    rport_frame_done();
}

void rport_freeze_reset_for_test(void) {
    std::memset(&s_ff, 0, sizeof s_ff);
    s_pic = shown_marks{};
}
