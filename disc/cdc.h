// The console library's CD calls: play, seek and status records in the console image, served
// by the CD-audio player.
#pragma once

#include "host/types.h"

// Console-memory records, big-endian. cdc_position: where to play from or to, or to seek.
constexpr u32 CDC_POSITION_SIZE = 8;
constexpr u32 CDC_POSITION_KIND = 0;  // u32: a CDC_POS_* kind; any other value is the default
constexpr u32 CDC_POSITION_FAD = 4;   // kind 1: u32 whose low 23 bits are the FAD
constexpr u32 CDC_POSITION_TRACK = 4; // kind 2: byte track
constexpr u32 CDC_POSITION_INDEX = 5; // kind 2: byte index
constexpr u32 CDC_POS_DEFAULT = 0;
constexpr u32 CDC_POS_FAD = 1;
constexpr u32 CDC_POS_TRACK = 2; // track 0 with index 0 counts as the default position
constexpr u32 CDC_POS_KEEP = 3;  // no change
// cdc_play_request: a range and how to play it.
constexpr u32 CDC_PLAY_REQUEST_SIZE = 17;
constexpr u32 CDC_PLAY_START = 0; // cdc_position
constexpr u32 CDC_PLAY_END = 8;   // cdc_position
constexpr u32 CDC_PLAY_MODE = 16; // byte: bit 7 keep the pickup inside the range; repeat count
// cdc_status: what CDC_GetCurStat writes (bytes 1-3 are not written).
constexpr u32 CDC_STATUS_SIZE = 12;
constexpr u32 CDC_STATUS_STATUS = 0;  // byte: 1 pause, 2 standby, 3 play
constexpr u32 CDC_STATUS_FLAGS = 4;   // byte: bit 7 data track, bits 0-3 repeats done
constexpr u32 CDC_STATUS_CONTROL = 5; // byte: 0x01 audio, 0x41 data
constexpr u32 CDC_STATUS_TRACK = 6;   // byte
constexpr u32 CDC_STATUS_INDEX = 7;   // byte
constexpr u32 CDC_STATUS_FAD = 8;     // u32: 24-bit FAD of the pickup

// Plays the cdc_play_request at req (start and end positions, play mode); nothing while no
// disc is open.
void CDC_CdPlay(u32 req);
// Moves the pickup to the cdc_position at pos: a FAD or track and index pauses there, kind 3
// pauses in place, the default position stops (standby). Nothing while no disc is open.
void CDC_CdSeek(u32 pos);
// Writes the 12-byte cdc_status record at stat (bytes 1-3 untouched), noting the writes.
void CDC_GetCurStat(u32 stat);
