// The console library's CD calls: play, seek and status records in the console image, served
// by the CD-audio player.
#pragma once

#include "host/types.h"

// Plays the cdc_play_request at req (start and end positions, play mode); nothing while no
// disc is open.
void CDC_CdPlay(u32 req);
// Moves the pickup to the cdc_position at pos: a FAD or track and index pauses there, kind 3
// pauses in place, the default position stops (standby). Nothing while no disc is open.
void CDC_CdSeek(u32 pos);
// Writes the 12-byte cdc_status record at stat (bytes 1-3 untouched), noting the writes.
void CDC_GetCurStat(u32 stat);
