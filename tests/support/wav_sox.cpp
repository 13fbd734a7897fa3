// Test-side WAV writer and sox runner.
#include "tests/support/wav_sox.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Writes WAV files byte by byte, low byte first whatever the host's order, and runs sox through
// the shell to get its numbers as text. test_sox joins standard error to the output it collects,
// and test_sox_value then picks the number after a label from that text.
void put16(FILE *f, u32 v) {
    const u8 b[2] = {u8(v), u8(v >> 8)};
    std::fwrite(b, 1, 2, f);
}
void put32(FILE *f, u32 v) {
    const u8 b[4] = {u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

} // namespace

bool test_wav_write(const std::string &path, const std::vector<s32> &samples, int channels,
                    u32 rate) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const u32 data = u32(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own 8 bytes: 36 more header bytes plus the data, so 100 samples
    // give 236.
    put32(f, 36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, u32(channels));
    put32(f, rate);
    put32(f, rate * 2 * u32(channels));
    put16(f, 2 * u32(channels));
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, data);
    for (s32 x : samples) put16(f, u16(s16(x > 32767 ? 32767 : x < -32768 ? -32768 : x)));
    return std::fclose(f) == 0;
}

std::string test_sox(const std::string &args) {
    std::string out;
    FILE *p = popen(("sox " + args + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

double test_sox_value(const std::string &text, const std::string &label) {
    const size_t at = text.find(label);
    if (at == std::string::npos) return NAN;
    // strtod skips the blanks that pad sox's columns, so the label can end at its colon.
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

bool test_have_sox(void) {
    return std::system("sox --version >/dev/null 2>&1") == 0;
}
