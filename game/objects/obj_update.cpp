// The objects and the sprite objects: stand-ins until they are built; each reports its call.
#include "game/objects/objects.h"

#include "game/core/core.h"

void G_Obj_UpdateAll(void) {
    core_standin("G_Obj_UpdateAll");
}
void G_SprObj_UpdateAll(u32) {
    core_standin("G_SprObj_UpdateAll");
}
void G_SprObj_Animate(void) {
    core_standin("G_SprObj_Animate");
}
