// The CD-audio player: play position, range, repeats, fades and the mute ramp, and mixer
// source 0, which reads the disc's audio sectors through the player's own image reader.
#include "disc/cdda.h"

#include "disc/disc_local.h"
#include "host/audio.h"
#include "host/platform.h"
#include "host/settings.h"

#include <cstring>

namespace {

// Plays a range of the disc as a position that moves forward frame by frame. The state lives in
// s_cd, and the control calls change it under the audio lock, most after catch_up has brought the
// position up to date. cdda_mix drives run, which advances the position, tests the range, fetches
// samples and applies the channel matrix and fade; volume, total gain and mute come after that.
// When the mixer stalls, catch_up moves the position by wall time instead, so status queries still
// see the music progress.
constexpr u32 SPS = CDDA_FRAMES_PER_SECTOR;
constexpr s64 FADE_ONE = s64(1) << 30; // fade gain 1.0 (2.30)
constexpr s32 UNITY = 0x10000;         // 16.16 gains
constexpr u32 AHEAD = 16;              // sectors read ahead
constexpr u32 SCRATCH = 512;           // frames of the gain stage's scratch
constexpr s32 FOREVER = 15;            // repeat count that never ends
constexpr u64 STALL_US = 250000;       // a mixer silent this long no longer drives the clock

// Level factors: off, then -36 dB to 0 dB in 6 dB steps.
constexpr s32 k_level[8] = {0, 1038, 2072, 4135, 8250, 16462, 32846, 65536};
// Pan attenuation: 0 dB, then -3 dB a step, the last entry silent.
constexpr s32 k_pan_att[16] = {65536, 46396, 32846, 23253, 16462, 11654, 8250, 5841,
                               4135,  2927,  2072,  1467,  1038,  735,   521,  0};

// Every field has its value of process start, so the record is constant-initialised.
struct cdda_player {
    disc_image *image = nullptr;
    img_reader reader = {nullptr, {}, -1};
    int reader_bound = 0;
    s32 status = CDDA_NONE;
    // pos_frame may equal SPS, which means the pickup rests at the end of sector pos_fad; run
    // turns that into frame 0 of the next sector.
    u32 pos_fad = 0, pos_frame = 0;
    // The end is exclusive: end_fad with end_frame 0 means the last sector played is end_fad - 1.
    u32 start_fad = 0, end_fad = 0;
    u32 start_frame = 0, end_frame = 0;
    s32 repeat = 0;
    s32 repeats_done = 0;
    // A positive step fades in, a negative one fades out and pauses at silence; 0 means no fade is
    // running.
    s64 fade_gain = FADE_ONE, fade_step = 0; // 2.30
    // Set only by cdda_play_loop; it selects loop_total_gain and lets play continue through data
    // reads.
    int loop = 0;
    // While mute_step is 0 the gain is either 0 or UNITY, and cdda_mix relies on that when it
    // picks a path.
    s32 mute_gain = UNITY, mute_step = 0;
    u32 total_gain = UNITY, loop_total_gain = UNITY;
    int level_l = 0, level_r = 0;
    int pan_l = 0, pan_r = 0;
    // The 16.16 channel matrix: the first letter is the disc channel, the second the output it
    // feeds.
    s32 ll = 0, lr = 0, rl = 0, rr = 0;
    s16 buf[AHEAD * SPS * 2] = {}; // native samples, left first
    // Sectors held in buf, from buf_fad on; a count of 0 forces a fresh read.
    u32 buf_fad = 0, buf_count = 0;
    int manual = 0;
    // last_mix is when the mixer last called; clock is the time up to which the position has been
    // accounted for.
    u64 last_mix = 0, clock = 0;
};

constinit cdda_player s_cd;
s32 s_tmp[SCRATCH * 2];
u64 (*s_now_fn)(void);

u64 now_us(void) {
    return s_now_fn ? s_now_fn() : platform_ticks_us();
}

// Holds the audio lock for a scope, so early returns release it too. Copying is barred because
// each copy would unlock again.
struct audio_guard {
    audio_guard() { platform_audio_lock(); }
    ~audio_guard() { platform_audio_unlock(); }
    audio_guard(const audio_guard &) = delete;
    audio_guard &operator=(const audio_guard &) = delete;
};

// One linear frame count, so positions compare directly and frame SPS of a sector equals frame 0
// of the next. It takes 64 bits, as a 24-bit FAD times SPS exceeds 32.
u64 pos_of(u32 fad, u32 frame) {
    return u64(fad) * SPS + frame;
}

void set_pos(u64 p) {
    s_cd.pos_fad = static_cast<u32>(p / SPS);
    s_cd.pos_frame = static_cast<u32>(p % SPS);
}

void fade_clear(void) {
    s_cd.fade_gain = FADE_ONE;
    s_cd.fade_step = 0;
}

int pos_in_range(void) {
    return s_cd.pos_fad >= s_cd.start_fad && s_cd.pos_fad < s_cd.end_fad;
}

void to_range_start(void) {
    s_cd.pos_fad = s_cd.start_fad;
    s_cd.pos_frame = s_cd.start_frame;
    s_cd.repeats_done = 0;
}

// An empty range goes to pause at once instead of starting play that has nothing to play.
s32 play_or_pause(void) {
    return s_cd.start_fad < s_cd.end_fad ? CDDA_PLAY : CDDA_PAUSE;
}

// The range end test: 1 to go on playing (at the range start when the end was reached and a
// repeat is left), 0 when play ended in pause with the pickup resting at the range's end.
int range_check(void) {
    // With repeat 2 the range plays three times: repeats_done reaches 1 and 2 at the first two
    // ends, and the third end pauses.
    u64 p = pos_of(s_cd.pos_fad, s_cd.pos_frame);
    u64 s = pos_of(s_cd.start_fad, s_cd.start_frame);
    u64 e = pos_of(s_cd.end_fad, s_cd.end_frame);
    if (p < e && p >= s) return 1;
    // An empty range would restart for ever; it ends the play as the last repeat does.
    if ((s_cd.repeat != FOREVER && s_cd.repeats_done >= s_cd.repeat) || s >= e) {
        s_cd.status = CDDA_PAUSE;
        // Frame SPS of the last sector is the same linear position as the range's end, yet the
        // reported FAD stays inside the range.
        s_cd.pos_fad = s_cd.start_fad < s_cd.end_fad ? s_cd.end_fad - 1 : s_cd.start_fad;
        s_cd.pos_frame = SPS;
        return 0;
    }
    s_cd.repeats_done++;
    s_cd.pos_fad = s_cd.start_fad;
    s_cd.pos_frame = s_cd.start_frame;
    return 1;
}

// Makes sure the sector of the pickup is in the read-ahead buffer; the samples of that frame.
const s16 *sector_samples(void) {
    u32 fad = s_cd.pos_fad;
    // The buffer is identified by FAD, so seeks and range changes need not clear it; only a change
    // of disc does.
    if (s_cd.buf_count == 0 || fad < s_cd.buf_fad || fad - s_cd.buf_fad >= s_cd.buf_count) {
        // A range that ends inside a sector needs that sector as well. With the end at 1000, frame
        // 0, and the pickup at 995, five sectors are read rather than sixteen.
        u64 last = u64(s_cd.end_fad) + (s_cd.end_frame != 0 ? 1 : 0);
        u64 n = last > fad ? last - fad : 1;
        if (n > AHEAD) n = AHEAD;
        // Unreadable sectors come back as silence.
        img_read_audio(&s_cd.reader, fad, static_cast<u32>(n), s_cd.buf);
        s_cd.buf_fad = fad;
        s_cd.buf_count = static_cast<u32>(n);
    }
    return s_cd.buf + size_t(fad - s_cd.buf_fad) * SPS * 2;
}

// Adds as unsigned, so an overflowing sum wraps instead of being undefined behaviour.
inline void acc_add(s32 *a, s64 v) {
    *a = static_cast<s32>(static_cast<u32>(*a) + static_cast<u32>(v));
}

// Advances n frames of play, mixing them into acc when given. Ends early when play pauses.
void run(s32 *acc, u64 n) {
    while (n > 0 && s_cd.status == CDDA_PLAY) {
        // Must come before the range test, which then sees the sector that is about to play.
        if (s_cd.pos_frame >= SPS) {
            s_cd.pos_fad++;
            s_cd.pos_frame = 0;
        }
        // Past this test the position lies inside the range, so e - p below is at least 1 and the
        // loop makes progress.
        if (!range_check()) return;
        u64 p = pos_of(s_cd.pos_fad, s_cd.pos_frame);
        u64 e = pos_of(s_cd.end_fad, s_cd.end_frame);
        u64 chunk = n;
        // A chunk stays within one sector and the range, so its samples are contiguous and the end
        // is hit exactly. With 588-frame sectors, 512 frames from frame 500 become 88 and then
        // 424.
        if (chunk > SPS - s_cd.pos_frame) chunk = SPS - s_cd.pos_frame;
        if (chunk > e - p) chunk = e - p;
        u64 done = chunk;
        // The silent path reads nothing from the disc and advances the fade by the whole chunk in
        // one multiplication.
        if (!acc) {
            if (s_cd.fade_step != 0) {
                s_cd.fade_gain += s_cd.fade_step * static_cast<s64>(chunk);
                if (s_cd.fade_gain >= FADE_ONE) {
                    fade_clear();
                } else if (s_cd.fade_gain <= 0) {
                    fade_clear();
                    s_cd.status = CDDA_PAUSE;
                }
            }
        } else {
            if (!s_cd.image) return;
            const s16 *smp = sector_samples() + size_t(s_cd.pos_frame) * 2;
            const s64 ll = s_cd.ll, lr = s_cd.lr, rl = s_cd.rl, rr = s_cd.rr;
            if (s_cd.fade_step == 0 && s_cd.fade_gain == FADE_ONE) {
                for (u64 i = 0; i < chunk; i++) {
                    s64 l = smp[2 * i], r = smp[2 * i + 1];
                    acc_add(&acc[2 * i], (ll * l + rl * r) >> 16);
                    acc_add(&acc[2 * i + 1], (lr * l + rr * r) >> 16);
                }
            } else {
                done = 0;
                for (u64 i = 0; i < chunk; i++) {
                    s64 l = smp[2 * i], r = smp[2 * i + 1];
                    // Brings the 2.30 gain down to 16.16: FADE_ONE >> 14 is 65536.
                    s64 g = s_cd.fade_gain >> 14;
                    acc_add(&acc[2 * i], (((ll * l + rl * r) >> 16) * g) >> 16);
                    acc_add(&acc[2 * i + 1], (((lr * l + rr * r) >> 16) * g) >> 16);
                    // Counted before the fade can break out, so the position includes the last
                    // frame mixed.
                    done++;
                    // The step follows the mixing, so a fade-in's first frame is silent. A fade
                    // that completes here leaves the rest of the chunk at full gain.
                    s_cd.fade_gain += s_cd.fade_step;
                    if (s_cd.fade_gain >= FADE_ONE) {
                        fade_clear();
                    } else if (s_cd.fade_gain <= 0) {
                        fade_clear();
                        s_cd.status = CDDA_PAUSE;
                        break;
                    }
                }
            }
            acc += 2 * done;
        }
        s_cd.pos_frame += static_cast<u32>(done);
        n -= done;
        // A finished fade-out leaves the pickup where it fell silent; the range test could move
        // it.
        if (s_cd.status != CDDA_PLAY) return;
        // Tests again at once, so reaching the end pauses or repeats now and not at the next call.
        range_check();
    }
}

// Brings the position up to date by wall time while the mixer is stalled.
void catch_up(void) {
    u64 now = now_us();
    // Keeps the clock current while nothing plays, so paused time is never counted as music.
    if (s_cd.status != CDDA_PLAY) {
        s_cd.clock = now;
        return;
    }
    if (s_cd.manual) return;
    // A short gap between mixer calls is normal and ignored. After a stall, the time since clock
    // is made up in full: 300 ms of silence counts as 300 ms, not as the 50 beyond the limit.
    if (now > s_cd.last_mix && now - s_cd.last_mix > STALL_US && s_cd.clock < now) {
        u64 frames = (now - s_cd.clock) * AUDIO_RATE / 1000000u;
        if (frames >= 1) {
            if (frames > 0x7FFFFFFFu) frames = 0x7FFFFFFFu;
            run(nullptr, frames);
            // Advances only by the frames run, so the fraction of a frame and anything above the
            // cap are left for the next call.
            s_cd.clock += frames * 1000000u / AUDIO_RATE;
        }
    }
}

void recompute_matrix(void) {
    for (int side = 0; side < 2; side++) {
        int pan = side == 0 ? s_cd.pan_l : s_cd.pan_r;
        int level = side == 0 ? s_cd.level_l : s_cd.level_r;
        // Packs the pan into five bits: -15 becomes 31 (bit 4 set, step 15), so the input goes to
        // the left only; 15 stays 15 and goes to the right only; 0 gives both sides full level.
        u32 code = pan < 0 ? (16u - static_cast<u32>(pan)) & 31u : static_cast<u32>(pan) & 31u;
        s64 a = k_pan_att[code & 15u];
        s64 g = k_level[level & 7];
        s32 near = static_cast<s32>((s64(UNITY) * g) >> 16);
        s32 far = static_cast<s32>((a * g) >> 16);
        // Bit 4 of the code keeps the input on the left at full level, else on the right.
        s32 to_left = (code & 16u) ? near : far;
        s32 to_right = (code & 16u) ? far : near;
        if (side == 0) {
            s_cd.ll = to_left;
            s_cd.lr = to_right;
        } else {
            s_cd.rl = to_left;
            s_cd.rr = to_right;
        }
    }
}

// Jumps to the ramp's target, told by the step's sign, since no music is playing to carry the
// ramp.
void end_mute_ramp(void) {
    if (s_cd.mute_step > 0) s_cd.mute_gain = UNITY;
    if (s_cd.mute_step < 0) s_cd.mute_gain = 0;
    s_cd.mute_step = 0;
}

} // namespace

// Picks one of three paths: through the scratch buffer when a gain or ramp must be applied,
// silently when the result would be zero, or straight into acc at unity.
void cdda_mix(s32 *acc, u32 frames, void *) {
    if (s_cd.status == CDDA_PLAY && s_cd.image) {
        const settings_rec *set = platform_settings();
        u64 vol = audio_volume_gain(set ? set->music_volume : 10);
        u64 t = s_cd.loop ? s_cd.loop_total_gain : s_cd.total_gain;
        // Unity is passed over so that the volume gain is used unchanged.
        u64 e = t == UNITY ? vol : (vol * t) >> 16;
        if (s_cd.mute_step != 0 || (e != 0 && e != UNITY && s_cd.mute_gain != 0)) {
            u32 left = frames;
            while (left > 0) {
                u32 k = left < SCRATCH ? left : SCRATCH;
                // run adds to its target and may stop early, so the scratch must start at zero;
                // the unfilled part then stays silent.
                std::memset(s_tmp, 0, sizeof(s32) * 2 * k);
                run(s_tmp, k);
                for (u32 i = 0; i < k; i++) {
                    // Worked out for every frame because the mute ramp below changes the gain
                    // between frames.
                    s64 m = static_cast<s64>((e * static_cast<u64>(s_cd.mute_gain)) >> 16);
                    acc_add(&acc[2 * i], (s64(s_tmp[2 * i]) * m) >> 16);
                    acc_add(&acc[2 * i + 1], (s64(s_tmp[2 * i + 1]) * m) >> 16);
                    if (s_cd.mute_step != 0) {
                        s32 g = s_cd.mute_gain + s_cd.mute_step;
                        if (g <= 0) {
                            s_cd.mute_gain = 0;
                            s_cd.mute_step = 0;
                        } else if (g >= UNITY) {
                            s_cd.mute_gain = UNITY;
                            s_cd.mute_step = 0;
                        } else {
                            s_cd.mute_gain = g;
                        }
                    }
                }
                acc += 2 * k;
                left -= k;
            }
        } else if (e == 0 || s_cd.mute_gain == 0) {
            run(nullptr, frames); // the music runs on silently
        } else {
            run(acc, frames);
        }
    } else {
        end_mute_ramp();
    }
    // Tells catch_up that the mixer is alive and that this time is already accounted for, so no
    // stretch is advanced twice.
    if (!s_cd.manual) s_cd.last_mix = s_cd.clock = now_us();
}

void cdda_attach(disc_image *img) {
    {
        audio_guard g;
        // The reader is bound to the old image and is closed before the new one takes its place.
        if (s_cd.reader_bound) img_reader_close(&s_cd.reader);
        s_cd.image = img;
        s_cd.reader_bound = 0;
        if (img) {
            img_reader_init(&s_cd.reader, img);
            s_cd.reader_bound = 1;
        }
        // The initial range runs from the data track, or the disc's first FAD when there is none,
        // to the lead-out, and the player rests paused at its start.
        s_cd.start_fad = img && img->data_fad ? img->data_fad : DISC_FIRST_FAD;
        s_cd.start_frame = 0;
        s_cd.pos_fad = s_cd.start_fad;
        s_cd.pos_frame = 0;
        s_cd.end_fad = img ? img->leadout_fad : 0;
        s_cd.end_frame = 0;
        s_cd.repeat = 0;
        s_cd.repeats_done = 0;
        // The buffered sectors belong to the previous disc.
        s_cd.buf_count = 0;
        s_cd.level_l = s_cd.level_r = 7;
        s_cd.pan_l = -15;
        s_cd.pan_r = 15;
        // The matrix that recompute_matrix would give for level 7 and pans of -15 and 15.
        s_cd.ll = s_cd.rr = UNITY;
        s_cd.lr = s_cd.rl = 0;
        s_cd.status = CDDA_PAUSE;
        fade_clear();
        s_cd.loop = 0;
        s_cd.last_mix = s_cd.clock = now_us();
    }
    // Registered once the record is complete and the lock has been released.
    platform_audio_set_source(AUDIO_SRC_CDDA, cdda_mix, nullptr);
}

// Reverses cdda_attach: the mixer source goes first, then the reader it draws on.
void cdda_detach(void) {
    platform_audio_set_source(AUDIO_SRC_CDDA, nullptr, nullptr);
    audio_guard g;
    if (s_cd.reader_bound) img_reader_close(&s_cd.reader);
    s_cd.reader_bound = 0;
    s_cd.image = nullptr;
    s_cd.buf_count = 0;
    // A player that never had a disc keeps reporting status 0.
    if (s_cd.status != CDDA_NONE) s_cd.status = CDDA_STANDBY;
}

// A value of -1 keeps the current start, end or repeat count. With keep set, or without a new
// start, the pickup stays where it is as long as it lies in the new range.
void cdda_play(s32 start_fad, s32 end_fad, int repeat, int keep) {
    audio_guard g;
    catch_up();
    if (start_fad != -1) {
        s_cd.start_fad = static_cast<u32>(start_fad);
        s_cd.start_frame = 0;
    }
    if (end_fad != -1) {
        s_cd.end_fad = static_cast<u32>(end_fad);
        s_cd.end_frame = 0;
    }
    if (repeat != -1) s_cd.repeat = repeat < 0 ? 0 : repeat > FOREVER ? FOREVER : repeat;
    if (start_fad != -1 && !keep) {
        s_cd.pos_fad = s_cd.start_fad;
        s_cd.pos_frame = 0;
        s_cd.repeats_done = 0;
    } else if (s_cd.status == CDDA_STANDBY || !pos_in_range()) {
        to_range_start();
    }
    fade_clear();
    s_cd.loop = 0;
    s_cd.status = play_or_pause();
    // Play counts from this moment; without it a stalled mixer could charge earlier time to the
    // new range.
    s_cd.clock = now_us();
}

void cdda_play_tracks(int first_track, int last_track, int repeat) {
    // The track table is read-only while a disc is open; no lock is needed for it.
    u32 s = disc_track_start_fad(first_track);
    u32 e = disc_track_end_fad(last_track);
    // A first track without a start, or a last track that ends before it, leaves the current play
    // untouched.
    if (s != 0 && s < e) cdda_play(static_cast<s32>(s), static_cast<s32>(e), repeat, 0);
}

// Positions here are linear frames, sector times SPS plus frame, so a loop can begin and end
// inside a sector. An empty loop changes nothing.
void cdda_play_loop(u32 pos, u32 loop_start, u32 loop_end, u32 fade_in) {
    if (loop_start >= loop_end) return;
    audio_guard g;
    catch_up();
    if (pos < loop_start || pos >= loop_end) pos = loop_start;
    s_cd.repeat = FOREVER;
    s_cd.repeats_done = 0;
    s_cd.status = CDDA_PLAY;
    s_cd.start_fad = loop_start / SPS;
    s_cd.start_frame = loop_start % SPS;
    s_cd.end_fad = loop_end / SPS;
    s_cd.end_frame = loop_end % SPS;
    set_pos(pos);
    fade_clear();
    s_cd.loop = 1;
    if (fade_in > 0) {
        s_cd.fade_gain = 0;
        // Rounded up so the fade is complete within fade_in frames: for 3 frames the step is
        // 357913942, and three steps just pass FADE_ONE.
        s_cd.fade_step = (FADE_ONE + fade_in - 1) / fade_in;
    }
    s_cd.clock = now_us();
}

void cdda_fade_out(u32 frames) {
    audio_guard g;
    catch_up();
    if (s_cd.status != CDDA_PLAY) return;
    if (frames == 0) {
        fade_clear();
        s_cd.status = CDDA_PAUSE;
        return;
    }
    // Starts from the present gain, so a fade-out that cuts into a fade-in makes no jump. Rounding
    // up reaches silence within the given frames.
    s64 step = (s_cd.fade_gain + frames - 1) / frames;
    // A fade-out that starts from silence (the first frame of a fade-in) still takes a step,
    // so it ends whether the music is mixed or runs on silently.
    if (step < 1) step = 1;
    s_cd.fade_step = -step;
}

// Always ends in pause. With -1 the pickup stays in place, except from standby, where it goes to
// the start of the range.
void cdda_seek(s32 fad) {
    audio_guard g;
    catch_up();
    if (fad != -1) {
        s_cd.pos_fad = static_cast<u32>(fad);
        s_cd.pos_frame = 0;
    } else if (s_cd.status == CDDA_STANDBY) {
        s_cd.pos_fad = s_cd.start_fad;
        s_cd.pos_frame = 0;
    }
    s_cd.status = CDDA_PAUSE;
    fade_clear();
    s_cd.loop = 0;
}

void cdda_pause(void) {
    cdda_seek(-1);
}

void cdda_resume(void) {
    audio_guard g;
    catch_up();
    if (s_cd.status == CDDA_STANDBY || !pos_in_range()) to_range_start();
    fade_clear();
    s_cd.loop = 0;
    s_cd.status = play_or_pause();
    s_cd.clock = now_us();
}

// The position is kept, but standby makes a later resume begin at the range's start and makes the
// status report no position.
void cdda_stop(void) {
    audio_guard g;
    catch_up();
    s_cd.status = CDDA_STANDBY;
    fade_clear();
    s_cd.loop = 0;
}

// Data reads move the same pickup: music that is not looping stops, and the player is left paused
// as if the last sector had just been read. Reading 10 sectors at 200 sets the range 200 to 210
// and rests at the end of 209.
void cdda_data_read(u32 fad, u32 count) {
    audio_guard g;
    catch_up();
    if (s_cd.loop && s_cd.status == CDDA_PLAY) return; // a loop plays on through data reads
    u32 n = count > 0 ? count : 1;
    s_cd.start_fad = fad;
    s_cd.end_fad = fad + n;
    s_cd.start_frame = s_cd.end_frame = 0;
    s_cd.repeat = 0;
    s_cd.repeats_done = 0;
    s_cd.pos_fad = fad + n - 1;
    s_cd.pos_frame = SPS;
    s_cd.status = CDDA_PAUSE;
    fade_clear();
    s_cd.loop = 0;
}

void cdda_get_status(cdda_status *out) {
    if (!out) return;
    audio_guard g;
    catch_up();
    std::memset(out, 0, sizeof *out);
    out->status = s_cd.status;
    out->frame = static_cast<s32>(s_cd.pos_frame);
    out->repeat_count = s_cd.repeat;
    out->repeats_done = s_cd.repeats_done;
    out->range_start_fad = s_cd.start_fad;
    out->range_end_fad = s_cd.end_fad;
    // In standby or without a disc there is no position to report, so these fields are filled with
    // ones.
    if (s_cd.status == CDDA_STANDBY || !s_cd.image) {
        out->fad = 0xFFFFFFu;
        out->track = 0xFF;
        out->index = 0xFF;
        out->control = 0xFF;
        out->flags = 0xFF;
        return;
    }
    const disc_image *img = s_cd.image;
    u32 fad = s_cd.pos_fad & 0xFFFFFFu;
    s32 rd = s_cd.repeats_done;
    // Limited to 14 so that it fits the low four bits of flags, as a looping range counts on
    // without end.
    u8 done = static_cast<u8>(rd < 0 ? 0 : rd > 14 ? 14 : rd);
    out->fad = fad;
    int index = 0;
    int t = img_track_of_fad(img, fad, &index);
    if (t > 0 && t < DISC_MAX_TRACKS) {
        const disc_track &trk = img->tracks[t];
        out->track = t;
        out->index = index;
        out->control = trk.control;
        out->flags = static_cast<u8>((trk.kind != DISC_KIND_AUDIO ? 0x80 : 0) | done);
    } else if (fad >= img->leadout_fad) {
        out->track = 0xAA;
        out->index = 1;
        out->control = 0x01;
        out->flags = done;
    } else {
        // Before the first track, the pickup is reported as in that track's index 0.
        int first = img->first_track;
        out->track = first;
        out->index = 0;
        out->control = first > 0 && first < DISC_MAX_TRACKS ? img->tracks[first].control : 0;
        out->flags = 0;
    }
}

void cdda_set_level(int left, int right) {
    audio_guard g;
    s_cd.level_l = left & 7;
    s_cd.level_r = right & 7;
    recompute_matrix();
}

void cdda_set_pan(int left, int right) {
    audio_guard g;
    s_cd.pan_l = left;
    s_cd.pan_r = right;
    recompute_matrix();
}

// Both gains are 16.16; cdda_mix chooses between them at each call by the loop flag.
void cdda_set_total_gain(u32 gain, u32 loop_gain) {
    audio_guard g;
    s_cd.total_gain = gain;
    s_cd.loop_total_gain = loop_gain;
}

void cdda_set_mute(int flag) {
    audio_guard g;
    s_cd.mute_gain = flag ? 0 : UNITY;
    s_cd.mute_step = 0;
}

// Ramps from the present gain, so reversing a ramp halfway does not jump.
void cdda_fade_mute(int flag, u32 frames) {
    audio_guard g;
    s32 target = flag ? 0 : UNITY;
    if (frames == 0 || s_cd.mute_gain == target) {
        s_cd.mute_gain = target;
        s_cd.mute_step = 0;
        return;
    }
    // Rounds toward zero, so a ramp can run a little long: 65536 over 1000 frames gives steps of
    // 65 and takes 1009 frames.
    s64 step = (s64(target) - s_cd.mute_gain) / s64(frames);
    // Above 65536 frames a full ramp's step would be 0 and never end; it moves by 1 and finishes
    // after 65536 frames.
    if (step == 0) step = target > s_cd.mute_gain ? 1 : -1;
    s_cd.mute_step = static_cast<s32>(step);
}

// In manual mode only mixer calls move the position and cdda_mix leaves the clock alone, so the
// clock is set afresh at either switch.
void cdda_set_manual_clock(int flag) {
    audio_guard g;
    s_cd.manual = flag;
    s_cd.clock = now_us();
}

void cdda_set_clock_for_test(u64 (*now)(void)) {
    s_now_fn = now;
}

// Detaching comes first, since overwriting the record would lose the open reader. It takes the
// lock itself, so the guard starts after it. The clock function set for tests stays in place.
void cdda_reset_for_test(void) {
    cdda_detach();
    audio_guard g;
    s_cd = cdda_player{};
}
