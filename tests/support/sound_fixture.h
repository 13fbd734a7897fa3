// A test base that gives each sound test a fresh console image, mixer and sound front end.
#pragma once

#include "host/audio.h"
#include "host/mem.h"
#include "sound/sound.h"

#include <gtest/gtest.h>

class sound_fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        audio_reset_for_test();
        sound_reset_for_test();
    }
    void TearDown() override { sound_reset_for_test(); }
};
