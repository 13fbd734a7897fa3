// Stand-ins of the older console's screens until they exist (menu, act map, special stage): each
// does nothing harmlessly, and since none of them is ever up, every picture source answers 0.
#include "pelmora/pel_local.h"

// The Korvix goal jingles of the special stage are not played yet, so there is nothing to end.
void pel_special_jingle_end(int) {}

int pel_menu_picture(u32 *, int *, int *, float, int) {
    return 0;
}

int pel_map_picture(u32 *, int *, int *, float, int) {
    return 0;
}

int pel_special_picture(u32 *, int *, int *) {
    return 0;
}
