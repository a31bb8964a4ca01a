// The cook pipeline: turns the source assets below one root directory into
// cooked files, rule by rule in a fixed order, rebuilding only outputs older
// than their input, and records the build times in the cook-time cache
// ".zunt_assets_cache" in the root.
//
// The builds of one rule's inputs run side by side on worker threads, each
// into a private directory first; the walk takes them into place in input
// order, so the files, the stats and the cache are those of a cook on one
// thread, also when a build fails (later inputs' builds are then dropped).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "rule.hpp"

namespace zunt::assets {

// One output of one matched input.
struct OutputRecord {
    std::filesystem::path input;
    std::filesystem::path output;
    std::string rule;
};

// How long one build took.
struct BuildTiming {
    std::filesystem::path output;  // the main output
    std::chrono::nanoseconds elapsed{};
};

// What one run did.
struct Stats {
    std::vector<std::filesystem::path> inputs;   // every input matched, all rules, in order
    std::vector<std::filesystem::path> cooked;   // main outputs built in this run
    std::vector<std::filesystem::path> skipped;  // main outputs found up to date
    std::vector<OutputRecord> outputs;           // main output first, then the extra ones
    std::vector<BuildTiming> timings;            // one per build
};

// A file's modification time.
struct FileTime {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

// The modification time of `path` (following symbolic links), or nullopt when
// it cannot be read.
std::optional<FileTime> mtime(const std::filesystem::path& path);

class Pipeline {
  public:
    // A pipeline over `root` (used as given, relative or absolute) with the
    // cooker's rules in their fixed order.
    explicit Pipeline(std::filesystem::path root);
    // A pipeline over `root` with the given rules, run in the given order.
    Pipeline(std::filesystem::path root, std::vector<std::unique_ptr<Rule>> rules);

    // Cooks everything out of date, rewrites the cook-time cache and returns
    // the stats, or the first error (the cache is then left as it was).
    Result<Stats> run() const;
    // The rule loop of `run`, without the cache.
    Result<Stats> walk() const;

    // The threads the builds of one rule's inputs run on; 0 (the default)
    // means one per core, 1 builds everything on the calling thread. The
    // rules still run one after another, and the outputs, the stats and the
    // cache are the same whatever the number.
    void set_threads(unsigned threads) { threads_ = threads; }
    unsigned threads() const { return threads_; }

    const std::filesystem::path& root() const { return root_; }
    const std::vector<std::unique_ptr<Rule>>& rules() const { return rules_; }

  private:
    std::filesystem::path root_;
    std::vector<std::unique_ptr<Rule>> rules_;
    unsigned threads_ = 0;
};

// The cooker's rules in the order the pipeline runs them.
std::vector<std::unique_ptr<Rule>> default_rules();

}  // namespace zunt::assets
