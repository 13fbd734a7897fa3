// The special stage ("BonusLev") as the runner starts it; a stand-in until the stage itself is built.
#pragma once

#include "host/hub.h"

// Plays one special stage (partner 0 Wexly, else Drummlet; stage 0..6; prize non-zero a life,
// 0 a gem) and fills out. 1 when the stage ran to its end (also for a stage above 6), 0 when
// it was abandoned for a quit or an exit to the title.
int special_stage_run(int partner, u32 stage, int prize, ss_result *out);
// The hooks the stage calls when it pauses or resumes and at its goal events (either may be
// null).
void special_set_music_hooks(void (*pause)(int on), int (*goal)(int part, int prize, int quota));
