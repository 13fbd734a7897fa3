#include "tests/support/zone_kit.h"
#include "tests/support/test_util.h"

#include "game/runtime/runtime.h"
#include "game/zones/zones.h"
#include "game/program/program.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "game/records/launcher_transfer.h"
#include "game/records/player_rec.h"
#include "host/regs.h"

namespace {

constexpr u32 CELL_HMAP = 0x060A80F8u;
constexpr u32 LEVEL_PTR_STRIP_A = 110, LEVEL_PTR_STRIP_B = 111;
constexpr u32 LEVEL_PTR_ZONE_ART = 170, LEVEL_PTR_ZONE_ART2 = 173;

void pattern(u32 at, u32 len, u32 b) {
    for (u32 i = 0; i < len; i++) mem_w8(at + i, static_cast<u8>(b * 0x35u + i * 7u));
}

} // namespace

void zk_reset(u32 seed) {
    wk_reset(seed);
    mem_fill(GT_player_rec.addr, 0, PLAYER_REC_SIZE);
    mem_fill(ZK_AREA, 0, ZK_AREA_END - ZK_AREA);
    gv_wr(GV_sine_table_ptr, WK_SINE);
}

void zk_fh_chain(u32 first, u16 angle, u16 speed, s16 x, s16 pivot_y, s16 pivot_z) {
    for (u32 i = 0; i < 5; i++) mem_w32(zk_slot(first + i) + 6, static_cast<u32>(x) << 16);
    mem_w16(zk_slot(first) + 36, angle);
    mem_w16(zk_slot(first) + 38, speed);
    mem_w16(zk_slot(first) + 40, static_cast<u16>(pivot_y));
    mem_w16(zk_slot(first) + 42, static_cast<u16>(pivot_z));
}

void zk_zone_longs(void) {
    pattern(ZK_ART_A, 0x400, 1);
    pattern(ZK_ART_B, 0x400, 2);
    pattern(ZK_STRIP_A, 0x480, 3);
    pattern(ZK_STRIP_B, 0x480, 4);
    mem_w32(gt_at(GT_level_ptr_table, LEVEL_PTR_ZONE_ART), ZK_ART_A);
    mem_w32(gt_at(GT_level_ptr_table, LEVEL_PTR_ZONE_ART2), ZK_ART_B);
    mem_w32(gt_at(GT_level_ptr_table, LEVEL_PTR_STRIP_A), ZK_STRIP_A);
    mem_w32(gt_at(GT_level_ptr_table, LEVEL_PTR_STRIP_B), ZK_STRIP_B);
    // Zone 1's longs: idle hand-over records on a spare slot, a flat slot-0 animation table,
    // and a blank debris template.
    wk_transfer_rec idle;
    idle.trigger = ZK_SPARE_SLOT * 52 + 38;
    idle.partner = ZK_SPARE_SLOT * 52 + 36;
    for (u32 i = 0; i < 4; i++) zk_transfer(3 + i, idle, i);
    wk_anim(gt_at(GT_fernhollow_ptrs, 7), std::vector<u16>(64, 0));
    mem_w32(gt_at(GT_sprobj_template_ptrs, 1), ZK_TEMPLATE);
}

void zk_prepare(u16 level, u16 section, u8 flags) {
    gv_wr(GV_level_index, level);
    gv_wr(GV_act_section, section);
    gv_wr(GV_act_flags, flags);
    level_layout_ptrs(level);
    zk_zone_longs();
    reg_set_l(CELL_HMAP, GT_height_map.addr);
    reg_set_l(0x060A80F0u, GT_dma_request_table.addr); // as the game's start leaves it
}

void zk_act(u16 level, u16 section, u8 flags, u32 mode) {
    zk_prepare(level, section, flags);
    if (mode == 1) {
        // As the first dispatch left them: the dispatch word and the level-work cell.
        mem_w16(0x060979A6u, static_cast<u16>(level * 4));
        reg_set_l(0x060A8080u, GT_level_work.addr);
    }
    G_Level_InitPerLevel(mode);
}

std::vector<u16> zk_cells(u16 level) {
    switch (level) {
    case 1:
        return {0x3DB6, 0x3DB8, 0x2CC2, 0x2DC2, 0x0FE8, 0x10E8,
                0x21E8, 0x0CE8, 0x2CC4, 0x38B8, 0x0CDC};
    case 2: return {0x3F2A, 0x5676, 0x5776, 0x29D8, 0x29DA, 0x302A};
    default: return {};
    }
}

void zk_hero_at(u16 cell, s16 z, u16 dx, u16 dy, u16 ground) {
    const u32 x = (cell & 0xFFu) * 16u + dx, y = (cell >> 8) * 32u + dy;
    mem_w32(GT_player_rec.addr + PLAYER_REC_X, x << 16);
    mem_w32(GT_player_rec.addr + PLAYER_REC_Y, y << 16);
    mem_w32(GT_player_rec.addr + PLAYER_REC_Z, static_cast<u32>(static_cast<u16>(z)) << 16);
    mem_w16(GT_player_rec.addr + PLAYER_REC_CELL, cell);
    mem_w16(GT_player_rec.addr + PLAYER_REC_GROUND, ground);
}

u32 zk_transfer(u32 ptr, const wk_transfer_rec &r, u32 i) {
    const u32 at = wk_transfer(r, i);
    mem_w32(gt_at(GT_fernhollow_ptrs, ptr), at);
    return at;
}

u64 zk_hash(void) {
    u64 h = TU_FNV64_SEED;
    h = tu_fnv_mem(h, GT_level_work.addr, GT_level_work.size);
    h = tu_fnv_mem(h, GT_obj_slot.addr, GT_obj_slot.count * GT_obj_slot.size);
    h = tu_fnv_mem(h, GT_player_rec.addr, PLAYER_REC_SIZE);
    h = tu_fnv_mem(h, GT_height_change_list.addr, GT_height_change_list.count * 2);
    h = tu_fnv_mem(h, GV_height_change_len.addr, 2);
    h = tu_fnv_mem(h, GT_extra_sprites.addr, GT_extra_sprites.count * GT_extra_sprites.size);
    h = tu_fnv_mem(h, GV_extra_sprites_len.addr, 2);
    h = tu_fnv_mem(h, GT_dma_request_table.addr,
                   GT_dma_request_table.count * GT_dma_request_table.size);
    h = tu_fnv_mem(h, GT_sound_request.addr, 4);
    return h;
}

std::vector<u64> zk_run(u32 frames, const std::function<u16(u32)> &pad) {
    std::vector<u64> hashes;
    for (u32 f = 0; f < frames; f++) {
        wk_run(1, pad(f), {});
        hashes.push_back(zk_hash());
    }
    return hashes;
}

// --- Kit acts on a game disc ----------------------------------------------------------------
#include "game/program/program_restore.h"
#include "host/log.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

namespace {

constexpr u32 ZK_DISC_RECORD_BYTES = 256; // copied behind a long outside the table range

// The bytes copied behind a long outside the table range: zone 2's crumbling-block lists
// whole (their last records lie past 256 bytes), any other record ZK_DISC_RECORD_BYTES.
u32 record_bytes(u32 cell) {
    for (u32 ptr : {9u, 20u})
        if (cell == GT_ashenkeep_ptrs.addr + 4 * ptr) return ZK_CRUMBLES * ZK_CRUMBLE_BYTES;
    return ZK_DISC_RECORD_BYTES;
}

std::vector<u8> image_copy(u32 from, u32 len) {
    std::vector<u8> v(len);
    for (u32 i = 0; i < len; i++) v[i] = mem_r8(from + i);
    return v;
}

bool in_tables(u32 v) {
    return v >= ZK_TABLES && v < ZK_TABLES_END;
}

// The data images the disc's start loads, where a long the program's known data fixes names
// its record: a patch of the made file carries the kit's record there.
struct data_image {
    const char *patch; // the patch file under the folder, for tools/mkgamedisc
    u32 at, size;
};
constexpr data_image DATA_IMAGES[] = {{"DATA/DATAFILE.BIN.PATCH", 0x00200000u, 0x8000u},
                                      {"DATA/DATA2.BIN.PATCH", 0x00208000u, 0x8000u}};

// Whether the program's known data gives the long at cell (the disc's start restores that
// value, not the program file's); its value in *v.
bool known_long(u32 cell, u32 *v) {
    for (u32 i = 0; i < xlat_c_given_count; i++) {
        const mem_span &g = xlat_c_given[i];
        if (cell < g.addr || cell + 4 > g.addr + g.len) continue;
        const u8 *b = init_data_bytes_at(cell, 4);
        if (!b) return false;
        *v = static_cast<u32>(b[0]) << 24 | static_cast<u32>(b[1]) << 16 |
             static_cast<u32>(b[2]) << 8 | b[3];
        return true;
    }
    return false;
}

// A long an act carries: its cell, the bytes it names (to compare with another act's) and,
// outside the table range, the copy that goes onto the disc.
struct disc_long {
    u32 cell, value;
    std::vector<u8> named;
    u32 known; // the program's own value of the long, 0 when the program file gives it
};

struct disc_act {
    std::filesystem::path gfx;
    std::vector<u8> gfx_bytes;
    std::vector<disc_long> longs;
    std::vector<u8> tables; // the table range, when a long points into it
};

std::vector<disc_act> s_disc_acts;

std::vector<u8> read_file(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int write_file(const std::filesystem::path &p, const std::vector<u8> &bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return out ? 1 : 0;
}

} // namespace

std::vector<u32> zk_disc_longs(int zone) {
    std::vector<u32> cells;
    auto all = [&](const gtab &t) {
        for (u32 i = 0; i < t.count; i++) cells.push_back(gt_at(t, i));
    };
    switch (zone) {
    case 1:
        all(GT_fernhollow_ptrs);
        cells.push_back(gt_at(GT_sprobj_template_ptrs, 1));
        break;
    case 5:
        all(GT_zone5_table_ptrs);
        all(GT_sprobj_template_ptrs);
        break;
    case 6:
        all(GT_zone6_table_ptrs);
        all(GT_sprobj_template_ptrs);
        cells.push_back(GV_player_path_block_ptr.addr);
        break;
    case 7:
        all(GT_zone6_table_ptrs);
        all(GT_zone7_table_ptrs);
        all(GT_sprobj_template_ptrs);
        cells.push_back(GV_player_path_block_ptr.addr);
        break;
    default: break;
    }
    return cells;
}

int zk_disc_add(const std::string &dir, const zk_disc_act &act) {
    namespace fs = std::filesystem;
    if (!wk_write_files(dir, act.zone, act.act)) return 0;
    char name[16];
    std::snprintf(name, sizeof name, "GFX%d%c.BIN", act.zone, act.act);
    disc_act a;
    a.gfx = fs::path(dir) / ("LEV" + std::to_string(act.zone)) / name;
    a.gfx_bytes = read_file(a.gfx);
    // A table of the range reaches up to the next one a long names, or the range's used end;
    // without the range's cursor (zone 3's tables, each in its own 256 bytes) up to 256 bytes.
    u32 used = mem_r32(ZK_TABLES);
    const bool cursor = in_tables(used) && used > ZK_TABLES;
    u32 tables_end = ZK_TABLES;
    for (u32 cell : act.longs) {
        const u32 v = mem_r32(cell);
        if (v == 0) continue;
        disc_long l{cell, v, {}, 0};
        u32 known = 0;
        if (known_long(cell, &known)) {
            if (known == 0) continue; // the program's own 0: nothing to carry
            l.known = known;
        }
        if (in_tables(v)) {
            u32 end = cursor ? std::max(used, v + 1) : v + ZK_DISC_RECORD_BYTES;
            for (u32 other : act.longs) {
                const u32 w = mem_r32(other);
                if (in_tables(w) && w > v) end = std::min(end, w);
            }
            l.named = image_copy(v, std::min(end, ZK_TABLES_END) - v);
            // The range's copy reaches as far as the tables its longs name.
            if (!l.known) tables_end = std::max(tables_end, v + static_cast<u32>(l.named.size()));
        } else {
            l.named = image_copy(v, record_bytes(cell));
        }
        a.longs.push_back(std::move(l));
    }
    if (tables_end > ZK_TABLES) a.tables = image_copy(ZK_TABLES, tables_end - ZK_TABLES);
    s_disc_acts.push_back(std::move(a));
    return 1;
}

int zk_disc_finish(const std::string &dir, const std::vector<zk_gfx_span> &keep_clear) {
    namespace fs = std::filesystem;
    std::vector<disc_act> acts = std::move(s_disc_acts);
    s_disc_acts.clear();
    if (acts.empty()) return 0;
    size_t pad = 0;
    for (const disc_act &a : acts) pad = std::max(pad, (a.gfx_bytes.size() + 3) & ~size_t{3});
    // The copies every GFX file carries after the pad (zeros between them), and where each long
    // points.
    std::vector<u8> copies;
    std::map<u32, std::pair<u32, const std::vector<u8> *>> placed; // cell -> (address, bytes)
    std::map<std::string, std::vector<u8>> patches; // {offset, length, bytes} records by file
    // A copy goes to the first room past the pad, on a long's boundary, that no kept-clear span
    // and no copy placed before it meets.
    std::vector<zk_gfx_span> taken = keep_clear;
    auto place = [&](const std::vector<u8> &bytes) {
        const u32 n = static_cast<u32>(bytes.size());
        u32 at = static_cast<u32>(pad);
        for (bool moved = true; moved;) {
            moved = false;
            for (const zk_gfx_span &s : taken)
                if (at < s.to && at + n > s.from) {
                    at = (s.to + 3) & ~3u;
                    moved = true;
                }
        }
        taken.push_back({at, at + n});
        if (copies.size() < at + n - pad) copies.resize(at + n - pad, 0);
        std::copy(bytes.begin(), bytes.end(), copies.begin() + (at - pad));
        return WK_GFX + at;
    };
    for (const disc_act &a : acts) {
        u32 tables_at = 0;
        for (const disc_long &l : a.longs) {
            const auto it = placed.find(l.cell);
            if (it != placed.end()) {
                if (*it->second.second == l.named) continue;
                v3d_log("zone kit: two acts carry different records behind the long at 0x%08X",
                        l.cell);
                return 0;
            }
            u32 to = 0;
            if (l.known) {
                // The record goes where the program's own long points, in a data image.
                // Only a table of the kit's range has a known length to write there.
                if (!in_tables(l.value)) {
                    v3d_log("zone kit: the long at 0x%08X is the program's own and names no "
                            "table of the kit's range",
                            l.cell);
                    return 0;
                }
                const data_image *d = nullptr;
                for (const data_image &di : DATA_IMAGES)
                    if (l.known >= di.at && l.known - di.at + l.named.size() <= di.size) d = &di;
                if (!d) {
                    v3d_log("zone kit: the long at 0x%08X is the program's own and names no data "
                            "image",
                            l.cell);
                    return 0;
                }
                std::vector<u8> &p = patches[d->patch];
                const u32 off = l.known - d->at, len = static_cast<u32>(l.named.size());
                for (u32 i = 0; i < 4; i++) p.push_back(static_cast<u8>(off >> (24 - 8 * i)));
                for (u32 i = 0; i < 4; i++) p.push_back(static_cast<u8>(len >> (24 - 8 * i)));
                p.insert(p.end(), l.named.begin(), l.named.end());
                placed[l.cell] = {0, &l.named};
                continue;
            }
            if (in_tables(l.value)) {
                if (tables_at == 0) tables_at = place(a.tables);
                to = tables_at + (l.value - ZK_TABLES);
            } else {
                to = place(l.named);
            }
            placed[l.cell] = {to, &l.named};
        }
    }
    if (WK_GFX + pad + copies.size() > WK_GFX_END) {
        v3d_log("zone kit: the acts' GFX files and records pass 0x%08X", WK_GFX_END);
        return 0;
    }
    for (const disc_act &a : acts) {
        std::vector<u8> gfx = a.gfx_bytes;
        gfx.resize(pad, 0);
        gfx.insert(gfx.end(), copies.begin(), copies.end());
        if (!write_file(a.gfx, gfx)) return 0;
    }
    // The longs set: records of a patch of the disc's made program file, whose byte i belongs
    // at ZK_PROGRAM_BASE + i.
    std::vector<u8> prog;
    for (const auto &[cell, at] : placed) {
        if (at.first == 0) continue;
        const u32 off = cell - ZK_PROGRAM_BASE, len = 4;
        for (u32 v : {off, len, at.first})
            for (u32 i = 0; i < 4; i++) prog.push_back(static_cast<u8>(v >> (24 - 8 * i)));
    }
    for (const auto &[name, bytes] : patches) {
        std::error_code ec;
        fs::create_directories((fs::path(dir) / name).parent_path(), ec);
        if (!write_file(fs::path(dir) / name, bytes)) return 0;
    }
    return write_file(fs::path(dir) / ZK_PROGRAM_FILE, prog);
}

int zk_write_disc(const std::string &dir) {
    s_disc_acts.clear();
    if (!zk_disc_add(dir, {1, 'A', zk_disc_longs(1)})) return 0;
    return zk_disc_finish(dir);
}

// --- Zones 5 to 7 and the final stage: tables, the hero's place, wider hashes, port trace ---
#include "game/runtime/port_calls.h"
#include "host/log.h"

#include <cstring>
#include <ostream>
#include <type_traits>

namespace {

// The next free byte of the table range, kept in the range's first long (0 after zk_reset).
constexpr u32 ZK_TABLES_CURSOR = ZK_TABLES;

u32 table_place(u32 long_addr, u32 len) {
    u32 at = mem_r32(ZK_TABLES_CURSOR);
    if (at == 0) at = ZK_TABLES + 4;
    if (at + len > ZK_TABLES_END) v3d_fatal("zone kit: the table range is full");
    mem_w32(ZK_TABLES_CURSOR, (at + len + 3u) & ~3u);
    mem_w32(long_addr, at);
    return at;
}

} // namespace

u32 zk_table(u32 long_addr, const std::vector<u8> &bytes) {
    const u32 at = table_place(long_addr, static_cast<u32>(bytes.size()));
    for (u32 i = 0; i < bytes.size(); i++) mem_w8(at + i, bytes[i]);
    return at;
}

u32 zk_table_words(u32 long_addr, const std::vector<u16> &words) {
    const u32 at = table_place(long_addr, static_cast<u32>(2 * words.size()));
    for (u32 i = 0; i < words.size(); i++) mem_w16(at + 2 * i, words[i]);
    return at;
}

void zk_place(s16 x, s16 z, s16 y, u16 standing) {
    mem_w32(GT_player_rec.addr + PLAYER_REC_X, static_cast<u32>(static_cast<u16>(x)) << 16);
    mem_w32(GT_player_rec.addr + PLAYER_REC_Z, static_cast<u32>(static_cast<u16>(z)) << 16);
    mem_w32(GT_player_rec.addr + PLAYER_REC_Y, static_cast<u32>(static_cast<u16>(y)) << 16);
    const u16 cell = zk_cell_of(x, y);
    mem_w16(GT_player_rec.addr + PLAYER_REC_CELL, cell);
    mem_w16(0x060A80BAu, cell);
    mem_w16(GT_player_rec.addr + PLAYER_REC_GROUND, standing);
}

void zk_stomp(s16 x, s16 z, s16 y) {
    zk_place(x, z, y, 1);
    mem_w16(GT_player_rec.addr + PLAYER_REC_ACTION, 1);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VZ, 0x00020000u);
}

u64 zk_hash_wide(void) {
    u64 h = zk_hash();
    h = tu_fnv_mem(h, GT_sprobj.addr, GT_sprobj.count * GT_sprobj.size);
    h = tu_fnv_mem(h, GT_sprscript_signals.addr, GT_sprscript_signals.count * 4);
    h = tu_fnv_mem(h, GT_effect_sprite.addr, GT_effect_sprite.count * GT_effect_sprite.size);
    h = tu_fnv_mem(h, GT_height_map.addr, GT_height_map.count * 2);
    return h;
}

namespace {

std::vector<zk_call> s_trace;
port_call_table s_saved;
bool s_tracing;
std::function<int(const std::vector<s64> &)> s_answers[PORT_CALL_COUNT];

template <typename T>
s64 trace_arg(T v) {
    static_assert(std::is_integral_v<T>);
    return static_cast<s64>(v);
}
template <typename... A>
std::vector<s64> trace_args(A... a) {
    return {trace_arg(a)...};
}

// Records the call; the answer is the kit's, else the saved entry's (none: 0).
template <typename R, typename F>
R traced(u32 id, std::vector<s64> args, F saved) {
    s_trace.push_back({port_call_name(id), args});
    if (s_answers[id]) {
        if constexpr (!std::is_void_v<R>)
            return static_cast<R>(s_answers[id](args));
        else {
            s_answers[id](args);
            return;
        }
    }
    if (saved) return saved();
    if constexpr (!std::is_void_v<R>) return R{};
}

#define PORT_HOOK(ret, name, params, args)                                                         \
    ret trace_##name params {                                                                      \
        auto fwd = s_saved.name;                                                                   \
        return traced<ret>(PORT_CALL_##name, trace_args args,                                      \
                           fwd ? std::function<ret()>([&] { return fwd args; })                    \
                               : std::function<ret()>());                                          \
    }
#define PEL_HOOK                          PORT_HOOK
#define APP_HOOK(ret, name, params, args) // the runner's, not traced
#include "game/runtime/port_calls.inc"
#undef PORT_HOOK
#undef PEL_HOOK
#undef APP_HOOK

} // namespace

std::ostream &operator<<(std::ostream &o, const zk_call &c) {
    o << c.name << "(";
    for (size_t i = 0; i < c.args.size(); i++) o << (i ? ", " : "") << c.args[i];
    return o << ")";
}

void zk_trace_start(void) {
    s_trace.clear();
    s_tracing = true;
    // What the table holds now is forwarded to (a fresh image may have installed new hooks).
#define PORT_HOOK(ret, name, params, args)                                                         \
    if (g_port_calls.name != trace_##name) s_saved.name = g_port_calls.name;                       \
    g_port_calls.name = trace_##name;
#define PEL_HOOK                          PORT_HOOK
#define APP_HOOK(ret, name, params, args) // the runner's, not traced
#include "game/runtime/port_calls.inc"
#undef PORT_HOOK
#undef PEL_HOOK
#undef APP_HOOK
}

void zk_trace_stop(void) {
    if (s_tracing) g_port_calls = s_saved;
    s_tracing = false;
    for (auto &a : s_answers) a = nullptr;
}

const std::vector<zk_call> &zk_trace(void) {
    return s_trace;
}

std::vector<zk_call> zk_trace_of(const char *name) {
    std::vector<zk_call> out;
    for (const zk_call &c : s_trace)
        if (c.name == name) out.push_back(c);
    return out;
}

void zk_trace_answer(const char *name, std::function<int(const std::vector<s64> &)> answer) {
    for (u32 i = 0; i < PORT_CALL_COUNT; i++)
        if (std::strcmp(port_call_name(i), name) == 0) s_answers[i] = std::move(answer);
}

// --- Boss acts of zones 1 and 2 ---------------------------------------------------------------
namespace {

constexpr u32 BOSS_FRAME_PTRS[] = {122, 125, 131}; // level_ptr_table: shadows, hand

void be_words(u32 at, const std::vector<s16> &words) {
    for (size_t i = 0; i < words.size(); i++)
        mem_w16(at + 2 * static_cast<u32>(i), static_cast<u16>(words[i]));
}

} // namespace

void zk_boss_words(const std::vector<s16> &words) {
    be_words(ZK_BOSS_SCRIPT, words);
    mem_w32(gt_at(GT_fernhollow_ptrs, 0), ZK_BOSS_SCRIPT);
}

void zk_boss_pairs(const std::vector<std::pair<s16, s16>> &pairs) {
    std::vector<s16> words;
    for (auto [c, n] : pairs) {
        words.push_back(c);
        words.push_back(n);
    }
    be_words(ZK_BOSS_SCRIPT, words);
    mem_w32(gt_at(GT_ashenkeep_ptrs, 0), ZK_BOSS_SCRIPT);
}

void zk_bounce_tables(const std::vector<s16> &dirs,
                      const std::vector<std::pair<s16, s16>> &speeds) {
    be_words(ZK_BOSS_DIRS, dirs);
    std::vector<s16> words;
    for (auto [x, y] : speeds) {
        words.push_back(x);
        words.push_back(y);
    }
    be_words(ZK_BOSS_SPEEDS, words);
    mem_w32(gt_at(GT_fernhollow_ptrs, 1), ZK_BOSS_SPEEDS);
    mem_w32(gt_at(GT_fernhollow_ptrs, 2), ZK_BOSS_DIRS);
}

void zk_boss_arena(u16 level, u8 floor) {
    wk_map_fill(static_cast<u16>(floor << 8));
    wk_desc d;
    const u32 desc = wk_type(0, d); // drawn only
    for (u32 k = 0; k < 24; k++) {
        wk_obj o;
        o.type = 0;
        const bool arm = level == 8 && k >= 3 && k <= 18;
        o.x = static_cast<s32>(level == 8 && (k == 0 || arm) ? ZK_BOSS_BODY_X : 1152) << 16;
        o.y = static_cast<s32>(level == 8 && k == 0 ? ZK_BOSS_BODY_Y : arm ? 2080 : 1152) << 16;
        o.z = 0;
        const u32 s = wk_slot(k, o);
        mem_w32(s + 48, desc);
    }
    // A one-piece frame: always in range, one cell, tiles from the attribute base.
    const u16 head[8] = {0x7FFF, 0x7FFF, 0, 0, 0, 0xFFFF, 0, 0xFFFF};
    for (u32 i = 0; i < 8; i++) mem_w16(ZK_BOSS_FRAME + 2 * i, head[i]);
    mem_w32(ZK_BOSS_FRAME + 16, 4);
    mem_w16(ZK_BOSS_FRAME + 20, 0);
    for (u32 i = 0; i < 6; i++) mem_w8(ZK_BOSS_FRAME + 22 + i, 0);
    for (u32 k : BOSS_FRAME_PTRS) mem_w32(gt_at(GT_level_ptr_table, k), ZK_BOSS_FRAME);
    std::vector<s16> dirs;
    std::vector<std::pair<s16, s16>> speeds;
    for (s16 i = 0; i < 16; i++) {
        dirs.push_back(static_cast<s16>(4 * i));
        speeds.push_back({static_cast<s16>(i - 8), static_cast<s16>(5 - i)});
    }
    zk_bounce_tables(dirs, speeds);
    if (level == 3)
        zk_boss_words({3, -2});
    else
        zk_boss_pairs({{8, 100}, {-1, 4}});
    zk_dividers(1, GT_frame_dividers.count);
    zk_act(level, 0, 0);
}

void zk_boss_frame(u32 frame) {
    zk_divider(static_cast<u16>(frame % 2 == 0 ? 1 : 0), 1);
    zk_divider(static_cast<u16>(frame % 4 == 3 ? 0 : 1), 3);
    zk_divider(static_cast<u16>(frame % 10 == 9 ? 0 : 1), 7);
    G_Level_UpdatePerLevel();
}

namespace {

constexpr u8 ZONE1_FLOOR = 15, ZONE2_FLOOR = 37;
constexpr u8 PAD_JUMP = 0x20;
constexpr s32 PILOT_NEAR = 4, PILOT_STAND_NEAR = 34, PILOT_STAND_FAR = 40, PILOT_BACK = 80;
// Zone 1's claw rests 40 above the floor and counts a hit from 8 above its top; the kit's flat
// floor jumps 5.0 a frame (47 units at the top), so this arena's flat floor jumps 5.5 (57).
constexpr u16 ZONE1_JUMP = 0x5800;

void hero_on_floor(s16 x, s16 y) {
    const u32 p = GT_player_rec.addr;
    mem_w32(p + PLAYER_REC_X, static_cast<u32>(static_cast<u16>(x)) << 16);
    mem_w32(p + PLAYER_REC_Y, static_cast<u32>(static_cast<u16>(y)) << 16);
    const s16 z = level_floor_height(static_cast<u16>(x), static_cast<u16>(y));
    mem_w32(p + PLAYER_REC_Z, static_cast<u32>(static_cast<u16>(z)) << 16);
    mem_w16(p + PLAYER_REC_CELL,
            static_cast<u16>((((x & 0xFFE0) >> 4) + ((y & 0xFFE0) << 3)) & 0x7FFF));
    mem_w16(p + PLAYER_REC_GROUND, 1);
}

} // namespace

void zk_boss_fight(u16 level) {
    wk_playable();
    mem_fill(ZK_AREA, 0, ZK_AREA_END - ZK_AREA);
    // The layout's pointer routines repoint table-block longs the hero's update reads at the
    // real game's data; the hero keeps the kit's, the boss act gets its own.
    constexpr u32 BLOCK = 0x06089800u, BLOCK_END = 0x0608A400u;
    std::vector<u8> block(BLOCK_END - BLOCK);
    for (u32 a = BLOCK; a < BLOCK_END; a++) block[a - BLOCK] = mem_r8(a);
    zk_boss_arena(level, level == 3 ? ZONE1_FLOOR : ZONE2_FLOOR);
    std::vector<u32> own = {LEVEL_PTR_STRIP_A, LEVEL_PTR_STRIP_B, LEVEL_PTR_ZONE_ART,
                            LEVEL_PTR_ZONE_ART2};
    for (u32 k : BOSS_FRAME_PTRS) own.push_back(k);
    auto kept = [&](u32 a) {
        if (a >= GT_fernhollow_ptrs.addr && a < GT_fernhollow_ptrs.addr + 32) return true;
        if (a >= GT_ashenkeep_ptrs.addr && a < GT_ashenkeep_ptrs.addr + 84) return true;
        if (a >= GT_sprobj_template_ptrs.addr && a < GT_sprobj_template_ptrs.addr + 72) return true;
        for (u32 k : own)
            if (a >= gt_at(GT_level_ptr_table, k) && a < gt_at(GT_level_ptr_table, k) + 4)
                return true;
        return false;
    };
    for (u32 a = BLOCK; a < BLOCK_END; a++)
        if (!kept(a)) mem_w8(a, block[a - BLOCK]);
    if (level == 3) {
        mem_w16(WK_PLR_PUSH + 4, ZONE1_JUMP); // the flat record's jump word
        zk_boss_words({0, 1, 60, 2, 3, 4, -1, 10});
        hero_on_floor(1000, 1000);
    } else {
        zk_boss_pairs({{24, 20}, {8, 60}, {0, 100}, {4, 100}, {-1, 8}});
        hero_on_floor(ZK_BOSS_BODY_X, ZK_BOSS_BODY_Y - 200);
    }
}

u8 zk_boss_pilot(void) {
    const u32 p = GT_player_rec.addr, w = GT_level_work.addr;
    const bool zone1 = gv_rd(GV_level_index) == 3;
    const u32 body = gt_at(GT_obj_slot, 0);
    const s32 tx = zone1 ? mem_rs16(w + 0x00) : mem_rs16(body + 6);
    const s32 ty = zone1 ? mem_rs16(w + 0x04) : mem_rs16(body + 14);
    const s32 h = zone1 ? mem_rs16(w + 0x02) : mem_rs16(w + 14);
    const bool touchable = zone1 ? mem_r16(w + 0x38) == 0 : mem_r16(w + 56) == 0;
    const s32 dx = tx - mem_rs16(p + PLAYER_REC_X), dy = ty - mem_rs16(p + PLAYER_REC_Y);
    const s32 z = mem_rs16(p + PLAYER_REC_Z), r2 = dx * dx + dy * dy;
    const bool ground = mem_r16(p + PLAYER_REC_GROUND) != 0;
    const bool held = (gv_rd(GV_pad_byte) & PAD_JUMP) == 0;
    // Toward the boss (away with sign -1), one axis bit per direction.
    auto steer = [&](s32 sign) {
        u8 pad = 0xFF;
        const s32 near = sign > 0 ? PILOT_NEAR : -1; // away: every axis, even from the centre
        if (sign * dx > near) pad &= 0xF7;
        if (sign * dx < -near || (sign < 0 && dx == 0)) pad &= 0xFB;
        if (sign * dy > near) pad &= 0xFD;
        if (sign * dy < -near || (sign < 0 && dy == 0)) pad &= 0xFE;
        return pad;
    };
    if (!zone1) return touchable ? steer(1) : r2 < PILOT_BACK * PILOT_BACK ? steer(-1) : 0xFF;
    if (!touchable) return r2 < PILOT_BACK * PILOT_BACK ? steer(-1) : 0xFF;
    // Zone 1: stop just outside the claw's reach, jump straight up and close in from above.
    if (ground) {
        if (r2 > PILOT_STAND_FAR * PILOT_STAND_FAR) return steer(1);
        if (r2 < PILOT_STAND_NEAR * PILOT_STAND_NEAR) return steer(-1);
        if (mem_rs16(p + PLAYER_REC_SPEED) != 0 || held) return 0xFF;
        return static_cast<u8>(0xFF & ~PAD_JUMP);
    }
    const u8 pad = z >= h + 8 ? steer(1) : 0xFF;
    return mem_rs32(p + PLAYER_REC_VZ) < 0 && held ? static_cast<u8>(pad & ~PAD_JUMP) : pad;
}

// --- Zone 3 (Bumperdome) --------------------------------------------------------------------

namespace {
constexpr s16 ZK_BD_NO_CELL = 0x7FFE;
}

u32 zk_bd_words(u32 ptr, const std::vector<s16> &words) {
    const u32 at = zk_bd_table(ptr);
    for (size_t i = 0; i < words.size(); i++)
        mem_w16(at + 2 * static_cast<u32>(i), static_cast<u16>(words[i]));
    mem_w32(gt_at(GT_bumperdome_ptrs, ptr), at);
    return at;
}

u32 zk_bd_overlays(u32 ptr, const std::vector<zk_overlay> &entries) {
    std::vector<s16> w;
    for (const zk_overlay &e : entries) w.insert(w.end(), {e.x, e.y, e.state_off});
    return zk_bd_words(ptr, w);
}

u32 zk_bd_tube(u32 ptr, const zk_tube &t) {
    return zk_bd_words(ptr, {t.x1, t.y1, t.tx1, t.tz1, t.ty1, t.y2, t.x2, t.tx2, t.tz2, t.ty2});
}

void zk_bd_longs(void) {
    const std::vector<s16> none(30, ZK_BD_NO_CELL);
    for (u32 ptr : {2u, 6u, 9u}) zk_bd_words(ptr, none);
    const zk_tube far = {0x7000, 0x7000, 0, 0, 0, 0x7000, 0x7000, 0, 0, 0};
    for (u32 ptr : {1u, 8u}) zk_bd_tube(ptr, far);
    // Overlays far off the view, state word +0 of slot 79.
    const std::vector<zk_overlay> off(23, zk_overlay{0x7000, 0x7000, 79 * 52});
    for (u32 ptr : {4u, 11u}) zk_bd_overlays(ptr, off);
    wk_anim(gt_at(GT_bumperdome_ptrs, 0), std::vector<u16>(64, 0));
}

void zk_bd_cell(u16 cell, u8 h, u8 kind) {
    mem_w16(zk_cell_addr(cell), static_cast<u16>(h << 8 | kind));
}

void zk_bd_hero(u16 x, u16 y, s16 z, s16 floor_z, u16 ground) {
    mem_w32(GT_player_rec.addr + PLAYER_REC_X, static_cast<u32>(x) << 16);
    mem_w32(GT_player_rec.addr + PLAYER_REC_Y, static_cast<u32>(y) << 16);
    mem_w32(GT_player_rec.addr + PLAYER_REC_Z, static_cast<u32>(static_cast<u16>(z)) << 16);
    mem_w16(GT_player_rec.addr + PLAYER_REC_FLOOR_Z, static_cast<u16>(floor_z));
    mem_w16(GT_player_rec.addr + PLAYER_REC_CELL,
            static_cast<u16>(((y & 0xFFE0u) << 3) + ((x & 0xFFE0u) >> 4)));
    mem_w16(GT_player_rec.addr + PLAYER_REC_GROUND, ground);
}

std::vector<u16> zk_bd_cells(u16 level) {
    if (level == 15)
        return {0x7442, 0x7542, 0x7252, 0x7352, 0x7268, 0x7368,
                0x267C, 0x277C, 0x2864, 0x2964, 0x4E42, 0x4E44};
    if (level == 16)
        return {0x6880, 0x6980, 0x6698, 0x6798, 0x4EA8, 0x4EAA,
                0x47AC, 0x47AE, 0x6E7A, 0x6E7C, 0x33F6, 0x33F8};
    return {};
}

// --- Zone 2 (Ashenkeep) ----------------------------------------------------------------------
#include "game/world/world.h"

namespace {

constexpr u32 AK_STREAM_SLOT = 112, AK_SETUP_ART_SLOT = 176;

u32 ak_place(u32 ptr) {
    const u32 at = zk_ak_table(ptr);
    mem_w32(GT_ashenkeep_ptrs.addr + 4 * ptr, at);
    return at;
}

} // namespace

u32 zk_crumbles(u32 ptr, const std::vector<zk_crumble> &blocks) {
    const u32 at = ak_place(ptr);
    for (u32 i = 0; i < ZK_CRUMBLES; i++) {
        zk_crumble b;
        if (i < blocks.size()) {
            b = blocks[i];
        } else {
            b.test_x = b.test_y = 0xC000;
            b.cell = 0x7FFE;
        }
        const u32 e = at + ZK_CRUMBLE_BYTES * i;
        const u16 w[7] = {b.test_x, b.test_y, b.x, b.z, b.y, static_cast<u16>(b.cell), b.standing};
        for (u32 k = 0; k < 7; k++) mem_w16(e + 2 * k, w[k]);
    }
    return at;
}

u32 zk_pairs(u32 ptr, const std::vector<zk_pair> &pairs, bool end) {
    const u32 at = ak_place(ptr);
    mem_fill(at, 0, 0x400);
    for (u32 i = 0; i < pairs.size(); i++) {
        mem_w16(at + 6 * i, static_cast<u16>(pairs[i].a));
        mem_w16(at + 6 * i + 2, pairs[i].b);
        mem_w16(at + 6 * i + 4, static_cast<u16>(pairs[i].t));
    }
    if (end) mem_w16(at + 6 * static_cast<u32>(pairs.size()), 0xFFFF);
    return at;
}

u32 zk_flails(u32 ptr, const std::vector<zk_flail> &flails) {
    const u32 at = ak_place(ptr);
    for (u32 i = 0; i < 6; i++) {
        zk_flail f;
        if (i < flails.size())
            f = flails[i];
        else
            f.test_x = f.test_y = 0xC000;
        const u16 w[7] = {f.test_x, f.test_y, f.hub_x, f.hub_z, f.hub_y, f.step, f.second};
        for (u32 k = 0; k < 7; k++) mem_w16(at + 14 * i + 2 * k, w[k]);
    }
    return at;
}

u32 zk_fireballs(u32 ptr, const std::vector<zk_fireball> &points) {
    const u32 at = ak_place(ptr);
    for (u32 i = 0; i < 9; i++) {
        zk_fireball f;
        if (i < points.size())
            f = points[i];
        else
            f.x = f.y = 0xC000;
        const u16 w[4] = {f.x, f.y, f.z, f.attr};
        for (u32 k = 0; k < 4; k++) mem_w16(at + 8 * i + 2 * k, w[k]);
    }
    return at;
}

u32 zk_warps(u32 ptr, const std::vector<zk_warp> &cells) {
    const u32 at = ak_place(ptr);
    for (u32 i = 0; i < 4; i++) {
        zk_warp c;
        if (i < cells.size())
            c = cells[i];
        else
            c.trigger = 0x7FFE;
        const u32 e = at + 28 * i;
        mem_w16(e, c.trigger);
        mem_w32(e + 2, c.x);
        mem_w32(e + 6, c.z);
        mem_w32(e + 10, c.y);
        const u16 w[7] = {c.screen_x,    c.screen_y, c.cell,  c.depth,
                          c.facing_push, c.step_x,   c.step_y};
        for (u32 k = 0; k < 7; k++) mem_w16(e + 14 + 2 * k, w[k]);
    }
    return at;
}

void zk_ashenkeep_longs(void) {
    for (u32 ptr : {9u, 20u}) zk_crumbles(ptr, {});
    for (u32 ptr : {8u, 19u}) zk_pairs(ptr, {});
    for (u32 ptr : {4u, 13u}) zk_flails(ptr, {});
    for (u32 ptr : {2u, 11u}) zk_fireballs(ptr, {});
    zk_warps(6, {});
    wk_transfer_rec idle;
    idle.trigger = ZK_SPARE_SLOT * 52 + 38;
    idle.partner = ZK_SPARE_SLOT * 52 + 36;
    for (u32 i = 0; i < 4; i++)
        mem_w32(GT_ashenkeep_ptrs.addr + 4 * (15 + i), wk_transfer(idle, i));
    mem_w32(gt_at(GT_level_ptr_table, AK_STREAM_SLOT), ZK_STRIP_A);
    mem_w32(gt_at(GT_level_ptr_table, AK_SETUP_ART_SLOT), ZK_ART_A);
}

void zk_ashenkeep_act(u16 level, u16 section, u8 flags, u32 mode) {
    zk_prepare(level, section, flags);
    zk_ashenkeep_longs();
    if (mode == 1) {
        mem_w16(0x060979A6u, static_cast<u16>(level * 4));
        reg_set_l(0x060A8080u, GT_level_work.addr);
    }
    G_Level_InitPerLevel(mode);
}

void zk_camera_at(u16 x, u16 y) {
    wk_camera(x, y);
    mem_w16(GT_camera_rec.addr + 4, x);
    mem_w16(GT_camera_rec.addr + 6, y);
}

u64 zk_frame(void) {
    G_VInt_GameFrame();
    // What the object sprite building leaves in each slot it drew: the world projection again.
    for (u32 k = 0; k < GT_obj_slot.count; k++) {
        const u32 s = gt_at(GT_obj_slot, k);
        if (!(mem_r16(s + 18) & 0x8000)) continue;
        const s16 z = mem_rs16(s + 10);
        if (z < 0) mem_w16(s + 10, static_cast<u16>(-z));
        reg_set_l(0x060A809Cu, s);
        G_World_ToScreen();
    }
    G_Kor_FlushVDPQueue();
    return zk_hash();
}

// --- Zone 5: lava crust and airborne cell lists ---------------------------------------------
u32 zk_crust_list(u32 ptr, const std::vector<zk_crust> &records) {
    std::vector<u16> w;
    for (const zk_crust &r : records)
        for (s16 v : {r.view_x, r.view_y, r.x, r.z, r.y, static_cast<s16>(r.cell)})
            w.push_back(static_cast<u16>(v));
    return zk_table_words(gt_at(GT_zone5_table_ptrs, ptr), w);
}

u32 zk_air_list(u32 ptr, const std::vector<zk_air> &entries, int ended) {
    std::vector<u16> w;
    for (const zk_air &e : entries) {
        w.push_back(e.a);
        w.push_back(e.b);
        w.push_back(static_cast<u16>(e.height));
    }
    if (ended) w.push_back(0xFFFF);
    return zk_table_words(gt_at(GT_zone5_table_ptrs, ptr), w);
}

// --- Zone 5: pipes, vents, fountains, volleys, the schedule and the launchers --------------
namespace {

u32 ed_long(u32 ptr) {
    return gt_at(GT_zone5_table_ptrs, ptr);
}
void push_long(std::vector<u16> &w, s32 v) {
    w.push_back(static_cast<u16>(static_cast<u32>(v) >> 16));
    w.push_back(static_cast<u16>(v));
}

} // namespace

u32 zk_ed_pipes(u32 ptr, const std::vector<zk_pipe> &pipes) {
    std::vector<u16> w;
    for (const zk_pipe &p : pipes) {
        w.push_back(p.entrance);
        push_long(w, p.x);
        push_long(w, p.z);
        push_long(w, p.y);
        for (u16 v : {p.screen_x, p.screen_y, p.depth, p.cell, p.target_x, p.target_y, p.limit_x,
                      p.limit_y})
            w.push_back(v);
    }
    return zk_table_words(ed_long(ptr), w);
}

u32 zk_ed_vents(u32 ptr, const std::vector<zk_vent> &vents) {
    std::vector<u16> w;
    for (const zk_vent &v : vents)
        for (s16 x : {v.x, v.y, v.z, v.vx, v.vz, v.vy, v.phase, v.window})
            w.push_back(static_cast<u16>(x));
    return zk_table_words(ed_long(ptr), w);
}

u32 zk_ed_fountains(u32 ptr, const std::vector<zk_fountain> &fountains) {
    std::vector<u16> w;
    for (const zk_fountain &f : fountains)
        for (u16 x : {f.cam_x, f.span_x, f.cam_y, f.span_y, static_cast<u16>(f.x),
                      static_cast<u16>(f.z), static_cast<u16>(f.y)})
            w.push_back(x);
    return zk_table_words(ed_long(ptr), w);
}

u32 zk_ed_volleys(u32 ptr, const std::vector<zk_volley> &zones) {
    std::vector<u16> w;
    for (const zk_volley &z : zones) {
        for (u16 x : {z.x, z.span_x, z.y, z.span_y}) w.push_back(x);
        for (const zk_shot &s : z.shots)
            for (u16 x : {s.x, s.z, s.y, s.flips}) w.push_back(x);
    }
    return zk_table_words(ed_long(ptr), w);
}

u32 zk_ed_schedule(const std::vector<std::pair<u16, u16>> &entries) {
    std::vector<u16> w;
    for (u32 i = 0; i < 8; i++) {
        w.push_back(i < entries.size() ? entries[i].first : 0xFFFF);
        w.push_back(i < entries.size() ? entries[i].second : 0);
    }
    return zk_table_words(ed_long(30), w);
}

u32 zk_ed_transfer(u32 ptr, const wk_transfer_rec &r, u32 i) {
    const u32 at = wk_transfer(r, i);
    mem_w32(ed_long(ptr), at);
    return at;
}

void zk_ed_quiet(u16 level) {
    const bool act1 = level == 13;
    // Crust far off: view point (0x4000, 0x4000), a cell of the map's last row.
    std::vector<zk_crust> crust(act1 ? 42 : 27, zk_crust{0x4000, 0x4000, 0, 0, 20000, 0x7FFE});
    zk_crust_list(act1 ? 14 : 28, crust);
    zk_ed_pipes(act1 ? 5 : 26, std::vector<zk_pipe>(act1 ? 6 : 8, zk_pipe{0x7FFC}));
    zk_ed_vents(act1 ? 7 : 23, std::vector<zk_vent>(act1 ? 10 : 16, zk_vent{0x4000, 0x4000}));
    zk_ed_fountains(act1 ? 12 : 21,
                    std::vector<zk_fountain>(act1 ? 2 : 3, zk_fountain{0x4000, 0, 0x4000, 0}));
    zk_ed_volleys(act1 ? 10 : 19, std::vector<zk_volley>(5, zk_volley{0x4000, 0, 0x4000, 0}));
    zk_ed_schedule({});
    zk_air_list(act1 ? 9 : 25, {});
    wk_transfer_rec idle;
    idle.trigger = ZK_SPARE_SLOT * 52 + 38;
    idle.partner = ZK_SPARE_SLOT * 52 + 36;
    for (u32 i = 0; i < (act1 ? 4u : 2u); i++) zk_ed_transfer((act1 ? 1 : 17) + i, idle, i);
    mem_w32(gt_at(GT_sprobj_template_ptrs, 8), ZK_TEMPLATE);
    mem_w32(gt_at(GT_sprobj_template_ptrs, 11), ZK_TEMPLATE);
    if (!act1) zk_table_words(ed_long(16), std::vector<u16>(64, 0));
}

// --- Boss acts of zones 3 and 4 ---------------------------------------------------------------

namespace {
constexpr u32 BOSS34_FRAME_PTRS[] = {122, 142}; // level_ptr_table: ground and boss, ball
constexpr u32 BOMB_DESC_PTR = 74;               // level_ptr_table: the bomb's descriptor
constexpr u32 ZONE3_ART_PTR = 180;
} // namespace

u16 zk_chase_dir(u16 index) {
    // Octant middles from +Y toward +X: near the Y axis, off it, off the X axis, near it.
    const u16 major = (index & 4) ? ((index & 2) ? 448 : 320) : ((index & 2) ? 192 : 64);
    u16 d = major;
    if (index & 8) d = static_cast<u16>(1024 - d);
    if (index & 16) d = static_cast<u16>(2048 - d);
    return static_cast<u16>(d & 0x07FE);
}

void zk_boss_pairs4(const std::vector<std::pair<s16, s16>> &pairs) {
    std::vector<s16> words;
    for (auto [c, n] : pairs) {
        words.push_back(c);
        words.push_back(n);
    }
    be_words(ZK_BOSS_SCRIPT, words);
    mem_w32(GT_frostreach_ptrs.addr, ZK_BOSS_SCRIPT);
}

namespace {
void boss34_longs(u16 level) {
    for (u32 k : BOSS34_FRAME_PTRS) mem_w32(gt_at(GT_level_ptr_table, k), ZK_BOSS_FRAME);
    mem_w32(gt_at(GT_level_ptr_table, ZONE3_ART_PTR), ZK_ART_A);
    std::vector<s16> dirs;
    for (u16 i = 0; i < 16; i++)
        dirs.push_back(static_cast<s16>(zk_chase_dir(static_cast<u16>(2 * i))));
    be_words(ZK_CHASE_DIRS, dirs);
    mem_w32(GV_direction_table_ptr.addr, ZK_CHASE_DIRS);
    // Zone 4: chases of 1000 frames, offset 40 (where a stomp restarts) looping on itself.
    if (level == 11) {
        std::vector<std::pair<s16, s16>> pairs(11, {0, 1000});
        pairs.push_back({-1, 4});
        zk_boss_pairs4(pairs);
    }
    mem_w32(gt_at(GT_level_ptr_table, BOMB_DESC_PTR), mem_r32(gt_at(GT_obj_slot, 0) + 48));
}
} // namespace

void zk_boss_arena34(u16 level, u8 floor) {
    boss34_longs(level);
    zk_boss_arena(level, floor); // the map, the slots and the frame record
    // The layout's pointer routines may repoint the act's longs: set up again on the kit's.
    zk_prepare(level, 0, 0);
    boss34_longs(level);
    G_Level_InitPerLevel(0);
}

namespace {
constexpr u8 BOSS34_FLOOR3 = 12, BOSS34_FLOOR4 = 19; // zone 4's boss hovers 24 above
constexpr s32 PILOT34_JUMP_FROM = 70, PILOT34_CLEAR = 40, PILOT34_AWAY = 120, PILOT34_LOW = 24;
// Zone 4: the forecast's frames; a stomp counted from this far above the boss and this near its
// middle, a hurt this near it and from a little below its window; the arena's middle where the
// hero waits, his speeds (16.16 a frame) counted as standing and as a walk.
constexpr s32 PILOT4_HORIZON = 45, PILOT4_ABOVE = 10, PILOT4_OVER = 24, PILOT4_CLEAR = 40;
constexpr s32 PILOT4_MARGIN = 4;
constexpr s32 PILOT4_MIDDLE_X = 2048, PILOT4_MIDDLE_Y = 2048, PILOT4_MIDDLE_NEAR = 16;
constexpr s32 PILOT4_STILL = 0x8000, PILOT4_WALK = 0x10000;
} // namespace

void zk_boss_fight34(u16 level) {
    wk_playable();
    mem_fill(ZK_AREA, 0, ZK_AREA_END - ZK_AREA);
    // As zk_boss_fight: the hero keeps the kit's table-block longs, the boss act gets its own.
    constexpr u32 BLOCK = 0x06089800u, BLOCK_END = 0x0608A400u;
    std::vector<u8> block(BLOCK_END - BLOCK);
    for (u32 a = BLOCK; a < BLOCK_END; a++) block[a - BLOCK] = mem_r8(a);
    zk_boss_arena34(level, level == 11 ? BOSS34_FLOOR4 : BOSS34_FLOOR3);
    auto kept = [&](u32 a) {
        for (u32 k : BOSS34_FRAME_PTRS)
            if (a >= gt_at(GT_level_ptr_table, k) && a < gt_at(GT_level_ptr_table, k) + 4)
                return true;
        for (u32 k : {ZONE3_ART_PTR, BOMB_DESC_PTR})
            if (a >= gt_at(GT_level_ptr_table, k) && a < gt_at(GT_level_ptr_table, k) + 4)
                return true;
        if (a >= GV_direction_table_ptr.addr && a < GV_direction_table_ptr.addr + 4) return true;
        return a >= GT_frostreach_ptrs.addr && a < GT_frostreach_ptrs.addr + 4;
    };
    for (u32 a = BLOCK; a < BLOCK_END; a++)
        if (!kept(a)) mem_w8(a, block[a - BLOCK]);
    hero_on_floor(1600, 2150);
}

namespace {

// The pad (active low) toward the point dx, dy away (sign 1; near: the dead zone per axis) or
// away from it (sign -1: every axis, even from the centre).
u8 pilot34_steer(s32 dx, s32 dy, s32 sign, s32 near) {
    u8 pad = 0xFF;
    if (sign < 0) near = -1;
    if (sign * dx > near) pad &= 0xF7;
    if (sign * dx < -near || (sign < 0 && dx == 0)) pad &= 0xFB;
    if (sign * dy > near) pad &= 0xFD;
    if (sign * dy < -near || (sign < 0 && dy == 0)) pad &= 0xFE;
    return pad;
}

// The jump held while rising.
u8 pilot34_hold(u8 pad) {
    const bool held = (gv_rd(GV_pad_byte) & PAD_JUMP) == 0;
    return mem_rs32(GT_player_rec.addr + PLAYER_REC_VZ) < 0 && held
               ? static_cast<u8>(pad & ~PAD_JUMP)
               : pad;
}

// A new jump press: released first when still held from the last one.
u8 pilot34_jump(u8 pad) {
    return (gv_rd(GV_pad_byte) & PAD_JUMP) == 0 ? pad : static_cast<u8>(pad & ~PAD_JUMP);
}

// Zone 3: toward the boss while it can be stomped and hovers low enough, jumping from just
// outside its reach and steering in over it while above its height; away from it otherwise.
u8 pilot_zone3(void) {
    const u32 p = GT_player_rec.addr, w = GT_level_work.addr;
    const s32 dx = mem_rs16(w + 0) - mem_rs16(p + PLAYER_REC_X);
    const s32 dy = mem_rs16(w + 6) - mem_rs16(p + PLAYER_REC_Y);
    const s32 r2 = dx * dx + dy * dy, z = mem_rs16(p + PLAYER_REC_Z), h = mem_rs16(w + 4);
    const s32 floor =
        level_floor_height(static_cast<u16>(mem_r16(w + 0)), static_cast<u16>(mem_r16(w + 6)));
    const bool ground = mem_r16(p + PLAYER_REC_GROUND) != 0;
    const u8 toward = pilot34_steer(dx, dy, 1, PILOT_NEAR), away = pilot34_steer(dx, dy, -1, 0);
    const bool open = mem_r16(w + 56) == 0 && mem_r16(w + 62) == 0 && h - floor <= PILOT34_LOW;
    if (ground) {
        if (!open) return r2 < PILOT34_AWAY * PILOT34_AWAY ? away : 0xFF;
        if (r2 > PILOT34_JUMP_FROM * PILOT34_JUMP_FROM) return toward;
        return pilot34_jump(toward);
    }
    // In the air: in over the boss once above it in a jump, else clear of its side (a bounce
    // off it is no jump: coming down on it again would hurt).
    const bool jumping = mem_r16(p + PLAYER_REC_ACTION) == 1;
    u8 pad = 0xFF;
    if (open && jumping && z >= h + 8)
        pad = toward;
    else if (!open || !jumping || r2 < PILOT34_CLEAR * PILOT34_CLEAR)
        pad = away;
    return pilot34_hold(pad);
}

// The direction table's byte offset for the hero at (px, py) from the boss: the half-planes
// (16 for px < 0, 8 for py < 0), then the octant's part from the two magnitudes.
u16 pilot4_index(s32 px, s32 py) {
    const s32 ax = px < 0 ? -px : px, ay = py < 0 ? -py : py;
    const u16 part = ax > ay ? (ay < (ax >> 1) ? 6 : 4) : ((ay >> 1) < ax ? 2 : 0);
    return static_cast<u16>((px < 0 ? 16 : 0) + (py < 0 ? 8 : 0) + part);
}

// The hero's height above the floor in a held jump, frame by frame.
// The hero's height k + 1 frames into a jump off flat floor, from the flat record's jump word
// of the slope-push table (4.12) and gravity a quarter unit a frame; 0 once he is down (the
// kit's 5.0 rises 4, 9, 13, ... to 47 and lands on the 39th frame).
s32 pilot4_jump(s32 k) {
    const s32 v0 = static_cast<s32>(mem_rs16(gv_rd(GV_slope_push_ptr) + 4)) << 4;
    const s32 n = k + 1;
    const s32 z = (v0 * n - 0x2000 * n * (n + 1)) >> 16;
    return z > 0 ? z : 0;
}

// What meets the hero first over the next frames if he jumps now or stands: 1 a stomp, -1 a
// hurt, 0 neither. Both move on as now: the hero at his velocity, the boss by the chase rule
// (its direction turned toward the hero's octant at its speed), its height a unit a frame
// toward its target and its flash running out; a stomp counted only well inside the boss's
// circle, a hurt already a little outside it.
s32 pilot4_outcome(bool jump) {
    const u32 p = GT_player_rec.addr, w = GT_level_work.addr;
    const u32 sine = mem_r32(GV_sine_table_ptr.addr), dirs = mem_r32(GV_direction_table_ptr.addr);
    u32 hx = mem_r32(p + PLAYER_REC_X), hy = mem_r32(p + PLAYER_REC_Y);
    u32 bx = mem_r32(w + 0), by = mem_r32(w + 6);
    u16 dir = mem_r16(w + 44);
    const s16 speed = mem_rs16(w + 46), target = mem_rs16(w + 26), flash = mem_rs16(w + 56);
    const s32 ground = mem_rs16(p + PLAYER_REC_Z);
    s32 h = mem_rs16(w + 4);
    for (s32 k = 0; k < PILOT4_HORIZON; k++) {
        hx += mem_r32(p + PLAYER_REC_VX);
        hy += mem_r32(p + PLAYER_REC_VY);
        const s32 px = static_cast<s16>((hx >> 16) - (bx >> 16));
        const s32 py = static_cast<s16>((hy >> 16) - (by >> 16));
        const u16 to = mem_r16(dirs + pilot4_index(px, py));
        if (dir != to) {
            const u16 delta = static_cast<u16>((dir - to) & 0x07FEu);
            const u16 turn = static_cast<u16>(4 * speed);
            dir = static_cast<u16>((delta > 1024 ? dir + turn : dir - turn) & 0x07FEu);
        }
        bx += static_cast<u32>(speed * mem_rs16(sine + dir));
        by += static_cast<u32>(speed * mem_rs16(sine + dir + 512u));
        h += h < target ? 1 : h > target ? -1 : 0;
        if (k + 1 < flash) continue;
        const s32 ex = static_cast<s16>((hx >> 16) - (bx >> 16));
        const s32 ey = static_cast<s16>((hy >> 16) - (by >> 16));
        const s32 d2 = ex * ex + ey * ey;
        // In the air from the jump to the frame he lands on.
        const bool up = jump && (k == 0 || pilot4_jump(k - 1) > 0);
        const s32 z = ground + (up ? pilot4_jump(k) : 0);
        if (up && z >= h + PILOT4_ABOVE && z <= h + 64 && d2 <= PILOT4_OVER * PILOT4_OVER) return 1;
        if (z < h + PILOT4_ABOVE && z >= h - 32 - PILOT4_MARGIN &&
            d2 <= PILOT4_CLEAR * PILOT4_CLEAR)
            return -1;
    }
    return 0;
}

// Zone 4: the boss hovers so low that it hurts the hero on the floor, and it chases him: it
// passes over where he stands again and again. He waits standing in the arena's middle (far
// from the edges that turn the boss) and jumps when the forecast has the boss meet him above it,
// or when standing it would meet him and a jump meets nothing. In the air he lets go of the
// stick, so his path is the forecast's.
u8 pilot_zone4(void) {
    const u32 p = GT_player_rec.addr, w = GT_level_work.addr;
    auto slow = [&](u32 off, s32 most) {
        const s32 v = mem_rs32(p + off);
        return v > -most && v < most;
    };
    const bool walk = slow(PLAYER_REC_VX, PILOT4_WALK) && slow(PLAYER_REC_VY, PILOT4_WALK);
    const u8 middle =
        !walk ? 0xFF
              : pilot34_steer(PILOT4_MIDDLE_X - mem_rs16(p + PLAYER_REC_X),
                              PILOT4_MIDDLE_Y - mem_rs16(p + PLAYER_REC_Y), 1, PILOT4_MIDDLE_NEAR);
    if (mem_r16(p + PLAYER_REC_GROUND) == 0) return pilot34_hold(0xFF);
    if (mem_r16(w + 62) != 0) return middle;
    const bool still = slow(PLAYER_REC_VX, PILOT4_STILL) && slow(PLAYER_REC_VY, PILOT4_STILL);
    const s32 jump = pilot4_outcome(true), stand = pilot4_outcome(false);
    if (still && (jump > 0 || (stand < 0 && jump == 0))) return pilot34_jump(0xFF);
    return stand == 0 ? middle : 0xFF;
}

} // namespace

u8 zk_boss_pilot34(void) {
    return gv_rd(GV_level_index) == 11 ? pilot_zone4() : pilot_zone3();
}

std::vector<u64> zk_boss_placed_fight(u16 level, u8 floor, u32 *frames, u32 *stomps) {
    zk_reset();
    zk_boss_arena34(level, floor);
    const u32 w = GT_level_work.addr;
    const s16 ground = static_cast<s16>(8 * floor);
    zk_place(1200, ground, 1200, 1);
    std::vector<u64> hashes;
    u32 f = 0;
    *stomps = 0;
    for (; f < 8000 && gv_rd(GV_act_done) == 0; f++) {
        const s16 hits = mem_rs16(w + 60);
        if (mem_r16(w + 56) == 0 && mem_r16(w + 62) == 0 && f % 50 == 49) {
            mem_w16(GT_player_rec.addr + PLAYER_REC_HURT, 0);
            zk_stomp(mem_rs16(w + 0), static_cast<s16>(mem_rs16(w + 4) + 10), mem_rs16(w + 6));
        } else {
            zk_place(1200, ground, 1200, 1);
        }
        gv_wr(GV_extra_sprites_len, 0); // as the frame step's sprite building leaves it
        zk_boss_frame(f);
        if (mem_rs16(w + 60) < hits) (*stomps)++;
        hashes.push_back(zk_hash());
    }
    *frames = f;
    return hashes;
}

// --- Zone 4 (Frostreach): snow, pair and indoor tables, the acts through the dispatch --------
u32 zk_fr_snow(u32 ptr, const std::vector<zk_snow> &blocks) {
    const u32 at = zk_fr_table(ptr);
    mem_w32(gt_at(GT_frostreach_ptrs, ptr), at);
    for (u32 i = 0; i < 27; i++) {
        zk_snow b;
        if (i < blocks.size())
            b = blocks[i];
        else {
            b.test_x = b.test_y = 0xC000;
            b.cell = ZK_FR_PADDING_CELL;
        }
        const u16 w[6] = {b.test_x, b.test_y, b.x, b.z, b.y, static_cast<u16>(b.cell)};
        for (u32 k = 0; k < 6; k++) mem_w16(at + 12 * i + 2 * k, w[k]);
    }
    return at;
}

u32 zk_fr_words(u32 ptr, const std::vector<u16> &words) {
    const u32 at = zk_fr_table(ptr);
    mem_w32(gt_at(GT_frostreach_ptrs, ptr), at);
    mem_fill(at, 0, 0x200);
    for (u32 i = 0; i < words.size() && i < 0x100; i++) mem_w16(at + 2 * i, words[i]);
    return at;
}

void zk_fr_longs(void) {
    for (u32 ptr : {14u, 28u}) zk_fr_snow(ptr, {});
    for (u32 ptr : {9u, 23u}) zk_fr_words(ptr, {0xFFFF});
    for (u32 ptr : {10u, 12u, 24u, 26u}) zk_fr_words(ptr, std::vector<u16>(40, 0x7FFC));
    mem_w32(gt_at(GT_level_ptr_table, 177), ZK_ART_A);
    mem_w32(gt_at(GT_level_ptr_table, 114), ZK_ART_A);
    mem_w32(gt_at(GT_level_ptr_table, 115), ZK_ART_B);
    for (u32 ptr : {7u, 20u, 22u}) zk_fr_launch(ptr, {});
    wk_transfer_rec idle;
    idle.trigger = ZK_SPARE_SLOT * 52 + 38;
    idle.partner = ZK_SPARE_SLOT * 52 + 36;
    for (u32 i = 0; i < 4; i++) mem_w32(gt_at(GT_frostreach_ptrs, 3 + i), wk_transfer(idle, i));
    for (u32 i = 0; i < 4; i++)
        mem_w32(gt_at(GT_frostreach_ptrs, 16 + i), wk_transfer(idle, 4 + i));
}

void zk_fr_act(u16 level, u16 section, u8 flags, u32 mode) {
    zk_prepare(level, section, flags);
    zk_fr_longs();
    if (mode == 1) {
        mem_w16(0x060979A6u, static_cast<u16>(level * 4));
        reg_set_l(0x060A8080u, GT_level_work.addr);
    }
    G_Level_InitPerLevel(mode);
}

u32 zk_fr_launch(u32 ptr, const std::vector<zk_launch> &points) {
    std::vector<u16> w;
    for (u32 i = 0; i < 7; i++) {
        zk_launch p{0xC000, 0xC000, 0, 0};
        if (i < points.size()) p = points[i];
        for (u16 v : {p.x, p.y, p.z, p.attr}) w.push_back(v);
    }
    return zk_fr_words(ptr, w);
}

// --- Zone 6 (Cogworks): its act tables and kit routes ---------------------------------------
namespace {

// The kit's path block: an offset word per route (route - 2 indexes it), then the lists.
constexpr u32 CW_PATH_INDEX_WORDS = 64;
constexpr u16 CW_PATH_END = 0x0080;
u32 s_cw_path_next;

} // namespace

void zk_cw_routes(u32 long_addr, const std::vector<zk_cw_route> &routes, u32 count) {
    std::vector<u16> w;
    for (const zk_cw_route &r : routes)
        for (u16 v : {r.cell, r.x, r.y, r.route, static_cast<u16>(r.emit_x), r.emit_y})
            w.push_back(v);
    while (w.size() < 6 * count) w.push_back(0xFFFE);
    zk_table_words(long_addr, w);
}

void zk_cw_pops(u32 long_addr, const std::vector<std::array<u16, 3>> &entries) {
    std::vector<u16> w;
    for (const auto &e : entries) w.insert(w.end(), e.begin(), e.end());
    w.push_back(0xFFFF);
    zk_table_words(long_addr, w);
}

void zk_cw_cells(u32 long_addr, const std::vector<u16> &cells, bool ended) {
    std::vector<u16> w = cells;
    if (ended) w.push_back(0);
    zk_table_words(long_addr, w);
}

void zk_cw_bounce(const std::vector<std::pair<u16, u16>> &corners) {
    std::vector<u16> w;
    for (auto [x, y] : corners) {
        w.push_back(x);
        w.push_back(y);
    }
    while (w.size() < 8) w.insert(w.end(), {0x7F00, 0x7F00});
    zk_table_words(ZK_CW_BOUNCE, w);
}

void zk_cw_tables(void) {
    zk_cw_cells(ZK_CW_PUSH_Y, {}, true);
    zk_cw_cells(ZK_CW_PUSH_X, {}, true);
    zk_cw_routes(ZK_CW_ROUTES_1, {}, 10);
    zk_cw_routes(ZK_CW_ROUTES_2, {}, 6);
    zk_cw_pops(ZK_CW_POP_1, {});
    zk_cw_pops(ZK_CW_POP_2, {});
    zk_cw_cells(ZK_CW_MARKERS, std::vector<u16>(8, 0xFFFE), false);
    zk_cw_bounce({});
    zk_table_words(ZK_CW_EMITTER, std::vector<u16>(24, 0));
    mem_fill(WK_PLR_PATHS, 0, 2 * CW_PATH_INDEX_WORDS);
    s_cw_path_next = 2 * CW_PATH_INDEX_WORDS;
}

void zk_cw_path(u16 route, u16 frames, s16 dx, s16 dy) {
    const u32 block = WK_PLR_PATHS, list = s_cw_path_next, steps = list + 8;
    mem_w16(block + static_cast<u32>((route - 2) & 0x7FFF), static_cast<u16>(list));
    // One segment of frames frames over a one-step loop, then the end.
    mem_w16(block + list + 0, static_cast<u16>(steps));
    mem_w16(block + list + 2, frames & 0xFFu);
    mem_w16(block + list + 4, CW_PATH_END);
    mem_w16(block + list + 6, 0);
    mem_w16(block + steps + 0, static_cast<u16>(dx));
    mem_w16(block + steps + 2, 0);
    mem_w16(block + steps + 4, static_cast<u16>(dy));
    mem_w16(block + steps + 6, CW_PATH_END);
    mem_w16(block + steps + 8, 6);
    s_cw_path_next = steps + 12;
}

// --- The final stage --------------------------------------------------------------------------
namespace {
// The shot of the kit's guns: 8 ahead along X and 2.0 a frame that way (the table's speeds are
// sixteenths of the shot's 16.16 speed), for each of the four frames the descriptors hold.
constexpr u16 LB_SHOT[4] = {8, 0, 0x2000, 0};
constexpr u8 LB_ANIM_RELOAD = 8; // an animation step every eighth frame
constexpr u32 LB_FRAMES = 4;     // frames 0, 4, 8 and 12: the spark balls show +36's frame
constexpr u16 LB_KEEP_ALL = 0xFFFF;
constexpr u16 LB_SHOT_KIND = 5;  // flags 0, the kind of a shot that harms the hero
constexpr u16 LB_SHOT_LIFE = 60; // frames

// A loop of frame 0 over the positions 0 to top, then back to position 2: room for every
// animation state the scripts set, up to top.
std::vector<u16> lastbout_loop(u16 top) {
    std::vector<u16> w(top / 2u + 1u, 0);
    w.push_back(0x8000);
    w.push_back(top);
    return w;
}
} // namespace

u16 zk_lastbout_slot_type(u32 k) {
    if (k <= 5) return ZK_LB_FLOOR_PAD;
    if (k == 7 || (k >= 20 && k <= 24)) return ZK_LB_SPARK_BALL;
    if (k == 8 || k == 9) return ZK_LB_PYLON;
    if (k == 10 || k == 29) return ZK_LB_GUN;
    if (k == 6 || (k >= 11 && k <= 19)) return ZK_LB_GANTRY;
    return 0;
}

void zk_lastbout_arena(u8 floor) {
    wk_map_fill(static_cast<u16>(floor << 8));
    for (const auto &gate : ZK_LASTBOUT_GATES)
        for (u16 cell : gate) mem_w16(zk_cell_addr(cell), ZK_LASTBOUT_GATE_CLOSED);
    wk_desc d;
    d.frames.assign(LB_FRAMES, wk_frame{});
    // The arena is one room: its objects stay active wherever the camera is (the boss's parts
    // work high above the floor, far from the hero's view).
    d.keep_x = d.keep_y = LB_KEEP_ALL;
    u32 descs[512] = {};
    for (u32 k = 0; k < 30; k++) {
        const u16 type = zk_lastbout_slot_type(k);
        if (descs[type] == 0) descs[type] = wk_type(type, d);
        wk_obj o;
        o.type = type;
        // The idle bombs wait parked.
        o.x = static_cast<s32>(k >= 20 && k <= 24 ? 16 : 1152) << 16;
        o.y = static_cast<s32>(1152) << 16;
        o.reload = LB_ANIM_RELOAD;
        o.timer = LB_ANIM_RELOAD;
        const u32 s = wk_slot(k, o);
        mem_w32(s + 48, descs[type]);
    }
    // Hands' states reach 58, the guns' 34, the pads' 6; body and chain keep 0.
    zk_table_words(ZK_LB_PYLON_ANIM, lastbout_loop(58));
    zk_table_words(ZK_LB_GANTRY_ANIM, lastbout_loop(6));
    zk_table_words(ZK_LB_FLOOR_PAD_ANIM, lastbout_loop(8));
    zk_table_words(ZK_LB_GUN_ANIM, lastbout_loop(34));
    std::vector<u16> shots;
    for (u32 f = 0; f < LB_FRAMES; f++)
        shots.insert(shots.end(), std::begin(LB_SHOT), std::end(LB_SHOT));
    zk_table_words(ZK_LB_GUN_SHOTS, shots);
    // The guns' shot: a sprite object of the harmful shot kind that lives a second.
    zk_table_words(ZK_LB_GUN_SHOT_TEMPLATE, {0, 0, 0, 0, 0, LB_SHOT_KIND, LB_SHOT_LIFE, 0, 0});
    mem_w16(GT_camera_rec.addr, static_cast<u16>(ZK_LASTBOUT_CAMERA_X));
    mem_w16(GT_camera_rec.addr + 2, static_cast<u16>(ZK_LASTBOUT_CAMERA_Y));
    zk_dividers(1, GT_frame_dividers.count);
    zk_act(ZK_LASTBOUT, 0, 0);
    for (u32 k = 25; k <= 28; k++) mem_w16(gt_at(GT_obj_slot, k), 0xFFFF);
}

void zk_lastbout_frame(u32 frame) {
    zk_divider(static_cast<u16>(frame % 5 == 4 ? 0 : 1), 4);
    zk_boss_frame(frame);
}

// --- Test accessors shared by the zone tests --------------------------------------------------
#include <gtest/gtest.h>

u32 zk_slot(u32 k, u32 f) {
    return gt_at(GT_obj_slot, k) + f;
}

u16 zk_lw(u32 off) {
    return mem_r16(GT_level_work.addr + off);
}

s16 zk_lws(u32 off) {
    return mem_rs16(GT_level_work.addr + off);
}

void zk_lw_set(u32 off, u16 v) {
    mem_w16(GT_level_work.addr + off, v);
}

u16 zk_sound(void) {
    return mem_r16(gt_at(GT_sound_request, 0));
}

std::vector<s16> zk_changes(void) {
    std::vector<s16> v;
    for (u32 i = 0; i < gv_rd(GV_height_change_len) / 2u; i++)
        v.push_back(mem_rs16(gt_at(GT_height_change_list, i)));
    return v;
}

void zk_hero_xyz(s16 x, s16 y, s16 z) {
    mem_w32(GT_player_rec.addr + PLAYER_REC_X, static_cast<u32>(static_cast<u16>(x)) << 16);
    mem_w32(GT_player_rec.addr + PLAYER_REC_Y, static_cast<u32>(static_cast<u16>(y)) << 16);
    mem_w32(GT_player_rec.addr + PLAYER_REC_Z, static_cast<u32>(static_cast<u16>(z)) << 16);
}

void zk_hero_still(void) {
    mem_w32(GT_player_rec.addr + PLAYER_REC_VX, 0);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VY, 0);
    mem_w32(GT_player_rec.addr + PLAYER_REC_VZ, 0);
    mem_w16(GT_player_rec.addr + PLAYER_REC_SPEED, 0);
}

void zk_rest_at(s16 x, s16 z, s16 y) {
    zk_place(x, z, y, 1);
    zk_hero_still();
}

void zk_camera_over(s32 x, s32 y, s32 z) {
    mem_w16(GT_camera_rec.addr, static_cast<u16>(x - y + 4096 - 160));
    mem_w16(GT_camera_rec.addr + 2, static_cast<u16>((x + y) / 2 - z - 124));
}

void zk_camera_free(void) {
    mem_w16(gt_at(GT_camera_limits, 0), 8);
    mem_w16(gt_at(GT_camera_limits, 1), 8);
    mem_w16(gt_at(GT_camera_bounds, 0), 0);
    mem_w16(gt_at(GT_camera_bounds, 1), 0);
    mem_w16(gt_at(GT_camera_bounds, 2), 0x7FFF);
    mem_w16(gt_at(GT_camera_bounds, 3), 0x7FFF);
}

void zk_divider(u16 v, u32 d) {
    mem_w16(gt_at(GT_frame_dividers, d), v);
}

void zk_dividers(u16 v, u32 count) {
    for (u32 d = 0; d < count; d++) zk_divider(v, d);
}

s16 zk_cell_x(u16 cell) {
    return static_cast<s16>((cell & 0xFF) / 2 * 32 + 16);
}

s16 zk_cell_y(u16 cell) {
    return static_cast<s16>((cell >> 8) * 32 + 16);
}

u32 zk_warnings(const std::string &err) {
    u32 n = 0;
    for (size_t at = err.find("warning:"); at != std::string::npos;
         at = err.find("warning:", at + 1))
        n++;
    return n;
}

bool zk_scratch(u32 a) {
    if (a >= 0x06097990u && a < 0x060979A8u) return true;
    if (a >= 0x060A8070u && a < 0x060A8100u) return true;
    const u32 top = gv_rd(GV_game_stack_top);
    return a < top && a + 0x400 >= top;
}

std::vector<u8> zk_ram(void) {
    std::vector<u8> v(ZK_RAM_END - ZK_RAM);
    for (u32 a = ZK_RAM; a < ZK_RAM_END; a++) v[a - ZK_RAM] = mem_r8(a);
    return v;
}

void zk_expect_ram(const std::vector<u8> &before, const std::map<u32, u16> &want, bool want_first) {
    std::map<u32, u8> bytes;
    for (auto [a, v] : want) {
        bytes[a] = static_cast<u8>(v >> 8);
        bytes[a + 1] = static_cast<u8>(v);
    }
    const u32 work = GT_level_work.addr;
    for (u32 a = ZK_RAM; a < ZK_RAM_END; a++) {
        if (zk_scratch(a)) continue;
        const u8 now = mem_r8(a);
        const auto it = bytes.find(a);
        const bool in_work = a >= work && a < work + GT_level_work.size;
        if (it != bytes.end() && (want_first || !in_work)) {
            EXPECT_EQ(now, it->second) << std::hex << "at 0x" << a;
        } else if (in_work) {
            EXPECT_EQ(now, 0) << std::hex << "level_work byte 0x" << (a - work); // cleared
        } else {
            EXPECT_EQ(now, before[a - ZK_RAM]) << std::hex << "at 0x" << a;
        }
    }
}

// --- Zone 5 boss (Emberdeep): the rock's spot table -------------------------------------------
std::vector<zk_ed_spot> zk_ed_spots_default(void) {
    std::vector<zk_ed_spot> s;
    for (u16 i = 0; i < 8; i++)
        s.push_back({static_cast<u16>(52 * (30 + i)), static_cast<s16>(1900 + 20 * i), 80,
                     static_cast<s16>(2200 - 10 * i)});
    return s;
}

u32 zk_ed_spots(const std::vector<zk_ed_spot> &spots) {
    std::vector<u16> w;
    for (const zk_ed_spot &s : spots)
        for (s16 v : {static_cast<s16>(s.off), s.x, s.z, s.y}) w.push_back(static_cast<u16>(v));
    return zk_table_words(gt_at(GT_zone5_table_ptrs, 0), w);
}

// --- The final stage's steps 4 to 8: the hands' frame record, the drop table -----------------
namespace {
void put_be16(std::vector<u8> &b, u16 v) {
    b.push_back(static_cast<u8>(v >> 8));
    b.push_back(static_cast<u8>(v));
}
void put_be32(std::vector<u8> &b, u32 v) {
    put_be16(b, static_cast<u16>(v >> 16));
    put_be16(b, static_cast<u16>(v));
}
void frame_list(std::vector<u8> &b, u32 pieces) {
    put_be16(b, static_cast<u16>(pieces - 1));
    for (u32 i = 0; i < pieces; i++) {
        const u8 piece[6] = {0, 0, 0, 0, 0, 1}; // no steps, one cell, the next tile
        b.insert(b.end(), piece, piece + 6);
    }
}
} // namespace

std::vector<u8> zk_lastbout_hand_frame(u32 pieces_b, u32 pieces_a) {
    std::vector<u8> b;
    for (u16 w : {0x7FFF, 0x7FFF, 0, 0, 0, 0xFFFF, 0, 0xFFFF}) put_be16(b, static_cast<u16>(w));
    // The list table: a long per selector, each the list's offset from the table.
    put_be32(b, 8);
    put_be32(b, 8 + 2 + 6 * pieces_b);
    frame_list(b, pieces_b);
    frame_list(b, pieces_a);
    return b;
}

std::vector<u8> zk_lastbout_drop_bytes(const std::vector<zk_drop> &drops) {
    std::vector<u8> b;
    for (u32 i = 0; i < 5; i++) {
        const zk_drop d = i < drops.size() ? drops[i] : zk_drop{0xFFFF, 0, 0, 20 * 52};
        put_be16(b, d.t);
        put_be16(b, static_cast<u16>(d.dx));
        put_be16(b, static_cast<u16>(d.dy));
        put_be16(b, d.slot_off);
    }
    return b;
}

void zk_lastbout_late(const std::vector<zk_drop> &drops) {
    const std::vector<u8> frame =
        zk_lastbout_hand_frame(ZK_LASTBOUT_HAND_B_PIECES, ZK_LASTBOUT_HAND_A_PIECES);
    mem_write(ZK_LASTBOUT_HANDS, frame.data(), static_cast<u32>(frame.size()));
    mem_w32(gt_at(GT_level_ptr_table, 149), ZK_LASTBOUT_HANDS);
    const std::vector<u8> table = zk_lastbout_drop_bytes(drops);
    mem_write(ZK_LASTBOUT_DROPS, table.data(), static_cast<u32>(table.size()));
    gv_wr(GV_lastbout_drop_table_ptr, ZK_LASTBOUT_DROPS);
}

int zk_write_lastbout_disc(const std::string &dir) {
    s_disc_acts.clear();
    return zk_lastbout_disc_add(dir) && zk_disc_finish(dir) ? 1 : 0;
}

void zk_lastbout_step_arena(u16 state, s16 x, s16 z, s16 y, s16 hero_x, s16 hero_y,
                            const std::vector<zk_drop> &drops) {
    zk_reset();
    zk_lastbout_arena(4);
    zk_lastbout_late(drops);
    const u32 lw = GT_level_work.addr;
    mem_w16(lw + 32, state);
    mem_w16(lw + 8, static_cast<u16>(x));
    mem_w16(lw + 12, static_cast<u16>(z));
    mem_w16(lw + 16, static_cast<u16>(y));
    zk_place(hero_x, 32, hero_y, 1);
    reg_set_l(0x060A8070u, GT_player_rec.addr);
}

void zk_lastbout_step_frame(u32 &frame) {
    mem_w16(gt_at(GT_sound_request, 0), 0);
    zk_lastbout_frame(frame++);
}

u32 zk_lastbout_run_phase(u16 p, u32 &frame, u32 limit) {
    u32 n = 0;
    while (zk_lw(26) == p && n < limit) {
        zk_lastbout_step_frame(frame);
        n++;
    }
    return n;
}

s16 zk_lastbout_sine(u32 off) {
    return static_cast<s16>(mem_rs16(gv_rd(GV_sine_table_ptr) + off) >> 6);
}

void zk_lastbout_disc_image(bool fresh) {
    if (fresh) zk_reset();
    zk_lastbout_arena(4);
    zk_lastbout_late({{600, 8, -40, 20 * 52}, {640, -20, 30, 21 * 52}});
    mem_w32(gt_at(GT_sprobj_template_ptrs, 16), ZK_TEMPLATE);
}

int zk_lastbout_disc_folder(const std::string &dir) {
    zk_lastbout_disc_image();
    return zk_write_lastbout_disc(dir);
}

// --- Cogworks boss act (zone 6) ----------------------------------------------------------------
void zk_cw_boss_arena(u8 floor) {
    zk_boss_arena(ZK_CW_BOSS, floor);
    mem_w32(ZK_CW_BOSS_FRAME_LONG, ZK_BOSS_FRAME);
    zk_table_words(ZK_CW_POP_BOSS, {ZK_CW_POP_CELLS[0], ZK_CW_POP_CELLS[1], 0, ZK_CW_POP_CELLS[2],
                                    ZK_CW_POP_CELLS[3], 0});
    for (u32 k = 1; k <= 4; k++) mem_w16(gt_at(GT_obj_slot, k), 0xFFFF);
    for (u32 k = 0; k < 6; k++) {
        const u32 s = gt_at(GT_obj_slot, 8 + k);
        mem_w16(s + 0, 0xFFFF);
        mem_w32(s + 6, 16u << 16);
        mem_w32(s + 14, (456u + 72u * k) << 16);
    }
}

namespace {
// The belt's pilot: the jump row before the boss's and how near in X counts as lined up; the
// boss within a jump of the floor.
constexpr s16 CW_JUMP_ROW = 50, CW_ROW_SLACK = 8, CW_LINED_UP = 4, CW_LOW = 40;
constexpr u8 CW_PLUS_X = 0xF7, CW_MINUS_X = 0xFB, CW_AGAINST = 0xFE, CW_WITH = 0xFD;
} // namespace

u8 zk_cw_boss_pilot(void) {
    const u32 p = GT_player_rec.addr, w = GT_level_work.addr;
    const s32 dx = mem_rs16(w + 0) - mem_rs16(p + PLAYER_REC_X);
    const s32 row = mem_rs16(w + 6) - CW_JUMP_ROW;
    const s32 y = mem_rs16(p + PLAYER_REC_Y);
    u8 pad = 0xFF;
    if (dx > CW_LINED_UP) pad &= CW_PLUS_X;
    if (dx < -CW_LINED_UP) pad &= CW_MINUS_X;
    const bool held = (gv_rd(GV_pad_byte) & PAD_JUMP) == 0;
    if (mem_r16(p + PLAYER_REC_GROUND) == 0)
        return mem_rs32(p + PLAYER_REC_VZ) < 0 && held ? static_cast<u8>(pad & ~PAD_JUMP) : pad;
    const bool open = mem_r16(w + 56) == 0 && mem_r16(w + 62) == 0 && mem_rs16(w + 4) <= CW_LOW;
    if (y > row) return static_cast<u8>(pad & CW_AGAINST);
    if (y < row - CW_ROW_SLACK) return static_cast<u8>(pad & CW_WITH);
    if (open && dx >= -CW_LINED_UP && dx <= CW_LINED_UP && !held)
        return static_cast<u8>(pad & ~PAD_JUMP);
    return pad;
}

// --- Zone 7 (Clockyard) ------------------------------------------------------------------------
void zk_cy_routes(u32 long_addr, const std::vector<zk_cy_route> &routes, u32 count) {
    std::vector<u16> w;
    for (const zk_cy_route &r : routes)
        for (u16 v : {r.cell, r.x, r.y, r.route}) w.push_back(v);
    while (w.size() < 4 * count) w.push_back(0xFFFE);
    zk_table_words(long_addr, w);
}

void zk_cy_tables(void) {
    zk_cw_tables();
    zk_cy_routes(ZK_CY_ROUTES_1, {}, 4);
    zk_cy_routes(ZK_CY_ROUTES_2, {}, 6);
    zk_cw_pops(ZK_CY_POPS_1, {});
    zk_cw_pops(ZK_CY_POPS_2, {});
    mem_w32(0x0608A1D4u, ZK_STRIP_A);
    mem_w32(0x0608A1BCu, ZK_STRIP_B);
}

void zk_cy_act(u16 level) {
    zk_reset();
    zk_act(level, 0, 0);
    zk_cy_tables();
    zk_dividers(1, 11);
}

// --- Clockyard boss act (zone 7) ----------------------------------------------------------------
void zk_cyb_arena(u8 floor) {
    wk_map_fill(static_cast<u16>(floor << 8));
    wk_desc d;
    const u32 desc = wk_type(0, d); // drawn only
    for (u32 k = 0; k <= 30; k++) {
        wk_obj o;
        o.x = static_cast<s32>(0x0600) << 16;
        o.y = static_cast<s32>(0x0600) << 16;
        const u32 s = wk_slot(k, o);
        mem_w32(s + 48, desc);
    }
    const u16 head[8] = {0x7FFF, 0x7FFF, 0, 0, 0, 0xFFFF, 0, 0xFFFF};
    for (u32 i = 0; i < 8; i++) mem_w16(ZK_CYB_FRAME + 2 * i, head[i]);
    mem_w32(ZK_CYB_FRAME + 16, 4);
    mem_w16(ZK_CYB_FRAME + 20, 0);
    for (u32 i = 0; i < 6; i++) mem_w8(ZK_CYB_FRAME + 22 + i, 0);
    for (u32 i = 0; i < 256; i++) mem_w8(ZK_CYB_RANDOM + i, static_cast<u8>(i * 37 + 11));
    gv_wr(GV_random_cursor, ZK_CYB_RANDOM);
    gv_wr(GV_direction_table_ptr, WK_DIRECTIONS);
    zk_dividers(1, GT_frame_dividers.count);
    zk_act(ZK_CLOCKYARD_BOSS, 0, 0);
    // After the act's pointer routines, which fill the table block's longs.
    mem_w32(ZK_CYB_SHADOW_LONG, ZK_CYB_FRAME);
    mem_w32(gt_at(GT_sprobj_template_ptrs, 12), ZK_TEMPLATE);
    mem_w32(gt_at(GT_sprobj_template_ptrs, 15), ZK_TEMPLATE);
    mem_w32(ZK_CYB_ART_LONG, ZK_ART_A);
    for (u32 k = 23; k <= 30; k++) mem_w16(zk_slot(k), 0xFFFF);
    zk_place(0x0500, 0x0200, 0x0500, 1);
}

void zk_cyb_dividers(u32 n) {
    const u32 periods[][2] = {{1, 2}, {4, 5}, {6, 8}, {9, 32}};
    for (const auto &p : periods) zk_divider(static_cast<u16>(n % p[1]), p[0]);
}

void zk_cyb_frame(u32 n) {
    zk_cyb_dividers(n);
    mem_w16(gt_at(GT_sound_request, 0), 0);
    gv_wr(GV_extra_sprites_len, 0);
    G_Level_UpdatePerLevel();
}

u32 zk_cyb_hand(u32 i) {
    return GT_level_work.addr + (i == 0 ? 10u : 28u);
}

u16 zk_cyb_hand_w(u32 i, u32 f) {
    return mem_r16(zk_cyb_hand(i) + f);
}

void zk_cyb_hand_set(u32 i, u32 f, u16 v) {
    mem_w16(zk_cyb_hand(i) + f, v);
}

void zk_cyb_hand_at(u32 i, u16 x, u16 z, u16 y) {
    mem_w32(zk_cyb_hand(i) + 0, static_cast<u32>(x) << 16);
    zk_cyb_hand_set(i, 4, z);
    mem_w32(zk_cyb_hand(i) + 6, static_cast<u32>(y) << 16);
}

zk_point zk_cyb_stomp_point(u32 a, u32 i) {
    const zk_point points[3][2] = {
        {{0x0544, 0x01F0, 0x057C}, {0x059C, 0x01F0, 0x0524}},
        {{0x0644, 0x0190, 0x067C}, {0x069C, 0x0190, 0x0624}},
        {{0x0744, 0x0130, 0x077C}, {0x079C, 0x0130, 0x0724}},
    };
    return points[a][i];
}

// --- Acts with the whole frame step --------------------------------------------------------------
void zk_whole_frame_act(u16 level, u16 fill) {
    wk_player(600, 600, 0);
    wk_hero();
    mem_fill(ZK_AREA, 0, ZK_AREA_END - ZK_AREA);
    wk_map_fill(fill);
    zk_act(level, 0, 0);
}

// --- Zones 5 to 7 and the final stage on one game disc ----------------------------------------
#include "game/records/lastbout_work.h"
#include "game/records/obj_slot.h"

namespace {

constexpr u32 RUN_PLAY_ORDER = 0x188;    // in the data file: the level of each progress step
constexpr u32 RUN_START_TABLES = 0x5000; // the made data file's start tables, one per level
constexpr u32 RUN_START_TABLE_BYTES = 48;
constexpr u32 LASTBOUT_HANDS_AT = 0x302CE; // where the final stage's pointer routine puts them
constexpr u16 RUN_WORK_FLOOR = 0x0400;     // the acts' flat map

// An object present (on screen) at (x, z, y), and a free one.
void run_present(u32 k, s16 x, s16 z, s16 y) {
    wk_obj o;
    o.x = static_cast<s32>(x) << 16;
    o.z = static_cast<s32>(z) << 16;
    o.y = static_cast<s32>(y) << 16;
    o.depth = 0;
    wk_slot(k, o);
    mem_w16(zk_slot(k, OBJ_SLOT_SCREEN_X), 0x1234);
}
void run_free(u32 k) {
    wk_slot(k, wk_obj{});
}

// The file zone digit and act letter of level's layout, from the act table the level loading
// reads (the program's second copy of it is the disc's own).
zk_disc_act run_act(u16 level, const std::vector<u32> &longs) {
    const u32 layout = level_layout_code(mem_r8(GT_act_table.addr + level));
    return {static_cast<int>(layout >> 4), static_cast<char>('A' + (layout & 0xF) - 0xA), longs};
}

} // namespace

int zk_disc_patch(const std::string &dir, const char *file, u32 offset,
                  const std::vector<u8> &bytes) {
    namespace fs = std::filesystem;
    const fs::path p = fs::path(dir) / "DATA" / (std::string(file) + ".PATCH");
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    std::vector<u8> rec;
    put_be32(rec, offset);
    put_be32(rec, static_cast<u32>(bytes.size()));
    rec.insert(rec.end(), bytes.begin(), bytes.end());
    std::ofstream out(p, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char *>(rec.data()), static_cast<std::streamsize>(rec.size()));
    return out ? 1 : 0;
}

int zk_disc_play_order(const std::string &dir, u16 first, const std::vector<u16> &levels) {
    std::vector<u8> b;
    for (u16 level : levels) put_be16(b, level);
    return zk_disc_patch(dir, "DATAFILE.BIN", RUN_PLAY_ORDER + 2u * (first - 1u), b);
}

int zk_disc_start(const std::string &dir, u16 level, s16 x, s16 y, s16 z) {
    std::vector<u8> b;
    for (s16 w : {x, y, z}) put_be16(b, static_cast<u16>(w));
    return zk_disc_patch(dir, "DATAFILE.BIN",
                         RUN_START_TABLES + RUN_START_TABLE_BYTES * (level - 1u), b);
}

int zk_lastbout_disc_add(const std::string &dir, const std::vector<u32> &more) {
    std::vector<u32> longs = {gt_at(GT_sprobj_template_ptrs, 16),
                              GV_lastbout_drop_table_ptr.addr,
                              ZK_LB_GUN_SHOT_TEMPLATE,
                              ZK_LB_GUN_SHOTS,
                              ZK_LB_GUN_ANIM,
                              ZK_LB_GANTRY_ANIM,
                              ZK_LB_PYLON_ANIM,
                              ZK_LB_FLOOR_PAD_ANIM};
    for (u32 c : more)
        if (std::find(longs.begin(), longs.end(), c) == longs.end()) longs.push_back(c);
    if (!zk_disc_add(dir, {8, 'A', longs})) return 0;
    std::vector<u8> &gfx = s_disc_acts.back().gfx_bytes;
    const std::vector<u8> hands =
        zk_lastbout_hand_frame(ZK_LASTBOUT_HAND_B_PIECES, ZK_LASTBOUT_HAND_A_PIECES);
    if (gfx.size() < LASTBOUT_HANDS_AT + hands.size())
        gfx.resize(LASTBOUT_HANDS_AT + hands.size(), 0);
    std::copy(hands.begin(), hands.end(), gfx.begin() + LASTBOUT_HANDS_AT);
    return 1;
}

void zk_ed_boss_disc_image(bool fresh) {
    if (fresh) zk_reset();
    wk_map_fill(RUN_WORK_FLOOR);
    zk_prepare(14, 0, 0);
    for (const zk_ed_spot &s : zk_ed_spots_default())
        run_present(s.off / 52u, static_cast<s16>(s.x + 40), s.z, s.y);
    zk_ed_spots(zk_ed_spots_default());
    run_present(0, 2064, 488, 2064); // the body
    run_free(9);                     // the rock
    for (u32 k = 19; k < 23; k++) run_free(k);
}

namespace {
// Zone 5's boss: the middle of the body's square (a jump into the square, 2032 to 2096, while the
// body rests at its landed height is a stomp, a stand in it a touch), the corner outside it and
// off the hot cells where the hero waits, how near that counts and the body's landed height.
constexpr s16 ED_MIDDLE = 2064;
constexpr s16 ED_WAIT = 2150, ED_WAIT_NEAR = 10, ED_LANDED = 88;
constexpr s32 ED_STILL = 0x8000, ED_WALK = 0x10000;
} // namespace

u8 zk_ed_boss_pilot(void) {
    const u32 p = GT_player_rec.addr, w = GT_level_work.addr;
    const s32 x = mem_rs16(p + PLAYER_REC_X), y = mem_rs16(p + PLAYER_REC_Y);
    const s32 vx = mem_rs32(p + PLAYER_REC_VX), vy = mem_rs32(p + PLAYER_REC_VY);
    auto below = [&](s32 most) { return vx > -most && vx < most && vy > -most && vy < most; };
    const bool open = mem_rs16(zk_slot(0, OBJ_SLOT_Z)) == ED_LANDED && mem_r16(w + 56) == 0 &&
                      mem_r16(w + 62) == 0 && mem_r16(p + PLAYER_REC_HURT) == 0;
    const u8 middle = pilot34_steer(ED_MIDDLE - x, ED_MIDDLE - y, 1, 0);
    // Toward the corner at a walk (he skids far from a run), the stick let go near it.
    const bool there =
        std::abs(x - ED_WAIT) <= ED_WAIT_NEAR && std::abs(y - ED_WAIT) <= ED_WAIT_NEAR;
    const u8 wait = there || !below(ED_WALK) ? 0xFF : pilot34_steer(ED_WAIT - x, ED_WAIT - y, 1, 2);
    if (mem_r16(p + PLAYER_REC_GROUND) == 0) return pilot34_hold(open ? middle : 0xFF);
    if (open && there && below(ED_STILL)) return pilot34_jump(middle);
    return wait;
}

void zk_run_tables(void) {
    zk_ed_quiet(13);
    zk_ed_quiet(12);
    zk_ed_spots(zk_ed_spots_default());
    gv_wr(GV_player_path_block_ptr, WK_PLR_PATHS);
    zk_cy_tables();
}

std::vector<u32> zk_run_longs(void) {
    std::vector<u32> cells = zk_disc_longs(5);
    for (u32 c : zk_disc_longs(7))
        if (std::find(cells.begin(), cells.end(), c) == cells.end()) cells.push_back(c);
    cells.push_back(GV_lastbout_drop_table_ptr.addr);
    return cells;
}

int zk_run_disc_folder(const std::string &dir) {
    s_disc_acts.clear();
    const std::vector<u32> longs = zk_run_longs();
    int ok = 1;
    for (u16 level : ZK_RUN_LEVELS) {
        if (level == ZK_LASTBOUT) {
            zk_lastbout_disc_image();
            ok &= zk_lastbout_disc_add(dir);
            continue;
        }
        if (level == 14) {
            zk_ed_boss_disc_image();
        } else if (level == ZK_CW_BOSS) {
            zk_reset();
            zk_cw_boss_arena(2);
        } else if (level == ZK_CLOCKYARD_BOSS) {
            zk_reset();
            zk_cyb_arena(2);
        } else {
            zk_reset();
            wk_map_fill(RUN_WORK_FLOOR);
            zk_prepare(level, 0, 0);
        }
        zk_run_tables();
        ok &= zk_disc_add(dir, run_act(level, longs));
    }
    if (!ok || !zk_disc_finish(dir)) {
        s_disc_acts.clear();
        return 0;
    }
    const std::vector<u16> order(std::begin(ZK_RUN_LEVELS), std::end(ZK_RUN_LEVELS));
    return zk_disc_play_order(dir, ZK_RUN_FIRST_STEP, order) &&
                   zk_disc_start(dir, ZK_CW_BOSS, 3400, 640, 0)
               ? 1
               : 0;
}

namespace {

constexpr u16 CYB_LIFTS[2] = {0x295E, 0x3664};
constexpr s16 CYB_ANCHORS[2][2] = {{0x0590, 0x05B0}, {0x05D0, 0x0570}};
constexpr s16 CYB_BODY_X[2] = {0x0561, 0x0661};
constexpr s16 CYB_QUIET = 0x0600, CYB_WAIT_Z = 0x0200;
constexpr s16 CYB_INSIDE = 12; // into the stomp window from its inside corner, and above it

} // namespace

void zk_cyb_pilot(void) {
    if (zk_lw(48) != 0) return;
    const u16 phase = zk_lw(54);
    const bool alive[2] = {zk_cyb_hand_w(0, 12) != 0, zk_cyb_hand_w(1, 12) != 0};
    if (!alive[0] && !alive[1]) {
        // The carry takes him only standing on the lift's own cell.
        if (phase < 2 && zk_lws(0) != CYB_BODY_X[phase]) {
            const u16 lift = CYB_LIFTS[phase];
            zk_rest_at(zk_cell_x(lift), static_cast<s16>((mem_r16(zk_cell_addr(lift)) >> 8) * 8),
                       zk_cell_y(lift));
        } else {
            zk_rest_at(CYB_QUIET, CYB_WAIT_Z, CYB_QUIET);
        }
        return;
    }
    for (u32 i = 0; i < 2; i++) {
        if (!alive[i]) continue;
        const s16 t = static_cast<s16>(zk_cyb_hand_w(i, 10));
        const s16 next = static_cast<s16>(t - 1);
        const bool still = phase == 0 ? t >= 33 && t <= 151
                                      : next > 0 && (next < 120 || (phase == 2 && next == 120));
        if (!still) continue;
        const zk_point s = zk_cyb_stomp_point(phase, i);
        const s16 in = i == 0 ? CYB_INSIDE : static_cast<s16>(-CYB_INSIDE);
        zk_rest_at(static_cast<s16>(s.x + in), static_cast<s16>(s.z + CYB_INSIDE),
                   static_cast<s16>(s.y - in));
        return;
    }
    if (phase == 0) {
        const u32 i = alive[0] ? 0 : 1;
        zk_rest_at(CYB_ANCHORS[i][0], CYB_WAIT_Z, CYB_ANCHORS[i][1]);
        return;
    }
    zk_rest_at(CYB_QUIET, CYB_WAIT_Z, CYB_QUIET);
}

namespace {
// The pad's walk for the Clockyard boss: pushed toward the target until he is at a walk, then
// let go until he has slowed to half of it (so that he comes to rest where he is sent, and the
// pad changes seldom), let go within the dead zone.
constexpr s32 CYB_WALK = 0x10000, CYB_SLOWED = 0x8000, CYB_NEAR = 3;
u8 cyb_walk_to(s32 x, s32 y) {
    const u32 p = GT_player_rec.addr;
    const s32 vx = mem_rs32(p + PLAYER_REC_VX), vy = mem_rs32(p + PLAYER_REC_VY);
    const s32 speed = std::max(std::abs(vx), std::abs(vy));
    const bool pushing = (gv_rd(GV_pad_byte) & 0x0F) != 0x0F;
    if (speed >= (pushing ? CYB_WALK : CYB_SLOWED)) return 0xFF;
    return pilot34_steer(x - mem_rs16(p + PLAYER_REC_X), y - mem_rs16(p + PLAYER_REC_Y), 1,
                         CYB_NEAR);
}
} // namespace

u8 zk_cyb_boss_pilot(void) {
    if (zk_lw(48) != 0) return 0xFF;
    const u16 phase = zk_lw(54);
    const bool alive[2] = {zk_cyb_hand_w(0, 12) != 0, zk_cyb_hand_w(1, 12) != 0};
    if (!alive[0] && !alive[1]) {
        if (phase < 2 && zk_lws(0) != CYB_BODY_X[phase]) {
            const u16 lift = CYB_LIFTS[phase];
            return cyb_walk_to(zk_cell_x(lift), zk_cell_y(lift));
        }
        return cyb_walk_to(CYB_QUIET, CYB_QUIET);
    }
    for (u32 i = 0; i < 2; i++) {
        if (!alive[i]) continue;
        const s16 t = static_cast<s16>(zk_cyb_hand_w(i, 10));
        const s16 next = static_cast<s16>(t - 1);
        const bool still = phase == 0 ? t >= 33 && t <= 151
                                      : next > 0 && (next < 120 || (phase == 2 && next == 120));
        if (!still) continue;
        const zk_point s = zk_cyb_stomp_point(phase, i);
        const s16 in = i == 0 ? CYB_INSIDE : static_cast<s16>(-CYB_INSIDE);
        return cyb_walk_to(s.x + in, s.y - in);
    }
    if (phase == 0) {
        const u32 i = alive[0] ? 0 : 1;
        return cyb_walk_to(CYB_ANCHORS[i][0], CYB_ANCHORS[i][1]);
    }
    // Arenas 1 and 2: in the window of the live hand that comes to rest next (the lower timer),
    // too far for a walk to reach in time from elsewhere.
    u32 next = alive[0] ? 0 : 1;
    if (alive[0] && alive[1] && zk_cyb_hand_w(1, 10) < zk_cyb_hand_w(0, 10)) next = 1;
    const zk_point s = zk_cyb_stomp_point(phase, next);
    const s16 in = next == 0 ? CYB_INSIDE : static_cast<s16>(-CYB_INSIDE);
    return cyb_walk_to(s.x + in, s.y - in);
}

namespace {
constexpr s16 LB_NEUTRAL_X = 2368, LB_NEUTRAL_Y = 1800, LB_FLOOR_Z = 32;
// Past each odd state's threshold, from the neutral place.
constexpr s16 LB_THROUGH[5][2] = {{LB_NEUTRAL_X, 1700},
                                  {2300, LB_NEUTRAL_Y},
                                  {1900, LB_NEUTRAL_Y},
                                  {LB_NEUTRAL_X, 1990},
                                  {2450, LB_NEUTRAL_Y}};
constexpr u32 LB_BEFORE_STOMP = 90, LB_GATE_WAIT = 30;
constexpr s16 LB_FALL_FROM = 48;
} // namespace

void zk_lastbout_drive(zk_lastbout_driver &d, u32 frame) {
    const u32 lw = GT_level_work.addr;
    const u16 left = mem_r16(lw + LASTBOUT_STOMPS_LEFT);
    if (mem_r16(lw + LASTBOUT_DEFEAT) != 0) {
        // The tenth stomp starts the defeat, not a reaction.
        if (!d.defeated) d.stomps++;
        d.defeated = true;
        return;
    }
    if (left == 0 || left > 10) return;
    const u16 state = mem_r16(lw + LASTBOUT_STATE);
    if (state != d.state) {
        d.state = state;
        d.since = frame;
    }
    const u32 in_state = frame - d.since;
    if (state & 1) {
        if (in_state != LB_GATE_WAIT || state > 9) return;
        zk_rest_at(LB_THROUGH[state / 2][0], LB_FLOOR_Z, LB_THROUGH[state / 2][1]);
        d.walks++;
        return;
    }
    if (mem_r16(lw + LASTBOUT_REACTION) != 0) {
        if (!d.placed) {
            zk_rest_at(LB_NEUTRAL_X, LB_FLOOR_Z, LB_NEUTRAL_Y);
            d.stomps++;
        }
        d.placed = true;
        return;
    }
    d.placed = false;
    if (in_state < LB_BEFORE_STOMP || mem_r16(lw + LASTBOUT_FLASH) != 0) return;
    // Falling onto the boss's top from just above it, as from a jump.
    zk_place(mem_rs16(lw + LASTBOUT_X), static_cast<s16>(mem_rs16(lw + LASTBOUT_Z) + LB_FALL_FROM),
             mem_rs16(lw + LASTBOUT_Y), 0);
    zk_hero_still();
    mem_w32(GT_player_rec.addr + PLAYER_REC_VZ, 0x00010000u);
    mem_w16(GT_player_rec.addr + PLAYER_REC_ACTION, 1);
}
