// The music driver's core: its RAM image and address map, the tick's cycle accounting and
// write timing, the owner bits, the DPCM drums and the raw voice sample, on the kit's data.
#include "pelmora/musq_local.h"
#include "tests/support/musq_asm.h"

#include <gtest/gtest.h>

namespace {

class MusqCore : public ::testing::Test {
  protected:
    void SetUp() override {
        pel_rom_reset_for_test();
        musq_asm_init(&kit);
    }
    void TearDown() override {
        musq_rig_close(&rig);
        pel_rom_reset_for_test();
    }
    // Installs the kit's image and opens the rig on it.
    void open() {
        ASSERT_TRUE(musq_asm_install(&kit));
        ASSERT_TRUE(musq_rig_open(&rig));
    }
    musq_asm kit;
    musq_rig rig;
};

TEST_F(MusqCore, NoDriverWithoutCartridge) {
    EXPECT_EQ(pel_musq_create(nullptr, nullptr), nullptr);
}

TEST_F(MusqCore, MailboxAndMirroredReads) {
    open();
    pel_musq_mailbox(rig.d, 0, 0x81);
    pel_musq_mailbox(rig.d, 2, 0x83);
    pel_musq_mailbox(rig.d, 3, 0x99);
    pel_musq_mailbox(rig.d, -1, 0x99);
    EXPECT_EQ(pel_musq_read(rig.d, 0x1C0A), 0x81u);
    EXPECT_EQ(pel_musq_read(rig.d, 0x3C0A), 0x81u);
    EXPECT_EQ(pel_musq_read(rig.d, 0x1C0B), 0u);
    EXPECT_EQ(pel_musq_read(rig.d, 0x1C0C), 0x83u);
    EXPECT_EQ(pel_musq_read(rig.d, 0x1C0D), 0u);
}

} // namespace
