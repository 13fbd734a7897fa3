// Stand-ins of the title menu's pages and hint until they are built: no page or hint is drawn
// and their keys add nothing.
#include "pelmora/pel_local.h"

void pel_menu_page(u32 *, int, int, int, int) {}
int pel_menu_page_key(int, int, u8 *, int) {
    return 0;
}
void pel_menu_hint(u32 *, int, int) {}
int pel_menu_hint_key(u8 *, int, int length) {
    return length;
}
