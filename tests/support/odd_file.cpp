// Things other than a regular file where a file is read by name.
#include "tests/support/odd_file.h"

#ifndef _WIN32

#include "tests/support/subprocess.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

const char *odd_name(odd_kind k) {
    switch (k) {
    case ODD_DEVICE: return "device";
    case ODD_FIFO: return "fifo";
    case ODD_FOLDER: return "folder";
    case ODD_DANGLING: return "dangling link";
    case ODD_LOOP: return "looping link";
    case ODD_HUGE: return "huge file";
    }
    return "?";
}

bool odd_make(const std::string &path, odd_kind k, const std::string &huge) {
    std::error_code ec;
    // Links are removed themselves, not what they point to. An error is ignored here: if something
    // is left at path, the symlink, mkfifo or mkdir below fails and gives false.
    std::filesystem::remove_all(path, ec);
    switch (k) {
    case ODD_DEVICE: return symlink("/dev/zero", path.c_str()) == 0;
    case ODD_FIFO: return mkfifo(path.c_str(), 0644) == 0;
    case ODD_FOLDER: return mkdir(path.c_str(), 0755) == 0;
    case ODD_DANGLING: return symlink("no-such-file", path.c_str()) == 0;
    // The target is read from the link's own folder, so path has to be absolute or a bare name to
    // come back to itself.
    case ODD_LOOP: return symlink(path.c_str(), path.c_str()) == 0;
    case ODD_HUGE: return write_text_file(path, huge);
    }
    return false;
}

std::string odd_says(odd_kind k, unsigned long long limit, unsigned long long size) {
    switch (k) {
    case ODD_DEVICE: return "is a device";
    case ODD_FIFO: return "is a pipe (FIFO)";
    case ODD_FOLDER: return "is a folder";
    case ODD_DANGLING: return "is a link to nothing";
    case ODD_LOOP: return "is a link that loops";
    case ODD_HUGE:
        return "is larger than " + std::to_string(limit) + " bytes (it has " +
               std::to_string(size) + ")";
    }
    return "?";
}

odd_identity_t odd_identity(const std::string &path) {
    odd_identity_t id;
    struct stat st;
    // lstat looks at a link and not through it, so dangling and looping links have an identity
    // too. Nothing at path gives all zeros.
    if (lstat(path.c_str(), &st) != 0) return id;
    id.inode = static_cast<unsigned long long>(st.st_ino);
    id.size = static_cast<unsigned long long>(st.st_size);
    id.mode = static_cast<unsigned>(st.st_mode);
    return id;
}

bool odd_untouched(const std::string &path, const odd_identity_t &was) {
    struct stat st;
    // lstat has to fail for the .tmp name, so even a dangling link there counts as a leftover.
    return odd_identity(path) == was && lstat((path + ".tmp").c_str(), &st) != 0;
}

#endif
