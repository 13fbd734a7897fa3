// The data-file patch: writes into the loaded data file the three program entry points and
// the current level_ptr_table entries that its level records, record fields and art table
// point through.
#include "game/runtime/runtime.h"
#include "game/program/program.h"

#include "game/records/program_records.h"
#include "game/records/xlat_addrs.h"
#include "host/mem.h"

namespace {

// Stores to 4-aligned offsets take their base from the first cell, those at 4k + 2 from the
// second; both hold the data file's address.
constexpr u32 BASE_ALIGNED = 0x060898A4u;
constexpr u32 BASE_HALVES = 0x060898A8u;

// Writes value at offset of the data file. A field at 4k + 2 goes as two 16-bit halves, high
// half first: the bytes are those of one 32-bit store.
void patch_store(u32 offset, u32 value) {
    if (offset & 2) {
        u32 at = mem_r32(BASE_HALVES) + offset;
        mem_w16(at, static_cast<u16>(value >> 16));
        mem_w16(at + 2, static_cast<u16>(value));
    } else {
        mem_w32(mem_r32(BASE_ALIGNED) + offset, value);
    }
}
void patch_copy(u32 offset, u32 slot) {
    patch_store(offset, mem_r32(slot));
}

struct entry_point {
    u32 offset, address;
};
constexpr entry_point k_entry_points[] = {
    {0x0004, ADDR_G_GameStartup},
    {0x0008, ADDR_G_IntIgnore},
    {0x0018, ADDR_G_VInt},
};

// The layout number of each level index 1..22 (as act_table gives them).
constexpr u8 k_level_layouts[LEVEL_RECORD_COUNT] = {1,  2,  3,  16, 17, 4, 5,  6,  13, 14, 15,
                                                    10, 11, 12, 7,  8,  9, 18, 20, 19, 21, 22};
constexpr u32 LEVEL_DATA_OFFSET = LEVEL_RECORDS - 0x00200000u;

// The slot a level record's field copies, for layout L, file zone z (0..7), act letter a (0..2).
u32 record_slot(u32 field, u32 L, u32 z, u32 a) {
    switch (field) {
    case 0: return 0x0608A2D8u + 4 * (L - 1);
    case 1: return 0x0608A3E0u + 32 * z + 8 * a;
    case 2: return 0x0608A35Cu + 4 * (L - 1);
    case 3: return 0x0608A3B4u + 4 * z;
    case 4: return 0x0608A3D8u + 32 * z;
    case 5: return 0x0608A3D4u + 32 * z;
    default: return 0x0608A3DCu + 32 * z + 8 * a;
    }
}
constexpr u32 RECORD_FIELDS = 7;

struct field_slot {
    u16 offset;
    u16 slot; // 0x0608A000 + slot
};
// Address fields inside the data file's records.
constexpr field_slot k_record_fields[] = {
    {0x48E8, 0x330}, {0x48F8, 0x330}, {0x4908, 0x330}, {0x4916, 0x278}, {0x4926, 0x334},
    {0x4936, 0x334}, {0x4946, 0x334}, {0x4954, 0x260}, {0x4962, 0x264}, {0x4970, 0x268},
    {0x497E, 0x274}, {0x498C, 0x270}, {0x499C, 0x26C}, {0x49AC, 0x26C}, {0x49BC, 0x278},
    {0x49CA, 0x284}, {0x49DA, 0x338}, {0x49E8, 0x354}, {0x49F8, 0x338}, {0x4A06, 0x354},
    {0x4A16, 0x338}, {0x4A24, 0x354}, {0x4A32, 0x27C}, {0x4A40, 0x358}, {0x4A50, 0x33C},
    {0x4A5E, 0x350}, {0x4A6E, 0x33C}, {0x4A7C, 0x350}, {0x4A8C, 0x350}, {0x4A9A, 0x278},
    {0x4AA8, 0x280}, {0x4AB8, 0x340}, {0x4AC8, 0x340}, {0x4AD8, 0x278}, {0x4AE6, 0x288},
    {0x4AF6, 0x348}, {0x4B06, 0x344}, {0x4B16, 0x28C}, {0x4B24, 0x348}, {0x4B32, 0x358},
    {0x4B42, 0x34C}, {0x4B50, 0x290}, {0x4B5E, 0x294}, {0x4B6C, 0x298}, {0x4B7A, 0x29C},
};
static_assert(sizeof k_record_fields / sizeof k_record_fields[0] == 45);

// The art table: runs of entries copied from consecutive slots.
constexpr u32 ART_TABLE = 0x7C3A;
constexpr u32 ART_ENTRIES = 113;
struct art_run {
    u8 first, count;
    u16 slot; // of the first entry
};
constexpr art_run k_art_runs[] = {
    {0, 1, 0x084},   {1, 1, 0x06C},   {2, 1, 0x068},   {3, 10, 0x070},  {13, 1, 0x068},
    {14, 4, 0x098},  {18, 1, 0x1DC},  {19, 2, 0x1E4},  {21, 12, 0x0A8}, {33, 1, 0x0E0},
    {34, 2, 0x0D8},  {36, 8, 0x0E4},  {44, 1, 0x1F8},  {45, 1, 0x1F4},  {46, 1, 0x1F0},
    {47, 2, 0x1FC},  {49, 12, 0x104}, {61, 1, 0x21C},  {62, 1, 0x218},  {63, 1, 0x214},
    {64, 5, 0x134},  {69, 1, 0x124},  {70, 6, 0x148},  {76, 3, 0x208},  {79, 10, 0x160},
    {89, 4, 0x220},  {93, 1, 0x234},  {94, 3, 0x188},  {97, 1, 0x198},  {98, 1, 0x194},
    {99, 5, 0x19C},  {104, 1, 0x238}, {105, 1, 0x240}, {106, 1, 0x084}, {107, 2, 0x244},
    {109, 4, 0x250},
};
// The runs cover the table once, in order.
constexpr bool art_runs_cover(void) {
    u32 next = 0;
    for (const art_run &r : k_art_runs) {
        if (r.first != next) return false;
        next += r.count;
    }
    return next == ART_ENTRIES;
}
static_assert(art_runs_cover());

} // namespace

void G_DataFile_PatchPointers(void) {
    for (const entry_point &e : k_entry_points) patch_store(e.offset, e.address);
    for (u32 n = 0; n < LEVEL_RECORD_COUNT; n++) {
        u32 L = k_level_layouts[n];
        u32 z = (L - 1) / 3, a = (L - 1) % 3;
        u32 rec = LEVEL_DATA_OFFSET + LEVEL_RECORD_SIZE * n;
        for (u32 f = 0; f < RECORD_FIELDS; f++) patch_copy(rec + 4 * f, record_slot(f, L, z, a));
    }
    for (const field_slot &f : k_record_fields) patch_copy(f.offset, LEVEL_SLOT_BASE + f.slot);
    for (const art_run &r : k_art_runs)
        for (u32 i = 0; i < r.count; i++)
            patch_copy(ART_TABLE + 4 * (r.first + i), LEVEL_SLOT_BASE + r.slot + 4 * i);
}
