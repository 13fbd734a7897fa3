// Scripted scenes for renderer tests and benchmarks: command lists written into SPE VRAM,
// background screens staged through the scroll library and latched at vertical blank, and
// vertical blanks driven by hand or through the platform's frame cycle.
#pragma once

#include "host/types.h"

// One normal sprite of a scene list: top-left (x, y), w (a multiple of 8) x h dots, drawn
// from texture number tex (0 to 15, each a 32 x 32 RGB texture).
struct scene_sprite {
    int x, y, w, h;
    int tex;
};

// A fresh console image, settings (aspect 0 4:3, 1 16:9, 2 16:10), sprite walk and renderer,
// with the textures in SPE VRAM and an empty list.
void scene_reset(int aspect);
// Background: BGE VRAM and colour RAM filled from seed, and screens NBG0 .. NBG(count - 1)
// staged on (latched at the next blank). The sprite priorities are staged too.
void scene_bge(int count, u32 seed);
// Writes a list: system clip, local origin (0, 0), the sprites, the end.
void scene_list(const scene_sprite *sprites, int count);
// Writes an untextured polygon list of one rectangle (for quick lists).
void scene_rect(int x0, int y0, int x1, int y1, u16 colour);
// Writes a list of n untextured rectangles {x0, y0, x1, y1} of one colour.
void scene_rects(const int (*rects)[4], int n, u16 colour);
// Scrolls a normal screen (0 to 3) to whole dots (x, y) through SCL_Open / SCL_MoveTo.
void scene_scroll(int screen, int x, int y);
// One vertical blank by hand: the latch, the change handshake and the renderer's frame.
void scene_blank(void);
// Vertical blanks through the platform (platform_vsync calls the latch and the handshake as
// the game's handlers do); on installs the hooks, off removes them.
void scene_use_platform(int on);
// The moving demo scene of frame f: n sprites in motion over four screens scrolling at
// different speeds (call scene_bge(4, ...) first).
void scene_demo_frame(int f, int n);
// Its two halves: the sprites of frame f, the scroll positions of frame f.
void scene_demo_sprites(int f, int n);
void scene_demo_scroll(int f);
// FNV-1a of the last picture with its size.
u64 scene_hash(void);
