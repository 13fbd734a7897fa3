// mkgameacts: writes the whole game's synthetic acts (the test kits' acts, the common world,
// the special stage's program image and stage files) as the act folder tools/mkgamedisc puts on
// its default disc. None of it is the game's own data.
#include "host/log.h"
#include "host/mem.h"
#include "tests/support/game_kit.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::printf("usage: mkgameacts DIR\n"
                    "Writes the synthetic whole game's act folder into DIR (the input of\n"
                    "tools/mkgamedisc --act); none of it is the game's own data.\n");
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkgameacts DIR\n");
        return 2;
    }
    mem_init();
    if (!gk_write_game(argv[1])) {
        std::fprintf(stderr, "mkgameacts: the act folder could not be written\n");
        return 1;
    }
    return 0;
}
