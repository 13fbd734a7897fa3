// mkgameacts: writes the whole game's synthetic acts (the test kits' acts, the common world,
// the special stage's program image and stage files) as the act folder tools/mkgamedisc puts on
// its default disc, or the tests' synthetic older-console cartridge. None of it is the game's
// own data.
#include "host/log.h"
#include "host/mem.h"
#include "tests/support/game_kit.h"
#include "tests/support/pel_game_kit.h"

#include <cstdio>
#include <cstring>

namespace {

const char USAGE[] = "usage: mkgameacts DIR\n"
                     "       mkgameacts --cartridge FILE\n";

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::printf("%s"
                    "Writes the synthetic whole game's act folder into DIR (the input of\n"
                    "tools/mkgamedisc --act), or with --cartridge the tests' synthetic Pelmora\n"
                    "cartridge image into FILE (it plays only under --pelmora_unverified=1).\n"
                    "None of it is the game's own data.\n",
                    USAGE);
        return 0;
    }
    if (argc == 3 && !std::strcmp(argv[1], "--cartridge")) {
        if (!pel_cart_write(argv[2], pel_game_kit_image())) {
            std::fprintf(stderr, "mkgameacts: the cartridge image %s could not be written\n",
                         argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "%s", USAGE);
        return 2;
    }
    mem_init();
    if (!gk_write_game(argv[1])) {
        std::fprintf(stderr, "mkgameacts: the act folder could not be written\n");
        return 1;
    }
    return 0;
}
