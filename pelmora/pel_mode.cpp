// Which version plays what: the older console's graphics, sound effects and each music piece,
// read afresh from the settings; and the swap lock, a count of the screens that exist in one
// version only, with the special stage counted once however often it is announced.
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel.h"

#include "host/overlay.h"
#include "host/settings.h"

static_assert(PEL_MUSIC_PIECES == MUSIC_PIECES, "one override per music piece");

namespace {

// Until the exit to the title.
s32 s_locks;   // never below 0
int s_special; // 1 while a special stage of either version runs

int apply_locks(void) {
    return platform_set_pelmora_locked(s_locks > 0);
}

} // namespace

int pel_graphics(void) {
    return pel_rom_present() && platform_settings()->pelmora_graphics != 0;
}

int pel_sfx(void) {
    return pel_rom_present() && platform_settings()->pelmora_sfx != 0;
}

int pel_music_of(int piece) {
    if (!pel_rom_present()) return 0;
    const settings_rec *s = platform_settings();
    if (piece >= 0 && piece < PEL_MUSIC_PIECES && s->music[piece] != 0) return s->music[piece] == 1;
    return s->pelmora_music != 0;
}

int pel_lock(int on) {
    if (on)
        s_locks++;
    else if (s_locks > 0)
        s_locks--;
    return apply_locks();
}

int pel_port_lock(int on) {
    return pel_lock(on);
}

void pel_set_special_stage(int on) {
    int now = on != 0;
    if (now != s_special) {
        if (now)
            s_locks++;
        else if (s_locks > 0)
            s_locks--;
        apply_locks();
    }
    s_special = now;
}

int pel_in_special_stage(void) {
    return s_special;
}

void pel_lock_reset(void) {
    s_locks = 0;
    s_special = 0;
    platform_set_pelmora_locked(0);
}

int pel_port_skip(int kind) {
    switch (kind) {
    case 1:
    case 3: return pel_graphics();
    case 2: return pel_sfx();
    default: return 0;
    }
}

void pel_mode_reset_for_test(void) {
    s_locks = 0;
    s_special = 0;
}
