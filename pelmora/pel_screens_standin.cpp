// Stand-ins of the older console's screens until they exist (menu, act map): each
// does nothing harmlessly, and since none of them is ever up, every picture source answers 0.
#include "pelmora/pel_local.h"

int pel_menu_picture(u32 *, int *, int *, float, int) {
    return 0;
}
