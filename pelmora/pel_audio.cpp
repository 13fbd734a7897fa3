// The older console's sound as mixer source 3: the FM chip, the PSG and the Musq driver run in
// step at that console's rates, resampled to 44.1 kHz, DC-blocked, optionally low-passed, with
// the music and effect gains, the command queue fed to the driver's mailbox at each tick, the
// song bookkeeping, fades, seek, pause, speed-up and offline rendering.
#include "host/audio.h"
#include "host/settings.h"
#include "pelmora/musq_local.h"
#include "pelmora/pel_chips_local.h"
#include "pelmora/pel_sound_local.h"
#include "pelmora/pel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr int TAPS = 24;
constexpr int PHASES = 257;
constexpr int RING = 512;         // holds a batch's samples and the window behind them
constexpr u32 BATCH_FRAMES = 256; // output frames whose chip samples one batch makes at most
constexpr u32 LAG_MAX = 256;      // chip samples the chips may lag the driver
constexpr u32 FIR_GROUP = 4;      // frames whose windows are worked out together
constexpr int FLAT_RUN = 64;      // equal chip samples after which the window holds one value
constexpr double CYCLES = 67.2;   // sound-CPU cycles per chip sample
constexpr float PSG_WEIGHT = 2.026f;
constexpr float DC_POLE = 0.998046875f;
constexpr float OUT_SCALE = 1.5f;
constexpr int LP_RAMP = 64; // coefficient change per output frame
constexpr int MUSIC_TRACK_COUNT = 9;
constexpr int EFFECT_TRACK_COUNT = 7;
constexpr u32 JINGLE_MARK = 0x29; // the driver's marker while the extra-life jingle plays
constexpr int CMD_ONEUP = 25;

// For the process.
int s_ready;
int s_output;
int s_offline, s_offline_output;
pel_ym *s_ym;
pel_psg *s_psg;
pel_musq *s_drv;
float s_kernel[PHASES][TAPS];
int s_shortcuts = 1; // test seam: silent mode and the whole-frame skip allowed
int s_blocks = 1;    // test seam: pel_audio_blocks_for_test's mode

// The command queue and the song bookkeeping.
u8 s_fifo[PEL_AUDIO_QUEUE];
int s_fifo_n;
int s_music, s_music_saved, s_oneup, s_jingle;

// Gains, fade and filters.
float s_vol = 1.0f, s_vol_step;
int s_vol_stop;
float s_music_gain, s_sfx_gain;
int s_gain_key[3] = {-1, 0, 0};
int s_lp, s_lp_mem[2], s_lp_want;
float s_dc_l, s_dc_r, s_dcx_l, s_dcx_r;

// The resampler.
float s_hist[2 * RING][2];
int s_flat_hist[RING]; // s_flat after each sample in the ring
u32 s_in_count;
double s_in_pos = 24.0;
double s_frame_left = PEL_AUDIO_TICK;
int s_flat;
float s_prev_l, s_prev_r;

// Silent mode: chip samples owed to the FM chip and the driver while they are not run.
int s_silent, s_silent_dac;
// The samples of silent mode are not stored in the ring: from unstored_lo to the sample count
// they all have the value unstored_l, unstored_r, and take it in the ring before a window
// reads them.
u32 s_unstored_lo;
float s_unstored_l, s_unstored_r;
u32 s_owed_ym, s_owed_drv;

// Chip samples the driver has run and the chips not yet rendered, and their outputs.
u32 s_lag;
s32 s_lag_fm[2 * LAG_MAX], s_lag_psg[LAG_MAX];
// The DAC data writes among them, each before sample dac_at of the lag, for the FM chip to
// make as it renders: a sample playing on the DAC writes every few samples.
u32 s_dac_at[LAG_MAX], s_dac_n;
u8 s_dac_value[LAG_MAX];

// Test counters since the last reset.
u64 s_ticks, s_fast_ticks, s_chip_samples;

void lock(void) {
    platform_audio_lock();
}
void unlock(void) {
    platform_audio_unlock();
}

void build_kernel(void) {
    const double pi = 3.14159265358979323846;
    const double omega = 2.0 * pi * 19000.0 / PEL_AUDIO_CHIP_RATE;
    for (int p = 0; p < PHASES; p++) {
        double tap[TAPS];
        double sum = 0.0;
        for (int j = 0; j < TAPS; j++) {
            double x = (j - 11) - p / 256.0;
            double w = 0.42 + 0.5 * std::cos(pi * x / 12.0) + 0.08 * std::cos(2.0 * pi * x / 12.0);
            if (std::fabs(x) >= 12.0) w = 0.0;
            tap[j] = x == 0.0 ? w * omega / pi : w * std::sin(omega * x) / (pi * x);
            sum += tap[j];
        }
        for (int j = 0; j < TAPS; j++) {
            float stored = static_cast<float>(tap[j]);
            s_kernel[p][j] = static_cast<float>(static_cast<double>(stored) / sum);
        }
    }
}

// A gain key: 0x8000 for 1 or more, 0 for 0 or less, else the rounded product.
int gain_key(float g) {
    if (g >= 1.0f) return PEL_GAIN_UNITY;
    if (g <= 0.0f) return 0;
    return static_cast<int>(g * 32768.0f + 0.5f);
}

float volume_gain(int v) {
    if (v < 0) return 0.0f;
    if (v > 10) return 1.0f;
    float f = static_cast<float>(v) / 10.0f;
    return f * f;
}

void read_settings(void) {
    const settings_rec *st = platform_settings();
    s_music_gain = volume_gain(st->music_volume);
    s_sfx_gain = volume_gain(st->sfx_volume);
    s_lp_want = st->pelmora_audio_filter ? PEL_LOWPASS_ON : 0;
}

// The music key, effect key and owner bits the chips should have now.
void keys_now(int k[3]) {
    k[0] = gain_key(s_music_gain * s_vol);
    k[1] = s_jingle ? k[0] : gain_key(s_sfx_gain);
    k[2] = pel_musq_owners(s_drv);
}

void send_gains(void) {
    int k[3];
    keys_now(k);
    if (k[0] == s_gain_key[0] && k[1] == s_gain_key[1] && k[2] == s_gain_key[2]) return;
    std::memcpy(s_gain_key, k, sizeof k);
    s32 fm[6];
    for (int c = 0; c < 6; c++) fm[c] = (k[2] >> c) & 1 ? k[1] : k[0];
    s32 dac = k[2] & MUSQ_OWN_DAC ? k[1] : k[0];
    pel_ym_set_gains(s_ym, fm, dac);
    s32 psg[4];
    for (int c = 0; c < 4; c++) psg[c] = (k[2] >> (6 + c)) & 1 ? k[1] : k[0];
    pel_psg_set_gains(s_psg, psg);
}

int track_playing(u32 first, int count) {
    for (int i = 0; i < count; i++)
        if (pel_musq_read(s_drv, first + static_cast<u32>(i) * MUSQ_TRACK_BYTES) & 0x80) return 1;
    return 0;
}

// The run of equal samples, held below overflow over a long silence.
void flat_add(u32 n) {
    s_flat = n >= 0x40000000u || s_flat >= 0x40000000 - static_cast<int>(n)
                 ? 0x40000000
                 : s_flat + static_cast<int>(n);
}

// --- Silent mode ---------------------------------------------------------------------------

int quiet(void) {
    if (!s_shortcuts) return 0;
    if (!pel_ym_quiet(s_ym) || !pel_psg_quiet(s_psg) || !pel_musq_idle(s_drv)) return 0;
    if (!pel_ym_dac_on(s_ym)) return 1;
    if (s_vol_step != 0.0f) return 0;
    int k[3];
    keys_now(k);
    return k[0] == s_gain_key[0] && k[1] == s_gain_key[1] && k[2] == s_gain_key[2];
}

// The unstored samples from tap (the first of the next frame's window: no later window reads
// further back) into the ring.
void fill_unstored(u32 tap) {
    const u32 lo = s_unstored_lo > tap ? s_unstored_lo : tap;
    for (u32 c = lo; c < s_in_count; c++) {
        const u32 i = c & (RING - 1);
        s_hist[i][0] = s_hist[i + RING][0] = s_unstored_l;
        s_hist[i][1] = s_hist[i + RING][1] = s_unstored_r;
    }
    s_unstored_lo = s_in_count;
}

// The first tap of the window of the next frame to be made.
inline u32 first_tap(void) {
    return static_cast<u32>(s_in_pos) - 11;
}

void enter_silent(void) {
    s_silent = 1;
    s_silent_dac = pel_ym_dac_on(s_ym);
    s_unstored_lo = s_in_count;
    s_unstored_l = s_prev_l;
    s_unstored_r = s_prev_r;
}

void pay_owed(void) {
    if (s_owed_ym) pel_ym_skip(s_ym, s_owed_ym);
    if (s_owed_drv) pel_musq_skip(s_drv, s_owed_drv);
    s_owed_ym = s_owed_drv = 0;
}

// Before anything outside rendering touches the chips or the driver: what is owed is paid and
// silent mode ends, so the touch lands on chips that are where the samples say.
void wake(void) {
    pay_owed();
    if (s_silent) fill_unstored(first_tap());
    s_silent = 0;
}

// --- Queue and bookkeeping -----------------------------------------------------------------

void deliver(void) {
    for (int slot = 0; slot < 3 && s_fifo_n > 0; slot++) {
        if (pel_musq_read(s_drv, MUSQ_V_MAILBOX + static_cast<u32>(slot)) != 0) continue;
        pel_musq_mailbox(s_drv, slot, s_fifo[0]);
        std::memmove(s_fifo, s_fifo + 1, static_cast<size_t>(s_fifo_n - 1));
        s_fifo_n--;
    }
}

void oneup_check(void) {
    int pending = 0;
    for (int i = 0; i < s_fifo_n; i++)
        if (s_fifo[i] == CMD_ONEUP) pending = 1;
    for (u32 slot = 0; slot < 3; slot++)
        if (pel_musq_read(s_drv, MUSQ_V_MAILBOX + slot) == CMD_ONEUP) pending = 1;
    int changed = 0;
    if (s_oneup) {
        if (s_music_saved) {
            s_music = s_music_saved;
        } else {
            pel_musq_stop(s_drv);
            s_music = 0;
        }
        changed = 1;
    } else if (!pending) {
        s_music = s_music_saved;
        changed = 1;
    }
    if (changed) s_music_saved = s_oneup = 0;
}

void after_tick(void) {
    if (pel_musq_read(s_drv, MUSQ_V_JINGLE) == JINGLE_MARK) {
        if (s_music != CMD_ONEUP) {
            s_music_saved = s_music;
            s_music = CMD_ONEUP;
        }
        s_oneup = 1;
    } else if (s_music == CMD_ONEUP) {
        oneup_check();
    }
}

// Bytes that survive a stop of the music in the queue: effects and the effect controls.
int keeps_past_stop(int b) {
    return (b >= 51 && b <= 219) || (b >= 221 && b <= 223) || b == 227 || b == 228 || b == 254 ||
           b == 255;
}

void stop_music(void) {
    s_vol = 1.0f;
    s_vol_step = 0.0f;
    s_vol_stop = 0;
    wake();
    pel_musq_stop_song(s_drv);
    int n = 0;
    for (int i = 0; i < s_fifo_n; i++)
        if (keeps_past_stop(s_fifo[i])) s_fifo[n++] = s_fifo[i];
    s_fifo_n = n;
    s_music = s_music_saved = s_oneup = s_jingle = 0;
}

inline void mix(s32 yl, s32 yr, s32 p, float *l, float *r) {
    *l = static_cast<float>(yl) + static_cast<float>(p) * PSG_WEIGHT;
    *r = static_cast<float>(yr) + static_cast<float>(p) * PSG_WEIGHT;
}

void mixed_sample(float *l, float *r) {
    s32 yl = 0, yr = 0;
    pel_ym_sample(s_ym, &yl, &yr);
    mix(yl, yr, pel_psg_sample(s_psg), l, r);
}

void reset_state(void) {
    s_in_count = 0;
    s_frame_left = PEL_AUDIO_TICK;
    s_flat = 0;
    s_in_pos = 24.0;
    std::memset(s_hist, 0, sizeof s_hist);
    s_prev_l = s_prev_r = 0.0f;
    s_fifo_n = 0;
    s_oneup = s_music_saved = s_music = s_jingle = 0;
    s_gain_key[0] = -1;
    s_lp_mem[0] = s_lp_mem[1] = 0;
    s_lp_want = pel_lowpass_want();
    s_lp = s_lp_want;
    s_silent = s_silent_dac = 0;
    s_owed_ym = s_owed_drv = 0;
    s_lag = s_dac_n = 0;
    // The chips' resting level primes the DC blocker, so it is not heard as a step.
    pel_ym_reset(s_ym);
    pel_psg_reset(s_psg);
    mixed_sample(&s_dcx_l, &s_dcx_r);
    s_dc_l = s_dc_r = 0.0f;
    pel_ym_reset(s_ym);
    pel_psg_reset(s_psg);
    pel_musq_reset(s_drv);
    s_ticks = s_fast_ticks = s_chip_samples = 0;
}

// --- Rendering -----------------------------------------------------------------------------

// One chip sample into the ring, with the run of equal samples it ends.
void store_sample(float l, float r) {
    s_chip_samples++;
    if (l == s_prev_l && r == s_prev_r)
        flat_add(1);
    else
        s_flat = 0;
    s_prev_l = l;
    s_prev_r = r;
    u32 i = s_in_count & (RING - 1);
    s_hist[i][0] = s_hist[i + RING][0] = l;
    s_hist[i][1] = s_hist[i + RING][1] = r;
    s_flat_hist[i] = s_flat;
    s_in_count++;
}

// One sample of the driver: its frame tick when one is due, then its main step.
void driver_sample(void) {
    double r = s_frame_left - 1.0;
    s_frame_left = r;
    if (r <= 0.0) {
        s_frame_left = r + PEL_AUDIO_TICK;
        deliver();
        pel_musq_vint(s_drv, -CYCLES * r);
        after_tick();
        s_ticks++;
    }
    pel_musq_main(s_drv);
}

void produce_sample(void) {
    if (s_silent) {
        if (s_frame_left > 1.0) {
            s_frame_left -= 1.0;
            s_in_count++;
            flat_add(1);
            s_owed_ym++;
            if (s_silent_dac)
                pel_musq_main(s_drv);
            else
                s_owed_drv++;
            return;
        }
        wake();
    }
    driver_sample();
    send_gains();
    float l, rr;
    mixed_sample(&l, &rr);
    store_sample(l, rr);
    if (s_flat >= FLAT_RUN && quiet()) enter_silent();
}

// Renders the samples the chips lag the driver by, in blocks, into the ring.
void catch_up(void) {
    const u32 n = s_lag;
    if (!n) return;
    s_lag = 0;
    pel_ym_render_dac(s_ym, s_lag_fm, n, s_dac_at, s_dac_value, s_dac_n);
    s_dac_n = 0;
    pel_psg_render(s_psg, s_lag_psg, n);
    for (u32 i = 0; i < n; i++) {
        float l, r;
        mix(s_lag_fm[2 * i], s_lag_fm[2 * i + 1], s_lag_psg[i], &l, &r);
        store_sample(l, r);
    }
}

// Before a chip write: a DAC data write while the DAC is on joins the lagging samples, any
// other first renders them.
int before_write(void *, u32 port, u32 reg, u32 value) {
    if (s_lag > 0 && port == 0 && reg == 0x2A && pel_ym_dac_on(s_ym) && s_dac_n < LAG_MAX) {
        s_dac_at[s_dac_n] = s_lag;
        s_dac_value[s_dac_n++] = static_cast<u8>(value);
        return 1;
    }
    catch_up();
    return 0;
}

// The gains as send_gains sets them, the lagging samples rendered first when they change;
// music and effect keys as keys_now gives them for the batch (no fade moves them).
void send_gains_lagging(const int keys[2]) {
    if (keys[0] == s_gain_key[0] && keys[1] == s_gain_key[1] &&
        pel_musq_owners(s_drv) == s_gain_key[2])
        return;
    catch_up();
    send_gains();
}

// Produces chip samples as produce_sample would, up to the sample count target or until
// silent mode begins, with the chips rendering in blocks behind the driver: every chip write
// and gain change first renders the samples before it. Silent mode can begin only after a
// sample that ends a run of FLAT_RUN equal ones with the PSG off and the driver idle; the
// chips catch up at each such sample, so the check sees them as produce_sample would. Only
// while no fade moves the gains between output frames.
void produce_batch(u32 target) {
    int keys[3];
    keys_now(keys);
    while (s_in_count + s_lag < target && !s_silent) {
        driver_sample();
        send_gains_lagging(keys);
        s_lag++;
        const u32 flat_max = static_cast<u32>(s_flat) + s_lag;
        if (flat_max >= FLAT_RUN && pel_psg_quiet(s_psg) && pel_musq_idle(s_drv)) {
            catch_up();
            if (s_flat >= FLAT_RUN && quiet()) enter_silent();
        } else if (s_lag == LAG_MAX) {
            catch_up();
        }
    }
    catch_up();
}

// One frame's step of the fade.
void fade_step(void) {
    if (s_vol_step == 0.0f) return;
    float v = s_vol + s_vol_step;
    if (v <= 0.0f) {
        s_vol = 0.0f;
        s_vol_step = 0.0f;
        if (s_vol_stop) stop_music();
    } else if (v >= 1.0f) {
        s_vol = 1.0f;
        s_vol_step = 0.0f;
    } else {
        s_vol = v;
    }
}

// The low-pass coefficient moves toward the wanted one by at most step; leaving 0 it starts
// from the given outputs.
void lp_ramp(u32 step, int out_l, int out_r) {
    if (s_lp == s_lp_want) return;
    int was = s_lp;
    if (s_lp < s_lp_want)
        s_lp =
            s_lp_want - s_lp <= static_cast<int>(step) ? s_lp_want : s_lp + static_cast<int>(step);
    else
        s_lp =
            s_lp - s_lp_want <= static_cast<int>(step) ? s_lp_want : s_lp - static_cast<int>(step);
    if (was == 0 && s_lp != 0) {
        s_lp_mem[0] = out_l;
        s_lp_mem[1] = out_r;
    }
}

} // namespace

// Within a binade of width 2^e the rounded sum x + step moves x by the same multiple of its
// unit every time, unless step falls on a half unit (ties go to even, which alternates): so
// whole runs of additions are one multiplication, exact since every value is a whole number
// of units. Runs stop short of the binade's top, and the additions around it and every tie
// are made one by one.
double pel_audio_advance(double x, u32 k, double *last) {
    double before = x;
    while (k > 0) {
        int e = 0;
        std::frexp(x, &e);
        u32 run = 0;
        double d = 0.0;
        if (x >= 4.0) {
            const double unit = std::ldexp(1.0, e - 53);
            const double q = PEL_AUDIO_STEP / unit, whole = std::floor(q), frac = q - whole;
            if (frac != 0.5) {
                d = (frac > 0.5 ? whole + 1.0 : whole) * unit;
                const double room = std::floor((std::ldexp(1.0, e) - 4.0 * unit - 2.0 - x) / d);
                run = room <= 0.0 ? 0 : room >= static_cast<double>(k) ? k : static_cast<u32>(room);
            }
        }
        if (run < 2) {
            before = x;
            x += PEL_AUDIO_STEP;
            k--;
            continue;
        }
        before = x + static_cast<double>(run - 1) * d;
        x += static_cast<double>(run) * d;
        k -= run;
    }
    *last = before;
    return x;
}

namespace {

// k frames of exact silence at once: positions, owed samples, fade and filter ramp move as k
// single frames would move them.
void skip_frames(u32 k) {
    double last = s_in_pos;
    if (k > 0) s_in_pos = pel_audio_advance(s_in_pos, k, &last);
    // The samples the last of the k frames would have read, no more: one produced ahead
    // would be made before, not after, what the next call changes.
    double want = std::ceil(last + 13.0);
    if (static_cast<double>(s_in_count) < want) {
        u32 added = static_cast<u32>(want - static_cast<double>(s_in_count));
        s_in_count += added;
        flat_add(added);
        s_owed_ym += added;
        if (s_silent_dac)
            for (u32 i = 0; i < added; i++) pel_musq_main(s_drv);
        else
            s_owed_drv += added;
        s_frame_left -= added;
    }
    // Step by step rather than k times the step, so that the gain after the skip is the one
    // the single frames reach to the last bit.
    for (u32 i = 0; i < k && s_vol_step != 0.0f; i++) fade_step();
    lp_ramp(k >= 32768 ? 0x7FFFFFFFu : LP_RAMP * k, 0, 0);
}

void dc_side(float x, float *xp, float *yp, int flat, int *out) {
    float y = DC_POLE * *yp + (x - *xp);
    *xp = x;
    if (flat && std::fabs(y) < 0.25f) y = 0.0f;
    *yp = y;
    *out = static_cast<int>(OUT_SCALE * y);
}

int lp_side(int out, int *mem) {
    s64 a = s_lp;
    *mem = static_cast<int>((static_cast<s64>(out) * (65536 - a) + a * *mem) / 65536);
    return *mem;
}

// The resampler's window at position pos, both sides.
void fir_window(double pos, float *l, float *r) {
    const u32 n = static_cast<u32>(pos);
    const int phase = static_cast<int>((pos - n) * 256.0 + 0.5);
    const float *k = s_kernel[phase];
    const float(*h)[2] = s_hist + ((n - 11) & (RING - 1));
    float sl = 0.0f, sr = 0.0f;
    for (int j = 0; j < TAPS; j++) {
        sl += k[j] * h[j][0];
        sr += k[j] * h[j][1];
    }
    *l = sl;
    *r = sr;
}

// The windows at n positions (1 to FIR_GROUP) into out, each as fir_window gives it: with
// SSE2 four frames side by side, each lane making its sums in the same order, so that the
// frames' additions no longer wait for one another; portable (or when asked) one by one.
void fir_windows(const double *pos, u32 n, float (*out)[2], int portable) {
#ifdef __SSE2__
    if (!portable) {
        const float *k[FIR_GROUP];
        const float *h[FIR_GROUP];
        for (u32 g = 0; g < FIR_GROUP; g++) {
            const double p = pos[g < n ? g : 0];
            const u32 at = static_cast<u32>(p);
            k[g] = s_kernel[static_cast<int>((p - at) * 256.0 + 0.5)];
            h[g] = s_hist[(at - 11) & (RING - 1)];
        }
        // Lanes: frame 0 left and right, frame 1 left and right; the same for frames 2, 3.
        __m128 a01 = _mm_setzero_ps(), a23 = _mm_setzero_ps();
        for (int j = 0; j < TAPS; j += 2) {
            const __m128 k01 = _mm_unpacklo_ps(
                _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(k[0] + j))),
                _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(k[1] + j))));
            const __m128 k23 = _mm_unpacklo_ps(
                _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(k[2] + j))),
                _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(k[3] + j))));
            const __m128 h0 = _mm_loadu_ps(h[0] + 2 * j), h1 = _mm_loadu_ps(h[1] + 2 * j);
            const __m128 h2 = _mm_loadu_ps(h[2] + 2 * j), h3 = _mm_loadu_ps(h[3] + 2 * j);
            // Tap j, then tap j + 1.
            a01 = _mm_add_ps(a01, _mm_mul_ps(_mm_unpacklo_ps(k01, k01), _mm_movelh_ps(h0, h1)));
            a23 = _mm_add_ps(a23, _mm_mul_ps(_mm_unpacklo_ps(k23, k23), _mm_movelh_ps(h2, h3)));
            a01 = _mm_add_ps(a01, _mm_mul_ps(_mm_unpackhi_ps(k01, k01), _mm_movehl_ps(h1, h0)));
            a23 = _mm_add_ps(a23, _mm_mul_ps(_mm_unpackhi_ps(k23, k23), _mm_movehl_ps(h3, h2)));
        }
        float v[2 * FIR_GROUP];
        _mm_storeu_ps(v, a01);
        _mm_storeu_ps(v + 4, a23);
        for (u32 g = 0; g < n; g++) {
            out[g][0] = v[2 * g];
            out[g][1] = v[2 * g + 1];
        }
        return;
    }
#endif
    (void)portable;
    for (u32 g = 0; g < n; g++) fir_window(pos[g], &out[g][0], &out[g][1]);
}

// The chip sample count the frame at position pos needs: the ring holds its last tap.
inline u32 frame_need(double pos) {
    const double x = pos + 12.0 + 1.0;
    const u32 c = static_cast<u32>(x); // a ceiling without the library's (SSE2 has no rounding)
    return static_cast<double>(c) < x ? c + 1 : c;
}

void render(s32 *acc, u32 frames) {
    if (!s_silent && s_flat >= FLAT_RUN && quiet()) enter_silent();
    // The sample count one chip sample at a time would have reached: a batch makes samples
    // for frames ahead, and each frame sees the state as of its own last sample.
    u32 have = s_in_count;
    // Windows worked out ahead for the frames at these positions.
    double fir_pos[FIR_GROUP];
    float fir[FIR_GROUP][2];
    u32 fir_n = 0, fir_at = 0;
    u32 i = 0;
    while (i < frames) {
        if (s_silent && have == s_in_count && s_shortcuts && s_dc_l == 0.0f && s_dc_r == 0.0f &&
            (s_lp == 0 || (s_lp_mem[0] == 0 && s_lp_mem[1] == 0))) {
            double room = (s_frame_left + static_cast<double>(s_in_count) - 1.0 - 13.0 - s_in_pos) /
                          PEL_AUDIO_STEP;
            if (room >= 1.0) {
                u32 k =
                    room >= static_cast<double>(frames - i) ? frames - i : static_cast<u32>(room);
                skip_frames(k);
                have = s_in_count;
                i += k;
                continue;
            }
        }
        if (s_in_pos + 12.0 + 1.0 > static_cast<double>(have)) {
            have = frame_need(s_in_pos);
            if (have > s_in_count && s_blocks && !s_silent && s_vol_step == 0.0f) {
                // The samples of the frames up to BATCH_FRAMES ahead at once.
                const u32 ahead = frames - i < BATCH_FRAMES ? frames - i : BATCH_FRAMES;
                // Short of the last frame's position by more than the additions' rounding, so
                // that the batch never makes a sample that frame would not have made.
                const double last = s_in_pos + (ahead - 1) * PEL_AUDIO_STEP - 1e-3;
                produce_batch(frame_need(last));
            }
            while (s_in_count < have) produce_sample();
        }
        u32 n = static_cast<u32>(s_in_pos);
        if (s_silent) fill_unstored(n - 11);
        float sl, sr;
        int flat = (have == s_in_count ? s_flat : s_flat_hist[(have - 1) & (RING - 1)]) >= FLAT_RUN;
        if (flat && s_dc_l == 0.0f && s_dc_r == 0.0f &&
            (s_lp == 0 || (s_lp_mem[0] == 0 && s_lp_mem[1] == 0)) &&
            s_hist[n & (RING - 1)][0] == s_dcx_l && s_hist[n & (RING - 1)][1] == s_dcx_r) {
            // A settled frame of a flat stretch: the filters give 0 and keep their state, as the
            // steps below would.
            s_dc_l = s_dc_r = 0.0f;
            if (s_lp != s_lp_want) lp_ramp(LP_RAMP, 0, 0);
            s_in_pos += PEL_AUDIO_STEP;
            if (s_vol_step != 0.0f) fade_step();
            i++;
            continue;
        }
        while (fir_at < fir_n && fir_pos[fir_at] < s_in_pos) fir_at++;
        if (!flat && fir_at < fir_n && fir_pos[fir_at] == s_in_pos) {
            sl = fir[fir_at][0];
            sr = fir[fir_at][1];
        } else if (!flat && s_blocks && !s_silent) {
            // This frame's window and those of the next frames whose samples are made.
            fir_n = 0;
            for (double p = s_in_pos; fir_n < FIR_GROUP && frame_need(p) <= s_in_count;
                 p += PEL_AUDIO_STEP)
                fir_pos[fir_n++] = p;
            fir_windows(fir_pos, fir_n, fir, s_blocks == 2);
            fir_at = 0;
            sl = fir[0][0];
            sr = fir[0][1];
        } else if (!flat) {
            fir_window(s_in_pos, &sl, &sr);
        } else {
            sl = s_hist[n & (RING - 1)][0];
            sr = s_hist[n & (RING - 1)][1];
        }
        int ol, orr;
        dc_side(sl, &s_dcx_l, &s_dc_l, flat, &ol);
        dc_side(sr, &s_dcx_r, &s_dc_r, flat, &orr);
        if (s_lp != s_lp_want) lp_ramp(LP_RAMP, ol, orr);
        if (s_lp != 0) {
            ol = lp_side(ol, &s_lp_mem[0]);
            orr = lp_side(orr, &s_lp_mem[1]);
        }
        acc[2 * i] = static_cast<s32>(static_cast<u32>(acc[2 * i]) + static_cast<u32>(ol));
        acc[2 * i + 1] = static_cast<s32>(static_cast<u32>(acc[2 * i + 1]) + static_cast<u32>(orr));
        s_in_pos += PEL_AUDIO_STEP;
        if (s_vol_step != 0.0f) fade_step();
        i++;
    }
    pay_owed();
    if (s_in_count > 0x40000000u) {
        u32 d = (s_in_count & ~static_cast<u32>(RING - 1)) - RING;
        s_in_count -= d;
        s_in_pos -= d;
        s_unstored_lo = s_unstored_lo > d ? s_unstored_lo - d : 0;
    }
}

void pel_audio_source(s32 *acc, u32 frames, void *) {
    if (!s_ready) return;
    read_settings();
    render(acc, frames);
}

void install(int on) {
    if (on && !s_output) {
        platform_audio_set_source(AUDIO_SRC_PELMORA, pel_audio_source, nullptr);
        s_output = 1;
    } else if (!on && s_output) {
        platform_audio_set_source(AUDIO_SRC_PELMORA, nullptr, nullptr);
        s_output = 0;
    }
}

void queue_command(int cmd) {
    int b = cmd & 0xFF;
    s_jingle = 0;
    if (b == CMD_ONEUP) {
        if (s_music != CMD_ONEUP) s_music_saved = s_music;
        s_music = CMD_ONEUP;
        s_oneup = 0;
    } else if ((b >= 1 && b <= 50) || b == 220) {
        s_music = b;
        s_music_saved = 0;
    } else if (b == 224 || b == 226 || b >= 230) {
        s_music = s_music_saved = 0;
    }
    if (s_fifo_n < PEL_AUDIO_QUEUE) s_fifo[s_fifo_n++] = static_cast<u8>(b);
}

} // namespace

void pel_audio_init(void) {
    if (s_ready || !pel_rom_present()) return;
    if (!s_ym) s_ym = pel_ym_create();
    if (!s_psg) s_psg = pel_psg_create();
    if (!s_ym || !s_psg) return;
    if (!s_drv) s_drv = pel_musq_create(s_ym, s_psg);
    if (!s_drv) return;
    pel_musq_set_before_write(s_drv, before_write, nullptr);
    build_kernel();
    reset_state();
    s_ready = 1;
    install(1);
}

void pel_audio_render(s32 *acc, u32 frames) {
    pel_audio_source(acc, frames, nullptr);
}

int pel_lowpass_want(void) {
    return platform_settings()->pelmora_audio_filter ? PEL_LOWPASS_ON : 0;
}

void pel_audio_command(int cmd) {
    if (!s_ready || !(cmd & 0xFF)) return;
    lock();
    queue_command(cmd);
    unlock();
}

void pel_audio_jingle(int cmd) {
    if (!s_ready) return;
    if (cmd & 0xFF) pel_audio_command(cmd);
    lock();
    s_jingle = 1;
    unlock();
}

void pel_audio_stop_music(void) {
    if (!s_ready) return;
    lock();
    stop_music();
    unlock();
}

void pel_audio_fade(float target, u32 frames, int stop) {
    if (!s_ready) return;
    lock();
    if (stop && target <= 0.0f) {
        s_vol_stop = 1;
        if (frames && s_vol != target) {
            s_vol_step = (target - s_vol) / static_cast<float>(frames);
        } else {
            s_vol = target;
            s_vol_step = 0.0f;
            stop_music();
        }
    } else {
        s_vol_stop = 0;
        if (frames && s_vol != target) {
            s_vol_step = (target - s_vol) / static_cast<float>(frames);
        } else {
            s_vol = target;
            s_vol_step = 0.0f;
        }
    }
    unlock();
}

int pel_audio_fading_out(void) {
    if (!s_ready) return 0;
    lock();
    int r = s_vol_stop;
    unlock();
    return r;
}

void pel_audio_seek(int ticks) {
    if (!s_ready || ticks <= 1) return;
    lock();
    wake();
    int m = ticks - 1;
    while (m > 4) {
        deliver();
        pel_musq_vint_fast(s_drv);
        after_tick();
        s_fast_ticks++;
        m--;
    }
    double x = m * PEL_AUDIO_TICK / PEL_AUDIO_CHIP_RATE * AUDIO_RATE;
    s32 scratch[2 * AUDIO_BLOCK];
    do {
        std::memset(scratch, 0, sizeof scratch);
        read_settings();
        u32 n = x < AUDIO_BLOCK ? static_cast<u32>(x) + 1 : AUDIO_BLOCK;
        render(scratch, n);
        x -= AUDIO_BLOCK;
    } while (x > 0.0);
    unlock();
}

void pel_audio_pause(int on) {
    if (!s_ready) return;
    lock();
    wake();
    pel_musq_set_pause(s_drv, on ? 1 : 0x80);
    unlock();
}

void pel_audio_speed_up(int on) {
    if (!s_ready) return;
    lock();
    wake();
    pel_musq_set_speedup(s_drv, on ? 8 : 0);
    unlock();
}

int pel_audio_music(void) {
    if (!s_ready) return 0;
    lock();
    int r = track_playing(MUSQ_MUSIC_TRACKS, MUSIC_TRACK_COUNT) || s_fifo_n > 0 ? s_music : 0;
    unlock();
    return r;
}

int pel_audio_sfx_playing(void) {
    if (!s_ready) return 0;
    lock();
    int r = s_fifo_n > 0 || !pel_musq_idle(s_drv) ||
            track_playing(MUSQ_EFFECT_TRACKS, EFFECT_TRACK_COUNT);
    unlock();
    return r;
}

void pel_audio_reset(void) {
    if (!s_ready) return;
    lock();
    reset_state();
    unlock();
}

void pel_audio_set_output(int on) {
    if (!s_ready && on) return;
    install(on);
}

void pel_audio_offline(int on) {
    if (!s_ready || !on == !s_offline) return;
    if (on) {
        s_offline = 1;
        s_offline_output = s_output;
        install(0);
        lock();
        reset_state();
        unlock();
    } else {
        s_offline = 0;
        lock();
        reset_state();
        unlock();
        install(s_offline_output);
    }
}

void pel_audio_render_raw(s32 *acc, u32 frames) {
    if (!s_ready) return;
    lock();
    s_lp = s_lp_want = 0;
    s_sfx_gain = s_music_gain = 1.0f;
    render(acc, frames);
    unlock();
}

// --- Test seams ----------------------------------------------------------------------------

void pel_audio_probe_get(pel_audio_probe *out) {
    lock();
    out->in_count = s_in_count;
    out->in_pos = s_in_pos;
    out->frame_left = s_frame_left;
    out->flat = s_flat;
    out->fifo_n = s_fifo_n;
    out->music = s_music;
    out->music_saved = s_music_saved;
    out->oneup = s_oneup;
    out->jingle = s_jingle;
    out->vol = s_vol;
    out->vol_step = s_vol_step;
    out->vol_stop = s_vol_stop;
    out->lp = s_lp;
    out->lp_want = s_lp_want;
    out->ticks = s_ticks;
    out->fast_ticks = s_fast_ticks;
    out->chip_samples = s_chip_samples;
    unlock();
}

pel_musq *pel_audio_driver_for_test(void) {
    return s_drv;
}

void pel_audio_shortcuts_for_test(int on) {
    lock();
    if (!on && s_ready) wake();
    s_shortcuts = on;
    unlock();
}

void pel_audio_blocks_for_test(int mode) {
    lock();
    s_blocks = mode;
    unlock();
}

void pel_audio_forget_for_test(void) {
    install(0);
    lock();
    if (s_drv) pel_musq_destroy(s_drv);
    std::free(s_ym);
    std::free(s_psg);
    s_drv = nullptr;
    s_ym = nullptr;
    s_psg = nullptr;
    s_ready = s_output = s_offline = s_offline_output = 0;
    s_vol = 1.0f;
    s_vol_step = 0.0f;
    s_vol_stop = 0;
    s_shortcuts = 1;
    s_blocks = 1;
    s_fifo_n = 0;
    s_music = s_music_saved = s_oneup = s_jingle = 0;
    s_silent = 0;
    s_owed_ym = s_owed_drv = 0;
    unlock();
}
