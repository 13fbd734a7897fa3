// The music driver's track interpreter: notes, durations, ties, rests and raw frequencies on
// songs built with the kit and played tick by tick, and every coordination flag on a
// hand-built track record.
#include "host/log.h"
#include "pelmora/musq_local.h"
#include "pelmora/pel_cart_local.h"
#include "pelmora/pel_sound_local.h"
#include "tests/pelmora/musq_fixture.h"
#include "tests/support/musq_asm.h"
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// These addresses lay out one song in one bank: header, voices, then the sequences 0x100 bytes
// apart. A test sequence has to stay within 0x100 bytes, or it would run into the next track's
// data.
constexpr uint32_t k_bank = 5;
constexpr uint32_t k_header = 0x8000;
constexpr uint32_t k_voices = 0x8100;
constexpr uint32_t k_data = 0x8200; // track k's sequence at k_data + 0x100 k

uint32_t seq_at(uint32_t k) {
    return k_data + 0x100 * k;
}
pel_cart_bytes le(uint32_t a) {
    return musq_asm_le(a);
}
// A DAC track that rests for ever.
pel_cart_bytes dac_quiet(uint32_t at) {
    // Rest byte, duration 0x7F, then a jump to at. The address must be the place where the bytes
    // are installed, since the loop closes only when the jump lands on the rest byte.
    return musq_asm_cat({{0x80, 0x7F, 0xF6}, le(at)});
}
// The F-number and block word of FM note index n.
uint32_t fm_freq(uint32_t n) {
    // Twelve semitones make a block, and the block number sits above the 11-bit F-number. Index 50
    // is semitone 2 of block 4, so the word is musq_asm_fnum(2) + 0x2000.
    return musq_asm_fnum(n % 12) + (n / 12) * 0x800;
}

struct pw {
    uint8_t port, reg, value;
    bool operator==(const pw &o) const = default;
};
// Lets a failed comparison print writes as port, register and value. The casts to int keep uint8_t
// from printing as a character, and std::dec restores the stream after the hex fields.
std::ostream &operator<<(std::ostream &os, const pw &w) {
    return os << "{p" << int(w.port) << " r" << std::hex << int(w.reg) << " v" << int(w.value)
              << std::dec << "}";
}
// Reduces a log to the three fields the tests compare and keeps the order of the writes, because
// the expected lists check order as well as content.
std::vector<pw> plain(const musq_log &log) {
    std::vector<pw> out;
    for (const musq_log_entry &e : log) out.push_back({e.port, e.reg, e.value});
    return out;
}
// The key, frequency and TL writes of FM channel 0 (port 0).
std::vector<pw> fm0(const musq_log &log) {
    std::vector<pw> out;
    for (const musq_log_entry &e : log) {
        if (e.port != 0) continue;
        // Register 0x28 is shared by the FM channels and names its channel in the low three bits
        // of the value, so it is filtered by value. 0xA0 and 0xA4 belong to channel 0 by their
        // register number.
        if ((e.reg == 0x28 && (e.value & 7) == 0) || e.reg == 0xA0 || e.reg == 0xA4)
            out.push_back({e.port, e.reg, e.value});
    }
    return out;
}
std::vector<pw> psg(const musq_log &log) {
    std::vector<pw> out;
    for (const musq_log_entry &e : log)
        if (e.port == MUSQ_PORT_PSG) out.push_back({e.port, e.reg, e.value});
    return out;
}
// Between notes the frequency is sent again every tick (modulation off leaves it as it is).
std::vector<pw> freq_only(uint32_t f) {
    // The high byte goes to 0xA4 before the low byte to 0xA0: the FM chip holds the high byte back
    // until the low one arrives, so the reverse order would pair it with a stale value.
    return {{0, 0xA4, uint8_t(f >> 8)}, {0, 0xA0, uint8_t(f)}};
}
// A fresh note is keyed off first, so that the key-on after the frequency starts the envelopes
// again. 0xF0 keys on all four operators of channel 0.
std::vector<pw> note_on(uint32_t f) {
    return {{0, 0x28, 0x00}, {0, 0xA4, uint8_t(f >> 8)}, {0, 0xA0, uint8_t(f)}, {0, 0x28, 0xF0}};
}

// Songs are assembled into the kit, installed, and run through the rig one tick at a time. A test
// calls play() once for tick 1 and its writes, then tick() for each later tick, so the number of
// calls made is the tick number.
class MusqTrack : public MusqTest {
  protected:
    void SetUp() override {
        MusqTest::SetUp();
        // Bit 7 marks an operator as a carrier, whose level follows the track volume; here only
        // the last of the four has it.
        const uint8_t tl[4] = {0x10, 0x11, 0x12, 0x93};
        musq_asm_bank(&kit, k_bank, k_voices, musq_asm_voice(0x32, 0x01, tl));
    }
    // Song 1 (index 0) in bank 5: the DAC track quiet, FM channel 0 playing fm0_seq, and the
    // PSG tracks given; started by the mailbox in the first tick, whose writes it gives.
    musq_log play(const pel_cart_bytes &fm0_seq, std::vector<pel_cart_bytes> psg_seqs = {},
                  uint8_t transpose = 0, uint32_t divider = 1) {
        // The first FM entry is the DAC track, so fm0_seq is the second entry and its record is
        // the one at 0x1C70. The transposition goes to the FM and PSG tracks under test, not to
        // the DAC track.
        std::vector<musq_asm_track> fm = {{seq_at(0), 0, 0, 0, 0},
                                          {seq_at(1), transpose, 0x08, 0, 0}};
        std::vector<musq_asm_track> ps;
        musq_asm_bank(&kit, k_bank, seq_at(0), dac_quiet(seq_at(0)));
        musq_asm_bank(&kit, k_bank, seq_at(1), fm0_seq);
        // PSG sequences start at slot 2, because slots 0 and 1 hold the DAC and FM sequences.
        for (uint32_t k = 0; k < psg_seqs.size(); k++) {
            musq_asm_bank(&kit, k_bank, seq_at(2 + k), psg_seqs[k]);
            ps.push_back({seq_at(2 + k), transpose, 0x03, 0, 0});
        }
        // The header is built last because it needs the finished track lists, and the image must
        // be complete before musq_asm_install.
        musq_asm_bank(&kit, k_bank, k_header, musq_asm_song_header(k_voices, divider, 0, fm, ps));
        musq_asm_song(&kit, 0, k_bank, k_header);
        // EXPECT is used here because the ASSERT forms of GoogleTest return without a value, which
        // a function that gives back a log cannot do.
        EXPECT_TRUE(musq_asm_install(&kit));
        EXPECT_TRUE(musq_rig_open(&rig));
        pel_musq_mailbox(rig.d, 0, 1);
        musq_log first = musq_rig_tick(&rig);
        // Only what the song's tracks wrote: from after the start's pan write to FM6.
        for (size_t i = 0; i < first.size(); i++)
            if (first[i].port == 1 && first[i].reg == 0xB6)
                return musq_log(first.begin() + long(i) + 1, first.end());
        ADD_FAILURE() << "the song did not start";
        return first;
    }
    musq_log tick() { return musq_rig_tick(&rig); }
    u32 ram(u32 a) { return pel_musq_read(rig.d, a); }
};

TEST_F(MusqTrack, NotesAndDurations) {
    // n1 for 2 ticks, n2 keeping that duration, index 94 (0xDF) for 1 tick, a bare duration
    // replaying it, then the end.
    const uint32_t n1 = 50, n2 = 27;
    // A byte from 0x81 to 0xDF is a note and a byte below 0x80 a duration. n1 takes ticks 1 and 2,
    // n2 reuses the 2 and takes ticks 3 and 4, 0xDF with 1 takes tick 5, the lone 1 takes tick 6,
    // and 0xF2 is read in tick 7.
    musq_log t1 = play({uint8_t(0x81 + n1), 2, uint8_t(0x81 + n2), 0xDF, 1, 1, 0xF2});
    EXPECT_EQ(fm0(t1), note_on(fm_freq(n1)));
    EXPECT_EQ(fm0(tick()), freq_only(fm_freq(n1)));
    EXPECT_EQ(fm0(tick()), note_on(fm_freq(n2))); // tick 3
    EXPECT_EQ(fm0(tick()), freq_only(fm_freq(n2)));
    EXPECT_EQ(fm0(tick()), note_on(fm_freq(94)));               // tick 5
    EXPECT_EQ(fm0(tick()), note_on(fm_freq(94)));               // the bare duration keys it again
    EXPECT_EQ(fm0(tick()), (std::vector<pw>{{0, 0x28, 0x00}})); // F2 keys off
    // The first byte of a track record holds its flags, so this checks that the end flag also
    // cleared the playing bit.
    EXPECT_EQ(ram(0x1C70) & MUSQ_F_PLAYING, 0u);
}

TEST_F(MusqTrack, HighNotesSetBit15) {
    // At transposition 0x62, 0xDF is index 0xDF + 0x62 + 0x7F = 192 (semitone 0 with bit 15)
    // and 0xDE index 191 (block 15, semitone 11).
    musq_log t1 = play({0xDF, 1, 0xDE, 1, 0xF2}, {}, 0x62);
    // The index sum wraps to eight bits: 0xDF + 0x62 + 0x7F = 448, less 256 is 192. 192 / 12 = 16
    // blocks, and 16 * 0x800 = 0x8000, so the block number carries out into bit 15 and leaves
    // semitone 0.
    EXPECT_EQ(fm0(t1), note_on(fm_freq(0) | 0x8000));
    EXPECT_EQ(fm0(tick()), note_on(fm_freq(191)));
}

TEST_F(MusqTrack, TieSkipsKeysAndRestarts) {
    // A note fill of 4; the tied second note keeps the running fill count and envelopes.
    const uint32_t n = 40;
    // Fill of 4, note n for 3 ticks, the tie flag, note n + 1 (0x82 + n) for 3 ticks, then note 2
    // (0x83) for a long time. The tied note is read in tick 4 and the last one in tick 7.
    play({0xE8, 4, uint8_t(0x81 + n), 3, 0xE7, uint8_t(0x82 + n), 3, 0x83, 0x7F});
    tick();
    tick();
    // The fill count is loaded with 4 in tick 1 and drops by one in ticks 2 and 3. The tick that
    // reads the tied note leaves it at 2, so it reaches 0 in tick 6.
    EXPECT_EQ(ram(0x1C70 + MUSQ_TR_FILL), 2u);
    musq_log t4 = tick();
    // Frequency only: no key-off before, no key-on after.
    const uint32_t f = fm_freq(n + 1);
    EXPECT_EQ(fm0(t4), freq_only(f));
    EXPECT_EQ(ram(0x1C70 + MUSQ_TR_FILL), 2u) << "note fill restarted";
    EXPECT_NE(ram(0x1C70) & MUSQ_F_TIE, 0u);
    tick();
    // The fill runs out on the tied note: the key-off is skipped while the tie holds.
    EXPECT_TRUE(fm0(tick()).empty());
    // The next note clears the tie and restarts the fill.
    EXPECT_EQ(fm0(tick()), note_on(fm_freq(2)));
    // The reload value from the 0xE8 flag outlasts the tie: the next untied note starts from 4
    // again without another flag.
    EXPECT_EQ(ram(0x1C70 + MUSQ_TR_FILL), 4u);
}

TEST_F(MusqTrack, RestsOnFmAndPsg) {
    const uint32_t n = 30;
    // Both tracks run in step: a note in tick 1, a rest in ticks 2 and 3, a note in tick 4. The
    // last PSG note is 0x85, index 4, so its tone differs from that of the first note.
    play({uint8_t(0x81 + n), 1, 0x80, 2, uint8_t(0x81 + n), 1, 0xF2},
         {{uint8_t(0x81 + n), 1, 0x80, 2, 0x85, 1, 0xF2}});
    musq_log t2 = tick();
    // FM: only the key-off; PSG: the channel's volume off.
    EXPECT_EQ(fm0(t2), (std::vector<pw>{{0, 0x28, 0x00}}));
    // 0x9F latches the volume of PSG channel 0 with attenuation 15, which is silence.
    EXPECT_EQ(psg(t2), (std::vector<pw>{{2, 0, 0x9F}}));
    EXPECT_NE(ram(0x1C70) & MUSQ_F_REST, 0u);
    EXPECT_NE(ram(0x1D60) & MUSQ_F_REST, 0u);
    // Resting: FM writes nothing; PSG keeps its tone up to date but writes no volume.
    musq_log t3 = tick();
    EXPECT_TRUE(fm0(t3).empty());
    // Two writes are the two halves of the tone period; a third would be a volume write, which
    // would make the resting channel sound.
    EXPECT_EQ(psg(t3).size(), 2u);
    musq_log t4 = tick();
    EXPECT_EQ(fm0(t4), note_on(fm_freq(n)));
    // PSG note: tone (low nibble with the latch, then the high bits) and volume 3.
    const uint32_t p = musq_asm_period(4);
    // A PSG period has ten bits: the low four travel with the latch byte 0x80 and the upper six
    // follow in a plain data byte. 0x93 is the volume latch 0x90 with attenuation 3, the value
    // play() gives to PSG tracks.
    EXPECT_EQ(psg(t4), (std::vector<pw>{{2, 0, uint8_t(0x80 | (p & 0x0F))},
                                        {2, 0, uint8_t((p >> 4) & 0x3F)},
                                        {2, 0, 0x93}}));
}

TEST_F(MusqTrack, RawFrequencyNotes) {
    // Raw mode: high, low, extra byte, duration; transposition -2 added; 0/0 is frequency 0,
    // which is not keyed on.
    play({0xFD, 1, 0x12, 0x34, 0x99, 1, 0x00, 0x00, 0x55, 1, 0xFD, 0, 0x81, 1, 0xF2}, {}, 0xFE);
    // The record stores the frequency low byte first. The shift binds tighter than the bitwise or,
    // so only the second byte is moved up.
    EXPECT_EQ(ram(0x1C70 + MUSQ_TR_FREQ) | ram(0x1C70 + MUSQ_TR_FREQ + 1) << 8, 0x1232u);
    EXPECT_EQ(ram(0x1C70 + MUSQ_TR_RAW_EXTRA), 0x99u);
    musq_log t2 = tick();
    EXPECT_EQ(fm0(t2), (std::vector<pw>{{0, 0x28, 0}, {0, 0xA4, 0}, {0, 0xA0, 0}}));
    // Back to note bytes: 0x81 at transposition -2 is index 254 = 192 + 62.
    EXPECT_EQ(fm0(tick()), note_on(fm_freq(62) | 0x8000));
}

// --- Coordination flags on a hand-built record ------------------------------------------------

constexpr u32 k_fm = 0x1C70;  // FM channel 0
// Song records are 48 bytes apart from 0x1C40, so this is record 6: 0x1C40 + 6 * 48 = 0x1D60.
constexpr u32 k_psg = 0x1D60; // PSG tone 0
constexpr u32 k_seq = 0x1B00; // free RAM for the flag and its operands

// One row of the flag table. A row gives the state before the flag, the flag with its operands,
// and what must hold after a single call of musq_coord_flag.
struct flag_case {
    const char *name;
    bool psg;
    pel_cart_bytes bytes; // the flag and its operands (and anything it reads)
    // Runs after the default record is filled in, so it can override a default field. A null
    // function means the defaults are enough.
    std::function<void(pel_musq *)> setup;
    // 0 means the track goes on reading, 1 that the flag stopped it.
    int result;
    // The driver leaves the position one byte before the next one to read. A flag without operands
    // therefore ends at 0, one operand gives 1, and a jump gives its target less 1.
    int end; // the data position on return, less k_seq
    std::function<void(pel_musq *, const std::vector<pw> &)> check;
};

// Reads a field of whichever record d->track points at, so the same checks serve the FM and the
// PSG rows.
u8 tr(pel_musq *d, u32 off) {
    return musq_ram(d, d->track + off);
}
void set(pel_musq *d, u32 off, u32 v) {
    musq_ram_set(d, d->track + off, v);
}

class MusqFlags : public ::testing::TestWithParam<flag_case> {};

// Builds a minimal playing record in driver RAM, puts the flag's bytes at k_seq, runs that one
// flag, and compares the result, the position and the chip writes. No song is started, so nothing
// else touches the record.
TEST_P(MusqFlags, RunsOneFlag) {
    const flag_case &c = GetParam();
    // The installed image outlives a single test, so it is reset before and after each row to keep
    // rows independent of each other.
    pel_rom_reset_for_test();
    musq_asm kit;
    musq_asm_init(&kit);
    const uint8_t tl[4] = {0x01, 0x02, 0x83, 0x84};
    // The two voice sets differ in their first byte, 0x11 against 0x22, which lets the voice rows
    // tell which set was read.
    musq_asm_ram(&kit, 0x1600, musq_asm_voice(0x11, 0x20, tl)); // song voices
    musq_asm_ram(&kit, 0x1620, musq_asm_voice(0x22, 0x40, tl)); // effect voices
    ASSERT_TRUE(musq_asm_install(&kit));
    musq_rig rig;
    ASSERT_TRUE(musq_rig_open(&rig));
    pel_musq *d = rig.d;
    musq_ram_set16(d, MUSQ_V_SONG_VOICES, 0x1600);
    d->track = static_cast<u16>(c.psg ? k_psg : k_fm);
    set(d, MUSQ_TR_FLAGS, MUSQ_F_PLAYING);
    set(d, MUSQ_TR_CHANNEL, c.psg ? 0x80 : 0x00);
    set(d, MUSQ_TR_DIVIDER, 1);
    set(d, MUSQ_TR_SP, 0x30);
    set(d, MUSQ_TR_PAN, 0xC0);
    // The four TL bytes follow 21 other bytes in a voice, so the TL address is the voice address
    // plus 21. Volume flags read the levels through this field even when no voice flag has run.
    musq_ram_set16(d, d->track + MUSQ_TR_TL_ADDR, 0x1600 + 21);
    musq_ram_set16(d, d->track + MUSQ_TR_FX_VOICES, 0x1620);
    for (size_t i = 0; i < c.bytes.size(); i++) musq_ram_set(d, k_seq + u32(i), c.bytes[i]);
    if (c.setup) c.setup(d);
    // Clears what opening the rig and the setup may have logged, so that the row sees only the
    // flag's own writes.
    rig.log.clear();
    // The flag byte itself is passed as an argument, so the position starts at its first operand,
    // as if the flag had just been read.
    d->pos = k_seq + 1;
    EXPECT_EQ(musq_coord_flag(d, c.bytes[0]), c.result);
    EXPECT_EQ(int(d->pos), int(k_seq) + c.end);
    if (c.check) c.check(d, plain(rig.log));
    musq_rig_close(&rig);
    pel_rom_reset_for_test();
}

// Carrier levels add the volume and keep seven bits, so the sum wraps instead of clamping: 0x83 +
// 0x4F = 0xD2 gives 0x52, while 0x83 + 0x7F = 0x102 gives 0x02. The other two operators shape the
// timbre and ignore the volume.
std::vector<pw> tl_writes(uint8_t vol) {
    // Voice TLs 0x01, 0x02 (not carriers) and 0x83, 0x84 (carriers) at the kit's TL bases.
    return {{0, 0x40, 0x01},
            {0, 0x48, 0x02},
            {0, 0x44, uint8_t((0x83 + vol) & 0x7F)},
            {0, 0x4C, uint8_t((0x84 + vol) & 0x7F)}};
}

// This helper and those below return closures that capture their arguments by value, because the
// table keeps them long after the helper has returned.
auto vol_is(u32 v) {
    return [v](pel_musq *d, const std::vector<pw> &) { EXPECT_EQ(tr(d, MUSQ_TR_VOLUME), v); };
}
auto vol_set(u32 v) {
    return [v](pel_musq *d) { set(d, MUSQ_TR_VOLUME, v); };
}
auto field_is(u32 off, u32 v) {
    return [off, v](pel_musq *d, const std::vector<pw> &) { EXPECT_EQ(tr(d, off), v); };
}
auto ram_is(u32 at, u32 v) {
    return [at, v](pel_musq *d, const std::vector<pw> &) { EXPECT_EQ(musq_ram(d, at), v); };
}
auto writes_are(std::vector<pw> want) {
    return [want](pel_musq *, const std::vector<pw> &got) { EXPECT_EQ(got, want); };
}
auto no_writes() {
    return writes_are({});
}

// Columns: name, PSG record or FM, bytes, setup, result, end position, check. Flags that apply to
// only one kind of channel have a row for the other kind too, showing that the operands are still
// consumed there.
const flag_case k_flags[] = {
    {"PanKeepsAmsFms",
     false,
     {0xE0, 0x40},
     [](pel_musq *d) { set(d, MUSQ_TR_PAN, 0xC5); },
     0,
     1,
     [](pel_musq *d, const std::vector<pw> &w) {
         // The operand replaces the two pan bits and the low bits stay: 0xC5 keeps 0x05, and with
         // 0x40 that makes 0x45.
         EXPECT_EQ(tr(d, MUSQ_TR_PAN), 0x45);
         EXPECT_EQ(w, (std::vector<pw>{{0, 0xB4, 0x45}}));
     }},
    {"Detune", false, {0xE1, 0xFD}, nullptr, 0, 1, field_is(MUSQ_TR_DETUNE, 0xFD)},
    {"JingleMarker", false, {0xE2, 0xFF}, nullptr, 0, 1, ram_is(MUSQ_V_JINGLE, 0xFF)},
    {"SilenceAndStop",
     false,
     {0xE3},
     nullptr,
     1,
     0,
     [](pel_musq *d, const std::vector<pw> &w) {
         EXPECT_EQ(tr(d, MUSQ_TR_FLAGS) & MUSQ_F_PLAYING, 0);
         // An assertion, not an expectation, because w.back() on an empty list would be undefined.
         ASSERT_EQ(w.size(), 10u); // four D1L/RR, four TLs, the silence's and stop's key-offs
         EXPECT_EQ(w.back(), (pw{0, 0x28, 0x00}));
     }},
    {"VolumePsg", true, {0xE4, 0x40}, nullptr, 0, 1, vol_is(7)},
    {"VolumeFm",
     false,
     {0xE4, 0x30},
     nullptr,
     0,
     1,
     [](pel_musq *d, const std::vector<pw> &w) {
         // The operand counts loudness while the record stores attenuation: 0x7F - 0x30 = 0x4F.
         // The levels are sent at once, without waiting for the next note.
         EXPECT_EQ(tr(d, MUSQ_TR_VOLUME), 0x4F);
         EXPECT_EQ(w, tl_writes(0x4F));
     }},
    {"ChangeSaturatesHigh",
     false,
     {0xE6, 0x10},
     vol_set(0x7A),
     0,
     1,
     [](pel_musq *d, const std::vector<pw> &w) {
         // 0x7A + 0x10 = 0x8A lies past the seven-bit range, so the stored volume stops at 0x7F.
         // The saturation is in the volume only; the carrier sums in tl_writes still wrap.
         EXPECT_EQ(tr(d, MUSQ_TR_VOLUME), 0x7F);
         EXPECT_EQ(w, tl_writes(0x7F));
     }},
    {"ChangeSaturatesLow", false, {0xE6, 0xF0}, vol_set(0x05), 0, 1, vol_is(0)},
    {"ChangePlain", false, {0xE6, 0xFE}, vol_set(0x05), 0, 1, vol_is(3)},
    {"ChangeIsFmOnly", true, {0xE6, 0x10}, vol_set(0x05), 0, 1, vol_is(5)},
    {"ChangeSecondOperand", false, {0xE5, 0x33, 0x10}, vol_set(0x7A), 0, 2, vol_is(0x7F)},
    {"ChangeSecondOperandPsg", true, {0xE5, 0x33, 0x10}, vol_set(0x7A), 0, 2, vol_is(0x7A)},
    {"Tie", false, {0xE7}, nullptr, 0, 0, field_is(MUSQ_TR_FLAGS, MUSQ_F_PLAYING | MUSQ_F_TIE)},
    {"NoteFillTimesDivider",
     false,
     {0xE8, 0x60},
     [](pel_musq *d) { set(d, MUSQ_TR_DIVIDER, 3); },
     0,
     1,
     [](pel_musq *d, const std::vector<pw> &) {
         // 0x60 * 3 = 0x120 and only the low byte 0x20 is kept. The running count and the reload
         // value are both set, so the fill applies to the current note and to later ones.
         EXPECT_EQ(tr(d, MUSQ_TR_FILL), 0x20);
         EXPECT_EQ(tr(d, MUSQ_TR_FILL_RELOAD), 0x20);
     }},
    {"RisingPitch",
     false,
     {0xE9},
     [](pel_musq *d) {
         set(d, MUSQ_TR_TRANSPOSE, 2);
         // The counter is added to the transposition first and raised afterwards: 2 + 3 = 5, then
         // 3 becomes 4.
         musq_ram_set(d, MUSQ_V_RISE, 3);
     },
     0,
     0,
     [](pel_musq *d, const std::vector<pw> &) {
         EXPECT_EQ(tr(d, MUSQ_TR_TRANSPOSE), 5);
         EXPECT_EQ(musq_ram(d, MUSQ_V_RISE), 4);
     }},
    {"RisingPitchStopsAt16",
     false,
     {0xE9},
     [](pel_musq *d) {
         set(d, MUSQ_TR_TRANSPOSE, 12);
         // Here the sum is 12 + 4 = 16, and from that point the counter no longer rises.
         musq_ram_set(d, MUSQ_V_RISE, 4);
     },
     0,
     0,
     ram_is(MUSQ_V_RISE, 4)},
    {"DpcmRequest", false, {0xEA, 0x07}, nullptr, 0, 1, ram_is(MUSQ_V_DPCM, 7)},
    {"LoopExitTaken",
     false,
     {0xEB, 1, 0x34, 0x12},
     [](pel_musq *d) { set(d, MUSQ_TR_LOOPS + 1, 1); },
     0,
     int(0x1234 - 1) - int(k_seq),
     field_is(MUSQ_TR_LOOPS + 1, 0)},
    {"LoopExitSkipped",
     false,
     {0xEB, 0, 0x34, 0x12},
     [](pel_musq *d) { set(d, MUSQ_TR_LOOPS, 2); },
     0,
     3,
     field_is(MUSQ_TR_LOOPS, 2)},
    {"PsgVolumeUpClamps",
     true,
     {0xEC, 5},
     [](pel_musq *d) {
         set(d, MUSQ_TR_VOLUME, 12);
         set(d, MUSQ_TR_FLAGS, MUSQ_F_PLAYING | MUSQ_F_REST);
         set(d, MUSQ_TR_VENV_POS, 4);
     },
     0,
     1,
     [](pel_musq *d, const std::vector<pw> &) {
         // 12 + 5 = 17 is held at 15, the silent end. The flag also ends the rest and steps the
         // envelope position back from 4 to 3. In the next row 5 - 8 goes below zero, which as an
         // unsigned byte is large and so lands on 15 too.
         EXPECT_EQ(tr(d, MUSQ_TR_VOLUME), 15);
         EXPECT_EQ(tr(d, MUSQ_TR_FLAGS), MUSQ_F_PLAYING);
         EXPECT_EQ(tr(d, MUSQ_TR_VENV_POS), 3);
     }},
    {"PsgVolumeWrapsAbove14", true, {0xEC, 0xF8}, vol_set(5), 0, 1, vol_is(15)},
    {"PsgVolumeDown", true, {0xEC, 0xF8}, vol_set(12), 0, 1, vol_is(4)},
    {"PsgVolumeIsPsgOnly", false, {0xEC, 0xF8}, vol_set(12), 0, 1, vol_is(12)},
    {"Transposition", false, {0xED, 0x45}, nullptr, 0, 1, field_is(MUSQ_TR_TRANSPOSE, 5)},
    {"RegisterWrite", true, {0xEE, 0x22, 0x0B}, nullptr, 0, 2, writes_are({{0, 0x22, 0x0B}})},
    {"PsgEnvelope", true, {0xEF, 0x03}, nullptr, 0, 1, field_is(MUSQ_TR_VOICE, 3)},
    {"PsgEnvelopeSkipsOneMore",
     true,
     {0xEF, 0x83, 0x00},
     nullptr,
     0,
     2,
     field_is(MUSQ_TR_VOICE, 0x83)},
    {"SongVoice",
     false,
     {0xEF, 0x00},
     nullptr,
     0,
     1,
     [](pel_musq *d, const std::vector<pw> &w) {
         EXPECT_EQ(tr(d, MUSQ_TR_FB_ALG), 0x11);
         // The voice flag also updates the TL address, since later volume changes read the levels
         // from there.
         EXPECT_EQ(musq_ram16(d, d->track + MUSQ_TR_TL_ADDR), 0x1600u + 21);
         // Four D1L/RR 0xFF, the pan, 21 voice bytes, 4 TLs.
         ASSERT_EQ(w.size(), 30u);
         // The release rates go to their fastest value before any voice byte is written, so the
         // old note dies away instead of sounding with a half-loaded voice.
         EXPECT_EQ(w[0], (pw{0, 0x80, 0xFF}));
         EXPECT_EQ(w[4], (pw{0, 0xB4, 0xC0}));
         EXPECT_EQ(w[5], (pw{0, 0xB0, 0x11}));
     }},
    {"EffectVoice",
     false,
     {0xEF, 0x00},
     [](pel_musq *d) { musq_ram_set(d, MUSQ_V_EFFECT_MODE, 1); },
     0,
     1,
     field_is(MUSQ_TR_FB_ALG, 0x22)},
    {"PlainModulation",
     false,
     {0xF0, 1, 2, 3, 4},
     nullptr,
     0,
     4,
     [](pel_musq *d, const std::vector<pw> &) {
         // The parameters are not copied: the record keeps the address of the operands inside the
         // sequence, just after the flag, and the position skips all four.
         EXPECT_EQ(musq_ram16(d, d->track + MUSQ_TR_MOD_ADDR), k_seq + 1);
         EXPECT_EQ(tr(d, MUSQ_TR_MOD), 0x80);
     }},
    {"ModControlPsg", true, {0xF1, 0x05, 0x06}, nullptr, 0, 2, field_is(MUSQ_TR_MOD, 5)},
    {"ModControlFm", false, {0xF1, 0x05, 0x06}, nullptr, 0, 2, field_is(MUSQ_TR_MOD, 6)},
    {"Stop", false, {0xF2}, nullptr, 1, 0, field_is(MUSQ_TR_FLAGS, 0)},
    {"NoiseOn",
     true,
     {0xF3, 0xE4},
     nullptr,
     0,
     1,
     [](pel_musq *d, const std::vector<pw> &w) {
         EXPECT_EQ(tr(d, MUSQ_TR_NOISE), 0xE4);
         EXPECT_EQ(tr(d, MUSQ_TR_FLAGS), MUSQ_F_PLAYING | MUSQ_F_SPECIAL);
         // 0xDF silences PSG tone 2 before the noise mode byte 0xE4 is sent. An operand of 0, in
         // the next row, sends 0xFF instead, which mutes the noise channel, and clears the special
         // bit.
         EXPECT_EQ(w, (std::vector<pw>{{2, 0, 0xDF}, {2, 0, 0xE4}}));
     }},
    {"NoiseOff",
     true,
     {0xF3, 0x00},
     [](pel_musq *d) { set(d, MUSQ_TR_FLAGS, MUSQ_F_PLAYING | MUSQ_F_SPECIAL); },
     0,
     1,
     [](pel_musq *d, const std::vector<pw> &w) {
         EXPECT_EQ(tr(d, MUSQ_TR_FLAGS), MUSQ_F_PLAYING);
         EXPECT_EQ(w, (std::vector<pw>{{2, 0, 0xDF}, {2, 0, 0xFF}}));
     }},
    {"NoiseNotOnChannelWithBit2",
     true,
     {0xF3, 0xE4},
     [](pel_musq *d) { set(d, MUSQ_TR_CHANNEL, 0xC4); },
     0,
     1,
     no_writes()},
    {"ModControl", false, {0xF4, 0x09}, nullptr, 0, 1, field_is(MUSQ_TR_MOD, 9)},
    {"PsgOnlyEnvelope", true, {0xF5, 0x02}, nullptr, 0, 1, field_is(MUSQ_TR_VOICE, 2)},
    {"PsgOnlyEnvelopeOnFm", false, {0xF5, 0x02}, nullptr, 0, 1, field_is(MUSQ_TR_VOICE, 0)},
    {"Jump", false, {0xF6, 0x34, 0x92}, nullptr, 0, int(0x9234 - 1) - int(k_seq), no_writes()},
    {"LoopFirstPass",
     false,
     {0xF7, 1, 3, 0x00, 0x90},
     nullptr,
     0,
     int(0x9000 - 1) - int(k_seq),
     field_is(MUSQ_TR_LOOPS + 1, 2)},
    {"LoopCounting",
     false,
     {0xF7, 0, 3, 0x00, 0x90},
     [](pel_musq *d) { set(d, MUSQ_TR_LOOPS, 2); },
     0,
     int(0x9000 - 1) - int(k_seq),
     field_is(MUSQ_TR_LOOPS, 1)},
    {"LoopDone",
     false,
     {0xF7, 0, 3, 0x00, 0x90},
     [](pel_musq *d) { set(d, MUSQ_TR_LOOPS, 1); },
     0,
     4,
     field_is(MUSQ_TR_LOOPS, 0)},
    {"LoopOfOne", false, {0xF7, 0, 1, 0x00, 0x90}, nullptr, 0, 4, field_is(MUSQ_TR_LOOPS, 0)},
    {"ModOff",
     false,
     {0xFA},
     [](pel_musq *d) { set(d, MUSQ_TR_MOD, 0x85); },
     0,
     0,
     field_is(MUSQ_TR_MOD, 5)},
    {"TranspositionAdds",
     false,
     {0xFB, 3},
     [](pel_musq *d) { set(d, MUSQ_TR_TRANSPOSE, 0xFE); },
     0,
     1,
     field_is(MUSQ_TR_TRANSPOSE, 1)},
    {"ContinuousLoops",
     false,
     {0xFC, 0x00, 0x90},
     [](pel_musq *d) {
         // The repeat mark is set and two effect tracks are still to pass this flag. This track
         // takes the count to 1 and jumps back; the mark stays so that the other track loops as
         // well.
         musq_ram_set(d, MUSQ_V_CONT_REPEAT, 0x80);
         musq_ram_set(d, MUSQ_V_EFFECT_TRACKS, 2);
     },
     0,
     int(0x9000 - 1) - int(k_seq),
     [](pel_musq *d, const std::vector<pw> &) {
         EXPECT_EQ(musq_ram(d, MUSQ_V_EFFECT_TRACKS), 1);
         EXPECT_EQ(musq_ram(d, MUSQ_V_CONT_REPEAT), 0x80);
     }},
    {"ContinuousLastLoop",
     false,
     {0xFC, 0x00, 0x90},
     [](pel_musq *d) {
         // The last track takes the count to 0 and clears the mark, but it still jumps. With the
         // mark clear, as in the next row, the flag falls through past its address and the effect
         // number is zeroed.
         musq_ram_set(d, MUSQ_V_CONT_REPEAT, 0x80);
         musq_ram_set(d, MUSQ_V_EFFECT_TRACKS, 1);
     },
     0,
     int(0x9000 - 1) - int(k_seq),
     ram_is(MUSQ_V_CONT_REPEAT, 0)},
    {"ContinuousEnds",
     false,
     {0xFC, 0x00, 0x90},
     [](pel_musq *d) { musq_ram_set(d, MUSQ_V_CONT_EFFECT, 140); },
     0,
     2,
     ram_is(MUSQ_V_CONT_EFFECT, 0)},
    {"RawModeOn",
     false,
     {0xFD, 1},
     nullptr,
     0,
     1,
     field_is(MUSQ_TR_FLAGS, MUSQ_F_PLAYING | MUSQ_F_RAW)},
    {"RawModeOff",
     false,
     {0xFD, 2},
     [](pel_musq *d) { set(d, MUSQ_TR_FLAGS, MUSQ_F_PLAYING | MUSQ_F_RAW); },
     0,
     1,
     field_is(MUSQ_TR_FLAGS, MUSQ_F_PLAYING)},
    {"Fm3Special",
     false,
     {0xFE, 1, 2, 0x83, 0},
     [](pel_musq *d) { set(d, MUSQ_TR_CHANNEL, 2); },
     0,
     4,
     [](pel_musq *d, const std::vector<pw> &w) {
         // The kit's FM3 table gives entry i the word 3 i.
         EXPECT_EQ(musq_ram16(d, MUSQ_T_FM3_OFFSETS), 3u);
         // Each operand picks a table word, so 1, 2, 0x83 and 0 give 3, 6, 9 and 0. The third
         // shows that bit 7 is dropped: 0x83 reads the same entry as 3.
         EXPECT_EQ(musq_ram16(d, MUSQ_T_FM3_OFFSETS + 2), 6u);
         EXPECT_EQ(musq_ram16(d, MUSQ_T_FM3_OFFSETS + 4), 9u);
         EXPECT_EQ(musq_ram16(d, MUSQ_T_FM3_OFFSETS + 6), 0u);
         // The mode byte is remembered in RAM as well as written to register 0x27; bit 6 is the
         // chip's switch for separate operator frequencies on channel 3.
         EXPECT_EQ(musq_ram(d, MUSQ_V_CH3_MODE), 0x4F);
         EXPECT_EQ(tr(d, MUSQ_TR_FLAGS), MUSQ_F_PLAYING | MUSQ_F_SPECIAL);
         EXPECT_EQ(w, (std::vector<pw>{{0, 0x27, 0x4F}}));
     }},
    {"Fm3SpecialOtherChannel", false, {0xFE, 1, 2, 3, 4}, nullptr, 0, 4, no_writes()},
    {"MetaTempo", false, {0xFF, 0x00, 0x40}, nullptr, 0, 2, ram_is(MUSQ_V_TEMPO, 0x40)},
    {"MetaCommand",
     false,
     {0xFF, 0x01, 227},
     nullptr,
     0,
     2,
     [](pel_musq *d, const std::vector<pw> &w) {
         // The command runs in the middle of this track's flag and may work on other records, so
         // the current track must be unchanged when it returns, or reading would go on in the
         // wrong record.
         EXPECT_EQ(d->track, k_fm);
         EXPECT_EQ(w, (std::vector<pw>{{2, 0, 0x9F}, {2, 0, 0xBF}, {2, 0, 0xDF}, {2, 0, 0xFF}}));
     }},
    {"MetaHold",
     false,
     {0xFF, 0x02, 1},
     [](pel_musq *d) {
         // 0x1D00 is record 4, given FM channel 4, and 0x1D90 is record 7, given PSG channel 0xA0.
         // They show how the hold treats another FM record and a PSG record that is resting.
         musq_ram_set(d, 0x1D00, MUSQ_F_PLAYING);
         musq_ram_set(d, 0x1D01, 4);
         musq_ram_set(d, 0x1D90, MUSQ_F_PLAYING | MUSQ_F_REST);
         musq_ram_set(d, 0x1D91, 0xA0);
     },
     0,
     2,
     [](pel_musq *d, const std::vector<pw> &w) {
         EXPECT_EQ(musq_ram(d, MUSQ_V_HOLD), 1);
         EXPECT_EQ(musq_ram(d, k_fm), 0);
         EXPECT_EQ(musq_ram(d, 0x1D00), 0);
         // Only the playing bit is removed; the rest bit survives the hold.
         EXPECT_EQ(musq_ram(d, 0x1D90), MUSQ_F_REST);
         // Key-offs of the records on FM channels (empty ones read channel 0), then the PSG
         // silenced.
         std::vector<pw> want = {{0, 0x28, 0}, {0, 0x28, 0}, {0, 0x28, 0}, {0, 0x28, 0},
                                 {0, 0x28, 4}, {0, 0x28, 0}, {0, 0x28, 0}, {0, 0x28, 0}};
         // Nine song records are walked and the one with a PSG channel gets no key-off, which
         // leaves eight. Record 4 is the fifth in order, hence the value 4 in fifth place.
         want.insert(want.end(), {{2, 0, 0x9F}, {2, 0, 0xBF}, {2, 0, 0xDF}, {2, 0, 0xFF}});
         EXPECT_EQ(w, want);
     }},
    {"MetaHoldReleased",
     false,
     {0xFF, 0x02, 0},
     [](pel_musq *d) { musq_ram_set(d, MUSQ_V_HOLD, 1); },
     0,
     2,
     [](pel_musq *d, const std::vector<pw> &w) {
         EXPECT_EQ(musq_ram(d, MUSQ_V_HOLD), 0);
         // Releasing the hold sets bit 7 in all nine song records, including the eight that this
         // row never marked as playing.
         for (u32 k = 0; k < 9; k++) EXPECT_EQ(musq_ram(d, 0x1C40 + 48 * k) & 0x80, 0x80);
         EXPECT_TRUE(w.empty());
     }},
    {"MetaCopy",
     false,
     {0xFF, 0x03, 0x80, 0x1B, 3, 7, 8, 9},
     nullptr,
     0,
     7,
     [](pel_musq *d, const std::vector<pw> &) {
         // Operands are the address low byte first (0x1B80), the count 3 and then the data itself.
         // The position ends on the last data byte, so the length of the flag depends on its
         // count.
         EXPECT_EQ(musq_ram(d, 0x1B80), 7);
         EXPECT_EQ(musq_ram(d, 0x1B82), 9);
     }},
    {"MetaCopyMirrorAndDropped",
     false,
     {0xFF, 0x03, 0xFF, 0x3F, 2, 0x5A, 0xA5},
     nullptr,
     0,
     6,
     [](pel_musq *d, const std::vector<pw> &) {
         // 0x3FFF masked with 0x1FFF is 0x1FFF. The second byte would go to 0x4000, outside the
         // RAM range, and is dropped; masking it as well would overwrite address 0.
         EXPECT_EQ(musq_ram(d, 0x1FFF), 0x5A); // 0x3FFF reaches the image through the mirror
         EXPECT_EQ(musq_ram(d, 0x0000), 0x00) << "a write at 0x4000 reached the image";
     }},
    {"MetaDivider",
     false,
     {0xFF, 0x04, 3},
     nullptr,
     0,
     2,
     [](pel_musq *d, const std::vector<pw> &) {
         // Offset 2 of a record is its divider. The nine song records end at 0x1DF0, where the
         // first effect record begins.
         for (u32 k = 0; k < 9; k++) EXPECT_EQ(musq_ram(d, 0x1C42 + 48 * k), 3);
         EXPECT_EQ(musq_ram(d, 0x1DF2), 0) << "an effect record changed";
     }},
    {"MetaSsgEg",
     false,
     {0xFF, 0x05, 0x0A, 0x0B, 0x0C, 0x0D},
     nullptr,
     0,
     5,
     [](pel_musq *d, const std::vector<pw> &w) {
         EXPECT_EQ(tr(d, MUSQ_TR_FM_ENV), 0x80);
         // As with the modulation flag, an address is kept, not the values. It is k_seq + 2
         // because the selector occupies k_seq + 1.
         EXPECT_EQ(musq_ram16(d, d->track + MUSQ_TR_ENV_ARG), k_seq + 2);
         EXPECT_EQ(w, (std::vector<pw>{
                          {0, 0x90, 0x0A}, {0, 0x98, 0x0B}, {0, 0x94, 0x0C}, {0, 0x9C, 0x0D}}));
     }},
    {"MetaFmEnvelope",
     false,
     {0xFF, 0x06, 2, 0x09},
     nullptr,
     0,
     3,
     [](pel_musq *d, const std::vector<pw> &) {
         // Same two fields as the SSG-EG row, used differently: here the argument field holds the
         // operand byte itself, not an address.
         EXPECT_EQ(tr(d, MUSQ_TR_FM_ENV), 2);
         EXPECT_EQ(tr(d, MUSQ_TR_ENV_ARG), 9);
     }},
    {"MetaRiseReset",
     false,
     {0xFF, 0x07},
     [](pel_musq *d) { musq_ram_set(d, MUSQ_V_RISE, 5); },
     0,
     1,
     ram_is(MUSQ_V_RISE, 0)},
    {"MetaUnknown", false, {0xFF, 0x08, 0x77}, nullptr, 0, 2, no_writes()},
};

// Row names become part of the test names, so they must be unique and made only of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(All, MusqFlags, ::testing::ValuesIn(k_flags),
                         [](const ::testing::TestParamInfo<flag_case> &i) {
                             return std::string(i.param.name);
                         });

// The return stack grows down from the end of the record, offset 0x30, two bytes per call. Calls
// one and two use offsets 46 and 44; the third uses 42, which is where the effect voice address
// lives.
TEST(MusqCalls, ThirdNestedCallOverwritesTheEffectVoices) {
    pel_rom_reset_for_test();
    musq_asm kit;
    musq_asm_init(&kit);
    ASSERT_TRUE(musq_asm_install(&kit));
    musq_rig rig;
    ASSERT_TRUE(musq_rig_open(&rig));
    pel_musq *d = rig.d;
    d->track = 0x1DF0;
    musq_ram_set(d, 0x1DF0 + MUSQ_TR_SP, 0x30);
    // A marker value that no call would push, so the overwrite by the third call is visible.
    musq_ram_set16(d, 0x1DF0 + MUSQ_TR_FX_VOICES, 0xBEEF);
    // Calls at 0x1B00, 0x1B10, 0x1B20, each to the next.
    const u32 at[3] = {0x1B00, 0x1B10, 0x1B20};
    for (u32 i = 0; i < 3; i++) {
        musq_ram_set(d, at[i], 0xF8);
        musq_ram_set16(d, at[i] + 1, at[i] + 0x10);
        d->pos = static_cast<u16>(at[i] + 1);
        EXPECT_EQ(musq_coord_flag(d, 0xF8), 0);
        // Each call takes three bytes, so the pushed addresses are 0x1B03, 0x1B13 and 0x1B23,
        // while the position goes to the target less 1.
        EXPECT_EQ(d->pos, at[i] + 0x10 - 1);
    }
    EXPECT_EQ(musq_ram(d, 0x1DF0 + MUSQ_TR_SP), 0x2A);
    EXPECT_EQ(musq_ram16(d, 0x1DF0 + 46), 0x1B03u);
    EXPECT_EQ(musq_ram16(d, 0x1DF0 + 44), 0x1B13u);
    EXPECT_EQ(musq_ram16(d, 0x1DF0 + MUSQ_TR_FX_VOICES), 0x1B23u);
    // The returns unwind in order; each leaves the position before the byte after the call.
    for (u32 i = 3; i-- > 0;) {
        // An unrelated position, so a return that failed to load one from the stack would be
        // noticed.
        d->pos = 0x1B40;
        EXPECT_EQ(musq_coord_flag(d, 0xF9), 0);
        EXPECT_EQ(d->pos, at[i] + 2);
    }
    EXPECT_EQ(musq_ram(d, 0x1DF0 + MUSQ_TR_SP), 0x30);
    musq_rig_close(&rig);
    pel_rom_reset_for_test();
}

TEST(MusqCalls, StackAndLoopCountersStayInTheImage) {
    // A stack pointer run down past 0 and loop indexes up to 255 address through the mask.
    pel_rom_reset_for_test();
    musq_asm kit;
    musq_asm_init(&kit);
    ASSERT_TRUE(musq_asm_install(&kit));
    musq_rig rig;
    ASSERT_TRUE(musq_rig_open(&rig));
    pel_musq *d = rig.d;
    // This record ends exactly at 0x2000, the end of the RAM image, so any offset from 0x30
    // upwards has to wrap.
    d->track = 0x1FD0;
    musq_ram_set(d, 0x1FD0 + MUSQ_TR_SP, 0x00);
    musq_ram_set(d, 0x1B00, 0xF8);
    musq_ram_set16(d, 0x1B01, 0x1B00);
    d->pos = 0x1B01;
    EXPECT_EQ(musq_coord_flag(d, 0xF8), 0);
    EXPECT_EQ(musq_ram(d, 0x1FD0 + MUSQ_TR_SP), 0xFE);
    // The pointer goes from 0 to 0xFE in eight bits. 0x1FD0 + 0xFE = 0x20CE, which the mask turns
    // into 0x00CE.
    EXPECT_EQ(musq_ram16(d, (0x1FD0 + 0xFE) & 0x1FFF), 0x1B03u);
    musq_ram_set(d, 0x1B10, 0xF7);
    musq_ram_set(d, 0x1B11, 0xFF);
    musq_ram_set(d, 0x1B12, 3);
    d->pos = 0x1B11;
    EXPECT_EQ(musq_coord_flag(d, 0xF7), 0);
    // Loop counters start at offset 40, so index 0xFF lies at 0x1FD0 + 0x127 = 0x20F7, masked to
    // 0x00F7. The counter there was 0, so it is loaded with 3 and counted down to 2.
    EXPECT_EQ(musq_ram(d, (0x1FD0 + 40 + 0xFF) & 0x1FFF), 2);
    musq_rig_close(&rig);
    pel_rom_reset_for_test();
}

TEST_F(MusqTrack, EndlessFlagRunsStopTheTrack) {
    // A jump to itself, a call to itself, and a run of 0xFF bytes (meta flags with an unknown
    // selector, as 0x4000-0x7FFF reads) jumping back: each note read ends by stopping the track.
    const pel_cart_bytes cases[] = {
        musq_asm_cat({{0xF6}, le(seq_at(1))}),
        musq_asm_cat({{0xF8}, le(seq_at(1))}),
        musq_asm_cat({{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF6}, le(seq_at(1))}),
    };
    for (const pel_cart_bytes &c : cases) {
        // play() installs an image and opens the rig, so each round needs a fresh image and kit.
        // The warning state is reset too, because every round expects the message.
        pel_rom_reset_for_test();
        musq_asm_init(&kit);
        v3d_warn_reset();
        // The driver gives up inside the first tick, so play() itself has to be wrapped to catch
        // the message.
        std::string err = test_stderr_of([&] { play(c); });
        EXPECT_NE(err.find("pelmora music: the track at $1C70 never reaches a note"),
                  std::string::npos)
            << err;
        EXPECT_EQ(ram(0x1C70) & MUSQ_F_PLAYING, 0u);
        // The other tracks go on.
        EXPECT_NE(ram(0x1C40) & MUSQ_F_PLAYING, 0u);
        // One more tick must also return, with the stopped track left alone. The rig is then
        // closed because the next round opens it again.
        tick();
        musq_rig_close(&rig);
    }
}

} // namespace
