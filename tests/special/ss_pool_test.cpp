// The special stage's object pool: a scripted run of allocations, frees, deletions and moves
// with the links checked at every step, the empty pool, and walks whose routines free,
// delete or create records of the list being walked.
#include "special/ss_frames.h"
#include "special/ss_obj.h"
#include "special/ss_registry.h"

#include "host/log.h"
#include "host/mem.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pool is 384 records of 96 bytes from here. A record starts with the next link at +0, the
// previous link at +4 and the routine at +12, and its 80 bytes of data begin at +16.
constexpr u32 REC0 = 0x060D0000u;
// The address of record k: rec(2) is 0x060D00C0.
constexpr u32 rec(u32 k) {
    return REC0 + 96 * k;
}
// Ends the free list, is returned by a free or delete with no record following, and is the routine
// word of a deleted record.
constexpr u32 NONE = 0xFFFFFFFFu;

// Test routines, by what they do to their own record.
constexpr u32 R_LOG = 0x06100000u;
// These addresses hold no code. They are only keys that the dispatcher looks up in k_fns.
constexpr u32 R_FREE_SELF = 0x06100010u;
constexpr u32 R_DELETE_SELF = 0x06100020u;
constexpr u32 R_SPAWN = 0x06100030u;
constexpr u32 R_DELETE_NEXT = 0x06100040u;

std::vector<u32> s_ran; // records whose routine ran, in order
// The list r_spawn adds to. SetUp does not set it, so a test must do so before it walks a list
// with R_SPAWN.
u32 s_spawn_head;

void r_log(u32 data) {
    // A routine is handed the data address, so 16 is taken off to log the record itself,
    // comparable with rec(k).
    s_ran.push_back(data - 16);
}
void r_free_self(u32 data) {
    s_ran.push_back(data - 16);
    // The record goes back to the free list while the walk is still on it, so the walk must not
    // depend on its links afterwards.
    ss_obj_free(data);
}
void r_delete_self(u32 data) {
    s_ran.push_back(data - 16);
    ss_Obj_Delete(data);
}
void r_spawn(u32 data) {
    s_ran.push_back(data - 16);
    ss_obj_create(s_spawn_head, R_LOG);
}
void r_delete_next(u32 data) {
    s_ran.push_back(data - 16);
    u32 next = mem_r32(data - 16);
    // A list ends in a word that is zero or negative as a signed number. Without this check the
    // last record would pass that marker plus 16 to ss_Obj_Delete as if it were data.
    if (static_cast<s32>(next) > 0) ss_Obj_Delete(next + 16);
}

// The empty entry ends this table and the null pointer ends k_tabs. k_mods has no terminator, so
// its length is passed along with it.
const ss_fn_entry k_fns[] = {{R_LOG, r_log, "log"},
                             {R_FREE_SELF, r_free_self, "free_self"},
                             {R_DELETE_SELF, r_delete_self, "delete_self"},
                             {R_SPAWN, r_spawn, "spawn"},
                             {R_DELETE_NEXT, r_delete_next, "delete_next"},
                             {}};
const ss_fn_entry *const k_tabs[] = {k_fns, nullptr};
const ss_fn_entry *const *const k_mods[] = {k_tabs};

class SsPool : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        // The empty pool warning is printed once, so it is re-armed here for the test that expects
        // to see it.
        v3d_warn_reset();
        ss_frames_reset_for_test();
        // The test routines must be registered before a list is run, as the walk finds them by
        // address.
        ss_dispatch_set_modules_for_test(k_mods, 1);
        ss_Obj_InitPool();
        s_ran.clear();
    }
    void TearDown() override { ss_dispatch_set_modules_for_test(nullptr, 0); }

    // The records of list i from first to last, checking each previous link on the way.
    static std::vector<u32> list(u32 i) {
        std::vector<u32> out;
        u32 head = ss_run_list(i);
        u32 prev = head;
        // Stops at the end marker, which is zero for list 0 and negative for the others.
        for (u32 r = mem_r32(head); static_cast<s32>(r) > 0; r = mem_r32(r)) {
            EXPECT_EQ(mem_r32(r + 4), prev) << "previous of " << std::hex << r;
            out.push_back(r);
            prev = r;
            // More than the 384 records there are, so links that form a loop end the walk instead
            // of hanging the test.
            if (out.size() > 400) break;
        }
        // In an empty list prev is still the head, so this also checks that an empty head names
        // itself as its last.
        EXPECT_EQ(mem_r32(head + 4), prev) << "last of list " << i;
        return out;
    }
};

TEST_F(SsPool, AScriptOfPoolOperations) {
    enum op { ALLOC, FREE, DELETE, MOVE, HEAD, REC, ROUTINE, COUNT, FREE_HEAD, FREE_0_5, DIRTY };
    struct step {
        op what;
        u32 a, b; // list or record; target list
        u32 want1, want2;
    };
    // Each step builds on the state left by those before it, so a row added in the middle can
    // change the records expected later. Heads are 8 bytes apart from 0x060FFF00, and list i ends
    // in -8 * i: list 3 has its head at 0x060FFF18 and the marker 0xFFFFFFE8. An empty list holds
    // its own marker and its own address. Records are added at the end of a list, and the one
    // freed last is handed out first.
    const step script[] = {
        {HEAD, 3, 0, 0xFFFFFFE8u, 0x060FFF18u},
        {HEAD, 0, 0, 0x00000000u, 0x060FFF00u},
        {HEAD, 7, 0, 0xFFFFFFC8u, 0x060FFF38u},
        {REC, rec(383), 0, NONE, 0},
        {FREE_HEAD, 0, 0, REC0, 0},
        {ALLOC, 3, 0, rec(0), 0},
        {HEAD, 3, 0, rec(0), rec(0)},
        {REC, rec(0), 0, 0xFFFFFFE8u, 0x060FFF18u},
        {COUNT, 0, 0, 1, 0},
        {FREE, rec(0), 0, NONE, 0},
        {HEAD, 3, 0, 0xFFFFFFE8u, 0x060FFF18u},
        {COUNT, 0, 0, 0, 0},
        {FREE_HEAD, 0, 0, rec(0), 0},
        {DIRTY, rec(0), 0, 0, 0},
        {ALLOC, 3, 0, rec(0), 0},             // the record freed last comes back first
        {ROUTINE, rec(0), 0, 0xABCD0000u, 0}, // the routine word is the caller's
        {ALLOC, 3, 0, rec(1), 0},
        {ALLOC, 3, 0, rec(2), 0},
        {REC, rec(1), 0, rec(2), rec(0)},
        {DELETE, rec(0), 0, rec(1), 0},
        {DELETE, rec(2), 0, NONE, 0}, // the last record
        {FREE, rec(2), 0, NONE, 0},   // the last of three
        {HEAD, 3, 0, rec(0), rec(1)},
        {REC, rec(1), 0, 0xFFFFFFE8u, rec(0)},
        {FREE, rec(0), 0, rec(1), 0}, // the first
        {HEAD, 3, 0, rec(1), rec(1)},
        {REC, rec(1), 0, 0xFFFFFFE8u, 0x060FFF18u},
        {MOVE, rec(1), 0, 0, 0},
        {HEAD, 3, 0, 0xFFFFFFE8u, 0x060FFF18u},
        {HEAD, 0, 0, rec(1), rec(1)},
        {REC, rec(1), 0, 0x00000000u, 0x060FFF00u},
        {COUNT, 0, 0, 1, 0},
        {ALLOC, 6, 0, rec(0), 0},
        {ALLOC, 0, 0, rec(2), 0},
        {ALLOC, 5, 0, rec(3), 0},
        {MOVE, rec(3), 0, 0, 0},
        {HEAD, 5, 0, 0xFFFFFFD8u, 0x060FFF28u},
        {HEAD, 0, 0, rec(1), rec(3)},
        {REC, rec(2), 0, rec(3), rec(1)},
        {COUNT, 0, 0, 4, 0},
        {FREE_0_5, 0, 0, 0, 0},
        {HEAD, 0, 0, 0x00000000u, 0x060FFF00u},
        {HEAD, 6, 0, rec(0), rec(0)},
        {COUNT, 0, 0, 1, 0},
        {FREE_HEAD, 0, 0, rec(3), 0},
    };
    for (u32 i = 0; i < std::size(script); i++) {
        const step &s = script[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        switch (s.what) {
        case ALLOC: {
            // Starts at neither 0 nor 1, so a flag that was never written is noticed.
            int ok = -1;
            EXPECT_EQ(ss_Obj_Alloc(ss_run_list(s.a), &ok), s.want1);
            EXPECT_EQ(ok, 1);
            // Cleared at allocation, apart from the routine word.
            EXPECT_EQ(mem_r32(s.want1 + 8), 0u);
            for (u32 o = 16; o < 96; o += 4) EXPECT_EQ(mem_r32(s.want1 + o), 0u);
            break;
        }
        case FREE: EXPECT_EQ(ss_obj_free(s.a + 16), s.want1); break;
        case DELETE:
            EXPECT_EQ(ss_Obj_Delete(s.a + 16), s.want1);
            // A delete only marks the record. It stays linked and counted until it is freed, which
            // is why the script can still find rec(0) at the head of list 3.
            EXPECT_EQ(mem_r32(s.a + 12), NONE);
            break;
        case MOVE: {
            // Moving relinks the record but must keep its routine, or the object would stop
            // running in its new list.
            u32 routine = mem_r32(s.a + 12);
            ss_Obj_MoveToList(s.a + 16, ss_run_list(s.b));
            EXPECT_EQ(mem_r32(s.a + 12), routine);
            break;
        }
        case HEAD:
            EXPECT_EQ(mem_r32(ss_run_list(s.a)), s.want1);
            EXPECT_EQ(mem_r32(ss_run_list(s.a) + 4), s.want2);
            break;
        case REC:
            EXPECT_EQ(mem_r32(s.a), s.want1);
            // A zero want2 means that the previous link is not checked, as for rec(383), which is
            // still in the free list.
            if (s.want2) {
                EXPECT_EQ(mem_r32(s.a + 4), s.want2);
            }
            break;
        case ROUTINE: EXPECT_EQ(mem_r32(s.a + 12), s.want1); break;
        // The count of records in use follows the word that heads the free list, and both lie
        // directly after the eight list heads.
        case COUNT: EXPECT_EQ(mem_r32(0x060FFF44u), s.want1); break;
        case FREE_HEAD: EXPECT_EQ(mem_r32(0x060FFF40u), s.want1); break;
        case FREE_0_5: ss_Obj_FreeLists0To5(); break;
        case DIRTY:
            // Spoils everything but the two links, which the free list may still need, so that the
            // next ALLOC has something to clear and the ROUTINE step can tell that +12 was left
            // alone.
            mem_w32(s.a + 8, 0x12345678u);
            mem_w32(s.a + 12, 0xABCD0000u);
            mem_fill(s.a + 16, 0xEE, 80);
            break;
        }
    }
}

TEST_F(SsPool, AnEmptyPoolHandsOutTheScratchRecordAndWarnsOnce) {
    // A fresh pool hands its records out in address order. Spread over four lists, the 384 records
    // make 96 in each.
    for (u32 k = 0; k < 384; k++) ASSERT_EQ(ss_Obj_Alloc(ss_run_list(k % 4), nullptr), rec(k));
    EXPECT_EQ(mem_r32(0x060FFF40u), NONE);
    int ok = -1;
    std::string log = test_stderr_of([&] {
        EXPECT_EQ(ss_Obj_Alloc(ss_run_list(1), &ok), 0x06042720u);
        // The create call returns the data address, 16 past the scratch record that the failed
        // allocation above returned. It still writes the routine there, as checked below.
        EXPECT_EQ(ss_obj_create(ss_run_list(2), 0x06123450u), 0x06042730u);
    });
    // Two allocations failed inside the capture, but only one line may appear.
    EXPECT_EQ(log, "warning: special stage: the object pool is empty\n");
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(mem_r32(0x060FFF44u), 384u);
    EXPECT_EQ(mem_r32(0x06042720u + 12), 0x06123450u);
    EXPECT_EQ(list(1).size(), 96u); // the scratch record is in no list
    EXPECT_EQ(list(2).size(), 96u);
    // Freeing one makes the pool usable again.
    ss_obj_free(rec(5) + 16);
    // Record 5 came from list 1 and is handed out again to list 7, so a freed record is not bound
    // to its old list.
    EXPECT_EQ(ss_Obj_Alloc(ss_run_list(7), &ok), rec(5));
    EXPECT_EQ(ok, 1);
}

TEST_F(SsPool, WalksWhoseRoutinesChangeTheirOwnList) {
    struct walk_case {
        const char *what;
        u32 middle;                 // the routine of the second of three records
        std::vector<u32> first_run; // records that ran, by pool index
        std::vector<u32> after;     // the list afterwards
        std::vector<u32> second_run;
    };
    // A record that frees itself is gone at once and the walk goes on to the next. One that marks
    // itself stays linked until the following walk reaches it and frees it without running it. A
    // record created during the walk goes to the end and is still reached. One marked ahead of the
    // walk is freed when the walk arrives, so record 2 never runs.
    const walk_case cases[] = {
        {"frees itself", R_FREE_SELF, {0, 1, 2}, {0, 2}, {0, 2}},
        {"marks itself deleted", R_DELETE_SELF, {0, 1, 2}, {0, 1, 2}, {0, 2}},
        {"creates a record in its own list", R_SPAWN, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3, 4}},
        {"deletes the record after it", R_DELETE_NEXT, {0, 1}, {0, 1}, {0, 1}},
    };
    for (const walk_case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new pool for each case makes the three records 0, 1 and 2 again.
        ss_Obj_InitPool();
        s_spawn_head = ss_run_list(2);
        ss_obj_create(ss_run_list(2), R_LOG);
        ss_obj_create(ss_run_list(2), c.middle);
        ss_obj_create(ss_run_list(2), R_LOG);
        auto index = [](const std::vector<u32> &recs) {
            std::vector<u32> k;
            // Turns addresses back into pool indices: 0x060D00C0 is 0xC0 past the base, which is
            // 2.
            for (u32 r : recs) k.push_back((r - REC0) / 96);
            return k;
        };
        s_ran.clear();
        ss_Obj_RunList(ss_run_list(2));
        EXPECT_EQ(index(s_ran), c.first_run);
        EXPECT_EQ(index(list(2)), c.after);
        s_ran.clear();
        ss_Obj_RunList(ss_run_list(2));
        EXPECT_EQ(index(s_ran), c.second_run);
    }
}

TEST_F(SsPool, TheLastRecordFreeingItselfEndsTheWalk) {
    ss_obj_create(ss_run_list(1), R_LOG);
    ss_obj_create(ss_run_list(1), R_FREE_SELF);
    ss_obj_create(ss_run_list(0), R_LOG); // another list: not walked
    ss_Obj_RunList(ss_run_list(1));
    EXPECT_EQ(s_ran, (std::vector<u32>{rec(0), rec(1)}));
    EXPECT_EQ(list(1), (std::vector<u32>{rec(0)}));
    // The record before the freed one now ends the list, so it must carry the marker of list 1,
    // -8.
    EXPECT_EQ(mem_r32(rec(0)), 0xFFFFFFF8u);
    // A list holding one record that frees itself ends empty.
    s_ran.clear();
    ss_obj_create(ss_run_list(4), R_FREE_SELF);
    ss_Obj_RunList(ss_run_list(4));
    EXPECT_EQ(s_ran.size(), 1u);
    EXPECT_TRUE(list(4).empty());
    EXPECT_EQ(mem_r32(ss_run_list(4)), 0xFFFFFFE0u);
}

TEST_F(SsPool, AWalkUnderTrackingIsUndoneByItsSession) {
    ss_obj_create(ss_run_list(3), R_LOG);
    ss_obj_create(ss_run_list(3), R_SPAWN);
    s_spawn_head = ss_run_list(3);
    // The two copies cover the records, which take 0x9000 bytes, and the work area with the list
    // heads, the free list head and the count. Both are taken before tracking starts.
    std::vector<u8> before(0x10000);
    mem_read(before.data(), 0x060D0000u, 0x10000);
    std::vector<u8> work(0x400);
    mem_read(work.data(), 0x060FFC00u, 0x400);
    ss_trk_set_mode(1);
    ss_session_begin();
    ss_Obj_RunList(ss_run_list(3));
    // The walk really did create a third record, so the comparison after the session has a change
    // to find undone.
    EXPECT_EQ(list(3).size(), 3u);
    ss_session_end();
    EXPECT_TRUE(mem_equal(0x060D0000u, before.data(), 0x10000));
    EXPECT_TRUE(mem_equal(0x060FFC00u, work.data(), 0x400));
    EXPECT_EQ(list(3).size(), 2u);
}

} // namespace
