// The test programs' main: GoogleTest's run, with two additions for programs that hold the
// tests of many source files.
//   --bv_sources=LIST  runs only the tests defined in the listed sources (comma-separated,
//                      "disc/disc_bad" for tests/disc/disc_bad_test.cpp), as far as
//                      --gtest_filter lets them; a listed source without tests here fails the
//                      run, so a stale list is seen.
//   --bv_list_tests    prints every test, disabled ones too, as one line
//                      "bv-test<TAB>source<TAB>filter name<TAB>CTest name" and runs nothing
//                      (tests/discover.cmake registers the tests from it).
// A run whose tests were all skipped, none failed, ends with the line "bv-tests: every test
// skipped".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// "disc/disc_bad" for a test defined in .../tests/disc/disc_bad_test.cpp; the file name as
// given when it lies elsewhere.
std::string source_of(const testing::TestInfo &t) {
    std::string f = t.file() ? t.file() : "";
    for (char &c : f)
        if (c == '\\') c = '/';
    const size_t at = f.rfind("/tests/");
    if (at != std::string::npos)
        f = f.substr(at + 7);
    else if (f.rfind("tests/", 0) == 0)
        f = f.substr(6);
    const std::string tail = "_test.cpp";
    if (f.size() > tail.size() && f.compare(f.size() - tail.size(), tail.size(), tail) == 0)
        f.resize(f.size() - tail.size());
    return f;
}

// A parameter as GoogleTest's listing prints it: on one line, cut after 250 characters.
std::string one_line(const char *s) {
    std::string out;
    for (int i = 0; *s; s++) {
        if (i >= 250) {
            out += "...";
            break;
        }
        if (*s == '\n') {
            out += "\\n";
            i += 2;
        } else {
            out += *s;
            i++;
        }
    }
    return out;
}

std::string without_disabled(const std::string &s) {
    return s.rfind("DISABLED_", 0) == 0 ? s.substr(9) : s;
}

// The name CTest knows the test by, as CMake's GoogleTest discovery forms it: a value
// parameter replaces the instance number (a name the suite gave its instance stays), a type
// parameter follows the test in <>, the DISABLED_ prefixes are dropped.
std::string ctest_name(const testing::TestInfo &t) {
    std::string suite = t.test_suite_name();
    std::string test = t.name();
    const size_t slash = test.rfind('/');
    if (t.value_param() && slash != std::string::npos && slash + 1 < test.size() &&
        test.find_first_not_of("0123456789", slash + 1) == std::string::npos)
        test = test.substr(0, slash + 1) + one_line(t.value_param());
    test = without_disabled(test);
    if (t.type_param())
        return without_disabled(suite.substr(0, suite.find('/'))) + "." + test + "<" +
               one_line(t.type_param()) + ">";
    return without_disabled(suite) + "." + test;
}

// GoogleTest's pattern match: '*' any text, '?' any one character.
bool glob(const char *p, const char *s) {
    if (!*p) return !*s;
    if (*p == '*') return glob(p + 1, s) || (*s && glob(p, s + 1));
    return *s && (*p == '?' || *p == *s) && glob(p + 1, s + 1);
}

bool any_glob(const std::vector<std::string> &patterns, const std::string &name) {
    for (const std::string &p : patterns)
        if (glob(p.c_str(), name.c_str())) return true;
    return false;
}

std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t to = s.find(sep, from);
        std::string part = s.substr(from, to == std::string::npos ? std::string::npos : to - from);
        if (!part.empty()) out.push_back(part);
        if (to == std::string::npos) return out;
        from = to + 1;
    }
}

template <class F>
void each_test(F f) {
    const testing::UnitTest &u = *testing::UnitTest::GetInstance();
    for (int i = 0; i < u.total_test_suite_count(); i++) {
        const testing::TestSuite &s = *u.GetTestSuite(i);
        for (int j = 0; j < s.total_test_count(); j++) f(*s.GetTestInfo(j));
    }
}

// Narrows --gtest_filter to the tests of the given sources; 0 when a source has none here.
int select_sources(const std::string &list) {
    const std::vector<std::string> names = split(list, ',');
    const std::set<std::string> wanted(names.begin(), names.end());
    const std::string filter = GTEST_FLAG_GET(filter);
    const size_t dash = filter.find('-');
    std::vector<std::string> pos = split(filter.substr(0, dash), ':');
    const std::vector<std::string> neg = dash == std::string::npos
                                             ? std::vector<std::string>()
                                             : split(filter.substr(dash + 1), ':');
    if (pos.empty()) pos.push_back("*");
    std::set<std::string> seen;
    std::string chosen;
    each_test([&](const testing::TestInfo &t) {
        const std::string src = source_of(t);
        if (!wanted.count(src)) return;
        seen.insert(src);
        const std::string name = std::string(t.test_suite_name()) + "." + t.name();
        if (!any_glob(pos, name) || any_glob(neg, name)) return;
        chosen += (chosen.empty() ? "" : ":") + name;
    });
    int ok = 1;
    for (const std::string &src : wanted)
        if (!seen.count(src)) {
            std::fprintf(stderr, "tests: no tests of %s in this program\n", src.c_str());
            ok = 0;
        }
    // An empty choice must run nothing, not everything.
    GTEST_FLAG_SET(filter, chosen.empty() ? std::string("-*") : chosen);
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    std::string sources;
    bool list = false;
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "--bv_sources=", 13) == 0)
            sources = argv[i] + 13;
        else if (std::strcmp(argv[i], "--bv_list_tests") == 0)
            list = true;
    }
    if (list) {
        each_test([](const testing::TestInfo &t) {
            std::printf("bv-test\t%s\t%s.%s\t%s\n", source_of(t).c_str(), t.test_suite_name(),
                        t.name(), ctest_name(t).c_str());
        });
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (!sources.empty() && !select_sources(sources)) return 1;
    const int rc = RUN_ALL_TESTS();
    // A source's tests run as one CTest test, which counts as skipped by this line only.
    const testing::UnitTest &u = *testing::UnitTest::GetInstance();
    if (rc == 0 && u.failed_test_count() == 0 && u.successful_test_count() == 0 &&
        u.skipped_test_count() > 0)
        std::printf("bv-tests: every test skipped\n");
    return rc;
}
