// Synthetic art for the save cards' icons (see icon_art.h).
#include "tests/support/icon_art.h"

#include "disc/disc.h"
#include "disc/disc_local.h"
#include "host/mem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace icon_art {

namespace {

// The contents of each made file by its path. The resolver looks here at the time of the request,
// so files can be added after it is registered.
std::map<std::string, bytes> s_files;

// Hands out a malloc'd copy that nothing here keeps or frees, so later changes to s_files don't
// reach it. Null means an unknown path or a failed allocation, and len is then left unset.
u8 *resolve(const char *path, u32 *len) {
    auto it = s_files.find(path);
    if (it == s_files.end()) return nullptr;
    // One byte over, as malloc(0) may return null and an empty file would then look like an
    // unknown one.
    u8 *b = static_cast<u8 *>(std::malloc(it->second.size() + 1));
    if (!b) return nullptr;
    if (!it->second.empty()) std::memcpy(b, it->second.data(), it->second.size());
    *len = static_cast<u32>(it->second.size());
    return b;
}

// A xorshift step: the same seed gives the same art on every run. The state must not be 0, which
// would stay 0 for good.
u32 next(u32 *s) {
    u32 x = *s;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return *s = x;
}

// An inked block of a word: columns 0..w-1 of rows 2..28 with a letter-like pattern.
void word(bytes &f, size_t at, int stride, int rows, int w, u32 seed) {
    // The first and last rows stay blank: 31 rows ink rows 1 to 29. Column w - 1 is inked on each
    // drawn row, so the word is exactly w wide whatever holes the pattern leaves. The buffer must
    // already be large enough.
    for (int y = 1; y < rows - 1; y++)
        for (int x = 0; x < w; x++)
            if ((x * 7 + y * 3 + static_cast<int>(seed)) % 5 != 0 || x == w - 1)
                f[at + static_cast<size_t>(y * stride + x)] =
                    static_cast<u8>(INK + (x + y + seed) % 40);
}

} // namespace

// Writes the low n bytes of v, high byte first, and grows the buffer with zeros where needed:
// 0x0102 with n = 2 gives 01 02. Higher bits of v are dropped, so negative values go in as two's
// complement.
void put(bytes &b, size_t at, u32 v, int n) {
    if (b.size() < at + static_cast<size_t>(n)) b.resize(at + static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        b[at + static_cast<size_t>(i)] = static_cast<u8>(v >> (8 * (n - 1 - i)));
}

std::map<std::string, bytes> &files() {
    return s_files;
}

// Packs pixels as longwords into command bytes and a separate run of data. The ranges of k don't
// meet: 0 ends the stream, 1 to 39 repeat one longword, 42 to 62 are zeros, 64 to 127 copy
// longwords as they are. Bytes past the last whole longword are dropped. The seed is made odd so
// that the generator never starts at 0.
void pack(const bytes &px, u32 seed, bytes *stream, bytes *words) {
    u32 s = seed | 1;
    stream->clear();
    words->clear();
    size_t n = px.size() / 4, i = 0;
    auto w = [&](size_t k) {
        return px[4 * k] << 24 | px[4 * k + 1] << 16 | px[4 * k + 2] << 8 | px[4 * k + 3];
    };
    // The command byte carries k in its upper seven bits; the low bit is free.
    auto cmd = [&](u32 k) { stream->push_back(static_cast<u8>(2 * k + (next(&s) & 1))); };
    while (i < n) {
        // 41 and 63 are the repeat and zero commands with a count of 0. Strewn in at random, they
        // make a reader cope with them.
        if (next(&s) % 8 == 0) cmd(next(&s) & 1 ? 41 : 63); // commands that add nothing
        size_t run = 1;
        while (i + run < n && w(i + run) == w(i)) run++;
        // One time in four a zero longword goes on to the branches below, so zeros are also met as
        // repeats and as copied data. The zero command takes no data; 21 at most keeps k at 42 or
        // more.
        if (w(i) == 0 && next(&s) % 4) {
            size_t m = run < 21 ? run : 21;
            cmd(static_cast<u32>(63 - m));
            i += m;
        } else if (run >= 2) {
            // At most 40 a command: a run of 50 becomes k = 1 for 40 longwords, then normally 10
            // more on a later turn.
            size_t m = run < 40 ? run : 40;
            cmd(static_cast<u32>(41 - m));
            for (int b = 0; b < 4; b++) words->push_back(px[4 * i + static_cast<size_t>(b)]);
            i += m;
        } else {
            // The copy stops before two equal longwords, which the next turn can pack as a run,
            // and at 64, where k is 64.
            size_t m = 1;
            while (i + m < n && m < 64 && !(i + m + 1 < n && w(i + m) == w(i + m + 1))) m++;
            cmd(static_cast<u32>(128 - m));
            for (size_t k = 0; k < 4 * m; k++) words->push_back(px[4 * i + k]);
            i += m;
        }
    }
    stream->push_back(next(&s) & 1);
}

// Builds a table of 246 longs, then a block for each frame: a word with the distance from C to the
// stream, a zero word, the piece count less 1 at C, 6 bytes a piece, the stream, the data. Two
// pieces put the stream at C + 14. A frame needs at least one piece and a number from 0 to 245.
bytes frame_data(const std::map<int, frame> &frames, u32 seed) {
    bytes d(4 * 246 + 40, 0);
    for (const auto &[n, f] : frames) {
        bytes stream, words;
        pack(f.px, seed + static_cast<u32>(n), &stream, &words);
        // The table holds the stream's length in byte pairs, and the data right after it must
        // start on an even offset. The padding comes after the end command.
        if (stream.size() % 2) stream.push_back(0);
        size_t B = (d.size() + 3) & ~size_t(3);
        size_t C = B + 4;
        size_t S = C + 2 + 6 * f.pieces.size();
        put(d, B, static_cast<u32>(S - C), 2);
        put(d, B + 2, 0, 2);
        put(d, C, static_cast<u32>(f.pieces.size() - 1), 2);
        for (size_t i = 0; i < f.pieces.size(); i++) {
            const frame_piece &p = f.pieces[i];
            size_t r = C + 2 + 6 * i;
            put(d, r, static_cast<u8>(p.dx), 1);
            put(d, r + 1, static_cast<u8>(p.dmx), 1);
            put(d, r + 2, static_cast<u16>(p.dy), 2);
            put(d, r + 4, p.size, 1);
            put(d, r + 5, p.dcell, 1);
        }
        d.resize(S);
        d.insert(d.end(), stream.begin(), stream.end());
        d.insert(d.end(), words.begin(), words.end());
        // The length has one byte, so a stream may be at most 510 bytes long; C takes the other
        // three.
        put(d, 4 * static_cast<size_t>(n), static_cast<u32>(stream.size() / 2), 1);
        put(d, 4 * static_cast<size_t>(n) + 1, static_cast<u32>(C), 3);
    }
    return d;
}

std::map<int, frame> default_frames(void) {
    std::map<int, frame> out;
    u32 s = 0x1234567u;
    for (int i = 1; i <= 12; i++) {
        // Two pieces: 16 x 16 above 16 x 8, the mirrored frame's x running the other way.
        frame f;
        // At 64 bytes a cell the 16 x 16 piece fills cells 0 to 3 (256 bytes), so the second
        // starts at cell 4.
        f.pieces = {{-8, -8, -16, 0x5, 0},
                    {static_cast<s8>(i % 3), static_cast<s8>(-(i % 3)), 16, 0x4, 4}};
        f.px.assign(64 * 4 + 16 * 8, 0);
        for (size_t k = 0; k < f.px.size(); k++)
            if (next(&s) % 3) f.px[k] = static_cast<u8>(INK + next(&s) % 8);
        out[28 + i] = f;
    }
    for (int k = 0; k < 12; k++) {
        // Overlapping pieces over the sampled window, the later one with holes.
        frame f;
        f.pieces = {{-16, 0, -40, 0xE, 0}, {8, 0, 24, 0x6, 12}};
        f.px.assign(768 + 384, 0);
        // The colours run from 1 to 250, so a 0 is found only where the later piece (from byte
        // 768) has a hole.
        for (size_t j = 0; j < f.px.size(); j++)
            if (j < 768 || next(&s) % 2)
                f.px[j] = static_cast<u8>(1 + (j * 7 + static_cast<size_t>(k)) % 250);
        out[234 + k] = f;
    }
    return out;
}

// Clears the file map and builds it anew, so it must run before install_craft, whose files it
// would otherwise remove.
void install(void) {
    // The disc keeps virtual files it has made: start from an empty cache each time.
    vfile_reset_for_test();
    disc_add_virtual_resolver(resolve);
    // Colour RAM: distinct colours everywhere, light grey at GREY in every palette.
    for (u32 i = 0; i < 2048; i++) {
        u32 r = (i * 7) & 31, g = (i * 13 + 5) & 31, b = (i * 3 + 20) & 31;
        // The same index in each block of 256. Elsewhere green less red is 6i + 5, an odd number,
        // so no other entry is a neutral grey.
        if ((i & 255) == GREY) r = g = b = 22;
        mem_w16(MEM_CRAM + 2 * i, static_cast<u16>(b << 10 | g << 5 | r));
    }
    s_files.clear();
    static const char *zones[8] = {"FEHO", "AK", "BD", "FR", "ED", "CW", "CY", "LB"};
    for (int z = 0; z < 8; z++) {
        bytes f(0x2C00, 0);
        word(f, 0, 128, 31, 60 + z, static_cast<u32>(z));
        word(f, 4096, 128, 31, 40 + 3 * z, static_cast<u32>(z + 9));
        if (z == 0) {
            // The 32 x 24 block ends at 8960, where three 24 x 32 blocks of 768 bytes follow and
            // end exactly at the file's 0x2C00 bytes.
            word(f, 8192, 32, 24, 30, 3);
            for (int d = 0; d < 3; d++)
                word(f, 8960 + 768 * static_cast<size_t>(d), 24, 32, 18 + d, static_cast<u32>(d));
        }
        s_files[std::string("PANEL/") + zones[z] + ".BIN"] = f;
    }
    bytes vram(52 + 384, 0);
    for (int k = 0; k < 384; k++)
        vram[52 + static_cast<size_t>(k)] = static_cast<u8>(k % 5 ? 30 + k % 11 : 0);
    s_files["DATA/VRAM.BIN"] = vram;

    // DATA2.BIN: shadow patterns at 384, shadow offsets at 4536, hero frames from 5094,
    // shadow selections at J + 279644, digits at 403964.
    bytes d2(405244, 0);
    for (size_t k = 384; k < 384 + 4096; k++) d2[k] = static_cast<u8>(k * 29 % 256);
    // Signed offsets from -168 to 184, so the selections are read on both sides of 279644; the
    // fill below starts 200 bytes before it for that reason.
    for (int i = 1; i <= 12; i++)
        put(d2, 4536 + 2 * static_cast<size_t>(i), static_cast<u32>(32 * i - 200) & 0xFFFF, 2);
    // The offsets inside count from the block's own start, not the file's. It must end before the
    // selections, which are written after it.
    bytes fd = frame_data(default_frames(), 77);
    std::memcpy(d2.data() + 5094, fd.data(), fd.size());
    for (size_t k = 279644 - 200; k < 279644 + 600; k++) d2[k] = static_cast<u8>(k * 13 % 256);
    for (int dg = 0; dg < 10; dg++)
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 8; x++)
                if (x < 2 + dg % 6 && (x + y + dg) % 3)
                    d2[403964 + 128 * static_cast<size_t>(dg) + static_cast<size_t>(y * 8 + x)] =
                        static_cast<u8>(50 + dg);
    s_files["DATA/DATA2.BIN"] = d2;

    // SCORE3.BIN: each gem frame a coloured square with three light-grey rim layers, a grey
    // spot inside.
    bytes sc(88512 + 0xE000, 0);
    for (int g = 0; g < 7; g++)
        for (int k = 0; k < 8; k++) {
            size_t at = 88512 + 1024 * static_cast<size_t>(8 * g + k);
            for (int y = 3 + k % 2; y < 28; y++)
                for (int x = 4; x < 28; x++) {
                    // The distance to the nearest edge: x = 6 is at most layer 2 and grey, x = 7
                    // can be layer 3 and coloured. Odd frames start one row lower.
                    int layer = std::min(std::min(x - 4, 27 - x), std::min(y - 3 - k % 2, 27 - y));
                    sc[at + static_cast<size_t>(32 * y + x)] =
                        layer < 3 || (x == 16 && y == 16) ? GREY : static_cast<u8>(INK + g * 8 + k);
                }
        }
    s_files["FONTS/SCORE3.BIN"] = sc;

    // GFX1A.BIN: 16 medal frames of one 16 x 16 piece each over shared cells at 2048.
    bytes md(177568 + 7168, 0);
    size_t M = 177568;
    for (int k = 0; k < 16; k++) {
        size_t F = 128 + 64 * static_cast<size_t>(k);
        put(md, M + 16 + 4 * static_cast<size_t>(k), static_cast<u32>(F), 4);
        // Counted from F + 16: for k = 0, F is 128 and the word 1904, and 144 + 1904 = 2048.
        put(md, M + F + 12, static_cast<u32>(2048 - F - 16), 2);
        put(md, M + F + 16, 0, 2);
        put(md, M + F + 18, static_cast<u8>(-8 + k % 3), 1);
        put(md, M + F + 20, static_cast<u16>(-8), 2);
        put(md, M + F + 22, 0x5, 1);
        put(md, M + F + 23, static_cast<u32>(4 * (k % 4)), 1);
    }
    for (size_t k = 0; k < 64 * 28; k++) md[M + 2048 + k] = static_cast<u8>(1 + k % 200);
    s_files["LEV1/GFX1A.BIN"] = md;
}

} // namespace icon_art

#include "game/records/gvars.h"

namespace icon_art {

// The tables lie 256 bytes apart and the frames start at 2048, so a set can have at most 64
// frames.
constexpr size_t CRAFT_TABLES[4] = {1024, 1280, 1536, 1792}; // above the lowest address allowed
constexpr size_t CRAFT_POOL = 8192;

// Each set gets a long pointing to its table, whose entries are frame offsets from the table
// itself. The frames of all sets follow one another from 2048 and must end before the shared pool
// at 8192.
bytes craft_file(const std::vector<craft_frame> (&sets)[4]) {
    bytes f(16384 + 6144, 0);
    static const size_t at[4] = {72, 76, 80, 44};
    size_t frames_at = 2048;
    for (int k = 0; k < 4; k++) {
        size_t T = CRAFT_TABLES[k];
        put(f, at[k], static_cast<u32>(T + 0x0026FFF0u), 4);
        const auto &set = sets[k];
        for (size_t i = 0; i < set.size(); i++) {
            size_t F = frames_at + 4;
            frames_at = F + 2 + 6 * set[i].size() + 4;
            put(f, 4 * i + T, static_cast<u32>(F - T), 4);
            // The distance runs from F, not from this word: the first frame has F = 2052 and
            // stores 6140.
            put(f, F - 4, static_cast<u32>(CRAFT_POOL - F), 2);
            put(f, F, static_cast<u32>(set[i].size() - 1), 2);
            for (size_t p = 0; p < set[i].size(); p++) {
                const craft_piece &c = set[i][p];
                size_t r = F + 2 + 6 * p;
                put(f, r, static_cast<u8>(c.dx), 1);
                put(f, r + 1, 0xA5, 1); // not read
                put(f, r + 2, static_cast<u16>(c.dy), 2);
                put(f, r + 4, c.size, 1);
                put(f, r + 5, c.dtile, 1);
            }
        }
    }
    for (size_t i = 0; i < 8192; i++)
        f[CRAFT_POOL + i] = i % 37 == 5 ? 0 : static_cast<u8>(1 + i % 251);
    // The palette's place is counted from the end of the file, so a change of the file's size
    // moves it.
    size_t pal = f.size() - 3840;
    for (size_t v = 0; v < 256; v++) {
        f[pal + 3 * v] = static_cast<u8>(v);
        f[pal + 3 * v + 1] = static_cast<u8>(255 - v);
        f[pal + 3 * v + 2] = static_cast<u8>(v * 3);
    }
    return f;
}

void craft_sets(std::vector<craft_frame> (&sets)[4]) {
    for (auto &s : sets) s.clear();
    for (int f = 0; f < 5; f++)
        sets[0].push_back({{static_cast<s8>(-16 + f), -16, 0xF, static_cast<u8>(f)}});
    sets[0][0].push_back({8, 8, 0x0, 3}); // a second piece: steps and tiles add up
    for (int f = 0; f < 3; f++) sets[1].push_back({{-8, -8, 0x5, static_cast<u8>(8 + f)}});
    for (int f = 0; f < 4; f++) sets[2].push_back({{-8, -12, 0x6, static_cast<u8>(16 + f)}});
    for (int f = 0; f < 6; f++) sets[3].push_back({{-12, -12, 0xA, static_cast<u8>(24 + f)}});
}

// Built on the first call for k and kept, so the reference stays valid. A word is four times the
// frame number plus i % 4 in the low bits: for k = 1, word 5 is 4 * 2 + 1 = 9. The frame counts
// must match craft_sets.
const std::vector<s16> &craft_script(int k) {
    static std::vector<s16> s[4];
    static const int words[4] = {38, 14, 85, 20}, frames[4] = {5, 3, 4, 6};
    if (s[k].empty()) {
        for (int i = 0; i < words[k]; i++)
            s[k].push_back(static_cast<s16>(4 * (i % frames[k]) + i % 4));
        // Each ends with a jump back to its start: the negative word, then the distance.
        s[k][static_cast<size_t>(words[k] - 2)] = -1;
        // In bytes from the negative word: 38 words put it at word 36, and 72 bytes back is the
        // start.
        s[k][static_cast<size_t>(words[k] - 1)] = static_cast<s16>(2 * (words[k] - 2));
    }
    return s[k];
}

// Adds to the files of install, so it comes after it, and before the disc first reads these two
// paths, as the disc keeps what it has read.
void install_craft(void) {
    std::vector<craft_frame> sets[4];
    craft_sets(sets);
    s_files["LEV1/GFX1C.BIN"] = craft_file(sets);
    bytes df(0x1000, 0);
    static const u32 ptr[4] = {6, 11, 12, 0};
    for (int k = 0; k < 4; k++) {
        // The longest script, 85 words, takes 170 of its 256 bytes.
        size_t off = 0x100 * static_cast<size_t>(k + 1);
        const auto &w = craft_script(k);
        for (size_t i = 0; i < w.size(); i++) put(df, off + 2 * i, static_cast<u16>(w[i]), 2);
        mem_w32(gt_at(GT_datafile_script_ptrs, ptr[k]), static_cast<u32>(0x00200000u + off));
    }
    s_files["DATA/DATAFILE.BIN"] = df;
}

} // namespace icon_art
