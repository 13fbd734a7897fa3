// The game kit's final fight: the pad that wins it on the road's arena.
#pragma once

#include "host/types.h"

// The final fight's pad byte (active low) for this frame, by the zone kit's pilot on the road's
// arena (zk_lastbout_pilot); fresh: the act's play has just begun or begun again, so the
// pilot's memory starts anew.
u8 gk_final_pad(bool fresh);
