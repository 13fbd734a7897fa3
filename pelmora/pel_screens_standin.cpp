// Stand-ins of the older console's screens until they exist (title, menu, results, act map,
// cutscenes, special stage): each does nothing harmlessly, and since none of them is ever up,
// every picture source answers 0.
#include "pelmora/pel_local.h"

// The Korvix goal jingles of the special stage are not played yet, so there is nothing to end.
void pel_special_jingle_end(int) {}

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
