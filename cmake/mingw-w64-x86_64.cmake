# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix-threads compilers, for
# std::thread); the programs run on Linux under wine, which is also how their tests run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BV_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${BV_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime libraries go into every program, so brisvane.exe needs no DLL but SDL2.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# Built programs (test discovery, the tests themselves) run through wine. Debian keeps the
# 64-bit loader off the PATH.
find_program(BV_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(BV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BV_WINE})
endif()
