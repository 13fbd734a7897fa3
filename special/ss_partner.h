// The special stage's partner runner, who carries the player in and lets it go.
#pragma once

#include "special/ss_figure.h"
#include "special/ss_registry.h"

#include "host/types.h"

// The special stage's partner runner: Wexly or Drummlet comes in along the course carrying the
// player, lets it go after 180 frames, rises away and removes itself once far behind.

// The state routines the partners' state tables lead to (i16 offsets from the table to each
// state's routine): carrying, rising away, gone.
constexpr u32 SS_PARTNER_WEXLY_CARRY = SS_ADDR_PartnerWexlyCarry;
constexpr u32 SS_PARTNER_WEXLY_RISE = SS_ADDR_PartnerWexlyRise;
constexpr u32 SS_PARTNER_WEXLY_GONE = SS_ADDR_PartnerWexlyGone;
constexpr u32 SS_PARTNER_DRUMMLET_CARRY = SS_ADDR_PartnerDrummletCarry;
constexpr u32 SS_PARTNER_DRUMMLET_RISE = SS_ADDR_PartnerDrummletRise;
constexpr u32 SS_PARTNER_DRUMMLET_GONE = SS_ADDR_PartnerDrummletGone;

// The partner's data beyond the figure's fields.
constexpr u32 SS_PTD_FORWARD = 32;   // s32 course distance a run
constexpr u32 SS_PTD_VERT = 36;      // s32 Y a run
constexpr u32 SS_PTD_SIDE = 40;      // s32
constexpr u32 SS_PTF_COUNTDOWN = 20; // s16 runs until the player is let go
constexpr u32 SS_PTM_BOB = 6;        // s16 Wexly's bob phase (motion record)
constexpr s16 SS_PARTNER_CARRY_RUNS = 360;

typedef void (*ss_skeleton_fn)(u32 data, const ss_figure_lists *lists);

// Makes the stage's partner in run list 1 (the partner byte chooses which).
void Ss_SpawnPartner(void);
void ss_init_partner(u32 data, u32 kind, u32 figure_list, u32 routine);
// The partners' routines: the body with their state table and skeleton.
void Ss_ObjPartnerWexly(u32 data);
void Ss_ObjPartnerDrummlet(u32 data);
void ss_partner_body(u32 data, u32 table, ss_skeleton_fn draw);
// Forward along the course; Y down by the vertical speed, or up when back is nonzero.
void ss_partner_advance(u32 data, int back);
