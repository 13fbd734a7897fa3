// What host keeps of the runner: the re-entry point, the console system-call vectors that stand
// for the console's own routines, and the hand-over block's layout through which the game
// program asks for a special stage or a movie. What each hand-over runs, the exit to the title
// and the frame hook are the runner's policy (app/runner.cpp), which reaches every layer.
#pragma once

#include "host/types.h"

// The hand-over block in low work RAM (big-endian), and its fields: the one definition the
// game's request, the runner's answer and the port's rules all use.
constexpr u32 HUB_HANDOFF = 0x002FF000u;
constexpr u32 HUB_HANDOFF_SIZE = 0x110u;
constexpr u32 HUB_MARKER = HUB_HANDOFF + 0x000; // 8 ASCII bytes, no terminator
constexpr u32 HUB_ARG0 = HUB_HANDOFF + 0x008;   // partner, or the movie number
constexpr u32 HUB_ARG1 = HUB_HANDOFF + 0x00C;   // stage 0..6
constexpr u32 HUB_ARG2 = HUB_HANDOFF + 0x010;   // prize: non-zero an extra life, 0 a gem
constexpr u32 HUB_WON = HUB_HANDOFF + 0x100;    // answer: 1 when the stage was won
constexpr u32 HUB_RINGS = HUB_HANDOFF + 0x104;  // answer: rings collected
constexpr u32 HUB_FRAMES = HUB_HANDOFF + 0x108; // answer: frames played
constexpr u32 HUB_PRIZE = HUB_HANDOFF + 0x10C;  // copy of the prize word

// The console address of the runner's alternate entry (hub_alt_entry).
constexpr u32 HUB_ALT_ENTRY = 0x0601000Au;

// What both special-stage runners fill: 8 bytes as they stand in the console image.
struct ss_result {
    u8 prize;   // 1 a life, 0 a gem
    u8 stage;   // 0..6
    u8 partner; // 0 Wexly, 1 Drummlet
    u8 won;     // 1 won, 0 lost
    u8 rings_be[2];
    u8 frames_be[2];
};
static_assert(sizeof(ss_result) == 8, "ss_result is 8 bytes");

// Registers the system-call stubs, then runs enter; every later hub_reenter runs enter again
// from here. enter never returns. The re-entry point is a setjmp: the abandoned host frames
// must hold nothing that needs unwinding (no objects with destructors, no locks held, no files
// open across a call that can jump). All the game's state lives in the console image.
[[noreturn]] void hub_run(void (*enter)(void));
// Abandons the host call chain and continues at the re-entry point; who names the caller in
// the fatal message when the runner has not started.
[[noreturn]] void hub_reenter(const char *who);

// The console routine HUB_ALT_ENTRY: the game calls it after writing a request into the
// hand-over block. It continues at the re-entry point.
void hub_alt_entry(void);
// Writes the stub addresses into the console's vector cells: at every start of the game
// program, since the restore of its initial data may leave them changed.
void hub_write_vectors(void);

// The system-call stubs the console vectors point at: the CD-player call (it quits the
// program with status 0) and the calls that do nothing.
[[noreturn]] void bios_execdmp(void);
void bios_nop(void);

// Forgets the re-entry point (for tests).
void hub_reset_for_test(void);
