#include "pipeline.hpp"

#include <fmt/format.h>

#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "ahead_builds.hpp"
#include "cook_cache.hpp"
#include "glob.hpp"
#include "path_text.hpp"
#include "rules/dag_fx.hpp"
#include "rules/equirect_to_ibl.hpp"
#include "rules/glb_to_cooked_mesh.hpp"
#include "rules/hlsl_to_wgsl.hpp"
#include "rules/obj_to_cooked_mesh.hpp"
#include "rules/png_to_cooked_tex.hpp"
#include "rules/studio_equirect.hpp"

namespace zunt::assets {

std::vector<std::unique_ptr<Rule>> default_rules() {
    // The order is fixed: a later rule may take what an earlier one wrote in
    // the same run (the image-based-lighting rule reads the sky).
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(std::make_unique<HlslToWgsl>());
    rules.push_back(std::make_unique<PngToCookedTex>());
    rules.push_back(std::make_unique<StudioEquirect>());
    rules.push_back(std::make_unique<EquirectToIBL>());
    rules.push_back(std::make_unique<ObjToCookedMesh>());
    rules.push_back(std::make_unique<GlbToCookedMesh>());
    rules.push_back(std::make_unique<DagFxRule>());
    return rules;
}

namespace {

// What a failed build may have left behind: a main output it created or
// changed is removed, so that the next cook does not find it up to date.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    FileTime modified;
    FileTime changed;

    static FileIdentity of(const std::filesystem::path& path) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0)
            return {};
        return {true,
                info.st_dev,
                info.st_ino,
                info.st_size,
                {info.st_mtim.tv_sec, info.st_mtim.tv_nsec},
                {info.st_ctim.tv_sec, info.st_ctim.tv_nsec}};
    }
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

void remove_if_touched(const std::filesystem::path& output, const FileIdentity& before) {
    const FileIdentity after = FileIdentity::of(output);
    if (after.exists && after != before) {
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
    }
}

bool is_up_to_date(const std::filesystem::path& input, const std::filesystem::path& output,
                   const std::vector<std::filesystem::path>& extras,
                   const std::vector<std::filesystem::path>& read_too) {
    std::optional<FileTime> input_time = mtime(input);
    if (!input_time)
        return false;
    // The newest of the files the build reads.
    for (const auto& other : read_too) {
        if (const std::optional<FileTime> t = mtime(other); t && *t > *input_time)
            input_time = t;
    }
    const auto newer = [&](const std::filesystem::path& out) {
        const std::optional<FileTime> out_time = mtime(out);
        return out_time && *out_time >= *input_time;
    };
    if (!newer(output))
        return false;
    for (const auto& extra : extras) {
        if (!newer(extra))
            return false;
    }
    return true;
}

std::string exception_text(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return fmt::format("unexpected exception: {}", e.what());
    } catch (...) {
        return "unexpected exception of unknown type";
    }
}

struct RuleOutputs {
    std::filesystem::path main;
    std::vector<std::filesystem::path> extras;
    std::vector<std::filesystem::path> extra_inputs;
};

// The rule's outputs for one input; a throwing rule becomes an error.
Result<RuleOutputs> outputs_of(const Rule& rule, const std::filesystem::path& input) {
    try {
        RuleOutputs outputs;
        outputs.main = rule.output_for(input);
        outputs.extras = rule.extra_outputs(input);
        outputs.extra_inputs = rule.extra_inputs(input);
        return outputs;
    } catch (...) {
        return fail(fmt::format("rule {} failed on {}: {}", rule.name(), quote_path(input),
                                exception_text(std::current_exception())));
    }
}

// Runs one build; a throwing rule becomes an error of that build.
Status guarded_build(const Rule& rule, const std::filesystem::path& input,
                     const std::filesystem::path& output) {
    try {
        return rule.build(input, output);
    } catch (...) {
        return fail(exception_text(std::current_exception()));
    }
}

}  // namespace

std::optional<FileTime> mtime(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileTime{info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

Pipeline::Pipeline(std::filesystem::path root) : Pipeline(std::move(root), default_rules()) {}

Pipeline::Pipeline(std::filesystem::path root, std::vector<std::unique_ptr<Rule>> rules)
    : root_(std::move(root)), rules_(std::move(rules)) {}

namespace {

// What the walk finds for one input: its outputs and whether they are up
// to date.
struct Planned {
    Result<RuleOutputs> outputs;
    bool up_to_date = false;
};

Planned plan_input(const Rule& rule, const std::filesystem::path& input) {
    Planned planned{outputs_of(rule, input), false};
    if (planned.outputs) {
        planned.up_to_date = is_up_to_date(input, planned.outputs->main, planned.outputs->extras,
                                           planned.outputs->extra_inputs);
    }
    return planned;
}

// Whether a build of `main` can run ahead in a stage: its directory is there
// and the file has a plain name in it.
bool can_run_ahead(const std::filesystem::path& main) {
    const std::filesystem::path parent = main.parent_path();
    const std::filesystem::path name = main.filename();
    if (parent.empty() || name.empty() || name == "." || name == "..")
        return false;
    struct stat info {};
    return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The plans of a rule's matches up to the first entry error or output
// error, and the builds of the out-of-date ones started ahead when there
// are at least two and more than one worker.
struct RuleStart {
    std::vector<Planned> plans;
    std::optional<AheadBuilds> ahead;
};

void start_rule(const Rule& rule, const std::vector<Result<std::filesystem::path>>& matches,
                unsigned workers, RuleStart& start) {
    bool ended = false;  // at an entry error or an output error
    // Plans the next match; gives the build to run ahead for it, if any.
    const auto plan_next = [&]() -> std::optional<AheadBuild> {
        const std::size_t k = start.plans.size();
        if (!matches[k]) {
            ended = true;
            return std::nullopt;
        }
        start.plans.push_back(plan_input(rule, *matches[k]));
        const Planned& planned = start.plans.back();
        if (!planned.outputs) {
            ended = true;
            return std::nullopt;
        }
        if (planned.up_to_date || !can_run_ahead(planned.outputs->main))
            return std::nullopt;
        AheadBuild build;
        build.index = k;
        build.input = *matches[k];
        build.main = planned.outputs->main;
        return build;
    };
    const auto more = [&] { return !ended && start.plans.size() < matches.size(); };

    // As many builds as there may be workers decide how many run and how
    // many threads each build gets; the builds start while the walk's thread
    // looks at the later matches.
    std::vector<AheadBuild> first;
    while (first.size() < workers && more()) {
        if (std::optional<AheadBuild> build = plan_next())
            first.push_back(std::move(*build));
    }
    if (workers < 2 || first.size() < 2)
        return;
    std::optional<StageRoot> stage_root = StageRoot::make();
    if (!stage_root)
        return;
    // A rule whose build is itself spread over threads (the lighting maps)
    // gets its share of the cores.
    const auto used = static_cast<unsigned>(first.size());
    start.ahead.emplace(rule, std::move(first), std::move(*stage_root), used,
                        std::max(1u, workers / used));
    while (more()) {
        if (std::optional<AheadBuild> build = plan_next())
            start.ahead->add(std::move(*build));
    }
    start.ahead->all_added();
}

// Cooks the matches of one rule in their order, as on one thread: a build
// that ran ahead is taken into place when its input's turn comes, if the
// walk still finds the input out of date; any other build, and one that
// failed ahead, runs there and then. Once a build of the rule has written
// its files, the later inputs are looked at afresh, as that build may have
// written their outputs.
Status cook_rule(const Rule& rule, std::vector<Result<std::filesystem::path>> matches,
                 unsigned workers, Stats& stats) {
    RuleStart start;
    if (workers > 1)
        start_rule(rule, matches, workers, start);
    bool written = false;
    for (std::size_t k = 0; k < matches.size(); ++k) {
        auto& entry = matches[k];
        if (!entry) {
            return std::unexpected(with_context(
                std::move(entry.error()),
                make_text_error(fmt::format("glob entry error for rule {}", rule.name()))));
        }
        const std::filesystem::path& input = *entry;
        stats.inputs.push_back(input);

        Planned planned = k < start.plans.size() && !written ? std::move(start.plans[k])
                                                             : plan_input(rule, input);
        if (!planned.outputs)
            return std::unexpected(std::move(planned.outputs.error()));
        const std::filesystem::path& output = planned.outputs->main;
        stats.outputs.push_back({input, output, std::string(rule.name())});
        for (const auto& extra : planned.outputs->extras) {
            stats.outputs.push_back({input, extra, std::string(rule.name())});
        }

        if (planned.up_to_date) {
            stats.skipped.push_back(output);
            continue;
        }

        if (const std::filesystem::path parent = output.parent_path(); !parent.empty()) {
            std::error_code error;
            std::filesystem::create_directories(parent, error);
            if (error) {
                return fail(fmt::format("create output dir {}: {}", quote_path(parent),
                                        io_error_text(error.value())));
            }
        }
        written = true;

        const AheadBuild* ahead = start.ahead ? start.ahead->finished(k) : nullptr;
        if (ahead && ahead->result && ahead->main == output) {
            if (const Result<bool> emptied = take_into_place(ahead->stage, output.parent_path())) {
                if (*emptied)
                    start.ahead->reuse_stage(ahead->stage);
                std::fwrite(ahead->notes.data(), 1, ahead->notes.size(), stderr);
                stats.timings.push_back({output, ahead->elapsed});
                stats.cooked.push_back(output);
                continue;
            }
        }

        const FileIdentity before = FileIdentity::of(output);
        const auto start_time = std::chrono::steady_clock::now();
        Status built = guarded_build(rule, input, output);
        const auto elapsed = std::chrono::steady_clock::now() - start_time;
        if (!built) {
            remove_if_touched(output, before);
            return std::unexpected(
                with_context(std::move(built.error()),
                             make_text_error(fmt::format("rule {} failed: {} -> {}", rule.name(),
                                                         quote_path(input), quote_path(output)))));
        }
        stats.timings.push_back(
            {output, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)});
        stats.cooked.push_back(output);
    }
    return {};
}

Result<Stats> walk_rules(const std::filesystem::path& root,
                         const std::vector<std::unique_ptr<Rule>>& rules, unsigned workers) {
    Stats stats;
    for (const auto& rule_ptr : rules) {
        const Rule& rule = *rule_ptr;
        const std::string_view glob_text = rule.input_glob();
        const std::filesystem::path joined = root / std::filesystem::path(std::string(glob_text));
        if (!is_utf8(joined.native())) {
            return fail(fmt::format("non-UTF8 path in pipeline root: {}", quote_path(joined)));
        }
        // Only the rule's own pattern is compiled: the root is a literal
        // directory, whatever characters its name holds.
        auto pattern = compile_glob(glob_text);
        if (!pattern) {
            return std::unexpected(with_context(
                std::move(pattern.error()),
                make_text_error(fmt::format("invalid glob {} for rule {}",
                                            quote_text(joined.native()), rule.name()))));
        }
        if (Status cooked = cook_rule(rule, glob_under(root, *pattern), workers, stats); !cooked)
            return std::unexpected(std::move(cooked.error()));
    }
    return stats;
}

// The cache update of `run`.
void record_cook_times(const std::filesystem::path& root, const Stats& stats) {
    CookTimes times = read_cook_times(root);
    for (const BuildTiming& timing : stats.timings) {
        times.insert_or_assign(timing.output, whole_milliseconds(timing.elapsed));
    }
    std::set<std::filesystem::path, PathLess> current;
    for (const OutputRecord& record : stats.outputs)
        current.insert(record.output);
    std::erase_if(times, [&](const auto& entry) { return !current.contains(entry.first); });

    // The cache only records: a failed write leaves the cook a success.
    (void)write_cook_times(root, times);
}

}  // namespace

// The cook runs inside the host: nothing thrown below (by a rule or by the
// standard library) leaves these two functions.
Result<Stats> Pipeline::walk() const {
    try {
        const unsigned workers =
            threads_ != 0 ? threads_ : std::max(1u, std::thread::hardware_concurrency());
        return walk_rules(root_, rules_, workers);
    } catch (...) {
        return fail(fmt::format("cook of {} failed: {}", quote_path(root_),
                                exception_text(std::current_exception())));
    }
}

Result<Stats> Pipeline::run() const {
    auto stats = walk();
    if (!stats)
        return stats;
    try {
        record_cook_times(root_, *stats);
    } catch (...) {
        // As a failed write of the cache: the cook itself succeeded.
    }
    return stats;
}

}  // namespace zunt::assets
