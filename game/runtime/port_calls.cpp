// Dispatch of the port's hooks through the one table that start-up fills.
#include "game/runtime/port_calls.h"

#include "host/log.h"

#include <cstring>
#include <type_traits>

// Constant-initialised: every hook null until the port layers install theirs.
port_call_table g_port_calls;

namespace {

// Answers set by tests, by hook.
bool s_forced[PORT_CALL_COUNT];
int s_answer[PORT_CALL_COUNT];

const char *const k_names[PORT_CALL_COUNT] = {
#define PORT_HOOK(ret, name, params, args) #name,
#define PEL_HOOK(ret, name, params, args)  #name,
#define APP_HOOK(ret, name, params, args)  #name,
#include "game/runtime/port_calls.inc"
#undef PORT_HOOK
#undef PEL_HOOK
#undef APP_HOOK
};

template <typename R>
R answer_of(u32 id) {
    if constexpr (!std::is_void_v<R>) return static_cast<R>(s_answer[id]);
}

template <typename R>
R not_installed(u32 id) {
    v3d_warn_once("port-uninstalled",
                  "port: %s was called before the port's hooks were installed (answered 0)",
                  k_names[id]);
    if constexpr (!std::is_void_v<R>) return R{};
}

} // namespace

#define PORT_HOOK(ret, name, params, args)                                                         \
    ret name params {                                                                              \
        if (s_forced[PORT_CALL_##name]) return answer_of<ret>(PORT_CALL_##name);                   \
        if (!g_port_calls.name) return not_installed<ret>(PORT_CALL_##name);                       \
        return g_port_calls.name args;                                                             \
    }
#define PEL_HOOK PORT_HOOK
#define APP_HOOK PORT_HOOK
#include "game/runtime/port_calls.inc"
#undef PORT_HOOK
#undef PEL_HOOK
#undef APP_HOOK

const char *port_call_name(u32 id) {
    return id < PORT_CALL_COUNT ? k_names[id] : nullptr;
}

int port_call_installed(u32 id) {
    switch (id) {
#define PORT_HOOK(ret, name, params, args)                                                         \
    case PORT_CALL_##name:                                                                         \
        return g_port_calls.name != nullptr;
#define PEL_HOOK PORT_HOOK
#define APP_HOOK PORT_HOOK
#include "game/runtime/port_calls.inc"
#undef PORT_HOOK
#undef PEL_HOOK
#undef APP_HOOK
    default: return 0;
    }
}

int port_calls_set_answer_for_test(const char *name, int answer) {
    for (u32 i = 0; i < PORT_CALL_COUNT; i++) {
        if (name && std::strcmp(k_names[i], name) == 0) {
            s_forced[i] = true;
            s_answer[i] = answer;
            return 1;
        }
    }
    return 0;
}

void port_calls_reset_for_test(void) {
    std::memset(s_forced, 0, sizeof s_forced);
    std::memset(s_answer, 0, sizeof s_answer);
    std::memset(&g_port_calls, 0, sizeof g_port_calls);
}
