// Calls by console address: the game's table, run-time additions, the stubs and their warnings.
#include "host/xlat.h"

#include "game/program/xlat_table.h"
#include "host/log.h"

#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Xlat : public ::testing::Test {
  protected:
    void SetUp() override {
        xlat_reset_for_test();
        xlat_install_game_table();
        v3d_warn_reset();
    }
    void TearDown() override { xlat_reset_for_test(); }
};

// A console address that nothing stands for: the stub handed out for it.
xlat_host_fn unknown_stub() {
    return xlat_fn(0x06000004);
}

int s_calls[4];
void host_a() {
    s_calls[0]++;
}
void host_b() {
    s_calls[1]++;
}
void host_c() {
    s_calls[2]++;
}

TEST_F(Xlat, GameTableIsCompleteSortedAndEveryEntryIsFound) {
    ASSERT_EQ(g_xlat_game_table_count, 574u);
    EXPECT_EQ(g_xlat_game_table[0].addr, 0x0601000Au);
    EXPECT_EQ(g_xlat_game_table[573].addr, 0x060823B4u);
    const xlat_host_fn unknown = unknown_stub();
    for (u32 i = 0; i < g_xlat_game_table_count; i++) {
        const xlat_entry &e = g_xlat_game_table[i];
        SCOPED_TRACE(i);
        if (i > 0) {
            ASSERT_LT(g_xlat_game_table[i - 1].addr, e.addr);
        }
        ASSERT_NE(e.fn, nullptr);
        ASSERT_NE(e.fn, unknown);
        // Found by bisection under both the plain and the 0x2xxxxxxx alias, and the reverse
        // look-up names the entry (so no two entries share a function either).
        EXPECT_EQ(xlat_fn(e.addr), e.fn);
        EXPECT_EQ(xlat_fn(e.addr | 0x20000000u), e.fn);
        EXPECT_EQ(xlat_fn_addr(e.fn), e.addr);
        // Just past an entry, short of the next one, nothing stands.
        if (i + 1 < g_xlat_game_table_count && e.addr + 2 < g_xlat_game_table[i + 1].addr) {
            EXPECT_EQ(xlat_fn(e.addr + 2), unknown);
        }
    }
    EXPECT_EQ(xlat_fn(0x06010008), unknown);
    EXPECT_EQ(xlat_fn(0x060823B6), unknown);
    EXPECT_EQ(xlat_fn(0xFFFFFFFF), unknown);
}

TEST_F(Xlat, UnknownAddressWarnsOncePerAddress) {
    std::string out = test_stderr_of([] {
        xlat_host_fn f = xlat_fn(0x06000100);
        f();
        f();
        xlat_fn(0x26000100)(); // the alias is the same address
    });
    EXPECT_EQ(out, "warning: call to Korvix address 0x06000100, which nothing in the port stands "
                   "for (ignored)\n");
    out = test_stderr_of([] {
        xlat_fn(0x06000104)();
        xlat_fn(0x06000100)();
    });
    EXPECT_EQ(out, "warning: call to Korvix address 0x06000104, which nothing in the port stands "
                   "for (ignored)\n");
}

TEST_F(Xlat, StandInWarnsOnceWithItsName) {
    // 0x06037B90 is G_Weather_UpdateDropsUnused, not built.
    xlat_host_fn f = xlat_fn(0x06037B90);
    std::string out = test_stderr_of([f] {
        f();
        f();
    });
    EXPECT_EQ(out, "warning: game: G_Weather_UpdateDropsUnused is not built yet (call ignored)\n");
    // A second lookup of the same routine finds the same stand-in, already warned.
    out = test_stderr_of([] { xlat_fn(0x06037B90)(); });
    EXPECT_EQ(out, "");
}

TEST_F(Xlat, AdditionsComeAfterTheTableAndARegistrationReplacesItsAddress) {
    const xlat_host_fn unknown = unknown_stub();
    EXPECT_EQ(xlat_fn(0x06000F00), unknown);
    xlat_register_fn(0x06000F00, host_a);
    xlat_register_fn(0x26000F04, host_b); // registered under its alias
    xlat_register_fn(0x06000F00, host_c); // the same address again: the new one replaces it
    std::string out = test_stderr_of([] { xlat_register_fn(0x0601000A, host_c); });
    EXPECT_EQ(out, "warning: xlat: 0x0601000A is a routine of the game's own table; the "
                   "registration is ignored\n");
    EXPECT_EQ(xlat_fn(0x06000F00), host_c);
    EXPECT_EQ(xlat_fn(0x06000F04), host_b);
    EXPECT_EQ(xlat_fn(0x0601000A), g_xlat_game_table[0].fn);

    // The reverse look-up: the table before the additions; a replaced function is gone.
    EXPECT_EQ(xlat_fn_addr(host_a), 0u);
    EXPECT_EQ(xlat_fn_addr(host_b), 0x06000F04u);
    EXPECT_EQ(xlat_fn_addr(host_c), 0x06000F00u);
    xlat_register_fn(0x06000F08, g_xlat_game_table[5].fn);
    EXPECT_EQ(xlat_fn_addr(g_xlat_game_table[5].fn), g_xlat_game_table[5].addr);
    EXPECT_EQ(xlat_fn_addr(unknown), 0u);

    s_calls[2] = 0;
    xlat_fn(0x06000F00)();
    EXPECT_EQ(s_calls[2], 1);
}

TEST_F(Xlat, RegistrationsAtFewAddressesKeepOneEntryEachAndTheLastWins) {
    const xlat_host_fn fns[3] = {host_a, host_b, host_c};
    for (u32 k = 0; k < 200; k++) xlat_register_fn(0x06001000 + 4 * (k % 20), fns[k % 3]);
    for (u32 a = 0; a < 20; a++) {
        // The last registration at address a was k = 180 + a.
        EXPECT_EQ(xlat_fn(0x06001000 + 4 * a), fns[(180 + a) % 3]) << a;
    }
    // 20 entries are held: the rest of the room is still free.
    for (u32 k = 20; k < XLAT_EXTRA_MAX; k++) xlat_register_fn(0x06002000 + 4 * k, host_a);
    EXPECT_EQ(xlat_fn(0x06002000 + 4 * (XLAT_EXTRA_MAX - 1)), host_a);
    // Replacing still works when the table is full.
    xlat_register_fn(0x06001000, host_b);
    EXPECT_EQ(xlat_fn(0x06001000), host_b);
}

TEST_F(Xlat, FullAdditionsTableIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            for (u32 k = 0; k <= XLAT_EXTRA_MAX; k++) xlat_register_fn(0x06001000 + 4 * k, host_a);
        },
        testing::ExitedWithCode(1), "more than 64 run-time routines registered \\(0x06001100\\)");
}

TEST_F(Xlat, UnknownAddressWarningNamesTheAddressLookedUp) {
    // Two lookups, then a call of the first stub: the warnings name each address once, in the
    // order of the lookups, and calling a stub adds nothing.
    std::string out = test_stderr_of([] {
        xlat_host_fn first = xlat_fn(0x06000200);
        xlat_host_fn second = xlat_fn(0x06000204);
        first();
        second();
        first();
    });
    EXPECT_EQ(out, "warning: call to Korvix address 0x06000200, which nothing in the port stands "
                   "for (ignored)\n"
                   "warning: call to Korvix address 0x06000204, which nothing in the port stands "
                   "for (ignored)\n");
}

TEST_F(Xlat, NullAdditionIsRefused) {
    xlat_register_fn(0x06000F00, nullptr);
    EXPECT_EQ(xlat_fn(0x06000F00), unknown_stub());
}

TEST_F(Xlat, OutOfOrderTableIsFatal) {
    static const xlat_entry bad[] = {{0x06002000, host_a, nullptr}, {0x06001000, host_b, nullptr}};
    EXPECT_EXIT(xlat_set_table(bad, 2), testing::ExitedWithCode(1), "out of order at entry 1");
    static const xlat_entry twice[] = {{0x06001000, host_a, nullptr},
                                       {0x06001000, host_b, nullptr}};
    EXPECT_EXIT(xlat_set_table(twice, 2), testing::ExitedWithCode(1), "out of order");
}

// A small list built with the same macros as the game's table, one entry of each kind: a real
// routine that takes arguments and returns a value sits beside a stand-in.
u32 s_real_arg;
u32 test_real_routine(u32 a, u32 b) {
    s_real_arg = a + b;
    return 7;
}

namespace flip {
#define XLAT_STANDIN XLAT_STANDIN_FN
#define XLAT_REAL    XLAT_REAL_FN
#define TEST_LIST                                                                                  \
    XLAT_STANDIN(0x06001000, G_Test_NotYet)                                                        \
    XLAT_REAL(0x06001004, test_real_routine)
TEST_LIST
#undef XLAT_STANDIN
#undef XLAT_REAL
#define XLAT_STANDIN XLAT_STANDIN_ENTRY
#define XLAT_REAL    XLAT_REAL_ENTRY
const xlat_entry table[] = {TEST_LIST};
#undef XLAT_STANDIN
#undef XLAT_REAL
#undef TEST_LIST
} // namespace flip

TEST_F(Xlat, RealEntryHoldsTheRoutineItselfAndStandInStaysHarmless) {
    xlat_set_table(flip::table, 2);
    typedef u32 (*two_args_fn)(u32, u32);
    two_args_fn real = reinterpret_cast<two_args_fn>(xlat_fn(0x06001004));
    EXPECT_EQ(real, &test_real_routine);
    EXPECT_EQ(real(40, 2), 7u);
    EXPECT_EQ(s_real_arg, 42u);
    EXPECT_EQ(xlat_fn_addr(reinterpret_cast<xlat_host_fn>(&test_real_routine)), 0x06001004u);

    std::string out = test_stderr_of([] { xlat_fn(0x06001000)(); });
    EXPECT_EQ(out, "warning: game: G_Test_NotYet is not built yet (call ignored)\n");
}

// Routines of several signatures for the typed calls.
u32 s_seen[3];
u32 typed_sum(u32 a, s32 b) {
    s_seen[0] = a;
    s_seen[1] = static_cast<u32>(b);
    return a + static_cast<u32>(b);
}
void typed_store(u32 a) {
    s_seen[2] = a;
}
s32 typed_none(void) {
    return -5;
}

TEST_F(Xlat, TypedCallReachesARoutineOnlyThroughItsOwnSignature) {
    xlat_register(0x06003000, typed_sum);
    xlat_register(0x06003004, typed_store);
    xlat_register(0x06003008, typed_none);
    EXPECT_EQ(xlat_call<u32>(0x06003000, u32(40), s32(2)), 42u);
    EXPECT_EQ(s_seen[0], 40u);
    EXPECT_EQ(s_seen[1], 2u);
    EXPECT_EQ((xlat_call<u32, u32, s32>(0x26003000, 7, -1)), 6u); // explicit types, the alias
    xlat_call(0x06003004, u32(9));
    EXPECT_EQ(s_seen[2], 9u);
    EXPECT_EQ(xlat_call<s32>(0x06003008), -5);

    // The wrong signature is not called: one warning per address, a zero result.
    s_seen[0] = 0;
    std::string out = test_stderr_of([] {
        EXPECT_EQ(xlat_call<u32>(0x06003000, 1, 2), 0u); // int, int: not the routine's types
        EXPECT_EQ(xlat_call<u32>(0x06003000, u32(1)), 0u);
        xlat_call(0x06003008); // a void result where the routine gives s32
    });
    EXPECT_EQ(s_seen[0], 0u);
    EXPECT_EQ(out, "warning: xlat: the routine at 0x06003000 was called with arguments or a "
                   "result it does not have (ignored)\n"
                   "warning: xlat: the routine at 0x06003008 was called with arguments or a "
                   "result it does not have (ignored)\n");
}

TEST_F(Xlat, TypedCallOfAStandInOrAnUnknownAddressWarnsOnceAndGivesZero) {
    std::string out = test_stderr_of([] {
        // 0x06037B90 is G_Weather_UpdateDropsUnused, a stand-in of the game's table.
        EXPECT_EQ(xlat_call<u32>(0x06037B90, u32(0x06000000), u32(0x06000100)), 0u);
        EXPECT_EQ(xlat_call<s32>(0x06037B90), 0);
        EXPECT_EQ(xlat_call<u32>(0x06000300, u32(1)), 0u);
        EXPECT_EQ(xlat_call<u32>(0x06000300, u32(1)), 0u);
    });
    EXPECT_EQ(out, "warning: game: G_Weather_UpdateDropsUnused is not built yet (call ignored)\n"
                   "warning: call to Korvix address 0x06000300, which nothing in the port stands "
                   "for (ignored)\n");
}

TEST_F(Xlat, TypedCallOfAVoidRoutineCallsItWithoutArguments) {
    // System vectors and routines that work through the register cells take nothing; the
    // arguments the console left in registers are not passed.
    xlat_register_fn(0x06000F04, host_a);
    s_calls[0] = 0;
    std::string out = test_stderr_of([] {
        EXPECT_EQ(xlat_call<u32>(0x06000F04, u32(5), u32(6)), 0u);
        xlat_call(0x06000F04);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(s_calls[0], 2);
}

TEST_F(Xlat, GameTableEntriesCarryTheirSignatures) {
    // A real entry carries its routine's tag, a stand-in the stand-in tag.
    const xlat_entry *alt = xlat_lookup(0x0601000A);
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(alt->sig, xlat_sig<void()>());
    const xlat_entry *standin_entry = xlat_lookup(0x06037B90); // G_Weather_UpdateDropsUnused
    ASSERT_NE(standin_entry, nullptr);
    EXPECT_EQ(standin_entry->sig, xlat_sig_standin());
    for (u32 i = 0; i < g_xlat_game_table_count; i++)
        EXPECT_NE(g_xlat_game_table[i].sig, nullptr) << i;
}

} // namespace
