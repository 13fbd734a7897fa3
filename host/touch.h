// Touch controls: the on-screen pad and its fingers.
#pragma once

// Turns the touch controls on or off (start-up passes the setting "touch_controls").
void touch_set_enabled(int on);
