// What a rule's build may ask of the cook that runs it. The cook runs the
// builds of one rule's inputs side by side on worker threads; a build learns
// here how many threads of its own it may use, and its diagnostic lines are
// held back so that they come out in input order, as from a cook on one
// thread. Outside a cook (or on the cook's own thread) a build may use every
// core and its lines go straight to standard error.
#pragma once

#include <string>
#include <string_view>

namespace zunt::assets {

// The threads the running build may use for its own work; 0 means one per
// core.
unsigned build_threads();

// Writes `text` (whole lines, each with its line feed) to standard error, or
// holds it for the cook when the build runs on one of its workers.
void build_note(std::string_view text);

// Sets what build_threads and build_note answer on this thread for as long
// as the scope lives.
class BuildContextScope {
  public:
    BuildContextScope(unsigned threads, std::string* notes);
    BuildContextScope(const BuildContextScope&) = delete;
    BuildContextScope& operator=(const BuildContextScope&) = delete;
    ~BuildContextScope();

  private:
    unsigned previous_threads_;
    std::string* previous_notes_;
};

}  // namespace zunt::assets
