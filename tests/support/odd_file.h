// Things other than a regular file put where a program reads a file by name: a device, a pipe,
// a folder, a link to nothing, a link in a loop, or a file past the reader's size limit.
#pragma once

#ifndef _WIN32

#include <string>

enum odd_kind { ODD_DEVICE, ODD_FIFO, ODD_FOLDER, ODD_DANGLING, ODD_LOOP, ODD_HUGE };
constexpr odd_kind k_odd_kinds[] = {ODD_DEVICE,   ODD_FIFO, ODD_FOLDER,
                                    ODD_DANGLING, ODD_LOOP, ODD_HUGE};

// The kind's name, for traces.
const char *odd_name(odd_kind k);

// Removes whatever is at path and puts the kind there: a link to /dev/zero, a pipe nobody
// writes, an empty folder, a link to a name that is not there, a link to itself, or a regular
// file holding huge (the caller makes it larger than the reader's limit). false on failure.
bool odd_make(const std::string &path, odd_kind k, const std::string &huge = "");

// What the program says the thing is, after the file's name: "is a device" ... and, for the
// huge file, "is larger than LIMIT bytes (it has SIZE)".
std::string odd_says(odd_kind k, unsigned long long limit = 0, unsigned long long size = 0);

// Whether the thing at path is still the one made there: the same kind, the same file (inode)
// and size, and no temporary file ("<path>.tmp") beside it. Take `was` with odd_identity first.
struct odd_identity_t {
    unsigned long long inode = 0, size = 0;
    unsigned mode = 0;
    bool operator==(const odd_identity_t &) const = default;
};
odd_identity_t odd_identity(const std::string &path);
bool odd_untouched(const std::string &path, const odd_identity_t &was);

#endif
