// The game's default sound set from the disc's "SOUND" folder (nothing calls it; it stays
// reachable by its console address), the older program's driver-load and level-music steps,
// and the per-frame sound queue step, which has nothing to do here.
#include "game/runtime/runtime.h"

#include "game/records/gvars.h"
#include "host/regs.h"
#include "sound/snd_lib.h"

namespace {

constexpr u32 LOAD_ADDR = 0x00200000u;
constexpr u16 DRIVER_BYTES = 0x63E0;
constexpr u16 MAP_BYTES = 16;
constexpr u32 TONE_BYTES = 225840;

// The init record of SND_Init.
constexpr u32 REC_DRIVER = 0, REC_DRIVER_SIZE = 4, REC_MAP = 8, REC_MAP_SIZE = 12;
constexpr u32 REC_BYTES = 16;
// The file names, laid on the translated stack after the record.
constexpr u32 NAMES_AT = REC_BYTES;
constexpr u32 NAME_BYTES = 16;
const char *const k_names[4] = {"SOUND", "SDDRVS.BIN", "MAP.BIN", "TONE.BIN"};

// reg_w(reg_cell(1)): scratch
// reg_cell_b(11): walk cell

} // namespace

void G_Sound_LoadDefaultSet(void) {
    // The map-size values that the plane drawing reads.
    gv_wr(GV_plane_cell_base, 0x3BF);
    gv_wr(GV_plane_block_base, 0x233);

    const u32 block = xlat_sp_lower(REC_BYTES + 4 * NAME_BYTES);
    for (u32 i = 0; i < 4; i++) mem_write_str(block + NAMES_AT + i * NAME_BYTES, k_names[i]);
    const u32 dir = block + NAMES_AT;
    const u32 rec = block;
    mem_fill(rec, 0, REC_BYTES);

    G_Cd_LoadFile(dir, dir + NAME_BYTES, LOAD_ADDR);
    mem_w32(rec + REC_DRIVER, LOAD_ADDR);
    mem_w16(rec + REC_DRIVER_SIZE, DRIVER_BYTES);
    // The map is loaded over the driver image, so the driver bytes that SND_Init takes are
    // the map's; nothing calls this routine, and it is kept as the console program had it.
    G_Cd_LoadFile(dir, dir + 2 * NAME_BYTES, LOAD_ADDR);
    mem_w32(rec + REC_MAP, LOAD_ADDR);
    mem_w16(rec + REC_MAP_SIZE, MAP_BYTES);
    SND_Init(rec);
    SND_ChgMap(0);

    G_Cd_LoadFile(dir, dir + 3 * NAME_BYTES, LOAD_ADDR);
    SND_MoveData(LOAD_ADDR, TONE_BYTES, 0, 0);
    SND_ChgMix(0, 0);
    SND_SetCdDaLev(7, 7);
    SND_SetCdDaPan(0, 0);
    SND_SetTlVl(15);
    SND_CtrlDirMidi(2, 0, 3, 1, 32, 0);
    xlat_sp_raise(REC_BYTES + 4 * NAME_BYTES);
}

void G_LoadSoundDriver(void) {
    mem_w16(gt_at(GT_game_options, 4), 0);
}

void G_PlayLevelMusic(void) {
    const u32 twice = 2u * gv_rd(GV_level_index);
    reg_set_w(reg_cell(1), static_cast<u16>(twice));
    const u32 entry = GT_level_music_table.addr + twice;
    reg_set_l(reg_cell_b(11), entry);
    reg_set_w(reg_cell(1), mem_r16(entry));
}

void G_ProcessSoundQueue(void) {}
