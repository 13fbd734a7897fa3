// Test-side kit of the older console's story, endings and credits: the motion table, fade
// tables, palettes, the font, screen descriptors over packed screens, texts, object records
// with one shared packed block of animation scripts, frame tables and patterns, the escape's
// and the try-again screen's tables, the credits text and script, written into a cartridge
// image in the cartridge's formats.
#pragma once

#include "tests/support/pel_cart.h"

#include <cstdint>
#include <string>
#include <vector>

// The kit's motion table word i (0..1023): a sine period of amplitude 0x4000.
int16_t pel_story_kit_sine(int i);

// The object data block, unpacked at RAM 0xFF0F7E: an animation script at +0 (frames 0 and 4
// in turn: words 0, 4, 0x8000, 4), a frame table at +0x100 (frame 0 with 2 pieces, frame 4
// with 1), pattern data of 16 words for each frame.
constexpr uint32_t PEL_STORY_KIT_SCRIPT = 0xFF0F7E;
constexpr uint32_t PEL_STORY_KIT_TABLE = 0xFF107E;
std::vector<uint8_t> pel_story_kit_objects(void);
// An 18-byte object record: position, pattern base, timer selector and the kit's script and
// table.
std::vector<uint8_t> pel_story_kit_record(uint16_t x, uint16_t y, uint16_t base, uint16_t sel);

// A text block of the cartridge: the line count - 1, then the lines padded to 40 characters.
std::vector<uint8_t> pel_story_kit_text(const std::vector<std::string> &lines);

// A credits text row: attribute byte and 40 characters (padded with spaces).
std::vector<uint8_t> pel_story_kit_credit_row(uint8_t attr, const std::string &text);

// What the kit writes.
struct pel_story_kit_opts {
    bool shared = true;                // the blocks the front-end kit also writes (0x15DEBA,
                                       // 0x15E6A8, 0x15E800)
    std::vector<uint8_t> credits_text; // the unpacked credits text (empty: the kit's own)
    bool credits_script = true;        // the kit's script: fade in at 0, a large line at 16 and
                                       // a small one at 20 ("  CREDITS" at 0x2047A, map
                                       // offsets 0x100 and 0x200, bases 0x300 and 0), fade out
                                       // at 40, the roll at 60
};
// The kit's own credits rows: three named rows, then the end row.
std::vector<uint8_t> pel_story_kit_credits_text(void);
void pel_story_kit(pel_cart_bytes *img, const pel_story_kit_opts &o = {});
// A whole synthetic cartridge with the kit's data.
pel_cart_bytes pel_story_kit_image(const pel_story_kit_opts &o = {});
