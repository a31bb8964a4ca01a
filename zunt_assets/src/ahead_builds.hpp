// Builds of one rule's inputs run ahead on worker threads, each into a
// private directory of its own (a stage), for the cook to take into place
// when its walk reaches the input, in input order. Nothing a build run ahead
// writes reaches the resources until it is taken into place, so a cook that
// stops at a failure leaves the files a cook on one thread would leave.
//
// A rule's build writes its main output under the name it is given and any
// further files into that file's directory; the stage stands in for that
// directory.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "error.hpp"
#include "rule.hpp"

namespace zunt::assets {

// The folder a cook's stages go in, in the system's temporary folder, named
// "zunt_cook_" and six more characters. The cook holds a lock on it for as
// long as it lives, so that a later cook can tell it from the folder of a
// cook that was killed; a termination signal removes it (see
// transient_files.hpp). Removed with everything in it when the object goes.
class StageRoot {
  public:
    // Nullopt when there is no temporary folder to be had.
    static std::optional<StageRoot> make();
    StageRoot(StageRoot&& other) noexcept;
    StageRoot& operator=(StageRoot&&) = delete;
    StageRoot(const StageRoot&) = delete;
    ~StageRoot();
    const std::filesystem::path& path() const { return path_; }

  private:
    StageRoot(std::filesystem::path path, int lock) : path_(std::move(path)), lock_(lock) {}
    std::filesystem::path path_;
    int lock_ = -1;
};

// Removes the stage folders in `temp` (the system's temporary folder when
// empty) of cooks no longer running: those whose lock nobody holds.
void remove_abandoned_stage_roots(const std::filesystem::path& temp = {});

// One build run ahead.
struct AheadBuild {
    std::size_t index = 0;  // the input's place among the rule's matches
    std::filesystem::path input;
    std::filesystem::path main;  // the main output the walk planned
    // Set by the worker that ran it.
    std::filesystem::path stage;
    Status result;
    std::chrono::nanoseconds elapsed{};
    std::string notes;  // the build's diagnostic lines, held back
    // Guarded by the pool's mutex.
    bool started = false;
    bool done = false;
};

class AheadBuilds {
  public:
    // Runs the builds, in their order, on up to `workers` threads, each build
    // allowed `threads_each` threads of its own. `stage_root` is an empty
    // private directory that the builds' stages go in; it is removed with
    // everything in it when the pool ends. Further builds may be added until
    // `all_added`.
    AheadBuilds(const Rule& rule, std::vector<AheadBuild> builds, StageRoot stage_root,
                unsigned workers, unsigned threads_each);
    AheadBuilds(const AheadBuilds&) = delete;
    AheadBuilds& operator=(const AheadBuilds&) = delete;
    // Starts no further build, waits for those running and removes the stages.
    ~AheadBuilds();

    // Queues one more build, of a match later than those queued before: the
    // workers start on the first builds while the walk's thread still looks
    // at the rule's later matches.
    void add(AheadBuild build);
    // Tells the workers that no build is added any more: once every build
    // has started, they remove the stages handed back instead of waiting for
    // further builds, so that the pool's end has few left to remove.
    void all_added();

    // The build of the match at `index`, once it has finished; null when none
    // was run ahead for it. Called once every build is added. Builds start at
    // most 16 per worker beyond the one the walk last asked for: enough that
    // a walk's thread slow to be scheduled on a busy machine does not hold
    // the workers back, while the staged files stay bounded.
    const AheadBuild* finished(std::size_t index);
    // Hands back the stage of a build taken into place, left empty, for a
    // later build: making and removing a directory per build would cost the
    // walk's thread more than the rest of its work.
    void reuse_stage(const std::filesystem::path& stage);

  private:
    void work();
    bool all_started() const { return all_added_ && next_ == builds_.size(); }

    const Rule& rule_;
    StageRoot stage_root_;
    unsigned threads_each_;
    std::mutex mutex_;  // guards what follows, up to the workers
    std::condition_variable changed_;
    // In input order; a deque, so that a build keeps its place in memory
    // while later ones are added.
    std::deque<AheadBuild> builds_;
    std::size_t next_ = 0;    // the next build to start
    std::size_t walked_ = 0;  // the build the walk waits for or took last
    std::size_t window_ = 1;  // how many builds may start beyond it
    bool all_added_ = false;
    std::size_t stages_made_ = 0;
    std::vector<std::filesystem::path> free_stages_;
    bool stopped_ = false;
    std::vector<std::jthread> workers_;  // last: joined before the rest goes
};

// Moves every file a build wrote into `stage` to `dir`: renamed when `dir`
// has no file of that name, otherwise written over the old file the way the
// build would have written it (so its mode and a link to it stay), and
// copied when the stage is on another file system; a copy is complete under
// its final name or not there at all. Tells whether the stage is left empty.
Result<bool> take_into_place(const std::filesystem::path& stage, const std::filesystem::path& dir);

}  // namespace zunt::assets
