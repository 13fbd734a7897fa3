// The special stage's partner runner: Wexly or Drummlet comes in along the course carrying the
// player, lets it go after 180 frames, rises away and removes itself once far behind.
#pragma once

#include "host/types.h"
#include "special/ss_figure.h"

// Console addresses of the partners' routines and of their state tables (i16 offsets from the
// table to each state's routine).
constexpr u32 SS_PARTNER_WEXLY_ROUTINE = 0x0604E870u;
constexpr u32 SS_PARTNER_DRUMMLET_ROUTINE = 0x0604E8D4u;
// The state routines the tables lead to: carrying, rising away, gone.
constexpr u32 SS_PARTNER_WEXLY_CARRY = 0x0604E95Eu;
constexpr u32 SS_PARTNER_WEXLY_RISE = 0x0604E9ACu;
constexpr u32 SS_PARTNER_WEXLY_GONE = 0x0604E9DCu;
constexpr u32 SS_PARTNER_DRUMMLET_CARRY = 0x0604EA02u;
constexpr u32 SS_PARTNER_DRUMMLET_RISE = 0x0604EA2Cu;
constexpr u32 SS_PARTNER_DRUMMLET_GONE = 0x0604EA5Cu;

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
void partner_body(u32 data, u32 table, ss_skeleton_fn draw);
// Forward along the course; Y down by the vertical speed, or up when back is nonzero.
void ss_partner_advance(u32 data, int back);
