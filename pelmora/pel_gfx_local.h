// The older look of the running game: frame, upload mapper, act start, level differences, scene,
// level drawing and final-stage floor (pel_gfx_*), and the picture sources it asks.
#pragma once

#include "host/types.h"

constexpr u32 PEL_GFX_VRAM = 0x10000;   // the look's copy of the older console's video memory
constexpr int PEL_GFX_TILES = 2048;     // 32-byte tiles in it
constexpr int PEL_GFX_LEVELS = 22;      // acts 1 to 21 and the final stage
constexpr int PEL_GFX_MAP_ROWS = 128;   // block rows of an act's map
constexpr int PEL_GFX_MAP_ROW = 768;    // bytes of one block row
constexpr int PEL_GFX_CARD_ITEMS = 24;  // sprites of the act title card
constexpr int PEL_GFX_RAISED = 128;     // raised cells of the level drawing
constexpr int PEL_GFX_W_MAX = 704;      // widest picture
constexpr int PEL_GFX_H = 224;          // picture height of the level and the black picture
constexpr u32 PEL_GFX_LINE_USER = 0xFF; // a tile drawn with the palette line its user asks for

constexpr int PEL_GFX_SCENE = 128; // sprites of the frame scene

// One sprite of the frame scene: picture position in the 320-dot area, size byte (bits 3-2
// width cells - 1, bits 1-0 height cells - 1), attribute (bit 15 priority, bits 14-13 palette
// line, bit 12 vertical flip, bit 11 horizontal flip, bits 10-0 tile).
struct pel_gfx_sprite {
    s16 y, x;
    u8 size, spare;
    u16 attr;
};

// The frame scene the level drawing reads (filled from the game's sprite build).
struct pel_gfx_scene {
    s32 present;        // a scene was built for this game frame
    s16 cam_x, cam_y;   // level position of the top-left dot of the 320-dot area
    s16 prev_x, prev_y; // the same one game frame earlier
    s32 count;          // sprite entries
    s32 fixed;          // sprites up to this index were built before the world's (screen-fixed)
    pel_gfx_sprite spr[PEL_GFX_SCENE];
    u8 game_index[PEL_GFX_SCENE]; // the game's entry number (0xFF for sprites the look added)
    u8 mesh[PEL_GFX_SCENE];       // 1 when the game draws the sprite as a mesh
};
static_assert(sizeof(pel_gfx_scene) == 1300);

// One sprite of the title card.
struct pel_gfx_card_item {
    s16 y, x;
    u8 size, spare;
    u16 attr;
};
// The act title card.
struct pel_gfx_card {
    s32 countdown;   // frames left, 0 when no card runs
    s32 curve;       // byte offset into the cartridge's slide curve
    s32 view_frames; // act-view pictures while the card ran without a scene
    s32 fade_count;  // scene pictures counted for the card's fade
    s32 count;       // items built by the last step
    pel_gfx_card_item items[PEL_GFX_CARD_ITEMS];
};
static_assert(sizeof(pel_gfx_card) == 212);

// Everything an in-between picture must see as the last full act picture saw it, in one block
// so that saving and restoring it is one copy each.
struct pel_gfx_look {
    pel_gfx_scene frame;
    u16 cram[64];    // four palette lines of 16 colours, 0x0BGR
    s32 super = -1;  // super-form palette step, -1 the normal palette
    s32 fade = -1;   // act fade-in step, -1 idle, 0 to 16
    s32 fade_card;   // the card's fade applies
    s32 fade_offset; // fade-offset hold
    s32 paused;      // the game's pause screen is up
    s32 pause_fade;  // pause darkening held off
    pel_gfx_card card;
    u32 raised[PEL_GFX_RAISED]; // cell column << 16 | cell row, 16 bits each
    s32 nraised;
    u16 ff[8]; // final-stage floor: cursors 0-2, spare, last A, last B, state, spare
};
static_assert(sizeof(pel_gfx_look) == 2196);

// The prepared act.
struct pel_gfx_act_rec {
    s32 level;    // 1 to 22, 0 when none is prepared (the level is not drawn)
    s32 recolour; // the extended edition's recolouring of acts 1 to 3
    u32 art_base, table_b, table_a;
    u8 map[PEL_GFX_MAP_ROWS][PEL_GFX_MAP_ROW];
};

extern u8 g_pel_vram[PEL_GFX_VRAM];
extern u32 g_pel_vram_version;       // raised by every write into g_pel_vram
extern u8 g_pel_line[PEL_GFX_TILES]; // per tile: PEL_GFX_LINE_USER or a forced line 0 to 3
extern pel_gfx_look g_pel_look;
extern pel_gfx_act_rec g_pel_act;
extern u32 g_pel_act_version; // raised at every act start

// The act's palette line 2 with the extended edition on (the other screens use it too).
extern const u16 pel_rp_velko_line[16];

// Frame (pel_gfx_frame.cpp). The picture width: the display width for 224 lines in 320..704.
int pel_gfx_width(void);
// The renderer's picture override and its keep test.
int pel_gfx_picture(u32 *dst, int *w, int *h, float t);
int pel_gfx_keep(void);
// For the level drawing: the wipe fraction while a wipe picture is drawn (else -1), and 1
// while an in-between picture is drawn.
float pel_gfx_wipe_t(void);
int pel_gfx_between(void);
// A picture source of the screens: (dst, &w, &h, t, draw) or, for the special stage and the
// cutscenes, (dst, &w, &h).
typedef int (*pel_gfx_source_fn)(u32 *dst, int *w, int *h, float t, int draw);
typedef int (*pel_gfx_run_source_fn)(u32 *dst, int *w, int *h);
// Adds the background chip's colour offset A to count dots in place.
void pel_colour_offset(u32 *dots, int count);
// The offset's red, green and blue (1 when one is in effect, else zeros and 0).
int pel_colour_offset_key(s16 out[3]);
// The cartridge's fade of a colour at a fade step.
u16 pel_fade_colour(u16 colour, int step);
// The game's hooks of this file.
int pel_port_load_picture(int flag);
void pel_port_frame(void);

// Upload mapper (pel_gfx_upload.cpp).
void pel_vram_from_rom(u32 vram, u32 offset, u32 words);
void pel_vram_from_packed(u32 vram, u32 offset, u32 skip, u32 words);
// Host bytes into the video memory copy: wraps at 64 KiB, counts a write, sets the line bytes.
void pel_vram_put(u32 vram, const u8 *src, u32 bytes);
// Unpacks hero frame f into dst, writing no long that would end past capacity bytes; the
// frame's length in words.
u32 pel_player_frame(u32 frame, u8 *dst, u32 capacity);
// The 32 shadow units (256 bytes) of hero frame f.
void pel_player_shadow(u32 frame, u8 *dst);
void pel_upload(u32 slot, u32 words, u32 src, u32 dst);
void pel_port_dma(void);
// Art blocks searched by the mapper: {game address, game length, cartridge offset}.
struct pel_gfx_blob {
    u32 addr, length, offset;
};
constexpr int PEL_GFX_BLOBS = 6144;
constexpr int PEL_GFX_TYPES = 113;
// Empties the art blocks and frame counts (act start).
void pel_blobs_clear(void);
// Appends a block; 0 when the list is full.
int pel_blob_add(u32 addr, u32 length, u32 offset);
// Sorts the blocks by game address, length and offset.
void pel_blobs_sort(void);
// The art block rule alone: the cartridge offset of a game source in the last block (in sorted
// order) that holds it, or 0.
u32 pel_blob_offset(u32 src);
// 1 when the sorted blocks fit the one-probe index (else every source is searched).
int pel_blobs_hashed(void);
int pel_blob_count(void);
const pel_gfx_blob *pel_blob_at(int i);
void pel_desc_frames_set(int type, u16 frames);
u16 pel_desc_frames(int type);
// Forgets the extra blocks, the art blocks and the log level read (tests).
void pel_upload_reset_for_test(void);

// Act start (pel_gfx_act.cpp).
void pel_act_start(void);
void pel_card_step(void);
int pel_port_card_wait(int answer);
// 1 while the extended edition's rules apply (the port's answer; 0 without the port).
int pel_gfx_rp_on(void);

// Level data differences (pel_gfx_diff.cpp).
// Builds the draw-behind and height-map differences for the level (act start).
void pel_diff_build(int level);
// Clears the draw-behind difference and disarms the height-map list.
void pel_diff_clear(void);
// Drops a pending height-map swap.
void pel_diff_disarm(void);
int pel_port_behind(int cell);
// Places the player (16.16 world coordinates).
void pel_hmap_moved(u32 x, u32 z, u32 y);

// The title menu's picture source (pel_menu.cpp).
int pel_menu_picture(u32 *dst, int *w, int *h, float t, int draw);
// The act map's picture source (pel_map.cpp).
int pel_map_picture(u32 *dst, int *w, int *h, float t, int draw);
// The act map's own video model: 2048 tiles, 128 colour words, two 64 x 32 planes of cell
// words and up to 192 sprites (tile word as a cell word, colour line 0..7).
constexpr int PEL_MAP_SPRITES = 192;
struct pel_map_sprite {
    s32 x, y;
    int w, h;
    u16 tile;
    int line;
};
struct pel_map_model {
    u8 vram[0x10000];
    u16 cram[128];
    u16 plane_a[64 * 32], plane_b[64 * 32];
    pel_map_sprite spr[PEL_MAP_SPRITES];
    int nspr;
    int wrap; // the console's own sprite limits and coordinate wrap (margin 0)
};
pel_map_model *pel_map_model_get(void);
// Composes the model's 224 lines into dst (width = 320 + 2 margin dots a line).
void pel_map_compose(u32 *dst, int width, int margin, s32 scroll, s32 level, int exempt);
// The faded colour of entry i (word c) at fade level L.
u16 pel_map_faded(int i, u16 c, s32 level, int exempt);
// The special stage's picture source (pel_ss_run.cpp): 0 without a run in progress.
int pel_special_picture(u32 *dst, int *w, int *h);

// Frame (pel_gfx_frame.cpp): the camera the scene was built with (the snapshot's own while an
// in-between picture is drawn), and 1 while a wipe runs towards the older look.
void pel_gfx_scene_cam(int *x, int *y);
int pel_gfx_wipe_to_pel(void);

// The picture of the running act (pitch w dots, 224 rows) seen from the drawing camera.
void pel_gfx_draw(u32 *dst, int w, int cam_x, int cam_y);
// The colour table of the last drawing (64 dots 0xFFRRGGBB).
const u32 *pel_gfx_draw_colours(void);

// The game's hooks of the scene: its sprite list, kept palettes, object sprite ranges and
// raised cells.
void pel_port_sprites(void);
void pel_port_pal_keep(u32 address, int mask);
void pel_port_obj_sprites(u32 slot, u32 end);
void pel_port_raise(void);
// The act start's part of the scene: every kept palette forgotten.
void pel_scene_act_start(void);

// The final-stage floor: the script's report (kind -1 each frame, 2 and 30 at floor events).
void pel_port_floor_art(int kind);
// For a layer-B cell of level 22 at cell column col and row row with tile tile: 1 and the
// cartridge offset of its still art in *art when the cell shows still floor art, else 0.
int pel_floor_still(int tile, int col, int row, u32 *art);

// Forgets the kept palettes and the frame counter of the scene (tests).
void pel_scene_reset_for_test(void);
// The kept palette of an object slot 0..79: its mask (0 none), kept and seen bits.
int pel_scene_keep_for_test(int slot, u16 *kept, u16 *seen);

// Test seams of the look.
struct pel_gfx_sources {
    pel_gfx_run_source_fn special, seq;
    pel_gfx_source_fn results, title, menu, map;
};
// The picture sources asked (null: the screens' own again).
void pel_gfx_set_sources_for_test(const pel_gfx_sources *s);
// The Korvix picture rows a wipe composes (null: the renderer's again).
void pel_gfx_set_korvix_rows_for_test(int (*fn)(u32 *out, int *w, int *h, int first, int end));
// The level drawing (null: the look's own again).
void pel_gfx_set_draw_for_test(void (*fn)(u32 *dst, int w));
// Forgets the whole look: video memory, act, frame state, mapper, differences, options read.
void pel_gfx_reset_for_test(void);
// The height-map list: 1 while armed, with its entry count and the areas applied as bits.
int pel_diff_state_for_test(int *count, int *applied_bits);
