// The program's entry: hands over to the start-up sequence.
#include "host/log.h"
#include "host/mem.h"

int main(int, char **) {
    if (!mem_init()) return 1;
    v3d_fatal("start-up is not built yet");
}
