#include "tests/support/zone_kit.h"

#include "game/core/core.h"
#include "host/gvars.h"
#include "host/mem.h"
#include "host/records/launcher_transfer.h"
#include "host/records/player_rec.h"
#include "host/regs.h"

namespace {

constexpr u32 CELL_HMAP = 0x060A80F8u;
constexpr u32 LEVEL_PTR_STRIP_A = 110, LEVEL_PTR_STRIP_B = 111;
constexpr u32 LEVEL_PTR_ZONE_ART = 170, LEVEL_PTR_ZONE_ART2 = 173;

void pattern(u32 at, u32 len, u32 b) {
    for (u32 i = 0; i < len; i++) mem_w8(at + i, static_cast<u8>(b * 0x35u + i * 7u));
}

void hash_region(u64 &h, u32 addr, u32 len) {
    for (u32 i = 0; i < len; i++) {
        h ^= mem_r8(addr + i);
        h *= 1099511628211ull;
    }
}

} // namespace

void zk_reset(u32 seed) {
    wk_reset(seed);
    mem_fill(ZK_PLAYER, 0, PLAYER_REC_SIZE);
    mem_fill(ZK_AREA, 0, ZK_AREA_END - ZK_AREA);
    gv_wr(GV_sine_table_ptr, WK_SINE);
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
    core_level_layout_ptrs(level);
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
        return {0x3DB6, 0x3DB8, 0x2CC2, 0x2DC2, 0x0FE8, 0x10E8, 0x21E8, 0x0CE8, 0x2CC4, 0x38B8,
                0x0CDC};
    case 2:
        return {0x3F2A, 0x5676, 0x5776, 0x29D8, 0x29DA, 0x302A};
    default:
        return {};
    }
}

void zk_hero_at(u16 cell, s16 z, u16 dx, u16 dy, u16 ground) {
    const u32 x = (cell & 0xFFu) * 16u + dx, y = (cell >> 8) * 32u + dy;
    mem_w32(ZK_PLAYER + PLAYER_REC_X, x << 16);
    mem_w32(ZK_PLAYER + PLAYER_REC_Y, y << 16);
    mem_w32(ZK_PLAYER + PLAYER_REC_Z, static_cast<u32>(static_cast<u16>(z)) << 16);
    mem_w16(ZK_PLAYER + PLAYER_REC_CELL, cell);
    mem_w16(ZK_PLAYER + PLAYER_REC_GROUND, ground);
}

u32 zk_transfer(u32 ptr, const wk_transfer_rec &r, u32 i) {
    const u32 at = wk_transfer(r, i);
    mem_w32(gt_at(GT_fernhollow_ptrs, ptr), at);
    return at;
}

u64 zk_hash(void) {
    u64 h = 1469598103934665603ull;
    hash_region(h, GT_level_work.addr, GT_level_work.size);
    hash_region(h, GT_obj_slot.addr, GT_obj_slot.count * GT_obj_slot.size);
    hash_region(h, ZK_PLAYER, PLAYER_REC_SIZE);
    hash_region(h, GT_height_change_list.addr, GT_height_change_list.count * 2);
    hash_region(h, GV_height_change_len.addr, 2);
    hash_region(h, GT_extra_sprites.addr, GT_extra_sprites.count * GT_extra_sprites.size);
    hash_region(h, GV_extra_sprites_len.addr, 2);
    hash_region(h, GT_dma_request_table.addr,
                GT_dma_request_table.count * GT_dma_request_table.size);
    hash_region(h, GT_sound_request.addr, 4);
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

// --- Zones 5 to 7 and the final stage: tables, the hero's place, wider hashes, port trace ---
#include "game/core/port_calls.h"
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
    mem_w32(ZK_PLAYER + PLAYER_REC_X, static_cast<u32>(static_cast<u16>(x)) << 16);
    mem_w32(ZK_PLAYER + PLAYER_REC_Z, static_cast<u32>(static_cast<u16>(z)) << 16);
    mem_w32(ZK_PLAYER + PLAYER_REC_Y, static_cast<u32>(static_cast<u16>(y)) << 16);
    const u16 cell = zk_cell_of(x, y);
    mem_w16(ZK_PLAYER + PLAYER_REC_CELL, cell);
    mem_w16(0x060A80BAu, cell);
    mem_w16(ZK_PLAYER + PLAYER_REC_GROUND, standing);
}

void zk_stomp(s16 x, s16 z, s16 y) {
    zk_place(x, z, y, 1);
    mem_w16(ZK_PLAYER + PLAYER_REC_ACTION, 1);
    mem_w32(ZK_PLAYER + PLAYER_REC_VZ, 0x00020000u);
}

u64 zk_hash_wide(void) {
    u64 h = zk_hash();
    hash_region(h, GT_sprobj.addr, GT_sprobj.count * GT_sprobj.size);
    hash_region(h, GT_sprscript_signals.addr, GT_sprscript_signals.count * 4);
    hash_region(h, GT_effect_sprite.addr, GT_effect_sprite.count * GT_effect_sprite.size);
    hash_region(h, GT_height_map.addr, GT_height_map.count * 2);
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
        if constexpr (!std::is_void_v<R>) return static_cast<R>(s_answers[id](args));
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
#define PEL_HOOK PORT_HOOK
#include "game/core/port_calls.inc"
#undef PORT_HOOK
#undef PEL_HOOK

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
#define PEL_HOOK PORT_HOOK
#include "game/core/port_calls.inc"
#undef PORT_HOOK
#undef PEL_HOOK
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
