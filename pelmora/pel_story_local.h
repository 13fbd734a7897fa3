// The older look's story, endings and credits: the scene routines they share (pel_seq_scene,
// pel_seq_ending, pel_seq_credits).
#pragma once

#include "host/types.h"
#include "pelmora/pel_ram_local.h"
#include "pelmora/pel_seq_local.h"

constexpr u32 CS_TIMERS = 0xFF0AF2;  // + an object's selector: its timer word (+0 stays 0)
constexpr u32 CS_OBJECTS = 0xFF0B6C; // 18-byte sprite object records
constexpr u32 CS_OBJECT_BYTES = 18;
constexpr u32 CS_LIST = 0xFF0CFE; // the sprite list being built, copied to VRAM 0xF800
constexpr int CS_LIST_ENTRIES = 80;
constexpr u32 CS_UNPACK = 0xFF0F7E; // screens, fonts, texts and object data unpack here
constexpr u32 CS_GEMS = 0xFF06A2;   // the gems held, below the cleared variables

// Words of the runtime's work RAM, a word read as signed, and a byte on the runtime's bus (the
// half of its word).
inline u32 cs_r16(u32 a) {
    return pel_ram_r16(&g_pel_cutscene->ram, a);
}
inline void cs_w16(u32 a, u32 v) {
    pel_ram_w16(&g_pel_cutscene->ram, a, v);
}
inline s32 cs_s16(u32 v) {
    return s32(s16(u16(v)));
}
u32 cs_bus_b(u32 a);
// The unpack limit from a RAM address to the end of RAM.
u32 cs_cap(u32 ram);
void cs_load_font(u32 pal3);
void cs_load_screen(u32 desc);
// Words copied 3,200 a frame, each chunk after a frame change.
void cs_dma_chunked(u32 words, u32 source, u32 vram);
void cs_draw_text(u32 map, u32 text, u32 base);
// Appends one object's sprites at list (link bytes from *link on); the new list end. Nothing is
// appended past the list's 80 entries.
u32 cs_draw_object(u32 record, u32 list, u32 *link);
// Appends one 8-byte entry unless the list is full; the new list end.
u32 cs_list_add(u32 list, u32 y, u32 size_link, u32 pattern, u32 x);
// Warns once that a list was full and sprites were left out.
void cs_list_full(void);
// Ends the list at `end` (its last link byte 0) and copies it to VRAM 0xF800.
void cs_list_close(u32 end);
void cs_draw_objects(int count);
void cs_bob(int count, u32 bases, u32 phase, u32 step, int shift);
void cs_timers_update(void);
void cs_frame_end(void);
// The signed word of the motion table at an even byte offset (masked 0x7FE); the cosine is the
// same table 0x200 bytes on.
s32 cs_sine(u32 phase);
s32 cs_cosine(u32 phase);
// Frame changes until `frames` has grown by n since f0 (or the cutscene was stopped).
void cs_wait_since(s32 f0, s32 n);
// 1 once a quit or an exit to the title stopped the running cutscene.
int cs_stopped(void);
// gs_begin with the game's frame wait (the story, the escape before the final act).
int cs_begin_in_game(void);

// The story: the game's new-game hook; the query whether a new game starts on a new empty slot
// (the save slots' answer through the calls up; without the port 1).
void pel_port_story(void);
// The endings' hooks: whether an older-look ending has just run (once), and the villain's
// escape before the final act.
int pel_port_ending(void);
void pel_port_pre_finale(void);
// One frame of the try-again screen: the missing gems (7 less those held at CS_GEMS) and the
// cartridge's letter rows into the list at CS_LIST, the list of the frame before shown.
void cs_try_frame(void);
// The credits of both endings (pel_seq_credits.cpp).
void cs_credits(void);
// The credits' four added rows: 1 when the text's end row was found and they fit.
int cs_credits_rows_added_for_test(void);

// The calls the story makes of the music, CD audio and the save slots (test seams; null
// entries: the real ones).
struct pel_story_calls {
    void (*command)(int cmd);
    int (*cd_playing)(void);
    void (*cd_fade)(u32 frames);
    int (*new_game)(void);
};
void pel_story_set_calls_for_test(const pel_story_calls *calls);
// The frame waits of the story and the pre-finale, and the endings' host frame (null: the real
// ones again); the endings' played flag forgotten.
void pel_story_set_wait_for_test(void (*wait)(void));
void pel_ending_set_vsync_for_test(void (*vsync)(void));
void pel_ending_reset_for_test(void);
