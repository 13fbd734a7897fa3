// The special stage's object pool, its records and run lists, and the data offsets objects share.
#pragma once

#include "special/ss_store.h"
#include "special/ss_vars.h"

#include "host/types.h"

// The special stage's object pool: 384 records of 96 bytes in the console image, hung in
// eight doubly linked run lists whose ends are markers naming the list, and the walk that
// runs them through the routine registry.

// Eight empty run lists and every record free.
void ss_Obj_InitPool(void);
// Takes a free record, appends it to the list at head, clears its +8 word and its data and
// returns its console address; *ok (when given) gets 1. An empty pool warns once and hands
// out the scratch record (in no list, never run), with *ok 0.
u32 ss_Obj_Alloc(u32 head, int *ok);
// ss_Obj_Alloc and the routine word set; returns the record's data address.
u32 ss_obj_create(u32 head, u32 routine);
// Marks an object deleted (the walk frees it); returns the next record, or 0xFFFFFFFF.
u32 ss_Obj_Delete(u32 data);
// Unlinks and frees an object at once; returns the next record, or 0xFFFFFFFF.
u32 ss_obj_free(u32 data);
// Runs every record of the list at head: deleted ones are freed, others run through the
// registry on their data. Records a routine appends to the list run in the same walk.
void ss_Obj_RunList(u32 head);
void ss_Obj_FreeLists0To5(void);
void ss_Obj_FreeLists6And7(void);
// Moves an object to the end of the list at target, routine and data kept.
void ss_Obj_MoveToList(u32 data, u32 target);

// The special stage's object record and run lists in the console image, and the data offsets
// that its object routines share.

// An object record: 96 big-endian bytes in the pool. The stage names an object by its data
// address (record + 16); its routine word lies at data - 4.
constexpr u32 SS_OBJ_NEXT = 0;     // u32 next record, or the list's end marker
constexpr u32 SS_OBJ_PREV = 4;     // u32 previous record, or the list head
constexpr u32 SS_OBJ_CLEARED = 8;  // u32 cleared at allocation
constexpr u32 SS_OBJ_ROUTINE = 12; // u32 routine's console address; top bit set: deleted
constexpr u32 SS_OBJ_DATA = 16;    // 80 data bytes, cleared at allocation
constexpr u32 SS_OBJ_SIZE = 96;
constexpr u32 SS_OBJ_DATA_SIZE = 80;
constexpr u32 SS_OBJ_DELETED = 0xFFFFFFFFu;

// The routine word of the object whose data address is data, and its change: the new routine
// runs from the next time its list reaches the record.
constexpr u32 ss_obj_routine_word(u32 data) {
    return data - SS_OBJ_DATA + SS_OBJ_ROUTINE;
}
inline void ss_obj_set_routine(u32 data, u32 routine) {
    ss_w32(ss_obj_routine_word(data), routine);
}
// 1 in a draw tick, 0 in a logic tick.
inline int ss_draw_tick(void) {
    return ss_rd(SV_ss_tick_kind) != 0;
}

// The pool and its lists.
constexpr u32 SS_OBJ_POOL_COUNT = ST_ss_obj_pool.count;
constexpr u32 SS_RUN_LISTS = 8;
// Run list i's head {first, last}; first is the list's end marker -8i when it is empty, and
// last the head itself.
constexpr u32 ss_run_list(u32 i) {
    return ss_at(ST_ss_run_lists, i);
}
constexpr u32 ss_run_list_marker(u32 i) {
    return 0u - 8u * i;
}
// The head of the list whose end marker is m.
constexpr u32 ss_run_list_of_marker(u32 m) {
    return ST_ss_run_lists.addr - m;
}

// Data offsets shared by the stage's object routines (counted from the data address).
constexpr u32 SS_OD_KIND_WORD = 0;   // i16 or u32, the kind's own word
constexpr u32 SS_OD_KIND_FLAG = 2;   // byte
constexpr u32 SS_OD_PHASE = 4;       // i16: bobber phase; radius scale of the scaled model
constexpr u32 SS_OD_ANIM_INDEX = 14; // byte
constexpr u32 SS_OD_ANIM_DELAY = 15; // byte
constexpr u32 SS_OD_MODEL2 = 16;     // u32 second model
constexpr u32 SS_OD_FRAME = 20;      // i16 billboard frame
constexpr u32 SS_OD_ANGLE_X = 22;    // i16; a billboard's scale (8.8)
constexpr u32 SS_OD_ANGLE_Y = 24;    // i16
constexpr u32 SS_OD_ANGLE_Z = 26;    // i16
constexpr u32 SS_OD_GOURAUD = 28;    // i16 gouraud base, SPE VRAM / 8
constexpr u32 SS_OD_DRAW_FLAGS = 30; // byte
constexpr u32 SS_OD_NODE = 31;       // byte course node
constexpr u32 SS_OD_PASS_KEY = 32;   // u32
constexpr u32 SS_OD_MODEL = 36;      // u32 model console address
constexpr u32 SS_OD_KIND_LONG = 40;  // u32, the kind's own long
constexpr u32 SS_OD_SPRITE = 44;     // u32 sprite definition
constexpr u32 SS_OD_X = 48;          // i32 16.16
constexpr u32 SS_OD_Y = 52;          // i32 16.16
constexpr u32 SS_OD_Z = 56;          // i32 16.16
constexpr u32 SS_OD_DIST = 60;       // i32 16.16 distance into the node
