// The game kit's final fight: the pad that wins it on the road's arena.
#include "tests/support/gk_final.h"

#include "tests/support/zone_kit.h"

namespace {
zk_lastbout_pad s_pad; // the pilot's memory over the act's play
} // namespace

u8 gk_final_pad(bool fresh) {
    if (fresh) s_pad = zk_lastbout_pad{};
    return zk_lastbout_pilot(s_pad);
}
