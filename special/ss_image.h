// The special stage program's initial data image, found on the user's disc, installed at starts.
#pragma once

#include "special/ss_registry.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"

#include "host/mem.h"
#include "host/types.h"

// The stage program's initial data image, taken from the user's disc: found by its content
// (the stage program's mode table and the tables whose bytes are known), kept for the process,
// and installed into high work RAM at each stage start.

// The console range the image occupies, from SS_IMAGE_START (special/ss_store.h); the stage
// program's last named data lies just below SS_IMAGE_DATA_END.
constexpr u32 SS_IMAGE_END = 0x060A5D50u;
constexpr u32 SS_IMAGE_DATA_END = 0x060A55C0u;
// The stage program's mode routines as the mode table names them (the runner tells them apart
// itself; they are not in the routine registry).
constexpr u32 SS_MODE0_START = SS_ADDR_Ss_Mode0Start;
constexpr u32 SS_MODE1_MAIN = SS_ADDR_Ss_Mode1Main;
// The end of the stage's work RAM, the work block included, cleared at every start and restart:
// it begins with the item list (ST_ss_item_list) and runs to the end of high work RAM.
constexpr u32 SS_WORK_RAM_END = MEM_HWRAM + MEM_HWRAM_SIZE;

// A run of known bytes of the image at a console address; numeric: one of the tables that
// every release holds alike (the mode table, the player's handler tables, the shape tables).
struct ss_image_anchor {
    u32 addr;
    const u8 *bytes;
    u32 len;
    u8 numeric;
};

// The runs by which a disc file is found to be the stage program (the mode table first): the
// numeric ones must be there, the others add to its score (disc/prog_locate.h has the rule).
// Built once; the array lives for the process.
const ss_image_anchor *ss_image_anchors(u32 *count);
// The sine and arctangent tables as their formulas make them (entry i, 2.14 / angle units).
s16 ss_image_sine_entry(u32 i);
s16 ss_image_atan_entry(u32 i);

// 1 when the image was found. Answers from the result start-up's search kept
// (ss_programs_find); without one it searches the open disc itself, once per process. On the
// first failure it logs that special stages count as lost.
int ss_image_find(void);
// The found image: its bytes from console SS_IMAGE_START on and their count; null when none.
const u8 *ss_image_bytes(u32 *len);

// The stage program's release: 2 for a disc of region 3, 1 for region 2, else 0.
extern int ss_release;
// Sets ss_release from the disc's region, clears the image area and copies the found image
// into it (the area past the file's end stays zero).
void ss_data_install(void);

// Test seam: uses these bytes (from console SS_IMAGE_START on, copied) as the found image; a
// null pointer forgets the kept result so that the next ss_image_find searches again.
void ss_image_set_for_test(const u8 *bytes, u32 len);
