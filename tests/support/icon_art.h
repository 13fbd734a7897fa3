// Synthetic art for the save cards' icons: the disc files the icons are cut from, written in
// their formats and served to the disc code as virtual files, and the hero frames' packer.
#pragma once

#include "host/types.h"

#include <map>
#include <string>
#include <vector>

namespace icon_art {

using bytes = std::vector<u8>;

// The files served ("PANEL/FEHO.BIN" ...); tests may change or drop entries.
std::map<std::string, bytes> &files();
// Registers the resolver (forgetting the disc's virtual files made so far) and fills files() with
// the full art set; also sets colour RAM.
void install(void);

// Colour-RAM indexes of the art: a light grey (at every palette offset) and plain colours.
inline constexpr u8 GREY = 200;
inline constexpr u8 INK = 17;

// One packed frame of the hero: its pieces and the unpacked bytes they use.
struct frame_piece {
    s8 dx, dmx;
    s16 dy;
    u8 size, dcell;
};
struct frame {
    std::vector<frame_piece> pieces;
    bytes px; // unpacked bytes, a multiple of 4
};
// The command stream and words that unpack to px (every command kind is used where px allows;
// seed varies the choices).
void pack(const bytes &px, u32 seed, bytes *stream, bytes *words);
// The hero's frame data (table of 246 entries and the frames), as it starts at byte 5094.
bytes frame_data(const std::map<int, frame> &frames, u32 seed);
// The frames the default art holds: 29..40 and 234..245.
std::map<int, frame> default_frames(void);

// Writes a big-endian value into b at offset (growing b).
void put(bytes &b, size_t at, u32 v, int n);

} // namespace icon_art

namespace icon_art {

// The boss craft's art file: four sets of frames, each frame its pieces over a shared pool of
// tiles. Explosion frames are spread by spread pixels (wider sets overflow their slots).
struct craft_piece {
    s8 dx;
    s16 dy;
    u8 size, dtile;
};
using craft_frame = std::vector<craft_piece>;
bytes craft_file(const std::vector<craft_frame> (&sets)[4]);
// The default sets: body 5 frames, second part 3, weapon 4, explosion 6.
void craft_sets(std::vector<craft_frame> (&sets)[4]);
// Fills files() with "LEV1/GFX1C.BIN" and "DATA/DATAFILE.BIN" and the game's data-file pointers.
void install_craft(void);
// The scripts as written (0 body, 1 second part, 2 weapon, 3 explosion).
const std::vector<s16> &craft_script(int k);

} // namespace icon_art
