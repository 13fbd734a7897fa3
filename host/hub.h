// The runner hub: starts the translated game program and re-enters it after hand-overs.
#pragma once

// The last step of start-up; never returns.
[[noreturn]] void hub_run(void);
