// Fuzz target: the special stage's model, sprite and shading drawing on model, attribute and
// sprite-definition bytes of any content (the layout is ss_model_image::fuzz_input's). Every
// draw must end, keep both command cursors inside their halves, and change nothing in high work
// RAM outside the command list, the buckets and work buffers, the job and its mailbox, the
// light record, the work block and the object's own data.
#include "host/log.h"
#include "host/mem.h"
#include "special/ss_math.h"
#include "special/ss_model.h"
#include "special/ss_render.h"
#include "special/ss_sprite.h"
#include "special/ss_vars.h"
#include "tests/special/ss_model_image.h"
#include "tests/special/ss_stage_image.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace ss_model_image;

// The span copied before and after each draw. Its length is a multiple of 4096, so the block
// comparison at the end never runs past either copy.
constexpr u32 HIGH = 0x06000000u, HIGH_LEN = 0x00100000u;
constexpr u32 DATA_AREA = MODEL_AREA + SS_MODEL_SIZE;
constexpr u32 DATA_MAX = 0x8000;

// Half-open: from belongs to the area, to is the first address after it.
struct area {
    u32 from, to;
};
// The third entry covers all that lies between the command list and the sprite table, so it
// depends on the address order of those symbols.
constexpr area k_writable[] = {
    {ST_ss_light_rec.addr, ST_ss_light_rec.addr + ST_ss_light_rec.size},
    {OBJ_DATA, OBJ_DATA + 80},
    {ST_ss_cmd_list.addr, ST_ss_sprite_table.addr}, // list, buckets, vertex and polygon buffers
    {ST_ss_job.addr, ST_ss_mailbox.addr + ST_ss_mailbox.size},
    {0x060FFC00u, 0x06100000u}, // the work block
};

bool writable(u32 a) {
    for (const area &w : k_writable)
        if (a >= w.from && a < w.to) return true;
    return false;
}

u32 be16(const uint8_t *p) {
    return u32(p[0]) << 8 | p[1];
}
u32 be32(const uint8_t *p) {
    return be16(p) << 16 | be16(p + 2);
}

void setup(void) {
    if (mem_init() != 1) std::abort();
    ss_image::install();
    put_sprite_tables();
    // The third argument cycles from 8 to 64 in steps of 8: n = 7 gives 64 and n = 8 gives 8
    // again.
    for (s32 n = 1; n <= 64; n++)
        put_sprite_entry(n, 0x10000u + 0x400u * static_cast<u32>(n),
                         8u * static_cast<u32>(n % 8 + 1), static_cast<u32>(n),
                         static_cast<u16>(n));
    put_shade_source();
    ss_load_colour_table();
    v3d_set_message_box(0);
}

} // namespace

// The emulated memory and both copies outlive an input, so what a draw depends on is written again
// each time. The fixed offsets read below reach byte 135 (the 80 object bytes from 56), so
// FUZZ_HEADER must be at least 136.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int ready;
    static std::vector<u8> before(HIGH_LEN), after(HIGH_LEN);
    if (!ready) {
        setup();
        ready = 1;
    }
    if (size < FUZZ_HEADER) return 0;
    const u32 kind = data[0] % 14;
    const u32 nv = be16(data + 2), np = be16(data + 4);
    const u32 len = size - FUZZ_HEADER < DATA_MAX ? u32(size - FUZZ_HEADER) : DATA_MAX;

    // A fresh picture and the set-up's values.
    Ss_SpeSetBufferSize();
    ss_Mtx_Init();
    ss_Mtx_PushUnit();
    ss_wr(SV_ss_depth_limit2, 0x06800000);
    ss_wr(SV_ss_far_limit, 0x06800000);
    ss_wr(SV_ss_fog_start, 0x130);
    ss_wr(SV_ss_fog_scale, 0x200);
    ss_wr(SV_ss_focal, 256);
    ss_wr(SV_ss_frustum_vscale, 0x7FFF);
    Ss_SpeFrameStart();
    ss_render_set_claim_state(data[1] & 1);
    const u32 m = ss_mtx_current();
    // Bytes 8 to 55 replace the 12 words of the current matrix.
    for (u32 i = 0; i < 12; i++) mem_w32(m + 4 * i, be32(data + 8 + 4 * i));
    mem_write(OBJ_DATA, data + 56, 80);
    // These writes must follow the copy of the object's 80 bytes, as they replace fields inside
    // it: the two pointers then lead to the data area instead of holding input bytes.
    mem_w8(OBJ_DATA + 30, data[1]);
    mem_w16(OBJ_DATA + 20, static_cast<u16>(be16(data + 6) % 4));
    mem_w32(OBJ_DATA + 44, DATA_AREA);
    mem_w32(OBJ_DATA + 60, DATA_AREA);
    // Cleared first, so that a short input does not see the bytes of the one before.
    mem_fill(DATA_AREA, 0, DATA_MAX);
    mem_write(DATA_AREA, data + FUZZ_HEADER, len);
    // The model's arrays one after the other in the data bytes.
    const bool bounded = kind >= 4 && kind <= 7;
    // Only the placing of the arrays uses reduced counts. With nv = 1025 the polygons start one
    // vertex after the vertices, yet the model record still claims 1025, so a draw reads on into
    // the arrays that follow.
    const u32 verts = DATA_AREA,
              polys = verts + (bounded ? SS_BOUND_SIZE : 0) + SS_VERTEX_SIZE * (nv % 1024);
    const u32 attrs = polys + SS_POLY_SIZE * (np % 512),
              normals = attrs + SS_ATTR_SIZE * (np % 512);
    mem_w32(MODEL_AREA + SS_MODEL_VERTS, verts);
    mem_w32(MODEL_AREA + SS_MODEL_NVERTS, nv);
    mem_w32(MODEL_AREA + SS_MODEL_POLYS, polys);
    // Shading alone gets the reduced count that placed the arrays: np = 600 becomes 88 there and
    // stays 600 for the draws.
    mem_w32(MODEL_AREA + SS_MODEL_NPOLYS, kind == 13 ? np % 512 : np);
    mem_w32(MODEL_AREA + SS_MODEL_ATTRS, attrs);
    mem_w32(MODEL_AREA + SS_MODEL_NORMALS, normals);
    ss_wr(SV_ss_gouraud_ptr, 0x25C10000u);
    ss_Light_Set(ss_at(ST_ss_shade_tables, data[1] & 7), 0x10000, be32(data + 8) >> 15, 0, 0x10000);

    // Taken after all the writes above, so that only the draw's own changes show up as
    // differences.
    mem_read(before.data(), HIGH, HIGH_LEN);
    switch (kind) {
    case 0: Ss_DrawModel(OBJ_DATA, MODEL_AREA); break;
    case 1: Ss_DrawModelBias(OBJ_DATA, MODEL_AREA, s32(be32(data + 56))); break;
    case 2: Ss_DrawModelMirrored(OBJ_DATA, MODEL_AREA); break;
    case 3: Ss_DrawModelMaster(OBJ_DATA, MODEL_AREA); break;
    case 4: Ss_DrawModelScaled(OBJ_DATA, MODEL_AREA); break;
    case 5: Ss_DrawModelScaledMirrored(OBJ_DATA, MODEL_AREA); break;
    case 6: Ss_DrawModelCulled(OBJ_DATA, MODEL_AREA); break;
    case 7: ss_DrawModel_Culled(OBJ_DATA, MODEL_AREA); break;
    case 8: Ss_DrawScreenSprite(OBJ_DATA); break;
    case 9: Ss_DrawScreenSpriteYScaled(OBJ_DATA); break;
    case 10: Ss_DrawLayerSprite(OBJ_DATA); break;
    case 11: Ss_DrawBillboard(OBJ_DATA); break;
    case 12: Ss_DrawBillboardScaled(OBJ_DATA); break;
    default: ss_Light_ShadeModel(MODEL_AREA); break;
    }
    mem_read(after.data(), HIGH, HIGH_LEN);

    // Each cursor may stand exactly at the end of its half, which means a full list; the master's
    // must also stay at least 96 bytes past the start.
    const u32 master = ss_rd(SV_ss_cursor_master), slave = ss_rd(SV_ss_cursor_slave);
    if (master < ST_ss_cmd_list.addr + 96 || master > ST_ss_cmd_list.addr + SS_LIST_HALF)
        std::abort();
    if (slave < ST_ss_cmd_list.addr + SS_LIST_HALF ||
        slave > ST_ss_cmd_list.addr + 2 * SS_LIST_HALF)
        std::abort();
    for (u32 c = 0; c < HIGH_LEN; c += 4096) {
        // Equal blocks are skipped whole; only a block that differs is searched byte by byte
        // against the writable areas.
        if (std::memcmp(&before[c], &after[c], 4096) == 0) continue;
        for (u32 i = c; i < c + 4096; i++)
            if (before[i] != after[i] && !writable(HIGH + i)) std::abort();
    }
    return 0;
}
