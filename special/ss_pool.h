// The special stage's object pool: 384 records of 96 bytes in the console image, hung in
// eight doubly linked run lists whose ends are markers naming the list, and the walk that
// runs them through the routine registry.
#pragma once

#include "host/types.h"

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
