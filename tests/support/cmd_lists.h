// Parsed sprite command lists for the in-between matching: the pairing rule as a pass over every
// pair of records (the reference the matching is checked and measured against), and long lists
// of several shapes.
#pragma once

#include "tests/support/codec_corpus.h"
#include "video/render_local.h"

#include <vector>

// For each record of la in order, the unmatched record of lb with the same command number, draw
// mode and colour word at the lowest cost below 33, the earlier one on a tie; the motions as
// r_match_lists stores them.
void cmd_match_pairwise(const cmd_item *la, int na, cmd_item *lb, int nb, int camx, int camy,
                        s16 *move_x, s16 *move_y);

// A crowd of sprites of one kind moving a little, sprites stacked on the same places, many kinds
// over the whole coordinate range, motions around the cost limit, and places on both sides of
// every 32nd and 64th dot.
enum cmd_shape { CMD_CROWD, CMD_STACKS, CMD_KINDS, CMD_LIMIT, CMD_BORDERS, CMD_SHAPES };

// Two lists of R_ITEMS_MAX records of one shape: lb the previous list, la the displayed one, its
// records mostly lb's moved by the camera and a little more, in a slightly shuffled order, at
// addresses 32 apart from 0.
void cmd_lists_make(cmd_shape shape, codec_corpus::rng &r, int camx, int camy,
                    std::vector<cmd_item> &la, std::vector<cmd_item> &lb);
