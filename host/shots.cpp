// Screenshots, frame-hash lines and memory dumps for automated comparison runs.
#include "host/shots.h"

#include "host/file.h"
#include "host/le_bytes.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/present.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Excludes the terminator; path buffers are one byte larger.
constexpr u32 PATH_MAX_CHARS = 511;
// The 14-byte file header plus the 40-byte info header. It is also the offset at which the dots
// start.
constexpr u32 BMP_HEADER = 54;

// A stretch of console memory and the base name of the file it is dumped to.
struct dump_region {
    const char *name;
    u32 addr;
    u32 len;
};
const dump_region k_regions[] = {
    {"lwram", MEM_LWRAM, MEM_LWRAM_SIZE},     {"hwram", MEM_HWRAM, MEM_HWRAM_SIZE},
    {"spe", MEM_SPE_VRAM, MEM_SPE_VRAM_SIZE}, {"bge", MEM_BGE_VRAM, MEM_BGE_VRAM_SIZE},
    {"cram", MEM_CRAM, MEM_CRAM_SIZE},        {"bgeregs", MEM_BGE_REGS, MEM_BGE_REGS_SIZE},
};

// Null means hashing is off; the functions that write lines test it first.
FILE *s_hash_file;
// The default of 0 lies outside the open range that frame_hash_alpha accepts, so it switches the
// in-between line off.
float s_hash_alpha;
// Decides which point of the frame cycle writes the in-between line: frame_hash_late when set,
// shots_frame when clear.
int s_hash_late;

// Set on the first shot_path call, after which the two options are not looked up again.
int s_shots_read;
const char *s_shots_dir;
int s_shot_every;
// What shot_path returns points here, so the next due screenshot overwrites it.
char s_shot_path[PATH_MAX_CHARS + 1];

// The frames of "dumpram", in rising order, and the next one due.
constexpr u32 DUMP_FRAMES_MAX = 256;
int s_dump_read;
u32 s_dump_frames[DUMP_FRAMES_MAX];
// s_dump_next indexes the first frame not dumped yet; once it equals s_dump_count nothing is left
// to do.
u32 s_dump_count, s_dump_next;
char s_dump_dir[PATH_MAX_CHARS + 1];

// The current source's picture at alpha, or null when there is none of positive size.
const u32 *picture(float alpha, int *w, int *h) {
    frame_source_fn src = present_source();
    if (!src) return nullptr;
    *w = *h = 0;
    const u32 *px = src(alpha, w, h);
    return px && *w > 0 && *h > 0 ? px : nullptr;
}

// A path of at most 511 characters, or 0 when it would be longer (a cut path names another
// file).
int make_path(char *out, const char *dir, const char *fmt_name) {
    // snprintf returns the length the full text needs, even when it had to cut it. A folder of 505
    // characters plus "/f000060.bmp" gives 517, which is over 511, and the path is refused.
    int n = std::snprintf(out, PATH_MAX_CHARS + 1, "%s/%s", dir, fmt_name);
    return n > 0 && static_cast<u32>(n) <= PATH_MAX_CHARS;
}

// The form must take the frame number, width, height and hash in that order with matching types,
// since the compiler cannot check a format passed in a variable. The file must be open and px must
// hold w * h dots.
void hash_line(const char *form, const u32 *px, int w, int h) {
    u64 hash = frame_hash(px, static_cast<u32>(w) * static_cast<u32>(h));
    std::fprintf(s_hash_file, form, platform_frame_count(), w, h,
                 static_cast<unsigned long long>(hash));
}

} // namespace

u64 frame_hash(const u32 *pixels, u32 count) {
    u64 h = 0xcbf29ce484222325ull;
    for (u32 i = 0; i < count; i++) {
        // The xor comes before the multiplication, which wraps modulo 2^64. Taking whole 32-bit
        // dots gives other values than a byte-wise FNV-1a, so hashes compare only with ones made
        // here. A count of 0 returns the starting value.
        h ^= pixels[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

int frame_hash_open(void) {
    const char *path = platform_arg("frame-hash");
    // No option, or a file that is already open, counts as success and changes nothing.
    if (!path || s_hash_file) return 1;
    // Binary, so runs on different hosts give byte-identical files to compare.
    s_hash_file = file_open(path, "wb");
    // Unlike the console, a hash file that was asked for and cannot be had stops the run: a
    // comparison run would otherwise go on and compare nothing.
    if (!s_hash_file) {
        v3d_log("error: cannot write the frame-hash file %s: %s", path, std::strerror(errno));
        return 0;
    }
    const char *alpha = platform_arg("frame-hash-alpha");
    // atof gives 0 for text that is not a number, which leaves the in-between line off.
    s_hash_alpha = alpha ? static_cast<float>(std::atof(alpha)) : 0.0f;
    s_hash_late = platform_arg("frame-hash-late") != nullptr;
    return 1;
}

void frame_hash_close(void) {
    if (!s_hash_file) return;
    std::fclose(s_hash_file);
    // Clearing the pointer makes a second close harmless and turns the hash functions off.
    s_hash_file = nullptr;
}

void frame_hash_alpha(void) {
    // Written as a negated range so that a NaN alpha is turned away too.
    if (!s_hash_file || !(s_hash_alpha > 0.0f && s_hash_alpha < 1.0f)) return;
    int w, h;
    const u32 *px = picture(s_hash_alpha, &w, &h);
    if (px) hash_line("%u a %d %d %016llx\n", px, w, h);
}

void frame_hash_late(void) {
    // Nothing comes before frame 0, so there is no earlier frame to hash. Called before the count
    // moves on, the line carries the number of the frame just finished.
    if (s_hash_file && s_hash_late && present_source() && platform_frame_count() != 0)
        frame_hash_alpha();
}

const char *shot_path(void) {
    if (!s_shots_read) {
        s_shots_read = 1;
        s_shots_dir = platform_arg("shots");
        s_shot_every = options_int("shot-every", 60);
        // The value is the divisor of the due test below, so zero must not get through.
        if (s_shot_every <= 0) s_shot_every = 60;
    }
    u32 frame = platform_frame_count();
    // Frame 0 is due as well, since 0 divides evenly. With the default of 60 the next ones are 60,
    // 120 and so on.
    if (!s_shots_dir || frame % static_cast<u32>(s_shot_every) != 0) return nullptr;
    // An exact fit for the longest name: "f", ten digits, ".bmp" and the terminator make 16.
    char name[16];
    std::snprintf(name, sizeof name, "f%06u.bmp", frame);
    return make_path(s_shot_path, s_shots_dir, name) ? s_shot_path : nullptr;
}

int write_bmp(const char *path, const u32 *pixels, int width, int height) {
    if (!path || !pixels || width <= 0 || height <= 0) return 0;
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 and takes 16. The
    // 64-bit sums keep large sizes from wrapping before the check below.
    u64 row = (u64(width) * 3u + 3u) & ~u64(3);
    u64 size = BMP_HEADER + row * u64(height);
    if (size > 0xFFFFFFFFull) return 0; // the header's size fields are 32-bit
    FILE *f = file_open(path, "wb");
    if (!f) return 0;
    // Zeroed because the dot loop does not write the padding bytes at the row's end; equal
    // pictures so give equal files.
    u8 *line = static_cast<u8 *>(std::calloc(1, static_cast<size_t>(row)));
    if (!line) {
        std::fclose(f);
        return 0;
    }
    u8 head[BMP_HEADER] = {};
    head[0] = 'B';
    head[1] = 'M';
    le32_store(head + 2, static_cast<u32>(size));
    // Offset of the dots from the start of the file.
    le32_store(head + 10, BMP_HEADER);
    // Size of the info header. Fields not stored stay 0, among them the compression field, where 0
    // means plain dots.
    le32_store(head + 14, 40);
    le32_store(head + 18, static_cast<u32>(width));
    // A positive height means the rows are stored bottom to top, which is why the loop below
    // starts at the last one.
    le32_store(head + 22, static_cast<u32>(height));
    le16_store(head + 26, 1);
    le16_store(head + 28, 24);
    int ok = std::fwrite(head, 1, sizeof head, f) == sizeof head;
    for (int y = height - 1; ok && y >= 0; y--) {
        const u32 *src = pixels + size_t(y) * size_t(width);
        for (int x = 0; x < width; x++) {
            // BMP wants blue first: 0xFF112233 becomes the bytes 33 22 11 and the alpha is
            // dropped.
            line[3 * x] = static_cast<u8>(src[x]);
            line[3 * x + 1] = static_cast<u8>(src[x] >> 8);
            line[3 * x + 2] = static_cast<u8>(src[x] >> 16);
        }
        ok = std::fwrite(line, 1, static_cast<size_t>(row), f) == row;
    }
    std::free(line);
    // Buffered data may reach the disk only at the close, so a failure here also counts as a
    // failed write.
    if (std::fclose(f) != 0) ok = 0;
    return ok;
}

// Hash lines are written for each frame that has a picture, while the screenshot waits until
// shot_path says one is due.
void shots_frame(void) {
    const char *path = shot_path();
    int w, h;
    if (s_hash_file && present_source()) {
        const u32 *px = picture(1.0f, &w, &h);
        if (px) hash_line("%u %d %d %016llx\n", px, w, h);
        // With "frame-hash-late" the same line is left to frame_hash_late, so it is not written
        // twice.
        if (!s_hash_late) frame_hash_alpha();
    }
    if (!path) return;
    // With "shot-output" and a window, the path goes to the presenter to capture; otherwise the
    // source's own picture is written.
    if (present_has_window() && platform_arg("shot-output")) {
        present_capture_to(path);
        return;
    }
    const u32 *px = picture(1.0f, &w, &h);
    if (px) write_bmp(path, px, w, h);
}

// "N[:N2...][,FOLDER]": frames from 1 in rising order (up to DUMP_FRAMES_MAX; a frame not after
// the one before, or past the list's room, is named once and left out). With one frame the files
// are NAME.bin, with several NAME-N.bin.
void dumpram_read(void) {
    s_dump_read = 1;
    s_dump_count = s_dump_next = 0;
    const char *v = platform_arg("dumpram");
    if (!v) return;
    const char *p = v;
    while (*p && *p != ',') {
        char *end = nullptr;
        const long f = std::strtol(p, &end, 10);
        // No digits were read, so the list ends here; going on would loop forever at the same
        // spot.
        if (end == p) break;
        const bool rising =
            s_dump_count == 0 || f > static_cast<long>(s_dump_frames[s_dump_count - 1]);
        if (f > 0 && f <= 0x7FFFFFFFL && rising && s_dump_count < DUMP_FRAMES_MAX)
            s_dump_frames[s_dump_count++] = static_cast<u32>(f);
        else if (f > 0)
            v3d_log("options: dumpram frame %ld is not after the one before or past %u frames "
                    "(left out)",
                    f, DUMP_FRAMES_MAX);
        // The separator is optional to the parser: it continues wherever strtol stopped.
        p = end;
        if (*p == ':') p++;
    }
    // Searched from the start of the value, so a folder is still found when the number list broke
    // off early. Without one the current folder is used.
    const char *comma = std::strchr(v, ',');
    std::snprintf(s_dump_dir, sizeof s_dump_dir, "%s", comma ? comma + 1 : ".");
}

void dumpram_frame(void) {
    if (!s_dump_read) dumpram_read();
    if (s_dump_next >= s_dump_count || s_dump_frames[s_dump_next] != platform_frame_count()) return;
    // Moves on before writing, so a frame is tried once even if its files cannot be made.
    const u32 frame = s_dump_frames[s_dump_next++];
    for (const dump_region &r : k_regions) {
        char name[32], path[PATH_MAX_CHARS + 1];
        if (s_dump_count == 1)
            std::snprintf(name, sizeof name, "%s.bin", r.name);
        else
            std::snprintf(name, sizeof name, "%s-%u.bin", r.name, frame);
        // The memory block may not be set up; then no file is created for the region.
        const u8 *bytes = g_ram ? mem_rptr(r.addr, r.len) : nullptr;
        if (!bytes || !make_path(path, s_dump_dir, name)) continue;
        FILE *f = file_open(path, "wb");
        if (!f) continue;
        std::fwrite(bytes, 1, r.len, f);
        std::fclose(f);
    }
    v3d_log("RAM dumped at frame %u", frame);
}

// s_shot_every and s_dump_dir may keep old values: with the read flags cleared, the options are
// read again before either is used.
void shots_reset_for_test(void) {
    frame_hash_close();
    s_hash_alpha = 0.0f;
    s_hash_late = 0;
    s_shots_read = 0;
    s_shots_dir = nullptr;
    s_dump_read = 0;
    s_dump_count = s_dump_next = 0;
}
