// Stand-ins of the older look's screens that are not built yet (title, menu, results, act map,
// cutscenes, special stage): none of them is ever up, so every picture source answers 0.
#include "pelmora/pel_local.h"

int pel_results_picture(u32 *, int *, int *, float, int) {
    return 0;
}

int pel_title_picture(u32 *, int *, int *, float, int) {
    return 0;
}

int pel_menu_picture(u32 *, int *, int *, float, int) {
    return 0;
}

int pel_map_picture(u32 *, int *, int *, float, int) {
    return 0;
}

int pel_special_picture(u32 *, int *, int *) {
    return 0;
}

int pel_seq_picture(u32 *, int *, int *) {
    return 0;
}

void pel_front_touch(void) {}

int pel_results_act_end(void) {
    return 0;
}

void pel_results_reset(void) {}
