// The player: stand-ins until the player is built; each reports its call. G_Player_InitVars
// already clears the record, so that a fresh act starts from a zero player.
#include "game/objects/objects.h"

#include "game/core/core.h"
#include "host/gvars.h"

void G_Player_InitVars(void) {
    mem_fill(GT_player_rec.addr, 0, GT_player_rec.size);
    core_standin("G_Player_InitVars");
}
void G_Player_Update(void) {
    core_standin("G_Player_Update");
}
void G_Player_Animate(void) {
    core_standin("G_Player_Animate");
}
void G_Player_QueueArtDMA(void) {
    core_standin("G_Player_QueueArtDMA");
}
void G_Player_LatchFrame(void) {
    core_standin("G_Player_LatchFrame");
}
void G_Player_CheckCollisions(u32) {
    core_standin("G_Player_CheckCollisions");
}
void G_Player_HurtDeath(void) {
    core_standin("G_Player_HurtDeath");
}
void G_Rings_ScatterSpawn(void) {
    core_standin("G_Rings_ScatterSpawn");
}
void G_Powerup_Apply(void) {
    core_standin("G_Powerup_Apply");
}
