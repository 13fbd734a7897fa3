// Dispatch of the special stage's calls up to the runner through the one table that start-up
// fills.
#include "special/special.h"

#include "host/log.h"

#include <cstring>
#include <type_traits>

// Constant-initialised: every call null until the runner installs its answers.
ss_up_call_table g_ss_up_calls;

namespace {

// Answers set by tests, by call.
bool s_forced[SS_UP_CALL_COUNT];
int s_answer[SS_UP_CALL_COUNT];

const char *const k_names[SS_UP_CALL_COUNT] = {
#define SS_UP_CALL(ret, name, params, args) #name,
#include "special/ss_up_calls.inc"
#undef SS_UP_CALL
};

template <typename R>
R answer_of(u32 id) {
    if constexpr (!std::is_void_v<R>) return static_cast<R>(s_answer[id]);
}

template <typename R>
R not_installed(u32 id) {
    v3d_warn_once("ss_up_uninstalled",
                  "special stage: %s was called before the runner's answers were installed "
                  "(answered 0)",
                  k_names[id]);
    if constexpr (!std::is_void_v<R>) return R{};
}

} // namespace

#define SS_UP_CALL(ret, name, params, args)                                                        \
    ret name params {                                                                              \
        if (s_forced[SS_UP_CALL_##name]) return answer_of<ret>(SS_UP_CALL_##name);                 \
        if (!g_ss_up_calls.name) return not_installed<ret>(SS_UP_CALL_##name);                     \
        return g_ss_up_calls.name args;                                                            \
    }
#include "special/ss_up_calls.inc"
#undef SS_UP_CALL

const char *ss_up_call_name(u32 id) {
    return id < SS_UP_CALL_COUNT ? k_names[id] : nullptr;
}

int ss_up_call_installed(u32 id) {
    switch (id) {
#define SS_UP_CALL(ret, name, params, args)                                                        \
    case SS_UP_CALL_##name:                                                                        \
        return g_ss_up_calls.name != nullptr;
#include "special/ss_up_calls.inc"
#undef SS_UP_CALL
    default: return 0;
    }
}

int ss_up_calls_set_answer_for_test(const char *name, int answer) {
    for (u32 i = 0; i < SS_UP_CALL_COUNT; i++) {
        if (name && std::strcmp(k_names[i], name) == 0) {
            s_forced[i] = true;
            s_answer[i] = answer;
            return 1;
        }
    }
    return 0;
}

void ss_up_calls_reset_for_test(void) {
    std::memset(s_forced, 0, sizeof s_forced);
    std::memset(s_answer, 0, sizeof s_answer);
    std::memset(&g_ss_up_calls, 0, sizeof g_ss_up_calls);
}
