// Test-side subprocesses and scratch folders: run a built program in a folder of its own with
// a chosen environment and collect its exit status and output.
#pragma once

#include <string>
#include <vector>

struct subprocess_result {
    int status = -1;   // the exit status; 128 + the signal when killed; -1 when it never ran
    int timed_out = 0; // 1 when it was killed for running past the time limit
    std::string out;   // standard output
    std::string err;   // standard error
};

// Runs program with args (argv[1..]) in the folder cwd, with exactly the environment env
// ("NAME=value" texts; nothing inherited) and standard input from /dev/null. A run past
// timeout_ms is killed.
subprocess_result subprocess_run(const std::string &program, const std::vector<std::string> &args,
                                 const std::vector<std::string> &env, const std::string &cwd,
                                 int timeout_ms = 30000);

#ifndef _WIN32
// The same, sending the signal sig to the program 300 ms after its standard error first holds
// the text after ("" at once); the status then tells how the signal was taken.
subprocess_result subprocess_run_signalled(const std::string &program,
                                           const std::vector<std::string> &args,
                                           const std::vector<std::string> &env,
                                           const std::string &cwd, const std::string &after,
                                           int sig, int timeout_ms = 30000);
#endif

// This program's own path, and the working folder, as UTF-8 ("" when the host does not say).
std::string subprocess_self_path();
std::string subprocess_working_folder();

// A fresh empty folder under the system's temporary folder, removed with everything in it
// when the object goes.
struct scratch_dir {
    std::string path;
    explicit scratch_dir(const char *tag);
    ~scratch_dir();
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;
    // path + "/" + name
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// A host path as the program's log lines show it: on Windows with '\\' between its names.
std::string shown_path(std::string path);

// The text with each CR LF (a Windows program's line end) read as a line feed.
std::string lf_lines(const std::string &text);

// Writes text to a file (replacing it); false when it cannot be written.
bool write_text_file(const std::string &path, const std::string &text);
// The file's bytes, or "" when it cannot be read.
std::string read_text_file(const std::string &path);
