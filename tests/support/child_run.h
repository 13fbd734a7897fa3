// A test program that runs the whole program as a child of itself: the child is the same test
// program started on one test, which takes the program's arguments, one a line, from an
// environment variable, sets the options and enters the normal start-up.
#pragma once

#include "host/options.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

// The path of the running test program ("" when it cannot be read).
inline std::string child_self_path(void) {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// In the child: the arguments of the variable env as the options, kept for the whole run (the
// options keep pointers to them). 0 when the variable is absent (not the child).
inline int child_take_args(const char *env, int *argc, char ***argv) {
    const char *lines = std::getenv(env);
    if (!lines) return 0;
    static std::vector<std::string> words;
    static std::vector<char *> ptrs;
    words.clear();
    ptrs.clear();
    std::istringstream in(lines);
    for (std::string w; std::getline(in, w);) words.push_back(w);
    for (std::string &w : words) ptrs.push_back(w.data());
    ptrs.push_back(nullptr);
    *argc = static_cast<int>(words.size());
    *argv = ptrs.data();
    options_set_args(*argc, *argv);
    return 1;
}
