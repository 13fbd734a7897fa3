// Controls and bindings: the named controls, their keys and controller bindings.
#pragma once

// Start-up's bindings: the defaults, then the options file, the settings file and the
// command line, with a log line for each binding that differs from its default.
void controls_startup(void);
