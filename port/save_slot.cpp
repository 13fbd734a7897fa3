// The eight save slots: their files (binary with a CRC-32, the older text form still read),
// loading with recovery, and the save points and game start that apply them.
#include "port/port.h"
#include "port/port_local.h"

#include "host/crc32.h"
#include "host/file.h"
#include "game/records/gvars.h"
#include "host/le_bytes.h"
#include "host/log.h"
#include "host/options.h"
#include "host/platform.h"
#include "host/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr u32 PATH_MAX_BYTES = 1024;
constexpr u32 TMP_MAX_BYTES = PATH_MAX_BYTES + 8;
constexpr size_t TEXT_LINE_BYTES = 128; // a longer line is read in pieces
// The most a slot file may hold: the binary form is exactly SLOT_FILE_SIZE bytes and the older
// text form's nineteen lines take well under a kilobyte; a larger file is not read.
constexpr u64 SLOT_READ_MAX = 16 * 1024;
constexpr int ACT_FINAL = 22;
constexpr int SET_ASIDE_NAMES = 9; // ".bad", ".bad2" .. ".bad9"

// Why a read gave nothing.
enum slot_why {
    SLOT_READ_MISSING, // no such file
    SLOT_READ_DAMAGED, // wrong magic, length or CRC, or text without a valid progress
    SLOT_READ_LATER,   // the magic, 52 bytes and a good CRC, but another version
    SLOT_READ_REFUSED, // not a regular file within the limit, or unreadable: never opened
};

// The slots as last loaded, and the game's use of them; for the process.
save_slot s_slot[SAVE_SLOTS];
int s_locked[SAVE_SLOTS]; // a file that is kept as it is: never offered, never written
save_slot s_nosave;
int s_nosave_kept;
int s_active = -1;
int s_last = -1;
int s_pick = SAVE_PICK_NONE;
int s_pick_rp;
int s_new;
u32 s_start_frame;
u64 s_base_ticks;

s64 system_now(void) {
    return static_cast<s64>(std::time(nullptr));
}
s64 (*s_now)(void) = system_now;
u32 (*s_frames)(void) = platform_frame_count;

template <typename T>
T clamp_to(s64 v, s64 lo, s64 hi) {
    return static_cast<T>(v < lo ? lo : v > hi ? hi : v);
}

void slot_clear(save_slot *rec) {
    std::memset(rec, 0, sizeof *rec);
    rp_run_reset(&rec->run);
}

// Slot n's file path; 0 without a save folder.
int slot_path(int n, char *buf) {
    char name[32];
    std::snprintf(name, sizeof name, "save%d.sav", n + 1);
    return platform_save_path(name, buf, PATH_MAX_BYTES);
}

// The values of a file before they are checked and clamped, as wide as the text form's.
struct slot_values {
    s64 progress, emeralds, lives, continues, medals, score, prize, cleared, saved, ticks, rp;
    s64 medal_bits, gem_bits, done, frontier, challenges, run, best;
};

void values_from_binary(const u8 *b, slot_values *v) {
    v->cleared = (b[SLOT_OFF_FLAGS] & SLOT_FLAG_CLEARED) != 0;
    v->rp = (b[SLOT_OFF_FLAGS] & SLOT_FLAG_RP) != 0;
    v->progress = b[SLOT_OFF_PROGRESS];
    v->emeralds = b[SLOT_OFF_EMERALDS];
    v->lives = b[SLOT_OFF_LIVES];
    v->continues = b[SLOT_OFF_CONTINUES];
    v->medals = b[SLOT_OFF_MEDALS];
    v->score = le32_load(b + SLOT_OFF_SCORE);
    v->prize = le32_load(b + SLOT_OFF_PRIZE);
    v->saved = static_cast<s64>(le64_load(b + SLOT_OFF_SAVED));
    v->ticks = static_cast<s64>(le64_load(b + SLOT_OFF_TICKS));
    v->medal_bits = le32_load(b + SLOT_OFF_MEDAL_BITS);
    v->gem_bits = b[SLOT_OFF_GEM_BITS];
    v->done = b[SLOT_OFF_DONE];
    v->frontier = b[SLOT_OFF_FRONTIER];
    v->challenges = b[SLOT_OFF_CHALLENGES];
    v->run = static_cast<s8>(b[SLOT_OFF_RUN]);
    v->best = le16_load(b + SLOT_OFF_BEST);
}

// The keys of the text form and the value each sets.
struct text_key {
    const char *key;
    s64 slot_values::*field;
};
const text_key k_text_keys[] = {
    {"progress", &slot_values::progress},
    {"emeralds", &slot_values::emeralds},
    {"lives", &slot_values::lives},
    {"continues", &slot_values::continues},
    {"medals", &slot_values::medals},
    {"score", &slot_values::score},
    {"prize", &slot_values::prize},
    {"cleared", &slot_values::cleared},
    {"saved", &slot_values::saved},
    {"ticks", &slot_values::ticks},
    {"rp", &slot_values::rp},
    {"rp_medals", &slot_values::medal_bits},
    {"rp_emeralds", &slot_values::gem_bits},
    {"rp_done", &slot_values::done},
    {"rp_target", &slot_values::frontier},
    {"rp_tc", &slot_values::challenges},
    {"rp_run", &slot_values::run},
    {"rp_best", &slot_values::best},
};

// One piece of a text line: "key = number". Sets *end when the key is "end".
void text_piece(const char *piece, slot_values *v, int *end) {
    char key[32];
    int at = -1;
    if (std::sscanf(piece, "%31s =%n", key, &at) != 1 || at < 0) return;
    // Unlike the console, the number is read by a checked conversion that saturates, where
    // the console's "%lld" was undefined for a number beyond 64 bits.
    const char *num = piece + at;
    char *stop = nullptr;
    const long long value = std::strtoll(num, &stop, 10);
    if (stop == num) return;
    if (std::strcmp(key, "end") == 0) {
        *end = 1;
        return;
    }
    for (const text_key &k : k_text_keys)
        if (std::strcmp(key, k.key) == 0) v->*k.field = value;
}

// The checks and clamps both forms share; 0 when the act is not a valid one.
int values_to_record(const slot_values &v, save_slot *rec) {
    if (v.progress < 1 || v.progress > ACT_FINAL) return 0;
    rec->used = 1;
    rec->progress = static_cast<s32>(v.progress);
    rec->emeralds = clamp_to<s32>(v.emeralds, 0, 7);
    rec->lives = clamp_to<s32>(v.lives, 0, 99);
    rec->continues = clamp_to<s32>(v.continues, 0, 9);
    rec->medals = clamp_to<s32>(v.medals, 0, 9);
    rec->score = static_cast<u32>(v.score);
    rec->prize = static_cast<u32>(v.prize);
    rec->cleared = v.cleared != 0;
    rec->saved = v.saved;
    rec->ticks = static_cast<u64>(v.ticks);
    rec->rp = v.rp != 0;
    rp_state &r = rec->run;
    for (int i = 0; i < RP_MEDAL_ACTS; i++)
        if ((static_cast<u64>(v.medal_bits) >> i) & 1u)
            r.zones[rp_act_byte(i)] |= RP_ACT_MEDALS_ALL;
    for (int z = 0; z < RP_ZONES; z++)
        r.zones[rp_gem_byte(z)] = static_cast<u8>((static_cast<u64>(v.gem_bits) >> z) & 1u);
    r.done = clamp_to<u8>(v.done, 0, 2);
    r.frontier = clamp_to<s16>(v.frontier, 0, RP_FRONTIER_MAX);
    r.challenges = clamp_to<s16>(v.challenges, 0, RP_CHALLENGES_MAX);
    r.run = static_cast<s16>(v.run < 0 ? -1 : v.run > 0 ? 1 : 0);
    r.best = clamp_to<u16>(v.best, 0, RP_BEST_MAX);
    // A slot saved during a score run continues as complete.
    if (v.run < 0) {
        r.run = RP_RUN_COMPLETE;
        r.frontier = RP_FRONTIER_MAX;
    }
    return 1;
}

// slot_read, telling why a file gave nothing (what was at the path in *check when given).
int read_slot(save_slot *rec, const char *path, int strict, slot_why *why,
              file_check *check = nullptr) {
    slot_clear(rec);
    *why = SLOT_READ_MISSING;
    if (!path) return 0;
    file_check local;
    file_check *c = check ? check : &local;
    size_t got = 0;
    u8 *bytes = file_load_regular(path, SLOT_READ_MAX, &got, c);
    if (!bytes) {
        // Unlike the console, what is there but is no regular file within the limit (a device,
        // a pipe, a folder, a link to nothing or in a loop, a huge or an unreadable file) is
        // never read, nor taken for an empty slot whose file could be replaced.
        if (c->kind != FILE_KIND_MISSING) *why = SLOT_READ_REFUSED;
        return 0;
    }
    *why = SLOT_READ_DAMAGED;
    slot_values v{};
    int form;
    if (got >= 4 && std::memcmp(bytes, SLOT_FILE_MAGIC, 4) == 0) {
        u8 b[SLOT_FILE_SIZE];
        const int exact = got == SLOT_FILE_SIZE;
        if (exact) std::memcpy(b, bytes, SLOT_FILE_SIZE);
        std::free(bytes);
        if (!exact) return 0;
        if (crc32_of(b, SLOT_OFF_CRC) != le32_load(b + SLOT_OFF_CRC)) return 0;
        if (b[SLOT_OFF_VERSION] != SLOT_FILE_VERSION) {
            *why = SLOT_READ_LATER;
            return 0;
        }
        values_from_binary(b, &v);
        form = 1;
    } else {
        // The text form, a line of at most TEXT_LINE_BYTES - 1 bytes at a time as the older
        // reader took it: a longer line is read in pieces, each parsed on its own.
        int end = 0;
        char line[TEXT_LINE_BYTES];
        for (size_t at = 0; at < got;) {
            size_t n = 0;
            while (at + n < got && n + 1 < sizeof line && bytes[at + n] != '\n') n++;
            if (at + n < got && n + 1 < sizeof line) n++; // the line feed ends the piece
            std::memcpy(line, bytes + at, n);
            line[n] = 0;
            at += n;
            text_piece(line, &v, &end);
        }
        std::free(bytes);
        if (strict && !end) return 0;
        form = 2;
    }
    if (!values_to_record(v, rec)) {
        slot_clear(rec);
        return 0;
    }
    return form;
}

void fill_file(const save_slot &rec, u8 *b) {
    std::memset(b, 0, SLOT_FILE_SIZE);
    std::memcpy(b + SLOT_OFF_MAGIC, SLOT_FILE_MAGIC, 4);
    b[SLOT_OFF_VERSION] = SLOT_FILE_VERSION;
    b[SLOT_OFF_FLAGS] =
        static_cast<u8>((rec.cleared ? SLOT_FLAG_CLEARED : 0) | (rec.rp ? SLOT_FLAG_RP : 0));
    b[SLOT_OFF_PROGRESS] = clamp_to<u8>(rec.progress, 0, 255);
    b[SLOT_OFF_EMERALDS] = clamp_to<u8>(rec.emeralds, 0, 255);
    b[SLOT_OFF_LIVES] = clamp_to<u8>(rec.lives, 0, 255);
    b[SLOT_OFF_CONTINUES] = clamp_to<u8>(rec.continues, 0, 255);
    b[SLOT_OFF_MEDALS] = clamp_to<u8>(rec.medals, 0, 255);
    le32_store(b + SLOT_OFF_SCORE, rec.score);
    le32_store(b + SLOT_OFF_PRIZE, rec.prize);
    const u64 saved = static_cast<u64>(rec.saved);
    le32_store(b + SLOT_OFF_SAVED, static_cast<u32>(saved));
    le32_store(b + SLOT_OFF_SAVED + 4, static_cast<u32>(saved >> 32));
    le32_store(b + SLOT_OFF_TICKS, static_cast<u32>(rec.ticks));
    le32_store(b + SLOT_OFF_TICKS + 4, static_cast<u32>(rec.ticks >> 32));
    if (rec.rp) {
        u32 medal_bits = 0;
        for (int i = 0; i < RP_MEDAL_ACTS; i++)
            if (rp_act_medals(&rec.run, i)) medal_bits |= 1u << i;
        u8 gem_bits = 0;
        for (int z = 0; z < RP_ZONES; z++)
            if (rp_zone_emerald(&rec.run, z)) gem_bits = static_cast<u8>(gem_bits | 1u << z);
        le32_store(b + SLOT_OFF_MEDAL_BITS, medal_bits);
        b[SLOT_OFF_GEM_BITS] = gem_bits;
        b[SLOT_OFF_DONE] = rec.run.done;
        b[SLOT_OFF_FRONTIER] = clamp_to<u8>(rec.run.frontier, 0, 255);
        b[SLOT_OFF_CHALLENGES] = clamp_to<u8>(rec.run.challenges, 0, 255);
        b[SLOT_OFF_RUN] = static_cast<u8>(clamp_to<s8>(rec.run.run, -128, 127));
        le16_store(b + SLOT_OFF_BEST, rec.run.best);
    }
    le32_store(b + SLOT_OFF_CRC, crc32_of(b, SLOT_OFF_CRC));
}

// 1 when the file holds exactly these bytes.
int file_holds(const char *path, const u8 *bytes, size_t n) {
    size_t got = 0;
    u8 *back = file_load_regular(path, SLOT_READ_MAX, &got, nullptr);
    const int same = back && got == n && std::memcmp(back, bytes, n) == 0;
    std::free(back);
    return same;
}

// The message for a slot file (or its temporary file) that is not read: it is locked.
void refuse(int n, const char *path, const file_check &c) {
    s_locked[n] = 1;
    // A save folder that cannot be used was named once at start-up: its slots are not named
    // each again.
    if (settings_save_folder_state() < 0) return;
    char what[160];
    v3d_log("save: %s %s; the slot is kept as it is and not used", path,
            file_check_text(&c, what, sizeof what));
}

// Renames a damaged file to the first free "%s.bad", "%s.bad2" .. "%s.bad9"; 1 on success,
// else 0 with why telling what stopped it.
int set_aside(const char *path, char *kept, const char **why) {
    *why = "all of its .bad names are taken";
    for (int k = 1; k <= SET_ASIDE_NAMES; k++) {
        int len = k == 1 ? std::snprintf(kept, TMP_MAX_BYTES, "%s.bad", path)
                         : std::snprintf(kept, TMP_MAX_BYTES, "%s.bad%d", path, k);
        if (len < 0 || static_cast<u32>(len) >= TMP_MAX_BYTES) {
            *why = std::strerror(ENAMETOOLONG);
            return 0;
        }
        if (file_exists(kept)) continue;
        if (file_rename(path, kept) == 0) return 1;
        *why = std::strerror(errno);
        return 0;
    }
    return 0;
}

// Loads slot n (the save page's opening step).
void load_slot(int n) {
    save_slot *rec = &s_slot[n];
    slot_clear(rec);
    s_locked[n] = 0;
    char path[PATH_MAX_BYTES];
    if (!slot_path(n, path)) return;
    slot_why why;
    file_check check;
    int form = read_slot(rec, path, 0, &why, &check);
    if (form == 0 && why == SLOT_READ_REFUSED) {
        refuse(n, path, check);
        return;
    }
    if (form == 0 && why == SLOT_READ_LATER) {
        s_locked[n] = 1;
        v3d_log("save: %s is of a later version; it is kept as it is", path);
        return;
    }
    if (form == 0 && why == SLOT_READ_DAMAGED) {
        // Unlike the console, a damaged file is set aside rather than left to be overwritten by
        // the next game started in this empty-looking slot: the user may still repair it.
        char kept[TMP_MAX_BYTES];
        const char *stopped = nullptr;
        if (set_aside(path, kept, &stopped)) {
            v3d_log("save: %s cannot be read; kept as %s", path, kept);
        } else {
            s_locked[n] = 1;
            v3d_log("save: %s cannot be read and could not be set aside (%s); the slot is not "
                    "used",
                    path, stopped);
        }
        return;
    }
    if (form == 0) {
        char tmp[TMP_MAX_BYTES];
        std::snprintf(tmp, sizeof tmp, "%s.tmp", path);
        form = read_slot(rec, tmp, 1, &why, &check);
        // A temporary file that is no regular file would take the next save with it.
        if (form == 0 && why == SLOT_READ_REFUSED) refuse(n, tmp, check);
        if (form == 0) return;
        if (file_rename(tmp, path) == 0)
            v3d_log("save: %s recovered from %s", path, tmp);
        else
            v3d_log("save: %s cannot be recovered from %s: %s (its game is read from it all the "
                    "same)",
                    path, tmp, std::strerror(errno));
    }
    if (form == 2 && file_exists(path) && slot_write(n))
        v3d_log("save: %s converted from text to binary", path);
}

// Slot s_active from the game's words.
void save_now(void) {
    save_slot &rec = s_slot[s_active];
    const int a = rp_save_progress(gv_rd(GV_progress_step));
    const int g = gv_rd(GV_emerald_count);
    if (a > ACT_FINAL || (a == ACT_FINAL && g < 7)) rec.cleared = 1;
    rec.used = 1;
    rec.progress = a < 1 ? 1 : a > ACT_FINAL ? ACT_FINAL : a;
    rec.emeralds = g;
    rec.lives = gv_rd(GV_lives);
    rec.continues = gv_rd(GV_continues);
    rec.medals = gv_rd(GV_medal_count);
    rec.score = gv_rd(GV_score);
    rec.prize = gv_rd(GV_special_prize_mode);
    rec.saved = s_now();
    rec.ticks = s_base_ticks + static_cast<u32>(s_frames() - s_start_frame);
    if (rec.rp) rec.run = g_rp;
    // Unlike the console, a failed save says so each time instead of reporting success.
    if (slot_write(s_active))
        v3d_log("save: slot %d, act %d, %d emeralds%s", s_active + 1, rec.progress, rec.emeralds,
                rec.cleared ? ", game beaten" : "");
    else
        v3d_log("save: slot %d was not saved (its file is unchanged)", s_active + 1);
}

void save_if_allowed(void) {
    if (s_active >= 0 && rp_saving()) save_now();
}

// Starts a slot of the extended edition (or the kept state) from its record.
void rp_slot_start(const save_slot &rec) {
    g_rp = rec.run;
    if (g_rp.run != 0) rp_run_complete(&g_rp);
    const int act = rp_frontier(&g_rp);
    gv_wr(GV_progress_step, static_cast<u16>(act));
    gv_wr(GV_special_prize_mode, act == rec.progress ? rec.prize : 0u);
    gv_wr(GV_emerald_count, static_cast<u16>(rec.emeralds));
    gv_wr(GV_lives, static_cast<s16>(rec.lives));
    gv_wr(GV_continues, static_cast<s16>(rec.continues));
    gv_wr(GV_medal_count, static_cast<s16>(rec.medals));
    gv_wr(GV_score, static_cast<u16>(rec.score));
    rp_game_set();
    v3d_log("save: slot %d loaded, act %d (Reprise, %d%%)", s_active + 1, gv_rd(GV_progress_step),
            rp_percent(&g_rp, gv_rd(GV_score)));
}

} // namespace

int slot_read(save_slot *rec, const char *path, int strict) {
    slot_why why;
    return read_slot(rec, path, strict, &why);
}

int slot_write(int n) {
    if (n < 0 || n >= SAVE_SLOTS || s_locked[n]) return 0;
    char path[PATH_MAX_BYTES];
    if (!slot_path(n, path)) return 0;
    char tmp[TMP_MAX_BYTES];
    FILE *f = file_write_begin(path, tmp, sizeof tmp, "wb");
    if (!f) {
        v3d_warn_once("save-write", "cannot write %s.tmp: %s", path, file_write_error());
        return 0;
    }
    u8 b[SLOT_FILE_SIZE];
    fill_file(s_slot[n], b);
    errno = 0;
    const size_t put = std::fwrite(b, 1, sizeof b, f);
    if (put != sizeof b) {
        const int err = errno ? errno : EIO;
        std::fclose(f);
        file_remove(tmp);
        v3d_warn_once("save-write", "cannot write %s: %s", path, std::strerror(err));
        return 0;
    }
    if (file_write_end(f, tmp, path) != 0) {
        v3d_warn_once("save-write", "cannot write %s: %s", path, file_write_error());
        // Only committing the move to the folder failed when the file already holds the save:
        // it is saved, if not yet surely on the disk.
        return file_holds(path, b, sizeof b);
    }
    return 1;
}

void slot_remove(int n) {
    char path[PATH_MAX_BYTES];
    if (n < 0 || n >= SAVE_SLOTS || !slot_path(n, path)) return;
    char tmp[TMP_MAX_BYTES];
    std::snprintf(tmp, sizeof tmp, "%s.tmp", path);
    // A file that stays would come back the next time the slots are loaded: it is said.
    const char *const files[] = {path, tmp};
    for (const char *p : files)
        if (file_remove(p) != 0 && errno != ENOENT)
            v3d_log("save: %s cannot be deleted: %s", p, std::strerror(errno));
}

void save_slots_load(void) {
    platform_set_stage("reading the save slots");
    for (int n = 0; n < SAVE_SLOTS; n++) load_slot(n);
    platform_set_stage(nullptr);
}

void save_slots_check(void) {
    for (int n = 0; n < SAVE_SLOTS; n++) {
        char path[PATH_MAX_BYTES];
        if (!slot_path(n, path)) return;
        file_check c;
        FILE *f = file_open_regular(path, SLOT_READ_MAX, &c);
        if (f) std::fclose(f);
        if (c.kind == FILE_KIND_REGULAR || c.kind == FILE_KIND_MISSING) continue;
        char what[160];
        v3d_log("save: %s %s; the slot will be kept as it is and not used", path,
                file_check_text(&c, what, sizeof what));
    }
}

int save_start_game(void) {
    const int p = s_pick;
    s_new = 0;
    if (gv_rd(GV_special_return) != 0) return 0;
    const int kept = s_nosave_kept;
    s_pick = SAVE_PICK_NONE;
    s_active = -1;
    s_nosave_kept = 0;
    if (gv_rd(GV_demo_mode) != 0) return 0;
    if (kept && p == SAVE_PICK_KEPT) {
        rp_slot_start(s_nosave);
        return 1;
    }
    if (p < 0 || p >= SAVE_SLOTS || s_locked[p]) {
        if (p >= 0) v3d_log("save: slot %d is kept as it is and not used", p + 1);
        if (!platform_arg("act")) s_new = 1;
        return 0;
    }
    s_last = s_active = p;
    s_start_frame = s_frames();
    save_slot &rec = s_slot[p];
    if (!rec.used) {
        s_base_ticks = 0;
        s_new = 1;
        rec.rp = s_pick_rp ? 1 : 0;
        if (rp_saving()) save_now();
        return 1;
    }
    s_base_ticks = rec.ticks;
    if (rec.rp) {
        rp_slot_start(rec);
        return 1;
    }
    int act = rec.progress;
    if (rec.emeralds < 7 && act == ACT_FINAL) act = 21;
    if (rec.emeralds >= 7 && act > ACT_FINAL) act = ACT_FINAL;
    gv_wr(GV_special_prize_mode, act != rec.progress ? 0u : rec.prize);
    gv_wr(GV_progress_step, static_cast<u16>(act));
    gv_wr(GV_emerald_count, static_cast<u16>(rec.emeralds));
    gv_wr(GV_lives, static_cast<s16>(rec.lives));
    gv_wr(GV_continues, static_cast<s16>(rec.continues));
    gv_wr(GV_medal_count, static_cast<s16>(rec.medals));
    gv_wr(GV_score, static_cast<u16>(rec.score));
    v3d_log("save: slot %d loaded, act %d", p + 1, act);
    return 1;
}

void save_act_clear(void) {
    save_if_allowed();
}

void save_special(int won) {
    if (won) save_if_allowed();
}

void save_now_rp(void) {
    save_if_allowed();
}

int save_session_active(void) {
    return s_active >= 0;
}

int save_new_game(void) {
    return s_new;
}

void save_keep_nosave(void) {
    slot_clear(&s_nosave);
    s_nosave.used = 1;
    s_nosave.progress = gv_rd(GV_progress_step);
    s_nosave.emeralds = gv_rd(GV_emerald_count);
    s_nosave.lives = gv_rd(GV_lives);
    s_nosave.continues = gv_rd(GV_continues);
    s_nosave.medals = gv_rd(GV_medal_count);
    s_nosave.score = gv_rd(GV_score);
    s_nosave.rp = 1;
    s_nosave.run = g_rp;
    s_nosave_kept = 1;
}

int save_resume(void) {
    if (s_active >= 0) {
        s_pick = s_active;
        return s_active;
    }
    if (s_nosave_kept) s_pick = SAVE_PICK_KEPT;
    return s_nosave_kept;
}

const save_slot *save_slot_at(int n) {
    return n >= 0 && n < SAVE_SLOTS ? &s_slot[n] : nullptr;
}

int save_slot_locked(int n) {
    return n >= 0 && n < SAVE_SLOTS && s_locked[n];
}

int save_free_slots(void) {
    int free = 0;
    for (int n = 0; n < SAVE_SLOTS; n++) free += !s_slot[n].used && !s_locked[n];
    return free;
}

int save_pick(void) {
    return s_pick;
}
void save_set_pick(int pick) {
    s_pick = pick;
}
int save_pick_rp(void) {
    return s_pick_rp;
}
void save_set_pick_rp(int rp) {
    s_pick_rp = rp ? 1 : 0;
}
int save_last(void) {
    return s_last;
}

void save_slot_forget(int n) {
    if (n >= 0 && n < SAVE_SLOTS) slot_clear(&s_slot[n]);
}

void save_set_sources_for_test(s64 (*now)(void), u32 (*frames)(void)) {
    s_now = now ? now : system_now;
    s_frames = frames ? frames : platform_frame_count;
}

save_slot *save_slot_edit_for_test(int n) {
    return n >= 0 && n < SAVE_SLOTS ? &s_slot[n] : nullptr;
}

void save_reset_for_test(void) {
    for (int n = 0; n < SAVE_SLOTS; n++) {
        slot_clear(&s_slot[n]);
        s_locked[n] = 0;
    }
    slot_clear(&s_nosave);
    s_nosave_kept = 0;
    s_active = -1;
    s_last = -1;
    s_pick = SAVE_PICK_NONE;
    s_pick_rp = 0;
    s_new = 0;
    s_start_frame = 0;
    s_base_ticks = 0;
}
