// The sound chip and sound driver as the rest of the system starts them.
#pragma once

// Once: resets the sound driver, installs the sound chip as mixer source 1 and registers the
// virtual sound files with the disc. Later calls do nothing.
void sound_init(void);
