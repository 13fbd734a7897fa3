// The console's sound library calls on the host: command blocks for the driver, the driver and
// data loads into sound RAM, the status reads and the fixed answers for unmodelled hardware.
#include "sound/snd_lib.h"

#include "sound/sound_local.h"

#include "host/audio.h"

namespace {

// Packs the code and its four parameters into one command block and hands it to sound_command
// before returning. The 0 is fixed, so a caller cannot tell from it whether the command had any
// effect.
u32 cmd(u32 code, u32 p1, u32 p2, u32 p3, u32 p4) {
    snd_cmd c = snd_cmd_of(code, p1, p2, p3, p4);
    sound_command(&c);
    return 0;
}

// A pan as a 5-bit sign-and-magnitude code: 0..127 unchanged, a negative pan as 16 minus it.
u32 pan_code(u32 pan) {
    // Only the low byte counts. For -5 the byte is 0xFB, and 16 - 0xFB cut to 8 bits is 0x15: sign
    // bit 0x10 plus magnitude 5.
    u8 b = u8(pan);
    return (b & 0x80) ? u32(u8(16u - b)) : b;
}

// Copies n console bytes from src into sound RAM at off, wrapping at 512 KiB.
void copy_wrapped(u32 off, u32 src, u32 n) {
    while (n) {
        // Masked on each pass, so a piece that ends at the top of sound RAM continues at 0: with
        // off 0x7FFF0 and n 0x20, 16 bytes go to the top and 16 to the bottom.
        off &= SND_RAM_MASK;
        u32 k = MEM_SND_RAM_SIZE - off;
        if (k > n) k = n;
        mem_copy(MEM_SND_RAM + off, src & MEM_MASK, k);
        memw_note_range(MEM_SND_RAM + off, k);
        off += k;
        src += k;
        n -= k;
    }
}

} // namespace

void SND_Init(u32 record) {
    const u32 drv = mem_r32(record);
    const u32 drv_len = mem_r16(record + 4);
    const u32 maps = mem_r32(record + 8);
    const u32 maps_size = mem_r16(record + 12);
    sound_init();
    // Held from the clear to the reset, so that no other holder of the lock meets a half-loaded
    // driver.
    platform_audio_lock();
    mem_fill(MEM_SND_RAM, 0, SND_DRV_AREA);
    memw_note_range(MEM_SND_RAM, SND_DRV_AREA);
    if (drv_len) copy_wrapped(0, drv, drv_len);
    // The size is doubled, rounded down to a multiple of 4, then 4 is added: 165 gives 330, 328,
    // 332. A size of 0 still copies 4 bytes.
    u32 n = ((2u * maps_size) & ~3u) + 4u;
    u32 dst = SND_MAP_TABLES;
    // A driver image whose header says so keeps its map tables at a place of its own.
    const u32 place = snd_r32(0x448);
    // These words come from the image just copied, so the test must follow that copy. A place
    // below 0x1000 fails it and the default table offset stays.
    if ((snd_r32(0x400) & SND_RAM_MASK) == 0x440 && (place & 0x7F000u)) {
        dst = place & SND_RAM_MASK;
        // Without this cut copy_wrapped would carry on at offset 0, over the driver.
        if (n > MEM_SND_RAM_SIZE - dst) n = MEM_SND_RAM_SIZE - dst;
    }
    copy_wrapped(dst, maps, n);
    snd_drv_detect_profile();
    snd_drv_reset();
    platform_audio_unlock();
}

void SND_MoveData(u32 source, u32 length, u32 type, u32 id) {
    sound_init();
    platform_audio_lock();
    snd_area_fill(type & 0xFFFFu, id & 0xFFFFu, nullptr, source, length);
    platform_audio_unlock();
}

u32 SND_ChgMap(u32 n) {
    return cmd(SND_CMD_CHANGE_MAP, n, 0, 0, 0);
}
u32 SND_StartSeq(u32 player, u32 bank, u32 song, u32 priority) {
    return cmd(SND_CMD_START_SEQ, player, bank, song, priority);
}
u32 SND_StopSeq(u32 player) {
    return cmd(SND_CMD_STOP_SEQ, player, 0, 0, 0);
}
u32 SND_PauseSeq(u32 player) {
    return cmd(SND_CMD_PAUSE_SEQ, player, 0, 0, 0);
}
u32 SND_ContSeq(u32 player) {
    return cmd(SND_CMD_CONTINUE_SEQ, player, 0, 0, 0);
}
u32 SND_SetSeqVl(u32 player, u32 volume, u32 fade) {
    return cmd(SND_CMD_SEQ_VOLUME, player, volume, fade, 0);
}
u32 SND_SetSeqPan(u32 player, u32 mode, u32 pan) {
    // The pan is merged as it is, without pan_code, so its bits must not overlap those of mode.
    return cmd(SND_CMD_SEQ_PAN, player, mode | pan, 0, 0);
}
u32 SND_ChgTempo(u32 player, u32 tempo) {
    // The high byte travels in the third parameter and the low byte in the fourth: 4096 (0x1000)
    // gives 0x10 and a low byte of 0x00.
    return cmd(SND_CMD_TEMPO, player, 0, tempo >> 8, tempo);
}
u32 SND_CtrlDirMidi(u32 player, u32 selector, u32 kind, u32 channel, u32 data1, u32 data2) {
    // Nothing is masked here: a channel above 31 would spill into the player bits, a kind above 7
    // into the selector. Player 3 with channel 4 gives 0x64.
    return cmd(SND_CMD_DIRECT_MIDI, kind | (selector << 3), (player << 5) | channel, data1, data2);
}

void SND_GetSeqStat(u32 record, u32 player) {
    // One lock covers both reads, so mode and status belong to the same moment.
    platform_audio_lock();
    int mode = snd_drv_seq_mode(int(player & SND_PLAYER_MASK));
    int status = snd_drv_seq_stat(int(player & SND_PLAYER_MASK));
    platform_audio_unlock();
    mem_w8(record, u8(mode));
    mem_w8(record + 1, 0);
    mem_w8(record + 2, u8(status));
}

void SND_GetSeqPlayPos(u32 record, u32 player) {
    platform_audio_lock();
    int pos = snd_drv_seq_play_pos(int(player & SND_PLAYER_MASK));
    platform_audio_unlock();
    mem_w16(record, u16(pos));
}

u32 SND_SetTlVl(u32 level) {
    return cmd(SND_CMD_TOTAL_VOLUME, level, 0, 0, 0);
}
u32 SND_ChgEfct(u32 id) {
    return cmd(SND_CMD_CHANGE_EFFECT, id, 0, 0, 0);
}
u32 SND_ChgMix(u32 bank, u32 mixer) {
    return cmd(SND_CMD_CHANGE_MIXER, bank, mixer, 0, 0);
}
u32 SND_ChgMixPrm(u32 index, u32 level, u32 pan) {
    // The level sits above the 5-bit pan code: level 7 with pan -5 gives 0xE0 | 0x15 = 0xF5.
    return cmd(SND_CMD_MIX_PARAM, index, (level << 5) | pan_code(pan), 0, 0);
}
u32 SND_StopDsp(void) {
    return cmd(SND_CMD_STOP_DSP, 0, 0, 0, 0);
}
u32 SND_OffAllSound(void) {
    return cmd(SND_CMD_RESET, 0, 0, 0, 0);
}
u32 SND_SetCdDaLev(u32 left, u32 right) {
    // Levels take the same bit position as in SND_ChgMixPrm, with the low five bits left 0; the
    // pans go in a command of their own.
    return cmd(SND_CMD_CD_LEVEL, left << 5, right << 5, 0, 0);
}
u32 SND_SetCdDaPan(u32 left, u32 right) {
    return cmd(SND_CMD_CD_PAN, pan_code(left), pan_code(right), 0, 0);
}

u32 SND_StartVlAnl(void) {
    return 0;
}
u32 SND_StopVlAnl(void) {
    return 0;
}
void SND_GetAnlTlVl(u32 left, u32 right) {
    // Zeros are stored so that the caller does not read back stale memory as levels.
    mem_w16(left, 0);
    mem_w16(right, 0);
}
void SND_GetAnlHzVl(u32 record) {
    for (u32 k = 0; k < 3; k++) mem_w16(record + 2 * k, 0);
}
u32 SND_StartPcm(void) {
    return 0;
}
u32 SND_StopPcm(void) {
    return 0;
}
u32 SND_ChgPcm(void) {
    return 0;
}
void SND_GetPcmPlayAdr(u32 record) {
    mem_w8(record, 0);
}
u32 SND_ChkHard(u32 record) {
    mem_w16(record, 0x8000);
    return 0;
}
u32 SND_Set3D_Init(void) {
    return 0;
}
u32 SND_Set3D_Stat(void) {
    return 0;
}
u32 SND_SetQSound(void) {
    return 0;
}
