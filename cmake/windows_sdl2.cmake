# SDL2 for the Windows build: Debian carries SDL2 for Linux only, so the release tarball kept
# beside the tree is unpacked and built with the same toolchain into the build tree, once; later
# configures of the same build tree reuse it. Nothing is downloaded.
set(BV_SDL2_VERSION 2.30.12)
set(BV_SDL2_SHA256 deecf9c8a62a9e720965c9037f4378067d0dfc959fb19ce691eaa03c43524656)
set(BV_SDL2_TARBALL ${CMAKE_SOURCE_DIR}/../shared/third_party/SDL2-${BV_SDL2_VERSION}.tar.gz
  CACHE FILEPATH "The SDL2 release tarball the Windows build compiles")
set(BV_SDL2_ROOT ${CMAKE_BINARY_DIR}/_sdl2)
set(BV_SDL2_PREFIX ${BV_SDL2_ROOT}/install)
set(BV_SDL2_STAMP ${BV_SDL2_PREFIX}/bv-built-${BV_SDL2_VERSION})

if(NOT EXISTS ${BV_SDL2_STAMP})
  if(NOT EXISTS ${BV_SDL2_TARBALL})
    message(FATAL_ERROR "windows: SDL2 source ${BV_SDL2_TARBALL} is missing")
  endif()
  file(SHA256 ${BV_SDL2_TARBALL} sum)
  if(NOT sum STREQUAL BV_SDL2_SHA256)
    message(FATAL_ERROR "windows: ${BV_SDL2_TARBALL} is not the SDL2 ${BV_SDL2_VERSION} release")
  endif()
  message(STATUS "windows: building SDL2 ${BV_SDL2_VERSION} (once per build tree)")
  file(REMOVE_RECURSE ${BV_SDL2_ROOT})
  file(ARCHIVE_EXTRACT INPUT ${BV_SDL2_TARBALL} DESTINATION ${BV_SDL2_ROOT})
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  if(cores GREATER 4)
    set(cores 4)
  endif()
  foreach(step
      "-S;${BV_SDL2_ROOT}/SDL2-${BV_SDL2_VERSION};-B;${BV_SDL2_ROOT}/build;-G;Ninja;-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE};-DCMAKE_BUILD_TYPE=Release;-DCMAKE_INSTALL_PREFIX=${BV_SDL2_PREFIX};-DSDL_TEST=OFF;-DSDL_STATIC=OFF;-DSDL_SHARED=ON"
      "--build;${BV_SDL2_ROOT}/build;--parallel;${cores}"
      "--install;${BV_SDL2_ROOT}/build")
    execute_process(COMMAND ${CMAKE_COMMAND} ${step} RESULT_VARIABLE rc OUTPUT_VARIABLE out
      ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "windows: building SDL2 failed (${rc}):\n${out}")
    endif()
  endforeach()
  file(TOUCH ${BV_SDL2_STAMP})
endif()

set(SDL2_DIR ${BV_SDL2_PREFIX}/lib/cmake/SDL2 CACHE PATH "SDL2 built for Windows" FORCE)
# The programs find SDL2.dll beside them: the program's folder and the tests' folder.
foreach(dir ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/tests)
  file(COPY ${BV_SDL2_PREFIX}/bin/SDL2.dll DESTINATION ${dir})
endforeach()
