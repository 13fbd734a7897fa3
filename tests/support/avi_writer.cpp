// Test-side AVI writer: header list, stream lists, movie data and the "idx1" index.
#include "tests/support/avi_writer.h"

#include "tests/support/tm1_enc.h"

#include <cstdio>
#include <cstring>

namespace {

// Builds AVI files byte by byte in memory, little-endian, and makes the chunks that go into them.
// A chunk is opened with a zero size word that its close fills in, so nested chunks must be closed
// innermost first. avi_build counts frames and bytes before writing, because the headers come
// ahead of the movie data, and it notes an index entry as it places each chunk, for "idx1" at the
// end. avi_simple_movie makes the chunk list, avi_tm1_movie swaps encoded pictures into it, and
// avi_memory_reader serves finished bytes through read_at.
struct out_bytes {
    std::vector<u8> b;
    void u8_(u32 v) { b.push_back(u8(v)); }
    void u16_(u32 v) {
        // u8_ keeps just the low byte, so the value needs no masking first.
        u8_(v);
        u8_(v >> 8);
    }
    void u32_(u32 v) {
        u16_(v);
        u16_(v >> 16);
    }
    void tag(const char *t) {
        for (int i = 0; i < 4; i++) u8_(u8(t[i]));
    }
    void put(const std::vector<u8> &d) { b.insert(b.end(), d.begin(), d.end()); }
    // Starts a chunk (or a LIST with its type); returns the position of its size word.
    size_t open(const char *id, const char *list_type = nullptr) {
        tag(id);
        size_t at = b.size();
        u32_(0);
        if (list_type) tag(list_type);
        return at;
    }
    // Ends the chunk whose size word is at: writes the size and pads to even.
    void close(size_t at) {
        // The size leaves out the id and the size word itself but counts a list type. A 3-byte
        // chunk opened at 100 has at = 104 and ends at 111, so its size is 111 - 104 - 4 = 3; the
        // pad byte comes after and shows only in the enclosing chunk's size.
        u32 size = u32(b.size() - at - 4);
        for (int i = 0; i < 4; i++) b[at + i] = u8(size >> (8 * i));
        if (b.size() & 1) u8_(0);
    }
};

u16 block_align_of(const avi_layout &s) {
    if (s.block_align) return s.block_align;
    // 2 channels of 16 bits give 4. One channel of 4 bits gives 0, which becomes 1, so audio_strl
    // can divide by the result.
    u32 a = u32(s.channels) * s.bits / 8;
    return u16(a ? a : 1);
}

u32 bytes_per_sec_of(const avi_layout &s) {
    return s.bytes_per_sec ? s.bytes_per_sec : s.sample_rate * block_align_of(s);
}

void video_strl(out_bytes &o, const avi_layout &s, u32 frames, u32 largest) {
    size_t strl = o.open("LIST", "strl");
    size_t strh = o.open("strh");
    o.tag("vids");
    o.tag(s.fourcc);
    o.u32_(0);       // flags
    o.u32_(0);       // priority, language
    o.u32_(0);       // initial frames
    o.u32_(s.scale); // scale
    o.u32_(s.rate);  // rate
    o.u32_(0);       // start
    o.u32_(frames);  // length
    o.u32_(largest); // suggested buffer size
    // quality, -1 for the default
    o.u32_(0xFFFFFFFFu);
    // 0 says that samples vary in size, one to a chunk.
    o.u32_(0); // sample size
    // The frame rectangle: left, top, right, bottom as 16-bit words.
    o.u16_(0);
    o.u16_(0);
    o.u16_(u32(s.width));
    o.u16_(u32(s.height));
    o.close(strh);
    size_t strf = o.open("strf");
    // Size of the BITMAPINFOHEADER that these fields make up.
    o.u32_(40);
    o.u32_(u32(s.width));
    o.u32_(u32(s.height));
    o.u16_(1);  // planes
    o.u16_(24); // bit count
    o.tag(s.fourcc);
    o.u32_(u32(s.width) * u32(s.height) * 3);
    o.u32_(0);
    o.u32_(0);
    o.u32_(0);
    o.u32_(0);
    o.close(strf);
    o.close(strl);
}

void audio_strl(out_bytes &o, const avi_layout &s, u32 bytes, u32 largest) {
    const u16 align = block_align_of(s);
    size_t strl = o.open("LIST", "strl");
    size_t strh = o.open("strh");
    o.tag("auds");
    o.u32_(0); // handler
    o.u32_(0);
    o.u32_(0);
    o.u32_(0);
    // Rate over scale is blocks per second: 88200 / 4 = 22050 for the default layout.
    o.u32_(align);               // scale
    o.u32_(bytes_per_sec_of(s)); // rate
    o.u32_(0);
    // A trailing part of a block is not counted.
    o.u32_(bytes / align); // length in blocks
    o.u32_(largest);
    o.u32_(0xFFFFFFFFu);
    o.u32_(align); // sample size
    // These two words are the empty frame rectangle, 8 bytes as in video_strl.
    o.u32_(0);
    o.u32_(0);
    o.close(strh);
    size_t strf = o.open("strf");
    o.u16_(s.format_tag);
    o.u16_(s.channels);
    o.u32_(s.sample_rate);
    o.u32_(bytes_per_sec_of(s));
    o.u16_(align);
    o.u16_(s.bits);
    // cbSize is written for PCM too, as 0, so the fixed part is 18 bytes for any format.
    o.u16_(u32(s.extra.size()));
    o.put(s.extra);
    o.close(strf);
    o.close(strl);
}

struct idx_entry {
    char id[4];
    u32 flags;
    u32 offset;
    u32 size;
};

} // namespace

std::vector<u8> avi_build(const avi_layout &lay, const std::vector<avi_chunk> &chunks) {
    // Stream numbers follow the order in which the stream lists are written below; -1 means the
    // stream is off. With both on and audio_first set, video is 1 and audio 0; a stream on its own
    // is 0 whatever audio_first says.
    const int vnum = lay.video ? (lay.audio && lay.audio_first ? 1 : 0) : -1;
    const int anum = lay.audio ? (lay.video && !lay.audio_first ? 1 : 0) : -1;
    u32 vframes = 0, abytes = 0, largest = 0;
    for (const avi_chunk &c : chunks) {
        if (c.audio)
            abytes += u32(c.data.size());
        else
            vframes++;
        if (c.data.size() > largest) largest = u32(c.data.size());
    }

    out_bytes o;
    size_t riff = o.open("RIFF", "AVI ");
    size_t hdrl = o.open("LIST", "hdrl");
    size_t avih = o.open("avih");
    o.u32_(lay.usec_per_frame);
    o.u32_(0);                      // max bytes per second
    o.u32_(0);                      // padding granularity
    o.u32_(lay.index ? 0x10u : 0u); // has index
    o.u32_(vframes);                // total frames
    o.u32_(0);                      // initial frames
    o.u32_(u32(lay.video) + u32(lay.audio));
    o.u32_(largest);
    o.u32_(u32(lay.width));
    o.u32_(u32(lay.height));
    // Four reserved words bring the main header to 56 bytes.
    for (int i = 0; i < 4; i++) o.u32_(0);
    o.close(avih);
    if (lay.audio && lay.audio_first) audio_strl(o, lay, abytes, largest);
    if (lay.video) video_strl(o, lay, vframes, largest);
    if (lay.audio && !lay.audio_first) audio_strl(o, lay, abytes, largest);
    o.close(hdrl);

    size_t movi = o.open("LIST", "movi");
    // Position of the "movi" type word, just past the size word; index offsets of mode 1 count
    // from here.
    const size_t movi_type = movi + 4;
    if (lay.movi_junk) {
        size_t j = o.open("JUNK");
        for (u32 i = 0; i < lay.movi_junk; i++) o.u8_(0);
        o.close(j);
    }
    std::vector<idx_entry> idx;
    size_t rec = 0;
    bool rec_open = false;
    for (const avi_chunk &c : chunks) {
        // A video chunk ends the open "rec " list and starts the next. Audio ahead of the first
        // video chunk therefore lies directly in "movi".
        if (lay.rec_lists && !c.audio) {
            if (rec_open) o.close(rec);
            rec = o.open("LIST", "rec ");
            rec_open = true;
        }
        char id[5];
        std::snprintf(id, sizeof id, "%02d%s", c.audio ? anum : vnum, c.audio ? "wb" : "dc");
        idx_entry e;
        std::memcpy(e.id, id, 4);
        e.flags = c.key ? 0x10u : 0u;
        // Taken before the chunk is opened, so it points at the chunk's id and not at its data. In
        // mode 1 the first chunk has offset 4, or 16 when a 12-byte "rec " list header comes
        // before it.
        e.offset = u32(o.b.size() - (lay.index == 2 ? 0 : movi_type));
        e.size = u32(c.data.size());
        idx.push_back(e);
        size_t at = o.open(id);
        o.put(c.data);
        o.close(at);
    }
    // The last "rec " list has no following video chunk to end it, and must end before "movi"
    // does.
    if (rec_open) o.close(rec);
    o.close(movi);

    if (lay.index) {
        size_t at = o.open("idx1");
        for (const idx_entry &e : idx) {
            for (int i = 0; i < 4; i++) o.u8_(u8(e.id[i]));
            o.u32_(e.flags);
            o.u32_(e.offset);
            o.u32_(e.size);
        }
        o.close(at);
    }
    o.close(riff);
    return o.b;
}

bool avi_write_file(const std::string &path, const avi_layout &lay,
                    const std::vector<avi_chunk> &chunks) {
    std::vector<u8> b = avi_build(lay, chunks);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    // fclose comes first so that the file is closed after a short write too; its result counts
    // because buffered bytes may fail only then.
    return std::fclose(f) == 0 && ok;
}

std::vector<u8> avi_pcm16(const std::vector<s16> &samples) {
    std::vector<u8> out;
    out.reserve(samples.size() * 2);
    for (s16 v : samples) {
        // The cast to u16 makes the shift of negative samples plain: -2 is 0xFFFE and gives FE FF.
        out.push_back(u8(u16(v)));
        out.push_back(u8(u16(v) >> 8));
    }
    return out;
}

std::vector<u8> avi_pcm8(const std::vector<u8> &samples) {
    return samples;
}

s16 avi_tone(u32 frame, int channel) {
    // Two sawtooth ramps of different periods, well inside 16 bits.
    u32 period = channel ? 173u : 100u;
    // The phase stays below the period, so the left ramp runs from -15000 to 14700 and the right
    // one to 14826. Frame 150 of channel 0 has phase 50, hence sample 0.
    u32 phase = frame % period;
    return s16(s32(phase * 30000u / period) - 15000);
}

std::vector<avi_chunk> avi_simple_movie(const avi_layout &lay, int n, const std::vector<u8> &video,
                                        u32 audio_frames) {
    std::vector<avi_chunk> out;
    const bool pcm = lay.audio && lay.format_tag == 1 && (lay.bits == 8 || lay.bits == 16) &&
                     (lay.channels == 1 || lay.channels == 2);
    // Runs on across the chunks, so the tone does not restart at a picture.
    u32 f = 0;
    for (int i = 0; i < n; i++) {
        avi_chunk v;
        v.data = video;
        out.push_back(v);
        if (!pcm || audio_frames == 0) continue;
        std::vector<s16> s16s;
        std::vector<u8> s8s;
        for (u32 k = 0; k < audio_frames; k++, f++) {
            for (int c = 0; c < lay.channels; c++) {
                s16 t = avi_tone(f, c);
                // For 8 bits the top byte changes from signed to unsigned by flipping its high
                // bit: 0 becomes 0x80, and -15000 (0xC568) becomes 0x45.
                if (lay.bits == 16)
                    s16s.push_back(t);
                else
                    s8s.push_back(u8((u16(t) >> 8) ^ 0x80));
            }
        }
        avi_chunk a;
        a.audio = true;
        a.data = lay.bits == 16 ? avi_pcm16(s16s) : avi_pcm8(s8s);
        out.push_back(a);
    }
    return out;
}

namespace {
u32 memory_read_at(void *user, u32 offset, void *buf, u32 len) {
    const std::vector<u8> &b = *static_cast<const std::vector<u8> *>(user);
    if (offset >= b.size()) return 0;
    // Compares with the bytes left instead of adding offset and len, which could wrap. A read
    // across the end is cut short.
    const size_t n = len < b.size() - offset ? len : b.size() - offset;
    std::memcpy(buf, b.data() + offset, n);
    return u32(n);
}
} // namespace

movie_reader avi_memory_reader(const std::vector<u8> *bytes) {
    movie_reader rd;
    // The reader's user pointer is not const; memory_read_at casts the const back and only reads.
    rd.user = const_cast<std::vector<u8> *>(bytes);
    rd.read_at = memory_read_at;
    rd.size = u32(bytes->size());
    return rd;
}

std::vector<u8> avi_tm1_movie(int width, int height, int n) {
    avi_layout s;
    s.audio = true;
    s.width = width;
    s.height = height;
    // The pictures start empty and are filled in below. 1470 sound frames are 22050 / 15, one
    // picture's time at the default rate.
    std::vector<avi_chunk> chunks = avi_simple_movie(s, n, {}, 1470);
    u32 seed = 1;
    for (avi_chunk &c : chunks) {
        if (c.audio) continue;
        tm1_enc_params p;
        p.width = width;
        p.height = height;
        // Only video chunks advance the seed, so picture k, counted from 0, has seed k + 1.
        p.seed = seed++;
        tm1_encoder e;
        c.data = e.frame(p);
    }
    return avi_build(s, chunks);
}
