// The special stage's sound command queue.
#include "special/ss_hw.h"
#include "special/ss_runner.h"
#include "special/ss_sound.h"
#include "special/ss_store.h"
#include "special/ss_vars.h"

#include "host/log.h"
#include "sound/sound.h"

namespace {

constexpr u32 SS_SND_RING = 32;

void ss_snd_trace(const u8 *b) {
    if (ss_trace)
        v3d_log("special stage: sound cmd %02X %02X %02X %02X %02X", b[0], b[2], b[3], b[4], b[5]);
}

// Queues one command: code and up to four parameters (P1..P4).
void ss_snd_queue(u32 code, int n, int p1 = 0, int p2 = 0, int p3 = 0, int p4 = 0) {
    u32 e = ss_queue_slot();
    if (!e) return;
    const int p[4] = {p1, p2, p3, p4};
    ss_w8(e, static_cast<u8>(code));
    for (int i = 0; i < n; i++) ss_w8(e + 2 + static_cast<u32>(i), static_cast<u8>(p[i]));
}

// Queues code for players 7 down to 0, stopping at the first that does not fit.
void ss_snd_all_players(u32 code) {
    for (int player = 7; player >= 0; player--) {
        u32 e = ss_queue_slot();
        if (!e) return;
        ss_w8(e, static_cast<u8>(code));
        ss_w8(e + 2, static_cast<u8>(player));
    }
}

} // namespace

u32 ss_queue_slot(void) {
    u8 head = ss_rd(SV_ss_snd_head);
    if (((head + 1u) & (SS_SND_RING - 1)) == ss_rd(SV_ss_snd_tail)) return 0;
    u32 e = ss_at(ST_ss_sound_ring, head);
    ss_wr(SV_ss_snd_head, static_cast<u8>((head + 1u) & (SS_SND_RING - 1)));
    // Unlike the console, the whole entry is cleared, not only bytes 0 to 3: a reused entry
    // would hand the driver the parameters of the command it last held, and a driver command's
    // bytes 8 to 15 must be zero.
    ss_fill(e, 0, ST_ss_sound_ring.size);
    return e;
}

void ss_Snd_StartSeq(int player, int bank, int song) {
    ss_snd_queue(SND_CMD_START_SEQ, 4, player, bank, song, 0);
}
void ss_Snd_StopSeq(int player) {
    ss_snd_queue(SND_CMD_STOP_SEQ, 1, player);
}
void ss_Snd_PauseAllSeqs(void) {
    ss_snd_all_players(SND_CMD_PAUSE_SEQ);
}
void ss_Snd_ContinueAllSeqs(void) {
    ss_snd_all_players(SND_CMD_CONTINUE_SEQ);
}
void ss_Snd_SeqVolume(int player, int volume, int rate) {
    ss_snd_queue(SND_CMD_SEQ_VOLUME, 3, player, volume, rate);
}
void ss_Snd_StopAllSeqs(void) {
    ss_snd_queue(SND_CMD_STOP_ALL, 0);
}
void ss_Snd_QueueMidiDirect(int a, int b, int c, int d) {
    ss_snd_queue(SND_CMD_DIRECT_MIDI, 4, a, b, c, d);
}
void ss_Snd_QueueCmd16(int player, int value) {
    ss_snd_queue(SND_CMD_SEQ_DETUNE, 4, player, 0, value >> 8, value);
}
void ss_Snd_QueueCmd18(int player, int level) {
    ss_snd_queue(SND_CMD_SEQ_LEVEL, 2, player, level);
}
void ss_Snd_ChangeMixer(int bank, int mixer) {
    ss_snd_queue(SND_CMD_CHANGE_MIXER, 2, bank, mixer);
}

void ss_Snd_FlushQueue(void) {
    u8 head = ss_rd(SV_ss_snd_head);
    u8 tail = ss_rd(SV_ss_snd_tail);
    if (head == tail) return;
    for (u32 i = tail; i != head; i = (i + 1) & (SS_SND_RING - 1)) {
        snd_cmd cmd;
        mem_read(&cmd, ss_at(ST_ss_sound_ring, i), sizeof cmd);
        ss_snd_trace(reinterpret_cast<const u8 *>(&cmd));
        sound_command(&cmd);
    }
    ss_wr(SV_ss_snd_tail, head);
}

void ss_Snd_InitDriver(void) {
    snd_cmd off = snd_cmd_of(SND_CMD_SELECTIVE_OFF, 0x01, 0x01);
    ss_snd_trace(reinterpret_cast<const u8 *>(&off));
    sound_command(&off);
    // The loaded flags of the area map's first 32 entries (sound RAM 0xA000, 8 bytes each).
    for (u32 k = 0; k < 32; k++) {
        u32 a = MEM_SND_RAM + 0xA004u + 8 * k;
        ss_w8(a, static_cast<u8>(mem_r8(a) | 0x80u));
    }
    ss_wr(SV_ss_snd_head, 0);
    ss_wr(SV_ss_snd_tail, 0);
    u32 e = ss_queue_slot();
    if (e) {
        ss_w8(e, SND_CMD_SELECTIVE_OFF);
        ss_w8(e + 2, 0x01);
        ss_w8(e + 3, 0x01);
        ss_w8(e + 6, 0); // P5
    }
    ss_Snd_FlushQueue();
    ss_snd_queue(SND_CMD_CD_LEVEL, 2, 0xC0, 0xC0);
    ss_snd_queue(SND_CMD_CD_PAN, 2, 0x1F, 0x0F);
    ss_w8(MEM_SND_RAM + 0x0483u, 0); // the driver's mono flag off: stereo
    ss_snd_queue(SND_CMD_CD_PAN, 2, 0x1F, 0x0F);
    ss_snd_queue(SND_CMD_CHANGE_MAP, 1, 0);
    ss_snd_queue(SND_CMD_CHANGE_EFFECT, 1, 0);
    ss_snd_queue(SND_CMD_CHANGE_MIXER, 2, 0, 0);
    for (int player = 0; player < 8; player++) {
        u32 v = ss_queue_slot();
        if (!v) break;
        ss_w8(v, SND_CMD_SEQ_VOLUME);
        ss_w8(v + 2, static_cast<u8>(player));
        ss_w8(v + 3, 0x7F);
        ss_w8(v + 4, 0);
    }
}

void ss_Cd_PauseAudioSaveRegs(void) {
    ss_Cd_PauseAudio();
}
