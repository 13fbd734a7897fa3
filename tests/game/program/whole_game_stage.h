// The whole-game test's special stage: what the program's log says of the stage program it ran.
#pragma once

#include <sstream>
#include <string>

// The lines of a run's log that say the stage ran on a part of its program image the made disc
// lacks: a call to a routine address 0, a copy to address 0, a fog cycle without its list;
// "" when there are none.
inline std::string wgs_stage_faults(const std::string &log) {
    static const char *const k_faults[] = {
        "special stage: no host function for the routine at",
        "special stage: a copy to 00000000",
        "special stage: the fog cycle's number of row blocks",
    };
    std::istringstream in(log);
    std::string out;
    for (std::string line; std::getline(in, line);)
        for (const char *f : k_faults)
            if (line.find(f) != std::string::npos) {
                out += line + "\n";
                break;
            }
    return out;
}
