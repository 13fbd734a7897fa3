// The special stage's object pool and run lists.
#include "special/ss_obj.h"
#include "special/ss_registry.h"
#include "special/ss_store.h"
#include "special/ss_tween.h"
#include "special/ss_vars.h"

#include "host/log.h"

namespace {

// A next or first value that continues a walk: above 0 as a signed number.
bool ss_is_rec(u32 v) {
    return static_cast<s32>(v) > 0;
}

// Unlinks record r from its list; the next record, or 0xFFFFFFFF when r was the last.
u32 ss_unlink(u32 r) {
    u32 p = mem_r32(r + SS_OBJ_PREV);
    u32 n = mem_r32(r + SS_OBJ_NEXT);
    if (!ss_is_rec(n)) {
        ss_w32(p, n);                            // the marker ends the list at p
        ss_w32(ss_run_list_of_marker(n) + 4, p); // the head's last
        return 0xFFFFFFFFu;
    }
    ss_w32(n + SS_OBJ_PREV, p);
    ss_w32(p, n);
    return n;
}

// Appends record r to the end of the list at head.
void ss_append(u32 r, u32 head) {
    u32 last = mem_r32(head + 4);
    ss_w32(r + SS_OBJ_PREV, last);
    u32 after = mem_r32(last);
    ss_w32(r + SS_OBJ_NEXT, after);
    if (ss_is_rec(after)) ss_w32(after + SS_OBJ_PREV, r);
    ss_w32(last, r);
    ss_w32(head + 4, r);
}

void ss_free_lists(u32 from, u32 to) {
    for (u32 i = from; i <= to; i++) {
        u32 b = mem_r32(ss_run_list(i));
        while (ss_is_rec(b)) b = ss_obj_free(b + SS_OBJ_DATA);
    }
}

} // namespace

void ss_Obj_InitPool(void) {
    for (u32 i = 0; i < SS_RUN_LISTS; i++) {
        ss_w32(ss_run_list(i), ss_run_list_marker(i));
        ss_w32(ss_run_list(i) + 4, ss_run_list(i));
    }
    ss_wr(SV_ss_obj_count, 0);
    ss_wr(SV_ss_free_head, ST_ss_obj_pool.addr);
    for (u32 k = 0; k + 1 < SS_OBJ_POOL_COUNT; k++)
        ss_w32(ST_ss_obj_pool.addr + SS_OBJ_SIZE * k + SS_OBJ_NEXT,
               ST_ss_obj_pool.addr + SS_OBJ_SIZE * (k + 1));
    ss_w32(ST_ss_obj_pool.addr + SS_OBJ_SIZE * (SS_OBJ_POOL_COUNT - 1) + SS_OBJ_NEXT, 0xFFFFFFFFu);
}

u32 ss_Obj_Alloc(u32 head, int *ok) {
    u32 r = ss_rd(SV_ss_free_head);
    if (!ss_is_rec(r)) {
        v3d_warn_once("ss-pool-empty", "special stage: the object pool is empty");
        if (ok) *ok = 0;
        return ST_ss_obj_scratch.addr;
    }
    ss_wr(SV_ss_free_head, mem_r32(r + SS_OBJ_NEXT));
    ss_append(r, head);
    ss_w32(r + SS_OBJ_CLEARED, 0);
    ss_fill(r + SS_OBJ_DATA, 0, SS_OBJ_DATA_SIZE);
    ss_wr(SV_ss_obj_count, ss_rd(SV_ss_obj_count) + 1);
    if (ok) *ok = 1;
    return r;
}

u32 ss_obj_create(u32 head, u32 routine) {
    u32 r = ss_Obj_Alloc(head, nullptr);
    ss_w32(r + SS_OBJ_ROUTINE, routine);
    return r + SS_OBJ_DATA;
}

u32 ss_Obj_Delete(u32 data) {
    u32 r = data - SS_OBJ_DATA;
    ss_w32(r + SS_OBJ_ROUTINE, SS_OBJ_DELETED);
    u32 n = mem_r32(r + SS_OBJ_NEXT);
    return ss_is_rec(n) ? n : 0xFFFFFFFFu;
}

u32 ss_obj_free(u32 data) {
    u32 r = data - SS_OBJ_DATA;
    u32 next = ss_unlink(r);
    // The previous field stays: a walk that freed this record goes on through it.
    ss_w32(r + SS_OBJ_NEXT, ss_rd(SV_ss_free_head));
    ss_wr(SV_ss_free_head, r);
    ss_wr(SV_ss_obj_count, ss_rd(SV_ss_obj_count) - 1);
    return next;
}

void ss_Obj_RunList(u32 head) {
    u32 b = mem_r32(head);
    while (ss_is_rec(b)) {
        u32 w = mem_r32(b + SS_OBJ_ROUTINE);
        if (static_cast<s32>(w) < 0)
            ss_obj_free(b + SS_OBJ_DATA);
        else if (!(ss_tween && ss_tween_object(w, b + SS_OBJ_DATA)))
            ss_call(w, b + SS_OBJ_DATA);
        // A freed record heads the free list; its previous field leads to the link that now
        // holds its successor.
        if (ss_rd(SV_ss_free_head) == b)
            b = mem_r32(mem_r32(b + SS_OBJ_PREV));
        else
            b = mem_r32(b + SS_OBJ_NEXT);
    }
}

void ss_Obj_FreeLists0To5(void) {
    ss_free_lists(0, 5);
}

void ss_Obj_FreeLists6And7(void) {
    ss_free_lists(6, 7);
}

void ss_Obj_MoveToList(u32 data, u32 target) {
    u32 r = data - SS_OBJ_DATA;
    ss_unlink(r);
    ss_append(r, target);
}
