// A command line for tests.
#include "tests/support/test_args.h"

#include "host/options.h"

void test_args::set(std::vector<std::string> a) {
    args = std::move(a);
    args.insert(args.begin(), "brisvane");
    argv.clear();
    // The pointers are taken once args has its final size, because a later insert could move the
    // strings and leave them dangling.
    for (auto &s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    options_set_args(static_cast<int>(args.size()), argv.data());
}

test_args::~test_args() {
    // Without an earlier set, argv is empty and has no argv[0] to compare.
    if (!argv.empty() && options_arg_count() > 0 && options_arg(0) == argv[0])
        options_set_args(0, nullptr);
}
