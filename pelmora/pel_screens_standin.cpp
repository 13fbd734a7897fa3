// Stand-in of the older console's act map until it exists: it does nothing harmlessly, and
// since it is never up, its picture source answers 0.
#include "pelmora/pel_local.h"

int pel_map_picture(u32 *, int *, int *, float, int) {
    return 0;
}
