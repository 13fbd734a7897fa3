// The AVI container of the disc's movies: header list, the first video and audio streams, the
// frame rate and one chunk list per stream, read through offset-based reads.
#pragma once

#include "host/types.h"

// What the movie player and the AVI reader read from.
struct movie_reader {
    void *user; // the caller's handle (an open disc file)
    // Reads len bytes at offset into buf; fewer at the end of the file. Returns the bytes read.
    u32 (*read_at)(void *user, u32 offset, void *buf, u32 len);
    u32 size; // the file's size in bytes
};

// Results of avi_open.
enum {
    AVI_OK = 0,
    AVI_ERR_EMPTY = -3, // empty, or fewer than 12 bytes readable
    AVI_ERR_NOT_RIFF = -5,
    AVI_ERR_NOT_AVI = -7, // form type not "AVI "
    AVI_ERR_NO_MOVI = -9, // no "movi" list
};

// How the chunk lists were made.
enum {
    AVI_LISTS_INDEX_RELATIVE = 1, // from "idx1", offsets counted from the "movi" type
    AVI_LISTS_INDEX_ABSOLUTE = 2, // from "idx1", offsets counted from the file's start
    AVI_LISTS_WALKED = 3,         // by walking the movie data
};

constexpr int AVI_MAX_STREAMS = 8;

// From "avih" (only usec_per_frame is used, as the frame rate's fall-back).
struct avi_main_header {
    u32 usec_per_frame;
    u32 flags;
    u32 total_frames;
    u32 initial_frames;
    u32 streams;
    u32 width;
    u32 height;
};

// One stream, from "strh" and "strf". Four-character texts end at the first byte outside
// 0x20..0x7E.
struct avi_stream {
    char type[5]; // "vids", "auds"
    char handler[5];
    u32 scale;
    u32 rate; // rate / scale = frames (or samples) a second
    u32 start;
    u32 length;
    u32 sample_size;
    // video (bitmap header)
    s32 width;
    s32 height;
    char compression[5];
    // audio (wave format)
    u16 format_tag; // 1 PCM, 0x62 DK3 ADPCM
    u16 channels;
    u32 sample_rate;
    u32 bytes_per_sec;
    u16 block_align;
    u16 bits;
    u16 extra_size;
};

// One chunk of a stream: where its data lies and how long it is (clipped to the file).
struct avi_entry {
    u32 offset;
    u32 size;
    u8 key;
};

struct avi_reader {
    movie_reader rd;
    avi_main_header main;
    avi_stream streams[AVI_MAX_STREAMS];
    int stream_count;
    int video; // stream index, -1 when none
    int audio;
    u32 movi_offset; // the position of the "movi" type; 0 when none
    u32 movi_end;
    int lists_from; // AVI_LISTS_*
    avi_entry *video_chunks;
    u32 video_count;
    u32 video_cap;
    avi_entry *audio_chunks;
    u32 audio_count;
    u32 audio_cap;
    u32 largest; // the largest chunk size seen
    int fps;
};

// Opens the AVI that rd reads: AVI_OK or one of the AVI_ERR_ codes. The record is zeroed first
// and must be given to avi_close afterwards, also after a failure.
int avi_open(avi_reader *r, const movie_reader *rd);
// Reads a chunk's data into buf (which holds at least e->size bytes); the bytes read: 0 for a
// size of 0 or an offset at or past the end, else up to the end of the file.
u32 avi_read(const avi_reader *r, const avi_entry *e, void *buf);
// Frees the chunk lists and sets their counts to 0.
void avi_close(avi_reader *r);
