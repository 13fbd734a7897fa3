// The program run whole from a test program: the test program's own disabled test starts up as
// the program does, with the arguments (one a line) that an environment variable passes it and,
// when one is given, a hook called once a frame; the test that runs it starts the test
// program's own file again with that test alone. The test program links bv_app.
#pragma once

#include "app/app.h"
#include "host/input.h"
#include "host/platform.h"
#include "host/types.h"
#include "tests/support/subprocess.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

// Starts up as the program with the arguments args (one a line) and ends the process with its
// status.
[[noreturn]] inline void program_start(const char *args) {
    static std::vector<std::string> words;
    std::istringstream in(args);
    for (std::string w; std::getline(in, w);) words.push_back(w);
    static std::vector<char *> argv;
    static char name[] = "brisvane";
    argv.push_back(name);
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::exit(SDL_main(static_cast<int>(argv.size() - 1), argv.data()));
}

// The hook of program_start_hooked and the frame it last ran on.
inline void (*g_program_hook)(u32 frame);
inline u32 g_program_hook_frame;
inline u32 program_hook_frame(void) {
    const u32 f = platform_frame_count();
    if (f != g_program_hook_frame) {
        g_program_hook_frame = f;
        g_program_hook(f);
    }
    return f;
}

// program_start with hook(frame) called once a frame, when the frame first reads the input
// script (before the frame's game step): what it writes into the console image the frame
// sees.
[[noreturn]] inline void program_start_hooked(const char *args, void (*hook)(u32 frame)) {
    g_program_hook = hook;
    input_set_frame_for_test(program_hook_frame);
    program_start(args);
}

// Runs this test program again with only its test `test` ("Suite.DISABLED_Program"), disabled
// ones allowed, in the folder dir with exactly the environment env; killed after timeout_ms.
inline subprocess_result program_run_self(const std::string &test,
                                          const std::vector<std::string> &env,
                                          const std::string &dir, int timeout_ms) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    return subprocess_run(self, {"--gtest_also_run_disabled_tests", "--gtest_filter=" + test}, env,
                          dir, timeout_ms);
}
