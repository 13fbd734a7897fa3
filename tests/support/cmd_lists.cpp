// The in-between matching's reference rule and long command lists.
#include "tests/support/cmd_lists.h"

#include "video/spe.h"

#include <utility>

namespace {

// Pairs two lists of sprite records by trying each combination, and makes random lists to feed
// that pairing. cmd_lists_make fills the previous list, derives the displayed one from it by
// taking off the camera and a small motion, then shuffles the copy. cmd_match_pairwise walks the
// displayed list in order and lets each record claim the cheapest previous one. Claims live in the
// matched flags of lb, which are set here and not cleared, so another pass over the same lists
// needs them reset.
constexpr u16 RGB_MODE = 5 << 3; // RGB texels: draw-mode bits 4-3 are 01
constexpr u16 TEX = 0x40000 / 8;

} // namespace

void cmd_match_pairwise(const cmd_item *la, int na, cmd_item *lb, int nb, int camx, int camy,
                        s16 *move_x, s16 *move_y) {
    for (int i = 0; i < na; i++) {
        const cmd_item &a = la[i];
        int best = -1;
        // One above the dearest pair allowed: with the strict comparison below, 32 passes and 33
        // does not, and the earlier k keeps a tie. Differing size and srca together cost 6,
        // leaving 26 dots of distance.
        s64 best_cost = 33;
        for (int k = 0; k < nb; k++) {
            const cmd_item &b = lb[k];
            if (b.matched || (b.ctrl & 15) != (a.ctrl & 15) || b.pmod != a.pmod || b.colr != a.colr)
                continue;
            s64 dx = s64(b.x) - (s64(a.x) + camx), dy = s64(b.y) - (s64(a.y) + camy);
            s64 cost = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
            if (b.size != a.size) cost += 4;
            if (b.srca != a.srca) cost += 2;
            if (cost < best_cost) {
                best_cost = cost;
                best = k;
            }
        }
        const u32 slot = a.addr / 32;
        if (best >= 0) {
            lb[best].matched = 1;
            // The stored motion includes the camera: a.x 100 matched at 110 gives 10, although
            // with camx 8 the cost counted only 2.
            move_x[slot] = s16(u16(u32(lb[best].x - a.x)));
            move_y[slot] = s16(u16(u32(lb[best].y - a.y)));
        } else if ((a.colr & 0x8000) || ((a.ctrl & 15) <= 3 && ((a.pmod >> 3) & 3) == 1) ||
                   ((a.colr >> 12) & 7) != 7) {
            // Without a match, colour words 0x8000 and 0x6FFF take the camera's motion; 0x7010 and
            // 0x7C00 take 0 unless an RGB draw mode goes with command 0 to 3.
            move_x[slot] = s16(camx);
            move_y[slot] = s16(camy);
        } else {
            move_x[slot] = 0;
            move_y[slot] = 0;
        }
    }
}

void cmd_lists_make(cmd_shape shape, codec_corpus::rng &r, int camx, int camy,
                    std::vector<cmd_item> &la, std::vector<cmd_item> &lb) {
    const int n = R_ITEMS_MAX;
    la.assign(size_t(n), cmd_item{});
    lb.assign(size_t(n), cmd_item{});
    const u16 colrs[4] = {0x8000, 0x7010, 0x6FFF, 0x7C00};
    const u16 pmods[3] = {RGB_MODE, 0, 0x10};
    auto coord = [](s64 v) { return s32(v < -4096 ? -4096 : v > 4095 ? 4095 : v); };
    for (int i = 0; i < n; i++) {
        cmd_item &b = lb[size_t(i)];
        b.addr = u32(i) * 32;
        b.ctrl = SPE_NORMAL_SPRITE;
        b.pmod = RGB_MODE;
        b.colr = 0x8000;
        b.size = (2 << 8) | 16;
        b.srca = TEX;
        s32 dx = s32(r.below(41)) - 20, dy = s32(r.below(41)) - 20;
        switch (shape) {
        case CMD_CROWD:
            b.x = s32(r.below(240)) - 40;
            b.y = s32(r.below(200));
            if (r.below(4) == 0) b.size = (1 << 8) | 8;
            if (r.below(4) == 0) b.srca = u16(TEX + 0x100);
            break;
        case CMD_STACKS:
            // Six by four places, so records that share one tie at equal cost.
            b.x = s32(r.below(6)) * 9 - 300;
            b.y = s32(r.below(4)) * 9 + 3000;
            if (r.below(3) == 0) b.srca = u16(TEX + 0x40);
            dx = r.below(2) ? 0 : s32(r.below(3)) - 1; // often exactly on a stack
            dy = r.below(2) ? 0 : s32(r.below(3)) - 1;
            break;
        case CMD_KINDS:
            b.ctrl = u16(r.below(8));
            b.pmod = pmods[r.below(3)];
            b.colr = colrs[r.below(4)];
            b.x = s32(r.below(8192)) - 4096;
            b.y = s32(r.below(8192)) - 4096;
            if (r.below(8) == 0) b.x = r.below(2) ? -4096 : 4095;
            if (r.below(2)) {
                b.x = s32(r.below(16)) * 16 - 100; // dense enough for counterparts
                b.y = s32(r.below(16)) * 16 + 100;
            }
            break;
        case CMD_LIMIT:
            b.x = s32(r.below(64)) * 80 - 2600;
            b.y = s32(r.below(32)) * 80 - 1200;
            // |dx| + |dy| runs from 0 to 36, across the limit of 32, while places 80 dots apart
            // keep neighbours out of reach.
            dx = s32(r.below(37)) - 18;
            dy = (dx < 0 ? 1 : -1) * s32(r.below(19));
            if (r.below(3) == 0) b.size = 0x0110;
            break;
        case CMD_BORDERS: {
            const s32 step = r.below(2) ? 64 : 32;
            b.x = (s32(r.below(40)) - 20) * step + s32(r.below(3)) - 1;
            b.y = (s32(r.below(40)) - 20) * step + s32(r.below(3)) - 1;
            dx = (s32(r.below(3)) - 1) * 32 + s32(r.below(3)) - 1;
            dy = s32(r.below(3)) - 1;
            break;
        }
        default: break;
        }
        b.x = coord(b.x);
        b.y = coord(b.y);
        // The same command in the displayed list, moved back, in an order shuffled a little.
        cmd_item &a = la[size_t(i)];
        a = b;
        a.x = coord(s64(b.x) - camx - dx);
        a.y = coord(s64(b.y) - camy - dy);
        if (r.below(16) == 0) a.colr ^= 1; // now of another kind
    }
    for (int i = n - 1; i > 0; i--) {
        if (r.below(4)) continue;
        // Steps back at most 7 places; the remainder keeps j from going below 0: at i = 2 a draw
        // of 7 gives j = 1.
        const int j = i - int(r.below(8) % u32(i + 1));
        std::swap(la[size_t(i)], la[size_t(j)]);
    }
    // The swaps carried the addresses along; renumbering makes record i own motion slot i again.
    for (int i = 0; i < n; i++) la[size_t(i)].addr = u32(i) * 32;
}
