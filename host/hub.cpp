// The re-entry point and the console system-call vectors.
//
// hub_run keeps a setjmp; hub_reenter longjmps to it from deep inside the translated game (or
// from the frame hook inside platform_vsync).
#include "host/hub.h"

#include "host/log.h"
#include "host/mem.h"
#include "host/platform.h"
#include "host/xlat.h"

#include <csetjmp>
#include <cstdlib>

namespace {

// The console's system-call vector cells, the stub addresses written into them and the host
// functions that stand for the stubs.
struct vector_def {
    u32 cell;
    u32 stub;
    xlat_host_fn fn;
};
const vector_def k_vectors[] = {
    {0x0600026Cu, 0x06000F00u, bios_execdmp}, // the CD player: quits the program
    {0x06000300u, 0x06000F04u, bios_nop},
    {0x06000310u, 0x06000F08u, bios_nop},
    {0x06000314u, 0x06000F0Cu, bios_nop},
    {0x06000344u, 0x06000F10u, bios_nop}, // the interrupt mask around the game's set-up
};

std::jmp_buf s_reentry;
int s_reentry_set;
void (*s_enter)(void);

// The host functions behind the stubs are registered once, when the runner starts.
void register_vectors(void) {
    for (const vector_def &v : k_vectors) xlat_register_fn(v.stub, v.fn);
}

} // namespace

void hub_write_vectors(void) {
    for (const vector_def &v : k_vectors) mem_w32(v.cell, v.stub);
}

void hub_run(void (*enter)(void)) {
    hub_write_vectors();
    register_vectors();
    s_enter = enter;
    // Every later entry, from hub_alt_entry or hub_reenter, continues here.
    (void)setjmp(s_reentry);
    s_reentry_set = 1;
    s_enter();
    v3d_fatal("hub: the runner's entry returned");
}

void hub_reenter(const char *who) {
    if (!s_reentry_set) v3d_fatal("hub: %s before the runner started", who);
    std::longjmp(s_reentry, 1);
}

void hub_alt_entry(void) {
    hub_reenter("hub_alt_entry");
}

void bios_execdmp(void) {
    v3d_log("the game asked for the CD player: quitting");
    platform_shutdown();
    std::exit(0);
}

void bios_nop(void) {}

void hub_reset_for_test(void) {
    s_reentry_set = 0;
    s_enter = nullptr;
}
