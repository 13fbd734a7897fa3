// Test-side writers for the special stage: the stage program's data image laid out by console
// address, the stage's disc files and sound set, a disc with them made by tools/mkdisc, and a
// stage run through the runner hub as the game hands it over.
#pragma once

#include "host/types.h"
#include "tests/support/disc_fixture.h"

#include <string>
#include <utility>
#include <vector>

namespace ss_fixture {

// ---- The data image ---------------------------------------------------------------------

// Bytes from console 0x06040000 on, as a disc file holds them (index = address - 0x06040000).
struct image {
    std::vector<u8> bytes;

    u32 size() const { return static_cast<u32>(bytes.size()); }
    void put(u32 addr, const void *src, u32 len);
    void put8(u32 addr, u8 v);
    void put16(u32 addr, u16 v);
    void put32(u32 addr, u32 v);
    u8 at(u32 addr) const { return bytes[addr - 0x06040000u]; }
};

// The image through the stage program's last named data (0x655C0 bytes), holding the mode
// table, the known tables the search compares, and the sine and arctangent tables made from
// their formulas. Later writers add what their stage routines read.
// It also holds the box figures, their tables, animations, faces, the partners' tables and the
// shadow as tests/special/ss_figure_image.h lays them out, and the cameras' tables and key
// scripts of tests/special/ss_cam_image.h; the parts of those that lie above
// the image (key tables, face sequences, the one-piece model) reach console memory through
// install_figures_above_image, which a run calls before the stage starts.
// With screens it also holds the background chip's default register block, its resolution,
// rotation and loader tables (tests/special/ss_stage_image.h): the display is on, the sprite
// layer has its priorities, and the stage's background loaders run, so its pictures show what
// it draws. Without them the display stays off and every picture is one colour.
// With screens the ring is drawn too: eight frames of 16-by-16 dots in one colour.
image make_image(bool screens = false);
void install_figures_above_image(void);
constexpr u32 RING_FRAMES = 8;
constexpr u32 RING_TEXTURE_BYTES = 16 * 16 * 2;
constexpr u16 RING_COLOUR = 0xFFE0; // direct colour: yellow
// The ring's textures into SPE VRAM (stamped; nothing written when they are there already).
// The stage's own loading fills that memory, so a run puts them back from a pass hook.
void put_ring_textures(void);

// ---- Stage files ------------------------------------------------------------------------

// n bytes in which every byte tells its file (tag) and its offset, so a test can say which
// file and which part of it landed somewhere.
std::string coded_bytes(u32 tag, u32 n);
u8 coded_byte(u32 tag, u32 offset);

// The synthetic course: COURSE_NODES straight nodes along +Z from the origin at heading 0, each
// NODE_LENGTH long (type 1, the checkpoints type 39), then the end node. Long enough for the
// partner's carry, the run to both checkpoints and the goal sequence after the second.
constexpr u32 COURSE_NODES = 40;
constexpr u32 NODE_LENGTH = 0x03552E44; // 16.16, 853.18 units
constexpr u32 CHECKPOINT_NODES[2] = {6, 12};

// The rings every stage's course holds, on the course's centre line at the running player's
// height, reached once the player has landed from the partner's carry: RINGS_BEFORE_FIRST of
// them before the first checkpoint and RINGS_BETWEEN between the two. With the stages' quotas
// stages 0, 1 and 3 are won, 2, 4 and 5 lost at the second checkpoint, 6 at the first.
constexpr u32 RINGS_BEFORE_FIRST = 75;
constexpr u32 RINGS_BETWEEN = 40;
// The course key of a place z units along the course's +Z run.
u32 course_key_at(u32 z);

// COURSEn.BIN of a stage: an item list of the rings above and its end entry (a key no place
// reaches), padded to the 28,620 bytes the item stream copies.
std::string course_file(int stage);
// The same with before rings up to the first checkpoint and between up to the second (set
// closer than 32 and 80 apart where more are asked for than fit).
std::string course_file(int stage, u32 before, u32 between);
// Rings enough for every stage's quotas (the first checkpoint's at most 80, the final's 160).
constexpr u32 RINGS_WON_FIRST = 90, RINGS_WON_BETWEEN = 80;
// SDRDATn.BIN: the course's nodes and its end node.
std::string nodes_file(void);

// The tag coded_bytes uses for each file of a stage (n = stage + 1, k the background file).
u32 tag_course(int n);
u32 tag_nodes(int n);
u32 tag_background(int k);
u32 tag_patterns(int n);

// The sound set's driver image (zeros with the build date of the later driver profile) and
// its area map: map 0 with the areas below, then the end byte.
struct map_area {
    u32 type, id, addr, size;
};
const map_area *map_areas(u32 *count);
std::string driver_file(void);
std::string map_file(void);

// Every file of BONUS/ for the seven stages and the sound set (sound files coded by name
// with the lengths the sound chip receives), under "BONUS/"; with every_stage_won each course
// holds RINGS_WON_FIRST and RINGS_WON_BETWEEN rings.
std::vector<disc_fixture_file> bonus_files(bool every_stage_won = false);

// ---- Discs --------------------------------------------------------------------------------

struct disc_options {
    std::string image_path = "BONUS/SSTASK.BIN"; // "" puts no stage program on the disc
    u32 header = 0;                              // bytes before console 0x06040000 in it
    u32 image_len = 0;                           // 0: the whole image; else cut to this
    bool bonus = true;                           // the stage and sound files in BONUS/
    std::string release = "us";                  // us, eu, jp
    int tones = 18;                              // audio tracks after the data track
    std::vector<disc_fixture_file> extra;        // more files (replacing those of a name)
    std::vector<std::string> drop;               // files left out ("BONUS/SDRDAT3.BIN")
    std::vector<std::pair<u32, u8>> pokes;       // image bytes changed (console address)
    bool screens = false;                        // the background set-up tables (make_image)
};

// Makes the disc under dir (cached by name: the same name is made once per process) and
// returns its path, or "" with the reason in *err.
std::string make_disc_with(const std::string &mkdisc, const std::string &dir,
                           const std::string &name, const disc_options &o, std::string *err);
#ifdef BV_SOURCE_DIR
inline std::string make_disc(const std::string &dir, const std::string &name, const disc_options &o,
                             std::string *err) {
    return make_disc_with(disc_fixture_mkdisc(), dir, name, o, err);
}
#endif

// The image bytes as the disc file holds them for these options.
std::string image_file(const disc_options &o);

// ---- A stage run through the runner hub ----------------------------------------------------

struct run_result {
    std::string marker; // the hand-over block's marker after the stage
    u32 won = 0, rings = 0, frames = 0, prize = 0;
    std::string log;               // standard error during the run
    std::vector<u64> frame_hashes; // one per presented picture
    int entries = 0;               // starts of the game program
};

// A scripted game main hands "BonusLev" (partner, stage, prize) to the hub on its first start;
// on its second it reads the answer and leaves. The real special-stage runner plays the stage
// on the open disc. pass_hook (may be null) is called after each pass of the stage's loop.
run_result run_stage(int partner, u32 stage, int prize, void (*pass_hook)(void));

} // namespace ss_fixture
