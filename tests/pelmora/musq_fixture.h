// The music driver tests' common fixture: a fresh cartridge kit, a rig opened on it on demand,
// and the driver it runs.
#pragma once

#include "host/log.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_sound_local.h"
#include "tests/support/musq_asm.h"

#include <gtest/gtest.h>

class MusqTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pel_rom_reset_for_test();
        v3d_warn_reset();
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
        d = rig.d;
    }
    musq_asm kit;
    musq_rig rig;
    pel_musq *d = nullptr;
};
