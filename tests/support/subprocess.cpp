// Test-side subprocesses and scratch folders.
#include "tests/support/subprocess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <random>
#include <thread>

#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// A path from UTF-8 text on every host (a plain std::string is the narrow code page on
// Windows).
std::filesystem::path utf8_path(const std::string &s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

} // namespace

#ifdef _WIN32

namespace {

std::wstring widen(const std::string &s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

// One argument quoted the way the C runtime's command-line parser reads it back.
void append_quoted(std::wstring &cmd, const std::wstring &arg) {
    if (!cmd.empty()) cmd += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        cmd += arg;
        return;
    }
    cmd += L'"';
    for (size_t i = 0;; i++) {
        size_t slashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            i++;
            slashes++;
        }
        if (i == arg.size()) {
            cmd.append(slashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            cmd.append(slashes * 2 + 1, L'\\');
        } else {
            cmd.append(slashes, L'\\');
        }
        cmd += arg[i];
    }
    cmd += L'"';
}

// Reads the pipe into sink until it ends or, once the program has ended, until it holds
// nothing more. The end of the pipe cannot be waited for: a process the program started may
// hold its write end on (under wine the system processes the first program of a session
// starts, such as the desktop's, take its standard handles and live as long as the session),
// and a read would then wait for ever.
void drain(HANDLE h, HANDLE process, std::string *sink) {
    char buf[4096];
    for (;;) {
        DWORD avail = 0;
        if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr)) return; // the pipe ended
        if (avail == 0) {
            // Whatever the program wrote before it ended is in the pipe by now.
            if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
                if (PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr) && avail == 0) return;
                continue;
            }
            Sleep(2);
            continue;
        }
        DWORD got = 0;
        if (!ReadFile(h, buf, avail < sizeof buf ? avail : DWORD(sizeof buf), &got, nullptr) ||
            got == 0)
            return;
        sink->append(buf, got);
    }
}

} // namespace

subprocess_result subprocess_run(const std::string &program, const std::vector<std::string> &args,
                                 const std::vector<std::string> &env, const std::string &cwd,
                                 int timeout_ms) {
    subprocess_result r;
    // Callers name built programs without the host's ".exe".
    std::string exe = program;
    std::error_code ec;
    if (utf8_path(exe).extension().empty() && std::filesystem::exists(utf8_path(exe + ".exe"), ec))
        exe += ".exe";
    std::wstring cmd;
    append_quoted(cmd, widen(exe));
    for (const auto &a : args) append_quoted(cmd, widen(a));
    // The environment block: "NAME=value" texts, each ended by a NUL, then one more NUL. A
    // Windows program cannot load the system's libraries without SystemRoot, so that one is
    // passed on when the caller does not set it.
    std::wstring block;
    int has_root = 0;
    for (const auto &e : env) {
        if (_strnicmp(e.c_str(), "SystemRoot=", 11) == 0) has_root = 1;
        block += widen(e);
        block += L'\0';
    }
    if (!has_root) {
        wchar_t root[MAX_PATH];
        DWORD n = GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
        if (n > 0 && n < MAX_PATH) {
            block += L"SystemRoot=";
            block += root;
            block += L'\0';
        }
    }
    block += L'\0';

    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out_r, out_w, err_r, err_w;
    if (!CreatePipe(&out_r, &out_w, &sa, 0)) return r;
    if (!CreatePipe(&err_r, &err_w, &sa, 0)) {
        CloseHandle(out_r);
        CloseHandle(out_w);
        return r;
    }
    SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                            OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out_w;
    si.hStdError = err_w;
    PROCESS_INFORMATION pi{};
    std::wstring wcwd = widen(cwd);
    BOOL ok = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(),
                             wcwd.empty() ? nullptr : wcwd.c_str(), &si, &pi);
    CloseHandle(out_w);
    CloseHandle(err_w);
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (!ok) {
        CloseHandle(out_r);
        CloseHandle(err_r);
        return r;
    }
    std::thread out_t(drain, out_r, pi.hProcess, &r.out);
    std::thread err_t(drain, err_r, pi.hProcess, &r.err);
    if (WaitForSingleObject(pi.hProcess, DWORD(timeout_ms)) == WAIT_TIMEOUT) {
        r.timed_out = 1;
        TerminateProcess(pi.hProcess, 128 + 9);
        WaitForSingleObject(pi.hProcess, INFINITE);
    }
    out_t.join();
    err_t.join();
    // A Windows program's text streams end lines with CR LF; the tests compare lines as the
    // program wrote them.
    r.out = lf_lines(r.out);
    r.err = lf_lines(r.err);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    r.status = int(code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(out_r);
    CloseHandle(err_r);
    return r;
}

scratch_dir::scratch_dir(const char *tag) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::random_device rd;
    for (int tries = 0; tries < 100 && path.empty(); tries++) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", unsigned(rd()));
        const std::filesystem::path p = base / (std::string("bv-") + tag + "-" + suffix);
        if (std::filesystem::create_directory(p, ec)) {
            const std::u8string u = p.generic_u8string();
            path.assign(u.begin(), u.end());
        }
    }
}

#else

namespace {

std::vector<char *> c_list(std::vector<std::string> &v) {
    std::vector<char *> out;
    for (auto &s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

} // namespace

subprocess_result subprocess_run(const std::string &program, const std::vector<std::string> &args,
                                 const std::vector<std::string> &env, const std::string &cwd,
                                 int timeout_ms) {
    return subprocess_run_signalled(program, args, env, cwd, "", 0, timeout_ms);
}

subprocess_result subprocess_run_signalled(const std::string &program,
                                           const std::vector<std::string> &args,
                                           const std::vector<std::string> &env,
                                           const std::string &cwd, const std::string &after,
                                           int sig, int timeout_ms) {
    subprocess_result r;
    int out_pipe[2], err_pipe[2];
    // Closed on exec: a program another thread starts meanwhile holds no end of these pipes,
    // which would keep them open past this program's end.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return r;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return r;
    }
    std::vector<std::string> argv_s{program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s = env;
    std::vector<char *> argv_c = c_list(argv_s);
    std::vector<char *> env_c = c_list(env_s);

    pid_t pid = fork();
    if (pid == 0) {
        // Child: only async-signal-safe calls until exec.
        int in = open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execve(program.c_str(), argv_c.data(), env_c.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return r;
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&r.out, &r.err};
    int open_fds = 2;
    int signalled = sig == 0;
    while (open_fds > 0) {
        if (!signalled && r.err.find(after) != std::string::npos) {
            // A moment for the program to reach what follows the text.
            struct timespec pause = {0, 300 * 1000 * 1000};
            nanosleep(&pause, nullptr);
            kill(pid, sig);
            signalled = 1;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            r.timed_out = 1;
            kill(pid, SIGKILL);
            break;
        }
        int n = poll(fds, 2, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_fds--;
            }
        }
    }
    for (auto &f : fds)
        if (f.fd >= 0) close(f.fd);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        r.status = 128 + WTERMSIG(st);
    return r;
}

scratch_dir::scratch_dir(const char *tag) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bv-").string() + tag + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data())) path = buf.data();
}

#endif

scratch_dir::~scratch_dir() {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::permissions(utf8_path(path), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(utf8_path(path), ec);
}

std::string lf_lines(const std::string &text) {
    std::string lf;
    lf.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    return lf;
}

std::string subprocess_self_path() {
#ifdef _WIN32
    wchar_t buf[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buf, DWORD(sizeof buf / sizeof buf[0]));
    if (n == 0 || n >= sizeof buf / sizeof buf[0]) return "";
    const std::u8string u = std::filesystem::path(std::wstring(buf, n)).generic_u8string();
#else
    std::error_code ec;
    const std::u8string u = std::filesystem::read_symlink("/proc/self/exe", ec).u8string();
#endif
    return std::string(u.begin(), u.end());
}

std::string shown_path(std::string path) {
#ifdef _WIN32
    for (char &c : path)
        if (c == '/') c = '\\';
#endif
    return path;
}

std::string subprocess_working_folder() {
    std::error_code ec;
    const std::u8string u = std::filesystem::current_path(ec).generic_u8string();
    return std::string(u.begin(), u.end());
}

bool write_text_file(const std::string &path, const std::string &text) {
    std::ofstream f(utf8_path(path), std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f << text;
    return static_cast<bool>(f);
}

std::string read_text_file(const std::string &path) {
    std::ifstream f(utf8_path(path), std::ios::binary);
    if (!f) return "";
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
