// The envelope of a whole block for the specialised renderers, and the end of their blocks.
//
// Without the loop-start link the envelope does not depend on the playback position, so its
// gains for the block are worked out first. A falling level keeps its table entry for 65536 /
// step samples, so the decays and the release are filled run by run; the attack's linear gains
// are computed four at a time.
#include "sound/snd_chip_local.h"

namespace {

// Steps up to this size leave runs long enough to be worth a division.
constexpr s32 RUN_STEP_MAX = 0x4000;

// Fills the gains of the samples, from sample i on and at most up to n, of a level falling by
// d (1 to RUN_STEP_MAX) from x1, the level after sample i, that keep its table entry and stay
// at or above bottom. Leaves the level after the last of them in *l; returns the next sample.
int fall_run(float *egv, int i, int n, s32 *l, s32 x1, s32 d, s32 bottom) {
    // The division only when the run ends inside the block: k >= n - i needs no quotient.
    int k = n - i;
    if (s64(k - 1) * d > x1 - bottom) k = int((x1 - bottom) / d) + 1;
    snd_fill_quads(egv + i, g_snd_eg_table[x1 >> 16], k);
    *l = x1 - (k - 1) * d;
    return i + k;
}

// Linear attack gains of x, x + a, x + 2a, ... for n samples, in whole quads like
// snd_fill_quads.
void attack_gains(float *egv, s32 x, s32 a, int n) {
    int i = 0;
#ifdef SND_SSE2
    const __m128 scale = _mm_set1_ps(67043328.0f);
    // The lanes past n may wrap; what they store is not kept.
    const u32 ux = u32(x), ua = u32(a);
    __m128i lv = _mm_set_epi32(s32(ux + 3 * ua), s32(ux + 2 * ua), s32(ux + ua), x);
    const __m128i step = _mm_set1_epi32(s32(4 * ua));
    for (; i < n; i += 4) {
        _mm_storeu_ps(egv + i, _mm_div_ps(_mm_cvtepi32_ps(lv), scale));
        lv = _mm_add_epi32(lv, step);
    }
#endif
    for (; i < n; i++) egv[i] = float(x + i * a) / 67043328.0f;
}

} // namespace

int snd_env_pass(const snd_voice *v, int n, float *egv, u8 *pst, s32 *plvl, int *ended) {
    u8 st = v->eg_state;
    s32 l = v->eg_level;
    int i = 0;
    *ended = 0;
    while (i < n) {
        // The runs need a level in its range; anything else takes the sample-by-sample loops.
        const bool in_range = l >= 0 && l <= SND_EG_TOP;
        if (st == 0) {
            const s32 a = v->attack_step;
            if (in_range && a >= 0 && a <= 0x4000000) {
                // Samples that stay at or below the top, then the one that reaches it.
                int k = n - i;
                if (l + a > SND_EG_OVER)
                    k = 0;
                else if (a > 0 && (SND_EG_OVER - l) / a < k)
                    k = (SND_EG_OVER - l) / a;
                if (v->attack_hold)
                    snd_fill_quads(egv + i, 1.0f, k);
                else
                    attack_gains(egv + i, l + a, a, k);
                l += k * a;
                i += k;
                if (i < n) {
                    l = SND_EG_TOP;
                    st = 1;
                    egv[i++] = 1.0f;
                }
                continue;
            }
            const bool hold = v->attack_hold != 0;
            for (; i < n; i++) {
                s32 x = s32(u32(l) + u32(a));
                if (x > SND_EG_OVER) {
                    l = SND_EG_TOP;
                    st = 1;
                    egv[i++] = 1.0f;
                    break;
                }
                l = x;
                egv[i] = hold ? 1.0f : float(x) / 67043328.0f;
            }
        } else if (st == 1) {
            const s32 d = v->decay1_step;
            const s32 lim = v->decay_limit;
            if (in_range && d > 0 && d <= RUN_STEP_MAX) {
                // Within one table entry x >> 21 does not change either, so the hand-over to
                // the second decay can only come at the first sample of a run.
                while (i < n && st == 1) {
                    s32 x1 = l - d;
                    if (x1 <= 0) {
                        l = 0;
                        egv[i++] = g_snd_eg_table[0];
                        if (0 <= lim) st = 2;
                        continue;
                    }
                    if ((x1 >> 21) <= lim) {
                        l = x1;
                        egv[i++] = g_snd_eg_table[x1 >> 16];
                        st = 2;
                        break;
                    }
                    i = fall_run(egv, i, n, &l, x1, d, x1 & ~0xFFFF);
                }
                continue;
            }
            for (; i < n; i++) {
                s32 x = s32(u32(l) - u32(d));
                if (x < 0) x = 0;
                l = x;
                egv[i] = g_snd_eg_table[x >> 16];
                if ((x >> 21) <= lim) {
                    st = 2;
                    i++;
                    break;
                }
            }
        } else if (st == 2) {
            const s32 d = v->decay2_step;
            if (d == 0 || (d > 0 && l <= 0)) {
                // The gain cannot change for the rest of the block.
                if (l < 0 || d > 0) l = 0;
                snd_fill_quads(egv + i, g_snd_eg_table[l >> 16], n - i);
                i = n;
            } else if (in_range && d > 0 && d <= RUN_STEP_MAX) {
                while (i < n) {
                    s32 x1 = l - d;
                    if (x1 <= 0) {
                        l = 0;
                        snd_fill_quads(egv + i, g_snd_eg_table[0], n - i);
                        i = n;
                        break;
                    }
                    i = fall_run(egv, i, n, &l, x1, d, x1 & ~0xFFFF);
                }
            } else {
                for (; i < n; i++) {
                    s32 x = s32(u32(l) - u32(d));
                    if (x < 0) x = 0;
                    l = x;
                    egv[i] = g_snd_eg_table[x >> 16];
                }
            }
        } else {
            const s32 d = v->release_step;
            if (in_range && d > 0 && d <= RUN_STEP_MAX) {
                while (i < n) {
                    s32 x1 = l - d;
                    if (x1 < 1) {
                        l = 0;
                        egv[i++] = g_snd_eg_table[0];
                        *ended = 1;
                        goto done;
                    }
                    i = fall_run(egv, i, n, &l, x1, d, x1 < 0x10000 ? 1 : x1 & ~0xFFFF);
                }
                continue;
            }
            for (; i < n; i++) {
                s32 x = s32(u32(l) - u32(d));
                if (x < 1) {
                    l = 0;
                    egv[i++] = g_snd_eg_table[0];
                    *ended = 1;
                    goto done;
                }
                l = x;
                egv[i] = g_snd_eg_table[x >> 16];
            }
        }
    }
done:
    *pst = st;
    *plvl = l;
    return i;
}

int snd_env_flat(const snd_voice *v, int n, float *gain, s32 *plvl) {
    const s32 l = v->eg_level;
    if (n < 1 || l < 0 || l > SND_EG_TOP) return 0;
    // The cases of snd_env_pass in which one fill covers the whole block: a held attack that
    // stays below the top, a second decay that cannot move, and a fall whose first run lasts
    // the block (no hand-over, bottom or end within it).
    s32 d, x1, bottom;
    switch (v->eg_state) {
    case 0: {
        const s32 a = v->attack_step;
        if (!v->attack_hold || a < 0 || a > 0x4000000 || l + a > SND_EG_OVER) return 0;
        if (a > 0 && (SND_EG_OVER - l) / a < n) return 0;
        *gain = 1.0f;
        *plvl = l + n * a;
        return 1;
    }
    case 1:
        d = v->decay1_step;
        if (d <= 0 || d > RUN_STEP_MAX) return 0;
        x1 = l - d;
        if (x1 <= 0 || (x1 >> 21) <= v->decay_limit) return 0;
        bottom = x1 & ~0xFFFF;
        break;
    case 2:
        d = v->decay2_step;
        if (d == 0 || (d > 0 && l <= 0)) {
            const s32 k = d > 0 ? 0 : l;
            *gain = g_snd_eg_table[k >> 16];
            *plvl = k;
            return 1;
        }
        if (d < 0 || d > RUN_STEP_MAX) return 0;
        x1 = l - d;
        if (x1 <= 0) {
            *gain = g_snd_eg_table[0];
            *plvl = 0;
            return 1;
        }
        bottom = x1 & ~0xFFFF;
        break;
    default:
        d = v->release_step;
        if (d <= 0 || d > RUN_STEP_MAX) return 0;
        x1 = l - d;
        if (x1 < 1) return 0;
        bottom = x1 < 0x10000 ? 1 : x1 & ~0xFFFF;
        break;
    }
    if (s64(n - 1) * d > x1 - bottom) return 0;
    *gain = g_snd_eg_table[x1 >> 16];
    *plvl = x1 - (n - 1) * d;
    return 1;
}

void snd_voice_finish(snd_voice *v, int s, int n, int played, int m, u8 st, s32 lvl, int env_ended,
                      int pos_ended) {
    if (played < m) {
        int e;
        snd_env_pass(v, played, g_snd_rows.egv, &st, &lvl, &e);
    }
    float *stk = g_snd_block.vstack[s];
    for (int i = played; i < n; i++) stk[i] = 0.0f;
    v->eg_state = st;
    v->eg_level = lvl;
    v->sounding = (env_ended || pos_ended) ? 0 : 1;
    g_snd_block.vplayed[s] = played;
}
