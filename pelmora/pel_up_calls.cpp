// Dispatch of the older look's calls up to the port through the one table that start-up fills.
#include "pelmora/pel_up_calls.h"

#include "host/log.h"

#include <cstring>
#include <type_traits>

// Constant-initialised: every call null until the port installs its answers.
pel_up_call_table g_pel_up_calls;

namespace {

// Answers set by tests, by call.
bool s_forced[PEL_UP_CALL_COUNT];
int s_answer[PEL_UP_CALL_COUNT];

const char *const k_names[PEL_UP_CALL_COUNT] = {
#define PEL_UP_CALL(ret, name, params, args) #name,
#include "pelmora/pel_up_calls.inc"
#undef PEL_UP_CALL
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
    v3d_warn_once("pelmora:uninstalled",
                  "pelmora: %s was called before the port's answers were installed (answered 0)",
                  k_names[id]);
    if constexpr (!std::is_void_v<R>) return R{};
}

} // namespace

#define PEL_UP_CALL(ret, name, params, args)                                                       \
    ret name params {                                                                              \
        if (s_forced[PEL_UP_CALL_##name]) return answer_of<ret>(PEL_UP_CALL_##name);               \
        if (!g_pel_up_calls.name) return not_installed<ret>(PEL_UP_CALL_##name);                   \
        return g_pel_up_calls.name args;                                                           \
    }
#include "pelmora/pel_up_calls.inc"
#undef PEL_UP_CALL

const char *pel_up_call_name(u32 id) {
    return id < PEL_UP_CALL_COUNT ? k_names[id] : nullptr;
}

int pel_up_call_installed(u32 id) {
    switch (id) {
#define PEL_UP_CALL(ret, name, params, args)                                                       \
    case PEL_UP_CALL_##name:                                                                       \
        return g_pel_up_calls.name != nullptr;
#include "pelmora/pel_up_calls.inc"
#undef PEL_UP_CALL
    default: return 0;
    }
}

int pel_up_call_ready(u32 id) {
    return id < PEL_UP_CALL_COUNT && (s_forced[id] || pel_up_call_installed(id));
}

int pel_up_calls_set_answer_for_test(const char *name, int answer) {
    for (u32 i = 0; i < PEL_UP_CALL_COUNT; i++) {
        if (name && std::strcmp(k_names[i], name) == 0) {
            s_forced[i] = true;
            s_answer[i] = answer;
            return 1;
        }
    }
    return 0;
}

void pel_up_calls_reset_for_test(void) {
    std::memset(s_forced, 0, sizeof s_forced);
    std::memset(s_answer, 0, sizeof s_answer);
    std::memset(&g_pel_up_calls, 0, sizeof g_pel_up_calls);
}
