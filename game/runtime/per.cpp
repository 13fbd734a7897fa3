// The controllers: the peripheral library's two calls over the host pad state, the game's
// controller block and its decoders by device id, and the older console's joypad byte of each
// game frame, with forced input and the attract demo's recorded stream.
#include "game/records/program_records.h"
#include "game/runtime/runtime.h"

#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/input.h"
#include "host/regs.h"
#include "host/xlat.h"

namespace {

constexpr u32 PER_RECORD_AREA = 85; // what the library allocated for the records
constexpr u32 PER_STATUS_SIZE = 4;  // two bytes a port
constexpr u32 PER_PORTS = 2;
constexpr u8 PER_ID_NONE = 0xFF;
constexpr u8 PER_ID_DIGITAL = 0x02;

// Where G_Per_Init's work area lies and where G_Per_Update has the library store its buffers.
constexpr u32 PER_WORK_AREA = 0x0608AEB0u;
constexpr u32 PER_RECORDS_CELL = 0x0608AF60u;
constexpr u32 PER_STATUS_CELL = 0x0608AF64u;

// Port entry fields of per_block.
constexpr u32 PORT_STATUS = 0;
constexpr u32 PORT_COUNT = 1;
constexpr u32 PORT_RECORDS = 4;
constexpr u32 PORT_ENTRY_SIZE = 8;

// The joypad scratch places the game's readers use.
// reg_w(reg_cell(1)): scratch
// reg_b(reg_cell(1)): scratch byte
// reg_b(reg_cell_b(14)): the low byte of the cell reg_cell_b(14)

// Older-console joypad bits (active low).
constexpr u8 JOY_B = 0x10;
constexpr u8 JOY_C = 0x20;
constexpr u8 JOY_A = 0x40;
constexpr u8 JOY_START = 0x80;

constexpr u32 DEMO_LAST = 4;

// The library's record area and status block in the port heap, allocated once.
u32 s_per_inited;
u32 s_per_recs;
u32 s_per_stat;
// Test seam: rewrites the records and status after the host's fill.
void (*s_per_fill_for_test)(u32 records, u32 status);

void per_alloc(void) {
    if (s_per_inited) return;
    s_per_recs = mem_port_alloc(PER_RECORD_AREA);
    s_per_stat = mem_port_alloc(PER_STATUS_SIZE);
    s_per_inited = 1;
}

u32 record_id(u32 record) {
    return mem_r8(record) | mem_r8(record + 1);
}

u32 digital_word(u32 record) {
    return ((~mem_r8(record + 2) & 0xFFu) << 8 | (~mem_r8(record + 3) & 0xFFu)) & 0xFFFFu;
}

u32 nibble_word(u32 record) {
    return (mem_r8(record + 2) & 0x0Fu) << 8;
}

// Clears the pressed bit 5 with bit 6 (A also presses C) in the byte at a.
void apply_a_as_c(u32 a) {
    const u8 b = mem_r8(a);
    if (!(b & JOY_A)) mem_w8(a, b & static_cast<u8>(~(JOY_A | JOY_C)));
}

} // namespace

// --- The peripheral library ------------------------------------------------------------

s32 PER_LInit(u32, u32, u32, u32, u32) {
    per_alloc();
    return 1;
}

s32 PER_LGetPer(u32 records_cell, u32 status_cell) {
    per_alloc();
    for (u32 port = 0; port < PER_PORTS; port++) {
        u8 rec[PER_RECORD_SIZE] = {0xF0, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        u8 stat[2] = {0xF0, 0};
        if (platform_pad_connected(static_cast<int>(port))) {
            const u16 w = platform_pad_buttons(port);
            rec[0] = 0x00;
            rec[1] = PER_ID_DIGITAL;
            rec[2] = static_cast<u8>(~(w >> 8));
            rec[3] = static_cast<u8>(~w | 0x07);
            stat[1] = 1;
        }
        // Host writes into the port heap, noted like any store.
        mem_write(s_per_recs + port * PER_RECORD_SIZE, rec, PER_RECORD_SIZE);
        mem_write(s_per_stat + 2 * port, stat, 2);
    }
    if (s_per_fill_for_test) s_per_fill_for_test(s_per_recs, s_per_stat);
    mem_w32(records_cell, s_per_recs);
    mem_w32(status_cell, s_per_stat);
    return 1;
}

void per_reset_for_test(void) {
    s_per_inited = 0;
    s_per_recs = 0;
    s_per_stat = 0;
    s_per_fill_for_test = nullptr;
}

void per_set_fill_for_test(void (*fill)(u32 records, u32 status)) {
    s_per_fill_for_test = fill;
}

// --- Decoders by device id --------------------------------------------------------------

u32 G_Per_DecodeDigital(u32 record) {
    return digital_word(record);
}
u32 G_Per_DecodeAnalog(u32 record) {
    return digital_word(record);
}
u32 G_Per_DecodePointer(u32 record) {
    return nibble_word(record);
}
u32 G_Per_DecodeKeyboard(u32 record) {
    return digital_word(record);
}
u32 G_Per_DecodePm3Button(u32 record) {
    return (~mem_r8(record + 2) & 0xFFu) << 8;
}
u32 G_Per_DecodePm6Button(u32 record) {
    return digital_word(record);
}
u32 G_Per_DecodePmMouse(u32 record) {
    return nibble_word(record);
}
u32 G_Per_DecodeNone(u32) {
    return 0;
}

void G_Per_SetDecoder(u32 id, u32 routine) {
    mem_w32(gt_at(GT_per_decoder_table, id & 0xFF), routine);
}

u32 G_Per_GetDecoder(u32 id) {
    return mem_r32(gt_at(GT_per_decoder_table, id & 0xFF));
}

u32 G_Per_ReadButtons(u32 record) {
    if (!record) return 0;
    const u32 decoder = G_Per_GetDecoder(record_id(record));
    if (!decoder) return 0;
    return xlat_call<u32>(decoder, record) & 0xFFFFu;
}

u32 G_Per_ButtonsChanged(u32 old_buttons, u32 new_buttons) {
    return old_buttons ^ new_buttons;
}
u32 G_Per_ButtonsPressed(u32 old_buttons, u32 new_buttons) {
    return new_buttons & ~old_buttons;
}
u32 G_Per_ButtonsReleased(u32 old_buttons, u32 new_buttons) {
    return old_buttons & ~new_buttons;
}

void G_Per_GetAxes(u32 record, u32 x_cell, u32 y_cell, u32 z_cell) {
    const u32 cells[3] = {x_cell, y_cell, z_cell};
    for (u32 k = 0; k < 3; k++) {
        if (!cells[k]) continue;
        const u8 v = mem_r8(record + 4 + k);
        mem_w32(cells[k], v == 0xFF ? 0u : static_cast<u32>(static_cast<s32>(v) - 127));
    }
}

u32 G_Per_RecordId(u32 record) {
    return record_id(record);
}

// --- The controller block ---------------------------------------------------------------

u32 G_Per_Init(void) {
    PER_LInit(1, 12, 5, PER_WORK_AREA, 0);
    return GT_per_block.addr;
}

void G_Per_Update(u32 block) {
    PER_LGetPer(PER_RECORDS_CELL, PER_STATUS_CELL);
    const u32 records = mem_r32(PER_RECORDS_CELL);
    const u32 status = mem_r32(PER_STATUS_CELL);
    const u8 count1 = mem_r8(status + 1);
    mem_w8(block + PORT_STATUS, mem_r8(status) | count1);
    mem_w8(block + PORT_COUNT, count1);
    mem_w32(block + PORT_RECORDS, records);
    const u32 port2 = block + PORT_ENTRY_SIZE;
    const u8 count2 = mem_r8(status + 3);
    mem_w8(port2 + PORT_STATUS, mem_r8(status + 2) | count2);
    mem_w8(port2 + PORT_COUNT, count2);
    // With nothing in port 1 its one record still takes the first place.
    mem_w32(port2 + PORT_RECORDS, records + PER_RECORD_SIZE * (count1 ? count1 : 1u));
}

u32 G_Per_GetConnected(u32 entry, u32 n) {
    const u32 count = mem_r8(entry + PORT_COUNT);
    const u32 records = mem_r32(entry + PORT_RECORDS);
    u32 seen = 0;
    for (u32 k = 0; k < count; k++) {
        const u32 record = records + k * PER_RECORD_SIZE;
        if (record_id(record) == PER_ID_NONE) continue;
        if (seen++ == n) return record;
    }
    return 0;
}

u32 G_Per_GetRecord(u32 entry, u32 n) {
    if (n >= mem_r8(entry + PORT_COUNT)) return 0;
    const u32 record = mem_r32(entry + PORT_RECORDS) + n * PER_RECORD_SIZE;
    return record_id(record) == PER_ID_NONE ? 0 : record;
}

u32 G_Per_RecordId2(u32 record) {
    return record_id(record);
}

// --- The joypad byte of each game frame -------------------------------------------------

void G_Joypad_ApplyOptions(void) {
    apply_a_as_c(GV_pad_byte.addr);
    apply_a_as_c(GV_pad_byte_real.addr);
    reg_set_w(reg_cell(1), mem_r16(gt_at(GT_game_options, 0)));
}

void G_Joypad_ReadPort(void) {}
void G_InitControllers(void) {}

void G_Joypad_Update(void) {
    gv_wr(GV_pad_byte_prev, gv_rd(GV_pad_byte));
    u8 b = mem_r8(PAD_JOYPAD_LOW);
    if (b == 0) b = 0xFF;
    reg_set_b(reg_cell(1), b);
    reg_set_b(reg_cell_b(14), b);
    if (gv_rd(GV_forced_input_frames) == 0) {
        gv_wr(GV_pad_byte, b);
    } else {
        // The forced value replaces every button but Start.
        gv_wr(GV_pad_byte_real, b);
        gv_wr(GV_pad_byte, (b & JOY_START) | (gv_rd(GV_forced_input) & 0x7F));
    }
    if (gv_rd(GV_demo_mode)) G_Demo_ReadInput();
}

void G_Demo_ReadInput(void) {
    if (!(reg_b(reg_cell_b(14)) & JOY_START)) gv_wr(GV_act_done, 2);
    if (port_region() == 2 && port_demo_time(1)) gv_wr(GV_act_done, 1);
    const u32 stream = mem_r32(gt_at(GT_demo_streams, gv_rd(GV_demo_number)));
    if (gv_rd(GV_demo_hold) == 0) {
        gv_wr(GV_demo_cursor, gv_rd(GV_demo_cursor) + 2);
        gv_wr(GV_demo_hold, mem_r8(stream + gv_rd(GV_demo_cursor) + 1) + 1u);
    }
    const u8 b = mem_r8(stream + gv_rd(GV_demo_cursor));
    gv_wr(GV_pad_byte, b);
    if (!(b & JOY_START)) {
        gv_wr(GV_act_done, 1);
        gv_wr(GV_demo_end_reason, 1);
    } else {
        gv_wr(GV_demo_end_reason, 2);
    }
    gv_wr(GV_demo_hold, gv_rd(GV_demo_hold) - 1);
}

u32 G_Demo_CheckEnd(void) {
    if (!gv_rd(GV_demo_mode)) return 0;
    const u16 done = gv_rd(GV_act_done);
    if (!done) return 0;
    gv_wr(GV_special_prize_mode, 0);
    gv_wr(GV_act_section, 0);
    gv_wr(GV_demo_hold, 0);
    gv_wr(GV_demo_cursor, 0);
    gv_wr(GV_demo_mode, 0);
    const u32 n = gv_rd(GV_demo_number) + 1;
    gv_wr(GV_demo_number, n > DEMO_LAST ? 0 : n);
    return done;
}

void G_Kor_WaitForButtonB(void) {
    while (mem_r8(PAD_JOYPAD_LOW) & JOY_B) G_Sys_WaitFrame();
}
