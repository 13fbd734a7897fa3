// The older console's special stage loading: the registers, RAM variables and VRAM areas a
// stage load leaves against tables of its layout, the course map against a slow builder of the
// strip rules, missing and short blocks, the list ends, the bus, the transfers, the word
// divisions against a 64-bit reference, the vertical-blank work, and random records and kit
// bytes that must load inside the work RAM.
#include "host/log.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_vdp_local.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_ss_local.h"
#include "tests/support/pel_cart.h"
#include "tests/support/pel_rnc_pack.h"
#include "tests/support/pel_ss_kit.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The wait callback takes no arguments, so its calls are counted in a global. SetUp sets it to 0,
// and a test that loads several times and checks the count must clear it itself before each load.
int g_waits;
void count_wait(void) {
    g_waits++;
}

// Builds the image on the first call and hands out the same constant one afterwards. A test that
// needs other bytes copies it, patches the copy and installs that, so no test sees another's
// changes.
const pel_cart_bytes &kit(void) {
    static const pel_cart_bytes img = pel_ss_kit_image();
    return img;
}

// Stage records lie 24 bytes apart: record(3) is 72 bytes past the first.
u32 record(int g) {
    return PEL_SS_KIT_RECORDS + 24u * u32(g);
}

// Gives each test a zeroed stage state of its own, reached by the code under test through
// g_pel_ss, with a fresh video chip, fresh warnings and a counted wait. No cartridge is installed
// here, since many tests patch the image first.
class PelSsLoad : public ::testing::Test {
  protected:
    pel_ss_state *q = nullptr;
    void SetUp() override {
        pel_rom_reset_for_test();
        v3d_warn_reset();
        g_waits = 0;
        // Value-initialised, so the callbacks not named below start out as zero rather than as
        // stack garbage.
        pel_ss_calls c{};
        c.vsync = count_wait;
        pel_ss_set_calls_for_test(&c);
        // Zeroed memory matters: the work RAM is part of this state, and tests compare bytes that
        // a load or a write has left in it.
        q = static_cast<pel_ss_state *>(std::calloc(1, sizeof(pel_ss_state)));
        ASSERT_NE(q, nullptr);
        g_pel_ss = q;
        pel_vdp_reset(&q->vdp);
    }
    void TearDown() override {
        // The global is cleared before the memory goes, so that the resets below cannot reach a
        // freed state through it.
        g_pel_ss = nullptr;
        std::free(q);
        pel_ss_reset_for_test();
        pel_rom_reset_for_test();
    }
    void install(const pel_cart_bytes &img) { ASSERT_TRUE(pel_cart_install(img)); }
    // The offset is used as it stands, without wrapping: at + n must not pass the end of VRAM. The
    // highest area compared, 0xFF80 with 128 bytes, ends exactly at 0x10000.
    std::vector<u8> vram(u32 at, u32 n) const {
        return std::vector<u8>(q->vdp.vram + at, q->vdp.vram + at + n);
    }
    // Takes a full bus address and keeps its low 16 bits, so 0xFF3EC6 reads from offset 0x3EC6.
    // Just the start is masked; the range must end inside the RAM.
    std::vector<u8> ram(u32 at, u32 n) const {
        return std::vector<u8>(q->ram.b + (at & 0xFFFF), q->ram.b + (at & 0xFFFF) + n);
    }
};

// Reads the unpatched kit, not the installed image, so it gives the expected bytes just where a
// test has left the cartridge as it was.
std::vector<u8> cart_bytes(u32 at, u32 n) {
    return std::vector<u8>(kit().begin() + at, kit().begin() + at + n);
}

std::vector<u8> head(const std::vector<u8> &v, u32 n) {
    return std::vector<u8>(v.begin(), v.begin() + n);
}

// The course map as the strip rules describe it, cell by cell in a row-major grid that rows
// and columns past its edges run into (as they do in memory).
std::vector<u8> slow_course_map(void) {
    // More rows than the 225 returned: the left strips below reach row 201 + 12 + 3 + 16 = 232,
    // and the last copy reads rows 225 to 232.
    constexpr int ROWS = 240;
    // The cells that no strip covers keep this value.
    std::vector<u16> cell(ROWS * 32, 0x07C6);
    // The column is not checked on purpose: column 32 of a row is column 0 of the next, and column
    // -1 is column 31 of the row before, which is how a wide strip spills over.
    auto at = [&](int row, int col) -> u16 & { return cell[size_t(row * 32 + col)]; };
    // Running cell values of the right and left halves. They stay 0x0800 apart, because both
    // advance by the same amount after each strip.
    u32 t0 = 0x0041, u0 = 0x0841;
    for (int k = 0; k < 46; k++) {
        const int d = pel_ss_kit_width(k);
        for (int r = 0; r < 4; r++) {
            u32 t = t0 + u32(r), u = u0 + u32(r);
            // A strip of width d covers d + 1 columns outward from the middle. Values count down a
            // column of four first, hence the step of 4: with d = 2 and t0 = 0x41, row r = 1 gets
            // 0x42, 0x46 and 0x4A in columns 16 to 18.
            for (int col = 16; col <= 16 + d; col++, t += 4) at(8 + 4 * k + r, col) = u16(t);
            for (int col = 15; col >= 15 - d; col--, u += 4) at(8 + 4 * k + r, col) = u16(u);
        }
        // The next strip starts after the 4 x (d + 1) values this one used: with d = 2, 0x41
        // becomes 0x4D.
        t0 += 4u * u32(d) + 4;
        u0 += 4u * u32(d) + 4;
    }
    for (int s = 0; s < 4; s++)
        for (int c = 0; c < 16; c++)
            for (int r = 0; r < 4; r++)
                for (int again = 0; again < 2; again++) {
                    // A pattern of 16 rows laid twice. For s = 1, c = 2, r = 3 the value is 0x46C2
                    // + 64 + 8 + 3 = 0x470D, in column 18 of rows 200 and 216.
                    at(193 + 4 * s + r + 16 * again, 16 + c) = u16(0x46C2 + 64 * s + 4 * c + r);
                    // Mirrored columns, 8 rows lower and 0x0800 higher. Rows 225 to 232 are cut
                    // from the result but must be written, because the copy below fills rows 193
                    // to 200 from them, two pattern lengths down.
                    at(201 + 4 * s + r + 16 * again, 15 - c) = u16(0x4EC2 + 64 * s + 4 * c + r);
                }
    // The left half of rows 193 to 224: the right half's pattern 8 rows down, wrapped.
    for (int row = 193; row <= 200; row++)
        for (int col = 0; col < 16; col++) at(row, col) = at(row + 32, col);
    // Cells go out high byte first, as they lie in VRAM: 225 rows of 32 cells make the 14,400
    // bytes compared at 0xA000.
    std::vector<u8> out;
    for (int i = 0; i < 225 * 32; i++) {
        out.push_back(u8(cell[size_t(i)] >> 8));
        out.push_back(u8(cell[size_t(i)]));
    }
    return out;
}

// ---- a whole load ---------------------------------------------------------------------------

TEST_F(PelSsLoad, RegistersAndVariablesAfterALoad) {
    install(kit());
    // Set before the load and expected unchanged after it, so the load must not clear this word
    // along with the other variables.
    pel_ss_w16(0xFF0680, 4);
    pel_ss_load(record(3), 1);
    struct reg_case {
        int reg;
        u8 value;
    };
    const reg_case regs[] = {{0, 0x04},  {1, 0x64},  {2, 0x30},  {3, 0x00},  {4, 0x06},
                             {5, 0x7D},  {7, 0x00},  {10, 0xFF}, {11, 0x03}, {12, 0x00},
                             {13, 0x3F}, {15, 0x02}, {16, 0x30}, {17, 0x00}, {18, 0x00}};
    for (const reg_case &r : regs) EXPECT_EQ(q->vdp.regs[r.reg], r.value) << "register " << r.reg;
    EXPECT_EQ(pel_vdp_width(&q->vdp), 256);

    // The speed of the record scaled by 16. The table below expects it twice as it is and once
    // negated; 0u - w wraps to the two's complement, so w = 0x10000 would read 0xFFFF0000.
    const u32 w = pel_ss_kit_stage_of(3).speed * 16u;
    struct var_case {
        u32 at;
        int bytes;
        u32 value;
    };
    // The longs from 0xFF950E are a table of 0x40000 / i, cut to a whole number and then
    // multiplied by 4096. Entry 10 is 26,214 x 4096 = 0x06666000, and the samples at 0 and 9 hold
    // the same value, so small indexes are capped and 0 is never divided by. Entry 767 is 341 x
    // 4096 = 0x00155000.
    const var_case vars[] = {
        {0xFF0680, 2, 4},
        {0xFF06B8, 1, 0xFF},
        {0xFF06BA, 2, 0xFFFF},
        {0xFF0A26, 4, 0x000FAB40},
        {0xFF89FE, 4, 0x00000080},
        {0xFF94EE, 4, 0xFFFF4AC6},
        {0xFF94F2, 4, 0xFFFF4AC6},
        {0xFF94F6, 4, 0xFFFF3EC8},
        {0xFF94FA, 4, 0xFFFF6E7E},
        {0xFF94FE, 4, 0x00200000},
        {0xFF9502, 4, 0xFF380000},
        {0xFF9506, 2, 0xFD8C},
        {0xFF9508, 2, 0},
        {0xFFA13E, 2, 1},
        {0xFFA146, 2, 92},
        {0xFFA148, 4, 0xFE400000},
        {0xFFA154, 4, 0u - w},
        {0xFFA158, 4, w},
        {0xFFA15C, 4, w},
        {0xFFA160, 2, 0x7FFF},
        {0xFFA162, 2, 0x8000},
        {0xFFA168, 2, 0x0078},
        {0xFFA16A, 2, 0x01FA},
        {0xFFA170, 2, 0},
        {0xFFA172, 4, 0x00000500},
        {0xFFA176, 4, 0x00000500},
        {0xFFA17A, 4, 0},
        {0xFFA17E, 2, 2},
        {0xFFA180, 2, 0},
        {0xFFA188, 2, 0},
        {0xFFA190, 2, 0},
        {0xFFA194, 2, 0},
        {0xFFA1FE, 2, 0},
        {0xFFA14C, 2, 0},
        {0xFFA20A, 2, 0x0010},
        {0xFFA20C, 2, 0x0100},
        {0xFFA20E, 2, 1},
        {0xFFA210, 4, 0x00200000},
        {0xFFA214, 4, 0},
        {0xFFA218, 4, 0xFE400000},
        {0xFFA21C, 2, 0xFE40},
        {0xFFA21E, 4, 0},
        {0xFFA222, 4, 0},
        {0xFFA226, 4, 0},
        {0xFFA22A, 4, 0},
        {0xFF950E, 4, 0x06666000},
        {0xFF950E + 4 * 9, 4, 0x06666000},
        {0xFF950E + 4 * 10, 4, 0x06666000},
        {0xFF950E + 4 * 11, 4, (0x40000u / 11) * 4096},
        {0xFF950E + 4 * 767, 4, (0x40000u / 767) * 4096},
    };
    for (const var_case &v : vars) {
        const u32 got = v.bytes == 1   ? pel_ss_r8(v.at)
                        : v.bytes == 2 ? pel_ss_r16(v.at)
                                       : pel_ss_r32(v.at);
        EXPECT_EQ(got, v.value) << std::hex << "RAM " << v.at;
    }
    // 224 pairs of words make 896 bytes, the amount that the vertical-blank work copies from this
    // address to VRAM 0xFC00.
    for (u32 i = 0; i < 224; i++) {
        ASSERT_EQ(pel_ss_r16(0xFF867E + 4 * i), 0u);
        ASSERT_EQ(pel_ss_r16(0xFF867E + 4 * i + 2), 0x80u);
    }
    EXPECT_EQ(q->raster_on, 1);
    // The same value as the long at 0xFF94FA above: the address 0xFF6E7E in its sign-extended
    // form, of which the bus uses the low 24 bits.
    EXPECT_EQ(q->raster_ptr, 0xFFFF6E7Eu);
    // The reset's palette blackout waited one frame.
    EXPECT_EQ(g_waits, 1);
    EXPECT_EQ(q->frames, 1u);
}

TEST_F(PelSsLoad, VramAndRamAreasForBothArtSetsAndPrizes) {
    install(kit());
    for (int g : {0, 1, 12, 13}) {
        SCOPED_TRACE(g);
        pel_vdp_reset(&q->vdp);
        // Without this, bytes left by the stage before could satisfy the comparisons below even if
        // this load wrote nothing.
        std::memset(q->ram.b, 0, sizeof q->ram.b);
        const int lives = g % 10;
        pel_ss_w16(0xFF0680, u32(lives));
        const int prize = g & 2 ? 1 : 0;
        pel_ss_load(record(g), prize);
        const pel_ss_kit_stage s = pel_ss_kit_stage_of(g);
        const int set = s.art_set ? 1 : 0;
        const u32 upper = set ? 0x14A31C : 0x145232, lower = set ? 0x14DC3E : 0x14915A;
        // Digit pictures are 64 bytes each, in order: digit 5 starts 320 bytes into the table.
        const auto digit = [](u32 d) { return cart_bytes(PEL_SS_KIT_DIGITS + 64 * d, 64); };
        const std::vector<u8> blank = cart_bytes(0x144E9E, 64);
        // The areas checked from 0x0820 on touch each other without a gap: 0x0820 + 0x7C00 =
        // 0x8420, then 0x9C00, 0xA000 for the map, 0xD840, 0xF840 and 0xF900. A transfer that is
        // too long therefore damages its neighbour unless the neighbour is written later.
        EXPECT_EQ(vram(0x0820, 0x7C00), pel_ss_kit_block(upper));
        EXPECT_EQ(vram(0xD840, 0x2000), pel_ss_kit_block(lower));
        EXPECT_EQ(vram(0x9C00, 0x400), pel_ss_kit_block(0x14F0EC));
        EXPECT_EQ(vram(0x8420, 0x17E0), pel_ss_kit_block(0x14F2AC));
        EXPECT_EQ(vram(0x0460, 0x300), head(pel_ss_kit_block(0x151180), 0x300));
        EXPECT_EQ(vram(0xF840, 192), cart_bytes(0x143BD8, 192));
        EXPECT_EQ(vram(0x0360, 256), cart_bytes(0x143CD8, 256));
        EXPECT_EQ(vram(0xF900, 64), digit(u32(lives)));
        EXPECT_EQ(vram(0xF940, 64), blank);
        EXPECT_EQ(vram(0xF980, 64), blank);
        EXPECT_EQ(vram(0xF9C0, 64), digit(0));
        // The quota variable is left at 0x00000500, one digit to a byte: 0, 5, 0. The leading zero
        // is drawn blank and the last one as a digit, so it shows 50.
        EXPECT_EQ(vram(0x0760, 64), blank);
        EXPECT_EQ(vram(0x07A0, 64), digit(5));
        EXPECT_EQ(vram(0x07E0, 64), digit(0));
        // Compared as 16-bit cells, not as one block, so that a failure names the row (64 bytes
        // each) and the column.
        const std::vector<u8> map = vram(0xA000, 14400), want_map = slow_course_map();
        for (u32 i = 0; i < 14400; i += 2)
            ASSERT_EQ(map[i] << 8 | map[i + 1], want_map[i] << 8 | want_map[i + 1])
                << "row " << i / 64 << " column " << i % 64 / 2;
        // The sprite table of the reset (its VRAM copy lies under the lower art now).
        EXPECT_EQ(ram(0xFFBEC6, 8), std::vector<u8>({0, 1, 0, 0, 0, 0, 0, 1}));

        EXPECT_EQ(ram(0xFFA230, 0x1000), pel_ss_kit_block(0x1500EE));
        EXPECT_EQ(ram(0xFFC012, 0x200), pel_ss_kit_block(prize ? 0x150EC2 : 0x150BCC));
        EXPECT_EQ(ram(0xFFC5FA, 0x800), pel_ss_kit_block(0x151180));
        // The expected list is the unpacked data followed at once by six end bytes, 0x90 and five
        // zeros; the object list ends the same way with 0x70. Their place depends on the size that
        // the unpacker returns.
        std::vector<u8> course = pel_ss_kit_course(g);
        for (u8 b : {0x90, 0, 0, 0, 0, 0}) course.push_back(b);
        EXPECT_EQ(ram(0xFF3EC6, u32(course.size())), course);
        std::vector<u8> objects = pel_ss_kit_objects(g);
        for (u8 b : {0x70, 0, 0, 0, 0, 0}) objects.push_back(b);
        EXPECT_EQ(ram(0xFF4AC6, u32(objects.size())), objects);
        // The record's three palettes do not land in record order: the second and third come first
        // in RAM, then the first, then a fixed one, 32 bytes apart from 0xFF06BE on.
        EXPECT_EQ(ram(0xFF06FE, 32), cart_bytes(s.pal[0], 32));
        EXPECT_EQ(ram(0xFF06BE, 32), cart_bytes(s.pal[1], 32));
        EXPECT_EQ(ram(0xFF06DE, 32), cart_bytes(s.pal[2], 32));
        EXPECT_EQ(ram(0xFF071E, 32), cart_bytes(0x0250C2, 32));
        EXPECT_EQ(pel_ss_r16(0xFFA13E), u32(prize));
    }
}

// A fixed block that is not method 1 leaves the RAM as the block before left it, and its
// copies copy that; a block that does not fit its room warns once and the load goes on.
TEST_F(PelSsLoad, MissingAndShortBlocks) {
    pel_cart_bytes img = kit();
    // Byte 3 of an RNC header is the method number, so this block now claims method 2.
    img[0x14F2AC + 3] = 2;
    // 0x4000 bytes of plain data, made larger than the room the load gives this block.
    const rnc_bytes big = rnc_block(1, std::vector<u8>(0x4000, 0x5A));
    pel_cart_put(&img, 0x151180, big);
    install(img);
    const std::string err = test_stderr_of([&] { pel_ss_load(record(0), 0); });
    // The blocks share one unpacking area. The lower art is unpacked first, the block at 0x14F0EC
    // then covers its start, and the block at 0x14F2AC leaves both in place. The copy to 0x8420
    // thus shows 0x400 bytes of the one followed by the rest of the other.
    std::vector<u8> want = pel_ss_kit_block(0x14915A); // the lower art still there
    const std::vector<u8> before = pel_ss_kit_block(0x14F0EC);
    std::copy(before.begin(), before.end(), want.begin());
    EXPECT_EQ(vram(0x8420, 0x17E0), head(want, 0x17E0));
    EXPECT_NE(err.find("pelmora special stage: $151180 does not unpack"), std::string::npos) << err;
    EXPECT_EQ(err.find("$14F2AC"), std::string::npos) << "a missing block is not warned";
    EXPECT_EQ(pel_ss_r32(0xFFA172), 0x500u) << "the load went on";
    const std::string again = test_stderr_of([&] { pel_ss_load(record(0), 0); });
    EXPECT_EQ(again.find("does not unpack"), std::string::npos) << "warned once";
}

// The unpacker into RAM: its answers, and the list end bytes a size places.
TEST_F(PelSsLoad, RncIntoRamAndListEnds) {
    pel_cart_bytes img = kit();
    const std::vector<u8> data(0x100, 0x33);
    pel_cart_put(&img, 0x380000, rnc_block(1, data));
    pel_cart_put(&img, 0x381000, rnc_block(2, data));
    rnc_bytes bad = rnc_block(1, data);
    // Spoils the packed data but not the header, so the block still looks like method 1 and fails
    // while unpacking.
    bad[bad.size() - 1] ^= 0xFF;
    pel_cart_put(&img, 0x382000, bad);
    pel_cart_put(&img, 0x3FFFF0, rnc_block(1, data)); // the header passes the image's end
    install(img);
    EXPECT_EQ(pel_ss_rnc1(0x380000, 0xFF8000), 0x100u);
    EXPECT_EQ(ram(0xFF8000, 0x100), data);
    EXPECT_EQ(pel_ss_rnc1(0x381000, 0xFF8000), 0u) << "method 2";
    EXPECT_EQ(pel_ss_rnc1(0x3FFFF0, 0xFF8000), 0u);
    EXPECT_EQ(pel_ss_rnc1(0xFF8000, 0xFF9000), 0u) << "work RAM is no source";
    // The answer is the size from the header, 0x100, although the unpacking fails: a result other
    // than 0 does not mean that the data arrived. 0 stands for a block that was not taken at all.
    std::string err = test_stderr_of([&] { EXPECT_EQ(pel_ss_rnc1(0x382000, 0xFF8000), 0x100u); });
    EXPECT_NE(err.find("$382000 does not unpack"), std::string::npos) << err;
    // A destination near the RAM's end holds what fits and no more.
    EXPECT_EQ(pel_ss_rnc1(0x380000, 0xFFFF80), 0x100u);
    pel_rom_reset_for_test();
    EXPECT_EQ(pel_ss_rnc1(0x380000, 0xFF8000), 0u) << "no image";
}

// Course and object lists whose sizes read 0x8000 or more drop their end bytes below the RAM;
// read unsigned, they would land where nothing later overwrites them.
TEST_F(PelSsLoad, ListEndsOfLargeSizes) {
    struct size_case {
        u32 field; // record offset of the list
        u32 size;
        u32 at; // where the end's first byte lands, or would land read unsigned
        bool placed;
        u8 first;
    };
    // The end goes to the list's start plus its size as a signed word. Course: 0xFF3EC6 + 0x8000
    // would be 0xFFBEC6, but signed it is 0xFEBEC6, below the RAM. Objects: 0x7000 stays positive
    // and gives 0xFFBAC6, while 0x9000 counts as -0x7000 and gives 0xFEDAC6.
    const size_case cases[] = {{4, 0x8000, 0xFFBEC6, false, 0x90},
                               {8, 0x7000, 0xFFBAC6, true, 0x70},
                               {8, 0x9000, 0xFFDAC6, false, 0x70}};
    for (const size_case &c : cases) {
        SCOPED_TRACE(c.size);
        pel_cart_bytes img = kit();
        // The list is all zeros, so an end byte of 0x90 or 0x70 cannot be mistaken for data.
        pel_cart_put(&img, 0x340000, rnc_block(1, std::vector<u8>(c.size, 0)));
        pel_cart_put32(&img, record(0) + c.field, 0x340000);
        install(img);
        pel_ss_load(record(0), 0);
        if (c.placed)
            EXPECT_EQ(ram(c.at, 6), std::vector<u8>({c.first, 0, 0, 0, 0, 0}));
        else
            EXPECT_NE(pel_ss_r8(c.at), c.first);
        pel_rom_reset_for_test();
    }
}

// ---- the bus and the transfers --------------------------------------------------------------

TEST_F(PelSsLoad, BusReadsAndDropsWrites) {
    pel_cart_bytes img = kit();
    pel_cart_put32(&img, 0x001234, 0xCAFEF00D);
    install(img);
    // RAM and cartridge hold different bytes at the same low offset, 0x77 and 0xCA, so a read from
    // the wrong one shows.
    q->ram.b[0x1234] = 0x77;
    struct bus_case {
        u32 addr;
        u32 want;
    };
    // Addresses are cut to 24 bits: 0xFFFF1234 is RAM at 0xFF1234, and 0xFF001234 is the cartridge
    // at 0x001234. Just below the RAM, 0xFEFFFF reads 0. Longs lie high byte first, so 0x001237
    // holds 0x0D.
    const bus_case reads[] = {
        {0x00FF1234, 0x77}, {0xFFFF1234, 0x77}, {0x00001234, 0xCA}, {0xFF001234, 0xCA},
        {0x00FEFFFF, 0x00}, {0x00FF0000, 0x00}, {0x00001237, 0x0D},
    };
    for (const bus_case &c : reads) EXPECT_EQ(pel_ss_r8(c.addr), c.want) << std::hex << c.addr;
    std::vector<u8> before(q->ram.b, q->ram.b + PEL_RAM_BYTES);
    // The long is written byte by byte: 0x11 and 0x22 fall on 0xFEFFFE and 0xFEFFFF and are
    // dropped, 0x33 and 0x44 reach the first two bytes of RAM.
    pel_ss_w32(0x00FEFFFE, 0x11223344); // the first two bytes are not RAM
    EXPECT_EQ(q->ram.b[0], 0x33);
    EXPECT_EQ(q->ram.b[1], 0x44);
    // The bytes that were meant to change are put back, so the comparison at the end finds a stray
    // write anywhere else in the RAM.
    q->ram.b[0] = before[0];
    q->ram.b[1] = before[1];
    pel_ss_w16(0x00123456, 0xFFFF);
    pel_ss_w16(0x00FFFFFF, 0xABCD); // the second byte wraps to address 0: the cartridge
    EXPECT_EQ(q->ram.b[0xFFFF], 0xAB);
    q->ram.b[0xFFFF] = before[0xFFFF];
    EXPECT_EQ(std::memcmp(before.data(), q->ram.b, PEL_RAM_BYTES), 0);
    EXPECT_EQ(pel_r32(0x001234), 0xCAFEF00Du);
}

TEST_F(PelSsLoad, DmaWordsWrapAndOddAddressesSwap) {
    install(kit());
    // Neighbouring bytes differ in this pattern, so a swap within a word is seen.
    for (u32 i = 0; i < PEL_RAM_BYTES; i++) q->ram.b[i] = u8(i * 7 + (i >> 8));
    const u32 changes = q->vdp.changes;
    // Two words to an odd address: each word goes to the even address below with its bytes
    // exchanged, so the source bytes 0x10 and 0x11 land at 0x0101 and 0x0100.
    pel_ss_dma(2, 0xFF0010, 0x0101);
    EXPECT_EQ(q->vdp.vram[0x0101], q->ram.b[0x10]);
    EXPECT_EQ(q->vdp.vram[0x0100], q->ram.b[0x11]);
    EXPECT_EQ(q->vdp.vram[0x0103], q->ram.b[0x12]);
    EXPECT_EQ(q->vdp.vram[0x0102], q->ram.b[0x13]);
    EXPECT_EQ(q->vdp.regs[1], 0x64);
    EXPECT_EQ(q->vdp.changes, changes + 1) << "only the register write counts";
    // 0 words: 65,536 words, the 128 KiB source running round the 64 KiB of VRAM twice; the
    // second lap reads past 0xFFFFFF, which is the cartridge from address 0.
    std::memset(q->vdp.vram, 0xEE, sizeof q->vdp.vram);
    pel_ss_dma(0, 0xFF0000, 0x8000);
    // 16 samples at even and odd offsets, the last at 0xFFFF. The destination wraps: i = 0x8888
    // lands at 0x0888. The second lap overwrites the first, so the cartridge bytes remain.
    for (u32 i = 0; i < 0x10000; i += 0x1111) {
        const u32 at = (0x8000 + i) & 0xFFFF;
        ASSERT_EQ(q->vdp.vram[at], kit()[i]) << std::hex << i;
    }
}

// ---- the word divisions ---------------------------------------------------------------------

u32 ref_divs(u32 n, u32 d) {
    // Just the low word of the divisor counts, read as signed. In 64 bits, 0x80000000 divided by
    // -1 cannot overflow, as it would in 32.
    const s64 a = s32(n), b = s16(u16(d));
    if (b == 0) return n;
    // C++ division cuts toward zero, so the remainder takes the sign of the dividend: -7 / 2 gives
    // -3, remainder -1, packed as 0xFFFFFFFD.
    const s64 quot = a / b, rem = a - quot * b;
    // A quotient that does not fit a signed word leaves the dividend as the answer, the same as a
    // zero divisor does.
    if (quot < -32768 || quot > 32767) return n;
    return u32(rem & 0xFFFF) << 16 | u32(quot & 0xFFFF);
}
u32 ref_divu(u32 n, u32 d) {
    const u64 a = n, b = d & 0xFFFF;
    if (b == 0) return n;
    if (a / b > 0xFFFF) return n;
    return u32(a % b) << 16 | u32(a / b);
}

TEST_F(PelSsLoad, WordDivisions) {
    struct div_case {
        bool sign;
        u32 n, d, want;
    };
    // The edges of both forms. 0x10000 / 2 is 32,768, too large for a signed word but fine
    // unsigned. -32,768 / 1 just fits, giving quotient 0x8000 and remainder 0.
    const div_case cases[] = {
        {true, 0x00010000, 2, 0x00010000},      {true, u32(-7), 2, 0xFFFFFFFD},
        {false, 0x00010000, 2, 0x00008000},     {false, 0x00020000, 1, 0x00020000},
        {true, 0x80000000, 0xFFFF, 0x80000000}, {true, 100, 0x1FFFF, 0xFF9C}, // divisor -1
        {true, u32(-32768), 1, 0x00008000},
    };
    for (const div_case &c : cases)
        EXPECT_EQ(c.sign ? pel_ss_divs_w(c.n, c.d) : pel_ss_divu_w(c.n, c.d), c.want)
            << std::hex << c.n << " / " << c.d;
    std::mt19937 rng(99);
    for (int i = 0; i < 200000; i++) {
        // The random shifts spread both values over all magnitudes, so that small divisors, zero
        // divisors, fitting quotients and overflows all have a fair chance to come up.
        const u32 n = rng() >> (rng() % 32), d = rng() >> (rng() % 32);
        ASSERT_EQ(pel_ss_divs_w(n, d), ref_divs(n, d)) << std::hex << n << " " << d;
        ASSERT_EQ(pel_ss_divu_w(n, d), ref_divu(n, d)) << std::hex << n << " " << d;
    }
    // The random divisions may have used up the one-time warning already. After this reset the two
    // zero divisors below, 0x10000 having a zero low word, must print exactly one line.
    v3d_warn_reset();
    const std::string err = test_stderr_of([] {
        EXPECT_EQ(pel_ss_divs_w(1234, 0x10000), 1234u);
        EXPECT_EQ(pel_ss_divu_w(5678, 0), 5678u);
    });
    EXPECT_EQ(err, "warning: pelmora special stage: division by zero\n");
}

// ---- the vertical-blank work ----------------------------------------------------------------

class PelSsVblank : public PelSsLoad {
  protected:
    void SetUp() override {
        // Must come first: installing and loading need the state that the base class allocates.
        PelSsLoad::SetUp();
        install(kit());
        pel_ss_load(record(0), 0);
    }
    std::vector<u8> digit(u32 d) const { return cart_bytes(PEL_SS_KIT_DIGITS + 64 * d, 64); }
    std::vector<u8> blank(void) const { return cart_bytes(0x144E9E, 64); }
};

TEST_F(PelSsVblank, RingAndQuotaDigits) {
    struct ring_case {
        u8 h, t, o;
        bool blank_h, blank_t;
    };
    // Leading zeros are blank, but a zero after a shown digit is drawn: 1, 0, 0 shows all three,
    // while 0, 0, 0 shows just the last.
    const ring_case rings[] = {{0, 0, 7, true, true},
                               {1, 0, 0, false, false},
                               {0, 0, 0, true, true},
                               {0, 4, 0, true, false}};
    for (const ring_case &c : rings) {
        SCOPED_TRACE(int(c.h) * 100 + c.t * 10 + c.o);
        pel_ss_w8(0xFFA17B, c.h);
        pel_ss_w8(0xFFA17C, c.t);
        pel_ss_w8(0xFFA17D, c.o);
        // Cleared so that digits from the case before cannot pass for new ones.
        std::memset(q->vdp.vram + 0xF940, 0, 192);
        pel_ss_vblank_block();
        EXPECT_EQ(vram(0xF940, 64), std::vector<u8>(64, 0)) << "no request, no digits";
        pel_ss_w16(0xFFA170, 1);
        pel_ss_vblank_block();
        EXPECT_EQ(pel_ss_r16(0xFFA170), 0u);
        EXPECT_EQ(vram(0xF940, 64), c.blank_h ? blank() : digit(c.h));
        EXPECT_EQ(vram(0xF980, 64), c.blank_t ? blank() : digit(c.t));
        EXPECT_EQ(vram(0xF9C0, 64), digit(c.o));
    }
    // The quota digits by the display word and the banner step.
    struct quota_case {
        u16 display, step;
        bool shown;
    };
    // The digits appear with display word 1 at step 0, and with 2 when the step is 0x78 but not at
    // 0x77. The request word is cleared in the hidden cases too, so a hidden request is spent, not
    // kept for later.
    const quota_case quotas[] = {
        {1, 0, true}, {2, 0x78, true}, {2, 0x77, false}, {0, 0x78, false}, {3, 0x78, false}};
    pel_ss_w32(0xFFA172, 0x00010203);
    for (const quota_case &c : quotas) {
        SCOPED_TRACE(c.display * 1000 + c.step);
        std::memset(q->vdp.vram + 0x0760, 0, 192);
        pel_ss_w16(0xFFA17E, c.display);
        pel_ss_w16(0xFFA168, c.step);
        pel_ss_w16(0xFFA16E, 1);
        pel_ss_vblank_block();
        EXPECT_EQ(pel_ss_r16(0xFFA16E), 0u);
        EXPECT_EQ(vram(0x0760, 64), c.shown ? digit(1) : std::vector<u8>(64, 0));
        EXPECT_EQ(vram(0x07A0, 64), c.shown ? digit(2) : std::vector<u8>(64, 0));
        EXPECT_EQ(vram(0x07E0, 64), c.shown ? digit(3) : std::vector<u8>(64, 0));
    }
}

TEST_F(PelSsVblank, TransferRequestsAndPlayerArt) {
    for (u32 i = 0; i < 0x400; i++) q->ram.b[0x8000 + i] = u8(i ^ 0x5A);
    // A request is a word count, a VRAM address and a source address, and the count returns to 0
    // once it is done. This one copies 4 words from RAM to an odd address; the second copies 2
    // words from the cartridge.
    pel_ss_w16(0xFFA180, 4);
    pel_ss_w16(0xFFA182, 0x1001);
    pel_ss_w32(0xFFA184, 0xFF8000);
    pel_ss_w16(0xFFA188, 2);
    pel_ss_w16(0xFFA18A, 0x2000);
    pel_ss_w32(0xFFA18C, 0x143BD8);
    for (u32 i = 0; i < 0x200; i++) q->ram.b[0x16CC + i] = u8(i + 1);
    for (u32 i = 0; i < 0x100; i++) q->ram.b[0x19CC + i] = u8(i + 3);
    pel_ss_w16(0xFFA20C, 0x100);
    pel_ss_vblank_block();
    EXPECT_EQ(pel_ss_r16(0xFFA180), 0u);
    EXPECT_EQ(pel_ss_r16(0xFFA188), 0u);
    EXPECT_EQ(pel_ss_r16(0xFFA20C), 0x100u) << "left as it is";
    for (u32 i = 0; i < 8; i++) {
        // Expected place with the bytes of each word exchanged: i = 0, 1, 2, 3 give 0x1001,
        // 0x1000, 0x1003, 0x1002.
        const u32 at = (0x1001 + (i & ~1u)) ^ (i & 1);
        EXPECT_EQ(q->vdp.vram[at], q->ram.b[0x8000 + i]) << i;
    }
    EXPECT_EQ(vram(0x2000, 4), cart_bytes(0x143BD8, 4));
    EXPECT_EQ(vram(0x0000, 0x200), ram(0xFF16CC, 0x200));
    EXPECT_EQ(vram(0x0260, 0x100), ram(0xFF19CC, 0x100));
    EXPECT_EQ(vram(0xFA00, 512), ram(0xFFC9FA, 512));
    EXPECT_EQ(vram(0xFC00, 896), ram(0xFF867E, 896));
}

TEST_F(PelSsVblank, PauseSignAndAnimatedPiece) {
    // Running: a new frame of the piece every second frame, 16 frames round.
    pel_ss_w16(0xFFA202, 0);
    // The last of 16 offsets, 15 x 128. The first call moves it to 0x800, which wraps to 0; the
    // second only flips the word at 0xFFA202 back, and the third moves on to 0x80.
    pel_ss_w16(0xFFA22E, 0x780);
    pel_ss_vblank_block();
    EXPECT_EQ(pel_ss_r16(0xFFA202), 1u);
    EXPECT_EQ(pel_ss_r16(0xFFA22E), 0u);
    EXPECT_EQ(vram(0xFF80, 128), cart_bytes(0x14401E, 128));
    pel_ss_vblank_block();
    EXPECT_EQ(pel_ss_r16(0xFFA202), 0u);
    EXPECT_EQ(pel_ss_r16(0xFFA22E), 0u);
    pel_ss_vblank_block();
    EXPECT_EQ(pel_ss_r16(0xFFA22E), 0x80u);
    EXPECT_EQ(vram(0xFF80, 128), cart_bytes(0x14401E + 0x80, 128));
    // Paused: the sign's step rises by 128, frames of 256 bytes.
    pel_ss_w16(0xFFA190, 1);
    pel_ss_w16(0xFFA192, 0x0F80);
    pel_ss_vblank_block();
    EXPECT_EQ(pel_ss_r16(0xFFA192), 0x1000u);
    EXPECT_EQ(vram(0x0360, 256), cart_bytes(0x141BD8 + 0x1000, 256));
    // 0xFFC0 + 0x80 is 0x10040, kept as 0x0040. The copy then starts at offset 0, because an
    // offset inside a 256-byte frame is rounded down to the frame's start.
    pel_ss_w16(0xFFA192, 0xFFC0);
    pel_ss_vblank_block();
    EXPECT_EQ(vram(0x0360, 256), cart_bytes(0x141BD8 + 0x0000, 256)) << "wraps at 16 bits";
    // Leaving: the tiles under the sign come back and the word is 0.
    pel_ss_w16(0xFFA190, 0xFFFF);
    pel_ss_vblank_block();
    EXPECT_EQ(pel_ss_r16(0xFFA190), 0u);
    // The same 256 bytes that the stage load put at 0x0360.
    EXPECT_EQ(vram(0x0360, 256), cart_bytes(0x143CD8, 256));
}

TEST_F(PelSsVblank, FirstRasterEntryWritesRegister2) {
    struct raster_case {
        u16 first, second;
        u8 reg2;
    };
    // The first word of an entry decides about register 2: 0x0012, with bit 15 clear, leaves it
    // alone, while the two words with bit 15 set change it.
    const raster_case cases[] = {
        {0x0012, 0x0034, 0x77}, {0x8012, 0x0034, 0x28}, {0xC7FF, 0xFFFF, 0x30}};
    for (const raster_case &c : cases) {
        pel_ss_w32(0xFF94FA, 0xFFFF7A7E);
        pel_ss_w16(0xFF7A7E, c.first);
        pel_ss_w16(0xFF7A80, c.second);
        // A value that neither write produces, so an untouched register can be told from a written
        // one.
        q->vdp.regs[2] = 0x77;
        const u32 changes = q->vdp.changes;
        pel_ss_vblank_block();
        // The work starts from the long at 0xFF94FA, uses two words and leaves the raster pointer
        // 4 bytes on, at the next entry. The low 11 bits of each word go to the vertical scroll.
        EXPECT_EQ(q->raster_ptr, 0xFFFF7A82u);
        EXPECT_EQ(q->vdp.vsram[0], c.first & 0x7FF);
        EXPECT_EQ(q->vdp.vsram[1], c.second & 0x7FF);
        EXPECT_EQ(q->vdp.regs[2], c.reg2);
        if (c.reg2 != 0x77) {
            EXPECT_NE(q->vdp.changes, changes) << "a register write";
        }
    }
}

// ---- bad input ------------------------------------------------------------------------------

// Random stage records and random bytes over the kit's data: every load ends, the only waits
// are the reset's, and nothing is written outside the RAM image (the sanitizer watches).
TEST_F(PelSsLoad, RandomRecordsAndKitBytesLoad) {
    // A fixed seed, so a failing round can be run again with the same bytes.
    std::mt19937 rng(2026);
    for (int round = 0; round < 24; round++) {
        SCOPED_TRACE(round);
        pel_cart_bytes img = kit();
        const u32 r = record(int(rng() % 14));
        for (u32 i = 0; i < 24; i++)
            if (rng() % 3 == 0) img[r + i] = u8(rng());
        if (round % 2)
            for (int k = 0; k < 46; k++)
                pel_cart_put16(&img, PEL_SS_KIT_WIDTHS + 2u * u32(k), rng() % 64);
        for (int n = 0; n < 64; n++) img[0x141BD8 + rng() % 0x10000] = u8(rng());
        // Points the course list into the last 32 bytes of the cartridge, where a block runs past
        // the end of the image.
        if (round % 3 == 0) pel_cart_put32(&img, r + 4, 0x3FFFFF - rng() % 32);
        install(img);
        g_waits = 0;
        pel_ss_load(r, int(rng() & 1));
        EXPECT_EQ(g_waits, 1);
        pel_rom_reset_for_test();
    }
}

} // namespace
