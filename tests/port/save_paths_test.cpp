// The settings file and the save slots in a save folder whose path has letters outside ASCII
// (an accented user name, a folder named in Japanese): the files land under that very name,
// as a listing of the folder by the standard library shows, and read back.
#include "host/file.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/settings.h"
#include "port/port.h"

#include "tests/support/subprocess.h"
#include "tests/support/test_args.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace {

std::filesystem::path u8(const std::string &s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

// The names in the folder, as UTF-8.
std::set<std::string> names_in(const std::string &folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(u8(folder), ec)) {
        const std::u8string n = e.path().filename().u8string();
        out.insert(std::string(n.begin(), n.end()));
    }
    return out;
}

class SavePaths : public ::testing::Test {
  protected:
    scratch_dir dir{"save-paths"};
    test_args cmdline;
    // Two levels below the scratch folder, neither there yet: the first start makes them.
    const std::string folder =
        dir /
        "J\xC3\xA9r\xC3\xB4me \xC3\x85str\xC3\xB6m/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E saves";

    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        options_reset_for_test();
        settings_reset_for_test();
        v3d_warn_reset();
        cmdline.set({"--savedir=" + folder});
        rp_reset_for_test();
        save_reset_for_test();
        save_set_sources_for_test(nullptr, nullptr);
    }
    void TearDown() override {
        save_set_sources_for_test(nullptr, nullptr);
        save_reset_for_test();
        rp_reset_for_test();
        options_reset_for_test();
        settings_reset_for_test();
        platform_set_modes_for_test(0, 0);
    }
};

TEST_F(SavePaths, SettingsAndSlotsLiveUnderTheirOwnName) {
    // The settings: written at a change, read back at the next start.
    platform_set_modes_for_test(0, 0);
    testing::internal::CaptureStderr();
    settings_startup();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("; saved in " + shown_path(folder + "/settings.cfg") + "\n"),
              std::string::npos)
        << log;
    settings_set(SKEY_SCALE, 5);
    EXPECT_EQ(names_in(folder), std::set<std::string>{"settings.cfg"});
    settings_reset_for_test();
    testing::internal::CaptureStderr();
    settings_startup();
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("window size 5x,"), std::string::npos) << log;
    EXPECT_EQ(platform_settings()->scale, 5);

    // A slot: written through its temporary file, read back, and found again by the load.
    platform_set_modes_for_test(1, 0);
    save_slot *rec = save_slot_edit_for_test(2);
    std::memset(rec, 0, sizeof *rec);
    rec->used = 1;
    rec->progress = 7;
    rec->lives = 4;
    rec->score = 123456;
    ASSERT_EQ(slot_write(2), 1);
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"save3.sav", "settings.cfg"}));
    save_slot back;
    ASSERT_EQ(slot_read(&back, (folder + "/save3.sav").c_str(), 1), 1);
    EXPECT_EQ(back.progress, 7);
    EXPECT_EQ(back.lives, 4);
    EXPECT_EQ(back.score, 123456u);
    save_reset_for_test();
    testing::internal::CaptureStderr();
    save_slots_load();
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(save_slot_edit_for_test(2)->progress, 7) << log;
    EXPECT_EQ(save_slot_edit_for_test(2)->score, 123456u) << log;
}

} // namespace
