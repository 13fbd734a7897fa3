// Walks the cartridge's sprite frames: a signed count of pieces minus one, then 6-byte pieces
// {x step, x step when mirrored, y step (16 bits), size, tile step}, read through a byte
// source that ends at a given address.
#include "pelmora/pel.h"

namespace {

constexpr u32 PIECE_BYTES = 6;

u32 r16(u32 (*read8)(u32), u32 a) {
    return (read8(a) & 0xFF) << 8 | (read8(a + 1) & 0xFF);
}

} // namespace

int pel_frame_piece_at(u32 (*read8)(u32 addr), u32 at, u32 end, pel_frame_piece *p) {
    if (at >= end || end - at < PIECE_BYTES) return 0;
    p->dx = s8(u8(read8(at)));
    p->dx_flip = s8(u8(read8(at + 1)));
    p->dy = s16(u16(r16(read8, at + 2)));
    p->size = read8(at + 4) & 0xFF;
    p->tile_step = read8(at + 5) & 0xFF;
    return 1;
}

u32 pel_frame_begin(pel_frame_walk *w, u32 (*read8)(u32 addr), u32 at, u32 end) {
    w->read8 = read8;
    w->end = end;
    w->at = at + 2;
    w->left = 0;
    if (at >= end || end - at < 2) return 0;
    const s16 count = s16(u16(r16(read8, at)));
    if (count >= 0) w->left = u32(count) + 1;
    return w->left;
}

int pel_frame_next(pel_frame_walk *w, pel_frame_piece *p) {
    if (w->left == 0 || !pel_frame_piece_at(w->read8, w->at, w->end, p)) {
        w->left = 0;
        return 0;
    }
    w->left--;
    w->at += PIECE_BYTES;
    return 1;
}
