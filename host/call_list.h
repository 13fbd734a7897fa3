// One declarative list of calls across a layer boundary, made into its pieces. Each boundary's
// list is a file of lines, one call a line; this header is included with a few parameters
// defined and expands the list into what the boundary needs, so a boundary is only its lines
// plus a few lines that name them. Two forms:
//
// Calls up (a lower layer calling a higher one that fills the table once at start-up): the
// lines are CALL_UP(ret, name, params, args). The header form declares one ordinary function
// per line and
//   struct <stem>_table              one pointer per call, null until installed;
//   g_<stem>s                        the table;
//   enum <stem>_id : ID(name)..., ID(COUNT)   the calls by number, in list order;
//   <stem>_name(id)                  the call's name; null for an id past the list;
//   <stem>_installed(id)             1 when the table has a function for call id;
//   <stem>_ready(id)                 1 when call id will answer: installed, or set by a test;
//   <stem>s_set_answer_for_test(name, answer)   from now on the call named name answers
//                                    answer whatever the table holds (a call without a
//                                    result does nothing, one answering a pointer answers
//                                    null); 0 when no call has that name;
//   <stem>s_reset_for_test()         forgets the answers and empties the table.
// The definition form (one source file of the boundary) makes the function of each line: a set
// answer first, else the table's function, else 0 (null, nothing) with one warning for the
// whole list, so a test of the lower layer alone runs and says once what is missing.
//
// Calls down that tests may change (a layer calling the layers below it through a table): the
// lines are CALL_DOWN(ret, name, params). The header form declares struct <table>, one pointer
// per line, and <table>_for_test() (the table, to change); the definition form makes the table
// (CALL_LIST_VAR, file-static) starting at the real functions, <table>_for_test() and the
// file-static <table>_restore(real), which puts the real functions back (real: 1) or empties
// the table (real: 0).
//
// Parameters, defined before each inclusion and undefined by it:
//   CALL_LIST_FILE        the list's path, as a string
//   CALL_LIST_STEM        calls up: the stem of the names (port_call)
//   CALL_LIST_ID(name)    calls up: the id of a call (PORT_CALL_##name)
//   CALL_LIST_TABLE       calls down: the table's type (runner_calls)
//   CALL_LIST_DEFINE      with it, the definition form; else the header form
//   CALL_LIST_WARN_KEY, CALL_LIST_WARNING   calls up, definition form: the warn-once key and
//                         the warning's text, with %s for the call's name
//   CALL_LIST_VAR         calls down, definition form: the table's variable
// A list whose lines use their own macro names (so that installers can pick lines) maps them
// around the inclusion: #define PORT_HOOK CALL_UP ... #undef PORT_HOOK.
//
// No include guard: each inclusion expands one list.

#include "host/log.h"
#include "host/types.h"

#include <cstring>
#include <type_traits>

#define CALL_LIST_CAT_(a, b)    a##b
#define CALL_LIST_CAT(a, b)     CALL_LIST_CAT_(a, b)
#define CALL_LIST_CAT3(a, b, c) CALL_LIST_CAT(CALL_LIST_CAT(a, b), c)

#if defined(CALL_LIST_STEM)

#define CALL_LIST_T_     CALL_LIST_CAT(CALL_LIST_STEM, _table)
#define CALL_LIST_G_     CALL_LIST_CAT3(g_, CALL_LIST_STEM, s)
#define CALL_LIST_NS_    CALL_LIST_CAT(call_list_, CALL_LIST_STEM)
#define CALL_LIST_COUNT_ CALL_LIST_ID(COUNT)

#if !defined(CALL_LIST_DEFINE)

#define CALL_UP(ret, name, params, args) ret name params;
#include CALL_LIST_FILE
#undef CALL_UP

struct CALL_LIST_T_ {
#define CALL_UP(ret, name, params, args) ret(*name) params;
#include CALL_LIST_FILE
#undef CALL_UP
};
extern CALL_LIST_T_ CALL_LIST_G_;

enum CALL_LIST_CAT(CALL_LIST_STEM, _id) : u32 {
#define CALL_UP(ret, name, params, args) CALL_LIST_ID(name),
#include CALL_LIST_FILE
#undef CALL_UP
    CALL_LIST_COUNT_
};

const char *CALL_LIST_CAT(CALL_LIST_STEM, _name)(u32 id);
int CALL_LIST_CAT(CALL_LIST_STEM, _installed)(u32 id);
int CALL_LIST_CAT(CALL_LIST_STEM, _ready)(u32 id);
int CALL_LIST_CAT(CALL_LIST_STEM, s_set_answer_for_test)(const char *name, int answer);
void CALL_LIST_CAT(CALL_LIST_STEM, s_reset_for_test)(void);

#else // the definition form of calls up

// Constant-initialised: every call null until the layer above installs its answers.
CALL_LIST_T_ CALL_LIST_G_;

namespace {
namespace CALL_LIST_NS_ {

// Answers set by tests, by call.
bool s_forced[CALL_LIST_COUNT_];
int s_answer[CALL_LIST_COUNT_];

const char *const k_names[CALL_LIST_COUNT_] = {
#define CALL_UP(ret, name, params, args) #name,
#include CALL_LIST_FILE
#undef CALL_UP
};

template <typename R>
R answer_of(u32 id) {
    if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else if constexpr (!std::is_void_v<R>)
        return static_cast<R>(s_answer[id]);
}

template <typename R>
R not_installed(u32 id) {
    v3d_warn_once(CALL_LIST_WARN_KEY, CALL_LIST_WARNING, k_names[id]);
    if constexpr (!std::is_void_v<R>) return R{};
}

} // namespace CALL_LIST_NS_
} // namespace

#define CALL_UP(ret, name, params, args)                                                           \
    ret name params {                                                                              \
        if (CALL_LIST_NS_::s_forced[CALL_LIST_ID(name)])                                           \
            return CALL_LIST_NS_::answer_of<ret>(CALL_LIST_ID(name));                              \
        if (!CALL_LIST_G_.name) return CALL_LIST_NS_::not_installed<ret>(CALL_LIST_ID(name));      \
        return CALL_LIST_G_.name args;                                                             \
    }
#include CALL_LIST_FILE
#undef CALL_UP

const char *CALL_LIST_CAT(CALL_LIST_STEM, _name)(u32 id) {
    return id < CALL_LIST_COUNT_ ? CALL_LIST_NS_::k_names[id] : nullptr;
}

int CALL_LIST_CAT(CALL_LIST_STEM, _installed)(u32 id) {
    switch (id) {
#define CALL_UP(ret, name, params, args)                                                           \
    case CALL_LIST_ID(name):                                                                       \
        return CALL_LIST_G_.name != nullptr;
#include CALL_LIST_FILE
#undef CALL_UP
    default: return 0;
    }
}

int CALL_LIST_CAT(CALL_LIST_STEM, _ready)(u32 id) {
    return id < CALL_LIST_COUNT_ &&
           (CALL_LIST_NS_::s_forced[id] || CALL_LIST_CAT(CALL_LIST_STEM, _installed)(id));
}

int CALL_LIST_CAT(CALL_LIST_STEM, s_set_answer_for_test)(const char *name, int answer) {
    for (u32 i = 0; i < CALL_LIST_COUNT_; i++) {
        if (name && std::strcmp(CALL_LIST_NS_::k_names[i], name) == 0) {
            CALL_LIST_NS_::s_forced[i] = true;
            CALL_LIST_NS_::s_answer[i] = answer;
            return 1;
        }
    }
    return 0;
}

void CALL_LIST_CAT(CALL_LIST_STEM, s_reset_for_test)(void) {
    std::memset(CALL_LIST_NS_::s_forced, 0, sizeof CALL_LIST_NS_::s_forced);
    std::memset(CALL_LIST_NS_::s_answer, 0, sizeof CALL_LIST_NS_::s_answer);
    std::memset(&CALL_LIST_G_, 0, sizeof CALL_LIST_G_);
}

#endif

#undef CALL_LIST_T_
#undef CALL_LIST_G_
#undef CALL_LIST_NS_
#undef CALL_LIST_COUNT_

#elif defined(CALL_LIST_TABLE)

#if !defined(CALL_LIST_DEFINE)

struct CALL_LIST_TABLE {
#define CALL_DOWN(ret, name, params) ret(*name) params;
#include CALL_LIST_FILE
#undef CALL_DOWN
};
CALL_LIST_TABLE *CALL_LIST_CAT(CALL_LIST_TABLE, _for_test)(void);

#else // the definition form of calls down

namespace {

constexpr CALL_LIST_TABLE CALL_LIST_CAT(k_real_, CALL_LIST_TABLE) = {
#define CALL_DOWN(ret, name, params) name,
#include CALL_LIST_FILE
#undef CALL_DOWN
};
constinit CALL_LIST_TABLE CALL_LIST_VAR = CALL_LIST_CAT(k_real_, CALL_LIST_TABLE);

[[maybe_unused]] void CALL_LIST_CAT(CALL_LIST_TABLE, _restore)(int real) {
    if (real)
        CALL_LIST_VAR = CALL_LIST_CAT(k_real_, CALL_LIST_TABLE);
    else
        std::memset(&CALL_LIST_VAR, 0, sizeof CALL_LIST_VAR);
}

} // namespace

CALL_LIST_TABLE *CALL_LIST_CAT(CALL_LIST_TABLE, _for_test)(void) {
    return &CALL_LIST_VAR;
}

#endif

#else
#error "host/call_list.h: define CALL_LIST_STEM (calls up) or CALL_LIST_TABLE (calls down)"
#endif

#undef CALL_LIST_FILE
#undef CALL_LIST_STEM
#undef CALL_LIST_ID
#undef CALL_LIST_TABLE
#undef CALL_LIST_DEFINE
#undef CALL_LIST_WARN_KEY
#undef CALL_LIST_WARNING
#undef CALL_LIST_VAR
#undef CALL_LIST_CAT3
#undef CALL_LIST_CAT
#undef CALL_LIST_CAT_
