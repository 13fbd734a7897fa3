// Routines of the special stage that its later modules supply; until each lands, a stand-in
// in ss_pending.cpp answers for it (the declaration moves to the module's own header then).
// None is pending now.
#pragma once

#include "host/types.h"
