// The POSIX calls the tests use (the environment, folders with a mode), for Windows builds
// (included into every test source there by the tests' CMake file).
#pragma once

#ifdef _WIN32
#include <cstdlib>

#include <direct.h>

inline int setenv(const char *name, const char *value, int overwrite) {
    if (!overwrite && std::getenv(name)) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

// An empty value removes the variable on Windows.
inline int unsetenv(const char *name) {
    return _putenv_s(name, "") == 0 ? 0 : -1;
}

// Windows folders carry no permission bits.
inline int mkdir(const char *path, unsigned) {
    return _mkdir(path);
}
#endif
