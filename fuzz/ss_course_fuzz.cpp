// Fuzz target: the special stage's course geometry on a course file of any content. The input's
// first 4096 bytes are the node area (256 nodes; a shorter input leaves the rest 0); every
// following 16 bytes are one probe: a place (node byte, player node byte, 16.16 distance) and a
// world position (X, Z), run through ss_CoursePosition and the floor under it, ss_NodeWalk and
// ss_SnapToCourse; ss_FindNode39 once. Every call must return, and what it reports must hold: a
// walk that succeeds ends inside its node.
#include "host/log.h"
#include "host/mem.h"
#include "special/ss_course.h"
#include "special/ss_obj.h"
#include "special/ss_vars.h"
#include "tests/special/ss_course_image.h"
#include "tests/special/ss_stage_image.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr u32 NODES_LEN = SS_NODE_COUNT * SS_NODE_SIZE;
constexpr u32 PROBE_LEN = 16;
constexpr u32 MAX_PROBES = 64;
constexpr u32 OBJ = ST_ss_obj_pool.addr + SS_OBJ_DATA;
constexpr u32 PLAYER = ST_ss_obj_pool.addr + SS_OBJ_SIZE + SS_OBJ_DATA;

u32 be32(const uint8_t *p) {
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int ready;
    if (!ready) {
        if (mem_init() != 1) std::abort();
        ss_image::install();
        ss_course_image::install();
        mem_w32(SV_ss_player_data.addr, PLAYER);
        mem_w32(PLAYER + 8, 0x060488FCu);
        ready = 1;
    }
    const u32 n = size < NODES_LEN ? u32(size) : NODES_LEN;
    mem_fill(ST_ss_course_nodes.addr, 0, NODES_LEN);
    if (n) mem_write(ST_ss_course_nodes.addr, data, n);

    if (ss_FindNode39() > 0xFF) std::abort();
    for (u32 k = 0; k < MAX_PROBES && NODES_LEN + (k + 1) * PROBE_LEN <= size; k++) {
        const uint8_t *p = data + NODES_LEN + k * PROBE_LEN;
        const s32 dist = s32(be32(p + 4)), x = s32(be32(p + 8)), z = s32(be32(p + 12));
        ss_course_image::put_place(OBJ, p[0], dist);
        ss_course_image::put_position(OBJ, x, s32(p[2]) << 20, z);
        const u32 on = ss_CoursePosition(OBJ);
        if (on > 1) std::abort();
        if (on) ss_FloorHeight(OBJ);

        s32 node = p[0], d = dist;
        const s32 len = ss_NodeWalk(&node, &d);
        if (node == -1) {
            if (d != -1 || len != -1) std::abort();
        } else if (node < 0 || node > 0xFFFF || d < 0 || d > len) {
            std::abort();
        }

        ss_course_image::put_place(PLAYER, p[1], 0);
        if (ss_SnapToCourse(OBJ) > 1) std::abort();
        if (ss_CourseFloor(OBJ) > 1) std::abort();
        (void)ss_CourseDistance(p[0], u32(dist), p[1], u32(x));
        (void)ss_NodeAngle();
        (void)ss_NodeFlags();
        (void)ss_CorkscrewRoll();
    }
    return 0;
}
