// The console runtime's formatted printing into console memory: a table of formats against the
// host's own formatting, the runtime's limits (1023 characters kept, 255 of a string, a cut or
// unfinished conversion, letters it does not format) and the bytes it writes.
#include "game/runtime/runtime.h"

#include "host/mem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr u32 FMT = 0x06090000u;
constexpr u32 DST = 0x06094000u;
constexpr u32 STR = 0x06098000u;
constexpr u32 GUARD = 2048;

class KorSprintf : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mem_init(), 1);
        mem_reset_for_test();
        mem_fill(DST, 0xAA, 1024 + GUARD);
    }
    // The text written at the destination; checks that exactly n + 1 bytes were written.
    std::string written(s32 n) {
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 1023);
        std::string s(static_cast<size_t>(n), 0);
        mem_read(s.data(), DST, static_cast<u32>(n));
        EXPECT_EQ(mem_r8(DST + static_cast<u32>(n)), 0) << "terminator";
        for (u32 i = static_cast<u32>(n) + 1; i < 1024 + GUARD; i++)
            if (mem_r8(DST + i) != 0xAA) {
                ADD_FAILURE() << "byte written past the text at +" << i;
                break;
            }
        return s;
    }
    // Puts the format in console memory (and the destination's guard back).
    s32 fmt(const std::string &f) {
        mem_fill(DST, 0xAA, 1024 + GUARD);
        mem_write(FMT, f.c_str(), static_cast<u32>(f.size() + 1));
        return static_cast<s32>(FMT);
    }
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// The host's formatting of one value, for comparison.
template <typename T>
std::string host(const char *f, T v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}
#pragma GCC diagnostic pop

TEST_F(KorSprintf, IntegersMatchTheHostFormatting) {
    struct {
        const char *format; // the console's
        const char *host;   // the host's equivalent
        bool is_unsigned;
    } formats[] = {
        {"%d", "%d", false},     {"%5d", "%5d", false},   {"%-5d|", "%-5d|", false},
        {"%05d", "%05d", false}, {"%+d", "%+d", false},   {"% d", "% d", false},
        {"%i", "%i", false},     {"%.3d", "%.3d", false}, {"[%-+8d]", "[%-+8d]", false},
        {"%d00", "%d00", false}, {"%ld", "%d", false},    {"%hd", "%d", false},
        {"%u", "%u", true},      {"%x", "%x", true},      {"%#x", "%#x", true},
        {"%08X", "%08X", true},  {"%o", "%o", true},      {"%#o", "%#o", true},
        {"%hhx", "%x", true},    {"%lu", "%u", true},
    };
    const s32 values[] = {0, 1, -1, 7, 12, -255, 65535, 0x7FFFFFFF, s32(0x80000000), 123456789};
    for (auto &f : formats)
        for (s32 v : values) {
            std::string want = f.is_unsigned ? host(f.host, static_cast<unsigned>(v))
                                             : host(f.host, static_cast<int>(v));
            s32 n = kor_sprintf(DST, static_cast<u32>(fmt(f.format)), v);
            EXPECT_EQ(written(n), want) << f.format << " of " << v;
        }
}

TEST_F(KorSprintf, FloatsCharactersAndStringsMatchTheHostFormatting) {
    const char *doubles[] = {"%f", "%.2f", "%5.2f", "%-9.3f|", "%e", "%.0e", "%g", "%10.4g", "%+f"};
    const double dv[] = {0.0, 3.14159, -2.5, 1e10, 1.0 / 3.0, -0.0001};
    for (const char *f : doubles)
        for (double v : dv) {
            s32 n = kor_sprintf(DST, static_cast<u32>(fmt(f)), v);
            EXPECT_EQ(written(n), host(f, v)) << f << " of " << v;
        }
    const char *chars[] = {"%c", "%3c", "%-3c|"};
    for (const char *f : chars) {
        s32 n = kor_sprintf(DST, static_cast<u32>(fmt(f)), 'Q');
        EXPECT_EQ(written(n), host(f, 'Q')) << f;
    }
    mem_write_str(STR, "VELKO");
    const char *strs[] = {"%s", "%8s", "%-8s|", "%.3s", "<%s>"};
    for (const char *f : strs) {
        s32 n = kor_sprintf(DST, static_cast<u32>(fmt(f)), STR);
        EXPECT_EQ(written(n), host(f, "VELKO")) << f;
    }
}

TEST_F(KorSprintf, TheRuntimesOwnCases) {
    struct {
        const char *format;
        std::string want;
    } cases[] = {
        {"%d00", "1200"},
        {"%5.2f", " 3.14"},
        {"%*d", "   7"},
        {"%E|%d", "|5"},         // E is not formatted and takes no value
        {"%G%n%a%q%d", "9"},     // nor are G, n, a or any other letter
        {"%5%|%%", "%|%"},       // a percent sign whatever the flags
        {"%c|%c", "|Z"},         // a zero character adds nothing
        {"%-12p|", "0000beef|"}, // "%08x" whatever the flags
        {"%5", ""},              // an unfinished conversion is dropped
        {"ab%hl", "ab"},
        {"", ""},
    };
    s32 n = kor_sprintf(DST, static_cast<u32>(fmt(cases[0].format)), 12);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(written(n), cases[0].want);
    n = kor_sprintf(DST, static_cast<u32>(fmt(cases[1].format)), 3.14159);
    EXPECT_EQ(written(n), cases[1].want);
    n = kor_sprintf(DST, static_cast<u32>(fmt(cases[2].format)), 4, 7);
    EXPECT_EQ(written(n), cases[2].want);
    n = kor_sprintf(DST, static_cast<u32>(fmt(cases[3].format)), 5);
    EXPECT_EQ(written(n), cases[3].want);
    n = kor_sprintf(DST, static_cast<u32>(fmt(cases[4].format)), 9);
    EXPECT_EQ(written(n), cases[4].want);
    n = kor_sprintf(DST, static_cast<u32>(fmt(cases[5].format)));
    EXPECT_EQ(written(n), cases[5].want);
    n = kor_sprintf(DST, static_cast<u32>(fmt(cases[6].format)), 0, 'Z');
    EXPECT_EQ(written(n), cases[6].want);
    n = kor_sprintf(DST, static_cast<u32>(fmt(cases[7].format)), 0xBEEF);
    EXPECT_EQ(written(n), cases[7].want);
    for (int k = 8; k < 11; k++) {
        n = kor_sprintf(DST, static_cast<u32>(fmt(cases[k].format)));
        EXPECT_EQ(written(n), cases[k].want) << cases[k].format;
    }
}

TEST_F(KorSprintf, KeepsAtMost1023CharactersAnd255OfAString) {
    std::string plain(2000, 'x');
    s32 n = kor_sprintf(DST, static_cast<u32>(fmt(plain)));
    EXPECT_EQ(n, 1023);
    EXPECT_EQ(written(n), plain.substr(0, 1023));

    std::string long_text(300, 'y');
    for (int i = 0; i < 300; i++) long_text[size_t(i)] = char('A' + i % 26);
    mem_write_str(STR, long_text.c_str());
    n = kor_sprintf(DST, static_cast<u32>(fmt("%s")), STR);
    EXPECT_EQ(written(n), long_text.substr(0, 255));

    // A piece is cut to 255 characters; the values are still taken after the limit.
    n = kor_sprintf(DST, static_cast<u32>(fmt("%300d|%d")), 1, 2);
    EXPECT_EQ(written(n), std::string(255, ' ') + "|2");
    n = kor_sprintf(DST, static_cast<u32>(fmt(std::string(1022, '.') + "%d%d")), 34, 5);
    EXPECT_EQ(written(n), std::string(1022, '.') + "3");
}

TEST_F(KorSprintf, AConversionLongerThanItsBufferIsCut) {
    // 27 characters of flags and digits are kept after the "%", the rest dropped: here the
    // width 12 loses its "2".
    std::string dashes(26, '-');
    s32 n = kor_sprintf(DST, static_cast<u32>(fmt("%" + dashes + "12d|")), 5);
    EXPECT_EQ(written(n), host(("%" + dashes + "1d|").c_str(), 5));
    EXPECT_EQ(written(n), "5|");
    // "*" values are cut to the buffer too.
    n = kor_sprintf(DST, static_cast<u32>(fmt("%" + dashes + "*d|")), 123, 5);
    EXPECT_EQ(written(n), host(("%" + dashes + "123d|").c_str(), 5).substr(0, 255));
}

// A width or precision of any size, from a "*" value or written in the format, gives the host's
// formatting cut to its 255 characters (worked out here from the rule: pads and zeros fill the
// piece), at once: the padding is never made in full.
TEST_F(KorSprintf, HugeWidthsAndPrecisionsFillOnlyThePiece) {
    const std::string spaces(255, ' '), zeros(255, '0');
    struct one {
        const char *format;
        int a, b; // the values taken, in order (b unused by one-value formats)
        std::string want;
    };
    const one cases[] = {
        {"%*d|", 2147483647, 7, spaces + "|"},
        {"%*d|", -2147483647 - 1, 7, "7" + std::string(254, ' ') + "|"},
        {"%-*d|", 2147483647, 7, "7" + std::string(254, ' ') + "|"},
        {"%.*d|", 2147483647, 7, zeros + "|"},
        {"%.*d|", -1, 7, "7|"}, // a negative precision is as none
        {"%*.*d|", 100000, 5, spaces + "|"},
        {"%.*s|", -5, int(STR), "VELKO|"},
        {"%.*s|", 2147483647, int(STR), "VELKO|"},
        {"%2147483647d|", 7, 0, spaces + "|"},
        {"%4294967296d|", 7, 0, spaces + "|"},
        {"%-99999999999999999999d|", 7, 0, "7" + std::string(254, ' ') + "|"},
        {"%.4294967296d|", 7, 0, zeros + "|"},
        {"%0*d|", 300, 7, zeros + "|"},
        {"%2048d|", 7, 0, spaces + "|"},
        {"%*d|", 260, 7, spaces + "|"},
    };
    mem_write_str(STR, "VELKO");
    for (const one &c : cases) {
        SCOPED_TRACE(c.format);
        const s32 n = kor_sprintf(DST, static_cast<u32>(fmt(c.format)), c.a, c.b);
        EXPECT_EQ(written(n), c.want);
    }
    // "*" values next to each other or to written digits join into one number, bounded too.
    s32 n = kor_sprintf(DST, static_cast<u32>(fmt("%***d|")), 2000, 2000, 2000, 7);
    EXPECT_EQ(written(n), spaces + "|");
    n = kor_sprintf(DST, static_cast<u32>(fmt("%5*d|")), 2147483647, 7);
    EXPECT_EQ(written(n), spaces + "|");
    n = kor_sprintf(DST, static_cast<u32>(fmt("%**d|")), 1, 2, 7);
    EXPECT_EQ(written(n), std::string(11, ' ') + "7|");
    n = kor_sprintf(DST, static_cast<u32>(fmt("%0*d|")), 99999, 7);
    EXPECT_EQ(written(n), zeros + "|");
    n = kor_sprintf(DST, static_cast<u32>(fmt("%.**f|")), 3000, 3000, 1.5);
    EXPECT_EQ(written(n), "1.5" + std::string(252, '0') + "|");
    // A float's precision: "1.5" and then zeros to the end of the piece.
    n = kor_sprintf(DST, static_cast<u32>(fmt("%.*f|")), 2147483647, 1.5);
    EXPECT_EQ(written(n), "1.5" + std::string(252, '0') + "|");
    n = kor_sprintf(DST, static_cast<u32>(fmt("%.99999f|")), 1.5);
    EXPECT_EQ(written(n), "1.5" + std::string(252, '0') + "|");
}

// Seeds for the fuzzer (fuzz/kor_sprintf_fuzz.cpp): a format, a zero byte, a string's bytes.
TEST(KorSprintfSeeds, WrittenWhenAsked) {
    const char *dir = std::getenv("BV_FUZZ_CORPUS_DIR");
    if (!dir || !*dir) GTEST_SKIP() << "BV_FUZZ_CORPUS_DIR not set: no seed corpus written";
    const char *seeds[] = {"%d00",   "%5.2f|%s", "%*d %-8s|%c", "%E%x%#o%p", "PRESS START.",
                           "%d:0%d", "%X    ",   "%+.3e %g %%", "%hhd%lu%5"};
    std::filesystem::path out = std::filesystem::path(dir) / "kor_sprintf";
    std::filesystem::create_directories(out);
    int k = 0;
    for (const char *f : seeds) {
        std::ofstream o(out / ("seed" + std::to_string(k++)), std::ios::binary);
        o << f << '\0' << "VELKO AND FRIENDS";
    }
}

} // namespace
