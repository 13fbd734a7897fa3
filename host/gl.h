// OpenGL as the presenter and the screen filters use it: our own constants and a table of
// entry points looked up from the context at start-up.
#pragma once

#include "host/types.h"

#if defined(_WIN32) && !defined(_WIN64)
#define GL_CALL __stdcall
#else
#define GL_CALL
#endif

// Constants (the values OpenGL defines).
enum : u32 {
    GL_NO_ERROR_ = 0,
    GL_TEXTURE_2D = 0x0DE1,
    GL_TEXTURE_MAG_FILTER = 0x2800,
    GL_TEXTURE_MIN_FILTER = 0x2801,
    GL_TEXTURE_WRAP_S = 0x2802,
    GL_TEXTURE_WRAP_T = 0x2803,
    GL_NEAREST = 0x2600,
    GL_LINEAR = 0x2601,
    GL_CLAMP_TO_EDGE = 0x812F,
    GL_RGB = 0x1907,
    GL_RGBA = 0x1908,
    GL_RGBA8 = 0x8058,
    GL_BGRA = 0x80E1,
    GL_UNSIGNED_BYTE = 0x1401,
    GL_UNSIGNED_SHORT_5_6_5 = 0x8363,
    GL_UNPACK_ALIGNMENT = 0x0CF5,
    GL_PACK_ALIGNMENT = 0x0D05,
    GL_MAX_TEXTURE_SIZE = 0x0D33,
    GL_VENDOR = 0x1F00,
    GL_RENDERER = 0x1F01,
    GL_VERSION = 0x1F02,
    GL_EXTENSIONS = 0x1F03,
    GL_MODELVIEW = 0x1700,
    GL_PROJECTION = 0x1701,
    GL_COLOR_BUFFER_BIT = 0x4000,
    GL_BLEND = 0x0BE2,
    GL_ONE = 1,
    GL_ONE_MINUS_SRC_ALPHA = 0x0303,
    GL_QUADS = 0x0007,
    GL_TRIANGLE_STRIP = 0x0005,
    GL_BACK = 0x0405,
    GL_FRAGMENT_SHADER = 0x8B30,
    GL_VERTEX_SHADER = 0x8B31,
    GL_COMPILE_STATUS = 0x8B81,
    GL_LINK_STATUS = 0x8B82,
    GL_FRAMEBUFFER = 0x8D40,
    GL_COLOR_ATTACHMENT0 = 0x8CE0,
    GL_FRAMEBUFFER_COMPLETE = 0x8CD5,
    GL_TEXTURE0 = 0x84C0,
    GL_TEXTURE1 = 0x84C1,
    GL_TIME_ELAPSED = 0x88BF,
    GL_QUERY_RESULT = 0x8866,
    GL_QUERY_RESULT_AVAILABLE = 0x8867,
};

// The entry points. The first group is OpenGL 1.1 and must all be there; the rest are looked
// up by the screen filters and stay null when missing.
struct gl_api {
    const u8 *(GL_CALL *GetString)(u32 name);
    void(GL_CALL *GetIntegerv)(u32 pname, s32 *out);
    u32(GL_CALL *GetError)(void);
    void(GL_CALL *GenTextures)(s32 n, u32 *tex);
    void(GL_CALL *DeleteTextures)(s32 n, const u32 *tex);
    void(GL_CALL *BindTexture)(u32 target, u32 tex);
    void(GL_CALL *TexParameteri)(u32 target, u32 pname, s32 value);
    void(GL_CALL *TexImage2D)(u32 target, s32 level, s32 internal, s32 w, s32 h, s32 border,
                              u32 format, u32 type, const void *px);
    void(GL_CALL *TexSubImage2D)(u32 target, s32 level, s32 x, s32 y, s32 w, s32 h, u32 format,
                                 u32 type, const void *px);
    void(GL_CALL *PixelStorei)(u32 pname, s32 value);
    void(GL_CALL *Viewport)(s32 x, s32 y, s32 w, s32 h);
    void(GL_CALL *MatrixMode)(u32 mode);
    void(GL_CALL *LoadIdentity)(void);
    void(GL_CALL *Ortho)(double l, double r, double b, double t, double n, double f);
    void(GL_CALL *ClearColor)(float r, float g, float b, float a);
    void(GL_CALL *Clear)(u32 mask);
    void(GL_CALL *Enable)(u32 cap);
    void(GL_CALL *Disable)(u32 cap);
    void(GL_CALL *Begin)(u32 mode);
    void(GL_CALL *End)(void);
    void(GL_CALL *TexCoord2f)(float s, float t);
    void(GL_CALL *Vertex2f)(float x, float y);
    void(GL_CALL *Color4f)(float r, float g, float b, float a);
    void(GL_CALL *BlendFunc)(u32 src, u32 dst);
    void(GL_CALL *ReadPixels)(s32 x, s32 y, s32 w, s32 h, u32 format, u32 type, void *px);
    void(GL_CALL *ReadBuffer)(u32 mode);
    void(GL_CALL *Finish)(void);
    void(GL_CALL *Flush)(void);
    // Looked up by the screen filters (null when missing).
    u32(GL_CALL *CreateShader)(u32 type);
    void(GL_CALL *ShaderSource)(u32 sh, s32 n, const char *const *src, const s32 *len);
    void(GL_CALL *CompileShader)(u32 sh);
    void(GL_CALL *GetShaderiv)(u32 sh, u32 pname, s32 *out);
    void(GL_CALL *GetShaderInfoLog)(u32 sh, s32 room, s32 *len, char *log);
    void(GL_CALL *DeleteShader)(u32 sh);
    u32(GL_CALL *CreateProgram)(void);
    void(GL_CALL *AttachShader)(u32 prog, u32 sh);
    void(GL_CALL *LinkProgram)(u32 prog);
    void(GL_CALL *DeleteProgram)(u32 prog);
    void(GL_CALL *GetProgramiv)(u32 prog, u32 pname, s32 *out);
    void(GL_CALL *GetProgramInfoLog)(u32 prog, s32 room, s32 *len, char *log);
    void(GL_CALL *UseProgram)(u32 prog);
    s32(GL_CALL *GetUniformLocation)(u32 prog, const char *name);
    void(GL_CALL *Uniform1i)(s32 loc, s32 v);
    void(GL_CALL *Uniform1f)(s32 loc, float v);
    void(GL_CALL *Uniform2f)(s32 loc, float a, float b);
    void(GL_CALL *Uniform3f)(s32 loc, float a, float b, float c);
    void(GL_CALL *Uniform4f)(s32 loc, float a, float b, float c, float d);
    void(GL_CALL *GenFramebuffers)(s32 n, u32 *fb);
    void(GL_CALL *BindFramebuffer)(u32 target, u32 fb);
    void(GL_CALL *FramebufferTexture2D)(u32 target, u32 attach, u32 textarget, u32 tex, s32 level);
    u32(GL_CALL *CheckFramebufferStatus)(u32 target);
    void(GL_CALL *ActiveTexture)(u32 unit);
    void(GL_CALL *GenQueries)(s32 n, u32 *q);
    void(GL_CALL *BeginQuery)(u32 target, u32 q);
    void(GL_CALL *EndQuery)(u32 target);
    void(GL_CALL *GetQueryObjectiv)(u32 q, u32 pname, s32 *out);
    void(GL_CALL *GetQueryObjectui64v)(u32 q, u32 pname, u64 *out);
};

extern gl_api g_gl;

// Looks up the OpenGL 1.1 entry points from the current context; 0 when any is missing.
int gl_load(void);
// One entry point by name (null when missing).
void *gl_proc(const char *name);
// The version string's major and minor numbers (0, 0 when there is none).
void gl_version(int *major, int *minor);
// 1 when the extension string names ext exactly.
int gl_has_ext(const char *ext);
// Viewport over w x h pixels with a one-unit-per-pixel projection: (0, 0) at the top left when
// y_down, else at the bottom left (render targets).
void gl_pixel_projection(int w, int h, int y_down);
// One textured quad from (x0, y0) to (x1, y1) with texture coordinates s0, t0 .. s1, t1.
void gl_quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1);
// Forgets every entry point (for a lost context and for tests).
void gl_unload(void);
