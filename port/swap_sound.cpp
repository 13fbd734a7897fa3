// The swap sounds: effects of both consoles rendered once at start-up into PCM clips, played
// at random on the user's L+R switch and by name for the port's pages, through a small mixer
// of their own (audio source 4); and the special stage's goal jingles recorded for the older
// look's stage.
#include "port/port.h"
#include "port/port_local.h"

#include "host/audio.h"
#include "host/big_block.h"
#include "host/input.h"
#include "host/log.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/settings.h"
#include "sound/snd_lib.h"
#include "sound/sound.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int CLIPS_MAX = 34;
constexpr int SWAP_NAMES = 26;
constexpr int VOICES = 12;
constexpr int LABEL_MAX = 32;
constexpr u32 BLOCK = 1024;
constexpr u32 EFFECT_BLOCKS = 215; // 220160 frames
constexpr u32 JINGLE_BLOCKS = 430; // 440320 frames
constexpr u32 TAIL = 11024;        // quiet frames after the last loud one that end a sound
constexpr s32 QUIET = 16;          // samples within -16..16 are quiet
constexpr s32 UNITY = 4096;
constexpr s32 RAMP = 16;
constexpr s32 LP_STEP = 64;
constexpr u32 SEED_HEADLESS = 0x2545F491u;
constexpr u32 SEED_MUL = 0x9E3779B1u;
constexpr int SETS = 8;

const char *const k_swap_names[] = {
    "BOSS LAUNCH (KORVIX)",
    "BOSS LAUNCH (PELMORA)",
    "WEAPON LIFTS (KORVIX)",
    "WEAPON LIFTS (PELMORA)",
    "ACT EXIT (KORVIX)",
    "ACT EXIT (PELMORA)",
    "FIREBALL (KORVIX)",
    "FIREBALL (PELMORA)",
    "CHUTE (KORVIX)",
    "CHUTE (PELMORA)",
    "CANNON (KORVIX)",
    "CANNON (PELMORA)",
    "PLATFORM MOVES (KORVIX)",
    "PLATFORM MOVES (PELMORA)",
    "SPRING (KORVIX)",
    "SPRING (PELMORA)",
    "GOAL RING COMPLETE (KORVIX)",
    "GOAL RING COMPLETE (PELMORA)",
    "COIL RUSH RELEASE (KORVIX)",
    "COIL RUSH RELEASE (PELMORA)",
    "QUOR (PELMORA)",
    "GOLD SHIELD (PELMORA)",
    "BOSS DROP (KORVIX)",
    "BOSS DROP (PELMORA)",
    "TRAP (PELMORA)",
    "FIST SLAM (PELMORA)",
    // The boss craft's.
    "EXPLOSION (KORVIX)",
    "EXPLOSION (PELMORA)",
    "THUD (KORVIX)",
    "THUD (PELMORA)",
    "RUMBLE (PELMORA)",
    "BALLOON (KORVIX)",
    "BALLOON (PELMORA)",
    "BOSS BOUNCE (PELMORA)",
};
static_assert(sizeof k_swap_names / sizeof k_swap_names[0] == CLIPS_MAX, "34 names");
// Without a cartridge image: the boss craft's console effects.
const char *const k_craft_names[] = {
    "BOSS LAUNCH (KORVIX)", "WEAPON LIFTS (KORVIX)", "BOSS DROP (KORVIX)",
    "EXPLOSION (KORVIX)",   "THUD (KORVIX)",         "BALLOON (KORVIX)",
};

struct swap_sound_clip {
    char label[LABEL_MAX];
    s16 *pcm; // interleaved stereo, exactly frames long; null when nothing was recorded
    u32 frames;
    int older;
    int cmd, set, bank, seq; // what makes it (cmd nonzero: the older console's command)
};

struct lowpass {
    s32 c; // coefficient of 65536
    s32 l, r;
};

struct swap_sound_voice {
    int clip; // clip index + 1, 0 free
    u32 pos;
    u32 order;
    int key;
    s32 gain, target;
    lowpass lp;
};

// For the process: the clips, the pick state, the voices.
swap_sound_clip s_clips[CLIPS_MAX];
int s_nclips, s_swaps, s_inited;
u32 s_rng;
int s_bag[CLIPS_MAX];
int s_left;
int s_last = -1;
int s_seen;
int s_play = -1; // the swap voice's clip
u32 s_pos;
lowpass s_play_lp;
swap_sound_voice s_voice[VOICES];
u32 s_began;
int s_jingle_done;
int s_jingle_seq;
s16 *s_jingle_pcm[3];
u32 s_jingle_frames[3];
int s_fail_alloc;
int (*s_count)(void) = platform_pelmora_swaps;

const port_below_calls &pel(void) {
    return port_below();
}

// --- Recording -----------------------------------------------------------------------------

typedef void (*render_fn)(s32 *acc, u32 frames);
typedef int (*sounding_fn)(void);

s16 clamp16(s32 v) {
    return static_cast<s16>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Renders a sound until it has been quiet for more than TAIL frames after it stopped (or
// the block limit) into scratch (room for blocks blocks, reused by every recording). The
// frames up to the last loud one, 0 when it never got loud.
u32 record(render_fn render, sounding_fn sounding, u32 blocks, s16 *scratch) {
    if (!render || !scratch) return 0;
    s32 acc[BLOCK * 2];
    u32 done = 0, last_loud = 0;
    int stopping = 0;
    for (u32 b = 0; b < blocks; b++) {
        std::memset(acc, 0, sizeof acc);
        render(acc, BLOCK);
        s16 *w = scratch + size_t(done) * 2;
        for (u32 i = 0; i < BLOCK; i++) {
            const s16 l = clamp16(acc[2 * i]), r = clamp16(acc[2 * i + 1]);
            w[2 * i] = l;
            w[2 * i + 1] = r;
            if (l < -QUIET || l > QUIET || r < -QUIET || r > QUIET) last_loud = done + i + 1;
        }
        done += BLOCK;
        if (!stopping && sounding && sounding()) continue;
        if (done - last_loud > TAIL) break;
        stopping = 1;
    }
    return last_loud;
}

// Room for a recording of blocks blocks; null (every clip then empty) without memory.
s16 *scratch_new(u32 blocks) {
    return s_fail_alloc ? nullptr
                        : static_cast<s16 *>(std::malloc(size_t(blocks) * BLOCK * 2 * sizeof(s16)));
}

// The clips' memory for the process: large blocks filled in order. The rendering writes only
// the warm scratch; what is kept reaches fresh memory once, in few large blocks, which on Linux
// ask for huge pages, so keeping up to 30 MB of sound costs the kernel a few faults rather than
// one for every 4 KiB (the blocks come from big_block_alloc).
constexpr size_t STORE_BLOCK = size_t(4) << 20; // four clips at the cap
constexpr int STORE_BLOCKS = CLIPS_MAX;
static_assert(size_t(EFFECT_BLOCKS) * BLOCK * 2 * sizeof(s16) <= STORE_BLOCK, "a clip fits");
struct store_block {
    u8 *base;
    size_t used;
};
store_block s_store[STORE_BLOCKS];
int s_nstore;

// Room for bytes in the store (a multiple of 4 at most STORE_BLOCK); null without memory.
s16 *store_take(size_t bytes) {
    store_block *b = s_nstore ? &s_store[s_nstore - 1] : nullptr;
    if (!b || STORE_BLOCK - b->used < bytes) {
        if (s_nstore == STORE_BLOCKS) return nullptr;
        u8 *base = static_cast<u8 *>(big_block_alloc(STORE_BLOCK));
        if (!base) return nullptr;
        b = &s_store[s_nstore++];
        b->base = base;
        b->used = 0;
    }
    s16 *at = reinterpret_cast<s16 *>(b->base + b->used);
    b->used += bytes;
    return at;
}

void store_free(void) {
    for (int i = 0; i < s_nstore; i++) big_block_free(s_store[i].base);
    std::memset(s_store, 0, sizeof s_store);
    s_nstore = 0;
}

int korvix_sounding(void) {
    return sound_seq_mode(0) != 0 || sound_voices_active() > 0;
}

int jingle_sounding(void) {
    return sound_seq_mode(s_jingle_seq) != 0 || sound_voices_active() > 0;
}

void record_clip(swap_sound_clip &c, render_fn render, sounding_fn sounding, s16 *scratch) {
    const u32 n = record(render, sounding, EFFECT_BLOCKS, scratch);
    const size_t bytes = size_t(n) * 2 * sizeof(s16);
    c.pcm = n ? store_take(bytes) : nullptr;
    if (c.pcm) std::memcpy(c.pcm, scratch, bytes);
    c.frames = c.pcm ? n : 0;
}

void record_korvix(s16 *scratch) {
    sound_offline(1);
    int loaded = 0;
    for (int k = 1; k <= SETS; k++)
        for (int i = 0; i < s_nclips; i++) {
            swap_sound_clip &c = s_clips[i];
            if (c.cmd != 0 || c.set != k) continue;
            if (loaded != k) loaded = sound_test_load_sounds(k) ? k : 0;
            if (loaded != k) continue;
            sound_start_seq(0, c.bank, c.seq, 0);
            record_clip(c, sound_render_raw, korvix_sounding, scratch);
            sound_stop_seq(0);
        }
    sound_offline(0);
}

void record_older(s16 *scratch) {
    if (pel().pel_audio_offline) pel().pel_audio_offline(1);
    for (int i = 0; i < s_nclips; i++) {
        swap_sound_clip &c = s_clips[i];
        if (c.cmd == 0) continue;
        if (pel().pel_audio_reset) pel().pel_audio_reset();
        if (pel().pel_audio_command) pel().pel_audio_command(c.cmd);
        record_clip(c, pel().pel_audio_render_raw, pel().pel_audio_sfx_playing, scratch);
        c.older = 1;
    }
    if (pel().pel_audio_offline) pel().pel_audio_offline(0);
}

// --- Picking on L+R ------------------------------------------------------------------------

u32 draw(void) {
    u32 x = s_rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s_rng = x;
    return x;
}

// The next clip of the shuffled bag; a new bag never starts with the clip played last.
int next_candidate(void) {
    if (s_left > 0) return s_bag[--s_left];
    for (int i = 0; i < s_swaps; i++) s_bag[i] = i;
    for (int m = s_swaps; m >= 2; m--) {
        const int j = static_cast<int>(draw() % static_cast<u32>(m));
        const int t = s_bag[m - 1];
        s_bag[m - 1] = s_bag[j];
        s_bag[j] = t;
    }
    if (s_bag[s_swaps - 1] == s_last) {
        s_bag[s_swaps - 1] = s_bag[0];
        s_bag[0] = s_last;
    }
    s_left = s_swaps - 1;
    return s_bag[s_swaps - 1];
}

int find_clip(const char *name, int older) {
    char label[LABEL_MAX + 16];
    std::snprintf(label, sizeof label, "%s (%s)", name, older ? "PELMORA" : "KORVIX");
    for (int i = 0; i < s_nclips; i++)
        if (s_clips[i].frames && std::strcmp(s_clips[i].label, label) == 0) return i;
    return -1;
}

// --- Mixing --------------------------------------------------------------------------------

float volume(void) {
    const int s = platform_settings()->sfx_volume;
    if (s < 0) return 0.0f;
    if (s > 10) return 1.0f;
    const float v = static_cast<float>(s) / 10.0f;
    return v * v;
}

// The one-pole low-pass of an older clip for one channel sample.
s32 lp_step(s32 c, s32 *state, s32 in) {
    const s64 out = (s64(c) * *state + s64(65536 - c) * in) / 65536;
    *state = static_cast<s32>(out);
    return *state;
}

// Mixes one clip voice into acc; 1 while it goes on. gain and target null: unity, no ramp.
int mix_one(int clip, u32 *pos, s32 *gain, const s32 *target, lowpass *lp, s32 *acc, u32 n, float v,
            int want) {
    if (clip < 0 || clip >= s_nclips) return 0;
    const swap_sound_clip &c = s_clips[clip];
    if (!c.pcm || !c.frames || *pos >= c.frames) return 0;
    const u32 frames = n < c.frames - *pos ? n : c.frames - *pos;
    const s16 *in = c.pcm + size_t(*pos) * 2;
    const int older = c.older;
    if (*pos == 0) {
        lp->c = older ? want : 0;
        lp->l = lp->r = 0;
    }
    const bool ramp = gain && !(*gain == UNITY && *target == UNITY);
    for (u32 i = 0; i < frames; i++) {
        s32 l = in[2 * i], r = in[2 * i + 1];
        if (older) {
            if (!(*pos == 0 && i == 0)) {
                if (lp->c == 0 && want > 0) {
                    lp->c = want < LP_STEP ? want : LP_STEP;
                    lp->l = l;
                    lp->r = r;
                } else if (lp->c < want) {
                    lp->c = want - lp->c <= LP_STEP ? want : lp->c + LP_STEP;
                } else if (lp->c > want) {
                    lp->c = lp->c - want <= LP_STEP ? want : lp->c - LP_STEP;
                }
            }
            if (lp->c) {
                l = lp_step(lp->c, &lp->l, l);
                r = lp_step(lp->c, &lp->r, r);
            }
        }
        float fl = static_cast<float>(l) * v, fr = static_cast<float>(r) * v;
        if (ramp) {
            const float g = static_cast<float>(*gain) / UNITY;
            fl *= g;
            fr *= g;
        }
        acc[2 * i] += static_cast<s32>(fl);
        acc[2 * i + 1] += static_cast<s32>(fr);
        if (gain) {
            const s32 d = *target - *gain;
            *gain = d > RAMP ? *gain + RAMP : d < -RAMP ? *gain - RAMP : *target;
        }
    }
    *pos += frames;
    return *pos < c.frames;
}

} // namespace

void swap_sound_mix(s32 *acc, u32 frames, void *) {
    const float v = volume();
    const int want = pel().pel_lowpass_want ? pel().pel_lowpass_want() : 0;
    if (s_play >= 0 && !mix_one(s_play, &s_pos, nullptr, nullptr, &s_play_lp, acc, frames, v, want))
        s_play = -1;
    for (swap_sound_voice &vo : s_voice) {
        if (!vo.clip) continue;
        if (!mix_one(vo.clip - 1, &vo.pos, &vo.gain, &vo.target, &vo.lp, acc, frames, v, want))
            vo.clip = 0;
    }
}

void swap_sound_init(void) {
    if (s_inited) return;
    s_inited = 1;
    const int cart = pel().pel_rom_present && pel().pel_rom_present();
    const char *const *names = cart ? k_swap_names : k_craft_names;
    const int count = cart ? CLIPS_MAX : static_cast<int>(sizeof k_craft_names / sizeof *names);
    s_nclips = s_swaps = 0;
    // The sounds the sound test lacks are named in one line, once: the swap plays without them.
    char missing[512] = "";
    int nmissing = 0;
    for (int i = 0; i < count; i++) {
        int cmd = 0, set = 0, bank = 0, seq = 0;
        if (!sound_test_sfx(names[i], &cmd, &set, &bank, &seq)) {
            const size_t at = std::strlen(missing);
            std::snprintf(missing + at, sizeof missing - at, "%s%s", nmissing ? ", " : "",
                          names[i]);
            nmissing++;
            continue;
        }
        swap_sound_clip &c = s_clips[s_nclips++];
        std::memset(&c, 0, sizeof c);
        std::snprintf(c.label, sizeof c.label, "%s", names[i]);
        c.cmd = cmd;
        c.set = set;
        c.bank = bank;
        c.seq = seq;
        if (cart && i < SWAP_NAMES) s_swaps = s_nclips;
    }
    if (nmissing)
        v3d_log("L+R: the sound test has no %s (the swap between the looks plays without %s)",
                missing, nmissing == 1 ? "it" : "them");
    if (s_nclips == 0) return;
    s16 *scratch = scratch_new(EFFECT_BLOCKS);
    record_korvix(scratch);
    if (cart) record_older(scratch);
    std::free(scratch);
    for (int i = 0; i < s_nclips; i++)
        if (!s_clips[i].frames)
            v3d_warn_once(s_clips[i].label, "L+R: %s could not be recorded", s_clips[i].label);
    if (platform_arg("headless"))
        s_rng = SEED_HEADLESS;
    else
        s_rng = (static_cast<u32>(std::time(nullptr)) * SEED_MUL) | 1u;
    s_seen = s_count();
    platform_audio_set_source(AUDIO_SRC_SWAP, swap_sound_mix, nullptr);
}

void swap_sound_frame(void) {
    const int n = s_count();
    if (n == s_seen) return;
    s_seen = n;
    if (s_swaps == 0) return;
    for (int t = 0; t < s_swaps; t++) {
        const int k = next_candidate();
        if (!s_clips[k].frames) continue;
        s_last = k;
        v3d_log("L+R: %s at frame %u", s_clips[k].label, platform_frame_count());
        platform_audio_lock();
        s_play = k;
        s_pos = 0;
        s_play_lp = lowpass{};
        platform_audio_unlock();
        return;
    }
}

int swap_sound_play_after(const char *name, int key) {
    if (!name) return 0;
    const int older = pel().pel_sfx && pel().pel_sfx();
    int k = find_clip(name, older);
    if (k < 0) k = find_clip(name, !older);
    if (k < 0) return 0;
    v3d_log("sound: %s at frame %u", s_clips[k].label, platform_frame_count());
    platform_audio_lock();
    int pick = -1;
    if (!s_voice[0].clip) pick = 0;
    for (int i = 0; pick < 0 && i < VOICES; i++)
        if (!s_voice[i].clip) pick = i;
    if (pick < 0) {
        pick = 0;
        for (int i = 1; i < VOICES; i++)
            if (s_voice[i].order < s_voice[pick].order) pick = i;
    }
    if (key)
        for (swap_sound_voice &vo : s_voice)
            if (vo.clip && vo.key == key) vo.target /= 2;
    swap_sound_voice &vo = s_voice[pick];
    vo.clip = k + 1;
    vo.pos = 0;
    vo.order = ++s_began;
    vo.key = key;
    vo.gain = vo.target = UNITY;
    vo.lp = lowpass{};
    platform_audio_unlock();
    return 1;
}

int swap_sound_play(const char *name) {
    return swap_sound_play_after(name, 0);
}

int swap_sound_has(const char *name) {
    return name && (find_clip(name, 0) >= 0 || find_clip(name, 1) >= 0);
}

void swap_sound_record_jingle(void) {
    if (s_jingle_done || !(pel().pel_rom_present && pel().pel_rom_present())) return;
    s_jingle_done = 1;
    static constexpr int k_jingle[3][2] = {{6, 11}, {6, 12}, {7, 9}};
    sound_offline(1);
    if (pel().ss_load_sound && pel().ss_load_sound()) {
        s16 *scratch = scratch_new(JINGLE_BLOCKS);
        for (int j = 0; j < 3; j++) {
            s_jingle_seq = k_jingle[j][0];
            sound_start_seq(k_jingle[j][0], 0, k_jingle[j][1], 0);
            // The jingles pass to the older-look stage, which keeps them: each its own buffer of
            // exactly its length.
            const u32 n = record(sound_render_raw, jingle_sounding, JINGLE_BLOCKS, scratch);
            const size_t bytes = size_t(n) * 2 * sizeof(s16);
            s_jingle_pcm[j] = n ? static_cast<s16 *>(std::malloc(bytes)) : nullptr;
            if (s_jingle_pcm[j]) std::memcpy(s_jingle_pcm[j], scratch, bytes);
            s_jingle_frames[j] = s_jingle_pcm[j] ? n : 0;
            sound_stop_seq(k_jingle[j][0]);
        }
        std::free(scratch);
    }
    sound_offline(0);
    SND_ChgEfct(0);
    SND_ChgMix(0, 0);
    SND_SetTlVl(15);
    SND_CtrlDirMidi(2, 0, 3, 1, 32, 0);
    if (s_jingle_frames[0] && s_jingle_frames[1] && s_jingle_frames[2])
        v3d_log("special stage: the goal's jingle recorded, %.2f, %.2f and %.2f s",
                s_jingle_frames[0] / 44100.0, s_jingle_frames[1] / 44100.0,
                s_jingle_frames[2] / 44100.0);
    else
        v3d_warn_once("ss-jingle", "special stage: the goal's jingle could not be recorded");
    const s16 *pcm[3] = {s_jingle_pcm[0], s_jingle_pcm[1], s_jingle_pcm[2]};
    if (pel().pel_special_korvix_jingle) pel().pel_special_korvix_jingle(pcm, s_jingle_frames);
}

// --- Test seams ----------------------------------------------------------------------------

void swap_sound_fail_alloc_for_test(int fail) {
    s_fail_alloc = fail;
}

const char *swap_sound_clip_for_test(int i, const s16 **pcm, u32 *frames, int *older) {
    if (i < 0 || i >= s_nclips) return nullptr;
    if (pcm) *pcm = s_clips[i].pcm;
    if (frames) *frames = s_clips[i].frames;
    if (older) *older = s_clips[i].older;
    return s_clips[i].label;
}

int swap_sound_voice_for_test(int i, u32 *order, s32 *target) {
    if (i == -1) return s_play + 1;
    if (i < 0 || i >= VOICES) return 0;
    if (order) *order = s_voice[i].order;
    if (target) *target = s_voice[i].target;
    return s_voice[i].clip;
}

void swap_sound_set_count_for_test(int (*swaps)(void)) {
    s_count = swaps ? swaps : platform_pelmora_swaps;
}

int swap_sound_clips_for_test(int *swaps) {
    if (swaps) *swaps = s_swaps;
    return s_nclips;
}

void swap_sound_reset_for_test(void) {
    platform_audio_set_source(AUDIO_SRC_SWAP, nullptr, nullptr);
    store_free();
    std::memset(s_clips, 0, sizeof s_clips);
    s_nclips = s_swaps = s_inited = 0;
    s_rng = 0;
    s_left = 0;
    s_last = -1;
    s_seen = 0;
    s_play = -1;
    s_pos = 0;
    s_play_lp = lowpass{};
    std::memset(s_voice, 0, sizeof s_voice);
    s_began = 0;
    s_jingle_done = 0;
    s_jingle_seq = 0;
    // The jingle buffers belong to the older-look stage once handed over: a test resets here
    // only when no such stage still holds them.
    for (int j = 0; j < 3; j++) {
        std::free(s_jingle_pcm[j]);
        s_jingle_pcm[j] = nullptr;
        s_jingle_frames[j] = 0;
    }
    s_fail_alloc = 0;
}
