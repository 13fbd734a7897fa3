// A command line for tests: keeps the argument texts alive while the options look at them.
#pragma once

#include <string>
#include <vector>

struct test_args {
    std::vector<std::string> args;
    std::vector<char *> argv;
    // Makes "brisvane" and the given arguments the process's command line for the options.
    void set(std::vector<std::string> a);
    // The options forget the command line when it is still this one: its texts go with it.
    ~test_args();
};
