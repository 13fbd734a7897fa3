// The console file-system calls on a disc made by mkdisc: directory tables, names, ids,
// handles, loads into the console image and their write notes, virtual files and directories,
// error codes, and the CD-audio pickup moved by data reads.
#include "disc/gfs.h"

#include "disc/cdda.h"
#include "disc/disc.h"
#include "host/log.h"
#include "host/mem.h"
#include "tests/support/disc_suite.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Console addresses used by the tests. An entry array begins 16 bytes after its table header, and
// 250 root entries of 24 bytes end at 0x0608E068, below SUB, so the two tables do not overlap.
constexpr u32 WORK = 0x0608AF68;
constexpr u32 ROOT = 0x0608C8E8; // the game's root table header, entries after it
constexpr u32 ROOT_ENTRIES = 0x0608C8F8;
constexpr u32 SUB = 0x0608E168; // the game's named-directory table
constexpr u32 SUB_ENTRIES = 0x0608E178;
constexpr u32 NAME = 0x06090000;
constexpr u32 BUF = 0x00200000;

// Reproducible file contents: a size and a seed are enough to rebuild the expected bytes, so the
// tests need no stored copies. Different seeds let a test tell which file was loaded.
std::string pattern(size_t n, u32 seed) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        s[i] = static_cast<char>(seed >> 24);
    }
    return s;
}

const int k_fill_files = 60; // F00.BIN .. F59.BIN: the root spans two sectors

// Sizes are picked around the 2048-byte sector: 4096 is exactly two, 2049 is one byte over, 5000
// is two and a part. The two LONGFILENAME files come out as the same short console name.
std::vector<disc_fixture_file> tree(void) {
    std::vector<disc_fixture_file> f = {
        {"A.BIN", pattern(1000, 1)},           {"BIG.BIN", pattern(5000, 2)},
        {"LONGFILENAME.BIN", pattern(300, 3)}, {"LONGFILENAME1.BIN", pattern(301, 4)},
        {"SOUNDS.DATA", pattern(10, 5)},       {"TRACKLIST", pattern(20, 6)},
        {"DATA/FILE.BIN", pattern(4096, 7)},   {"DATA/SUB/DEEP.BIN", pattern(2049, 8)},
    };
    for (int i = 0; i < k_fill_files; i++) {
        char n[32];
        std::snprintf(n, sizeof n, "F%02d.BIN", i);
        // Contents start at seed 100, clear of the seeds 1 to 8 above.
        f.push_back({n, pattern(64, 100 + u32(i))});
    }
    return f;
}

// Entries of the root: ".", "..", the six files, DATA and the fill files.
const s32 k_root_count = 2 + 6 + 1 + k_fill_files;

// Virtual files: DATA/EXTRA.BIN, ROOTV.BIN, MISSING/X.BIN and V00.BIN .. V19.BIN.
u8 *resolver(const char *path, u32 *len) {
    // Called with the joined path and answers null for a path it does not provide. DATA/SUB/V.BIN
    // belongs to the set as well.
    std::string p = path;
    std::string bytes;
    if (p == "DATA/EXTRA.BIN") {
        bytes = pattern(300, 50);
    } else if (p == "ROOTV.BIN") {
        bytes = pattern(3000, 51);
    } else if (p == "MISSING/X.BIN") {
        bytes = pattern(77, 52);
    } else if (p == "DATA/SUB/V.BIN") {
        bytes = pattern(5, 53);
    } else if (p.size() == 7 && p[0] == 'V' && p.substr(3) == ".BIN") {
        // atoi stops at the dot, so V07.BIN gets seed 207 and each numbered file has contents of
        // its own.
        bytes = pattern(40, 200 + u32(std::atoi(p.c_str() + 1)));
    } else {
        return nullptr;
    }
    // The block comes from malloc and is handed over with the return value; nothing here keeps or
    // frees it.
    u8 *b = static_cast<u8 *>(std::malloc(bytes.size() + 1));
    std::memcpy(b, bytes.data(), bytes.size());
    *len = static_cast<u32>(bytes.size());
    return b;
}

// One disc shared by the GfsDisc tests: built in SetUpTestSuite and cleared after the last of
// them.
disc_suite s_disc;

// A table header is three words: the kind (1 with names, 0 without), the number of entries there
// is room for, and the address of the entries.
void table_header(u32 at, u32 kind, u32 cap, u32 entries) {
    mem_w32(at, kind);
    mem_w32(at + 4, cap);
    mem_w32(at + 8, entries);
}

s32 name_id(const char *name) {
    // Wipes the name left by an earlier call, so the rest of a longer one cannot trail behind this
    // one.
    mem_fill(NAME, 0, 16);
    mem_write_str(NAME, name);
    return GFS_NameToId(NAME);
}

std::string image_bytes(u32 at, u32 n) {
    std::string s(n, 0);
    mem_read(s.data(), at, n);
    return s;
}

std::string entry_name(u32 entries, s32 id) {
    // The name field is 12 bytes and a full name such as LONGFILE.BIN leaves no terminator in it;
    // the thirteenth byte supplies one. For id 2 the name sits at 2 * 24 + 12 = 60 bytes into the
    // table.
    char n[13] = {};
    mem_read(n, entries + u32(id) * 24 + 12, 12);
    return n;
}

class GfsDisc : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_disc.make(tree(), {"--iso-opt=-l", "--iso-opt=-d"});
        disc_add_virtual_resolver(resolver);
    }
    static void TearDownTestSuite() { s_disc.clear(); }
    // Memory, file-system state and warnings are reset before each test, so handles, virtual ids
    // and the current table do not carry over. The warning reset also matters to the test that
    // expects exactly one message.
    void SetUp() override {
        DISC_SUITE_SETUP(s_disc);
        mem_init();
        mem_reset_for_test();
        gfs_reset_for_test();
        v3d_warn_reset();
    }
    // The game's start: a named root table of 250 entries.
    s32 init_root(s32 open_max = 20) {
        // Capacity 250 is far above the 69 root entries, so with this table the count is that of
        // the directory itself.
        table_header(ROOT, 1, 250, ROOT_ENTRIES);
        return GFS_Init(open_max, WORK, ROOT);
    }
    // The disc's own record of a file: FAD as console entries hold it, and size.
    static void location(const char *path, u32 *fad, u32 *size) {
        u32 lba = 0;
        // ASSERT needs a function returning void, so the results go out through pointers. Logical
        // block 0 lies 150 sectors after the start of the disc's addressing, hence the 150 added
        // to the block number.
        ASSERT_EQ(disc_file_location(path, &lba, size), 1) << path;
        *fad = lba + 150;
    }
};

TEST_F(GfsDisc, InitRejectsBadArgumentsAndKeepsTheLastError) {
    EXPECT_EQ(name_id("A.BIN"), GFS_ERR_NONAMED); // no table yet
    // Each row spoils one argument and keeps the rest good. The limits on open_max show here and
    // in the handle test: 24 is accepted, 0 and 25 are not.
    struct row {
        s32 open_max;
        u32 work, kind, cap, entries;
        s32 want;
    } rows[] = {
        {0, WORK, 1, 250, ROOT_ENTRIES, GFS_ERR_OPENMAX},
        {25, WORK, 1, 250, ROOT_ENTRIES, GFS_ERR_OPENMAX},
        {20, 2, 1, 250, ROOT_ENTRIES, GFS_ERR_ALIGN},
        {20, WORK, 2, 250, ROOT_ENTRIES, GFS_ERR_TABLE},
        {20, WORK, 1, 1, ROOT_ENTRIES, GFS_ERR_TABLE},
        {20, WORK, 1, 0xFFFFFFFFu, ROOT_ENTRIES, GFS_ERR_TABLE},
        {20, WORK, 1, 250, 0, GFS_ERR_TABLE},
    };
    for (const row &r : rows) {
        table_header(ROOT, r.kind, r.cap, r.entries);
        EXPECT_EQ(GFS_Init(r.open_max, r.work, ROOT), r.want) << r.open_max << " " << r.kind;
        // A rejected GFS_Init returns its code without recording it, so the error of the name
        // lookup above is still the last one.
        EXPECT_EQ(gfs_last_error(), GFS_ERR_NONAMED);
    }
    // No rejected call wrote to the entry area.
    EXPECT_EQ(mem_r32(ROOT_ENTRIES), 0u);
}

TEST_F(GfsDisc, InitWithoutADiscGivesMinus2) {
    disc_close();
    EXPECT_EQ(init_root(), GFS_ERR_NODISC);
    EXPECT_EQ(gfs_last_error(), GFS_ERR_NODISC);
    EXPECT_EQ(GFS_Open(0), 0u);
    ASSERT_EQ(s_disc.open(), 1);
}

TEST_F(GfsDisc, RootTableHoldsTheDiscsRecords) {
    // 0xEE marks the memory beforehand, so slots that were not written can be recognised
    // afterwards.
    mem_fill(ROOT_ENTRIES, 0xEE, 250 * 24);
    ASSERT_EQ(init_root(), k_root_count);
    EXPECT_EQ(gfs_last_error(), 0);
    EXPECT_EQ(entry_name(ROOT_ENTRIES, 0), ".");
    EXPECT_EQ(entry_name(ROOT_ENTRIES, 1), "..");
    // Byte 11 of an entry holds its flags: 0x80 for a directory, 0x01 for the last entry.
    EXPECT_EQ(mem_r8(ROOT_ENTRIES + 11), 0x80);
    u32 root_lba = 0, root_size = 0;
    ASSERT_EQ(disc_file_location("", &root_lba, &root_size), 1);
    EXPECT_EQ(mem_r32(ROOT_ENTRIES), root_lba + 150);
    EXPECT_EQ(root_size, 2u * 2048); // the walk crosses into the second sector

    for (const disc_fixture_file &f : tree()) {
        // Files in subdirectories are not in this table, and the LONG names collide once
        // shortened; they have a test of their own.
        if (f.path.find('/') != std::string::npos || f.path.find("LONG") == 0) continue;
        SCOPED_TRACE(f.path);
        // The part before the dot is cut to eight characters.
        std::string console = f.path == "TRACKLIST" ? "TRACKLIS" : f.path;
        s32 id = name_id(console.c_str());
        ASSERT_GE(id, 2);
        ASSERT_LT(id, k_root_count);
        u32 fad = 0, size = 0;
        location(f.path.c_str(), &fad, &size);
        u32 e = ROOT_ENTRIES + u32(id) * 24;
        EXPECT_EQ(mem_r32(e), fad);
        EXPECT_EQ(mem_r32(e + 4), size);
        EXPECT_EQ(mem_r8(e + 11) & 0x80, 0);
    }
    s32 dir = name_id("DATA");
    ASSERT_GE(dir, 2);
    EXPECT_EQ(mem_r8(ROOT_ENTRIES + u32(dir) * 24 + 11), 0x80);

    // Only the last entry carries the end flag; the slot after it is untouched.
    for (s32 i = 0; i < k_root_count; i++)
        EXPECT_EQ(mem_r8(ROOT_ENTRIES + u32(i) * 24 + 11) & 1, i == k_root_count - 1 ? 1 : 0);
    EXPECT_EQ(mem_r32(ROOT_ENTRIES + u32(k_root_count) * 24), 0xEEEEEEEEu);

    // The current table counts the same, and ids end there.
    EXPECT_NE(GFS_Open(k_root_count - 1), 0u);
    // Ids are indexes into the table, so the entry count is the first bad one.
    EXPECT_EQ(GFS_Open(k_root_count), 0u);
    EXPECT_EQ(gfs_last_error(), GFS_ERR_FID);

    // Without a table, GFS_Init only counts.
    EXPECT_EQ(GFS_Init(20, WORK, 0), k_root_count);
}

TEST_F(GfsDisc, NamesTakeTheConsoleFormAndMatchWithCase) {
    ASSERT_EQ(init_root(), k_root_count);
    // Names on the disc are shortened but the name asked for is not, so the full LONGFILENAME.BIN
    // is not found while LONGFILE.BIN is. The case has to match, and part of a name is not enough.
    struct row {
        const char *name;
        bool found;
    } rows[] = {
        {"LONGFILE.BIN", true},      {"SOUNDS.DATA", true}, {"TRACKLIS", true}, {"A.BIN", true},
        {"LONGFILENAME.BIN", false}, {"a.bin", false},      {"A.BI", false},    {"", false},
        {"TRACKLIST", false},
    };
    for (const row &r : rows) {
        s32 id = name_id(r.name);
        if (r.found) {
            EXPECT_GE(id, 2) << r.name;
            EXPECT_EQ(entry_name(ROOT_ENTRIES, id), r.name);
            // A successful lookup clears the error that an earlier one left.
            EXPECT_EQ(gfs_last_error(), 0);
        } else {
            EXPECT_EQ(id, GFS_ERR_NOTFOUND) << r.name;
            EXPECT_EQ(gfs_last_error(), GFS_ERR_NOTFOUND);
        }
    }
}

TEST_F(GfsDisc, ARepeatedNameTakesAClearedSlotThatIsCounted) {
    mem_fill(ROOT_ENTRIES, 0xEE, 250 * 24);
    ASSERT_EQ(init_root(), k_root_count);
    // LONGFILENAME.BIN and LONGFILENAME1.BIN both shorten to this name.
    s32 id = name_id("LONGFILE.BIN");
    ASSERT_GE(id, 2);
    // The first record of that name is found; the repeat's slot follows it, all zero.
    EXPECT_EQ(GFS_Load(id, 0, BUF, 300), 300);
    // Seed 3 with 300 bytes is the first of the two files; the other would show seed 4.
    EXPECT_EQ(image_bytes(BUF, 300), pattern(300, 3));
    EXPECT_EQ(image_bytes(ROOT_ENTRIES + u32(id + 1) * 24, 24), std::string(24, '\0'));
    // The entry after the blank slot is an ordinary one: the repeat keeps its place and the ids
    // after it do not move up.
    EXPECT_NE(entry_name(ROOT_ENTRIES, id + 2), "LONGFILE.BIN");
}

TEST_F(GfsDisc, SmallTableStopsAtItsCapacityAndFlagsItsLastSlot) {
    mem_fill(ROOT_ENTRIES, 0xEE, 10 * 24);
    // Room for three: ".", ".." and the first file.
    table_header(ROOT, 1, 3, ROOT_ENTRIES);
    EXPECT_EQ(GFS_Init(20, WORK, ROOT), 3);
    EXPECT_EQ(mem_r8(ROOT_ENTRIES + 2 * 24 + 11) & 1, 1);
    // The fourth slot still has its fill, so nothing was written past the capacity.
    EXPECT_EQ(mem_r32(ROOT_ENTRIES + 3 * 24), 0xEEEEEEEEu);
    EXPECT_EQ(GFS_Open(3), 0u);
}

TEST_F(GfsDisc, PlainTableHas12ByteEntriesAndNoNames) {
    mem_fill(ROOT_ENTRIES, 0xEE, 250 * 24);
    table_header(ROOT, 0, 250, ROOT_ENTRIES);
    ASSERT_EQ(GFS_Init(20, WORK, ROOT), k_root_count);
    // Without names an entry is 12 bytes, and the flags keep their place at byte 11.
    EXPECT_EQ(mem_r8(ROOT_ENTRIES + u32(k_root_count - 1) * 12 + 11) & 1, 1);
    EXPECT_EQ(mem_r32(ROOT_ENTRIES + u32(k_root_count) * 12), 0xEEEEEEEEu);
    EXPECT_EQ(name_id("A.BIN"), GFS_ERR_NONAMED);
    // Ids still load, stepping 12-byte entries: id 2 is the first file in disc order.
    u32 e = ROOT_ENTRIES + 2 * 12;
    s32 n = GFS_Load(2, 0, BUF, static_cast<s32>(mem_r32(e + 4)));
    EXPECT_EQ(n, static_cast<s32>(mem_r32(e + 4)));
    EXPECT_EQ(image_bytes(BUF, 1000), pattern(1000, 1)); // A.BIN sorts first
}

TEST_F(GfsDisc, LoadLengthsAndSectorOffsets) {
    ASSERT_EQ(init_root(), k_root_count);
    const std::string a = pattern(1000, 1), big = pattern(5000, 2);
    // Offsets count sectors and -1 reads to the end in whole sectors, zero-filled. An offset equal
    // to the sector count gives 0 bytes and one beyond it is an error. For BIG.BIN from sector 1
    // with 3000 asked for, 5000 - 2048 = 2952 bytes come from the file and 48 are zeros.
    struct row {
        const char *name;
        s32 ofs, len, want;
        std::string bytes; // what lands at BUF; the byte after it keeps 0xCC
    } rows[] = {
        {"A.BIN", 0, -1, 2048, a + std::string(1048, '\0')},
        {"A.BIN", 0, 1000, 1000, a},
        {"A.BIN", 0, 10, 10, a.substr(0, 10)},
        {"A.BIN", 1, -1, 0, ""},
        {"A.BIN", 1, 500, 0, ""},
        {"A.BIN", 2, -1, GFS_ERR_OFFSET, ""},
        {"A.BIN", -1, -1, GFS_ERR_OFFSET, ""},
        {"A.BIN", 0, -5, 0, ""},
        {"A.BIN", 0, 0, 0, ""},
        {"A.BIN", 0, 99999, 2048, a + std::string(1048, '\0')},
        {"BIG.BIN", 1, 3000, 3000, big.substr(2048) + std::string(48, '\0')},
        {"BIG.BIN", 0, 5000, 5000, big},
        {"BIG.BIN", 0, -1, 6144, big + std::string(1144, '\0')},
        {"BIG.BIN", 2, -1, 2048, big.substr(4096) + std::string(1144, '\0')},
        {"BIG.BIN", 3, -1, 0, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.ofs) + " " +
                     std::to_string(r.len));
        // Refilled for each row and larger than the longest load of 6144 bytes, so the byte after
        // the data shows whether a load wrote too much.
        mem_fill(BUF, 0xCC, 8192);
        s32 id = name_id(r.name);
        ASSERT_GE(id, 0);
        EXPECT_EQ(GFS_Load(id, r.ofs, BUF, r.len), r.want);
        EXPECT_EQ(gfs_last_error(), r.want < 0 ? r.want : 0);
        EXPECT_EQ(image_bytes(BUF, u32(r.bytes.size())), r.bytes);
        EXPECT_EQ(mem_r8(BUF + u32(r.bytes.size())), 0xCC);
    }
    // Every load gave its handle back.
    for (u32 i = 0; i < 20; i++) EXPECT_NE(GFS_Open(2), 0u) << i;
}

TEST_F(GfsDisc, LoadIntoChipMemoryLandsAtTheMaskedAddressAndIsNoted) {
    ASSERT_EQ(init_root(), k_root_count);
    // Starts a new sequence number, so notes made by the load stand apart from those of earlier
    // writes.
    memw_bump();
    u32 seq = g_memw_seq;
    s32 id = name_id("BIG.BIN");
    // The upper address bits are dropped, and the data is then found at MEM_SPE_VRAM.
    EXPECT_EQ(GFS_Load(id, 0, 0x25C00000u, 5000), 5000);
    EXPECT_EQ(image_bytes(MEM_SPE_VRAM, 5000), pattern(5000, 2));
    // The notes are kept per chunk. 5000 bytes mark the first 20 and leave the next alone, so the
    // marking follows the load's length closely.
    for (u32 c = 0; c < 20; c++) EXPECT_EQ(g_memw_chunk[c], seq) << c;
    EXPECT_NE(g_memw_chunk[20], seq);
    EXPECT_EQ(g_memw_region_w[0], seq);
}

TEST_F(GfsDisc, LoadPastTheImageEndIsCutWithOneWarning) {
    ASSERT_EQ(init_root(), k_root_count);
    s32 id = name_id("BIG.BIN");
    testing::internal::CaptureStderr();
    // The image ends at 0x08000000, which leaves 2048 bytes from here although the file asks for
    // 6144.
    EXPECT_EQ(GFS_Load(id, 0, 0x07FFF800u, -1), 2048);
    // Also cut, to the last 1024 bytes, but without a second message.
    EXPECT_EQ(GFS_Load(id, 0, 0x07FFFC00u, 5000), 1024);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("GFS_Load: buffer 0x07FFF800 + 6144 is outside the address space"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("0x07FFFC00"), std::string::npos);
    EXPECT_EQ(image_bytes(0x07FFFC00u, 1024), pattern(5000, 2).substr(0, 1024));
}

TEST_F(GfsDisc, HandlesRunOutAndCloseOnlyFreesRealHandles) {
    ASSERT_EQ(init_root(24), k_root_count);
    std::vector<u32> h;
    for (int i = 0; i < 24; i++) {
        h.push_back(GFS_Open(2));
        ASSERT_NE(h.back(), 0u);
        if (i) {
            // Handles are consecutive 16-byte slots, which is what lets the test make up near
            // misses from real handles below.
            EXPECT_EQ(h[size_t(i)], h[size_t(i) - 1] + 16);
        }
    }
    EXPECT_EQ(GFS_Open(2), 0u);
    EXPECT_EQ(gfs_last_error(), GFS_ERR_NOHANDLE);
    EXPECT_EQ(GFS_Load(2, 0, BUF, -1), GFS_ERR_NOHANDLE);
    // Null, an address inside a slot and the address just past the last slot: none of them may
    // free anything.
    GFS_Close(0);
    GFS_Close(h[5] + 4);
    GFS_Close(h[23] + 16);
    // Closing clears the last error even when the handle was not a real one.
    EXPECT_EQ(gfs_last_error(), 0);
    EXPECT_EQ(GFS_Open(2), 0u);
    GFS_Close(h[5]);
    // A load needs a free handle for its duration. It borrows the one just closed and gives it
    // back, so the open below gets the same one.
    EXPECT_EQ(GFS_Load(2, 0, BUF, 10), 10);
    EXPECT_EQ(GFS_Open(3), h[5]);

    struct {
        s32 id;
    } bad[] = {{-1}, {-9}, {k_root_count}, {0x7F000000}, {0x7FFFFFFF}};
    // Makes a handle free first, so the failures below come from the id and not from having no
    // handles left.
    GFS_Close(h[0]);
    for (auto b : bad) {
        EXPECT_EQ(GFS_Open(b.id), 0u) << b.id;
        EXPECT_EQ(gfs_last_error(), GFS_ERR_FID);
        EXPECT_EQ(GFS_Load(b.id, 0, BUF, -1), GFS_ERR_FID);
    }

    // A second GFS_Init keeps the handle block but frees every handle.
    ASSERT_EQ(init_root(24), k_root_count);
    EXPECT_EQ(GFS_Open(2), h[0]);
}

TEST_F(GfsDisc, SubdirectoriesLoadIntoTheirTableAndNest) {
    ASSERT_EQ(init_root(), k_root_count);
    // Without a table to fill, the call fails even though the id names a directory.
    EXPECT_EQ(GFS_LoadDir(name_id("DATA"), 0), GFS_ERR_NOTABLE);
    table_header(SUB, 1, 50, SUB_ENTRIES);
    EXPECT_EQ(GFS_LoadDir(name_id("A.BIN"), SUB), GFS_ERR_NOTDIR);
    EXPECT_EQ(GFS_LoadDir(k_root_count, SUB), GFS_ERR_FID);

    // As the game changes directory: the id, the fill, then GFS_SetDir.
    EXPECT_EQ(GFS_LoadDir(name_id("DATA"), SUB), 4);
    EXPECT_EQ(gfs_last_error(), 0);
    EXPECT_EQ(name_id("FILE.BIN"), GFS_ERR_NOTFOUND); // the root is still current
    // Loading a directory leaves the current table alone, so lookups move to the new one only with
    // this call.
    EXPECT_EQ(GFS_SetDir(SUB), 0);
    s32 id = name_id("FILE.BIN");
    ASSERT_GE(id, 2);
    EXPECT_EQ(GFS_Load(id, 0, BUF, -1), 4096);
    EXPECT_EQ(image_bytes(BUF, 4096), pattern(4096, 7));
    EXPECT_EQ(name_id("EXTRA.BIN"), GFS_VIRTUAL_ID); // a virtual file under DATA

    // One level deeper, into the current table itself.
    EXPECT_EQ(GFS_LoadDir(name_id("SUB"), SUB), 3);
    EXPECT_EQ(GFS_SetDir(SUB), 0);
    id = name_id("DEEP.BIN");
    ASSERT_EQ(id, 2);
    // DEEP.BIN is 2049 bytes, so its second sector holds one byte of the file, yet a whole sector
    // is counted.
    EXPECT_EQ(GFS_Load(id, 1, BUF, -1), 2048);
    EXPECT_EQ(image_bytes(BUF, 1), pattern(2049, 8).substr(2048));
    EXPECT_EQ(name_id("V.BIN") & 0x7F000000, GFS_VIRTUAL_ID); // joined as DATA/SUB/V.BIN

    // ".." leads back up.
    EXPECT_EQ(GFS_LoadDir(1, SUB), 4);
    EXPECT_EQ(GFS_SetDir(SUB), 0);
    EXPECT_GE(name_id("FILE.BIN"), 2);
    EXPECT_EQ(GFS_SetDir(0), GFS_ERR_NOTABLE); // a table is current
    EXPECT_EQ(GFS_SetDir(ROOT), 0);
    EXPECT_GE(name_id("BIG.BIN"), 2);
}

TEST_F(GfsDisc, MissingNamesResolveAsVirtualFiles) {
    ASSERT_EQ(init_root(), k_root_count);
    s32 id = name_id("ROOTV.BIN");
    EXPECT_EQ(id, GFS_VIRTUAL_ID);
    EXPECT_EQ(name_id("ROOTV.BIN"), id); // the same path keeps its id
    mem_fill(BUF, 0xCC, 4096);
    EXPECT_EQ(GFS_Load(id, 0, BUF, -1), 3000); // exact length, not whole sectors
    EXPECT_EQ(image_bytes(BUF, 3000), pattern(3000, 51));
    EXPECT_EQ(mem_r8(BUF + 3000), 0xCC);
    // Offsets count 2048-byte sectors here too, which leaves 952 bytes.
    EXPECT_EQ(GFS_Load(id, 1, BUF, -1), 3000 - 2048);
    EXPECT_EQ(GFS_Load(id, 1, BUF, 100), 100);
    // Stricter than for files on the disc: 3000 bytes fill sectors 0 and 1, and offset 2 is
    // already an error instead of an empty read.
    EXPECT_EQ(GFS_Load(id, 2, BUF, -1), GFS_ERR_OFFSET);
    EXPECT_EQ(GFS_Load(id, -1, BUF, -1), GFS_ERR_OFFSET);
    EXPECT_EQ(GFS_LoadDir(id, SUB), GFS_ERR_NOTDIR);
    EXPECT_EQ(name_id("NOWHERE.BIN"), GFS_ERR_NOTFOUND);

    // Sixteen paths are kept; a seventeenth replaces the first.
    for (int i = 0; i < 17; i++) {
        char n[32];
        std::snprintf(n, sizeof n, "V%02d.BIN", i);
        // ROOTV.BIN holds the first id, so V00 to V14 take the next fifteen. V15 and V16 then both
        // land on the first id, one after the other.
        EXPECT_EQ(name_id(n), i < 15 ? GFS_VIRTUAL_ID + 1 + i : GFS_VIRTUAL_ID) << n;
        if (i == 14) {
            // With all sixteen places filled, the oldest path still has its id. Looking it up here
            // does not protect it from being replaced next.
            EXPECT_EQ(name_id("ROOTV.BIN"), GFS_VIRTUAL_ID);
        }
    }
    EXPECT_EQ(GFS_Load(GFS_VIRTUAL_ID, 0, BUF, -1), 40);
    // The first id now belongs to V16.BIN, whose seed is 200 + 16.
    EXPECT_EQ(image_bytes(BUF, 40), pattern(40, 216));
}

TEST_F(GfsDisc, AMissingDirectoryBecomesAVirtualOne) {
    ASSERT_EQ(init_root(), k_root_count);
    mem_fill(SUB_ENTRIES, 0xEE, 48);
    table_header(SUB, 1, 50, SUB_ENTRIES);
    // The failed lookup leaves its name pending, and the GFS_LoadDir below uses it when it is
    // given the error code as an id.
    s32 id = name_id("MISSING");
    EXPECT_EQ(id, GFS_ERR_NOTFOUND);
    // The call reports an error and still fills the table: one "." entry with flags 0x81, a
    // directory that is also the last entry, and location 0.
    EXPECT_EQ(GFS_LoadDir(id, SUB), GFS_ERR_FID);
    EXPECT_EQ(gfs_last_error(), GFS_ERR_FID);
    EXPECT_EQ(entry_name(SUB_ENTRIES, 0), ".");
    EXPECT_EQ(mem_r8(SUB_ENTRIES + 11), 0x81);
    EXPECT_EQ(mem_r32(SUB_ENTRIES), 0u);
    EXPECT_EQ(mem_r32(SUB_ENTRIES + 24), 0xEEEEEEEEu);
    // The pending name is used up: another -9 is just a bad id.
    EXPECT_EQ(GFS_LoadDir(id, SUB), GFS_ERR_FID);

    EXPECT_EQ(GFS_SetDir(SUB), 0);
    // Looked up as MISSING/X.BIN, so the name of the missing directory became part of the current
    // path.
    s32 x = name_id("X.BIN");
    EXPECT_EQ(x & 0x7F000000, GFS_VIRTUAL_ID);
    EXPECT_EQ(GFS_Load(x, 0, BUF, -1), 77);
    EXPECT_EQ(image_bytes(BUF, 77), pattern(77, 52));
    // The resolver has no such path, and a virtual directory does not make up files.
    EXPECT_EQ(name_id("Y.BIN"), GFS_ERR_NOTFOUND);
    EXPECT_EQ(name_id("."), 0);
}

TEST_F(GfsDisc, DataReadsMoveTheCdPickup) {
    ASSERT_EQ(init_root(), k_root_count);
    cdda_status st;
    cdda_get_status(&st);
    u32 root_lba = 0, root_size = 0;
    ASSERT_EQ(disc_file_location("", &root_lba, &root_size), 1);
    EXPECT_EQ(st.status, CDDA_PAUSE);
    // Reading the root directory during GFS_Init already moved the pickup: the range is the two
    // sectors of the root.
    EXPECT_EQ(st.range_start_fad, disc_data_start_fad() + root_lba);
    EXPECT_EQ(st.range_end_fad, disc_data_start_fad() + root_lba + 2);

    // Starts playback, so the pause seen afterwards is the work of the load.
    cdda_play(static_cast<s32>(disc_data_start_fad()), static_cast<s32>(disc_leadout_fad()), 15, 0);
    s32 id = name_id("BIG.BIN");
    EXPECT_EQ(GFS_Load(id, 1, BUF, 100), 100);
    u32 fad = 0, size = 0;
    location("BIG.BIN", &fad, &size);
    cdda_get_status(&st);
    EXPECT_EQ(st.status, CDDA_PAUSE);
    // fad includes the 150 that location added, so it comes off again before the track start is
    // added; the 1 is the sector offset of the load.
    EXPECT_EQ(st.range_start_fad, disc_data_start_fad() + fad - 150 + 1);
    EXPECT_EQ(st.range_end_fad, st.range_start_fad + 1);
    // The pickup rests in the sector just read. 588 is the number of sample pairs in one CD
    // sector, so it stands at that sector's end.
    EXPECT_EQ(st.fad, st.range_start_fad);
    EXPECT_EQ(st.frame, 588);

    cdda_play(static_cast<s32>(disc_data_start_fad()), static_cast<s32>(disc_leadout_fad()), 15, 0);
    EXPECT_EQ(GFS_Load(name_id("ROOTV.BIN"), 0, BUF, -1), 3000);
    cdda_get_status(&st);
    EXPECT_EQ(st.status, CDDA_PAUSE);
    // A virtual file has no place on the disc, so the pickup goes to the first data sector with a
    // range of one, whatever the length loaded.
    EXPECT_EQ(st.range_start_fad, disc_data_start_fad());
    EXPECT_EQ(st.range_end_fad, disc_data_start_fad() + 1);
}

TEST_F(GfsDisc, XaRecordsGiveAttributesFromTheirExtension) {
    // A second disc is needed because the suite's own is made without the XA option.
    std::string src = s_disc.dir->file("xa");
    ASSERT_TRUE(disc_fixture_write_tree(src, {{"A.BIN", "hi"}, {"D/B.BIN", "x"}}));
    std::string err;
    std::string chd = disc_fixture_make(s_disc.dir->file("xa.chd"), src, {"--iso-opt=-XA"}, &err);
    ASSERT_FALSE(chd.empty()) << err;
    ASSERT_EQ(disc_open(chd.c_str()), 1);
    // ".", "..", A.BIN and D.
    ASSERT_EQ(init_root(), 4);
    // The upper byte of the attributes is 0x8D, and without its low three bits that is 0x88.
    EXPECT_EQ(mem_r8(ROOT_ENTRIES + 11), 0x88); // directory attributes 0x8D55, low bits dropped
    EXPECT_EQ(mem_r8(ROOT_ENTRIES + 24 + 11), 0x88);
    s32 a = name_id("A.BIN");
    // The same attributes without the directory bit 0x80.
    EXPECT_EQ(mem_r8(ROOT_ENTRIES + u32(a) * 24 + 11), 0x08);
    EXPECT_EQ(mem_r8(ROOT_ENTRIES + u32(a) * 24 + 10), 0);
    s32 d = name_id("D");
    EXPECT_EQ(mem_r8(ROOT_ENTRIES + u32(d) * 24 + 11), 0x88 | 1); // the last entry
    table_header(SUB, 1, 50, SUB_ENTRIES);
    EXPECT_EQ(GFS_LoadDir(d, SUB), 3);
    EXPECT_EQ(GFS_SetDir(SUB), 0);
    EXPECT_EQ(GFS_Load(name_id("B.BIN"), 0, BUF, 1), 1);
    EXPECT_EQ(image_bytes(BUF, 1), "x");
    disc_close(); // the next test opens its own disc again
}

// A plain test outside the fixture, so GFS_Init has not run and there is no table to search or
// load from.
TEST(Gfs, CallsBeforeInitGiveErrorsNotCrashes) {
    mem_init();
    mem_reset_for_test();
    gfs_reset_for_test();
    EXPECT_EQ(GFS_NameToId(NAME), GFS_ERR_NONAMED);
    EXPECT_EQ(GFS_Open(0), 0u);
    EXPECT_EQ(GFS_Load(0, 0, BUF, -1), GFS_ERR_FID);
    EXPECT_EQ(GFS_LoadDir(0, SUB), GFS_ERR_FID);
    EXPECT_EQ(GFS_LoadDir(0, 0), GFS_ERR_NOTABLE);
    // With no table current, 0 is accepted. Once a table has been set, the same call gives
    // GFS_ERR_NOTABLE.
    EXPECT_EQ(GFS_SetDir(0), 0);
    // An address that was not handed out as a handle, closed before there is a handle block at
    // all.
    GFS_Close(0x07800000u);
    EXPECT_EQ(gfs_last_error(), 0);
}

} // namespace
