// The program's entry: hands over to the start-up sequence. On Windows, SDL's own entry
// calls SDL_main instead, so this file defines nothing there.
#include "app/app.h"

#ifndef _WIN32
int main(int argc, char **argv) {
    return SDL_main(argc, argv);
}
#endif
