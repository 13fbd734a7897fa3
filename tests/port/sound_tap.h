// The sound commands the port's tests see: a tap for the sound side's command stream and the
// sequence starts read back from it.
#pragma once

#include "sound/sound.h"

#include <vector>

namespace sound_tap {

// The commands seen since the last clear.
inline std::vector<snd_cmd> s_cmds;

inline void tap(const snd_cmd *c) {
    s_cmds.push_back(*c);
}

// The sequence starts seen: player, bank, song, priority.
inline std::vector<std::vector<int>> starts(void) {
    std::vector<std::vector<int>> out;
    for (const snd_cmd &c : s_cmds)
        if (c.code == SND_CMD_START_SEQ) out.push_back({c.p[0], c.p[1], c.p[2], c.p[3]});
    return out;
}

} // namespace sound_tap
