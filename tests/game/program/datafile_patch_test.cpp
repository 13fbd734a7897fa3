// The data-file patch on a sentinel data file with distinct slot values: which fields change,
// to what, and how the fields at 4k + 2 are written.
#include "tests/game/program/act_rig.h"
#include "game/program/program.h"

#include "game/records/program_records.h"
#include "game/program/program_restore.h"

#include <map>

namespace {

using namespace act_rig;

constexpr u32 DATAFILE = 0x00200000u;
constexpr u32 DATAFILE_BYTES = 0x8000;
constexpr u8 SENTINEL = 0x5A;
// A slot's own value: its address with the top byte 0xC0 (no byte of it is the sentinel).
u32 slot_value(u32 slot) {
    return 0xC0000000u | (slot & 0x00FFFFFFu);
}

class DataFilePatch : public ActRig {
  protected:
    void SetUp() override {
        ActRig::SetUp();
        mem_w32(0x060898A4u, DATAFILE);
        mem_w32(0x060898A8u, DATAFILE);
        mem_fill(DATAFILE, SENTINEL, DATAFILE_BYTES + 0x100);
        for (u32 s = 0x06089FF8u; s < 0x0608A4C4u; s += 4) mem_w32(s, slot_value(s));
    }
    u32 be32(u32 offset) {
        u8 b[4];
        mem_read(b, DATAFILE + offset, 4);
        return u32(b[0]) << 24 | u32(b[1]) << 16 | u32(b[2]) << 8 | b[3];
    }
    // The fields that changed, by offset; every changed byte must start an even field.
    std::map<u32, u32> fields(void) {
        std::map<u32, u32> out;
        for (u32 i = 0; i < DATAFILE_BYTES + 0x100;) {
            if (mem_r8(DATAFILE + i) == SENTINEL) {
                i++;
                continue;
            }
            EXPECT_EQ(i % 2, 0u) << "a field at an odd offset 0x" << std::hex << i;
            out[i] = be32(i);
            i += 4;
        }
        return out;
    }
};

TEST_F(DataFilePatch, WritesExactlyTheListedFieldsEachFromItsSlot) {
    G_DataFile_PatchPointers();
    std::map<u32, u32> f = fields();
    EXPECT_EQ(f.size(), 3u + 22u * 7u + 45u + 113u);
    EXPECT_EQ(f[0x0004], 0x0604C820u);
    EXPECT_EQ(f[0x0008], 0x0604C688u);
    EXPECT_EQ(f[0x0018], 0x0604C660u);
    for (auto [offset, value] : f) {
        if (offset < 0x40B0) continue;
        // Every other field holds a per-act slot's value.
        u32 slot = 0x06000000u | (value & 0x00FFFFFFu);
        EXPECT_EQ(value >> 24, 0xC0u) << std::hex << offset;
        EXPECT_GE(slot, LEVEL_SLOTS_PER_ACT) << std::hex << offset;
        EXPECT_LT(slot, LEVEL_SLOTS_END) << std::hex << offset;
    }
    // Level index 4 (layout 16, act 6A): its seven fields.
    const u32 rec4 = 0x40B0 + 42 * 3;
    const u32 want4[7] = {0x0608A314u, 0x0608A480u, 0x0608A398u, 0x0608A3C8u,
                          0x0608A478u, 0x0608A474u, 0x0608A47Cu};
    for (u32 k = 0; k < 7; k++) EXPECT_EQ(f[rec4 + 4 * k], slot_value(want4[k])) << k;
    // The final stage (level 22, layout 22: zone 8, act A) and a record at 4k + 2.
    const u32 rec22 = 0x40B0 + 42 * 21;
    EXPECT_EQ(f[rec22 + 4], slot_value(0x0608A4C0u));
    EXPECT_EQ(f[rec22 + 24], slot_value(0x0608A4BCu));
    EXPECT_EQ(f[0x40B0 + 42 + 0], slot_value(0x0608A2DCu)) << "level 2 at 4k + 2";
    // Record fields and art entries by their tables.
    struct probe {
        u32 offset, slot;
    } probes[] = {
        {0x48E8, 0x0608A330u},           {0x4916, 0x0608A278u},
        {0x4A40, 0x0608A358u},           {0x4B7A, 0x0608A29Cu},
        {0x7C3A, 0x0608A084u},           {0x7C3A + 4 * 2, 0x0608A068u},
        {0x7C3A + 4 * 12, 0x0608A094u},  {0x7C3A + 4 * 13, 0x0608A068u},
        {0x7C3A + 4 * 69, 0x0608A124u},  {0x7C3A + 4 * 106, 0x0608A084u},
        {0x7C3A + 4 * 112, 0x0608A25Cu},
    };
    for (const probe &p : probes)
        EXPECT_EQ(f[p.offset], slot_value(p.slot)) << std::hex << p.offset;
    EXPECT_EQ(mem_r8(DATAFILE + 0x7DFE), SENTINEL) << "nothing past the art table";
}

TEST_F(DataFilePatch, TwiceEqualsOnceAndHalvesEqualOneStore) {
    G_DataFile_PatchPointers();
    std::vector<u8> once(DATAFILE_BYTES);
    mem_read(once.data(), DATAFILE, DATAFILE_BYTES);
    G_DataFile_PatchPointers();
    EXPECT_EQ(mem_equal(DATAFILE, once.data(), DATAFILE_BYTES), 1);
    // A field at 4k + 2 holds the bytes of one big-endian long.
    const u32 at = 0x4916;
    const u32 v = slot_value(0x0608A278u);
    const u8 want[4] = {u8(v >> 24), u8(v >> 16), u8(v >> 8), u8(v)};
    EXPECT_EQ(mem_equal(DATAFILE + at, want, 4), 1);
}

TEST_F(DataFilePatch, FromTheInitialDataEveryLevelRecordGetsTheUnwrittenSlotValue) {
    ASSERT_EQ(init_data_restore(), 1);
    G_Level_GfxPtrs_1A();
    G_Level_CommonPtrs();
    G_DataFile_PatchPointers();
    for (u32 n = 0; n < 22; n++)
        for (u32 k = 0; k < 7; k++)
            EXPECT_EQ(be32(0x40B0 + 42 * n + 4 * k), LEVEL_SLOT_INIT_ACT) << n << " " << k;
    EXPECT_EQ(be32(0x7C3A + 4 * 2), 0x002701C4u) << "art entry 2 from 1A's slot 0x0608A068";
}

} // namespace
