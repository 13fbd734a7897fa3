// Fixed console lists: room, end markers, refusals and their warnings.
#include "game/records/clists.h"

#include "game/records/gvars.h"
#include "host/log.h"

#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Expected values are written out as literals, so a change to CLIST_DEFS shows up here. An
// end_size of 0 means the list has no end marker.
struct Case {
    clist_id id;
    u32 base;
    u32 size;
    u32 room;
    u32 end_size;
};
const Case k_cases[] = {
    {CLIST_SPE_CMD, 0x060A85F0, 32, 511, 32},     {CLIST_VDP_DMA_QUEUE, 0x060988CC, 14, 372, 2},
    {CLIST_VDP_TRANSFER, 0x060AD1C0, 12, 255, 0}, {CLIST_HEIGHT_CHANGE, 0x060A5CF8, 2, 31, 2},
    {CLIST_EXTRA_SPRITES, 0x06098308, 8, 120, 0},
};

TEST(Clist, EachListHandsOutItsRoomAndKeepsItsEndInsideItsName) {
    for (const Case &c : k_cases) {
        const clist_def &d = CLIST_DEFS[c.id];
        SCOPED_TRACE(d.name);
        EXPECT_EQ(d.base, c.base);
        EXPECT_EQ(d.entry_size, c.size);
        EXPECT_EQ(d.room, c.room);
        EXPECT_EQ(d.end_size, c.end_size);
        // The list and its end marker stay short of the next named thing in memory.
        const gvar_info *self = nullptr;
        const gvar_info *next = nullptr;
        // Finding the next named thing by index relies on GVAR_LIST being sorted by address. A
        // list in the last entry would leave next null and fail the assertion below.
        for (u32 i = 0; i < GVAR_LIST_COUNT; i++)
            if (GVAR_LIST[i].addr == d.base) {
                self = &GVAR_LIST[i];
                if (i + 1 < GVAR_LIST_COUNT) next = &GVAR_LIST[i + 1];
            }
        ASSERT_NE(self, nullptr);
        EXPECT_STREQ(self->name, d.name);
        // Only the entries are held to the named extent. The DMA queue's 372 * 14 = 5208 bytes
        // fill its name exactly, so its 2-byte marker lies after it and is checked against the
        // next address instead.
        EXPECT_LE(d.room * d.entry_size, self->count * self->size);
        ASSERT_NE(next, nullptr);
        EXPECT_LE(d.base + d.room * d.entry_size + d.end_size, next->addr) << next->name;

        // A list warns once until this reset, so without it a warning raised earlier would be
        // missing from the captured text.
        v3d_warn_reset();
        std::string out = test_stderr_of([&] {
            EXPECT_EQ(clist_at(c.id, 0), c.base);
            EXPECT_EQ(clist_at(c.id, c.room - 1), c.base + (c.room - 1) * c.size);
            EXPECT_EQ(clist_at_offset(c.id, (c.room - 1) * c.size), c.base + (c.room - 1) * c.size);
            EXPECT_EQ(clist_end_at(c.id, c.room), c.end_size ? c.base + c.room * c.size : 0u);
        });
        EXPECT_EQ(out, "");
        out = test_stderr_of([&] {
            EXPECT_EQ(clist_at(c.id, c.room), 0u);
            // In 32 bits, 0xFFFFFFFF * 32 wraps to -32, so an unchecked index would give the
            // address just below the list.
            EXPECT_EQ(clist_at(c.id, 0xFFFFFFFFu), 0u); // no wrap-around into memory
            EXPECT_EQ(clist_at_offset(c.id, c.room * c.size), 0u);
            if (c.end_size) {
                EXPECT_EQ(clist_end_at(c.id, c.room + 1), 0u);
            }
        });
        // Equality with a single line also proves that the repeated refusals above warned once
        // between them.
        EXPECT_EQ(out, "warning: game: " + std::string(d.name) + " is full (" +
                           std::to_string(c.room) + " entries); further entries are left out\n");
    }
}

TEST(Clist, WarningsAreOncePerListAndAnOddOffsetIsRefused) {
    v3d_warn_reset();
    std::string out = test_stderr_of([] {
        EXPECT_EQ(clist_at(CLIST_SPE_CMD, 511), 0u);
        EXPECT_EQ(clist_at(CLIST_SPE_CMD, 600), 0u);
        // An offset inside the list but off an entry boundary is refused with the same "is full"
        // warning as an overrun.
        EXPECT_EQ(clist_at_offset(CLIST_VDP_DMA_QUEUE, 7), 0u); // half an entry
        EXPECT_EQ(clist_at_offset(CLIST_VDP_DMA_QUEUE, 14), 0x060988CCu + 14);
        // A list that refused still hands out what fits.
        EXPECT_EQ(clist_at(CLIST_SPE_CMD, 510), 0x060A85F0u + 510 * 32);
        // An id past the last list gives 0 silently: the expected text below has no line for it.
        EXPECT_EQ(clist_at(static_cast<clist_id>(CLIST_COUNT), 0), 0u);
    });
    EXPECT_EQ(out, "warning: game: spe_cmd_list is full (511 entries); further entries are left "
                   "out\n"
                   "warning: game: vdp_dma_queue is full (372 entries); further entries are left "
                   "out\n");
}

} // namespace
