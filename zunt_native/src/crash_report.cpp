/*
 * Installs a handler for five fatal signals that runs on a stack of its own, writes a signal line
 * and a backtrace to standard error with write(2) from fixed buffers, and then re-raises the
 * signal under its default action. install_crash_report warms up backtrace and registers the
 * alternate stack before the handler, and does nothing in address-sanitizer builds. report_crash
 * builds each line in one Line, writes it out once per frame, and names every frame by its object
 * file and offset through dladdr.
 */
#include "crash_report.hpp"

#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace zunt::native {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__; Clang reports the sanitizer through __has_feature instead.
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
constexpr bool kSanitizerBuild = false;
#endif

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Frames captured, the handler's and the trampoline's included, so at most 22 are printed.
constexpr int kMaxFrames = 24;

// The handler's own stack: a stack overflow leaves none on the thread's.
alignas(16) char g_signal_stack[64 * 1024];

// Everything below runs in the signal handler: no allocation, no stdio; a
// line is built in a fixed buffer and written with write(2).
struct Line {
    // Text stops at 1023 bytes: every add stops at sizeof text - 1, which leaves the last byte for
    // the newline that write_out appends.
    char text[1024];
    size_t size = 0;

    void add(const char* part) {
        for (; *part != '\0' && size < sizeof text - 1; ++part) {
            text[size++] = *part;
        }
    }
    void add_hex(uintptr_t value) {
        // Sixteen hex digits cover a 64-bit value; they are gathered lowest first and copied back
        // in reverse, so 0x1a0 is gathered as 0, a, 1 and printed as "0x1a0".
        char digits[2 * sizeof value];
        size_t count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        add("0x");
        while (count > 0 && size < sizeof text - 1) {
            text[size++] = digits[--count];
        }
    }
    void add_number(unsigned value) {
        char digits[12];
        size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0 && size < sizeof text - 1) {
            text[size++] = digits[--count];
        }
    }
    void write_out() {
        text[size++] = '\n';
        size_t written = 0;
        // write may take only part of the line; the loop resumes where it stopped, and gives up on
        // an error or a zero count rather than spin.
        while (written < size) {
            const ssize_t n = ::write(STDERR_FILENO, text + written, size - written);
            if (n <= 0) {
                break;
            }
            written += static_cast<size_t>(n);
        }
        size = 0;
    }
};

const char* signal_name(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV (invalid memory access)";
        case SIGBUS:
            return "SIGBUS (bus error)";
        case SIGFPE:
            return "SIGFPE (arithmetic error)";
        case SIGILL:
            return "SIGILL (illegal instruction)";
        case SIGABRT:
            return "SIGABRT (aborted)";
        default:
            return "a fatal signal";
    }
}

void report_crash(int signal, siginfo_t* info, void*) {
    Line line;
    line.add("zunt_native: crashed with ");
    line.add(signal_name(signal));
    // SIGABRT is raised, not caused by a memory access, so it has no faulting address to print.
    if (signal != SIGABRT && info != nullptr) {
        line.add(" at address ");
        line.add_hex(reinterpret_cast<uintptr_t>(info->si_addr));
    }
    line.add("; backtrace (library+offset, for addr2line):");
    line.write_out();

    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    // The first two frames are this handler and the signal trampoline.
    for (int i = 2; i < count; ++i) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(frames[i]);
        line.add("  #");
        line.add_number(static_cast<unsigned>(i - 2));
        line.add(" ");
        Dl_info where{};
        if (::dladdr(frames[i], &where) != 0 && where.dli_fname != nullptr) {
            line.add(where.dli_fname[0] != '\0' ? where.dli_fname : "zunt_native");
            line.add("+");
            // The offset inside the loaded object is what addr2line resolves, not the absolute
            // address: a frame at the object's base plus 0x1234 prints as name+0x1234.
            line.add_hex(address - reinterpret_cast<uintptr_t>(where.dli_fbase));
            if (where.dli_sname != nullptr) {
                line.add(" (");
                line.add(where.dli_sname);
                line.add(")");
            }
        } else {
            line.add_hex(address);
        }
        line.write_out();
    }
    // Ends as it would have without this handler: the default action, so
    // the exit status is the signal's.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

void install_crash_report() {
    if (kSanitizerBuild) {
        return;
    }
    // backtrace loads its unwinder on first use, which allocates: done here,
    // not in the handler.
    void* warm_up[1];
    (void)::backtrace(warm_up, 1);

    stack_t stack{};
    stack.ss_sp = g_signal_stack;
    stack.ss_size = sizeof g_signal_stack;
    // SA_ONSTACK needs an alternate stack to switch to, so without one no handler is installed at
    // all.
    if (::sigaltstack(&stack, nullptr) != 0) {
        return;
    }
    struct sigaction action {};
    action.sa_sigaction = &report_crash;
    // SA_RESETHAND restores the default action on entry, so a second fault inside the handler ends
    // the process instead of re-entering it.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace zunt::native
