/*
 * Tests Pipeline against FakeRule and small local rules instead of the real cooking rules. A run
 * globs each rule's pattern under the root and checks every output and extra output against the
 * input's modification time. It builds whatever is missing or older than its input, in rule order,
 * and records inputs, skipped and cooked outputs, and timings in Stats. A successful run rewrites
 * ".zunt_assets_cache" under the root, while a failing run stops the cook, removes outputs the
 * failed build left behind and keeps the old cache. Times come from set_mtime, so the tests do not
 * depend on the clock.
 */
#include "pipeline.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "path_text.hpp"
#include "test_support.hpp"

namespace zunt::assets {
namespace {

using test_support::read_text;
using test_support::set_mtime;
using test_support::TempDir;
using test_support::write_text;

// What a fake rule does when it builds.
enum class Behaviour { Write, Fail, WriteThenFail, Throw, ThrowInOutputFor };

// A rule for the pipeline's own tests: "*.src" inputs give ".out" outputs and,
// when asked, ".extra" outputs. It records every build in `log` (with more
// than one thread, builds run ahead come in any order).
class FakeRule final : public Rule {
  public:
    // `log` is borrowed and must outlive the rule. An empty `fail_on` makes the Fail,
    // WriteThenFail and Throw behaviours apply to every input; otherwise they apply only to the
    // input with that file name.
    FakeRule(std::string_view name, std::string_view glob, std::vector<std::string>* log,
             Behaviour behaviour = Behaviour::Write, bool with_extra = false,
             std::string fail_on = {})
        : name_(name),
          glob_(glob),
          log_(log),
          behaviour_(behaviour),
          with_extra_(with_extra),
          fail_on_(std::move(fail_on)) {}

    std::string_view input_glob() const override { return glob_; }
    std::string_view name() const override { return name_; }
    std::filesystem::path output_for(const std::filesystem::path& input) const override {
        // Throwing here means the pipeline has no output path to report, so its error names only
        // the input.
        if (behaviour_ == Behaviour::ThrowInOutputFor)
            throw std::runtime_error("no output");
        return with_extension(input, "out");
    }
    std::vector<std::filesystem::path> extra_outputs(
        const std::filesystem::path& input) const override {
        // The extra output sits next to the input with the ".extra" extension, so the pipeline's
        // freshness check covers it as well.
        if (!with_extra_)
            return {};
        return {with_extension(input, "extra")};
    }
    Status build(const std::filesystem::path& input,
                 const std::filesystem::path& output) const override {
        {
            // Builds can run on several threads, and all of them append to the one shared vector.
            const std::lock_guard lock(log_mutex_);
            log_->push_back(input.filename().string());
        }
        const bool failing = fail_on_.empty() || input.filename() == fail_on_;
        if (behaviour_ == Behaviour::Throw && failing)
            throw std::runtime_error("rule blew up");
        if (behaviour_ == Behaviour::Fail && failing)
            return fail("boom");
        // The main and extra outputs are written before WriteThenFail reports failure, so the
        // pipeline, not the rule, must remove them.
        write_text(output, "cooked");
        // Only the extra's file name is kept and joined to the output's directory, so it lands
        // beside the main output.
        for (const auto& extra : extra_outputs(input))
            write_text(output.parent_path() / extra.filename(), "extra");
        if (behaviour_ == Behaviour::WriteThenFail && failing)
            return fail("late boom");
        return {};
    }

  private:
    std::string name_;
    std::string glob_;
    std::vector<std::string>* log_;
    // Mutable because build is const but still has to lock.
    mutable std::mutex log_mutex_;
    Behaviour behaviour_;
    bool with_extra_;
    std::string fail_on_;
};

// Wraps a single rule in the vector that the Pipeline constructor takes.
std::vector<std::unique_ptr<Rule>> one_rule(std::unique_ptr<Rule> rule) {
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(std::move(rule));
    return rules;
}

// A result that unexpectedly succeeded prints as "(success)", so failed comparisons still show
// readable text.
std::string error_text(const Result<Stats>& result) {
    return result ? std::string("(success)") : result.error()->display();
}

TEST(Pipeline, DefaultRulesInTheirOrder) {
    const Pipeline pipeline("res");
    std::vector<std::string> names;
    for (const auto& rule : pipeline.rules())
        names.emplace_back(rule->name());
    EXPECT_EQ(names, (std::vector<std::string>{
                         "hlsl_to_wgsl", "png_to_cooked_tex", "studio_equirect", "equirect_to_ibl",
                         "obj_to_cooked_mesh", "glb_to_cooked_mesh", "dag_fx"}));
    EXPECT_EQ(pipeline.rules()[0]->input_glob(), "shaders/*.hlsl");
    EXPECT_EQ(pipeline.rules()[1]->input_glob(), "**/*.png");
    EXPECT_EQ(pipeline.rules()[2]->input_glob(), "**/*.studio");
    EXPECT_EQ(pipeline.rules()[3]->input_glob(), "**/*_equirect.cooked_tex");
    EXPECT_EQ(pipeline.rules()[4]->input_glob(), "**/*.obj");
    EXPECT_EQ(pipeline.rules()[5]->input_glob(), "**/*.glb");
}

// "up" has an output as old as itself, so only that one is skipped. The second rule's glob matches
// a/c.src again, and it also expects a/c.extra.
TEST(Pipeline, StatsRecordEveryInputAndOutputInOrder) {
    TempDir dir;
    const auto root = dir / "my res [1]*?";  // glob characters in the root are literal
    write_text(root / "b.src", "");
    write_text(root / "a" / "c.src", "");
    write_text(root / "up.src", "");
    write_text(root / "up.out", "");
    set_mtime(root / "up.src", 1000);
    set_mtime(root / "up.out", 1000);
    std::vector<std::string> log;
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(std::make_unique<FakeRule>("first", "**/*.src", &log, Behaviour::Write));
    rules.push_back(std::make_unique<FakeRule>("second", "a/*.src", &log, Behaviour::Write, true));
    Pipeline pipeline(root, std::move(rules));
    pipeline.set_threads(1);  // the builds in the log in input order

    auto stats = pipeline.run();
    ASSERT_TRUE(stats) << error_text(stats);
    // Each rule's matches are listed in component-wise path order (a/c before b before up), and
    // then the second rule's match follows.
    EXPECT_EQ(stats->inputs,
              (std::vector<std::filesystem::path>{root / "a/c.src", root / "b.src", root / "up.src",
                                                  root / "a/c.src"}));
    EXPECT_EQ(stats->skipped, (std::vector<std::filesystem::path>{root / "up.out"}));
    // The second rule finds a/c.out up to date but not its extra output.
    EXPECT_EQ(stats->cooked, (std::vector<std::filesystem::path>{root / "a/c.out", root / "b.out",
                                                                 root / "a/c.out"}));
    // Outputs hold all five: the first rule's three, including the skipped up.out, then the second
    // rule's main and extra outputs, each with its rule and input.
    ASSERT_EQ(stats->outputs.size(), 5u);
    EXPECT_EQ(stats->outputs[3].output, root / "a/c.out");
    EXPECT_EQ(stats->outputs[3].rule, "second");
    EXPECT_EQ(stats->outputs[4].output, root / "a/c.extra");
    EXPECT_EQ(stats->outputs[4].input, root / "a/c.src");
    // Timings cover only the three builds that ran; skipped up.out has none.
    ASSERT_EQ(stats->timings.size(), 3u);
    EXPECT_EQ(stats->timings[1].output, root / "b.out");
    EXPECT_EQ(log, (std::vector<std::string>{"c.src", "b.src", "c.src"}));
}

// An output counts as up to date when it exists and is not older than its input. Equal times pass,
// and an extra output that is missing or older forces a rebuild just as the main output does.
TEST(Pipeline, UpToDateWhenNoOutputIsOlderThanTheInput) {
    struct Case {
        const char* what;
        std::optional<std::int64_t> output_time;  // nullopt: no output
        std::optional<std::int64_t> extra_time;
        bool rebuilt;
    };
    const Case cases[] = {
        {"equal times", 1000, 1000, false},
        {"newer outputs", 2000, 2000, false},
        {"output older by a nanosecond", 999, 1000, true},
        {"missing output", std::nullopt, 1000, true},
        {"missing extra output", 1000, std::nullopt, true},
        {"older extra output", 1000, 999, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_text(dir / "x.src", "");
        set_mtime(dir / "x.src", 1000, 5);
        if (c.output_time) {
            write_text(dir / "x.out", "old");
            // 999 paired with 999'999'999 gives a time just below the input's 1000 paired with 5.
            // Every other time gets the same 5 as the input, so equal first values mean equal
            // times.
            set_mtime(dir / "x.out", *c.output_time, *c.output_time == 999 ? 999'999'999 : 5);
        }
        if (c.extra_time) {
            write_text(dir / "x.extra", "old");
            set_mtime(dir / "x.extra", *c.extra_time, *c.extra_time == 999 ? 999'999'999 : 5);
        }
        std::vector<std::string> log;
        const Pipeline pipeline(dir.path(), one_rule(std::make_unique<FakeRule>(
                                                "r", "*.src", &log, Behaviour::Write, true)));
        auto stats = pipeline.run();
        ASSERT_TRUE(stats) << error_text(stats);
        EXPECT_EQ(log.size(), c.rebuilt ? 1u : 0u) << c.what;
        EXPECT_EQ(stats->skipped.size(), c.rebuilt ? 0u : 1u) << c.what;
    }
}

// The first run builds x.out. Equal times of 1000 then skip it, and moving the source to 1001
// makes the output older, forcing one more build.
TEST(Pipeline, TouchingTheSourceRebuildsIt) {
    TempDir dir;
    write_text(dir / "x.src", "");
    std::vector<std::string> log;
    const Pipeline pipeline(dir.path(), one_rule(std::make_unique<FakeRule>("r", "*.src", &log)));
    ASSERT_TRUE(pipeline.run());
    set_mtime(dir / "x.src", 1000);
    set_mtime(dir / "x.out", 1000);
    ASSERT_TRUE(pipeline.run());
    EXPECT_EQ(log.size(), 1u);
    set_mtime(dir / "x.src", 1001);
    ASSERT_TRUE(pipeline.run());
    EXPECT_EQ(log.size(), 2u);
}

TEST(Pipeline, FailureStopsTheCookAndLeavesTheCache) {
    // On one thread the failing build is the last; on more, the builds of
    // later inputs that ran ahead leave nothing behind.
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        TempDir dir;
        write_text(dir / "a.src", "");
        write_text(dir / "b.src", "");
        write_text(dir / "c.src", "");
        write_text(dir / "later.src", "");
        // A cache holding a line the run could not produce itself shows whether a failing run
        // rewrote the file.
        write_text(dir / ".zunt_assets_cache", "5\tkept.out\n");
        std::vector<std::string> log;
        std::vector<std::unique_ptr<Rule>> rules;
        // "?.src" matches only one-letter names, so later.src belongs to the second rule alone,
        // which a failed cook never reaches.
        rules.push_back(
            std::make_unique<FakeRule>("failing", "?.src", &log, Behaviour::Fail, false, "b.src"));
        rules.push_back(std::make_unique<FakeRule>("never", "later.src", &log));
        Pipeline pipeline(dir.path(), std::move(rules));
        pipeline.set_threads(threads);

        auto stats = pipeline.run();
        ASSERT_FALSE(stats);
        EXPECT_EQ(error_text(stats),
                  fmt::format("rule failing failed: {} -> {}: boom", quote_path(dir / "b.src"),
                              quote_path(dir / "b.out")));
        // Only on one thread is the order of builds fixed; on four, c.src may be built ahead and
        // then removed.
        if (threads == 1) {
            EXPECT_EQ(log, (std::vector<std::string>{"a.src", "b.src"}));
        }
        EXPECT_TRUE(std::filesystem::exists(dir / "a.out"));  // written before the failure
        EXPECT_FALSE(std::filesystem::exists(dir / "c.out"));
        EXPECT_FALSE(std::filesystem::exists(dir / "later.out"));
        EXPECT_EQ(read_text(dir / ".zunt_assets_cache"), "5\tkept.out\n");
    }
}

// WriteThenFail writes its output and then fails. For both new.src and rewritten.src the output is
// gone afterwards, so an old file that the failed build overwrote is not kept either.
TEST(Pipeline, FailedBuildLeavesNoFreshOutput) {
    TempDir dir;
    write_text(dir / "new.src", "");
    // An old output the failing build rewrites, and one it leaves alone.
    write_text(dir / "rewritten.src", "");
    write_text(dir / "rewritten.out", "old");
    set_mtime(dir / "rewritten.out", 100);
    std::vector<std::string> log;
    for (const char* name : {"new.src", "rewritten.src"}) {
        const Pipeline pipeline(dir.path(), one_rule(std::make_unique<FakeRule>(
                                                "r", name, &log, Behaviour::WriteThenFail)));
        auto stats = pipeline.run();
        ASSERT_FALSE(stats);
        EXPECT_NE(error_text(stats).find("late boom"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(with_extension(dir / name, "out"))) << name;
    }

    write_text(dir / "stale.src", "");
    write_text(dir / "stale.out", "old");
    set_mtime(dir / "stale.out", 100);
    const Pipeline untouched(
        dir.path(), one_rule(std::make_unique<FakeRule>("r", "stale.src", &log, Behaviour::Fail)));
    ASSERT_FALSE(untouched.run());
    // Fail returns before writing anything, so an existing output the build never touched stays as
    // it was.
    EXPECT_EQ(read_text(dir / "stale.out"), "old");
}

// An exception thrown from build becomes the rule's error, prefixed "unexpected exception:", with
// input and output in the message. One thrown from output_for uses the "failed on" form with the
// input only.
TEST(Pipeline, ExceptionsInARuleBecomeItsError) {
    TempDir dir;
    write_text(dir / "x.src", "");
    write_text(dir / "x.out", "");  // older than nothing: rebuilt
    set_mtime(dir / "x.out", 1);
    std::vector<std::string> log;
    const Pipeline throwing(
        dir.path(), one_rule(std::make_unique<FakeRule>("r", "*.src", &log, Behaviour::Throw)));
    auto stats = throwing.run();
    ASSERT_FALSE(stats);
    EXPECT_EQ(error_text(stats),
              fmt::format("rule r failed: {} -> {}: unexpected exception: rule blew up",
                          quote_path(dir / "x.src"), quote_path(dir / "x.out")));

    const Pipeline no_output(dir.path(), one_rule(std::make_unique<FakeRule>(
                                             "r", "*.src", &log, Behaviour::ThrowInOutputFor)));
    stats = no_output.run();
    ASSERT_FALSE(stats);
    EXPECT_EQ(error_text(stats), fmt::format("rule r failed on {}: unexpected exception: no output",
                                             quote_path(dir / "x.src")));
}

// The pipeline creates the missing directories above an output before building. When a plain file
// named "out" blocks them, the error names the deepest directory it tried to create.
TEST(Pipeline, OutputDirectoryIsCreatedOrReported) {
    class NestedRule final : public Rule {
      public:
        std::string_view input_glob() const override { return "*.src"; }
        std::string_view name() const override { return "nested"; }
        std::filesystem::path output_for(const std::filesystem::path& input) const override {
            return input.parent_path() / "out" / "deep" / "x.out";
        }
        Status build(const std::filesystem::path&,
                     const std::filesystem::path& output) const override {
            write_text(output, "");
            return {};
        }
    };
    TempDir dir;
    write_text(dir / "x.src", "");
    const Pipeline pipeline(dir.path(), one_rule(std::make_unique<NestedRule>()));
    ASSERT_TRUE(pipeline.run());
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "deep" / "x.out"));

    TempDir blocked;
    write_text(blocked / "x.src", "");
    write_text(blocked / "out", "a file where a directory should be");
    const Pipeline failing(blocked.path(), one_rule(std::make_unique<NestedRule>()));
    auto stats = failing.run();
    ASSERT_FALSE(stats);
    EXPECT_TRUE(error_text(stats).starts_with(
        fmt::format("create output dir {}: ", quote_path(blocked / "out" / "deep"))))
        << error_text(stats);
}

// "a-b/c" sorts after "a/b" because components compare one at a time; comparing whole strings
// would put '-' before '/'.
TEST(Pipeline, CacheKeepsOldTimesOfSkippedOutputsAndDropsGoneOnes) {
    TempDir dir;
    for (const char* name : {"a/b.src", "a-b/c.src", "z.src"}) {
        write_text(dir / name, "");
        set_mtime(dir / name, 1000);
    }
    std::vector<std::string> log;
    const Pipeline pipeline(dir.path(),
                            one_rule(std::make_unique<FakeRule>("r", "**/*.src", &log)));
    ASSERT_TRUE(pipeline.run());
    // Each line is the build's milliseconds (a slow machine may take one or
    // two), a tab and the output; the lines sort component by component.
    const std::regex line(R"(\d+\t(a/b|a-b/c|z)\.out)");
    std::vector<std::string> outputs;
    std::istringstream cache(read_text(dir / ".zunt_assets_cache"));
    for (std::string text; std::getline(cache, text);) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        outputs.push_back(match[1]);
    }
    EXPECT_EQ(outputs, (std::vector<std::string>{"a/b", "a-b/c", "z"}));

    // On the second run every output is skipped and keeps the time this cache gives it.
    // "gone.out", whose output no rule produced, is dropped along with the line that does not
    // parse.
    write_text(dir / ".zunt_assets_cache",
               "111\ta/b.out\n222\ta-b/c.out\n333\tz.out\n444\tgone.out\nbroken line\n");
    ASSERT_TRUE(pipeline.run());
    EXPECT_EQ(log.size(), 3u);  // all up to date
    EXPECT_EQ(read_text(dir / ".zunt_assets_cache"), "111\ta/b.out\n222\ta-b/c.out\n333\tz.out\n");

    std::filesystem::remove(dir / "z.src");
    // 4'000'000'000 lies well past the outputs written during this test, so a/b.out is now older
    // and gets rebuilt.
    set_mtime(dir / "a/b.src", 4'000'000'000);  // later than any output
    ASSERT_TRUE(pipeline.run());
    EXPECT_EQ(log.size(), 4u);
    // The rebuilt output has a new time; the skipped one keeps its old one.
    const std::string rebuilt = read_text(dir / ".zunt_assets_cache");
    // The negative lookahead requires the rebuilt a/b.out line to carry a time other than 111,
    // while c keeps 222. The z.out line has gone with z.src.
    EXPECT_TRUE(
        std::regex_match(rebuilt, std::regex("(?!111\t)\\d+\ta/b\\.out\n222\ta-b/c\\.out\n")))
        << rebuilt;
}

// A directory in the cache's place cannot be written as a file, yet the cook still succeeds. A
// root that does not exist yields no inputs and is not created.
TEST(Pipeline, UnwritableCacheOrMissingRootIsNoError) {
    TempDir dir;
    write_text(dir / "x.src", "");
    std::filesystem::create_directory(dir / ".zunt_assets_cache");
    std::vector<std::string> log;
    const Pipeline pipeline(dir.path(), one_rule(std::make_unique<FakeRule>("r", "*.src", &log)));
    auto stats = pipeline.run();
    ASSERT_TRUE(stats) << error_text(stats);
    EXPECT_EQ(stats->cooked.size(), 1u);

    const Pipeline missing(dir / "no_such_root",
                           one_rule(std::make_unique<FakeRule>("r", "*.src", &log)));
    stats = missing.run();
    ASSERT_TRUE(stats) << error_text(stats);
    EXPECT_TRUE(stats->inputs.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "no_such_root"));
}

// The check runs on the root joined with the rule's glob, so the message quotes that combined
// path.
TEST(Pipeline, RootThatIsNotUtf8IsRefused) {
    TempDir dir;
    const auto root = dir / "res\xFF";
    write_text(root / "x.src", "");
    std::vector<std::string> log;
    const Pipeline pipeline(root, one_rule(std::make_unique<FakeRule>("r", "*.src", &log)));
    auto stats = pipeline.run();
    ASSERT_FALSE(stats);
    EXPECT_EQ(error_text(stats),
              fmt::format("non-UTF8 path in pipeline root: {}", quote_path(root / "*.src")));
}

// "[x" leaves a bracket open. The error quotes the pattern joined to the root and names the rule
// that owns it.
TEST(Pipeline, BadPatternNamesTheRule) {
    TempDir dir;
    std::vector<std::string> log;
    const Pipeline pipeline(dir.path(), one_rule(std::make_unique<FakeRule>("r", "[x", &log)));
    auto stats = pipeline.run();
    ASSERT_FALSE(stats);
    EXPECT_TRUE(error_text(stats).starts_with(
        fmt::format("invalid glob {} for rule r: pattern syntax error", quote_path(dir / "[x"))))
        << error_text(stats);
}

}  // namespace
}  // namespace zunt::assets
