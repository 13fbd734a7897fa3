// The fuzz targets' input as a file a reader can open by path, without touching the disk: one
// memory file, rewritten for each input, named by its /proc path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// Writes the bytes as the memory file's whole content and puts its path in path; 0 on failure.
inline int fuzz_file_put(const void *data, size_t size, char *path, size_t path_size) {
    static int fd = -1;
    if (fd < 0) fd = memfd_create("fuzz_input", 0);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) return 0;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, p + done, size - done);
        if (n <= 0) return 0;
        done += size_t(n);
    }
    std::snprintf(path, path_size, "/proc/self/fd/%d", fd);
    return 1;
}

// A fresh folder for a target's files, on the memory file system when there is one (files
// written for every input stay quick there), else under /tmp: "/dev/shm/bv_<name>.XXXXXX".
// Ends the run when none can be made.
inline std::string fuzz_scratch_dir(const char *name) {
    for (const char *base : {"/dev/shm", "/tmp"}) {
        std::string tmpl = std::string(base) + "/bv_" + name + ".XXXXXX";
        if (mkdtemp(tmpl.data())) return tmpl;
    }
    std::abort();
}
