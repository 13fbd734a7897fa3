// The program's composition root: start-up in its full order, the one place that reaches
// every layer.
#pragma once

// Start-up in its full order; returns the exit status when start-up fails (the runner it
// ends in never returns). C linkage, as SDL declares it and as SDL's own entry on some hosts
// calls it.
extern "C" int SDL_main(int argc, char **argv);
