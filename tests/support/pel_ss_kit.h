// Test-side kit of the older console's special stage: the 14 stage records, both art sets and
// the fixed blocks packed with the test packer, course and object lists, palettes, digits, the
// pause sign, the animated piece, the 46 strip widths and the 224 plane-B steps, written into a
// cartridge image at the cartridge's own addresses.
#pragma once

#include "tests/support/pel_cart.h"

#include <cstdint>
#include <vector>

typedef std::vector<uint8_t> pel_ss_kit_bytes;

constexpr uint32_t PEL_SS_KIT_RECORDS = 0x1CA94; // 14 records of 24 bytes
constexpr uint32_t PEL_SS_KIT_WIDTHS = 0x1C54A;  // 46 strip widths
constexpr uint32_t PEL_SS_KIT_STEPS = 0x1D394;   // 224 plane-B steps
constexpr uint32_t PEL_SS_KIT_DIGITS = 0x144C1E; // digits 0-9 and the blank, 64 bytes each

// What the kit's stage g (0..13) holds.
struct pel_ss_kit_stage {
    uint16_t art_set; // record +0: g odd uses art set 1
    uint16_t speed;   // record +2
    uint32_t course;  // record +4: the packed course list
    uint32_t objects; // record +8: the packed object list
    uint32_t pal[3];  // record +12, +16, +20: palette lines 2, 0, 1
};
pel_ss_kit_stage pel_ss_kit_stage_of(int g);

// The unpacked contents the kit packs: a fixed block by its cartridge address (art sets, the
// blocks at 0x14F0EC, 0x14F2AC, 0x1500EE, 0x150BCC, 0x150EC2, 0x151180), and stage g's lists.
pel_ss_kit_bytes pel_ss_kit_block(uint32_t at);
// The course list: a 2-byte header (0), then a straight flat course (pel_ss_kit_straight) from
// 0x700 + 0x20 g down to -0x240 with the left edge and the height at 0.
pel_ss_kit_bytes pel_ss_kit_course(int g);
// Objects of 8 bytes: position word, two words, kind word; the goal (kind 7) at position
// PEL_SS_KIT_GOAL_Z unless the stage is one of the goal-less ones (g 2 and 9).
constexpr uint16_t PEL_SS_KIT_GOAL_Z = 0x0400;
pel_ss_kit_bytes pel_ss_kit_objects(int g);
// The strip width of strip k.
uint16_t pel_ss_kit_width(int k);

// A straight course, far to near: a control point every 32 units from far down to near, all
// with the same left edge and height, the flag bytes {1, 0} and {0, 0} in turn.
pel_ss_kit_bytes pel_ss_kit_straight(int16_t far, int16_t near, int16_t edge, int16_t height);
// Appends a control point or an object (four big-endian words; the flags word of a point).
void pel_ss_kit_put4(pel_ss_kit_bytes *list, int16_t a, int16_t b, int16_t c, uint16_t d);
// Replaces stage g's packed course (its points, the header put before them) and object lists in
// an image.
void pel_ss_kit_put_lists(pel_cart_bytes *img, int g, const pel_ss_kit_bytes &course,
                          const pel_ss_kit_bytes &objects);

// The sprite data: every player frame (a multiple of 4 up to 1,280) is one frame at
// PEL_SS_KIT_PLAYER_MAP of two pieces, whose art unpacks to PEL_SS_KIT_ART_BYTES; the ring
// pictures are one piece, the hazards' two; the quota banner's slide curve.
constexpr uint32_t PEL_SS_KIT_PLAYER_MAP = 0x101000;
constexpr uint32_t PEL_SS_KIT_ART_WORDS = 0x00D0;
constexpr uint32_t PEL_SS_KIT_ART_BYTES = 416;
constexpr uint32_t PEL_SS_KIT_RING_MAP = 0x144F70;
constexpr uint32_t PEL_SS_KIT_HAZARD_MAP = 0x1450B0;

// Writes everything into an image.
void pel_ss_kit_write(pel_cart_bytes *img);
// A whole synthetic cartridge with the stage's data (the rest zero).
pel_cart_bytes pel_ss_kit_image(void);
