// The sound set of the act's map layout: driver, area map, tone and sequence banks, effect
// program and the act's sound-effect table, loaded into sound memory with the sound library.
#include "game/records/program_records.h"
#include "game/runtime/runtime.h"

#include "game/runtime/port_calls.h"
#include "game/records/gvars.h"
#include "host/mem.h"
#include "host/regs.h"
#include "sound/snd_lib.h"

namespace {

constexpr u32 LOAD = 0x00270000u;
constexpr u32 MAP_LOAD = 0x002763E0u; // right after the driver
constexpr u16 DRIVER_BYTES = 0x63E0;
constexpr u16 ZONE_MAP_BYTES = 0x003A, GRAV_MAP_BYTES = 0x002A;
constexpr u32 REC_BYTES = 16;
constexpr u32 SET_WAIT = 10;

enum area_kind : u32 { AREA_TONE = 0, AREA_SEQ = 1, AREA_DSP = 2 };
constexpr u32 CORE_TONE_BYTES = 321098, FM_BANK_BYTES = 70094, ZONE_TONE_BYTES = 47320;
constexpr u32 CORE_SEQ_BYTES = 2344, DSP_BYTES = 1344;
constexpr u32 GRAV_TONE_BYTES = 297648, GRAV_SEQ_BYTES = 2236, GRAV_MAP_AS_TONE_BYTES = 100000;

// Texts of the program.
constexpr u32 T_SNDCORE = 0x07000188u, T_SDDRVS = 0x07000190u, T_GRAVMAP = 0x0700019Cu,
              T_LEV8_MAP = 0x070001A8u, T_GRAVTONE = 0x070001B4u, T_FMBANK = 0x070001C4u,
              T_GRAVSEQ = 0x070001D0u, T_VELKOKOR = 0x070001D8u, T_SOUND = 0x070001F4u,
              T_CORETONE = 0x07000208u, T_SNDTONE = 0x07000218u, T_CORESEQ = 0x07000230u;

// A zone set: the set's four file names and its sequence bank's length.
struct zone_set {
    u32 table, area_map, tone, seq, seq_bytes;
};
// Sets 1 to 7 ("LEVn.MAP", "LEVnMAP.BIN", "LEVnTONE.BIN", "LEVnSEQ").
constexpr zone_set k_sets[7] = {
    {0x070001E8u, 0x070001FCu, 0x07000220u, 0x07000238u, 594},
    {0x07000240u, 0x0700024Cu, 0x07000258u, 0x07000268u, 372},
    {0x07000270u, 0x0700027Cu, 0x07000288u, 0x07000298u, 600},
    {0x070002A0u, 0x070002ACu, 0x070002B8u, 0x070002C8u, 600},
    {0x070002D0u, 0x070002DCu, 0x070002E8u, 0x070002F8u, 600},
    {0x07000300u, 0x0700030Cu, 0x07000318u, 0x07000328u, 594},
    {0x07000330u, 0x0700033Cu, 0x07000348u, 0x07000358u, 544},
};

// The set number of a zone layout (its A and B acts), 0 for the boss and default sets.
u32 zone_set_of(u16 layout) {
    switch (layout) {
    case 0x1A:
    case 0x1B: return 1;
    case 0x2A:
    case 0x2B: return 2;
    case 0x3A:
    case 0x3B: return 3;
    case 0x4A:
    case 0x4B: return 5;
    case 0x5A:
    case 0x5B: return 4;
    case 0x6A:
    case 0x6B: return 6;
    case 0x7A:
    case 0x7B: return 7;
    default: return 0;
    }
}
bool is_boss_layout(u16 layout) {
    switch (layout) {
    case 0x1C:
    case 0x2C:
    case 0x3C:
    case 0x4C:
    case 0x5C:
    case 0x6C:
    case 0x7C:
    case 0x8A: return true;
    default: return false;
    }
}

void wait(void) {
    sys_wait_frames(SET_WAIT);
}
void init_driver(u32 rec, u16 map_bytes) {
    mem_fill(rec, 0, REC_BYTES);
    mem_w32(rec + 0, LOAD);
    mem_w16(rec + 4, DRIVER_BYTES);
    mem_w32(rec + 8, MAP_LOAD);
    mem_w16(rec + 12, map_bytes);
    SND_Init(rec);
    SND_ChgMap(0);
}

void load_zone_set(u16 layout, u32 rec) {
    const zone_set &z = k_sets[zone_set_of(layout) - 1];
    const bool seq_waits = layout != 0x4A && layout != 0x4B;
    const bool dsp_wait = seq_waits && layout != 0x6A && layout != 0x6B;
    const bool dsp_move = !((layout == 0x7A || layout == 0x7B) && port_region() == 0);
    G_Cd_LoadFile(T_SNDCORE, z.table, SOUND_SET_REQUESTS);
    wait();
    G_Cd_LoadFile(T_SNDCORE, T_SDDRVS, LOAD);
    wait();
    G_Cd_LoadFile(T_SOUND, z.area_map, MAP_LOAD);
    wait();
    init_driver(rec, ZONE_MAP_BYTES);
    G_Cd_LoadFile(T_SNDCORE, T_CORETONE, LOAD);
    wait();
    SND_MoveData(LOAD, CORE_TONE_BYTES, AREA_TONE, 0);
    G_Cd_LoadFile(T_SNDCORE, T_FMBANK, LOAD);
    wait();
    SND_MoveData(LOAD, FM_BANK_BYTES, AREA_TONE, 1);
    G_Cd_LoadFile(T_SNDTONE, z.tone, LOAD);
    wait();
    SND_MoveData(LOAD, ZONE_TONE_BYTES, AREA_TONE, 2);
    G_Cd_LoadFile(T_SNDCORE, T_CORESEQ, LOAD);
    if (seq_waits) wait();
    SND_MoveData(LOAD, CORE_SEQ_BYTES, AREA_SEQ, 0);
    G_Cd_LoadFile(T_SOUND, z.seq, LOAD);
    if (seq_waits) wait();
    SND_MoveData(LOAD, z.seq_bytes, AREA_SEQ, 1);
    G_Cd_LoadFile(T_SNDCORE, T_VELKOKOR, LOAD);
    if (dsp_wait) wait();
    if (dsp_move) SND_MoveData(LOAD, DSP_BYTES, AREA_DSP, 0);
    if (layout == 0x2A || layout == 0x2B) port_ashen_keep_sounds();
}

// The boss set. Every load is followed at once by a move of the effect program area from the
// load address (the console program's own order: the last of them holds the program).
void boss_load(u32 name, u32 dest) {
    wait();
    G_Cd_LoadFile(T_SNDCORE, name, dest);
    SND_MoveData(LOAD, DSP_BYTES, AREA_DSP, 0);
}
void load_boss_set(u32 rec) {
    boss_load(T_LEV8_MAP, SOUND_SET_REQUESTS);
    boss_load(T_SDDRVS, LOAD);
    boss_load(T_GRAVMAP, MAP_LOAD);
    init_driver(rec, GRAV_MAP_BYTES);
    boss_load(T_GRAVTONE, LOAD);
    SND_MoveData(LOAD, GRAV_TONE_BYTES, AREA_TONE, 0);
    boss_load(T_FMBANK, LOAD);
    SND_MoveData(LOAD, FM_BANK_BYTES, AREA_TONE, 1);
    boss_load(T_GRAVSEQ, LOAD);
    SND_MoveData(LOAD, GRAV_SEQ_BYTES, AREA_SEQ, 0);
    boss_load(T_VELKOKOR, LOAD);
    SND_MoveData(LOAD, DSP_BYTES, AREA_DSP, 0);
}

// The default set. In the US release tone bank 0 receives the area-map file (the game's own
// choice, kept).
void load_default_set(u32 rec) {
    wait();
    G_Cd_LoadFile(T_SNDCORE, T_SDDRVS, LOAD);
    wait();
    G_Cd_LoadFile(T_SNDCORE, T_GRAVMAP, MAP_LOAD);
    init_driver(rec, GRAV_MAP_BYTES);
    wait();
    G_Cd_LoadFile(T_SNDCORE, T_GRAVMAP, LOAD);
    SND_MoveData(LOAD, GRAV_MAP_AS_TONE_BYTES, AREA_TONE, 0);
    if (port_region() == 0) return;
    G_Cd_LoadFile(T_SNDCORE, T_LEV8_MAP, SOUND_SET_REQUESTS);
    G_Cd_LoadFile(T_SNDCORE, T_GRAVTONE, LOAD);
    SND_MoveData(LOAD, GRAV_TONE_BYTES, AREA_TONE, 0);
    G_Cd_LoadFile(T_SNDCORE, T_FMBANK, LOAD);
    SND_MoveData(LOAD, FM_BANK_BYTES, AREA_TONE, 1);
    G_Cd_LoadFile(T_SNDCORE, T_GRAVSEQ, LOAD);
    SND_MoveData(LOAD, GRAV_SEQ_BYTES, AREA_SEQ, 0);
    G_Cd_LoadFile(T_SNDCORE, T_VELKOKOR, LOAD);
    SND_MoveData(LOAD, DSP_BYTES, AREA_DSP, 0);
}

} // namespace

void G_Sound_LoadLevelSet(void) {
    const u32 rec = xlat_sp_lower(REC_BYTES);
    const u16 layout = gv_rd(GV_map_layout);
    if (zone_set_of(layout))
        load_zone_set(layout, rec);
    else if (is_boss_layout(layout))
        load_boss_set(rec);
    else
        load_default_set(rec);

    SND_ChgEfct(0);
    SND_ChgMix(0, 0);
    if (port_region() != 2) {
        SND_SetTlVl(15);
        SND_SetCdDaLev(7, 7);
        SND_SetCdDaPan(static_cast<u32>(-15), 15);
    } else if (port_mono()) {
        SND_SetCdDaPan(0, 0);
    } else {
        SND_SetCdDaPan(static_cast<u32>(-15), 15);
    }
    SND_CtrlDirMidi(2, 0, 3, 1, 32, 0);
    xlat_sp_raise(REC_BYTES);
}
