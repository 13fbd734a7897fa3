// Video chip state: the reset, register, memory and colour writers, and the change counter.
#include "pelmora/pel_vdp_local.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Checks the record's writers by state and by counter. The write tests start from a record that is
// zeroed and then reset, keep the counter in c, and expect ++c after a call that altered something
// and plain c after one that did not. A call counts once however many entries it alters. Order
// inside a test matters, since a later write is judged against what the earlier ones left.
std::unique_ptr<pel_vdp> fresh() {
    auto v = std::make_unique<pel_vdp>();
    std::memset(v.get(), 0, sizeof *v);
    pel_vdp_reset(v.get());
    return v;
}

TEST(PelVdp, ResetCountsAndSetsThePowerOnRegisters) {
    auto v = std::make_unique<pel_vdp>();
    // The junk fill shows that the reset clears memory itself; the counter starts at 0xA5A5A5A5
    // and must go on from there by one, not restart.
    std::memset(v.get(), 0xA5, sizeof *v);
    const u32 before = v->changes;
    pel_vdp_reset(v.get());
    EXPECT_EQ(v->changes, before + 1);
    const u8 want[24] = {0x04, 0x04, 0x38, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x07,
                         0x81, 0x3F, 0x00, 0x02, 0x01, 0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(std::memcmp(v->regs, want, 24), 0);
    for (u8 b : v->vram) ASSERT_EQ(b, 0);
    for (u16 c : v->cram) ASSERT_EQ(c, 0);
    EXPECT_EQ(pel_vdp_width(v.get()), 320);
    // A second reset of an untouched record still counts; the counter wraps.
    pel_vdp_reset(v.get());
    EXPECT_EQ(v->changes, before + 2);
    v->changes = 0xFFFFFFFFu;
    pel_vdp_reset(v.get());
    EXPECT_EQ(v->changes, 0u);
}

TEST(PelVdp, RegisterWrites) {
    auto v = fresh();
    u32 c = v->changes;
    pel_vdp_set_reg(v.get(), 0x0C00);
    EXPECT_EQ(v->regs[12], 0);
    EXPECT_EQ(pel_vdp_width(v.get()), 256);
    EXPECT_EQ(v->changes, ++c);
    pel_vdp_set_reg(v.get(), 0x0C00); // the same value again
    EXPECT_EQ(v->changes, c);
    pel_vdp_set_reg(v.get(), 0x0C80);
    EXPECT_EQ(pel_vdp_width(v.get()), 320);
    EXPECT_EQ(v->changes, ++c);
    u8 regs[24];
    std::memcpy(regs, v->regs, 24);
    // Numbers 24 to 31 fit the five-bit field but have no stored register, so these writes must
    // leave both the 24 bytes and the counter alone.
    for (int reg = 24; reg < 32; reg++) pel_vdp_set_reg(v.get(), u16(reg << 8 | 0x55));
    EXPECT_EQ(v->changes, c);
    EXPECT_EQ(std::memcmp(regs, v->regs, 24), 0);
    pel_vdp_set_reg(v.get(), 0xE117); // bits above 12 are not part of the register number
    EXPECT_EQ(v->regs[1], 0x17);
}

TEST(PelVdp, VramWritesWrapAndCountOnlyDifferences) {
    auto v = fresh();
    u8 bytes[16];
    for (int i = 0; i < 16; i++) bytes[i] = u8(i + 1);
    u32 c = v->changes;
    pel_vdp_vram_write(v.get(), 0x1FFF8, bytes, 16); // the address is taken modulo 64 KiB
    EXPECT_EQ(v->changes, ++c);
    EXPECT_EQ(std::memcmp(v->vram + 0xFFF8, bytes, 8), 0);
    EXPECT_EQ(std::memcmp(v->vram, bytes + 8, 8), 0);
    EXPECT_EQ(v->vram[8], 0);
    pel_vdp_vram_write(v.get(), 0xFFF8, bytes, 16);
    pel_vdp_vram_write(v.get(), 0x1234, bytes, 0);
    EXPECT_EQ(v->changes, c);
    // The last byte lands at (0xFFF8 + 15) & 0xFFFF = 7, behind the wrap, so the comparison has to
    // cover both parts.
    bytes[15] = 0x99; // one byte differs, at the very end
    pel_vdp_vram_write(v.get(), 0xFFF8, bytes, 16);
    EXPECT_EQ(v->changes, ++c);
    EXPECT_EQ(v->vram[7], 0x99);
}

TEST(PelVdp, ColourAndScrollWrites) {
    auto v = fresh();
    u32 c = v->changes;
    const u16 colours[3] = {0xFFFF, 0x0123, 0x0EEE};
    // Colours keep the bits of 0x0EEE: 0x0123 is stored as 0x0022.
    pel_vdp_cram_write(v.get(), 63, colours, 3); // indices 63, 0, 1
    EXPECT_EQ(v->cram[63], 0x0EEE);
    EXPECT_EQ(v->cram[0], 0x0022);
    EXPECT_EQ(v->cram[1], 0x0EEE);
    EXPECT_EQ(v->changes, ++c);
    pel_vdp_cram_write(v.get(), 127, colours, 3); // the same after masking
    pel_vdp_cram_write(v.get(), 5, colours, 0);
    pel_vdp_cram_write(v.get(), 5, colours, -3);
    EXPECT_EQ(v->changes, c);

    const u16 values[4] = {0xFFFF, 1, 2, 3};
    // Scroll values past entry 39 are dropped, not wrapped. Had 2 and 3 wrapped to entries 0 and
    // 1, the write at -2 below would find them in place and not count.
    pel_vdp_vsram_write(v.get(), 38, values, 4);
    EXPECT_EQ(v->vsram[38], 0x07FF);
    EXPECT_EQ(v->vsram[39], 1);
    EXPECT_EQ(v->changes, ++c);
    pel_vdp_vsram_write(v.get(), -2, values, 4); // entries -2 and -1 dropped
    EXPECT_EQ(v->vsram[0], 2);
    EXPECT_EQ(v->vsram[1], 3);
    EXPECT_EQ(v->changes, ++c);
    pel_vdp_vsram_write(v.get(), 40, values, 4);
    pel_vdp_vsram_write(v.get(), 0, values + 2, 2);
    EXPECT_EQ(v->changes, c);
}

TEST(PelVdp, ColourWords) {
    const struct {
        u16 word;
        u32 rgb;
    } cases[] = {
        {0x0EEE, 0xFFFFFFFF}, {0x0222, 0xFF242424}, {0x0000, 0xFF000000}, {0x000E, 0xFFFF0000},
        {0x00E0, 0xFF00FF00}, {0x0E00, 0xFF0000FF}, {0x0246, 0xFF6D4824}, {0xF111, 0xFF000000},
    };
    // In 0x0246 red is 6 >> 1 = 3, level 109 or 0x6D; green 2 gives 0x48 and blue 1 gives 0x24.
    // 0xF111 sets only bits outside the three fields, hence black.
    for (const auto &k : cases) EXPECT_EQ(pel_vdp_rgb(k.word), k.rgb) << std::hex << k.word;
    // Every level of a channel: c * 255 / 7 rounded down.
    const u32 levels[8] = {0, 36, 72, 109, 145, 182, 218, 255};
    for (u32 ch = 0; ch < 8; ch++)
        EXPECT_EQ(pel_vdp_rgb(u16(ch << 1)), 0xFF000000u | levels[ch] << 16);
}

} // namespace
