// The ISO 9660 tree: a disc made by mkdisc against its source folder and against isoinfo's
// listing, and hand-made images for the record walk's edge cases and lookups.
#include "disc/disc_local.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ---- hand-made images -----------------------------------------------------------------------

struct mem_iso {
    std::vector<u8> bytes;
};

void put_both32(u8 *p, u32 v) {
    for (int i = 0; i < 4; i++) p[i] = u8(v >> (8 * i));
    be32_store(p + 4, v);
}

// A directory record.
std::vector<u8> record(const std::string &name, u32 extent, u32 size, bool dir) {
    u32 nl = u32(name.size());
    u32 len = 33 + nl + ((33 + nl) & 1);
    std::vector<u8> r(len, 0);
    r[0] = u8(len);
    put_both32(&r[2], extent);
    put_both32(&r[10], size);
    r[25] = dir ? 2 : 0;
    r[32] = u8(nl);
    std::memcpy(&r[33], name.data(), nl);
    return r;
}

// An image of `sectors` sectors with a volume descriptor whose root is at root_extent.
mem_iso make_iso(u32 sectors, u32 root_extent, u32 root_size) {
    mem_iso m;
    m.bytes.assign(size_t(sectors) * 2048, 0);
    u8 *pvd = &m.bytes[16 * 2048];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    std::vector<u8> root = record(std::string(1, '\0'), root_extent, root_size, true);
    std::memcpy(pvd + 156, root.data(), 34);
    return m;
}

// Writes records into a directory's extent, starting a new sector when one does not fit
// (or each at a fixed offset when at is given).
void put_records(mem_iso *m, u32 extent, const std::vector<std::vector<u8>> &recs) {
    size_t at = size_t(extent) * 2048;
    for (const auto &r : recs) {
        if ((at % 2048) + r.size() > 2048) at = (at / 2048 + 1) * 2048;
        std::memcpy(&m->bytes[at], r.data(), r.size());
        at += r.size();
    }
}

std::vector<u8> dot(u32 extent) {
    return record(std::string(1, '\0'), extent, 2048, true);
}
std::vector<u8> dotdot(u32 extent) {
    return record(std::string(1, '\1'), extent, 2048, true);
}

struct child {
    std::string name;
    u32 first, size, is_dir;
};

std::vector<child> children_of(int node) {
    std::vector<child> out;
    const iso_node *d = iso_node_at(node);
    if (!d) return out;
    for (u32 i = 0; i < d->child_count; i++) {
        const iso_node *c = iso_node_at(int(d->first_child + i));
        out.push_back({c->name, c->first_sector, c->size, c->is_dir});
    }
    return out;
}

class DiscIsoMem : public ::testing::Test {
  protected:
    void TearDown() override { iso_free(); }
};

TEST_F(DiscIsoMem, RecordWalkEdgeCases) {
    // Root at 20 (one sector), DATA at 21 (two sectors), SUB at 23.
    mem_iso m = make_iso(30, 20, 2048);
    put_records(
        &m, 20,
        {dot(20), dotdot(20), record("DATA", 21, 4096, true), record("FILE.;1", 25, 10, false),
         record(std::string(50, 'L') + ";1", 26, 5, false), record("SELF", 20, 2048, true)});
    std::vector<std::vector<u8>> data = {dot(21), dotdot(20)};
    for (int i = 0; i < 60; i++) {
        char n[32];
        std::snprintf(n, sizeof n, "F%02d.BIN;1", i);
        data.push_back(record(n, u32(100 + i), u32(i), false));
    }
    // Back-references to an ancestor and to DATA itself are skipped.
    data.push_back(record("UP", 20, 2048, true));
    data.push_back(record("LOOP", 21, 4096, true));
    data.push_back(record("SUB", 23, 4096, true));
    put_records(&m, 21, data);
    // SUB: a record too short for its name is skipped; one that would cross the sector's end
    // makes the walk go on at the next sector.
    std::vector<u8> sub;
    auto add = [&](const std::vector<u8> &r, size_t n) {
        sub.insert(sub.end(), r.begin(), r.begin() + n);
    };
    add(dot(23), 34);
    add(dotdot(21), 34);
    std::vector<u8> bad = record("SHORT", 27, 1, false);
    bad[0] = 36;
    add(bad, 36);
    for (int i = 0; i < 45; i++) {
        char n[32];
        std::snprintf(n, sizeof n, "G%02d.BIN;1", i);
        add(record(n, 200, 1, false), 42);
    }
    add(record("Z", 201, 1, false), 34);
    add(record("CROSS", 28, 1, false), 20);
    ASSERT_EQ(sub.size(), 2048u);
    add(record("AFTER", 29, 1, false), 38);
    std::memcpy(&m.bytes[size_t(23) * 2048], sub.data(), sub.size());

    ASSERT_EQ(iso_build_with(disc_fixture_iso_read, &m.bytes, u32(m.bytes.size() / 2048)), 1);
    std::vector<child> root = children_of(0);
    ASSERT_EQ(root.size(), 3u);
    EXPECT_EQ(root[0].name, "DATA");
    EXPECT_EQ(root[1].name, "FILE");
    EXPECT_EQ(root[1].size, 10u);
    EXPECT_EQ(root[2].name, std::string(39, 'L'));
    std::vector<child> d = children_of(iso_lookup("DATA"));
    ASSERT_EQ(d.size(), 61u); // 60 files over two sectors and SUB
    for (int i = 0; i < 60; i++) {
        char n[32];
        std::snprintf(n, sizeof n, "F%02d.BIN", i);
        EXPECT_EQ(d[size_t(i)].name, n);
        EXPECT_EQ(d[size_t(i)].first, u32(100 + i));
    }
    EXPECT_EQ(d[60].name, "SUB");
    std::vector<child> sb = children_of(iso_lookup("DATA/SUB"));
    ASSERT_EQ(sb.size(), 47u);
    EXPECT_EQ(sb[0].name, "G00.BIN");
    EXPECT_EQ(sb[45].name, "Z");
    EXPECT_EQ(sb[46].name, "AFTER");
    EXPECT_EQ(iso_node_count(), 1u + 3 + 61 + 47);
}

TEST_F(DiscIsoMem, LookupForms) {
    mem_iso m = make_iso(40, 20, 2048);
    put_records(&m, 20, {dot(20), dotdot(20), record("DATA", 21, 2048, true)});
    put_records(&m, 21,
                {dot(21), dotdot(20), record("DATAFILE.BIN;1", 30, 3000, false),
                 record("EMPTYDIR", 22, 0, true)});
    ASSERT_EQ(iso_build_with(disc_fixture_iso_read, &m.bytes, u32(m.bytes.size() / 2048)), 1);
    const int file = iso_lookup("DATA/DATAFILE.BIN");
    ASSERT_GT(file, 0);
    struct row {
        const char *path;
        int want; // -1 none, 0 root, 1 the file, 2 DATA
    };
    const row rows[] = {
        {"DATA/DATAFILE.BIN;1", 1},
        {"/data\\datafile.bin", 1},
        {"DATA//DATAFILE.BIN.", 1},
        {"./DATA/../DATA/DataFile.Bin;7", 1},
        {"../../DATA/DATAFILE.BIN", 1},
        {"", 0},
        {"/", 0},
        {"..", 0},
        {"DATA/", 2},
        {"DATA/DATAFILE.BIN/X", -1},
        {"DATA/EMPTYDIR/X", -1},
        {"NOPE", -1},
        {"DATA/DATAFILE", -1},
    };
    const int data = iso_lookup("DATA");
    for (const row &r : rows) {
        int want = r.want == 1 ? file : r.want == 2 ? data : r.want;
        EXPECT_EQ(iso_lookup(r.path), want) << r.path;
    }
    EXPECT_EQ(iso_lookup(nullptr), -1);
    iso_free();
    EXPECT_EQ(iso_lookup(""), -1);
}

TEST_F(DiscIsoMem, BadVolumeDescriptor) {
    mem_iso m = make_iso(30, 20, 2048);
    m.bytes[16 * 2048 + 3] = 'X';
    testing::internal::CaptureStderr();
    EXPECT_EQ(iso_build_with(disc_fixture_iso_read, &m.bytes, u32(m.bytes.size() / 2048)), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("disc: no ISO 9660 volume descriptor"),
              std::string::npos);
    mem_iso small;
    small.bytes.assign(10 * 2048, 0); // no sector 16 at all
    testing::internal::CaptureStderr();
    EXPECT_EQ(iso_build_with(disc_fixture_iso_read, &small.bytes, u32(small.bytes.size() / 2048)),
              0);
    testing::internal::GetCapturedStderr();
    m = make_iso(30, 20, 2048);
    m.bytes[16 * 2048] = 2; // a supplementary descriptor is not a primary one
    testing::internal::CaptureStderr();
    EXPECT_EQ(iso_build_with(disc_fixture_iso_read, &m.bytes, u32(m.bytes.size() / 2048)), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(iso_node_count(), 0u);
}

// Past 131,072 nodes the build fails and leaves no tree. Two 4 MiB directories of minimal
// records hold more than that.
TEST_F(DiscIsoMem, TooManyNodesFailsTheBuild) {
    const u32 dir_bytes = 4194304, dir_secs = dir_bytes / 2048;
    mem_iso m = make_iso(21 + 2 * dir_secs, 20, 2048);
    put_records(&m, 20,
                {dot(20), dotdot(20), record("A", 21, dir_bytes, true),
                 record("B", 21 + dir_secs, dir_bytes, true)});
    for (u32 d = 0; d < 2; d++) {
        u32 ext = 21 + d * dir_secs;
        std::vector<u8> r = record("X", 9, 1, false); // 34 bytes
        for (u32 s = 0; s < dir_secs; s++)
            for (u32 k = 0; k + 34 <= 2048; k += 34)
                std::memcpy(&m.bytes[size_t(ext + s) * 2048 + k], r.data(), 34);
    }
    EXPECT_EQ(iso_build_with(disc_fixture_iso_read, &m.bytes, u32(m.bytes.size() / 2048)), 0);
    EXPECT_EQ(iso_node_count(), 0u);
}

// A reader that counts the sectors asked for, over an image in memory.
struct counted_iso {
    std::vector<u8> *bytes;
    u64 sectors_read;
};
u32 counted_read(void *user, u32 lba, u32 count, void *dst) {
    counted_iso *c = static_cast<counted_iso *>(user);
    c->sectors_read += count;
    return disc_fixture_iso_read(c->bytes, lba, count, dst);
}

// Root records that alternate between two directory extents: with extents declared far larger
// than the image, the build reads no more than the image holds and refuses it; with honest
// extents each is read once however often the records name it.
TEST_F(DiscIsoMem, RepeatedExtentsAreReadOnce) {
    struct row {
        u32 declared; // bytes each named extent claims
        int built;
        u64 max_read; // sectors
    };
    const row rows[] = {
        {4194304, 0, 40},     // 256 records of 4 MiB on a 40-sector image
        {2048, 1, 1 + 5 + 2}, // the descriptor, the root's sectors, the two extents
        {0, 1, 1 + 5},        // empty extents are not read at all
    };
    for (const row &r : rows) {
        mem_iso m = make_iso(40, 18, 5 * 2048);
        std::vector<std::vector<u8>> recs = {dot(18), dotdot(18)};
        for (int i = 0; i < 256; i++) {
            char n[16];
            std::snprintf(n, sizeof n, "D%03d", i);
            recs.push_back(record(n, u32(30 + i % 2), r.declared, true));
        }
        put_records(&m, 18, recs);
        put_records(&m, 30, {dot(30), dotdot(18), record("X.BIN;1", 35, 3, false)});
        put_records(&m, 31, {dot(31), dotdot(18)});
        counted_iso c = {&m.bytes, 0};
        std::string err = test_stderr_of(
            [&] { EXPECT_EQ(iso_build_with(counted_read, &c, 40), r.built) << r.declared; });
        EXPECT_LE(c.sectors_read, r.max_read) << r.declared;
        if (!r.built) {
            EXPECT_NE(err.find("disc: the file system is damaged"), std::string::npos) << err;
            EXPECT_EQ(iso_node_count(), 0u);
            continue;
        }
        ASSERT_EQ(children_of(0).size(), 256u);
        // Every directory naming extent 30 holds its file.
        int x = r.declared ? 1 : 0;
        EXPECT_EQ(iso_lookup("D000/X.BIN") >= 0, x == 1);
        EXPECT_EQ(iso_lookup("D254/X.BIN") >= 0, x == 1);
        EXPECT_EQ(children_of(iso_lookup("D255")).size(), 0u);
    }
}

// Directories are counted against the data track: one that fits is read, one past it refused.
TEST_F(DiscIsoMem, DirectoriesBoundedByTheTrack) {
    mem_iso m = make_iso(30, 20, 2048);
    put_records(&m, 20, {dot(20), dotdot(20), record("BIG", 21, 8 * 2048, true)});
    put_records(&m, 21, {dot(21), dotdot(20), record("F.BIN;1", 29, 1, false)});
    EXPECT_EQ(iso_build_with(disc_fixture_iso_read, &m.bytes, 30), 1);
    EXPECT_GT(iso_lookup("BIG/F.BIN"), 0);
    std::string err =
        test_stderr_of([&] { EXPECT_EQ(iso_build_with(disc_fixture_iso_read, &m.bytes, 8), 0); });
    EXPECT_NE(err.find("8 sectors of the data track"), std::string::npos) << err;
    EXPECT_EQ(iso_node_count(), 0u);
}

// ---- a disc made by mkdisc ------------------------------------------------------------------

// A source folder with deep paths, a directory of many entries and files of sizes around the
// sector size and across many hunks.
std::vector<disc_fixture_file> source_files() {
    std::vector<disc_fixture_file> f;
    u32 seed = 12345;
    auto bytes = [&](size_t n) {
        std::string s(n, 0);
        for (char &c : s) {
            seed = seed * 1103515245u + 12345u;
            c = char(seed >> 16);
        }
        return s;
    };
    f.push_back({"EMPTY.BIN", ""});
    f.push_back({"ONE.BIN", bytes(1)});
    f.push_back({"S2047.BIN", bytes(2047)});
    f.push_back({"S2048.BIN", bytes(2048)});
    f.push_back({"S2049.BIN", bytes(2049)});
    f.push_back({"DATA/BIG.BIN", bytes(700001)});
    f.push_back({"D1/D2/D3/D4/D5/D6/D7/D8/D9/D10/DEEP.TXT", "deep"});
    for (int i = 0; i < 300; i++) {
        char n[32];
        std::snprintf(n, sizeof n, "MANY/F%03d.BIN", i);
        f.push_back({n, bytes(size_t(i) * 7)});
    }
    return f;
}

class DiscIsoMkdisc : public ::testing::Test {
  protected:
    scratch_dir dir{"disc-iso"};
    std::string iso;
    void SetUp() override {
        if (!disc_fixture_have_tools()) GTEST_SKIP() << "genisoimage, sox or chdman missing";
        ASSERT_TRUE(disc_fixture_write_tree(dir / "src", source_files()));
        iso = dir / "data.iso";
        std::string err;
        std::string chd =
            disc_fixture_make(dir / "t.chd", dir / "src", {"--iso-opt=-D", "--iso-out", iso}, &err);
        ASSERT_FALSE(chd.empty()) << err;
        ASSERT_EQ(disc_open(chd.c_str()), 1);
    }
    void TearDown() override { disc_close(); }
};

struct listed {
    std::string name;
    u32 first, size;
    int is_dir;
    bool operator==(const listed &o) const {
        return name == o.name && first == o.first && size == o.size && is_dir == o.is_dir;
    }
};

std::vector<listed> list_of(const std::string &path) {
    std::vector<listed> out;
    auto fn = [](const char *name, u32 first, u32 size, int is_dir, void *user) {
        static_cast<std::vector<listed> *>(user)->push_back({name, first, size, is_dir});
    };
    EXPECT_EQ(disc_list_dir(path.c_str(), fn, &out), 1) << path;
    return out;
}

TEST_F(DiscIsoMkdisc, TreeAndContentsEqualTheSource) {
    const fs::path src = dir / "src";
    int files = 0, dirs = 0;
    for (auto it = fs::recursive_directory_iterator(src); it != fs::recursive_directory_iterator();
         ++it) {
        std::string rel = fs::relative(it->path(), src).generic_string();
        SCOPED_TRACE(rel);
        if (it->is_directory()) {
            dirs++;
            std::vector<std::string> want, got;
            for (auto &e : fs::directory_iterator(it->path()))
                want.push_back(e.path().filename().string() + (e.is_directory() ? "/" : ""));
            for (const listed &l : list_of(rel)) got.push_back(l.name + (l.is_dir ? "/" : ""));
            std::sort(want.begin(), want.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want);
            EXPECT_EQ(disc_read_file(rel.c_str(), nullptr), nullptr); // a directory is no file
            EXPECT_EQ(disc_file_size(rel.c_str()), -1);
            EXPECT_EQ(disc_file_exists(rel.c_str()), 0);
            u32 first = 0, size = 0;
            EXPECT_EQ(disc_file_location(rel.c_str(), &first, &size), 1);
            EXPECT_GT(size, 0u);
            continue;
        }
        files++;
        std::string want = read_text_file(it->path().string());
        u32 len = 0xDEAD;
        u8 *got = disc_read_file(rel.c_str(), &len);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(len, want.size());
        EXPECT_TRUE(std::string(reinterpret_cast<char *>(got), len) == want);
        std::free(got);
        EXPECT_EQ(disc_file_size(rel.c_str()), s64(want.size()));
        EXPECT_EQ(disc_file_exists(rel.c_str()), 1);
    }
    EXPECT_EQ(files, 307);
    EXPECT_EQ(dirs, 12);
    // The root lists too, and a file or a missing path does not.
    EXPECT_EQ(list_of("").size(), 8u);
    EXPECT_EQ(disc_list_dir(
                  "ONE.BIN", [](const char *, u32, u32, int, void *) {}, nullptr),
              0);
    EXPECT_EQ(disc_list_dir(
                  "NOPE", [](const char *, u32, u32, int, void *) {}, nullptr),
              0);
}

// isoinfo's listing of the same ISO image is the reference for every directory's records.
TEST_F(DiscIsoMkdisc, ListingMatchesIsoinfo) {
    std::string out;
    int status = disc_fixture_exec("isoinfo", {"-l", "-i", iso}, &out);
    if (status == -1) GTEST_SKIP() << "isoinfo missing";
    ASSERT_EQ(status, 0) << out;
    std::map<std::string, std::vector<listed>> want;
    std::string cur;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Directory listing of /", 0) == 0) {
            cur = line.substr(22);
            if (!cur.empty() && cur.back() == '/') cur.pop_back();
            want[cur];
            continue;
        }
        size_t lb = line.find('['), rb = line.find(']');
        if (line.size() < 10 || lb == std::string::npos || rb == std::string::npos) continue;
        std::istringstream f(line);
        std::string perm, a, b, c, size;
        f >> perm >> a >> b >> c >> size;
        std::istringstream ext(line.substr(lb + 1, rb - lb - 1));
        u32 extent = 0;
        ext >> extent;
        std::string name = line.substr(rb + 1);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (name == "." || name == "..") continue;
        name = name.substr(0, name.find(';'));
        want[cur].push_back({name, extent, u32(std::stoul(size)), perm[0] == 'd'});
    }
    ASSERT_EQ(want.size(), 13u); // the root and 12 directories
    for (const auto &[path, entries] : want) {
        SCOPED_TRACE(path);
        EXPECT_EQ(list_of(path), entries);
        for (const listed &e : entries) {
            u32 first = 0, size = 0;
            std::string p = path.empty() ? e.name : path + "/" + e.name;
            ASSERT_EQ(disc_file_location(p.c_str(), &first, &size), 1) << p;
            EXPECT_EQ(first, e.first);
            EXPECT_EQ(size, e.size);
        }
    }
}

} // namespace
