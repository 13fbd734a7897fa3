// The older console's video transfers as the converted game still asks for them: the request
// table drained within a per-frame word budget, the queue of 14-byte DMA register entries, its
// flush into the VRAM image or its staging for the vertical blank, the immediate transfer, and
// the set-up writes of that console's video registers.
//
// An older-console VRAM address a lands at vram_image_base + 2a, and a transfer of n words
// moves 4n bytes there: every byte of that VRAM takes two bytes of the image.
#include "game/records/program_records.h"
#include "game/runtime/runtime.h"

#include "game/runtime/port_calls.h"
#include "game/records/clists.h"
#include "game/records/gvars.h"
#include "game/records/xlat_addrs.h"
#include "host/log.h"
#include "host/regs.h"
#include "host/xlat.h"

namespace {

// The register cells the transfer routines take their inputs in.
// reg_cell(0): source address
// Its low word reg_cell(1): the length in words, then the entry size the writer leaves.
// reg_cell(1): size
// reg_cell(2): the older console's VDP control port
// reg_cell_b(2): address of the pending-flag byte
// reg_cell_b(6): the control port for the queue's flush
// reg_cell_b(7): queue write address
// reg_cell_b(11): kept through the game's stack
// reg_cell_b(14): VRAM destination (its low word read)

// The world drawing's sprite-table reset, which the plane set-up calls by its console address.

// The VDP register template: register numbers in the high bytes of the words from 0x060979C0,
// value bytes filled in by the queue writer (from 0x060979BF, the byte before it).
constexpr u32 TEMPLATE = 0x060979C0u;
constexpr u32 TEMPLATE_TOP = 0x060979BFu;

constexpr u32 REQUEST_LEN = 0;
constexpr u32 REQUEST_SRC = 2;
constexpr u32 REQUEST_DEST = 6;
constexpr u32 REQUEST_FLAG = 8;

constexpr u16 BUDGET = 2250;
constexpr u16 BUDGET_UNLIMITED = 32766;

// The VRAM-write-with-DMA command of the older console's VDP.
constexpr u32 VDP_DMA_WRITE = 0x40000080u;
// Past this address the writer has left the queue's first 80 entries.
constexpr u32 QUEUE_FIRST_END = 0x06098D2Cu;
constexpr u16 QUEUE_ERROR_OVERFLOW = 7;
constexpr u16 QUEUE_ERROR_DECOMPRESS = 4;

// The staging area of G_Kor_StageVDPQueue ends where vram_image_base's block begins.
constexpr u32 STAGING_END = 0x060D5DE0u;
// A staged length is a 16-bit byte count.
constexpr u32 STAGED_MAX_WORDS = 16384;

constexpr u32 ENTRY_SIZE = 14;

// The background chip's special-priority mode word: priority by character for NBG0 and NBG1.
constexpr u32 BGE_SPECIAL_PRIORITY = 0x05F800EAu;
constexpr u16 CHAR_PRIORITY_NBG0_NBG1 = 0x0005;

// The command for a 16-bit VRAM destination: its low 14 bits in the high word, its top two
// bits in the low byte. The destination is the cell's low word: callers store only that word,
// and its high word may still hold an earlier command.
u32 dma_command(u32 destination) {
    return VDP_DMA_WRITE | (destination & 0x3FFFu) << 16 | destination >> 14;
}

// Writes one 14-byte entry at w from the template (its value bytes already set) and the
// command long.
void write_entry(u32 w, u32 command) {
    static constexpr u32 order[5] = {8, 6, 4, 2, 0}; // template words in entry order
    for (u32 k = 0; k < 5; k++) mem_w16(w + 2 * k, mem_r16(TEMPLATE + order[k]));
    mem_w32(w + 10, command);
}

// Fills the template's value bytes for a source already halved (v) and a length in words.
void fill_template(u32 v, u32 length) {
    mem_w8(TEMPLATE_TOP, static_cast<u8>(v >> 24));
    mem_w8(TEMPLATE + 1, static_cast<u8>(v >> 16));
    mem_w8(TEMPLATE + 3, static_cast<u8>(v >> 8));
    mem_w8(TEMPLATE + 5, static_cast<u8>(v));
    mem_w8(TEMPLATE + 7, static_cast<u8>(length >> 8));
    mem_w8(TEMPLATE + 9, static_cast<u8>(length));
}

// One queue entry as the flush and the staging read it.
struct vdp_entry {
    u32 words;  // length in words
    u32 source; // even, below 0x02000000
    u32 vram;   // older-console VRAM address
};

// 1 and the entry whose bytes are at b when b holds one; 0 at the end word.
int read_entry(const u8 *b, vdp_entry *e) {
    if (b[0] == 0 && b[1] == 0) return 0;
    e->words = static_cast<u32>(b[3]) << 8 | b[1];
    e->source =
        static_cast<u32>(b[9]) << 17 | static_cast<u32>(b[7]) << 9 | static_cast<u32>(b[5]) << 1;
    e->vram = ((static_cast<u32>(b[10]) << 8 | b[11]) & 0x3FFFu) | (b[13] & 3u) << 14;
    return 1;
}

u32 image_at(u32 vram) {
    return gv_rd(GV_vram_image_base) + 2 * vram;
}

// The queue's entries from its start up to the end word; each handed to fn with its place in
// the VRAM image. Unlike the console, which read on to the first end word wherever it lay,
// the readers stop at the list's room, where the writer stops too. The bytes are read
// through one view of the whole queue, so a copy into the queue is seen by the entries after.
template <typename F>
void for_each_entry(F fn) {
    const clist_def &q = CLIST_DEFS[CLIST_VDP_DMA_QUEUE];
    const u8 *bytes = mem_rptr(q.base, q.room * ENTRY_SIZE);
    const u32 base = gv_rd(GV_vram_image_base);
    vdp_entry e;
    for (u32 k = 0; k < q.room && read_entry(bytes + k * ENTRY_SIZE, &e); k++)
        fn(e, base + 2 * e.vram);
}

// The queue write position that vdp_queue_offset names.
u32 queue_pointer(void) {
    return GT_vdp_dma_queue.addr + gv_rd(GV_vdp_queue_offset);
}

} // namespace

void G_DMA_Request(void) {
    port_pel_dma();
    const u32 table = mem_r32(PTR_CELL_DMA_TABLE);
    const u16 dest = reg_w(reg_cell_b(14));
    const u32 n = GT_dma_request_table.count;
    const u32 size = GT_dma_request_table.size;
    u32 found = 0;
    for (u32 k = 0; k < n && !found; k++)
        if (mem_r16(table + k * size + REQUEST_DEST) == dest) found = table + k * size;
    for (u32 k = 0; k < n && !found; k++)
        if (mem_r16(table + k * size + REQUEST_LEN) == 0) found = table + k * size;
    if (!found) return; // all 16 in use: dropped, the requester's flag stays set
    mem_w16(found + REQUEST_LEN, reg_w(reg_cell(1)));
    mem_w32(found + REQUEST_SRC, reg_l(reg_cell(0)));
    mem_w16(found + REQUEST_DEST, dest);
    mem_w32(found + REQUEST_FLAG, reg_l(reg_cell_b(2)));
}

void G_DMA_ProcessRequests(void) {
    const s16 budget = static_cast<s16>(gv_rd(GV_dma_unlimited) ? BUDGET_UNLIMITED : BUDGET);
    s16 total = static_cast<s16>(gv_rd(GV_dma_words_queued));
    const u32 table = GT_dma_request_table.addr;
    for (u32 k = 0; k < GT_dma_request_table.count; k++) {
        const u32 e = table + k * GT_dma_request_table.size;
        const u16 length = mem_r16(e + REQUEST_LEN);
        if (length == 0) continue;
        // The console compared in 16 bits: an unlimited frame's sum past 32767 wraps negative
        // and passes.
        const s16 sum = static_cast<s16>(total + length);
        if (sum > budget) continue;
        reg_set_l(reg_cell(0), mem_r32(e + REQUEST_SRC));
        reg_set_w(reg_cell(1), length);
        reg_set_l(reg_cell_b(14), mem_r16(e + REQUEST_DEST));
        reg_set_l(reg_cell_b(7), queue_pointer());
        G_QueueDMA();
        const u16 advance = reg_w(reg_cell(1));
        if (advance == 0) break; // the queue is full: this and every later request wait
        gv_wr(GV_vdp_queue_offset, static_cast<u16>(gv_rd(GV_vdp_queue_offset) + advance));
        const u32 flag = mem_r32(e + REQUEST_FLAG);
        if (flag) mem_w8(flag, mem_r8(flag) & 0x7F);
        total = sum;
        mem_w16(e + REQUEST_LEN, 0);
    }
}

void G_QueueDMA(void) {
    const u32 w = reg_l(reg_cell_b(7));
    // The console wrote on past the queue's 372 entries into the request table. Unlike the
    // console, an entry beyond them is refused: nothing written, 0 left as the entry size.
    if (!clist_at_offset(CLIST_VDP_DMA_QUEUE, w - GT_vdp_dma_queue.addr)) {
        reg_set_w(reg_cell(1), 0);
        return;
    }
    port_pel_dma();
    const u16 length = reg_w(reg_cell(1));
    gv_wr(GV_dma_words_queued, static_cast<u16>(gv_rd(GV_dma_words_queued) + length));
    reg_push32(reg_l(reg_cell_b(11)));
    const u32 v = reg_l(reg_cell(0)) >> 1;
    reg_set_l(reg_cell(0), v);
    fill_template(v, length);
    const u32 command = dma_command(reg_w(reg_cell_b(14)));
    reg_set_l(reg_cell_b(14), command);
    write_entry(w, command);
    reg_set_l(reg_cell_b(7), w + ENTRY_SIZE);
    reg_set_w(reg_cell(1), ENTRY_SIZE);
    if (w + ENTRY_SIZE > QUEUE_FIRST_END) gv_wr(GV_queue_error, QUEUE_ERROR_OVERFLOW);
    reg_set_l(reg_cell_b(11), reg_pop32());
}

void G_Kor_FlushVDPQueue(void) {
    for_each_entry([](const vdp_entry &e, u32 dst) { G_Mem_Copy(dst, e.source, 4 * e.words); });
    mem_w32(GT_vdp_dma_queue.addr, 0);
}

void G_Kor_StageVDPQueue(void) {
    u32 count = 0;
    u32 p = GT_vdp_staging.addr;
    gv_wr(GV_vdp_transfer_count, 0);
    for_each_entry([&](const vdp_entry &e, u32 dst) {
        const u32 bytes = 4 * e.words;
        // The console staged every entry: a length of 16384 words or more was cut to 16 bits,
        // entries past the list's 255 ran over the plane-map pointers and staged bytes past
        // the area over vram_image_base. Unlike the console, such an entry is copied to its
        // destination now, as the flush would.
        const bool fits = e.words < STAGED_MAX_WORDS && bytes <= STAGING_END - p;
        const u32 at = fits ? clist_at(CLIST_VDP_TRANSFER, count) : 0;
        if (!at) {
            if (!fits)
                v3d_warn_once("vdp-stage-room",
                              "game: a staged video transfer of %u words does not fit the "
                              "staging area; copied at once",
                              e.words);
            G_Mem_Copy(dst, e.source, bytes);
            return;
        }
        G_Mem_Copy(p, e.source, bytes);
        mem_w32(at, p);
        mem_w32(at + 4, dst);
        mem_w16(at + 8, static_cast<u16>(bytes));
        count++;
        gv_wr(GV_vdp_transfer_count, count);
        p += bytes;
    });
    mem_w32(GT_vdp_dma_queue.addr, 0);
}

void G_DMA_Transfer(void) {
    port_pel_dma();
    const u32 source = reg_l(reg_cell(0));
    if (source < 0x00200001u || source > 0x002EFFFFu) return;
    // Unlike the console, a length word of 0x8000 or more (a negative count) copies nothing.
    const s16 words = reg_sw(reg_cell(1));
    if (words <= 0) return;
    G_Mem_Copy(image_at(reg_w(reg_cell_b(14))), source, 4u * static_cast<u32>(words));
}

void G_InitVDPRamCode(void) {
    mem_w16(TEMPLATE + 0, 0x9700);
    mem_w16(TEMPLATE + 2, 0x9600);
    mem_w16(TEMPLATE + 4, 0x9500);
    mem_w16(TEMPLATE + 8, 0x9400);
    mem_w16(TEMPLATE + 10, 0x9300);
}

void G_VDP_SetupPlanes(void) {
    // Two writes to the stand-in of the control port: the command, then its second long.
    gv_wr(GV_vdp_port_word, 0x7C000003u);
    gv_wr(GV_vdp_port_word, 0);
    reg_set_l(reg_cell_b(11), 0x0000FC00u);
    reg_set_l(reg_cell(1), 0x00000380u);
    xlat_call(ADDR_G_Sprites_InitTable);
}

void G_VDP_InitRegs(void) {
    mem_w16(GV_vdp_port_word.addr, 0x8F02); // auto-increment 2
}

void G_VDP_ClearVRAM(void) {}
void G_VDP_ClearVRAMRange(void) {}
void G_VDP_ClearCRAM(void) {}
void G_VDP_ClearVSRAM(void) {}
void G_EmptyStub_06065F10(void) {}

void G_Bge_SetCharPriority(void) {
    mem_w16(BGE_SPECIAL_PRIORITY, CHAR_PRIORITY_NBG0_NBG1);
}

void G_Decompress_Dispatch(void) {
    const u16 mode = gv_rd(GV_decompress_mode);
    if (!mode) return;
    reg_set_l(reg_cell_b(11), mem_r32(gt_at(GT_decompress_ptrs, 0)));
    reg_set_l(reg_cell(2), mem_r32(gt_at(GT_decompress_ptrs, 1)));
    if (mode == 1) {
        gv_wr(GV_decompress_mode, 2);
        G_RNC1_Decompress();
    } else if (mode == 3) {
        G_RNC2_DecompressRaw300();
    } else {
        gv_wr(GV_decompress_mode, 2);
        G_RNC2_Decompress();
    }
    gv_wr(GV_decompress_mode, 0);
    if (reg_w(reg_cell(1)) == 0) gv_wr(GV_queue_error, QUEUE_ERROR_DECOMPRESS);
}

namespace {

// The quick writers' entry at the queue write position: source halved to 23 bits, no budget
// and no hook.
void queue_quick(void) {
    const u32 w = clist_at_offset(CLIST_VDP_DMA_QUEUE, gv_rd(GV_vdp_queue_offset));
    if (!w) return;
    fill_template((reg_l(reg_cell(0)) >> 1) & 0x7FFFFFu, reg_w(reg_cell(1)));
    write_entry(w, dma_command(reg_w(reg_cell_b(14))));
    gv_wr(GV_vdp_queue_offset, static_cast<u16>(gv_rd(GV_vdp_queue_offset) + ENTRY_SIZE));
}

} // namespace

void G_QueueDMA_Quick(void) {
    // Unlike the console, which looped for ever on a source without bit 31, this returns at
    // once (nothing calls the routine).
    if (!(reg_l(reg_cell(0)) & 0x80000000u)) return;
    queue_quick();
}

void G_QueueDMA_QuickNoCheck(void) {
    queue_quick();
}

void G_RAMC_DMATrigger(void) {
    const u32 port = reg_l(reg_cell(2));
    fill_template(reg_l(reg_cell(0)) >> 1, reg_w(reg_cell(1)));
    static constexpr u32 order[5] = {8, 6, 4, 2, 0};
    for (u32 k = 0; k < 5; k++) mem_w16(port, mem_r16(TEMPLATE + order[k]));
    const u32 command = dma_command(reg_w(reg_cell_b(14)));
    mem_w16(port, static_cast<u16>(command >> 16));
    mem_w16(port, static_cast<u16>(command));
}

void G_RAMC_FlushVDPQueue(void) {
    const u32 port = reg_l(reg_cell_b(6));
    mem_w16(port, 0x8174);
    const clist_def &q = CLIST_DEFS[CLIST_VDP_DMA_QUEUE];
    for (u32 k = 0; k < q.room; k++) {
        const u32 w = q.base + k * ENTRY_SIZE;
        if (mem_r16(w) == 0) break;
        for (u32 i = 0; i < ENTRY_SIZE; i += 2) mem_w16(port, mem_r16(w + i));
    }
    mem_w32(GT_vdp_dma_queue.addr, 0);
    mem_w16(port, 0x8164);
}

void G_RAMC_WriteVDPRegs(void) {
    const u32 port = reg_l(reg_cell(2));
    static constexpr u32 words[7] = {reg_cell(1),      reg_cell(1) + 2,    reg_cell(0),
                                     reg_cell(0) + 2,  reg_cell_b(14) + 2, reg_cell_b(2) + 2,
                                     reg_cell_b(3) + 2};
    for (u32 a : words) mem_w16(port, mem_r16(a));
}
