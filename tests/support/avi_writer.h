// Test-side AVI files: a writer of RIFF "AVI " files with a video stream of any fourcc and an
// audio stream of any format tag, from chunks the test gives, and PCM chunk makers.
#pragma once

#include <string>
#include <vector>

#include "disc/avi.h"
#include "host/types.h"

// What the file declares about its streams.
struct avi_layout {
    // The video stream ("vids"): fourcc as strh handler and bitmap compression.
    bool video = true;
    char fourcc[5] = "DUCK";
    s32 width = 64;
    s32 height = 48;
    u32 rate = 15; // frames per second = rate / scale
    u32 scale = 1;
    u32 usec_per_frame = 66667; // main header

    // The audio stream ("auds"): a WAVEFORMATEX of 18 bytes plus extra.
    bool audio = false;
    u16 format_tag = 1; // 1 PCM, 0x62 DK3 ADPCM
    u16 channels = 2;
    u32 sample_rate = 22050;
    u16 bits = 16;
    u16 block_align = 0;      // 0: channels * bits / 8 (at least 1)
    u32 bytes_per_sec = 0;    // 0: sample_rate * block_align
    std::vector<u8> extra;    // bytes after the cbSize word (cbSize = extra.size())
    bool audio_first = false; // audio is stream 0 and video stream 1

    // Where the chunks' index points: 0 no "idx1", 1 offsets relative to the "movi" type,
    // 2 absolute offsets in the file.
    int index = 1;
    // Wraps each video chunk with the audio chunks following it in a LIST "rec ".
    bool rec_lists = false;
    // Puts a "JUNK" chunk of that many bytes inside the movie data before the first chunk.
    u32 movi_junk = 0;
};

// One chunk of the movie data, in file order.
struct avi_chunk {
    bool audio = false; // else video
    std::vector<u8> data;
    bool key = true; // AVIIF_KEYFRAME in the index
};

// The whole file. Chunk ids are "NNdc" for video and "NNwb" for audio, NN the stream number.
std::vector<u8> avi_build(const avi_layout &lay, const std::vector<avi_chunk> &chunks);
// Writes avi_build's bytes to path; false when it cannot be written.
bool avi_write_file(const std::string &path, const avi_layout &lay,
                    const std::vector<avi_chunk> &chunks);

// PCM chunk data, little-endian as AVI holds it: 16-bit samples as given, or 8-bit unsigned.
std::vector<u8> avi_pcm16(const std::vector<s16> &samples);
std::vector<u8> avi_pcm8(const std::vector<u8> &samples);

// Chunks for a movie of n video frames: each frame is a copy of video (e.g. one TrueMotion
// frame), followed by the audio of that frame: audio_frames frames of a deterministic tone in
// the lay's PCM format (nothing for other formats or with the audio stream off). The tone's
// sample for frame f, channel c is avi_tone(f, c) (16-bit; 8-bit takes its top byte + 128).
std::vector<avi_chunk> avi_simple_movie(const avi_layout &lay, int n, const std::vector<u8> &video,
                                        u32 audio_frames);
s16 avi_tone(u32 frame, int channel);

// A movie file of n frames of width x height, each its own TrueMotion frame (encoder seeds 1,
// 2, ...), with the tone's 16-bit stereo sound at 22,050 Hz (1470 frames a picture).
std::vector<u8> avi_tm1_movie(int width, int height, int n);

// A movie_reader over bytes held in memory (which must outlive it).
movie_reader avi_memory_reader(const std::vector<u8> *bytes);
