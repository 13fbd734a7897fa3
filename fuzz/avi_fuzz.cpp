// Fuzz target: the AVI reader. The input is the whole file; every chunk the lists hold must lie
// inside it and read no further than its end.
#include "disc/avi.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct file {
    const u8 *data;
    u32 size;
};

// Returns the bytes copied, cut at the end of the input: with size 100, offset 90 and len 20 give
// 10. The offset test comes first so that the subtraction cannot wrap.
u32 read_at(void *user, u32 offset, void *buf, u32 len) {
    const file *f = static_cast<const file *>(user);
    if (offset >= f->size) return 0;
    const u32 n = len < f->size - offset ? len : f->size - offset;
    std::memcpy(buf, f->data + offset, n);
    return n;
}

void check(const avi_reader &r, const avi_entry *list, u32 count, std::vector<u8> &buf) {
    for (u32 i = 0; i < count; i++) {
        const avi_entry &e = list[i];
        // Summed in 64 bits, since offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits
        // and pass.
        if (u64(e.offset) + e.size > r.rd.size || e.size > r.largest) std::abort();
        if (i < 64) {
            // The extra byte keeps the buffer non-empty for a chunk of size 0.
            buf.resize(size_t(e.size) + 1);
            if (avi_read(&r, &e, buf.data()) > e.size) std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (4u << 20)) size = 4u << 20;
    file f = {data, u32(size)};
    // The reader callback gets f by address, so f must outlive r.
    movie_reader rd = {&f, read_at, u32(size)};
    avi_reader r;
    if (avi_open(&r, &rd) == AVI_OK) {
        if (r.stream_count < 0 || r.stream_count > AVI_MAX_STREAMS) std::abort();
        if (r.video >= r.stream_count || r.audio >= r.stream_count) std::abort();
        std::vector<u8> buf;
        check(r, r.video_chunks, r.video_count, buf);
        check(r, r.audio_chunks, r.audio_count, buf);
    }
    // Runs after a failed avi_open too.
    avi_close(&r);
    return 0;
}
