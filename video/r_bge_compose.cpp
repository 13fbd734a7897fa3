// Picture composition of the background chip: the per-composition state the line decoders
// key on. The composition drivers themselves are built later and start from
// bge_compose_begin.
#include "video/bge_local.h"

u32 s_epoch = 1;

void bge_compose_begin(void) {
    s_epoch++;
    if (s_epoch == 0) s_epoch = 1;
    memw_bump();
    load_cram(g_rlive.cram_mode);
}
