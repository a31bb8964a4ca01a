// A crash (a null write or a stack overflow in game code, say) ends the
// host as it always did, but not without a word: before the process dies,
// one line names the signal and a short backtrace follows, each frame named
// by its library (the game's own among them) and its offset there.
#pragma once

namespace zunt::native {

// Installs the report for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, on a
// stack of its own so that a stack overflow is reported too. The signal then
// takes its default action, so the exit status is what it was. Does nothing
// in a sanitizer build, whose own reports come instead.
void install_crash_report();

}  // namespace zunt::native
