// libFLAC as the reference decoder of FLAC frames from memory, bare (as "cdfl" hunks hold them)
// or as a whole stream, writing 16-bit stereo big-endian as a CHD stores it. Header-only, for
// the tests, the benchmark and the fuzz target; the game never links libFLAC.
#pragma once

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>

#include "host/types.h"

struct chdt_flac_ref {
    FLAC__StreamDecoder *dec = nullptr;
    const u8 *in = nullptr;
    size_t len = 0, pos = 0;
    u8 *out = nullptr;
    size_t cap = 0, used = 0;
    int bad = 0;

    chdt_flac_ref() {
        dec = FLAC__stream_decoder_new();
        if (!dec) return;
        FLAC__stream_decoder_set_md5_checking(dec, false);
        if (FLAC__stream_decoder_init_stream(dec, read_cb, nullptr, nullptr, nullptr, nullptr,
                                             write_cb, nullptr, error_cb,
                                             this) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
            FLAC__stream_decoder_delete(dec);
            dec = nullptr;
        }
    }
    ~chdt_flac_ref() {
        if (dec) FLAC__stream_decoder_delete(dec);
    }
    chdt_flac_ref(const chdt_flac_ref &) = delete;
    chdt_flac_ref &operator=(const chdt_flac_ref &) = delete;

    // Decodes everything in src into dst (cap bytes: left high, left low, right high, right
    // low). The bytes written, or -1 when the decoder reported an error, a frame was not
    // stereo or the output did not fit.
    long decode(const u8 *src, size_t n, u8 *dst, size_t dst_cap) {
        if (!dec) return -1;
        in = src;
        len = n;
        pos = 0;
        out = dst;
        cap = dst_cap;
        used = 0;
        bad = 0;
        FLAC__stream_decoder_reset(dec);
        if (!FLAC__stream_decoder_process_until_end_of_stream(dec)) bad = 1;
        return bad ? -1 : long(used);
    }

  private:
    static FLAC__StreamDecoderReadStatus read_cb(const FLAC__StreamDecoder *, FLAC__byte b[],
                                                 size_t *n, void *cd) {
        chdt_flac_ref *r = static_cast<chdt_flac_ref *>(cd);
        size_t k = std::min(*n, r->len - r->pos);
        std::memcpy(b, r->in + r->pos, k);
        r->pos += k;
        *n = k;
        return k ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE
                 : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    static FLAC__StreamDecoderWriteStatus write_cb(const FLAC__StreamDecoder *,
                                                   const FLAC__Frame *f,
                                                   const FLAC__int32 *const buf[], void *cd) {
        chdt_flac_ref *r = static_cast<chdt_flac_ref *>(cd);
        const size_t bytes = size_t(f->header.blocksize) * 4;
        if (f->header.channels != 2 || bytes > r->cap - r->used) {
            r->bad = 1;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        u8 *o = r->out + r->used;
        for (u32 i = 0; i < f->header.blocksize; i++) {
            o[4 * i] = u8(buf[0][i] >> 8);
            o[4 * i + 1] = u8(buf[0][i]);
            o[4 * i + 2] = u8(buf[1][i] >> 8);
            o[4 * i + 3] = u8(buf[1][i]);
        }
        r->used += bytes;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    static void error_cb(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *cd) {
        static_cast<chdt_flac_ref *>(cd)->bad = 1;
    }
};
