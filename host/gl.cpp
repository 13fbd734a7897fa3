// The OpenGL entry-point table, filled from the current context through SDL.
#include "host/gl.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

// Looks up OpenGL functions by name and stores their addresses in one shared table, through which
// the helpers below make their calls. gl_load has to succeed, with a context current, before
// gl_pixel_projection or gl_quad is used, as these call through the table unchecked. The version
// and extension queries instead answer 0 while GetString is null.
gl_api g_gl;

namespace {

struct core_entry {
    const char *name;
    void **slot;
};

// Each slot points into g_gl itself, so a store through it fills the table. Every name listed here
// is required: one that can't be found makes gl_load fail.
const core_entry k_core[] = {
    {"glGetString", reinterpret_cast<void **>(&g_gl.GetString)},
    {"glGetIntegerv", reinterpret_cast<void **>(&g_gl.GetIntegerv)},
    {"glGetError", reinterpret_cast<void **>(&g_gl.GetError)},
    {"glGenTextures", reinterpret_cast<void **>(&g_gl.GenTextures)},
    {"glDeleteTextures", reinterpret_cast<void **>(&g_gl.DeleteTextures)},
    {"glBindTexture", reinterpret_cast<void **>(&g_gl.BindTexture)},
    {"glTexParameteri", reinterpret_cast<void **>(&g_gl.TexParameteri)},
    {"glTexImage2D", reinterpret_cast<void **>(&g_gl.TexImage2D)},
    {"glTexSubImage2D", reinterpret_cast<void **>(&g_gl.TexSubImage2D)},
    {"glPixelStorei", reinterpret_cast<void **>(&g_gl.PixelStorei)},
    {"glViewport", reinterpret_cast<void **>(&g_gl.Viewport)},
    {"glMatrixMode", reinterpret_cast<void **>(&g_gl.MatrixMode)},
    {"glLoadIdentity", reinterpret_cast<void **>(&g_gl.LoadIdentity)},
    {"glOrtho", reinterpret_cast<void **>(&g_gl.Ortho)},
    {"glClearColor", reinterpret_cast<void **>(&g_gl.ClearColor)},
    {"glClear", reinterpret_cast<void **>(&g_gl.Clear)},
    {"glEnable", reinterpret_cast<void **>(&g_gl.Enable)},
    {"glDisable", reinterpret_cast<void **>(&g_gl.Disable)},
    {"glBegin", reinterpret_cast<void **>(&g_gl.Begin)},
    {"glEnd", reinterpret_cast<void **>(&g_gl.End)},
    {"glTexCoord2f", reinterpret_cast<void **>(&g_gl.TexCoord2f)},
    {"glVertex2f", reinterpret_cast<void **>(&g_gl.Vertex2f)},
    {"glColor4f", reinterpret_cast<void **>(&g_gl.Color4f)},
    {"glBlendFunc", reinterpret_cast<void **>(&g_gl.BlendFunc)},
    {"glReadPixels", reinterpret_cast<void **>(&g_gl.ReadPixels)},
    {"glReadBuffer", reinterpret_cast<void **>(&g_gl.ReadBuffer)},
    {"glFinish", reinterpret_cast<void **>(&g_gl.Finish)},
    {"glFlush", reinterpret_cast<void **>(&g_gl.Flush)},
};

} // namespace

void *gl_proc(const char *name) {
    return SDL_GL_GetProcAddress(name);
}

int gl_load(void) {
    for (const core_entry &e : k_core) {
        *e.slot = gl_proc(e.name);
        // Stops at the first missing name; the slots filled before it keep their addresses until
        // gl_unload.
        if (!*e.slot) return 0;
    }
    return 1;
}

void gl_unload(void) {
    std::memset(&g_gl, 0, sizeof g_gl);
}

void gl_version(int *major, int *minor) {
    int ma = 0, mi = 0;
    const char *v =
        g_gl.GetString ? reinterpret_cast<const char *>(g_gl.GetString(GL_VERSION)) : nullptr;
    if (v) {
        // atoi stops at the first character that is no digit: "2.1.0" gives major 2 here, and
        // minor 1 from the text after the first dot.
        ma = std::atoi(v);
        const char *dot = std::strchr(v, '.');
        if (dot) mi = std::atoi(dot + 1);
    }
    if (major) *major = ma;
    if (minor) *minor = mi;
}

int gl_has_ext(const char *ext) {
    // An empty name is turned away because strstr would match it everywhere and the loop below,
    // stepping by n = 0, would never advance.
    if (!g_gl.GetString || !ext || !*ext) return 0;
    const char *all = reinterpret_cast<const char *>(g_gl.GetString(GL_EXTENSIONS));
    if (!all) return 0;
    size_t n = std::strlen(ext);
    for (const char *p = all; (p = std::strstr(p, ext)) != nullptr; p += n) {
        // Only a whole word of the space-separated list counts: "GL_EXT_texture" found inside
        // "GL_EXT_texture3D" is followed by '3', so the search goes on behind it.
        int starts = p == all || p[-1] == ' ';
        int ends = p[n] == 0 || p[n] == ' ';
        if (starts && ends) return 1;
    }
    return 0;
}

void gl_pixel_projection(int w, int h, int y_down) {
    g_gl.Viewport(0, 0, w, h);
    g_gl.MatrixMode(GL_PROJECTION);
    g_gl.LoadIdentity();
    // Swapping bottom and top puts y = 0 at the viewport's upper edge; otherwise it is at the
    // lower one.
    if (y_down)
        g_gl.Ortho(0, w, h, 0, -1, 1);
    else
        g_gl.Ortho(0, w, 0, h, -1, 1);
    g_gl.MatrixMode(GL_MODELVIEW);
    g_gl.LoadIdentity();
}

void gl_quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1) {
    // The corners go round the outline; a crosswise order would fold the quad.
    g_gl.Begin(GL_QUADS);
    g_gl.TexCoord2f(s0, t0);
    g_gl.Vertex2f(x0, y0);
    g_gl.TexCoord2f(s1, t0);
    g_gl.Vertex2f(x1, y0);
    g_gl.TexCoord2f(s1, t1);
    g_gl.Vertex2f(x1, y1);
    g_gl.TexCoord2f(s0, t1);
    g_gl.Vertex2f(x0, y1);
    g_gl.End();
}
