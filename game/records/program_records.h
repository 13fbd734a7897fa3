// Layouts of the records that the runtime, the program's top and the act exit read: field
// offsets and sizes (every field big-endian in the console image), at the addresses the names
// list gives them.
#pragma once

#include "game/records/gvars.h"
#include "host/types.h"

// --- color_fade: the whole-screen fade through colour offset A -------------------------
// Nine signed longs in 1/256 of a colour-offset step: current, target and step per blank, each
// red, green, blue.
constexpr u32 COLOR_FADE_CUR = 0;     // + 4 * channel
constexpr u32 COLOR_FADE_TARGET = 12; // + 4 * channel
constexpr u32 COLOR_FADE_SPEED = 24;  // + 4 * channel
constexpr u32 COLOR_FADE_SIZE = 36;
constexpr s32 COLOR_FADE_FULL = 65280; // 255 steps: a channel fully dark (negative) or bright

// --- results_tally ----------------------------------------------------------------------
constexpr u32 RESULTS_TALLY_COUNTS = 0; // five signed longs + 4 * k
constexpr u32 RESULTS_TALLY_COUNT_N = 5;
constexpr u32 RESULTS_TALLY_SHOWN = 20;   // the score as shown
constexpr u32 RESULTS_TALLY_TALLIED = 24; // units tallied so far
constexpr u32 RESULTS_TALLY_WAIT = 28;    // the tally counter in frames
constexpr u32 RESULTS_TALLY_SIZE = 32;

// --- frame_flags bits: which passes of the frame run ------------------------------------
constexpr u32 FRAME_PLANES = 0x0001;
constexpr u32 FRAME_LOGIC = 0x0002;
constexpr u32 FRAME_WATER_SCENERY = 0x0004;
constexpr u32 FRAME_SCRIPT_LISTS = 0x0008;
constexpr u32 FRAME_BRIDGES = 0x0010;
constexpr u32 FRAME_SCENERY_RESET = 0x0020;
constexpr u32 FRAME_SPRITES = 0x0040;
constexpr u32 FRAME_STAGE_VDP = 0x0080;
constexpr u32 FRAME_PLANES_AGAIN = 0x0200;
constexpr u32 FRAME_COLOUR_MIX = 0x0400;
constexpr u32 FRAME_ART_COPIES = 0x0800;
constexpr u32 FRAME_PLANE_STRIPS = 0x1000;
constexpr u32 FRAME_SPRITE_LIST = 0x2000;
constexpr u32 FRAME_CHAR_PRIORITY = 0x4000;

// --- dma_request: one entry of dma_request_table ----------------------------------------
constexpr u32 DMA_REQUEST_COUNT = GT_dma_request_table.count;
constexpr u32 DMA_REQUEST_LENGTH = 0; // 16 bits, words (0: free)
constexpr u32 DMA_REQUEST_SOURCE = 2; // 32 bits
constexpr u32 DMA_REQUEST_DEST = 6;   // 16 bits, the older console's VRAM address
constexpr u32 DMA_REQUEST_FLAG = 8;   // 32 bits, address of a pending byte (0: none)
constexpr u32 DMA_REQUEST_SIZE = 12;

// --- vdp_dma_entry: one entry of vdp_dma_queue -------------------------------------------
// (register, value) byte pairs of the older console's DMA set-up, then its VRAM-write command.
constexpr u32 VDP_DMA_LEN_LO = 1;
constexpr u32 VDP_DMA_LEN_HI = 3;
constexpr u32 VDP_DMA_SRC_LO = 5;  // source bits 8-1
constexpr u32 VDP_DMA_SRC_MID = 7; // bits 16-9
constexpr u32 VDP_DMA_SRC_HI = 9;  // bits 24-17
constexpr u32 VDP_DMA_COMMAND = 10;
constexpr u32 VDP_DMA_ENTRY_SIZE = 14;

// --- per_block and per_record: the controllers ------------------------------------------
constexpr u32 PER_BLOCK_PORT_SIZE = 8; // port 1 at +0, port 2 at +8
constexpr u32 PER_PORT_STATUS = 0;     // 8 bits
constexpr u32 PER_PORT_COUNT = 1;      // 8 bits
constexpr u32 PER_PORT_RECORD = 4;     // 32 bits, address of the first per_record
constexpr u32 PER_RECORD_SIZE = 7;     // device id = byte 0 | byte 1 (0xFF: none)

// --- camera_rec (signed words) ----------------------------------------------------------
constexpr u32 CAMERA_X = 0;
constexpr u32 CAMERA_Y = 2;
constexpr u32 CAMERA_PREV_X = 4;
constexpr u32 CAMERA_PREV_Y = 6;
constexpr u32 CAMERA_STEP_X = 8;
constexpr u32 CAMERA_STEP_Y = 10;
constexpr u32 CAMERA_SCRATCH_X = 12;
constexpr u32 CAMERA_SCRATCH_Y = 14;
constexpr u32 CAMERA_NEG_X = 16;
constexpr u32 CAMERA_Y_COPY = 20;
constexpr u32 CAMERA_LOOK_X = 24;
constexpr u32 CAMERA_LOOK_Y = 26;
constexpr u32 CAMERA_LOOK_UP_COUNT = 28;

// --- palette_buffers: two 64-colour palettes of the older console ------------------------
constexpr u32 PALETTE_SHOWN = GT_palette_buffers.addr + GT_palette_buffers.size;
constexpr u32 PALETTE_COLOURS = 64; // 4 lines of 16 words 0x0BGR
constexpr u32 PALETTE_BYTES = 128;

// --- saved_game_state: what survives a hand-over, in low work RAM -----------------------
constexpr u32 SAVED_GAME_OPTIONS = 0x0000; // 5 words
constexpr u32 SAVED_LEVEL_INDEX = 0x000A;
constexpr u32 SAVED_PROGRESS = 0x000C; // copy of 0x06097C2C..0x06097C3B
constexpr u32 SAVED_PLAYER_X = 0x0014;
constexpr u32 SAVED_PLAYER_Y = 0x0016;
constexpr u32 SAVED_COUNTS = 0x001C; // copy of 0x06097C50..0x06097C5F
constexpr u32 SAVED_ACT_TIME = 0x0026;
constexpr u32 SAVED_ACT_SECTION = 0x002C;
constexpr u32 SAVED_START_TABLE = 0x1000;
constexpr u32 SAVED_CREATURES = 0x1004; // 6 words
constexpr u32 SAVED_CREATURE_LEN = 0x1010;
constexpr u32 SAVED_WORD_C4A = 0x1012;
constexpr u32 SAVED_BIRD_KINDS = 0x1014; // 4 bytes
constexpr u32 SAVED_PRIZE_MODE = 0x1018;
constexpr u32 SAVED_CHEAT_MODE = 0x101C;
constexpr u32 SAVED_DEMO_NUMBER = 0x1020;
constexpr u32 SAVED_STEREO = 0x1024;

// --- level_record: one per level index in the loaded data file ---------------------------
constexpr u32 LEVEL_RECORDS = 0x002040B0u; // level index n at + 42 * (n - 1)
constexpr u32 LEVEL_RECORD_COUNT = 22;
constexpr u32 LEVEL_RECORD_PATCHED = 0;      // seven addresses written by the data-file patch
constexpr u32 LEVEL_RECORD_ART_CHUNKS = 28;  // address of the act's art chunk list
constexpr u32 LEVEL_RECORD_START_TABLE = 32; // address of the act's act_start_table
constexpr u32 LEVEL_RECORD_SIZE = 42;

// --- act_start_table (signed words) ------------------------------------------------------
constexpr u32 ACT_START_RECORDS = 0;      // sections 0, 6, 12: X, Y, facing at + act_section
constexpr u32 ACT_START_MARKER_SLOT = 18; // 52 x slot of the section marker; negative: none
constexpr u32 ACT_START_MARKERS = 20;     // X, height, Y at + act_section
constexpr u32 ACT_START_LIST6_DIST = 38;  // from +40 to the removal list of section 6
constexpr u32 ACT_START_REMOVALS = 40;

// --- credits_record: one moving sprite of the credits script ----------------------------
constexpr u32 CREDITS_X = 0; // 1/8 dots
constexpr u32 CREDITS_Y = 2;
constexpr u32 CREDITS_CONTROL = 4;
constexpr u32 CREDITS_CURSOR = 6;
constexpr u32 CREDITS_MOVES = 8; // 8 bits
constexpr u32 CREDITS_COLOUR = 10;
constexpr u32 CREDITS_CULL_W = 12;
constexpr u32 CREDITS_CULL_H = 14;
constexpr u32 CREDITS_SIZE_WORD = 16;
constexpr u32 CREDITS_COUNTDOWN = 18; // 8 bits
constexpr u32 CREDITS_RELOAD = 19;    // 8 bits
constexpr u32 CREDITS_FRAME = 20;
constexpr u32 CREDITS_RECORD_SIZE = 30;

// --- Act files and their pointers ----------------------------------------------------------
constexpr u32 LEVEL_LAYOUTS = 22;             // layout numbers 1 (1A) .. 22 (8A)
constexpr u32 LEVEL_FILE_LOAD = 0x00270000u;  // every act file is loaded here
constexpr u32 LEVEL_MAP_START_IMAGE = 0x8000; // MAP file: height map at +0, start image here
constexpr u32 LEVEL_SLOT_BASE = gt_at(GT_level_ptr_table, 2); // per-act slots: base + 0x064..
// The slots that hold the art bases of the sprite objects' and the birds' kinds.
constexpr u32 LEVEL_SLOT_ART_KIND3 = gt_at(GT_level_ptr_table, 1);
constexpr u32 LEVEL_SLOT_ART_KIND1 = gt_at(GT_level_ptr_table, 2);
constexpr u32 LEVEL_SLOT_ART_KIND2 = gt_at(GT_level_ptr_table, 3);
constexpr u32 LEVEL_SLOT_ART_KIND6 = gt_at(GT_level_ptr_table, 4);
constexpr u32 LEVEL_SLOT_ART_KIND7 = gt_at(GT_level_ptr_table, 5);
// GV_obj_type_table_ptr.addr: the act's object type table
constexpr u32 LEVEL_SLOTS_PER_ACT = 0x0608A068u;    // first per-act slot the data file copies
constexpr u32 LEVEL_SLOTS_END = 0x0608A4C4u;        // just past the table
constexpr u32 LEVEL_SLOT_INIT_COMMON = 0x00207C3Au; // initial value of the common slots
constexpr u32 LEVEL_SLOT_INIT_ACT = 0x00207DFEu;    // initial value of the per-act slots
// Background VRAM as the game's and the special stage's programs address it, through the
// cache-through alias: its start, the character data from its third quarter (the final stage's
// underlay cells, the special stage's second set) and plane A's map in its last quarter (where
// the special stage lays its second map).
constexpr u32 BGE_VRAM_ALIAS = 0x25E00000u;
constexpr u32 BGE_VRAM_CHARS_2 = 0x25E40000u;
constexpr u32 BGE_PLANE_A_MAP = 0x25E60000u;
// The low byte of pad_joypad (player 1's buttons, active low), which feeds pad_byte.
constexpr u32 PAD_JOYPAD_LOW = GV_pad_joypad.addr + 3;
// The sound-request table's entries from number 51 on, which each sound set's table file
// replaces.
constexpr u32 SOUND_SET_REQUESTS = gt_at(GT_sound_request_table, 51);

// The frame dividers (frame_dividers): word k counts down each frame and is reloaded, so it
// reads 0 once in its period; each is named here once, by its period in frames.
constexpr u32 FRAME_DIVIDER_2 = gt_at(GT_frame_dividers, 1); // 1, 0, 1, 0 ...
constexpr u32 FRAME_DIVIDER_3 = gt_at(GT_frame_dividers, 2); // 2, 1, 0 ...
constexpr u32 FRAME_DIVIDER_4 = gt_at(GT_frame_dividers, 3);
constexpr u32 FRAME_DIVIDER_5 = gt_at(GT_frame_dividers, 4);
constexpr u32 FRAME_DIVIDER_6 = gt_at(GT_frame_dividers, 5);
constexpr u32 FRAME_DIVIDER_8 = gt_at(GT_frame_dividers, 6);
constexpr u32 FRAME_DIVIDER_10 = gt_at(GT_frame_dividers, 7);
constexpr u32 FRAME_DIVIDER_16 = gt_at(GT_frame_dividers, 8); // 15 down to 0
constexpr u32 FRAME_DIVIDER_32 = gt_at(GT_frame_dividers, 9);
constexpr u32 FRAME_DIVIDER_60 = gt_at(GT_frame_dividers, 10);
// The low bytes of two of them, as the game reads them.
constexpr u32 FRAME_DIVIDER_3_LOW = FRAME_DIVIDER_3 + 1;
constexpr u32 FRAME_DIVIDER_4_LOW = FRAME_DIVIDER_4 + 1;

// The pointer cells (ptr_cells), each a long that holds an address; every cell is named here
// once. Cell k of the table:
constexpr u32 ptr_cell(u32 k) {
    return GT_ptr_cells.addr + 4 * k;
}
// The fixed work areas that G_Kor_InitBufferPtrs stores once.
constexpr u32 PTR_CELL_PLAYER_ART = ptr_cell(0);    // the player's frame-art buffer
constexpr u32 PTR_CELL_DRAW_BEHIND = ptr_cell(1);   // draw_behind_bits
constexpr u32 PTR_CELL_CREATURES = ptr_cell(3);     // creature_list
constexpr u32 PTR_CELL_LEVEL_WORK = ptr_cell(4);    // level_work (the frozen block's record)
constexpr u32 PTR_CELL_PLAYER_ART_B = ptr_cell(9);  // the player's frame-art buffer again
constexpr u32 PTR_CELL_TRAIL = ptr_cell(10);        // player_trail
constexpr u32 PTR_CELL_DMA_TABLE = ptr_cell(12);    // dma_request_table
constexpr u32 PTR_CELL_SPRITE_TABLE = ptr_cell(13); // sprite_table
constexpr u32 PTR_CELL_HEIGHT_MAP = ptr_cell(14);   // height_map (set-up writes)
constexpr u32 PTR_CELL_HEIGHT_MAP_B = ptr_cell(18); // height_map again
// The act files' pieces, which the layout's pair stores.
constexpr u32 LEVEL_CELL_HEIGHT_MAP = ptr_cell(5);
constexpr u32 LEVEL_CELL_COUNT_A = ptr_cell(6);    // first cell-count word (plane_cell_base)
constexpr u32 LEVEL_CELL_SPE_ART = ptr_cell(7);    // 0x11800 bytes of sprite-chip art
constexpr u32 LEVEL_CELL_BLOCKS_A = ptr_cell(8);   // the upper map's block table
constexpr u32 LEVEL_CELL_BLOCKS_B = ptr_cell(11);  // first + 0x10000: the lower map's
constexpr u32 LEVEL_CELL_BLOCKS_C = ptr_cell(15);  // first + 0x20000: the block table
constexpr u32 LEVEL_CELL_BGE_IMAGE = ptr_cell(16); // 0x60000 bytes of background-chip VRAM
constexpr u32 LEVEL_CELL_COUNT_B = ptr_cell(17);   // second cell-count word (first + 2)
constexpr u32 LEVEL_CELL_PALETTE = ptr_cell(19);
constexpr u32 LEVEL_CELL_START_IMAGE = ptr_cell(20);
constexpr u32 LEVEL_HEIGHT_MAP_BYTES = 0x8000;
constexpr u32 LEVEL_START_IMAGE_BYTES = 9014;
constexpr u32 LEVEL_SPE_ART_BYTES = 0x11800;
constexpr u32 LEVEL_BGE_IMAGE_BYTES = 0x60000;
constexpr u32 LEVEL_BLOCK_TABLE_BYTES = 0x10000;
constexpr u32 LEVEL_PALETTE_BYTES = 2048 * 3;
