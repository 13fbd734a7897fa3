// The help sign's lettering job: rewrites the third sign sheet in place so that it carries the
// help word, estimating the bare board under all three sheets' lettering and recolouring from
// the sheet's own colours; resumable on a budget, run ahead of the menu or at once.
#include "pelmora/pel_front_local.h"

#include <cstdlib>
#include <cstring>

namespace {

// Runs the relettering as a state machine that can stop and go on: decode all frames, build the
// word on frames 1 and 0, recolour frames 0 to 15, then write the dots back. For each frame the
// bare board is estimated first, by a vote among the three sheets and a relaxation that fills what
// the lettering hides. Sheet c is written only in the last state, so a job that fails leaves it as
// it was. s_pal is shared by all jobs and must be set before one runs; s_ahead holds the single
// job prepared in advance.
constexpr int W = PEL_HELP_W;
constexpr int H = PEL_HELP_H;
constexpr int N = PEL_HELP_N;
constexpr int FRAMES = 16;
constexpr int ITERATIONS = 300;
// The relaxation's iterations a board takes: ITERATIONS, fewer under a test seam.
int s_iterations = ITERATIONS;
// The budget is counted in relaxation iterations, and a decode, letter or recolour step costs as
// much as 8 of them.
constexpr int STEP = 8;
// Far more than a whole job needs: with 300 iterations it spends 8 + 16 * 300 + 2 * 8 + 16 * 8 =
// 4952.
constexpr int AT_ONCE = 0x40000000;

// Palette numbers for hidden board dots. Neighbouring entries are also mixed in pairs, so their
// order matters.
constexpr int s_ramp[7] = {1, 4, 6, 8, 9, 12, 13};
double s_pal[16][3];

// The board relaxation of one frame: hidden dots grouped by neighbour count (group k holds
// dots with k neighbours, from first[k]), their neighbours' dots, two colour buffers.
struct relax {
    // nb is indexed by position in dot, not by canvas dot: nb[a] holds the neighbours of dot[a].
    int first[6];
    int dot[N];
    int nb[N][4];
    double buf[2][N][3];
};

// Everything of one job; one allocation, released when the job finishes.
struct work {
    u8 index[FRAMES][3][N];
    u8 inside[FRAMES][3][N];
    u8 out[N];
    u8 grown[3][N];
    int stack[N];
    // saved keeps frame 1's board, because frame 0 overwrites live before frame 1 is recoloured.
    pel_help_board live, saved;
    relax rx;
    double word[2][N]; // frames 1 and 0
    double scratch[N];
    pel_help_glyphs glyphs;
};

enum { DECODE, LETTERS, RECOLOUR, WRITE_BACK, FINISHED };

// frame belongs to the current state. resume is set while a board's iterations are under way, and
// board_done once live is ready for the frame, so a later call repeats neither. The job does not
// own w or the sheets.
struct job {
    work *w;
    int state, frame, ok;
    double box1[4];
    u8 *sheet_c;
    u32 size;
    const u8 *sheet[3];
    int resume, iteration;
    int board_done;
    long spent;
};

struct ahead {
    int held;
    job j;
    u8 *copies; // working c, untouched c, a, b
    u16 pal[16];
    u32 size;
};
ahead s_ahead;

u32 be32(const u8 *p) {
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}
// The cast through s16 carries the sign: bytes FF FE give -2.
s32 be16s(const u8 *p) {
    return s32(s16(u16(u32(p[0]) << 8 | p[1])));
}

void set_palette(const u16 *palette) {
    for (int i = 0; i < 16; i++) {
        const u32 c = palette[i];
        // Each channel has three bits, scaled to 0 to 255 in whole numbers before the conversion:
        // level 3 gives 765 / 7 = 109.
        s_pal[i][0] = double(((c >> 1) & 7) * 255 / 7);
        s_pal[i][1] = double(((c >> 5) & 7) * 255 / 7);
        s_pal[i][2] = double(((c >> 9) & 7) * 255 / 7);
    }
}

// Walks frame f of a sheet: with out null, sets the colour and inside canvases (1, or 0 at
// the first thing that does not fit); with out, writes its dots into the sheet's tile nibbles
// and stops quietly where decoding would fail.
int walk(const u8 *sheet, u32 size, int f, u8 *index, u8 *inside, u8 *wsheet, const u8 *out) {
    // Frame offsets are 32-bit entries from byte 16 on. Every position is checked against size
    // before it is read.
    const u64 table = 16 + 4 * u64(f);
    if (table + 4 > size) return 0;
    const u64 fo = be32(sheet + table);
    if (fo + 18 > size) return 0;
    // The tile data's place is a signed word at fo + 12, counted from fo + 16.
    const s64 d = s64(fo) + 16 + be16s(sheet + fo + 12);
    if (d < 0 || u64(d) >= size) return 0;
    const s32 count = be16s(sheet + fo + 16);
    s64 px = 0, py = 0, tile = 0;
    // The stored count is one less than the number of pieces, so 0 means one piece and -1 none.
    for (s32 p = 0; p <= count; p++) {
        const u64 at = fo + 18 + 6 * u64(p);
        if (at + 6 > size) return 0;
        const u8 *pc = sheet + at;
        // Position and tile number are steps from the previous piece, so the pieces must be walked
        // in order from the first.
        px += s8(pc[0]);
        py += be16s(pc + 2);
        tile += pc[5];
        // The low two bits hold the height and the next two the width, each less one: 6 means 3
        // tiles high and 2 wide.
        const int th = (pc[4] & 3) + 1, tw = ((pc[4] >> 2) & 3) + 1;
        for (int c = 0; c < tw; c++)
            for (int r = 0; r < th; r++) {
                // Tiles run down a column before going on to the next one.
                const s64 t = tile + c * th + r;
                for (int y = 0; y < 8; y++)
                    for (int x = 0; x < 8; x++) {
                        // The casts turn a negative position into a huge one, so a single
                        // comparison catches both sides of the canvas.
                        const u64 cx = u64(px + 56 + 8 * c + x), cy = u64(py + 24 + 8 * r + y);
                        if (cx > u64(W - 1) || cy > u64(H - 1)) return 0;
                        // A tile takes 32 bytes, 4 per row and two dots per byte, the left dot in
                        // the high nibble. Tile 2, row 3, dot 5 is the low nibble of byte d + 64 +
                        // 12 + 2.
                        const u64 byte = u64(d + 32 * t + 4 * y + x / 2);
                        if (byte >= size) return 0;
                        const int i = int(cy) * W + int(cx);
                        const int shift = x & 1 ? 0 : 4;
                        if (out) {
                            // The other dot of the byte must survive, so only this nibble is
                            // cleared and set.
                            const u8 keep = u8(wsheet[byte] & ~(0xF << shift));
                            wsheet[byte] = u8(keep | (out[i] & 15) << shift);
                        } else {
                            index[i] = u8(sheet[byte] >> shift & 15);
                            inside[i] = 1;
                        }
                    }
            }
    }
    return 1;
}

int decode(job *j) {
    for (int s = 0; s < 3; s++)
        for (int f = 0; f < FRAMES; f++) {
            // Dots that no piece covers are left with colour 0 and inside 0.
            std::memset(j->w->index[f][s], 0, N);
            std::memset(j->w->inside[f][s], 0, N);
            if (!walk(j->sheet[s], j->size, f, j->w->index[f][s], j->w->inside[f][s], nullptr,
                      nullptr))
                return 0;
        }
    return 1;
}

void write_back(job *j) {
    // The output canvas of each frame is made again here from the recolour of that frame,
    // kept per frame in the index canvases of sheet c (no longer read).
    for (int f = 0; f < FRAMES; f++)
        walk(j->sheet_c, j->size, f, nullptr, nullptr, j->sheet_c, j->w->index[f][2]);
}

// Groups the hidden dots (index -1 inside sheet c's pieces) by how many of their four
// neighbours (left, right, up, down) lie inside, and fills both buffers from rgb.
void relax_setup(relax *rx, const u8 *inc, const s16 *index, const double (*rgb)[3]) {
    int count[5] = {};
    for (int i = 0; i < N; i++) {
        if (!inc[i] || index[i] >= 0) continue;
        const int x = i % W, y = i / W;
        int n = 0;
        n += x > 0 && inc[i - 1];
        n += x < W - 1 && inc[i + 1];
        n += y > 0 && inc[i - W];
        n += y < H - 1 && inc[i + W];
        count[n]++;
    }
    // Running totals turn the counts into group starts: counts 0, 1, 2, 0, 5 give 0, 0, 1, 3, 3,
    // 8. The same neighbour tests are repeated below, and they must agree with the counting or
    // dots would land in the wrong group.
    rx->first[0] = 0;
    for (int k = 0; k < 5; k++) rx->first[k + 1] = rx->first[k] + count[k];
    int fill[5];
    for (int k = 0; k < 5; k++) fill[k] = rx->first[k];
    for (int i = 0; i < N; i++) {
        // relax_once writes hidden dots only, so the known colours have to be in both buffers from
        // the start.
        for (int k = 0; k < 3; k++) rx->buf[0][i][k] = rx->buf[1][i][k] = rgb[i][k];
        if (!inc[i] || index[i] >= 0) continue;
        const int x = i % W, y = i / W;
        int nb[4], n = 0;
        if (x > 0 && inc[i - 1]) nb[n++] = i - 1;
        if (x < W - 1 && inc[i + 1]) nb[n++] = i + 1;
        if (y > 0 && inc[i - W]) nb[n++] = i - W;
        if (y < H - 1 && inc[i + W]) nb[n++] = i + W;
        const int at = fill[n]++;
        rx->dot[at] = i;
        for (int k = 0; k < n; k++) rx->nb[at][k] = nb[k];
    }
}

// Board set-up of frame f (steps 1 to 5 of the board): 1, or 0 when the job fails.
int board_setup(job *j, int f) {
    work *w = j->w;
    pel_help_board *bd = &w->live;
    // s is the colour number the lettering is seeded from and e the one of its edge; frame 0 uses
    // another pair than the rest.
    const int s = f == 0 ? 15 : 2, e = f == 0 ? 14 : 1;
    const u8 *ia = w->index[f][0], *ib = w->index[f][1], *ic = w->index[f][2];
    const u8 *inc = w->inside[f][2];
    int lo[3], hi[3], top[3], bot[3];
    for (int p = 0; p < 3; p++) {
        u8 *m = bd->mask[p];
        const u8 *ip = w->index[f][p];
        std::memset(m, 0, N);
        int n = 0;
        for (int i = 0; i < N; i++)
            if (ip[i] == s) {
                m[i] = 1;
                w->stack[n++] = i;
            }
        while (n > 0) {
            const int i = w->stack[--n];
            const int x = i % W, y = i / W;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    const int u = x + dx, v = y + dy;
                    if (u < 0 || u >= W || v < 0 || v >= H) continue;
                    const int k = v * W + u;
                    // An edge-coloured dot joins only if it touches lettering already found and
                    // the three sheets do not all agree there. Where they agree, the colour is
                    // taken to belong to the board.
                    if (m[k] || ip[k] != e || (ia[k] == ib[k] && ib[k] == ic[k])) continue;
                    m[k] = 1;
                    w->stack[n++] = k;
                }
        }
        lo[p] = W, hi[p] = -1, top[p] = -1, bot[p] = -1;
        for (int i = 0; i < N; i++)
            if (m[i]) {
                const int x = i % W, y = i / W;
                if (x < lo[p]) lo[p] = x;
                if (x > hi[p]) hi[p] = x;
                if (top[p] < 0) top[p] = y;
                bot[p] = y;
            }
        // Without a single seed dot there is no lettering to measure, and the job fails.
        if (hi[p] < 0) return 0;
        // Widened by two dots each way, for the vote.
        u8 *g = w->grown[p];
        std::memset(g, 0, N);
        for (int i = 0; i < N; i++)
            if (m[i]) {
                const int x = i % W, y = i / W;
                for (int v = y - 2; v <= y + 2; v++)
                    for (int u = x - 2; u <= x + 2; u++)
                        if (u >= 0 && u < W && v >= 0 && v < H) g[v * W + u] = 1;
            }
    }
    // The box is the mean over the three sheets, with right and bottom one past the last dot. Left
    // edges 10, 11, 12 give 11, and last columns 88, 89, 90 give 90. Its sides are therefore at
    // least 1 long, which the divisions by box size rely on.
    bd->box[0] = double(lo[0] + lo[1] + lo[2]) / 3.0;
    bd->box[1] = double(hi[0] + 1 + hi[1] + 1 + hi[2] + 1) / 3.0;
    bd->box[2] = double(top[0] + top[1] + top[2]) / 3.0;
    bd->box[3] = double(bot[0] + 1 + bot[1] + 1 + bot[2] + 1) / 3.0;
    int bare = 0;
    double mean[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < N; i++) {
        bd->index[i] = -1;
        bd->rgb[i][0] = bd->rgb[i][1] = bd->rgb[i][2] = 0.0;
        if (!inc[i]) continue;
        int votes[16] = {};
        int any = 0;
        // Each sheet whose widened lettering leaves this dot free votes with its colour. If none
        // does, the dot stays at -1, hidden, and is left to the relaxation.
        for (int p = 0; p < 3; p++)
            if (!w->grown[p][i]) {
                votes[w->index[f][p][i] & 15]++;
                any = 1;
            }
        if (!any) continue;
        int best = 0;
        // The strict comparison gives a tie to the lowest colour number: one vote each for 5, 9
        // and 12 picks 5.
        for (int k = 1; k < 16; k++)
            if (votes[k] > votes[best]) best = k;
        bd->index[i] = s16(best);
        for (int k = 0; k < 3; k++) {
            bd->rgb[i][k] = s_pal[best][k];
            mean[k] += s_pal[best][k];
        }
        bare++;
    }
    // With no bare dot there would be nothing to average and a division by zero below.
    if (bare == 0) return 0;
    for (int k = 0; k < 3; k++) mean[k] /= double(bare);
    // Hidden dots start from the mean bare colour. This must come before relax_setup, which copies
    // rgb into both buffers.
    for (int i = 0; i < N; i++)
        if (inc[i] && bd->index[i] < 0)
            for (int k = 0; k < 3; k++) bd->rgb[i][k] = mean[k];
    relax_setup(&w->rx, inc, bd->index, bd->rgb);
    return 1;
}

// One relaxation iteration: buffer (it & 1) read, the other written.
void relax_once(relax *rx, int it) {
    const double(*src)[3] = rx->buf[it & 1];
    double(*dst)[3] = rx->buf[(it + 1) & 1];
    // Grouping by neighbour count gives each loop a fixed divisor with no test per dot. Dots
    // without a neighbour inside have nothing to average and become 0.
    for (int a = rx->first[0]; a < rx->first[1]; a++) {
        double *d = dst[rx->dot[a]];
        d[0] = d[1] = d[2] = 0.0;
    }
    for (int a = rx->first[1]; a < rx->first[2]; a++) {
        const double *p = src[rx->nb[a][0]];
        double *d = dst[rx->dot[a]];
        for (int k = 0; k < 3; k++) d[k] = p[k] / 1.0;
    }
    for (int a = rx->first[2]; a < rx->first[3]; a++) {
        const double *p = src[rx->nb[a][0]], *q = src[rx->nb[a][1]];
        double *d = dst[rx->dot[a]];
        for (int k = 0; k < 3; k++) d[k] = (p[k] + q[k]) / 2.0;
    }
    for (int a = rx->first[3]; a < rx->first[4]; a++) {
        const double *p = src[rx->nb[a][0]], *q = src[rx->nb[a][1]], *r = src[rx->nb[a][2]];
        double *d = dst[rx->dot[a]];
        for (int k = 0; k < 3; k++) d[k] = (p[k] + q[k] + r[k]) / 3.0;
    }
    // Each new value is the plain mean of the old neighbours: 0, 100, 100 and 200 give 100. Since
    // only src is read, the order of the dots does not matter.
    for (int a = rx->first[4]; a < rx->first[5]; a++) {
        const double *p = src[rx->nb[a][0]], *q = src[rx->nb[a][1]], *r = src[rx->nb[a][2]],
                     *s = src[rx->nb[a][3]];
        double *d = dst[rx->dot[a]];
        for (int k = 0; k < 3; k++) d[k] = (p[k] + q[k] + r[k] + s[k]) / 4.0;
    }
}

// Builds the board record of frame f into the live record: 1 done (ok 0 when it failed), 0
// when the budget ran out among the iterations (called again, it goes on).
int job_board(job *j, int f, int *budget) {
    work *w = j->w;
    // The set-up runs once per board; a call that comes back after the budget ran out goes
    // straight on to the iterations.
    if (!j->resume) {
        if (!board_setup(j, f)) {
            j->ok = 0;
            return 1;
        }
        j->resume = 1;
        j->iteration = 0;
    }
    while (j->iteration < s_iterations) {
        if (*budget < 1) return 0;
        relax_once(&w->rx, j->iteration);
        j->iteration++;
        *budget -= 1;
        j->spent += 1;
    }
    // Iteration n - 1 writes buffer n & 1, so this is the last one written: buffer 0 after 300
    // iterations, buffer 1 after a single one.
    const double(*res)[3] = w->rx.buf[s_iterations & 1];
    const u8 *inc = w->inside[f][2];
    for (int i = 0; i < N; i++)
        if (inc[i] && w->live.index[i] < 0)
            for (int k = 0; k < 3; k++) w->live.rgb[i][k] = res[i][k];
    // Cleared so that the next frame's board begins with its own set-up.
    j->resume = 0;
    return 1;
}

// The colour of one dot inside sheet c's pieces: word value a over the board.
int recolour_dot(const u8 *usable, int board_index, const double *bc, double a, double ink, int x,
                 int y) {
    // So little ink counts as bare board, and a dot whose board colour was voted takes that colour
    // back exactly.
    if (a < 0.02) {
        if (board_index >= 0) return board_index;
        int pair[2] = {s_ramp[0], s_ramp[0]};
        double best = 0.0;
        // The 13 candidates are the 7 ramp colours and the 6 mixes of neighbours. An even c is a
        // single colour; an odd one is a pair, so c 3 is the mean of entries 4 and 6.
        for (int c = 0; c < 13; c++) {
            const int k = c / 2, k2 = c & 1 ? k + 1 : k;
            double d = 0.0;
            for (int ch = 0; ch < 3; ch++) {
                const double v = (s_pal[s_ramp[k]][ch] + s_pal[s_ramp[k2]][ch]) / 2.0 - bc[ch];
                d += v * v;
            }
            if (c == 0 || d < best) {
                best = d;
                pair[0] = s_ramp[k];
                pair[1] = s_ramp[k2];
            }
        }
        // A pair is laid out as a checkerboard, so that over an area the two colours average to
        // the one wanted.
        return pair[(x + y) & 1];
    }
    double target[3];
    // The target lies between board and ink by the word value: board 200, ink 0 and a of 0.25 give
    // 150.
    for (int ch = 0; ch < 3; ch++) target[ch] = (1.0 - a) * bc[ch] + a * ink;
    int pick = -1;
    double best = 0.0;
    // Starts at 1, so colour 0 is never chosen for ink. The result is -1 when no other colour is
    // usable.
    for (int k = 1; k < 16; k++) {
        if (!usable[k]) continue;
        double d = 0.0;
        for (int ch = 0; ch < 3; ch++) {
            const double v = s_pal[k][ch] - target[ch];
            d += v * v;
        }
        if (pick < 0 || d < best) {
            best = d;
            pick = k;
        }
    }
    return pick;
}

// Recolours frame f from its word image (ink 0 or 255) into the output canvas, kept in the
// frame's sheet-c colour canvas for the write-back.
void recolour(job *j, int f, const double *word, double ink) {
    work *w = j->w;
    u8 *ic = w->index[f][2];
    const u8 *inc = w->inside[f][2];
    // Limits ink dots to colours that this frame already shows inside its pieces. This has to be
    // read before the canvas is overwritten at the end.
    u8 usable[16] = {};
    for (int i = 0; i < N; i++)
        if (inc[i]) usable[ic[i]] = 1;
    std::memcpy(w->out, ic, N);
    for (int i = 0; i < N; i++) {
        if (!inc[i]) continue;
        const int c =
            recolour_dot(usable, w->live.index[i], w->live.rgb[i], word[i], ink, i % W, i / W);
        // No usable colour at all: the dot keeps its own.
        if (c >= 0) w->out[i] = u8(c);
    }
    std::memcpy(ic, w->out, N);
}

void job_start(job *j, work *w, u8 *c, u32 size, const u8 *a, const u8 *b) {
    // Zeroing also sets the state to DECODE, which is the first of the enum.
    std::memset(j, 0, sizeof *j);
    j->w = w;
    j->ok = 1;
    j->sheet_c = c;
    j->size = size;
    // Sheet c is both input and output: decode reads it through sheet[2] and write_back changes it
    // through sheet_c.
    j->sheet[0] = a;
    j->sheet[1] = b;
    j->sheet[2] = c;
}

void job_fail(job *j) {
    j->ok = 0;
    j->state = FINISHED;
}

// Charges one whole step of 8.
void charge(job *j, int *budget) {
    *budget -= STEP;
    j->spent += STEP;
}

// Runs the job on a budget: 1 when it has finished, 0 when the budget ran out first.
int job_run(job *j, int budget) {
    while (j->state != FINISHED) {
        if (j->state == DECODE) {
            // A step starts whenever at least 1 is left and then runs whole, so the budget can end
            // below zero: 3 becomes -5. Even a small budget therefore makes progress on every
            // call.
            if (budget < 1) return 0;
            charge(j, &budget);
            if (!decode(j)) {
                job_fail(j);
                break;
            }
            j->state = LETTERS;
            // Frame 1 goes first, because its box is the reference from which frame 0's cutting
            // windows are scaled.
            j->frame = 1;
        } else if (j->state == LETTERS) {
            const int f = j->frame;
            if (!j->board_done) {
                if (budget < 1) return 0;
                if (!job_board(j, f, &budget)) return 0;
                if (!j->ok) {
                    job_fail(j);
                    break;
                }
                if (f == 1) {
                    // Both are taken now, since frame 0's board is about to replace live.
                    std::memcpy(j->box1, j->w->live.box, sizeof j->box1);
                    std::memcpy(&j->w->saved, &j->w->live, sizeof j->w->saved);
                }
                j->board_done = 1;
            }
            if (budget < 1) return 0;
            charge(j, &budget);
            work *w = j->w;
            if (!pel_help_letters(w->index[f][1], w->inside[f][1], w->index[f][2], w->inside[f][2],
                                  &w->live, f, j->box1, s_pal, w->word[f == 1 ? 0 : 1],
                                  &w->glyphs)) {
                job_fail(j);
                break;
            }
            j->board_done = 0;
            // Frame 0 is the last one lettered, so live still holds its board when recolouring
            // starts with that frame.
            if (f == 0) {
                j->state = RECOLOUR;
                j->frame = 0;
            } else {
                j->frame = f - 1;
            }
        } else if (j->state == RECOLOUR) {
            const int f = j->frame;
            work *w = j->w;
            if (!j->board_done) {
                // Frame 0 needs neither branch, as its board is already in live. Frame 1 gets its
                // kept copy back, and later frames build their own.
                if (f == 1) {
                    std::memcpy(&w->live, &w->saved, sizeof w->live);
                } else if (f >= 2) {
                    if (budget < 1) return 0;
                    if (!job_board(j, f, &budget)) return 0;
                    if (!j->ok) {
                        job_fail(j);
                        break;
                    }
                }
                j->board_done = 1;
            }
            if (budget < 1) return 0;
            charge(j, &budget);
            if (f == 0) {
                recolour(j, f, w->word[1], 255.0);
            } else if (f == 1) {
                recolour(j, f, w->word[0], 0.0);
            } else {
                // Frames 2 and up are not lettered themselves; they take frame 1's word, scaled
                // from its box to theirs.
                pel_help_resample(w->word[0], j->box1, w->live.box, w->scratch);
                recolour(j, f, w->scratch, 0.0);
            }
            j->board_done = 0;
            if (++j->frame == FRAMES) j->state = WRITE_BACK;
        } else {
            // The write-back needs some budget left but is not charged for it.
            if (budget < 1) return 0;
            write_back(j);
            j->state = FINISHED;
        }
    }
    return 1;
}

work *work_new(void) {
    return static_cast<work *>(std::calloc(1, sizeof(work)));
}

void ahead_drop(void) {
    // free accepts null, so this also works when nothing is held or when the work was already
    // released. The zeroing clears held.
    std::free(s_ahead.j.w);
    std::free(s_ahead.copies);
    std::memset(&s_ahead, 0, sizeof s_ahead);
}

} // namespace

// Replaces whatever job was held with a new one over copies of its own, so the caller's sheets are
// not written and need not stay in place. Apart from the copying no work is done yet; that is left
// to pel_menu_help_ahead_step.
int pel_menu_help_ahead(const u8 *c, u32 size, const u8 *a, const u8 *b, const u16 *palette) {
    ahead_drop();
    set_palette(palette);
    work *w = work_new();
    // Four blocks of size bytes in one allocation. The extra byte keeps a size of 0 from asking
    // for nothing, which may return null.
    u8 *copies = static_cast<u8 *>(std::malloc(4 * size_t(size) + 1));
    if (!w || !copies) {
        std::free(w);
        std::free(copies);
        return 0;
    }
    std::memcpy(copies, c, size);
    // The second copy of c stays as given, because the job rewrites the first and the caller's
    // sheet must later be compared with what the job started from.
    std::memcpy(copies + size, c, size);
    std::memcpy(copies + 2 * size_t(size), a, size);
    std::memcpy(copies + 3 * size_t(size), b, size);
    s_ahead.held = 1;
    s_ahead.copies = copies;
    s_ahead.size = size;
    std::memcpy(s_ahead.pal, palette, sizeof s_ahead.pal);
    job_start(&s_ahead.j, w, copies, size, copies + 2 * size_t(size), copies + 3 * size_t(size));
    return 1;
}

int pel_menu_help_ahead_step(int budget) {
    // Returns 1 when there is nothing left to do, which includes no job being held, and 0 when it
    // wants another call.
    if (!s_ahead.held || s_ahead.j.state == FINISHED) return 1;
    if (!job_run(&s_ahead.j, budget)) return 0;
    std::free(s_ahead.j.w);
    // Cleared so that ahead_drop does not free it a second time. The copies stay, as they hold the
    // finished sheet.
    s_ahead.j.w = nullptr;
    return 1;
}

// Delivers the lettered sheet in c, from the held job if there is one for the same input and
// otherwise by running a whole job now. Returns 0 when the job fails or memory runs out, with c
// left as it was.
int pel_menu_help_sign(u8 *c, u32 size, const u8 *a, const u8 *b, const u16 *palette) {
    if (s_ahead.held) {
        const u8 *k = s_ahead.copies;
        const size_t n = size;
        // The held result counts only if size, all three sheets and the 16 palette words (32
        // bytes) are the same; any difference drops it.
        if (s_ahead.size == size && !std::memcmp(k + n, c, n) && !std::memcmp(k + 2 * n, a, n) &&
            !std::memcmp(k + 3 * n, b, n) && !std::memcmp(s_ahead.pal, palette, 32)) {
            // s_pal may have been set anew since the job began, so it is restored before the
            // remaining steps run.
            set_palette(s_ahead.pal);
            while (!pel_menu_help_ahead_step(AT_ONCE)) {
            }
            // Read before ahead_drop, which zeroes the record.
            const int ok = s_ahead.j.ok;
            if (ok) std::memcpy(c, k, n);
            ahead_drop();
            return ok;
        }
        ahead_drop();
    }
    set_palette(palette);
    job j;
    work *w = work_new();
    if (!w) return 0;
    job_start(&j, w, c, size, a, b);
    while (!job_run(&j, AT_ONCE)) {
    }
    std::free(w);
    return j.ok;
}

// Decodes and writes the dots straight back with no recolouring between, so it exercises both
// directions of walk. No palette is needed for that.
int pel_help_round_trip_for_test(u8 *c, u32 size, const u8 *a, const u8 *b) {
    job j;
    work *w = work_new();
    if (!w) return 0;
    job_start(&j, w, c, size, a, b);
    const int ok = decode(&j);
    if (ok) write_back(&j);
    std::free(w);
    return ok;
}

void pel_help_set_iterations_for_test(int n) {
    // Zero or a negative n brings the normal 300 back.
    s_iterations = n > 0 ? n : ITERATIONS;
}

int pel_help_relax_for_test(const u8 *inside, const u8 *hidden, double *rgb) {
    relax *rx = static_cast<relax *>(std::malloc(sizeof(relax)));
    s16 *index = static_cast<s16 *>(std::malloc(sizeof(s16) * N));
    if (!rx || !index) {
        std::free(rx);
        std::free(index);
        return 0;
    }
    // relax_setup knows hidden dots by a negative index; any other value marks a known one.
    for (int i = 0; i < N; i++) index[i] = hidden[i] ? -1 : 0;
    double(*c)[3] = reinterpret_cast<double(*)[3]>(rgb);
    relax_setup(rx, inside, index, c);
    // Uses the full count and not s_iterations, so pel_help_set_iterations_for_test has no effect
    // here.
    for (int it = 0; it < ITERATIONS; it++) relax_once(rx, it);
    for (int i = 0; i < N; i++)
        if (inside[i] && hidden[i])
            for (int k = 0; k < 3; k++) c[i][k] = rx->buf[ITERATIONS & 1][i][k];
    std::free(rx);
    std::free(index);
    return 1;
}

int pel_help_progress_for_test(int *state, int *frame, int *iterations, long *spent) {
    // With no job held the four outputs are left unwritten.
    if (!s_ahead.held) return 0;
    *state = s_ahead.j.state;
    *frame = s_ahead.j.frame;
    *iterations = s_ahead.j.iteration;
    *spent = s_ahead.j.spent;
    return 1;
}

int pel_help_recolour_for_test(const u16 *palette, const u8 *usable, int board_index,
                               const double *board_rgb, double a, double ink, int x, int y) {
    // This replaces the shared s_pal, which stays changed after the call.
    set_palette(palette);
    return recolour_dot(usable, board_index, board_rgb, a, ink, x, y);
}
