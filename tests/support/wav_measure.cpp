// Test-side measures of 16-bit PCM WAV files.
#include "tests/support/wav_measure.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Walks the chunks of a RIFF/WAVE file and measures one channel of the samples found.
// test_wav_read fills its result once a data chunk follows a fmt chunk with 16 bits, a channel and
// a rate; otherwise it returns the default with rate 0, which both measures test first. The bytes
// are joined low byte first by le, which checks no bounds, so its callers test the room
// beforehand.
u32 le(const std::vector<u8> &b, size_t at, int bytes) {
    u32 v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = v << 8 | b[at + size_t(i)];
    return v;
}

} // namespace

test_wav test_wav_read(const std::string &path) {
    test_wav w;
    std::ifstream f(path, std::ios::binary);
    const std::vector<u8> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return w;
    u32 rate = 0;
    int channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        const u32 len = le(b, at + 4, 4);
        const size_t body = at + 8, room = b.size() - body;
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && len >= 16 && room >= 16) {
            channels = int(le(b, body + 2, 2));
            rate = le(b, body + 4, 4);
            bits = int(le(b, body + 14, 2));
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            if (bits != 16 || channels < 1 || rate == 0) return w;
            // A length beyond the end of the file is cut to the bytes present, and halving drops
            // an odd last byte.
            const size_t n = (len < room ? len : room) / 2;
            w.samples.resize(n);
            for (size_t i = 0; i < n; i++) w.samples[i] = s16(le(b, body + 2 * i, 2));
            w.rate = rate;
            w.channels = channels;
            return w;
        }
        // Chunk bodies are padded to an even length: a 5-byte body moves on by 6.
        at = body + len + (len & 1);
    }
    return w;
}

double test_wav_rms(const test_wav &w, int channel, double from_s, double to_s) {
    if (w.rate == 0 || channel < 0 || channel >= w.channels) return NAN;
    const size_t frames = w.samples.size() / size_t(w.channels);
    // The span is half-open: at 8000 Hz, 0.5 to 1.0 s covers frames 4000 to 7999.
    size_t a = from_s > 0 ? size_t(from_s * w.rate) : 0, z = size_t(to_s * w.rate);
    if (z > frames) z = frames;
    if (a >= z) return NAN;
    double sum = 0;
    for (size_t i = a; i < z; i++) {
        const double x = w.samples[i * size_t(w.channels) + size_t(channel)] / 32768.0;
        sum += x * x;
    }
    return std::sqrt(sum / double(z - a));
}

double test_wav_frequency(const test_wav &w, int channel) {
    if (w.rate == 0 || channel < 0 || channel >= w.channels) return 0;
    const size_t frames = w.samples.size() / size_t(w.channels);
    size_t ups = 0;
    for (size_t i = 1; i < frames; i++) {
        const s16 was = w.samples[(i - 1) * size_t(w.channels) + size_t(channel)];
        const s16 now = w.samples[i * size_t(w.channels) + size_t(channel)];
        // Zero counts as positive, so -1, 0, 1 is one crossing.
        ups += was < 0 && now >= 0;
    }
    return frames ? double(ups) * w.rate / double(frames) : 0;
}
