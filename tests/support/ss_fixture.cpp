// Test-side writers for the special stage: data image, stage files, discs and a hub run.
#include "tests/support/ss_fixture.h"

#include "disc/cdda.h"
#include "disc/disc.h"
#include "host/frame.h"
#include "app/runner.h"
#include "host/input.h"
#include "host/log.h"
#include "host/mem.h"
#include "host/options.h"
#include "host/regs.h"
#include "host/platform.h"
#include "host/shots.h"
#include "host/xlat.h"
#include "game/program/xlat_table.h"
#include "special/special.h"
#include "special/ss_course.h"
#include "special/ss_image.h"
#include "special/ss_model.h"
#include "special/ss_runner.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"
#include "tests/special/ss_cam_image.h"
#include "tests/special/ss_course_image.h"
#include "tests/special/ss_figure_image.h"
#include "tests/special/ss_stage_image.h"
#include "video/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

namespace ss_fixture {

// ---- The data image ---------------------------------------------------------------------

void image::put(u32 addr, const void *src, u32 len) {
    // Addresses must not lie below SS_IMAGE_START, as the unsigned subtraction would wrap. A write
    // past the end grows the image and fills the gap with zeros.
    u32 off = addr - SS_IMAGE_START;
    if (bytes.size() < off + len) bytes.resize(off + len);
    std::memcpy(bytes.data() + off, src, len);
}
void image::put8(u32 addr, u8 v) {
    put(addr, &v, 1);
}
void image::put16(u32 addr, u16 v) {
    u8 b[2];
    be16_store(b, v);
    put(addr, b, 2);
}
void image::put32(u32 addr, u32 v) {
    u8 b[4];
    be32_store(b, v);
    put(addr, b, 4);
}

// The course's tables in play that the stage program holds as they are known: the item kinds,
// the ring quotas and the event scripts with their trigger table.
static void put_course_tables(image &im) {
    namespace ci = ss_course_image;
    // Sets just the setup routine and the gouraud word of each kind; the other fields keep what
    // the image already holds.
    for (u32 k = 0; k < 21; k++) {
        im.put32(ss_at(ST_ss_item_kinds, k) + SS_KIND_SETUP, ci::k_kinds[k].setup);
        im.put16(ss_at(ST_ss_item_kinds, k) + SS_KIND_GOURAUD, ci::k_kinds[k].gouraud);
    }
    for (u32 st = 0; st < 7; st++) {
        im.put16(ss_at(ST_ss_quotas, st), static_cast<u16>(ci::k_quotas[st][0]));
        im.put16(ss_at(ST_ss_quotas, st) + 2, static_cast<u16>(ci::k_quotas[st][1]));
    }
    // A script is a run of 8-byte entries, time then routine, closed by a time of 0xFFFFFFFF that
    // has no routine after it.
    for (const ci::script_def &d : ci::scripts()) {
        u32 a = d.addr;
        for (const ci::event &e : d.entries) {
            im.put32(a, static_cast<u32>(e.time));
            im.put32(a + 4, e.routine);
            a += 8;
        }
        im.put32(a, 0xFFFFFFFFu);
    }
    // Trigger numbers start at 1, so table slot n takes element n - 1 and slot 0 is not written.
    for (u32 n = 1; n <= 4; n++)
        im.put32(ss_at(ST_ss_trigger_scripts, n), ci::k_trigger_scripts[n - 1]);
}

// The figure and camera writers work on console memory: it runs over the image laid into a saved
// stretch of work RAM, the image takes back its own range, and the stretch is put back as it was.
static constexpr u32 FIGURE_STRETCH_END = 0x060C0000u;

// The ring's eight frames as 16-by-16 direct-colour sprites (their textures in SPE VRAM come
// from put_ring_textures), the sprite tables and the writers the stage's sprites use.
static constexpr u16 RING_PMOD = 0x00A8; // end codes off, 16-bit direct colour
static void put_ring_art(void) {
    namespace ci = ss_course_image;
    ci::put_object_sprites();
    for (u32 f = 0; f < RING_FRAMES; f++) {
        // The table opens with 16-bit offsets measured from its own address, one for each frame.
        // They are read from console memory, so this must run while put_figures has the image laid
        // there.
        const u32 at = ST_ss_ring_sprite.addr + mem_r16(ST_ss_ring_sprite.addr + 2 * f);
        mem_w16(at + SS_PART_PMOD, RING_PMOD);
    }
}
static void put_figures(image &im, bool screens) {
    // The stretch must be at least as long as the image, or the copy in and back would touch
    // memory that is not restored.
    const u32 n = FIGURE_STRETCH_END - SS_IMAGE_START;
    std::vector<u8> saved(n);
    mem_read(saved.data(), SS_IMAGE_START, n);
    // Clears the stretch first, so nothing left in work RAM by an earlier test can get into the
    // image.
    mem_fill(SS_IMAGE_START, 0, n);
    mem_write(SS_IMAGE_START, im.bytes.data(), im.size());
    ss_figure_image::install();
    ss_cam_image::install();
    if (screens) {
        ss_image::put_bge_defaults();
        put_ring_art();
    }
    // Takes back just the image's own range. What the writers put above it is lost when the
    // stretch is restored, which is what install_figures_above_image is for.
    mem_read(im.bytes.data(), SS_IMAGE_START, im.size());
    mem_write(SS_IMAGE_START, saved.data(), n);
}

image make_image(bool screens) {
    image im;
    // Starts at the full size in zeros, so a place nobody writes reads as 0.
    im.bytes.assign(SS_IMAGE_DATA_END - SS_IMAGE_START, 0);
    u32 n = 0;
    const ss_image_anchor *a = ss_image_anchors(&n);
    // The anchors go in first, so the values written below win wherever the two overlap.
    for (u32 i = 0; i < n; i++) im.put(a[i].addr, a[i].bytes, a[i].len);
    // 5120 words take 0x2800 bytes, so this table ends at 0x0606694C, exactly where the arctangent
    // table starts. Changing the count would open a gap or overwrite its neighbour.
    for (u32 i = 0; i < 5120; i++)
        im.put16(0x0606414Cu + 2 * i, static_cast<u16>(ss_image_sine_entry(i)));
    for (u32 i = 0; i < 4097; i++)
        im.put16(0x0606694Cu + 2 * i, static_cast<u16>(ss_image_atan_entry(i)));
    // The drawing's stage data: an empty sprite bank list, the erase word, the TV-mode bytes
    // and the clipping words.
    im.put16(0x06044868u, 0xFFFF);
    im.put16(0x06044776u, 0x50E0);
    im.put8(0x06044790u, 0);
    im.put8(0x06044791u, 1);
    im.put32(0x0604497Cu, 0);
    // Two 16-bit halves in one word, x above y: 319 and 223 give 0x013F00DF.
    im.put32(0x06044980u, 319u << 16 | 223u);
    im.put32(0x06044984u, 0);
    im.put32(0x06044A54u, 320u << 16 | 223u);
    // The light's start (and the fixed mode's target) and its four modes by node flags.
    const s16 light[3] = {48, -48, 0};
    // Negative values are stored as two's complement words: -48 becomes 0xFFD0.
    for (u32 k = 0; k < 3; k++) im.put16(ss_at(ST_ss_light_start, k), static_cast<u16>(light[k]));
    const u32 modes[4] = {0x060487B4u, 0x060487C8u, 0x0604881Au, 0x06048834u};
    for (u32 k = 0; k < 4; k++) im.put32(ss_at(ST_ss_light_modes, k), modes[k]);
    put_course_tables(im);
    // Comes last because it lays the image as built so far into work RAM for the writers to work
    // over.
    put_figures(im, screens);
    return im;
}

// Runs the figure writer straight on console memory with no save or restore, so the parts past the
// image stay there for the test. The image's own range is written again too.
void install_figures_above_image(void) {
    ss_figure_image::install();
}

void put_ring_textures(void) {
    namespace ci = ss_course_image;
    // The sprite table lies above the image: its ring entries through the stage's own store.
    for (u32 f = 0; f < RING_FRAMES; f++) {
        const s32 n = ci::SPR_RING + static_cast<s32>(f);
        const u32 e = ss_sprite_entry(n);
        // Sprite n has its texture 0x10000 + 0x200 * n bytes into SPE VRAM, 0x200 being 16 x 16
        // dots of 2 bytes. The table wants units of 8 bytes, so sprite 0 would be 0x2000 and each
        // next one 0x40 more.
        const u16 t = static_cast<u16>((0x10000u + 0x200u * static_cast<u32>(n)) / 8);
        // An entry already pointing at its texture is left alone, so the function can be called
        // repeatedly.
        if (mem_r16(e) == t) continue;
        ss_w16(e, t);
        // Width in units of 8 dots in the high byte and height in dots in the low one: 0x0210 for
        // 16 by 16.
        ss_w16(e + 2, static_cast<u16>((16 / 8) << 8 | 16));
        ss_w16(e + SS_SPRITE_COLOUR, static_cast<u16>(0x0040 + n));
        ss_w16(e + 6, t);
    }
    u8 tex[RING_TEXTURE_BYTES];
    for (u32 i = 0; i < RING_TEXTURE_BYTES; i += 2) be16_store(tex + i, RING_COLOUR);
    for (u32 f = 0; f < RING_FRAMES; f++) {
        // Goes through the table entry just set, turning its 8-byte units back into a byte
        // address, so texture and entry cannot disagree.
        const u32 at =
            MEM_SPE_VRAM + 8u * mem_r16(ss_sprite_entry(ci::SPR_RING + static_cast<s16>(f)));
        // A texture already in place is neither written nor noted again.
        if (mem_equal(at, tex, RING_TEXTURE_BYTES)) continue;
        mem_write(at, tex, RING_TEXTURE_BYTES);
        memw_note_range(at, RING_TEXTURE_BYTES);
    }
}

// ---- Stage files ------------------------------------------------------------------------

u8 coded_byte(u32 tag, u32 offset) {
    // The byte depends on tag and offset alone, so a test can work out what a loaded byte must be
    // without keeping the file. Adding 1 keeps tag 0 and offset 0 from wiping out their product.
    // The arithmetic wraps at 32 bits by design of the unsigned types.
    u32 x = (tag + 1) * 0x9E3779B1u ^ (offset + 1) * 0x85EBCA77u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return static_cast<u8>(x);
}

std::string coded_bytes(u32 tag, u32 n) {
    std::string s(n, '\0');
    for (u32 i = 0; i < n; i++) s[i] = static_cast<char>(coded_byte(tag, i));
    return s;
}

// Each kind of file has its own hundred: courses use 101-107, nodes 201-207, the sound banks start
// at 500 and the image header uses 900. Keep new tags out of these ranges, or two files would hold
// the same bytes.
u32 tag_course(int n) {
    return 100u + static_cast<u32>(n);
}
u32 tag_nodes(int n) {
    return 200u + static_cast<u32>(n);
}
u32 tag_background(int k) {
    return 300u + static_cast<u32>(k);
}
u32 tag_patterns(int n) {
    return 400u + static_cast<u32>(n);
}

namespace {
// Overwrites in place; the string must already hold the four bytes from at.
void be32_put(std::string &s, u32 at, u32 v) {
    be32_store(reinterpret_cast<u8 *>(&s[at]), v);
}
void be16_put(std::string &s, u32 at, u16 v) {
    be16_store(reinterpret_cast<u8 *>(&s[at]), v);
}
} // namespace

u32 course_key_at(u32 z) {
    // z is in whole units and NODE_LENGTH in 16.16 fixed point, so z is shifted up first, in 64
    // bits because a z of 65536 would overflow 32.
    const u64 at = static_cast<u64>(z) << 16;
    const u32 node = static_cast<u32>(at / NODE_LENGTH);
    const u32 dist = static_cast<u32>(at % NODE_LENGTH);
    // The node number fills the top byte, so it must stay below 256, and the distance loses its
    // lowest 8 bits to fit under it. One unit into node 1 gives 0x01000100. Keys built this way
    // grow with z.
    return node << 24 | dist >> 8;
}

std::string course_file(int stage) {
    return course_file(stage, RINGS_BEFORE_FIRST, RINGS_BETWEEN);
}

std::string course_file(int stage, u32 before, u32 between) {
    // Room for 1431 entries of 20 bytes, so before and between together may be at most 1430, with
    // the last place left for the end entry.
    std::string s(28620, '\0');
    // Rings from 2900 on up to the first checkpoint's judging place (252 into its node), 32
    // apart (closer for more than fit), then from 5600 on up to the second's, 80 apart (or
    // closer).
    constexpr u32 JUDGED_AT[2] = {CHECKPOINT_NODES[0] * (NODE_LENGTH >> 16) + 252,
                                  CHECKPOINT_NODES[1] * (NODE_LENGTH >> 16) + 252};
    // Checks the default counts at their full spacing; other counts rely on the narrower gaps
    // worked out below.
    static_assert(2900 + 32 * (RINGS_BEFORE_FIRST - 1) < JUDGED_AT[0] && JUDGED_AT[0] < 5600 &&
                      5600 + 80 * (RINGS_BETWEEN - 1) < JUDGED_AT[1],
                  "each checkpoint judges the rings before it");
    // Dividing the distance by the count keeps the last ring, at 2900 + gap * (before - 1), short
    // of the judging place. The max with 1 avoids a division by zero when no rings are asked for.
    const u32 gap_a = std::min<u32>(32, (JUDGED_AT[0] - 2900) / std::max<u32>(before, 1));
    const u32 gap_b = std::min<u32>(80, (JUDGED_AT[1] - 5600) / std::max<u32>(between, 1));
    u32 at = 0;
    auto ring = [&](u32 z) {
        be32_put(s, at, course_key_at(z));
        s[at + 4] = 0; // a ring
        be16_put(s, at + 6, 0);
        be16_put(s, at + 8, 111); // the running player's Y
        be16_put(s, at + 10, static_cast<u16>(z));
        at += 20;
    };
    // The two groups are written in rising z, so the keys in the file rise as well.
    for (u32 i = 0; i < before; i++) ring(2900 + gap_a * i);
    for (u32 i = 0; i < between; i++) ring(5600 + gap_b * i);
    be32_put(s, at, 0xFFFFFFFFu); // the end entry: a key beyond every place
    s[at + 4] = 10;               // a kind that spawns nothing
    // The rest tells the file apart.
    std::string tail = coded_bytes(tag_course(stage + 1), 28620);
    // The end entry did not advance at, so at + 20 is the first byte after it. The filler uses the
    // course's tag, which differs by stage.
    for (u32 i = at + 20; i < 28620; i++) s[i] = tail[i];
    return s;
}

std::string nodes_file(void) {
    // One node more than the course has; the last stays all zeros and is the end node.
    std::string s((COURSE_NODES + 1) * 16, '\0');
    for (u32 j = 0; j < COURSE_NODES; j++) {
        const bool checkpoint = j == CHECKPOINT_NODES[0] || j == CHECKPOINT_NODES[1];
        s[16 * j] = checkpoint ? 39 : 1;
        be16_put(s, 16 * j + 2, 0);
        // Node j starts j node lengths along Z, matching the division in course_key_at.
        be32_put(s, 16 * j + 12, j * NODE_LENGTH); // heading 0 runs along +Z
    }
    return s;
}

std::string driver_file(void) {
    // Zeros apart from the date at 0x1040, the same place and text as the later profile's image in
    // snd_tone_bank.cpp.
    std::string s(0x5FE0, '\0');
    std::memcpy(&s[0x1040], "Mon Jun  3 1996", 15);
    return s;
}

// The areas do not overlap: the first ends at 0x01000 + 0x40000 = 0x41000, where the second
// begins, and that one ends at 0x50000, where the third begins.
const map_area k_map[4] = {
    {0, 0, 0x01000, 0x40000},
    {0, 1, 0x41000, 0x0F000},
    {1, 0, 0x50000, 0x00600},
    {2, 0, 0x51000, 0x00600},
};

// Hands out the static table itself, so the pointer stays valid and the caller must not free it.
const map_area *map_areas(u32 *count) {
    *count = 4;
    return k_map;
}

std::string map_file(void) {
    std::string s(0x58, '\0');
    u32 at = 0;
    for (const map_area &a : k_map) {
        // The first byte holds type and id, so addresses must fit in 24 bits: type 1, id 0 at
        // 0x50000 gives 0x10050000.
        be32_put(s, at, (static_cast<u32>(a.type << 4 | a.id) << 24) | a.addr);
        // The size's top byte lands on the flags byte of the entry. These sizes leave it 0, so the
        // areas start out as not loaded.
        be32_put(s, at + 4, a.size);
        at += 8;
    }
    s[at] = static_cast<char>(0xFF);
    return s;
}

std::vector<disc_fixture_file> bonus_files(bool every_stage_won) {
    std::vector<disc_fixture_file> f;
    char name[40];
    for (int n = 1; n <= 7; n++) {
        std::snprintf(name, sizeof name, "BONUS/COURSE%d.BIN", n);
        // File names count stages from 1 and course_file from 0, hence n - 1.
        f.push_back({name, every_stage_won ? course_file(n - 1, RINGS_WON_FIRST, RINGS_WON_BETWEEN)
                                           : course_file(n - 1)});
        std::snprintf(name, sizeof name, "BONUS/SDRDAT%d.BIN", n);
        std::string nodes = nodes_file();
        nodes += coded_bytes(tag_nodes(n), 64); // past the end node
        f.push_back({name, nodes});
        std::snprintf(name, sizeof name, "BONUS/RD%d.BIN", n);
        f.push_back({name, coded_bytes(tag_patterns(n), 0x2000)});
    }
    for (int k = 1; k <= 4; k++) {
        std::snprintf(name, sizeof name, "BONUS/RD%dSCR.BIN", k);
        f.push_back({name, coded_bytes(tag_background(k), 0x4000)});
    }
    f.push_back({"BONUS/BONDRVS.TSK", driver_file()});
    f.push_back({"BONUS/BONUSMAP.BIN", map_file()});
    const struct {
        const char *name;
        u32 len;
    } banks[] = {{"BONUSBNK", 1430},
                 {"BTESTTON.BIN", 261630},
                 {"BONUST1.BIN", 61346},
                 {"BONUSDSP.EXB", 1344}};
    // Tags follow the order of the list, 500 to 503. Putting a new bank anywhere but at the end
    // would change the bytes of those after it.
    u32 tag = 500;
    for (const auto &b : banks)
        f.push_back({std::string("BONUS/") + b.name, coded_bytes(tag++, b.len)});
    return f;
}

// ---- Discs --------------------------------------------------------------------------------

std::string image_file(const disc_options &o) {
    image im = make_image(o.screens);
    // Pokes come after the whole image is built, so they override everything make_image wrote.
    for (const auto &pk : o.pokes) im.put8(pk.first, pk.second);
    std::string s(o.header, '\0');
    for (u32 i = 0; i < o.header; i++) s[i] = static_cast<char>(coded_byte(900, i));
    s.append(reinterpret_cast<const char *>(im.bytes.data()), im.bytes.size());
    // image_len counts from the start of the file, header included. 0 means no cut, and a value
    // beyond the file does not lengthen it.
    if (o.image_len && o.image_len < s.size()) s.resize(o.image_len);
    return s;
}

std::string make_disc_with(const std::string &mkdisc, const std::string &dir,
                           const std::string &name, const disc_options &o, std::string *err) {
    // Remembers the discs built by this process by path alone. A second call with the same folder
    // and name returns the first disc whatever its options say, so different options need
    // different names.
    static std::set<std::string> made;
    const std::string out = dir + "/" + name + ".chd";
    if (made.count(out)) return out;
    std::vector<disc_fixture_file> files;
    if (o.bonus) files = bonus_files();
    if (!o.image_path.empty()) files.push_back({o.image_path, image_file(o)});
    // An extra file takes the place of one with the same path, bonus and image files included, and
    // is otherwise added.
    for (const disc_fixture_file &x : o.extra) {
        bool replaced = false;
        for (disc_fixture_file &f : files)
            if (f.path == x.path) f.bytes = x.bytes, replaced = true;
        if (!replaced) files.push_back(x);
    }
    // Drops come after the extras, so they can remove those too. The i-- steps back to meet the
    // file that moved into the gap; at index 0 it wraps and the loop's i++ brings it back to 0.
    for (const std::string &d : o.drop)
        for (size_t i = 0; i < files.size(); i++)
            if (files[i].path == d) files.erase(files.begin() + static_cast<long>(i--));
    const std::string folder = dir + "/" + name;
    std::error_code ec;
    // Clears a folder left by an earlier run, whose files would otherwise end up on this disc.
    std::filesystem::remove_all(folder, ec);
    files.push_back({"README.TXT", "special stage test disc\n"});
    if (!disc_fixture_write_tree(folder, files)) {
        if (err) *err = "cannot write " + folder;
        return "";
    }
    std::vector<std::string> args = {"--codec", "none", "--release", o.release};
    for (int i = 0; i < o.tones; i++) {
        args.push_back("--tone");
        args.push_back("4:440");
    }
    std::string r = disc_fixture_run(mkdisc, out, folder, args, err);
    // A failed build is not remembered, so the next call tries again.
    if (!r.empty()) made.insert(out);
    return r;
}

// ---- A stage run through the runner hub ----------------------------------------------------

namespace {

// Valid only while run_hub is still on the stack, so leave() must be reached from inside
// runner_run.
std::jmp_buf s_escape;
int s_entries;
int s_args[3];
run_result *s_result;
void (*s_user_hook)(void);

[[noreturn]] void leave(void) {
    std::longjmp(s_escape, 1);
}

// Holds nothing with a destructor: the hub leaves it by a long jump.
void scripted_main(void) {
    // The first entry plays the game's part: it writes the marker and the three arguments, then
    // calls the hub's address. If the hub enters the game again, or the call returns, the run is
    // left at once. The count tells the test which of these happened: 2 for a second entry, 1 for
    // a return.
    s_entries++;
    if (s_entries == 1) {
        mem_write(HUB_MARKER, "BonusLev", 8);
        mem_w32(HUB_ARG0, static_cast<u32>(s_args[0]));
        mem_w32(HUB_ARG1, static_cast<u32>(s_args[1]));
        mem_w32(HUB_ARG2, static_cast<u32>(s_args[2]));
        xlat_fn(0x2601000Au)();
    }
    leave();
}

void hash_pass(void) {
    int w = 0, h = 0;
    const u32 *px = render_get_frame(&w, &h);
    u64 v = px ? frame_hash(px, static_cast<u32>(w) * static_cast<u32>(h)) : 0;
    // Mixes in the size, width in the upper half and height in the lower, so that the same dots in
    // another shape give another value. Without a picture the hash part is 0 but a pass is still
    // recorded.
    s_result->frame_hashes.push_back(v ^ (static_cast<u64>(static_cast<u32>(w)) << 32) ^
                                     static_cast<u64>(static_cast<u32>(h)));
    if (s_user_hook) s_user_hook();
}

// The runner runs until the scripted game leaves it; nothing here needs destroying.
[[gnu::noinline]] void run_hub(void) {
    // setjmp gives 0 at first and starts the runner; leave() makes it return 1 and the function
    // ends. Staying out of line keeps run_stage's locals out of the frame that calls setjmp, where
    // changed ones could be lost after the jump.
    if (setjmp(s_escape) == 0) runner_run();
}

} // namespace

run_result run_stage(int partner, u32 stage, int prize, void (*pass_hook)(void)) {
    run_result r;
    // hash_pass and scripted_main take no arguments, so their inputs and results pass through
    // these statics. They must be set before the hub runs, and two runs cannot overlap.
    s_result = &r;
    s_user_hook = pass_hook;
    s_entries = 0;
    s_args[0] = partner;
    s_args[1] = static_cast<int>(stage);
    s_args[2] = prize;
    xlat_reset_for_test();
    // The game table must be in place before the run, as scripted_main looks up the hub's address
    // through it.
    xlat_install_game_table();
    xlat_reset_stack();
    runner_reset_for_test(0);
    frame_reset_for_test();
    input_reset_for_test();
    platform_set_modes_for_test(1, 1); // headless, unpaced
    render_init();
    runner_calls &e = *runner_calls_for_test();
    // Puts the scripted game in place of the real one, while the stage entry is the real function.
    e.G_game_main = scripted_main;
    e.ss_special_stage_run = ss_special_stage_run;
    // The stage's calls up answered by the runner, as start-up installs them.
    g_ss_up_calls.ss_up_music_pause = ss_music_pause;
    g_ss_up_calls.ss_up_goal_jingle = ss_goal_jingle;
    e.cdda_stop = cdda_stop;
    ss_main_set_pass_hook_for_test(hash_pass);
    // Googletest allows one stderr capture at a time, so neither the caller nor the pass hook may
    // have one open during the run.
    testing::internal::CaptureStderr();
    run_hub();
    r.log = testing::internal::GetCapturedStderr();
    ss_main_set_pass_hook_for_test(nullptr);
    // Nine bytes for eight characters, so the marker always ends in a zero. The results are read
    // before the resets below.
    char m[9] = {};
    mem_read(m, HUB_MARKER, 8);
    r.marker = m;
    r.won = mem_r32(HUB_WON);
    r.rings = mem_r32(HUB_RINGS);
    r.frames = mem_r32(HUB_FRAMES);
    r.prize = mem_r32(HUB_PRIZE);
    r.entries = s_entries;
    runner_reset_for_test(0);
    frame_reset_for_test();
    input_reset_for_test();
    xlat_reset_for_test();
    // r is a local of this call, so the pointer to it is cleared before returning.
    s_result = nullptr;
    return r;
}

} // namespace ss_fixture
