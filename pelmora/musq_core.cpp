// The older console's music driver (Musq): its sound CPU's RAM image and address map, the
// vertical-blank tick with its cycle accounting, the per-sample main loop that plays the DPCM
// drums and the raw voice sample, and the timed queue of chip writes.
#include "pelmora/musq_local.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_chips_local.h"
#include "pelmora/pel_sound_local.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The owner bit a write sets or clears, or -1 for a write that changes none: an FM key-on
// (port 0 register 0x28, value above 15, not channel 3) or a PSG volume latch.
int musq_owner_bit(u32 port, u32 reg, u32 value) {
    // Bits 0 to 5 stand for the FM channels and bits 6 to 9 for the PSG channels. Register 0x28
    // numbers the channels 0-2 and 4-6, so 0xF5 gives 1 + 3 = bit 4.
    if (port == 0 && reg == 0x28) {
        // A key-off has its upper four bits clear and gives -1, so a channel's owner outlasts the
        // note.
        if (value <= 15 || (value & 3) == 3) return -1;
        return static_cast<int>((value & 3) + ((value & 4) ? 3 : 0));
    }
    // The mask picks a latch byte that addresses volume; 0xDF holds channel 2 in bits 5 and 6 and
    // gives bit 8.
    if (port == MUSQ_PORT_PSG && (value & 0x90) == 0x90)
        return 6 + static_cast<int>((value >> 5) & 3);
    return -1;
}

// The rate byte as the main loop counts it: 0 stands for 256.
int musq_rate(const pel_musq *d) {
    return d->sample_rate ? d->sample_rate : 256;
}

// The music update, counted for tests.
int musq_music(pel_musq *d) {
    d->music_updates++;
    return musq_song_update(d);
}

// The effect tracks, then the music as often as the speed-up asks (two passes at most).
void musq_update(pel_musq *d) {
    // The effects come first and read their data through MUSQ_EFFECT_BANK, which musq_rd uses for
    // window addresses. The track helpers work on whatever d->track points at, so it is set before
    // each call.
    musq_ram_set(d, MUSQ_V_EFFECT_MODE, 1);
    d->bank = MUSQ_EFFECT_BANK;
    for (int i = 0; i < MUSQ_EFFECT_COUNT; i++) {
        d->track = static_cast<u16>(MUSQ_EFFECT_TRACKS + i * MUSQ_TRACK_BYTES);
        if (musq_tr(d, MUSQ_TR_FLAGS) & MUSQ_F_PLAYING) {
            musq_cost(d, i == 0 ? MUSQ_C_FX_RUN_FIRST : MUSQ_C_FX_RUN);
            musq_fm_track(d);
        } else {
            musq_cost(d, i == 0 ? MUSQ_C_FX_IDLE_FIRST : MUSQ_C_FX_IDLE);
        }
    }
    musq_cost(d, MUSQ_C_FX_DONE);

    // Steps 1 to 3 follow the driver's own jumps, so that the cycle charges fall where they
    // should. While the speed-up is 0 the music runs once: the first visit lowers passes to 1 and
    // plays, and the next one to lower it reaches 0 and returns.
    int passes = 2;
    int last = 0;
    int step = 1;
    for (;;) {
        if (step == 1) {
            const u32 speedup = musq_ram(d, MUSQ_V_SPEEDUP);
            const u32 count = musq_ram(d, MUSQ_V_SPEEDUP_COUNT);
            if (speedup == 0) {
                musq_cost(d, MUSQ_C_SPEED_OFF);
                if (--passes == 0) return;
                last = musq_music(d);
                step = 3;
            } else if (count != 0) {
                musq_ram_set(d, MUSQ_V_SPEEDUP_COUNT, count - 1);
                musq_cost(d, MUSQ_C_SPEED_COUNT);
                step = 2;
            } else {
                // The extra update happens here, since this branch plays without using up a pass.
                // When the update returns nonzero, a speed-up of 3 plays twice on the reload tick
                // and once on each of the next three, five updates in four ticks.
                musq_ram_set(d, MUSQ_V_SPEEDUP_COUNT, speedup);
                musq_cost(d, MUSQ_C_SPEED_RELOAD);
                last = musq_music(d);
                step = last ? 2 : 1;
            }
        } else if (step == 2) {
            if (--passes == 0) return;
            last = musq_music(d);
            step = 3;
        } else {
            // A nonzero result goes straight to the pass count; zero goes back to step 1, which
            // reads the speed-up variables again and may count them down a second time in the same
            // tick.
            step = last ? 2 : 1;
        }
    }
}

// The pause request: everything silent at once, the music left where it is.
void musq_pause_now(pel_musq *d) {
    // The value 2 matches none of the tests for 0, bit 7 and 1 in musq_tick_work, so later ticks
    // idle until the value is changed.
    musq_ram_set(d, MUSQ_V_PAUSE, 2);
    musq_psg_silence(d);
    const u32 pans[5][2] = {{0, 0xB4}, {0, 0xB5}, {0, 0xB6}, {1, 0xB4}, {1, 0xB5}};
    for (const auto &p : pans) {
        musq_cost(d, MUSQ_EST_PAUSE_WRITE);
        musq_chip_write(d, p[0], p[1], 0);
    }
    // Values this small carry no key-on bits, and musq_owner_bit returns -1 for them, so silencing
    // the channels leaves their owners unchanged.
    for (u32 ch = 0; ch < 6; ch++) {
        musq_cost(d, MUSQ_EST_PAUSE_WRITE);
        musq_chip_write(d, 0, 0x28, ch);
    }
    musq_psg_silence(d);
    musq_ram_set(d, MUSQ_V_COMMAND, 0);
}

// The resume: the pans of the FM tracks written again (ym_track skips PSG and overridden ones).
void musq_restore_pans(pel_musq *d) {
    // A nonzero hold variable has the music pans rewritten even for tracks not marked as playing.
    const int held = musq_ram(d, MUSQ_V_HOLD) != 0;
    for (int i = 0; i < 5; i++) {
        d->track = static_cast<u16>(MUSQ_FM_TRACKS + i * MUSQ_TRACK_BYTES);
        musq_cost(d, MUSQ_EST_RESUME_TRACK);
        if (held || (musq_tr(d, MUSQ_TR_FLAGS) & MUSQ_F_PLAYING))
            musq_ym_track(d, 0xB4, musq_tr(d, MUSQ_TR_PAN));
    }
    for (int i = 0; i < MUSQ_EFFECT_COUNT; i++) {
        d->track = static_cast<u16>(MUSQ_EFFECT_TRACKS + i * MUSQ_TRACK_BYTES);
        musq_cost(d, MUSQ_EST_RESUME_TRACK);
        // Bit 7 of the channel byte marks a PSG track, which has no pan register to restore.
        if ((musq_tr(d, MUSQ_TR_FLAGS) & MUSQ_F_PLAYING) && !(musq_tr(d, MUSQ_TR_CHANNEL) & 0x80))
            musq_ym_track(d, 0xB4, musq_tr(d, MUSQ_TR_PAN));
    }
}

// A tick that runs: its writes are stamped from the time its work starts.
void musq_tick_work(pel_musq *d, double x) {
    // Writes left from the previous tick go out now, because the queue clock is about to restart
    // and their times belong to the old one.
    musq_flush(d);
    const int r = musq_rate(d);
    double start = d->busy > 0 ? d->busy : 0;
    // Once the main loop is past its wait, the tick starts only after the nibble in hand is
    // finished. With a rate of 10 and a budget of 130, state 3 adds 130 + 140 - 130 = 140 cycles.
    if (d->state == 3 && d->budget >= 13.0 * r - 2) start += 13.0 * r + 140 - d->budget;
    if (d->state == 4 && d->budget >= 13.0 * r + 2) start += 13.0 * r + 108 - d->budget;
    d->time_base = static_cast<int>(std::floor(start + MUSQ_C_TICK + 0.5));
    d->queue_on = 1;
    d->queue_clock = x;
    d->cycles = 0;

    // The product is cut to eight bits: from the reset value 0 the sequence runs 7, 98, 1, 20. It
    // advances on paused ticks too, as this comes before the pause test.
    d->random = static_cast<u8>(d->random * 13 + 7);
    musq_ram_set(d, MUSQ_V_RANDOM, d->random);

    const u32 pause = musq_ram(d, MUSQ_V_PAUSE);
    if (pause == 0) {
        d->cycles = MUSQ_C_TICK_RUN;
        musq_update(d);
    } else if (pause & 0x80) {
        d->cycles = MUSQ_EST_RESUME_START;
        musq_ram_set(d, MUSQ_V_PAUSE, 0);
        // A resume during a fade-out stops everything instead of bringing the faded music back.
        if (musq_ram(d, MUSQ_V_FADE_OUT) != 0)
            musq_stop_all(d);
        else
            musq_restore_pans(d);
        musq_update(d);
    } else if (pause == 1) {
        d->cycles = MUSQ_EST_PAUSE_START;
        musq_pause_now(d);
    } else {
        d->cycles = MUSQ_C_TICK_PAUSED;
    }

    musq_cost(d, MUSQ_C_TICK_END);
    d->queue_on = 0;
    // The tracks have moved the bank, so the drum's bank is selected again before the main loop
    // reads its next sample byte. The mask drops the flag that state 2 sets: 0x85 looks up entry
    // 5.
    d->bank = musq_ram(d, MUSQ_T_DPCM_BANKS + (musq_ram(d, MUSQ_V_DPCM) & 0x7F));

    d->busy = d->cycles + MUSQ_C_TICK;
    if (d->state == 3 || d->state == 4) {
        // These are the same limits as at the start of the tick. Inside the wait, the rest of it
        // is absorbed by the tick: with a rate of 10 in state 3 and 5,000 busy cycles, the budget
        // becomes 128 - 5000 = -4872 and is back at 128 when the tick ends. Past the wait, the
        // cost is held in deferred until the nibble has been written.
        const double need = 13.0 * r + (d->state == 3 ? -2 : 2);
        if (d->budget < need)
            d->budget = need - d->busy;
        else
            d->deferred = d->busy;
    } else {
        d->budget -= d->busy;
    }
}

// The main loop's own DAC writes go to the chip at once, never through the queue.
void musq_dac(pel_musq *d, u32 reg, u32 value) {
    musq_apply(d, 0, reg, value, 0);
}

// One action of the main loop's state machine when the budget allows it; 0 when it does not.
int musq_step(pel_musq *d) {
    // States 0 and 1 turn the DAC off and idle, 2 to 5 play a DPCM drum and 6 and 7 the raw voice.
    // Each state waits until the budget covers its cost, then pays before acting; a return of 1
    // lets pel_musq_main try the next state within the same sample.
    const int r = musq_rate(d);
    switch (d->state) {
    case 0:
        if (d->budget < MUSQ_C_DAC_OFF) return 0;
        d->budget -= MUSQ_C_DAC_OFF;
        musq_dac(d, 0x2B, 0);
        d->ticks_on = 1;
        d->state = 1;
        return 1;
    case 1:
        if (d->budget < MUSQ_C_IDLE) return 0;
        d->budget -= MUSQ_C_IDLE;
        // The raw voice is tested first, so it wins when both requests are pending.
        if (musq_ram(d, MUSQ_V_RAW_SAMPLE) != 0)
            d->state = 6;
        else if (musq_ram(d, MUSQ_V_DPCM) != 0)
            d->state = 2;
        return 1;
    case 2: {
        if (d->budget < MUSQ_C_DPCM_START) return 0;
        d->budget -= MUSQ_C_DPCM_START;
        musq_dac(d, 0x2B, 0x80);
        d->owners &= ~MUSQ_OWN_DAC;
        // Bit 7 marks the request as taken. A fresh request stored without it is how state 5
        // notices that the drum has been replaced.
        const u32 req = musq_ram(d, MUSQ_V_DPCM) | 0x80;
        musq_ram_set(d, MUSQ_V_DPCM, req);
        const u32 n = (req & 0x7F) - 1; // sample 0 wraps to the word before the window
        // The bank's table of words leads to a header of a rate byte, a length word and a data
        // address. Request 3 gives n = 2 and reads the word four bytes into the window.
        const u32 h = musq_rdw(d, MUSQ_WINDOW + 2 * n);
        d->sample_rate = static_cast<u8>(musq_rd(d, h));
        d->sample_count = static_cast<u16>(musq_rdw(d, h + 1));
        d->sample_ptr = static_cast<u16>(musq_rdw(d, h + 3));
        // The accumulator starts at the DAC's midpoint, and each nibble adds a table delta modulo
        // 256. For a byte of 0xA7, state 3 uses delta 10 and state 4 delta 7.
        d->dpcm_acc = 0x80;
        d->state = 3;
        return 1;
    }
    case 3: {
        const int need = 13 * r + MUSQ_C_DPCM_HIGH;
        if (d->budget < need) return 0;
        d->budget -= need;
        d->sample_byte = static_cast<u8>(musq_rd(d, d->sample_ptr));
        d->dpcm_acc =
            static_cast<u8>(d->dpcm_acc + musq_ram(d, MUSQ_T_DPCM_DELTAS + (d->sample_byte >> 4)));
        musq_dac(d, 0x2A, d->dpcm_acc);
        d->state = 4;
        if (d->deferred > 0) {
            // The held tick is charged now, less the part of the next wait that passed during it:
            // with a rate of 10 and 5,000 deferred cycles, the budget changes by 117 - 5000 =
            // -4883.
            d->budget += 13.0 * (r - 1) - d->deferred;
            d->deferred = 0;
        }
        return 1;
    }
    case 4: {
        const int need = 13 * r + MUSQ_C_DPCM_LOW;
        if (d->budget < need) return 0;
        d->budget -= need;
        d->sample_byte = static_cast<u8>(musq_rd(d, d->sample_ptr));
        d->dpcm_acc =
            static_cast<u8>(d->dpcm_acc + musq_ram(d, MUSQ_T_DPCM_DELTAS + (d->sample_byte & 15)));
        musq_dac(d, 0x2A, d->dpcm_acc);
        d->state = 5;
        if (d->deferred > 0) {
            d->budget -= d->deferred;
            d->deferred = 0;
        }
        return 1;
    }
    case 5:
        if (d->budget < MUSQ_C_DPCM_NEXT) return 0;
        d->budget -= MUSQ_C_DPCM_NEXT;
        if (musq_ram(d, MUSQ_V_DPCM) & 0x80) {
            d->sample_ptr++;
            // The count drops before it is tested, so a header length of 0 wraps to 65535 and
            // plays 65,536 bytes.
            d->sample_count--;
            if (d->sample_count != 0) {
                d->state = 3;
            } else {
                musq_ram_set(d, MUSQ_V_DPCM, 0);
                d->state = 0;
            }
        } else {
            // Going to state 1 rather than 0 leaves the DAC on between two drums.
            d->state = 1; // a new request arrived
        }
        return 1;
    case 6:
        if (d->budget < MUSQ_C_RAW_START) return 0;
        d->budget -= MUSQ_C_RAW_START;
        // Ticks stay off for the whole voice sample, freezing music and effects, until state 0
        // turns them on again.
        d->ticks_on = 0;
        musq_ram_set(d, MUSQ_V_RAW_SAMPLE, 0);
        musq_dac(d, 0x2B, 0x80);
        d->sample_ptr = MUSQ_WINDOW;
        d->sample_count = MUSQ_RAW_SAMPLE_BYTES;
        d->owners |= MUSQ_OWN_DAC;
        d->bank = MUSQ_EFFECT_BANK;
        d->state = 7;
        return 1;
    case 7:
        if (d->budget < MUSQ_C_RAW_BYTE) return 0;
        d->budget -= MUSQ_C_RAW_BYTE;
        musq_dac(d, 0x2A, pel_r8((MUSQ_EFFECT_BANK << 15) | (d->sample_ptr & 0x7FFFu)));
        // With the ticks off, the loop itself has to watch the mailbox; 0xFE ends the sample
        // early.
        if (musq_ram(d, MUSQ_V_MAILBOX) == 0xFE) {
            d->state = 0;
        } else {
            d->sample_ptr++;
            d->sample_count--;
            if (d->sample_count == 0) d->state = 0;
        }
        return 1;
    default: d->state = 0; return 1;
    }
}

} // namespace

u32 musq_rd(const pel_musq *d, u32 address) {
    address &= 0xFFFF;
    if (address < 0x4000) return musq_ram(d, address);
    // Nothing is mapped between the RAM area and the banked window, so reads there give 0xFF.
    if (address < MUSQ_WINDOW) return 0xFF;
    const u32 bank = static_cast<u32>(d->bank);
    // The bank supplies the address bits from 15 up: bank 3 with address 0x8123 makes 0x18123
    // before the mask. The mask wraps to the ROM's size and relies on that being a power of two.
    return pel_r8(((bank << 15) | (address & 0x7FFF)) & (PEL_ROM_BYTES - 1));
}

u32 musq_rdw(const pel_musq *d, u32 address) {
    // Low byte first; musq_rd masks the second address, so a word at 0xFFFF takes its high byte
    // from 0.
    return musq_rd(d, address) | (musq_rd(d, address + 1) << 8);
}

u32 musq_table_entry(const pel_musq *d, u32 which, u32 index) {
    // Two lookups: which is a byte offset into the pointer list and is not doubled, while index
    // counts words in the table found there.
    const u32 table = musq_rdw(d, musq_ram16(d, MUSQ_T_POINTERS) + which);
    return musq_rdw(d, table + 2 * index);
}

void musq_apply(pel_musq *d, u32 port, u32 reg, u32 value, u32 owner) {
    // Ownership and the log are updated before the hook runs, so they also cover writes the hook
    // swallows by returning nonzero.
    const int bit = musq_owner_bit(port, reg, value);
    if (bit >= 0) {
        if (owner)
            d->owners |= 1 << bit;
        else
            d->owners &= ~(1 << bit);
    }
    if (d->log) d->log(d->log_user, d->samples, port, reg, value, owner);
    if (d->before_write && d->before_write(d->before_user, port, reg, value)) return;
    if (port == MUSQ_PORT_PSG) {
        if (d->psg) pel_psg_write(d->psg, value);
    } else if (d->ym) {
        pel_ym_write(d->ym, port, reg, value);
    }
}

void musq_flush(pel_musq *d) {
    // Due times are ignored here, but the order of the writes is kept.
    for (int i = d->queue_pos; i < d->queue_len; i++) {
        const musq_write &w = d->queue[i];
        musq_apply(d, w.port, w.reg, w.value, w.owner);
    }
    d->queue_len = 0;
    d->queue_pos = 0;
}

pel_musq *pel_musq_create(pel_ym *ym, pel_psg *psg) {
    if (!pel_rom()) return nullptr;
    // The zero fill matters: pel_musq_reset leaves the hooks, the log and the sample counter
    // alone, so they must start out null or 0.
    pel_musq *d = static_cast<pel_musq *>(std::calloc(1, sizeof(pel_musq)));
    if (!d) return nullptr;
    d->ym = ym;
    d->psg = psg;
    pel_musq_reset(d);
    return d;
}

void pel_musq_destroy(pel_musq *d) {
    // The chips passed to pel_musq_create are not freed; they remain the caller's.
    std::free(d);
}

void pel_musq_reset(pel_musq *d) {
    // Pending writes are dropped, not sent, unlike in pel_musq_stop.
    d->queue_len = 0;
    d->queue_pos = 0;
    d->queue_on = 0;
    std::memset(d->ram, 0, sizeof d->ram);
    const u8 *rom = pel_rom();
    // The images go in after the clear and before the variables are set, so that neither step
    // wipes the other's work.
    if (rom) {
        std::memcpy(d->ram + MUSQ_PROGRAM_AT, rom + MUSQ_PROGRAM_ROM, MUSQ_PROGRAM_BYTES);
        std::memcpy(d->ram + MUSQ_DATA_AT, rom + MUSQ_DATA_ROM, MUSQ_DATA_BYTES);
    }
    musq_ram_set(d, MUSQ_V_RESERVED_A, 0);
    d->bank = 0;
    d->track = 0;
    d->pos = 0;
    d->random = 0;
    musq_stop_all(d);
    musq_ram_set(d, MUSQ_V_MUSIC_BANK, 25);
    musq_ram_set(d, MUSQ_V_RAW_SAMPLE, 0);
    musq_ram_set(d, MUSQ_V_DPCM, 0);
    musq_ram_set(d, MUSQ_V_RISE, 0);
    musq_ram_set(d, MUSQ_V_TOGGLE, 0);
    musq_ram_set(d, MUSQ_V_RESERVED_B, 5);
    d->state = 0;
    d->budget = 0;
    d->ticks_on = 1;
    d->cycles = 0;
    d->owners = 0;
    d->busy = 0;
    d->deferred = 0;
}

void pel_musq_mailbox(pel_musq *d, int slot, u32 value) {
    if (slot < 0 || slot > 2) return;
    musq_ram_set(d, MUSQ_V_MAILBOX + static_cast<u32>(slot), value);
}

u32 pel_musq_read(const pel_musq *d, u32 address) {
    return musq_ram(d, address);
}

void pel_musq_set_speedup(pel_musq *d, u32 value) {
    musq_ram_set(d, MUSQ_V_SPEEDUP, value);
}

void pel_musq_set_pause(pel_musq *d, u32 value) {
    // The request is acted on by the next tick that runs: 1 pauses, and a value with bit 7 set
    // resumes.
    musq_ram_set(d, MUSQ_V_PAUSE, value);
}

void pel_musq_set_before_write(pel_musq *d, int (*fn)(void *user, u32 port, u32 reg, u32 value),
                               void *user) {
    d->before_write = fn;
    d->before_user = user;
}

void pel_musq_vint(pel_musq *d, double x) {
    // A tick is lost when the previous one still has more than the limit left to run, or while the
    // raw voice plays.
    if (d->ticks_on && d->busy <= MUSQ_C_BUSY_LIMIT) {
        musq_tick_work(d, x);
        return;
    }
    // A lost or disabled tick still costs the main loop its 1,780 cycles.
    if (d->busy > 0) d->busy += MUSQ_C_TICK;
    // A tick cost still being held grows instead, as state 3 or 4 will charge it to the budget
    // later.
    if (d->deferred > 0)
        d->deferred += MUSQ_C_TICK;
    else
        d->budget -= MUSQ_C_TICK;
}

void pel_musq_main(pel_musq *d) {
    if (d->queue_pos < d->queue_len) {
        // The loop stops at the first write not yet due, so the queue must be in time order. The
        // clock starts at the x given to pel_musq_vint and advances only while writes are waiting.
        while (d->queue_pos < d->queue_len && d->queue_clock >= d->queue[d->queue_pos].time) {
            const musq_write &w = d->queue[d->queue_pos];
            musq_apply(d, w.port, w.reg, w.value, w.owner);
            d->queue_pos++;
        }
        if (d->queue_pos >= d->queue_len) {
            d->queue_len = 0;
            d->queue_pos = 0;
        }
        d->queue_clock += MUSQ_CYCLES_PER_SAMPLE;
    }
    d->budget += MUSQ_CYCLES_PER_SAMPLE;
    if (d->busy > 0) d->busy -= MUSQ_CYCLES_PER_SAMPLE;
    while (musq_step(d)) {
    }
    d->samples++;
}

void pel_musq_skip(pel_musq *d, u32 n) {
    // Only the remainder is kept, so the skipped time does not come back as a burst of steps: a
    // total of 1,000 cycles leaves 48. Neither the queue nor the state machine moves.
    d->budget = std::fmod(d->budget + n * MUSQ_CYCLES_PER_SAMPLE, 56.0);
    d->busy = 0;
    d->samples += n;
}

void pel_musq_vint_fast(pel_musq *d) {
    // Any sample in progress is abandoned, and with ticks on and nothing busy the tick cannot be
    // refused. The flush then sends its writes at once instead of spreading them over samples.
    d->state = 0;
    d->ticks_on = 1;
    d->budget = 0;
    d->busy = 0;
    d->deferred = 0;
    pel_musq_vint(d, 0);
    musq_flush(d);
}

void pel_musq_stop(pel_musq *d) {
    // Queued writes go out first, so that a key-on among them cannot land after the silence.
    musq_flush(d);
    musq_stop_all(d);
}

void pel_musq_stop_song(pel_musq *d) {
    musq_flush(d);
    // The silencing helpers act on d->track, so the caller's track is put back after the loop.
    const u16 keep = d->track;
    for (int i = 0; i < MUSQ_MUSIC_COUNT; i++) {
        d->track = static_cast<u16>(MUSQ_MUSIC_TRACKS + i * MUSQ_TRACK_BYTES);
        const u32 flags = musq_tr(d, MUSQ_TR_FLAGS);
        const int psg = (musq_tr(d, MUSQ_TR_CHANNEL) & 0x80) != 0;
        // An overridden track's channel is in use by an effect, so it is left sounding, though the
        // track's flags are still cleared.
        if ((flags & MUSQ_F_PLAYING) && !(flags & MUSQ_F_OVERRIDE)) {
            if (psg)
                musq_psg_rest_at(d, 0);
            else if (d->track != MUSQ_DAC_TRACK)
                musq_fm_silence(d);
        }
        musq_tr_set(d, MUSQ_TR_FLAGS, 0);
    }
    d->track = keep;
    // Clearing the drum request also removes its taken flag, so a drum in progress ends when state
    // 5 next looks, after the current byte.
    const u32 cleared[] = {MUSQ_V_DPCM, MUSQ_V_FADE_OUT, MUSQ_V_FADE_IN, MUSQ_V_SPEEDUP,
                           MUSQ_V_JINGLE};
    for (u32 a : cleared) musq_ram_set(d, a, 0);
}
