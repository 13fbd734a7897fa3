// Stand-ins of the port's save-page services the older console's title menu asks for, until the
// port's save page is built: an empty save page, and the save page's slide by its fixed rule.
#include "host/records/save_menu_view.h"
#include "port/port.h"

#include <cstring>

int save_menu_view_get(save_menu_view *out) {
    std::memset(out, 0, sizeof *out);
    return 0;
}

int save_menu_slide(int which, int direction) {
    if (which == 0) return direction < 0 ? 0 : -172;
    if (which == 1) return direction < 0 ? 260 : 2;
    return direction;
}
