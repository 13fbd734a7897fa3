// The final boss's step 4, for now without its attack phases: the hit reaction toward the
// step's rest place and the step's common end, the stomp check and the frame's last act.
#include "game/zones/lastbout_local.h"
#include "game/zones/zones.h"

void G_Lastbout_Step4(void) {
    if (lastbout_react(4) == LASTBOUT_REACT_ENDED) lastbout_end_step(4);
    G_Lastbout_CheckStomp();
    G_Lastbout_UpdateWeapon();
}
