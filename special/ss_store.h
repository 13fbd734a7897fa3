// The special stage's tracked store: the one way its code writes into the stage state.
#pragma once

#include "host/mem.h"
#include "host/types.h"

// The special stage's tracked store: the one way its code writes into the stage state, so
// that extra ticks can be run inside copy-on-write sessions and undone (the write tracking, below).
//
//   ss_w16(data + 22, angle);              // one store
//   ss_fill(0x060CF000, 0, 0x1000);        // a bulk write
//
// Mode 0 (off): a plain store, stamped in the host's chip write generations as every store is.
// Mode 1 (tracking): the chunk and page words of the two work-RAM regions take the stage's
// generation; chip memory is stamped by the host's own generations.
// Mode 2 (session): as mode 1, and the first write to a chunk in the session saves the chunk.

// Sprite VRAM as the stage program addresses it, through the cache-through alias (the gouraud
// tables at + 8 x slot); background VRAM is BGE_VRAM_ALIAS (the plane maps from its start).
constexpr u32 SS_SPE_VRAM = 0x25C00000u;

// The two work-RAM regions of the state, whose generation words the stage keeps itself. The
// first starts with the stage program's image (its lists and ss_work follow).
constexpr u32 SS_IMAGE_START = 0x06040000u;
constexpr u32 SS_TRK_R0_SIZE = 0x000C0000u;
constexpr u32 SS_TRK_R0_CHUNKS = SS_TRK_R0_SIZE >> 8; // 3072
constexpr u32 SS_TRK_R0_PAGES = SS_TRK_R0_SIZE >> 12; // 192
constexpr u32 SS_TRK_R1_BASE = MEM_LWRAM; // the course files at the start of low work RAM
constexpr u32 SS_TRK_R1_SIZE = 0x00010000u;
constexpr u32 SS_TRK_R1_CHUNKS = SS_TRK_R1_SIZE >> 8; // 256
constexpr u32 SS_TRK_R1_PAGES = SS_TRK_R1_SIZE >> 12; // 16

// The modes of g_ss_trk.mode.
enum : u32 {
    SS_TRK_OFF = 0,
    SS_TRK_TRACK = 1,
    SS_TRK_SESSION = 2,
};

// The tracking record. gen is the stage's write generation (0 at start, advanced only by
// ss_bump); sess_gen the generation at which the open session began, 0 while none is open.
struct ss_trk_rec {
    u32 mode;
    u32 gen;
    u32 sess_gen;
    u32 ck0[SS_TRK_R0_CHUNKS];
    u32 pg0[SS_TRK_R0_PAGES];
    u32 ck1[SS_TRK_R1_CHUNKS];
    u32 pg1[SS_TRK_R1_PAGES];
};
extern ss_trk_rec g_ss_trk;

// Saves state chunk `chunk` in the open session unless it is saved there already.
void ss_cow_hw_chunk(u32 chunk);
// The slow path of a store of n bytes at masked address a (modes 1 and 2): saves what a
// session must, and stamps the work-RAM chunk and page words the range touches.
void ss_mem_pre_slow(u32 a, u32 n);

// What a store of n (1, 2 or 4) bytes at a does before the store itself. The fast path is a
// store inside one chunk of the stage image. Every writer stamps a chunk's word and its page's
// word together, so a chunk that already holds the generation has its page stamped too and,
// being at or above the session's start, is saved already: such a store costs one load and
// one compare. Otherwise both words are stamped, and the save decision tests the generation
// first, so a chunk written earlier in the session costs no lookup.
inline void ss_trk_pre(u32 a, u32 n) {
    if (g_ss_trk.mode == SS_TRK_OFF) return;
    a &= MEM_MASK;
    u32 o = a - SS_IMAGE_START;
    if (o < SS_TRK_R0_SIZE && (o & 0xFFu) + n <= 0x100u) {
        u32 c = o >> 8;
        u32 gen = g_ss_trk.gen;
        u32 old = g_ss_trk.ck0[c];
        if (old == gen) return;
        g_ss_trk.pg0[o >> 12] = gen;
        g_ss_trk.ck0[c] = gen;
        if (old < g_ss_trk.sess_gen) ss_cow_hw_chunk(c);
        return;
    }
    ss_mem_pre_slow(a, n);
}

// The tracked stores (big-endian). The store itself stamps the host's chip generations.
inline void ss_w8(u32 a, u8 v) {
    ss_trk_pre(a, 1);
    mem_w8(a, v);
}
inline void ss_w16(u32 a, u16 v) {
    ss_trk_pre(a, 2);
    mem_w16(a, v);
}
inline void ss_w32(u32 a, u32 v) {
    ss_trk_pre(a, 4);
    mem_w32(a, v);
}
// The same stores of signed record fields (the low bits of v).
inline void ss_ws32(u32 a, s32 v) {
    ss_w32(a, static_cast<u32>(v));
}
inline void ss_ws16(u32 a, s32 v) {
    ss_w16(a, static_cast<u16>(v));
}
inline void ss_ws8(u32 a, u32 v) {
    ss_w8(a, static_cast<u8>(v));
}

// Bulk writes into the stage state: the slow path over the whole range, then the write
// (which notes the chip part of the range in the host's generations).
inline void ss_bulk_pre(u32 a, u32 n) {
    if (g_ss_trk.mode != SS_TRK_OFF && n) ss_mem_pre_slow(a & MEM_MASK, n);
}
inline void ss_write(u32 dst, const void *src, u32 n) {
    ss_bulk_pre(dst, n);
    mem_write(dst, src, n);
}
inline void ss_fill(u32 dst, u8 value, u32 n) {
    ss_bulk_pre(dst, n);
    mem_fill(dst, value, n);
}
inline void ss_copy(u32 dst, u32 src, u32 n) {
    ss_bulk_pre(dst, n);
    mem_copy(dst, src, n);
}
