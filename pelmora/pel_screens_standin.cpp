// Stand-ins of the older console's screens until they exist: each does nothing harmlessly.
#include "pelmora/pel_local.h"

// The Korvix goal jingles of the special stage are not played yet, so there is nothing to end.
void pel_special_jingle_end(int) {}
