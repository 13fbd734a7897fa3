// Stand-ins of the title menu's help-sign lettering, pages and hint until they are built: the
// sign keeps the cartridge's lettering, no page or hint is drawn and their keys add nothing.
#include "pelmora/pel_local.h"

int pel_menu_help_ahead(const u8 *, u32, const u8 *, const u8 *, const u16 *) {
    return 0;
}
int pel_menu_help_ahead_step(int) {
    return 1;
}
int pel_menu_help_sign(u8 *, u32, const u8 *, const u8 *, const u16 *) {
    return 0;
}
void pel_menu_page(u32 *, int, int, int, int) {}
int pel_menu_page_key(int, int, u8 *, int) {
    return 0;
}
void pel_menu_hint(u32 *, int, int) {}
int pel_menu_hint_key(u8 *, int, int length) {
    return length;
}
