// Saving is safe against a crash: a child process saves into one slot in a loop and is killed
// at random moments; every time, loading the slots afterwards finds the old game or a new one,
// never an empty slot. The child is a fork of the test, so that the kills land inside its loop
// rather than in a start-up of unknown length.
#include "tests/port/save_fixture.h"

#include <csignal>
#include <cstdio>
#include <random>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace save_fixture;

constexpr int KILLS = 50;

class SaveCrash : public SaveTest {};

// Slot 1 saved at acts 3 to 20 in turn until the process is killed.
[[noreturn]] void save_forever(void) {
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 2);
    save_reset_for_test();
    save_slots_load();
    save_set_pick(0);
    if (save_start_game() != 1) _exit(3);
    for (u32 k = 0;; k++) {
        gv_wr(GV_progress_step, static_cast<u16>(3 + k % 18));
        gv_wr(GV_score, static_cast<u16>(k));
        save_act_clear();
    }
}

TEST_F(SaveCrash, KilledWhileSavingLeavesAGame) {
    // The old game: act 2.
    save_slot *rec = save_slot_edit_for_test(0);
    rec->used = 1;
    rec->progress = 2;
    ASSERT_EQ(slot_write(0), 1);
    std::fflush(nullptr);
    std::mt19937 rng(50);
    int new_games = 0, recovered = 0;
    for (int kill_no = 0; kill_no < KILLS; kill_no++) {
        // A save takes some milliseconds (it waits for the disk twice): most kills come after a
        // few.
        const useconds_t after_us = 200 + rng() % 150000;
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) save_forever();
        usleep(after_us);
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
        // Half the time the folder is left as a host whose replace is not atomic could leave
        // it: the slot file gone while a complete temporary file stands.
        if (kill_no % 2 && file_exists(tmp_file(0).c_str())) {
            save_slot probe;
            if (slot_read(&probe, tmp_file(0).c_str(), 1) == 1) {
                ASSERT_EQ(file_remove(slot_file(0).c_str()), 0);
                recovered++;
            }
        }
        save_reset_for_test();
        save_slots_load();
        const save_slot *got = save_slot_at(0);
        ASSERT_EQ(got->used, 1) << "kill " << kill_no << " after " << after_us << " us";
        ASSERT_GE(got->progress, 2) << kill_no;
        ASSERT_LE(got->progress, 20) << kill_no;
        EXPECT_EQ(save_free_slots(), 7) << kill_no;
        EXPECT_FALSE(file_exists((slot_file(0) + ".bad").c_str())) << kill_no;
        new_games += got->progress != 2;
    }
    // The kills were not all before the first save.
    EXPECT_GT(new_games, 0);
    std::printf("%d of %d kills found a newer game; %d recovered from the temporary file\n",
                new_games, KILLS, recovered);
}

} // namespace
