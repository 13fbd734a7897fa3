// Screen filters: the GLSL programs of the plain, clean and CRT TV drawing, the CRT pass chain
// through framebuffer objects, GPU timing and the sprite quads of the touch controls.
#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/gl.h"
#include "host/log.h"
#include "host/options.h"
#include "host/present.h"

namespace {

// --- Shader sources --------------------------------------------------------------------------

const char k_vs_prefix[] = "#version 120\n"
                           "#define PLACE(p) (gl_ModelViewProjectionMatrix * vec4((p), 0.0, 1.0))\n"
                           "#define QUAD_PLACE ftransform()\n"
                           "#define QUAD_UV gl_MultiTexCoord0.xy\n"
                           "#define GRID gl_Vertex.xy\n";
// #version has to come first in a GLSL source, so compile passes this prefix as the first source
// string. HP and MP expand to nothing, so the sources that carry them as precision marks are plain
// GLSL 1.20 here.
const char k_fs_prefix[] = "#version 120\n#define HP\n#define MP\n";

// Place and texture coordinates come from the fixed-function matrix and vertex attributes, so the
// projection set before a quad is drawn also governs the shader passes.
const char k_vs_quad[] = "varying vec2 uv;\n"
                         "void main() { uv = QUAD_UV; gl_Position = QUAD_PLACE; }\n";

// Scales a colour to level numbers, snaps values within 0.25 of a whole level when gain.w is 1,
// and scales back with gain.rgb. With the RGB565 values a red of 10/31 becomes 10 and leaves as
// 80/255, while a filtered blend at 10.5 stays between the levels. With lv and gain.rgb at 1 and
// gain.w at 0 the colour passes through unchanged.
#define LEVELS_SRC                                                                                 \
    "uniform vec3 lv;\n"                                                                           \
    "uniform vec4 gain;\n"                                                                         \
    "vec3 levels(vec3 c) {\n"                                                                      \
    "  vec3 v = c * lv;\n"                                                                         \
    "  vec3 n = floor(v + 0.5);\n"                                                                 \
    "  vec3 snap = vec3(lessThanEqual(abs(v - n), vec3(0.25)));\n"                                 \
    "  v = mix(v, n, snap * gain.w);\n"                                                            \
    "  return v * gain.rgb;\n"                                                                     \
    "}\n"

const char k_fs_plain[] =
    "uniform sampler2D tex;\n" LEVELS_SRC "varying vec2 uv;\n"
    "void main() { gl_FragColor = vec4(levels(texture2D(tex, uv).rgb), 1.0); }\n";

// Sharpened bilinear sampling. d is the distance from the texel's centre (-0.5 to 0.5); within
// inner the sample stays at the centre, and the rest is stretched by scale. At scale 2 inner is
// 0.25, so d = 0.4 samples at 0.3, and d = 0.5 still gives 0.5, which keeps neighbouring texels
// continuous. The soft edge needs linear filtering on the texture.
const char k_fs_clean[] = "uniform sampler2D tex;\nuniform HP vec2 src;\nuniform HP vec2 "
                          "scale;\nuniform HP vec2 inner;\n" LEVELS_SRC "varying HP vec2 uv;\n"
                          "void main() {\n"
                          "  HP vec2 t = uv * src;\n"
                          "  HP vec2 i = floor(t);\n"
                          "  HP vec2 d = t - i - 0.5;\n"
                          "  HP vec2 p = (i + 0.5 + (d - clamp(d, -inner, inner)) * scale) / src;\n"
                          "  gl_FragColor = vec4(levels(texture2D(tex, p).rgb), 1.0);\n"
                          "}\n";

// t1 to t4 hold the tap positions 1 to 4 dots to the left (xy) and right (zw). They are linear in
// uv.x, so interpolating them across the quad gives the same positions as computing them per
// fragment.
const char k_vs_taps[] = "uniform float du;\n"
                         "varying vec2 uv;\n"
                         "varying vec4 t1, t2, t3, t4;\n"
                         "void main() {\n"
                         "  uv = QUAD_UV;\n"
                         "  t1 = vec4(uv.x - du, uv.y, uv.x + du, uv.y);\n"
                         "  t2 = vec4(uv.x - 2.0 * du, uv.y, uv.x + 2.0 * du, uv.y);\n"
                         "  t3 = vec4(uv.x - 3.0 * du, uv.y, uv.x + 3.0 * du, uv.y);\n"
                         "  t4 = vec4(uv.x - 4.0 * du, uv.y, uv.x + 4.0 * du, uv.y);\n"
                         "  gl_Position = QUAD_PLACE;\n"
                         "}\n";

const char k_fs_composite[] =
    "uniform sampler2D tex;\nuniform sampler2D phase;\n"
    "varying vec2 uv;\nvarying vec4 t1, t2, t3, t4;\n"
    "const vec3 LY = vec3(0.299, 0.587, 0.114);\n"
    "void main() {\n"
    "  vec3 t = texture2D(tex, uv).rgb;\n"
    "  vec3 m1 = texture2D(tex, t1.xy).rgb, p1 = texture2D(tex, t1.zw).rgb;\n"
    "  vec3 m2 = texture2D(tex, t2.xy).rgb, p2 = texture2D(tex, t2.zw).rgb;\n"
    "  vec3 m3 = texture2D(tex, t3.xy).rgb, p3 = texture2D(tex, t3.zw).rgb;\n"
    "  vec3 m4 = texture2D(tex, t4.xy).rgb, p4 = texture2D(tex, t4.zw).rgb;\n"
    "  vec2 r = texture2D(phase, uv).rg * 0.5 - 0.25;\n"
    "  float y = dot(t, LY);\n"
    "  float ys1 = dot(m1 + p1, LY), ys2 = dot(m2 + p2, LY), ys3 = dot(m3 + p3, LY), ys4 = dot(m4 "
    "+ p4, LY);\n"
    "  float yd1 = dot(m1 - p1, LY), yd2 = dot(m2 - p2, LY), yd3 = dot(m3 - p3, LY), yd4 = dot(m4 "
    "- p4, LY);\n"
    "  float lu = y * 44.0 / 64.0 + ys1 * 15.0 / 64.0 - ys2 * 6.0 / 64.0 + ys3 * 1.0 / 64.0;\n"
    "  vec3 ci = t * 70.0 / 256.0 + (m1 + p1) * 56.0 / 256.0 + (m2 + p2) * 28.0 / 256.0 + (m3 + "
    "p3) * 8.0 / 256.0 + (m4 + p4) * 1.0 / 256.0;\n"
    "  vec3 cq = t * 5.0 / 25.0 + (m1 + p1) * 4.0 / 25.0 + (m2 + p2) * 3.0 / 25.0 + (m3 + p3) * "
    "2.0 / 25.0 + (m4 + p4) * 1.0 / 25.0;\n"
    "  vec2 cr = y * vec2(0.2437036, 0.1782518) + ys1 * vec2(-0.200324, -0.1556582) + ys2 * "
    "vec2(0.1097724, 0.110119) + ys3 * vec2(-0.0382741, -0.0664583) + ys4 * vec2(0.0069739, "
    "0.0228717);\n"
    "  vec2 cm = yd1 * vec2(0.033862, 0.028835) + yd2 * vec2(-0.0382057, -0.0444764) + yd3 * "
    "vec2(0.0210316, 0.043145) + yd4 * vec2(-0.0060435, -0.0266186);\n"
    "  float I = dot(ci, vec3(0.596, -0.274, -0.322)) + r.x * cr.x - r.y * cm.x;\n"
    "  float Q = dot(cq, vec3(0.211, -0.523, 0.312)) + r.y * cr.y + r.x * cm.y;\n"
    "  gl_FragColor = vec4(lu + 0.9561707 * I + 0.6214326 * Q, lu - 0.2726886 * I - 0.6468132 * "
    "Q,\n"
    "                      lu - 1.1037441 * I + 1.7006231 * Q, 1.0);\n"
    "}\n";

// Packs the inverse beam width into 0..1 for the alpha channel. The width s grows from 0.21 at
// black to 0.42 at full brightness, and hh widens it by the height of an output row. With hh = 0
// black gives (4.76 - 1.5) / 3.5 = 0.93 and white 0.25. The beam shader undoes this packing, so
// the constants 1.5 and 5.0 must change in both places.
#define SHARPNESS_SRC                                                                              \
    "uniform float hh;\n"                                                                          \
    "float sharp(vec3 c) {\n"                                                                      \
    "  float s = 0.21 + (0.42 - 0.21) * max(c.r, max(c.g, c.b));\n"                                \
    "  return (1.0 / sqrt(s * s + hh) - 1.5) / (5.0 - 1.5);\n"                                     \
    "}\n"

// Mitchell-Netravali cubic (B = 0.2, C = 0.4) over the four nearest source dots in a row. src.x is
// the source width and src.y its reciprocal. Each tap lands on a texel centre, which suits the
// nearest filtering of its input. The cubic can overshoot at edges, hence the clamp before the
// sharpness is taken.
const char k_fs_resample[] =
    "uniform sampler2D sig;\nuniform HP vec2 src;\n" SHARPNESS_SRC "varying HP vec2 uv;\n"
    "float mn(float x) {\n"
    "  x = abs(x);\n"
    "  const float B = 0.2, C = 0.4;\n"
    "  if (x < 1.0) return ((12.0 - 9.0 * B - 6.0 * C) * x * x * x + (-18.0 + 12.0 * B + 6.0 * C) "
    "* x * x + (6.0 - 2.0 * B)) / 6.0;\n"
    "  if (x < 2.0) return ((-B - 6.0 * C) * x * x * x + (6.0 * B + 30.0 * C) * x * x + (-12.0 * B "
    "- 48.0 * C) * x + (8.0 * B + 24.0 * C)) / 6.0;\n"
    "  return 0.0;\n"
    "}\n"
    "void main() {\n"
    "  HP float x = uv.x * src.x - 0.5;\n"
    "  HP float i0 = floor(x);\n"
    "  float t = x - i0;\n"
    "  vec3 c = vec3(0.0);\n"
    "  for (int k = -1; k <= 2; ++k) {\n"
    "    vec3 s = texture2D(sig, vec2((i0 + float(k) + 0.5) * src.y, uv.y)).rgb;\n"
    "    c += s * mn(t - float(k));\n"
    "  }\n"
    "  c = clamp(c, 0.0, 1.0);\n"
    "  gl_FragColor = vec4(c, sharp(c));\n"
    "}\n";

// The cheaper form for one output dot per source dot: the centre and its two neighbours, weighted
// by wt. Its alpha carries the same packed sharpness as the resampling shader, so the beam pass
// need not know which of the two ran.
const char k_fs_onepoint[] = "uniform sampler2D sig;\nuniform vec2 wt;\n" SHARPNESS_SRC
                             "varying vec2 uv;\nvarying vec4 t1, t2, t3, t4;\n"
                             "void main() {\n"
                             "  vec3 c = texture2D(sig, uv).rgb * wt.x + (texture2D(sig, "
                             "t1.xy).rgb + texture2D(sig, t1.zw).rgb) * wt.y;\n"
                             "  c = clamp(c, 0.0, 1.0);\n"
                             "  gl_FragColor = vec4(c, sharp(c));\n"
                             "}\n";

// pv.y is the signal row and pv.z the factor by which that row bends with the squared distance
// from the middle column. Dividing by d * d turns the beam texture's horizontal position back into
// a screen position, because the tube shader reads that texture at nx * d. pv.z is not linear in
// y, which is why the rectangle is drawn in bands: each band interpolates over a short stretch.
const char k_vs_bands[] = "uniform vec4 rect;\nuniform vec4 bar;\nuniform float row0;\n"
                          "varying vec3 pv;\n"
                          "void main() {\n"
                          "  vec2 g = GRID;\n"
                          "  float ny = 2.0 * g.y - 1.0;\n"
                          "  float d = bar.x + bar.y * ny * ny;\n"
                          "  pv = vec3(g.x, ny * bar.z + row0, ny * bar.w / (d * d));\n"
                          "  gl_Position = PLACE(rect.xy + g * rect.zw);\n"
                          "}\n";

// Adds the Gaussian light of the three nearest signal rows at each output row. k is 0.849322 times
// the inverse width unpacked from alpha (2.972627 = 3.5 * 0.849322, 1.273983 = 1.5 * 0.849322),
// which makes exp2(-a * a) equal exp(-d * d / (2 * s * s)). Light is summed on squared colours and
// stored as a square root, and the tube shader relies on that encoding.
const char k_fs_beams[] = "uniform sampler2D sig;\nuniform HP float ry;\nvarying HP vec3 pv;\n"
                          "vec3 beam(HP float row, float a_off, inout vec3 acc) {\n"
                          "  vec4 c = texture2D(sig, vec2(pv.x, (row + 0.5) * ry));\n"
                          "  float k = c.a * 2.972627 + 1.273983;\n"
                          "  float a = a_off * k;\n"
                          "  acc += k * exp2(-1.184425 - a * a) * c.rgb * c.rgb;\n"
                          "  return acc;\n"
                          "}\n"
                          "void main() {\n"
                          "  HP float e = pv.x - 0.5;\n"
                          "  HP float v = pv.y + pv.z * e * e;\n"
                          "  HP float l = floor(v);\n"
                          "  float d = v - l - 0.5;\n"
                          "  vec3 acc = vec3(0.0);\n"
                          "  beam(l - 1.0, d + 1.0, acc);\n"
                          "  beam(l, d, acc);\n"
                          "  beam(l + 1.0, d - 1.0, acc);\n"
                          "  gl_FragColor = vec4(sqrt(acc), 1.0);\n"
                          "}\n";

// Computes what does not depend on the picture: rounded tube edge, vignette and colour grille.
// CURVE and ROUNDED must be defined ahead of this text. The distance to the edge is in half
// heights, so tube.y * 0.5 turns it into pixels for a one-pixel soft edge. The grille counts
// window columns in steps of 1 / mask.x pixels and cycles red, green, blue: at a step of 2,
// columns 0-1 favour red, 2-3 green and 4-5 blue.
const char k_fs_frame_common[] =
    "uniform HP vec4 tube;\nuniform vec3 mask;\nvarying HP vec2 uv;\n"
    "void main() {\n"
    "  vec2 n = 2.0 * uv - 1.0;\n"
    "  vec2 s = n * (1.0 + CURVE * vec2(n.y * n.y, n.x * n.x));\n"
    "  float edge = 1.0;\n"
    "#if ROUNDED\n"
    "  vec2 q = abs(s) * vec2(tube.x, 1.0) - vec2(tube.x - 0.07, 1.0 - 0.07);\n"
    "  float dist = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - 0.07;\n"
    "  edge = clamp(0.5 - dist * tube.y * 0.5, 0.0, 1.0);\n"
    "#endif\n"
    "  vec2 t = clamp((s + 1.0) / 2.0, 0.0, 1.0);\n"
    "  float vig = pow(16.0 * t.x * (1.0 - t.x) * t.y * (1.0 - t.y), 0.16);\n"
    "  HP float f = fract(floor((tube.w + uv.x * tube.z) * mask.x) / 3.0);\n"
    "  vec3 m = f <= 0.16 ? vec3(mask.y, mask.z, mask.z)\n"
    "         : f >= 0.5 ? vec3(mask.z, mask.z, mask.y) : vec3(mask.z, mask.y, mask.z);\n"
    "  gl_FragColor = vec4(sqrt(m * edge * vig), 1.0);\n"
    "}\n";

// Passes the horizontal position and the half width for this row separately, and the fragment
// shader multiplies them. The half width must use the same bar.x and bar.y as the beam pass, or
// the rows bend at the wrong columns.
const char k_vs_tube[] = "uniform vec4 rect;\nuniform vec4 bar;\n"
                         "varying vec2 uv;\nvarying vec2 ub;\n"
                         "void main() {\n"
                         "  vec2 g = GRID;\n"
                         "  float ny = 2.0 * g.y - 1.0;\n"
                         "  uv = g;\n"
                         "  ub = vec2(2.0 * g.x - 1.0, bar.x + bar.y * ny * ny);\n"
                         "  gl_Position = PLACE(rect.xy + g * rect.zw);\n"
                         "}\n";

// Beams and frame are both stored as square roots of light, so their plain product is the square
// root of the combined light. The gain must therefore be a square root too.
const char k_fs_tube[] = "uniform sampler2D beams;\nuniform sampler2D frame;\nuniform float gain;\n"
                         "varying vec2 uv;\nvarying vec2 ub;\n"
                         "void main() {\n"
                         "  vec3 b = texture2D(beams, vec2(ub.x * ub.y + 0.5, uv.y)).rgb;\n"
                         "  vec3 f = texture2D(frame, uv).rgb;\n"
                         "  gl_FragColor = vec4(b * f * gain, 1.0);\n"
                         "}\n";

// With p = (704.015625, 1) the fraction 1/64 times 64 gives full red. A half float near 704 has
// steps of 0.5, so the fraction is lost there and the result is black.
const char k_fs_probe[] =
    "uniform HP vec2 p;\n"
    "void main() { gl_FragColor = vec4(fract(p.x * p.y) * 64.0, 0.0, 0.0, 1.0); }\n";

// --- State -----------------------------------------------------------------------------------

int s_shaders, s_crt, s_max_tex = 2048;
// Program names; 0 means the program is not there. s_clean can go back to 0 after a successful
// link, when the precision probe fails.
u32 s_plain, s_clean;
s32 u_plain_tex, u_plain_lv, u_plain_gain;
s32 u_clean_tex, u_clean_src, u_clean_scale, u_clean_inner, u_clean_lv, u_clean_gain;

// P_FRAME_FLAT must follow P_FRAME directly, because build_crt reaches both as P_FRAME + f. P_CRT
// is the number of programs and has to stay last.
enum { P_COMPOSITE, P_RESAMPLE, P_ONEPOINT, P_BEAMS, P_TUBE, P_FRAME, P_FRAME_FLAT, P_CRT };
u32 s_prog[P_CRT];
s32 u_comp_tex, u_comp_phase, u_comp_du;
s32 u_rs_sig, u_rs_src, u_rs_hh;
s32 u_op_sig, u_op_du, u_op_wt, u_op_hh;
s32 u_bm_sig, u_bm_rect, u_bm_bar, u_bm_row0, u_bm_ry;
s32 u_tb_beams, u_tb_frame, u_tb_rect, u_tb_bar, u_tb_gain;
// Index 0 belongs to the curved frame program, index 1 to the flat one.
s32 u_fr_tube[2], u_fr_mask[2];

// Render targets of the CRT chain: 0 the decoded picture, 1 the resampled rows with a black row at
// either end, 2 the beams, 3 the frame with grille and vignette. Target 3 is kept from picture to
// picture.
u32 s_fbo[4], s_ftex[4];
// Allocated sizes of the targets. 0 means no storage yet and makes target allocate on first use.
int s_fw[4], s_fh[4];
u32 s_phase_tex;
int s_phase_w, s_phase_h;
// Geometry that target 3 was last drawn for; 0 before the first drawing.
u64 s_frame_key;

// The picture texture whose passes have already run, 0 for none. gpufx_prepare sets it together
// with the geometry below, and the next gpufx_draw uses it up.
u32 s_prep_tex;
int s_prep_w, s_prep_h, s_prep_rx, s_prep_rw, s_prep_rh, s_prep_flat;

// Uniform values for the LEVELS_SRC code, switched by gpufx_rgb565. The CRT programs do not read
// them.
float s_lv[3] = {1, 1, 1};
float s_gain[4] = {1, 1, 1, 0};

int s_timing;
// A ring of eight timer queries, so that results can be read some frames after they were asked
// for.
u32 s_query[8];
int s_query_made, s_query_open;
// Free-running counts of queries finished and queries read. Head minus tail is the number waiting,
// and the low three bits pick the ring slot; this survives wrap-around because 8 divides 2^32.
u32 s_q_head, s_q_tail;
u32 s_time_target = GL_TIME_ELAPSED;

// --- Programs ---------------------------------------------------------------------------------

typedef void(GL_CALL *info_log_fn)(u32 obj, s32 room, s32 *len, char *log);

// Logs a failed compile or link with up to 2,048 characters of the driver's log.
void log_failure(const char *fmt, const char *name, info_log_fn get_log, u32 obj) {
    char log[2049];
    s32 len = 0;
    get_log(obj, 2048, &len, log);
    // A length of 0 or out of range gives an empty text, so uninitialised characters are never
    // printed.
    log[len > 0 && len <= 2048 ? len : 0] = 0;
    v3d_log(fmt, name, log);
}

// Returns the shader object, which the caller must delete, or 0 after a failure.
u32 compile(u32 type, const char *src, const char *name) {
    u32 sh = g_gl.CreateShader(type);
    if (!sh) return 0;
    const char *parts[2] = {type == GL_VERTEX_SHADER ? k_vs_prefix : k_fs_prefix, src};
    // The null length array tells GL that both strings end with a zero; they are joined in this
    // order.
    g_gl.ShaderSource(sh, 2, parts, nullptr);
    g_gl.CompileShader(sh);
    s32 ok = 0;
    g_gl.GetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        log_failure("screen filter: the %s shader does not compile (plain drawing instead):\n%s",
                    name, g_gl.GetShaderInfoLog, sh);
        g_gl.DeleteShader(sh);
        return 0;
    }
    return sh;
}

// Links a vertex and a fragment shader into a program that the caller owns. Returns 0 on failure,
// with nothing left allocated. The name appears in the log messages only.
u32 program2(const char *vs, const char *fs, const char *name) {
    u32 v = compile(GL_VERTEX_SHADER, vs, name);
    if (!v) return 0;
    u32 f = compile(GL_FRAGMENT_SHADER, fs, name);
    if (!f) {
        g_gl.DeleteShader(v);
        return 0;
    }
    u32 p = g_gl.CreateProgram();
    if (p) {
        g_gl.AttachShader(p, v);
        g_gl.AttachShader(p, f);
        g_gl.LinkProgram(p);
    }
    // GL keeps a deleted shader alive while it is attached to a program, so both can be released
    // here whether or not linking worked.
    g_gl.DeleteShader(v);
    g_gl.DeleteShader(f);
    if (!p) return 0;
    s32 ok = 0;
    g_gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        log_failure("screen filter: the %s program does not link (plain drawing instead):\n%s",
                    name, g_gl.GetProgramInfoLog, p);
        g_gl.DeleteProgram(p);
        return 0;
    }
    return p;
}

// Gives -1 for a name that is not an active uniform; glUniform calls ignore that location, so no
// check is needed at the uses.
s32 loc(u32 p, const char *n) {
    return g_gl.GetUniformLocation(p, n);
}

// Entry points by name: the first of the names that the context has.
void *proc2(const char *a, const char *b) {
    void *p = gl_proc(a);
    if (!p && b) p = gl_proc(b);
    return p;
}

template <typename T>
void set_fn(T &slot, void *p) {
    slot = reinterpret_cast<T>(p);
}

int load_shader_entry_points(void) {
    struct {
        const char *name;
        void **slot;
    } const list[] = {
        {"glCreateShader", reinterpret_cast<void **>(&g_gl.CreateShader)},
        {"glShaderSource", reinterpret_cast<void **>(&g_gl.ShaderSource)},
        {"glCompileShader", reinterpret_cast<void **>(&g_gl.CompileShader)},
        {"glGetShaderiv", reinterpret_cast<void **>(&g_gl.GetShaderiv)},
        {"glGetShaderInfoLog", reinterpret_cast<void **>(&g_gl.GetShaderInfoLog)},
        {"glDeleteShader", reinterpret_cast<void **>(&g_gl.DeleteShader)},
        {"glCreateProgram", reinterpret_cast<void **>(&g_gl.CreateProgram)},
        {"glAttachShader", reinterpret_cast<void **>(&g_gl.AttachShader)},
        {"glLinkProgram", reinterpret_cast<void **>(&g_gl.LinkProgram)},
        {"glDeleteProgram", reinterpret_cast<void **>(&g_gl.DeleteProgram)},
        {"glGetProgramiv", reinterpret_cast<void **>(&g_gl.GetProgramiv)},
        {"glGetProgramInfoLog", reinterpret_cast<void **>(&g_gl.GetProgramInfoLog)},
        {"glUseProgram", reinterpret_cast<void **>(&g_gl.UseProgram)},
        {"glGetUniformLocation", reinterpret_cast<void **>(&g_gl.GetUniformLocation)},
        {"glUniform1i", reinterpret_cast<void **>(&g_gl.Uniform1i)},
        {"glUniform1f", reinterpret_cast<void **>(&g_gl.Uniform1f)},
        {"glUniform2f", reinterpret_cast<void **>(&g_gl.Uniform2f)},
        {"glUniform3f", reinterpret_cast<void **>(&g_gl.Uniform3f)},
        {"glUniform4f", reinterpret_cast<void **>(&g_gl.Uniform4f)},
    };
    int all = 1;
    // The loop goes on after a missing entry point, so each slot ends up with this context's
    // address or null.
    for (const auto &e : list) {
        *e.slot = gl_proc(e.name);
        if (!*e.slot) all = 0;
    }
    return all;
}

// Acts on the texture bound to the active unit. Clamping makes taps beyond the border repeat the
// edge texel, which the composite and resampling shaders count on.
void target_tex_params(int linear) {
    s32 f = static_cast<s32>(linear ? GL_LINEAR : GL_NEAREST);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<s32>(GL_CLAMP_TO_EDGE));
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<s32>(GL_CLAMP_TO_EDGE));
}

// Binds framebuffer target i at w x h, reallocating its texture when the size changed.
int target(int i, int w, int h) {
    // s_crt drops to 0 after an incomplete framebuffer, so later calls end here without touching
    // GL.
    if (!s_crt) return 0;
    // New storage has undefined contents, so a caller that keeps a target between pictures must
    // also compare its size before reusing it.
    if (w != s_fw[i] || h != s_fh[i]) {
        g_gl.BindTexture(GL_TEXTURE_2D, s_ftex[i]);
        g_gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<s32>(GL_RGBA8), w, h, 0, GL_RGBA,
                        GL_UNSIGNED_BYTE, nullptr);
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, s_fbo[i]);
        g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_ftex[i],
                                  0);
        s_fw[i] = w;
        s_fh[i] = h;
        if (g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            v3d_log("screen filter: the CRT TV's framebuffer is incomplete (plain drawing "
                    "instead)");
            g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
            // Turns the CRT filters off until the next gpufx_init; gpufx_available then answers 0
            // for them, and the draw call lets its caller draw plainly.
            s_crt = 0;
            return 0;
        }
    } else {
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, s_fbo[i]);
    }
    // The passes place their quads in the target's own pixels. The window's projection is gone
    // afterwards and has to be set again before drawing there.
    gl_pixel_projection(w, h, 0);
    return 1;
}

// The rectangle as a strip of horizontal bands whose boundaries lie an even number of rows
// from the reference edge, with the grid coordinate as the vertex.
void bands(s32 rect_loc, float x, float y, float w, float h, int parity) {
    // The vertex shaders work out the position as rect.xy + g * rect.zw, so the vertices below
    // carry just the 0..1 grid.
    g_gl.Uniform4f(rect_loc, x, y, w, h);
    int H = static_cast<int>(h);
    int m = gpufx_band_count(H);
    g_gl.Begin(GL_TRIANGLE_STRIP);
    for (int k = 0; k <= m; ++k) {
        // The first and last boundaries are taken exactly, so the strip covers the full height
        // even when H is odd; the inner ones alone are moved to the wanted parity.
        int row = k == 0 ? 0 : k == m ? H : gpufx_band_row(k, m, H, parity);
        float g = H > 0 ? static_cast<float>(row) / static_cast<float>(H) : 0.0f;
        g_gl.Vertex2f(0, g);
        g_gl.Vertex2f(1, g);
    }
    g_gl.End();
}

// Fills the colour carrier texture, one texel per picture dot: cosine in red, sine in green. The
// picture size is all it depends on, so it is rebuilt just when that changes. Returns 0 when
// memory runs out.
int build_phase(int w, int h) {
    if (w == s_phase_w && h == s_phase_h) return 1;
    u8 *px = static_cast<u8 *>(std::malloc(static_cast<size_t>(w) * h * 4));
    if (!px) return 0;
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            // The carrier moves on 1/30 of a turn per dot and 1/4 per row, and the alternating
            // sign below adds half a turn on every odd dot of the checkerboard.
            double a = static_cast<double>(j) / 30.0 + static_cast<double>(i) / 4.0;
            a = (a - std::floor(a)) * 2.0 * std::numbers::pi;
            double amp = ((i + j) & 1) ? -127.5 : 127.5;
            u8 *p = px + (static_cast<size_t>(i) * w + j) * 4;
            // An offset of 128 with an amplitude of 127.5 keeps the result within a byte: 255.5
            // truncates to 255 and 0.5 to 0. Dot 0 of row 0 gives (255, 128), dot 1 gives (3,
            // 101).
            p[0] = static_cast<u8>(static_cast<int>(std::cos(a) * amp + 128.0));
            p[1] = static_cast<u8>(static_cast<int>(std::sin(a) * amp + 128.0));
            p[2] = 0;
            p[3] = 255;
        }
    g_gl.BindTexture(GL_TEXTURE_2D, s_phase_tex);
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<s32>(GL_RGBA8), w, h, 0, GL_RGBA,
                    GL_UNSIGNED_BYTE, px);
    std::free(px);
    // The size is noted after the upload, so a failed allocation is tried again at the next
    // picture.
    s_phase_w = w;
    s_phase_h = h;
    return 1;
}

// Whether a source dot is at least one full red-green-blue triple wide. With w = 320 and oh = 1080
// (scale 1) that takes ow >= 960. The frame pass and the gain in gpufx_draw must agree on this,
// since it selects the mask's depth.
int fine_grille(int w, int ow, int oh) {
    return ow >= 3 * w * gpufx_grille_scale(oh);
}

// Runs the chain into targets 0 to 3, each pass reading the one before. tex must hold exactly the
// w x h picture, as it is sampled from 0 to 1. Returns 1 when targets 2 and 3 are ready for the
// tube program. A pass that fails breaks out to the shared clean-up, and the last target's
// projection stays in force either way.
int crt_passes(u32 tex, int w, int h, int ox, int ow, int oh, int flat) {
    int k = gpufx_oversampling(w, ow, s_max_tex);
    if (!build_phase(w, h)) return 0;
    int ok = 0;
    do {
        // Pass 1: the composite signal decoded back to colour.
        if (!target(0, w, h)) break;
        // This colour also serves the clears of the later passes. Transparent black matters in
        // pass 2, where the cleared rows that the quad does not cover become the black border.
        g_gl.ClearColor(0, 0, 0, 0);
        g_gl.Clear(GL_COLOR_BUFFER_BIT);
        g_gl.UseProgram(s_prog[P_COMPOSITE]);
        g_gl.Uniform1i(u_comp_tex, 0);
        g_gl.Uniform1i(u_comp_phase, 1);
        g_gl.Uniform1f(u_comp_du, 1.0f / static_cast<float>(w));
        g_gl.ActiveTexture(GL_TEXTURE1);
        g_gl.BindTexture(GL_TEXTURE_2D, s_phase_tex);
        // Unit 0 must be active again before the picture is bound, and the other code here expects
        // it to stay so.
        g_gl.ActiveTexture(GL_TEXTURE0);
        g_gl.BindTexture(GL_TEXTURE_2D, tex);
        // Changes the picture texture's own sampling: the taps need unfiltered dots, and those
        // beyond the border must repeat the edge dot.
        target_tex_params(0);
        gl_quad(0, 0, static_cast<float>(w), static_cast<float>(h), 0, 0, 1, 1);

        // Pass 2: resampled across, one line per row with a black row above and below.
        if (!target(1, k * w, h + 2)) break;
        g_gl.Clear(GL_COLOR_BUFFER_BIT);
        // The variance of an output row's height measured in source rows, width squared over 12 as
        // for any uniform box. For h = 240 and oh = 960 that is 0.25 * 0.25 / 12 = 0.0052. Adding
        // it to the squared beam width averages the beam over the row.
        float hh = static_cast<float>(h) / static_cast<float>(oh);
        hh = hh * hh / 12.0f;
        if (k == 1) {
            g_gl.UseProgram(s_prog[P_ONEPOINT]);
            g_gl.Uniform1i(u_op_sig, 0);
            g_gl.Uniform1f(u_op_du, 1.0f / static_cast<float>(w));
            // The weights add up to 1 (1.04 - 2 * 0.02), so flat areas keep their level while
            // edges get slightly sharper.
            g_gl.Uniform2f(u_op_wt, 1.04f, -0.02f);
            g_gl.Uniform1f(u_op_hh, hh);
        } else {
            g_gl.UseProgram(s_prog[P_RESAMPLE]);
            g_gl.Uniform1i(u_rs_sig, 0);
            g_gl.Uniform2f(u_rs_src, static_cast<float>(w), 1.0f / static_cast<float>(w));
            g_gl.Uniform1f(u_rs_hh, hh);
        }
        g_gl.BindTexture(GL_TEXTURE_2D, s_ftex[0]);
        // Source row i lands in row i + 1. Rows 0 and h + 1 stay black, so beams next to the
        // picture's edge mix with black and not with a repeated edge row.
        gl_quad(0, 1, static_cast<float>(k * w), static_cast<float>(h + 1), 0, 0, 1, 1);

        // Pass 3: Gaussian beams for every output row.
        if (!target(2, k * w, oh)) break;
        g_gl.Clear(GL_COLOR_BUFFER_BIT);
        // Must match CURVE in the frame program and twice the bar.y that gpufx_draw gives the tube
        // program (0.0225), or picture, edge and bend no longer fit together.
        float cv = flat ? 0.0f : 0.045f;
        g_gl.UseProgram(s_prog[P_BEAMS]);
        g_gl.Uniform1i(u_bm_sig, 0);
        g_gl.Uniform4f(u_bm_bar, 0.5f, cv / 2, static_cast<float>(h) / 2,
                       cv * static_cast<float>(h) / 2);
        // The middle of the signal texture: half the picture height plus the black row on top.
        g_gl.Uniform1f(u_bm_row0, static_cast<float>(h) / 2 + 1);
        g_gl.Uniform1f(u_bm_ry, 1.0f / static_cast<float>(h + 2));
        g_gl.BindTexture(GL_TEXTURE_2D, s_ftex[1]);
        bands(u_bm_rect, 0, 0, static_cast<float>(k * w), static_cast<float>(oh), 0);

        // The frame texture: grille, vignette and tube edge, once per geometry.
        int S = gpufx_grille_scale(oh);
        int fine = fine_grille(w, ow, oh);
        // ox, ow, oh, the grille's scale and depth, and the flat flag each get their own bits, as
        // long as ow and oh stay below 65536. ox counts because the grille follows window columns.
        u64 key = (static_cast<u64>(ox + 1) << 44) ^ (static_cast<u64>(ow) << 28) ^
                  (static_cast<u64>(oh) << 12) ^ (static_cast<u64>(2 * S + fine) << 1) ^
                  static_cast<u64>(flat);
        // The sizes are compared too, since a reallocated target has lost its picture even if the
        // key is the same.
        if (key != s_frame_key || s_fw[3] != ow || s_fh[3] != oh) {
            if (!target(3, ow, oh)) break;
            int p = flat ? P_FRAME_FLAT : P_FRAME;
            int f = flat ? 1 : 0;
            g_gl.UseProgram(s_prog[p]);
            g_gl.Uniform4f(u_fr_tube[f], static_cast<float>(ow) / static_cast<float>(oh),
                           static_cast<float>(oh), static_cast<float>(ow), static_cast<float>(ox));
            // The mask lets its own colour through fully and the other two at 0.62 or 0.8; the
            // gain in gpufx_draw makes up for the light this costs.
            g_gl.Uniform3f(u_fr_mask[f], 1.0f / static_cast<float>(S), 1.0f, fine ? 0.62f : 0.8f);
            gl_quad(0, 0, static_cast<float>(ow), static_cast<float>(oh), 0, 0, 1, 1);
            // Recorded once the frame is drawn, so a target that failed is not taken for a
            // finished one.
            s_frame_key = key;
        }
        ok = 1;
    } while (0);
    // Reached after success and failure alike, so the caller gets the fixed-function pipeline and
    // the window's framebuffer back.
    g_gl.UseProgram(0);
    if (g_gl.BindFramebuffer) g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    return ok;
}

void forget_prepared(void) {
    s_prep_tex = 0;
}

// Compares the texture's name and the geometry, not its contents: a picture uploaded into the same
// texture after gpufx_prepare would go unnoticed.
int prepared_matches(u32 tex, int w, int h, int ox, int ow, int oh, int flat) {
    return s_prep_tex && s_prep_tex == tex && s_prep_w == w && s_prep_h == h && s_prep_rx == ox &&
           s_prep_rw == ow && s_prep_rh == oh && s_prep_flat == flat;
}

// Loads the framebuffer functions and glActiveTexture; 0 when one is missing. The unsuffixed names
// are tried first, for GL 3 or the ARB extension, then the EXT set as a whole, so that the two
// sets are not mixed.
int load_fbo(void) {
    int major = 0;
    gl_version(&major, nullptr);
    if (major >= 3 || gl_has_ext("GL_ARB_framebuffer_object")) {
        set_fn(g_gl.GenFramebuffers, gl_proc("glGenFramebuffers"));
        set_fn(g_gl.BindFramebuffer, gl_proc("glBindFramebuffer"));
        set_fn(g_gl.FramebufferTexture2D, gl_proc("glFramebufferTexture2D"));
        set_fn(g_gl.CheckFramebufferStatus, gl_proc("glCheckFramebufferStatus"));
    }
    if (!g_gl.GenFramebuffers && gl_has_ext("GL_EXT_framebuffer_object")) {
        set_fn(g_gl.GenFramebuffers, gl_proc("glGenFramebuffersEXT"));
        set_fn(g_gl.BindFramebuffer, gl_proc("glBindFramebufferEXT"));
        set_fn(g_gl.FramebufferTexture2D, gl_proc("glFramebufferTexture2DEXT"));
        set_fn(g_gl.CheckFramebufferStatus, gl_proc("glCheckFramebufferStatusEXT"));
    }
    if (!g_gl.GenFramebuffers || !g_gl.BindFramebuffer || !g_gl.FramebufferTexture2D) return 0;
    set_fn(g_gl.ActiveTexture, proc2("glActiveTexture", "glActiveTextureARB"));
    if (!g_gl.CheckFramebufferStatus || !g_gl.ActiveTexture) return 0;
    return 1;
}

// Builds the whole CRT chain or leaves it off: s_crt is set on the last line, and a program that
// failed returns before that. Needs the entry points from load_fbo.
void build_crt(void) {
    s_prog[P_COMPOSITE] = program2(k_vs_taps, k_fs_composite, "CRT composite");
    s_prog[P_RESAMPLE] = program2(k_vs_quad, k_fs_resample, "CRT resampling");
    s_prog[P_ONEPOINT] = program2(k_vs_taps, k_fs_onepoint, "CRT resampling (one point)");
    s_prog[P_BEAMS] = program2(k_vs_bands, k_fs_beams, "CRT beams");
    s_prog[P_TUBE] = program2(k_vs_tube, k_fs_tube, "CRT tube");
    // The 64 spare bytes hold the two #define lines, which take fewer than 40 characters.
    char curved[sizeof k_fs_frame_common + 64], flat[sizeof k_fs_frame_common + 64];
    std::snprintf(curved, sizeof curved, "#define CURVE 0.045\n#define ROUNDED 1\n%s",
                  k_fs_frame_common);
    std::snprintf(flat, sizeof flat, "#define CURVE 0.0\n#define ROUNDED 0\n%s", k_fs_frame_common);
    s_prog[P_FRAME] = program2(k_vs_quad, curved, "CRT frame");
    s_prog[P_FRAME_FLAT] = program2(k_vs_quad, flat, "CRT frame (flat)");
    for (u32 p : s_prog)
        if (!p) return;
    u32 *P = s_prog;
    u_comp_tex = loc(P[P_COMPOSITE], "tex");
    u_comp_phase = loc(P[P_COMPOSITE], "phase");
    u_comp_du = loc(P[P_COMPOSITE], "du");
    u_rs_sig = loc(P[P_RESAMPLE], "sig");
    u_rs_src = loc(P[P_RESAMPLE], "src");
    u_rs_hh = loc(P[P_RESAMPLE], "hh");
    u_op_sig = loc(P[P_ONEPOINT], "sig");
    u_op_du = loc(P[P_ONEPOINT], "du");
    u_op_wt = loc(P[P_ONEPOINT], "wt");
    u_op_hh = loc(P[P_ONEPOINT], "hh");
    u_bm_sig = loc(P[P_BEAMS], "sig");
    u_bm_rect = loc(P[P_BEAMS], "rect");
    u_bm_bar = loc(P[P_BEAMS], "bar");
    u_bm_row0 = loc(P[P_BEAMS], "row0");
    u_bm_ry = loc(P[P_BEAMS], "ry");
    u_tb_beams = loc(P[P_TUBE], "beams");
    u_tb_frame = loc(P[P_TUBE], "frame");
    u_tb_rect = loc(P[P_TUBE], "rect");
    u_tb_bar = loc(P[P_TUBE], "bar");
    u_tb_gain = loc(P[P_TUBE], "gain");
    for (int f = 0; f < 2; ++f) {
        u_fr_tube[f] = loc(P[P_FRAME + f], "tube");
        u_fr_mask[f] = loc(P[P_FRAME + f], "mask");
    }
    s32 mt = 0;
    g_gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &mt);
    // Without a usable answer 64 is assumed, which makes gpufx_oversampling fall back to one dot
    // per source dot for ordinary picture widths.
    s_max_tex = mt > 0 ? mt : 64;
    g_gl.GenFramebuffers(4, s_fbo);
    g_gl.GenTextures(4, s_ftex);
    for (int i = 0; i < 4; ++i) {
        g_gl.BindTexture(GL_TEXTURE_2D, s_ftex[i]);
        // Target 2 alone is filtered linearly, as the tube program reads it at bent positions
        // between texels. The others are read texel by texel.
        target_tex_params(i == 2);
        s_fw[i] = s_fh[i] = 0;
    }
    g_gl.GenTextures(1, &s_phase_tex);
    g_gl.BindTexture(GL_TEXTURE_2D, s_phase_tex);
    target_tex_params(0);
    s_phase_w = s_phase_h = 0;
    s_frame_key = 0;
    forget_prepared();
    s_crt = 1;
}

// Draws one pixel to find out whether fragment shaders really compute with more than half-float
// precision, which the Clean program needs for its texel positions. It borrows target 0, so it
// must run after build_crt; the next CRT picture gives that target its proper size again.
void precision_probe(void) {
    u32 probe = program2(k_vs_quad, k_fs_probe, "precision probe");
    if (!probe) return;
    if (target(0, 1, 1)) {
        g_gl.UseProgram(probe);
        g_gl.Uniform2f(loc(probe, "p"), 704.015625f, 1.0f);
        gl_quad(0, 0, 1, 1, 0, 0, 1, 1);
        u8 px[4] = {0, 0, 0, 0};
        g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
        g_gl.ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        g_gl.UseProgram(0);
        g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        // Enough precision gives about 255 and half floats give 0, so the middle separates the two
        // with room for rounding.
        if (px[0] < 128) {
            v3d_log("screen filter: the fragment shaders compute in half floats: Clean draws as "
                    "Bilinear");
            g_gl.DeleteProgram(s_clean);
            // From here on gpufx_available(1) is 0, and gpufx_draw takes the plain program for
            // filter 1.
            s_clean = 0;
        }
    }
    g_gl.DeleteProgram(probe);
}

void load_timer_queries(void) {
    int arb = gl_has_ext("GL_ARB_timer_query"), ext = gl_has_ext("GL_EXT_timer_query");
    if (!arb && !ext) return;
    set_fn(g_gl.GenQueries, proc2("glGenQueries", "glGenQueriesARB"));
    set_fn(g_gl.BeginQuery, proc2("glBeginQuery", "glBeginQueryARB"));
    set_fn(g_gl.EndQuery, proc2("glEndQuery", "glEndQueryARB"));
    set_fn(g_gl.GetQueryObjectiv, proc2("glGetQueryObjectiv", "glGetQueryObjectivARB"));
    set_fn(g_gl.GetQueryObjectui64v, proc2("glGetQueryObjectui64v", "glGetQueryObjectui64vEXT"));
    // All five functions are needed. Otherwise the timer calls do nothing and no GPU times are
    // counted.
    s_timing = g_gl.GenQueries && g_gl.BeginQuery && g_gl.EndQuery && g_gl.GetQueryObjectiv &&
               g_gl.GetQueryObjectui64v;
}

} // namespace

// --- Interface ---------------------------------------------------------------------------------

int gpufx_oversampling(int w, int ow, int max_tex) {
    // Beam texture dots per source dot, chosen by the enlargement and then lowered until the row
    // fits a texture. w = 320 and ow = 1440 give 2; w = 704 with a large window starts at 4, but
    // 2816 and 2112 exceed a limit of 2048, so it ends at 2. The result is never below 1.
    int k = ow < 4 * w ? 1 : ow < 6 * w ? 2 : ow < 8 * w ? 3 : 4;
    while (k > 1 && static_cast<long long>(k) * w > max_tex) --k;
    return k;
}

int gpufx_grille_scale(int oh) {
    // oh / 1080 rounded to the nearest whole number: 1619 gives 1, 1620 and 2160 give 2. The first
    // case keeps heights under 540 from giving 0, which would be divided by later.
    return oh < 1080 ? 1 : (oh + 540) / 1080;
}

int gpufx_band_count(int height) {
    if (height < 360) return 8;
    if (height >= 3072) return 64;
    // About 48 rows per band, rounded. The formula meets the fixed answers at both ends: 360 gives
    // 8, 1080 gives 23 and 3072 would give 64.
    return (height + 24) / 48;
}

int gpufx_band_row(int k, int m, int height, int parity) {
    // Rounds so that row + parity is even. Boundary 1 of 8 at height 240 is 30 for parity 0 and 31
    // for parity 1.
    return ((k * height / m + parity + 1) & ~1) - parity;
}

// Needs a current context. The plain program is the one thing that must work; a failure of Clean,
// the CRT chain or the timers costs just that feature, and the answer is still 1.
int gpufx_init(void) {
    if (platform_arg("no-shaders")) {
        v3d_log("screen filter: --no-shaders: plain drawing");
        return 0;
    }
    const char *ver = reinterpret_cast<const char *>(g_gl.GetString(GL_VERSION));
    int major = 0;
    gl_version(&major, nullptr);
    if (!ver || major < 2) {
        v3d_log("screen filter: OpenGL %s has no shaders (plain drawing)", ver ? ver : "?");
        return 0;
    }
    if (!load_shader_entry_points()) {
        v3d_log("screen filter: the GL 2.0 shader entry points are missing (plain drawing)");
        return 0;
    }
    s_plain = program2(k_vs_quad, k_fs_plain, "plain");
    if (!s_plain) return 0;
    u_plain_tex = loc(s_plain, "tex");
    u_plain_lv = loc(s_plain, "lv");
    u_plain_gain = loc(s_plain, "gain");
    s_shaders = 1;
    s_clean = program2(k_vs_quad, k_fs_clean, "Clean");
    if (s_clean) {
        u_clean_tex = loc(s_clean, "tex");
        u_clean_src = loc(s_clean, "src");
        u_clean_scale = loc(s_clean, "scale");
        u_clean_inner = loc(s_clean, "inner");
        u_clean_lv = loc(s_clean, "lv");
        u_clean_gain = loc(s_clean, "gain");
    }
    if (!load_fbo())
        v3d_log("screen filter: no framebuffer objects: the CRT TV filter draws plain");
    else
        build_crt();
    // The probe draws through target 0, so it has to wait for the CRT chain; without the chain
    // Clean is kept untested.
    if (s_clean && s_crt) precision_probe();
    load_timer_queries();
    v3d_log("screen filter: OpenGL %s, GLSL shaders%s%s", ver,
            s_crt ? "" : " (no CRT TV: no framebuffer objects)",
            s_timing ? ", GPU timer queries" : "");
    return 1;
}

// Filters without a program of their own are drawn by the plain program, so they need no more than
// working shaders.
int gpufx_available(int filter) {
    if (filter == 3 || filter == 4) return s_crt;
    if (filter == 1) return s_clean != 0;
    return s_shaders;
}

void gpufx_rgb565(int flag) {
    if (flag) {
        // Levels are expanded by plain shifts: 31 * 8 = 248 for red and blue, 63 * 4 = 252 for
        // green, so full white is (248, 252, 248).
        s_lv[0] = 31, s_lv[1] = 63, s_lv[2] = 31;
        s_gain[0] = 8.0f / 255, s_gain[1] = 4.0f / 255, s_gain[2] = 8.0f / 255, s_gain[3] = 1;
    } else {
        s_lv[0] = s_lv[1] = s_lv[2] = 1;
        s_gain[0] = s_gain[1] = s_gain[2] = 1, s_gain[3] = 0;
    }
}

void gpufx_prepare(int filter, u32 tex, int w, int h, int ox, int ow, int oh) {
    forget_prepared();
    if ((filter != 3 && filter != 4) || !s_crt) return;
    int flat = filter == 4;
    if (crt_passes(tex, w, h, ox, ow, oh, flat)) {
        // Stored just after the passes succeeded; otherwise gpufx_draw finds nothing prepared and
        // runs them itself.
        s_prep_tex = tex;
        s_prep_w = w;
        s_prep_h = h;
        s_prep_rx = ox;
        s_prep_rw = ow;
        s_prep_rh = oh;
        s_prep_flat = flat;
    }
}

int gpufx_draw(int filter, u32 tex, int w, int h, int ox, int oy, int ow, int oh, int dw, int dh) {
    if (filter == 3 || filter == 4) {
        int flat = filter == 4;
        int ready = prepared_matches(tex, w, h, ox, ow, oh, flat);
        // A prepared result serves one draw. Forgetting it before any return keeps a later picture
        // in the same texture from being shown with old beams.
        forget_prepared();
        if (!s_crt) return 0;
        if (!ready && !crt_passes(tex, w, h, ox, ow, oh, flat)) {
            // The passes changed the projection, so the window's must be back even on failure, as
            // the caller draws the picture plainly next.
            gl_pixel_projection(dw, dh, 1);
            return 0;
        }
        gl_pixel_projection(dw, dh, 1);
        int fine = fine_grille(w, ow, oh);
        // The reciprocal of the grille's mean light: 3 / (1 + 2 * 0.62) = 1.3392857 for the fine
        // mask and 3 / (1 + 2 * 0.8) = 1.1538461 for the other.
        float base = fine ? 1.3392857f : 1.1538461f;
        // The beam shader scales by 0.44 (2 to the power -1.184425) where a Gaussian of unit area
        // needs 0.4697184; this ratio corrects it. The square root matches the encoding of both
        // textures.
        float gain = std::sqrt(base * 0.4697184f / 0.44f);
        g_gl.UseProgram(s_prog[P_TUBE]);
        g_gl.Uniform1i(u_tb_beams, 0);
        g_gl.Uniform1i(u_tb_frame, 1);
        g_gl.Uniform4f(u_tb_bar, 0.5f, flat ? 0.0f : 0.0225f, 0, 0);
        g_gl.Uniform1f(u_tb_gain, gain);
        g_gl.ActiveTexture(GL_TEXTURE1);
        g_gl.BindTexture(GL_TEXTURE_2D, s_ftex[3]);
        g_gl.ActiveTexture(GL_TEXTURE0);
        g_gl.BindTexture(GL_TEXTURE_2D, s_ftex[2]);
        // The parity places the inner band boundaries an even number of rows from the window's
        // bottom edge.
        bands(u_tb_rect, static_cast<float>(ox), static_cast<float>(oy), static_cast<float>(ow),
              static_cast<float>(oh), (dh - oy) & 1);
        g_gl.UseProgram(0);
        // Unit 0 still held the beam texture; the picture is bound again for whatever the caller
        // draws next.
        g_gl.BindTexture(GL_TEXTURE_2D, tex);
        return 1;
    }
    forget_prepared();
    if (!s_shaders) return 0;
    g_gl.BindTexture(GL_TEXTURE_2D, tex);
    float os = 0, ot = 0;
    if (filter == 1 && s_clean) {
        // Sharpening follows the enlargement but stays between 1 and 2. At 1 inner is 0 and Clean
        // equals ordinary sampling; an enlargement of 1.5 gives an inner of 0.167, and anything
        // from 2 up gives 0.25.
        float sx = std::fmin(2.0f, std::fmax(1.0f, static_cast<float>(ow) / static_cast<float>(w)));
        float sy = std::fmin(2.0f, std::fmax(1.0f, static_cast<float>(oh) / static_cast<float>(h)));
        g_gl.UseProgram(s_clean);
        g_gl.Uniform1i(u_clean_tex, 0);
        g_gl.Uniform2f(u_clean_src, static_cast<float>(w), static_cast<float>(h));
        g_gl.Uniform2f(u_clean_scale, sx, sy);
        g_gl.Uniform2f(u_clean_inner, 0.5f - 0.5f / sx, 0.5f - 0.5f / sy);
        g_gl.Uniform3f(u_clean_lv, s_lv[0], s_lv[1], s_lv[2]);
        g_gl.Uniform4f(u_clean_gain, s_gain[0], s_gain[1], s_gain[2], s_gain[3]);
    } else {
        g_gl.UseProgram(s_plain);
        g_gl.Uniform1i(u_plain_tex, 0);
        g_gl.Uniform3f(u_plain_lv, s_lv[0], s_lv[1], s_lv[2]);
        g_gl.Uniform4f(u_plain_gain, s_gain[0], s_gain[1], s_gain[2], s_gain[3]);
        if (filter == 0) {
            // present_texel_offset answers in texels, so dividing by the picture size turns it
            // into texture coordinates. The whole quad is shifted by it; the other filters keep an
            // offset of 0.
            os = static_cast<float>(present_texel_offset(w, ow) / w);
            ot = static_cast<float>(present_texel_offset(h, oh) / h);
        }
    }
    float x0 = static_cast<float>(ox), y0 = static_cast<float>(oy);
    gl_quad(x0, y0, x0 + static_cast<float>(ow), y0 + static_cast<float>(oh), os, ot, 1 + os,
            1 + ot);
    g_gl.UseProgram(0);
    return 1;
}

void gpufx_timer_begin(void) {
    // Queries of one target cannot be nested in GL, so a second begin before the end is ignored.
    if (!s_timing || s_query_open) return;
    if (!s_query_made) {
        g_gl.GenQueries(8, s_query);
        s_query_made = 1;
    }
    // With eight results still unread this presentation goes untimed, as reusing a slot would lose
    // its result.
    if (s_q_head - s_q_tail >= 8) return;
    g_gl.BeginQuery(s_time_target, s_query[s_q_head & 7]);
    s_query_open = 1;
}

void gpufx_timer_end(void) {
    if (!s_query_open) return;
    g_gl.EndQuery(s_time_target);
    s_query_open = 0;
    // Counted here and not at the begin, so gpufx_timer_collect never asks about a query that is
    // still open.
    s_q_head++;
}

// Adds to the caller's totals without resetting them. Reads the oldest query first and stops at
// the first one not ready, so it never waits for the GPU.
void gpufx_timer_collect(u64 *ns_total, u64 *count) {
    if (!s_timing || !s_query_made) return;
    while (s_q_tail != s_q_head) {
        u32 q = s_query[s_q_tail & 7];
        s32 avail = 0;
        g_gl.GetQueryObjectiv(q, GL_QUERY_RESULT_AVAILABLE, &avail);
        if (!avail) break;
        u64 ns = 0;
        g_gl.GetQueryObjectui64v(q, GL_QUERY_RESULT, &ns);
        if (ns_total) *ns_total += ns;
        if (count) *count += 1;
        s_q_tail++;
    }
}

// Uses the texture, projection and program that are in force, so the caller has to set them first.
// Null or an empty list draws nothing.
void gpufx_sprites(const float *verts, int quads, float opacity) {
    if (!verts || quads <= 0) return;
    g_gl.Enable(GL_BLEND);
    // For premultiplied colours. The opacity goes into all four channels: at 0.5 an opaque white
    // dot adds 0.5 and leaves half of what lies behind it.
    g_gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    g_gl.Color4f(opacity, opacity, opacity, opacity);
    g_gl.Begin(GL_QUADS);
    for (int q = 0; q < quads; ++q)
        for (int v = 0; v < 4; ++v) {
            // Four floats per vertex and four vertices per quad, so verts must hold 16 floats for
            // each quad.
            const float *p = verts + (q * 4 + v) * 4;
            g_gl.TexCoord2f(p[2], p[3]);
            g_gl.Vertex2f(p[0], p[1]);
        }
    g_gl.End();
    g_gl.Disable(GL_BLEND);
    // The current colour would tint later fixed-function drawing, so it goes back to white.
    g_gl.Color4f(1, 1, 1, 1);
}

// For a context that is gone: names are just zeroed and nothing is deleted, because they mean
// nothing in a new context. gpufx_init has to run again before any filter works.
void gpufx_lost(void) {
    s_shaders = s_crt = 0;
    s_plain = s_clean = 0;
    std::memset(s_prog, 0, sizeof s_prog);
    std::memset(s_fbo, 0, sizeof s_fbo);
    std::memset(s_ftex, 0, sizeof s_ftex);
    std::memset(s_fw, 0, sizeof s_fw);
    std::memset(s_fh, 0, sizeof s_fh);
    s_phase_tex = 0;
    s_phase_w = s_phase_h = 0;
    s_frame_key = 0;
    forget_prepared();
    s_timing = 0;
    // Clearing s_query_made is enough to drop the old query names, since gpufx_timer_begin then
    // makes new ones.
    s_query_made = s_query_open = 0;
    s_q_head = s_q_tail = 0;
    s_max_tex = 2048;
    gpufx_rgb565(0);
}
