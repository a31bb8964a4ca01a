// A cook on many threads against the same cook on one: the same files with
// the same bytes, the same stats and cache (times aside), the same error and
// the same diagnostic lines in the same order; and nothing of the cook's own
// left in the temporary directory.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ranges>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "cooked_formats.hpp"
#include "glb_writer.hpp"
#include "path_text.hpp"
#include "pipeline.hpp"
#include "test_support.hpp"

namespace zunt::assets {
namespace {

using test_support::encode_png;
using test_support::GlbWriter;
using test_support::read_bytes;
using test_support::read_text;
using test_support::set_mtime;
using test_support::TempDir;
using test_support::triangle_primitive;
using test_support::write_bytes;
using test_support::write_text;
using json = nlohmann::json;

constexpr unsigned kManyThreads = 8;

// An RGBA image of w x h whose bytes follow from `seed`.
std::vector<std::uint8_t> png(int seed, std::uint32_t w = 8, std::uint32_t h = 8) {
    std::vector<std::uint8_t> data(w * h * 4);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + seed * 31);
    return encode_png(
        {.width = w, .height = h, .color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, .data = data});
}

void textures(const std::filesystem::path& root) {
    for (int i = 0; i < 24; ++i)
        write_bytes(root / ("set" + std::to_string(i % 3)) / ("t" + std::to_string(i) + ".png"),
                    png(i));
    // One up to date, one with an output older than its source.
    write_text(root / "set0" / "t0.cooked_tex", "kept");
    set_mtime(root / "set0" / "t0.png", 1000);
    write_text(root / "set1" / "t1.cooked_tex", "stale");
    set_mtime(root / "set1" / "t1.cooked_tex", 1000);
}

// A GLB with one triangle and, per material, a base colour texture.
std::vector<std::uint8_t> glb(int materials) {
    GlbWriter w;
    w.mesh(json::array({triangle_primitive(w)}));
    json list = json::array();
    for (int m = 0; m < materials; ++m) {
        const int texture = w.png_texture(png(100 + m, 4, 4));
        list.push_back({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", texture}}}}}});
    }
    if (materials > 0)
        w.doc["materials"] = list;
    return w.glb();
}

// Every rule but the shader one, with builds that write what a later input of
// the same rule looks at: two skies in one folder share the BRDF table; the
// objects of a.obj are written to a__Body.cooked_mesh, which a__Body.obj then
// finds up to date; car.glb writes car_mat1_albedo.cooked_tex, an extra
// output of car_mat1.glb that exists only after car.glb is built.
void everything(const std::filesystem::path& root) {
    for (int i = 0; i < 6; ++i)
        write_bytes(root / "textures" / ("t" + std::to_string(i) + ".png"), png(i));
    write_text(root / "sky" / "day.studio", "");
    write_text(root / "sky" / "night.studio", "");
    write_text(root / "meshes" / "a.obj",
               "o Body\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n"
               "o Wheel Front\nv 0 0 1\nv 1 0 1\nv 0 1 1\nf 4 5 6\n");
    write_text(root / "meshes" / "a__Body.obj", "v 0 0 0\nv 2 0 0\nv 0 2 0\nf 1 2 3\n");
    set_mtime(root / "meshes" / "a__Body.obj", 1000);
    write_text(root / "meshes" / "b.obj", "v 0 0 0\nv 3 0 0\nv 0 3 0\nf 1 2 3\n");
    write_bytes(root / "meshes" / "car.glb", glb(2));
    write_bytes(root / "meshes" / "car_mat1.glb", glb(0));
    write_bytes(root / "meshes" / "plain.glb", glb(1));
    write_text(root / "fx" / "cube.obj",
               "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 0 0 1\nv 1 0 1\nv 0 1 1\nv 1 1 1\n"
               "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n");
    // The first graph takes longer than the second, so that their lines
    // would come out the other way round if they were not held back.
    for (const auto& [name, radius, count] :
         {std::tuple{"small", "0.08", 300}, std::tuple{"wide", "0.12", 5}}) {
        write_text(root / "fx" / fmt::format("{}.dag.ron", name), fmt::format(R"(DagFile(
    output: "all",
    nodes: [
        NodeDto(id: "mesh", kind: LoadMesh, path: "cube.obj"),
        NodeDto(id: "inside", kind: VolumeScatter, count: 20),
        NodeDto(id: "balls", kind: SpherePacking, count: {}, radius: {}),
        NodeDto(id: "all", kind: Merge),
    ],
    edges: [
        (("mesh", "geo"), ("inside", "geo")),
        (("mesh", "geo"), ("balls", "geo")),
        (("inside", "points"), ("all", "points")),
        (("balls", "points"), ("all", "points")),
    ],
))",
                                                                              count, radius));
    }
}

// A source in the middle of one rule's inputs that fails: a PNG that is
// none, among images some of which have old outputs.
void failing_texture(const std::filesystem::path& root) {
    for (int i = 0; i < 12; ++i)
        write_bytes(root / ("t" + std::to_string(i) + ".png"), png(i));
    write_text(root / "t5.png", "not a png");
    for (const char* name : {"t1", "t8", "t11"}) {
        write_text(root / (std::string(name) + ".cooked_tex"), "old");
        set_mtime(root / (std::string(name) + ".cooked_tex"), 1000);
    }
    write_text(root / ".zunt_assets_cache", "7\tt1.cooked_tex\n9\tgone.cooked_tex\n");
}

// A failure early among more inputs than may run ahead of the walk (16 per
// worker), slow enough that the workers all wait for the walk when it stops.
void failing_first_of_many(const std::filesystem::path& root) {
    std::string points;
    for (int i = 0; i < 200000; ++i)
        points += fmt::format("v {} 0 0\n", i);
    write_text(root / "a.obj", points);
    for (int i = 0; i < 150; ++i)
        write_text(root / fmt::format("m{:03}.obj", i), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
}

// The failure in a later rule, after an earlier rule built everything.
void failing_mesh(const std::filesystem::path& root) {
    for (int i = 0; i < 4; ++i)
        write_bytes(root / ("t" + std::to_string(i) + ".png"), png(i));
    for (int i = 0; i < 8; ++i) {
        write_text(root / ("m" + std::to_string(i) + ".obj"),
                   i == 3 ? "v 0 0 0\n" : "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    }
    write_text(root / "m6.cooked_mesh", "old");
    set_mtime(root / "m6.cooked_mesh", 1000);
}

// Every file and folder under `root` by its path relative to it, with the
// file's bytes (the cache's times masked).
std::map<std::string, std::string> tree(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string rel = relative_to_root_text(entry.path(), root);
        if (entry.is_directory()) {
            files[rel + "/"] = "";
        } else if (entry.path().filename() == ".zunt_assets_cache") {
            files[rel] = std::regex_replace(read_text(entry.path()),
                                            std::regex("^[0-9]+\t", std::regex::multiline), "#\t");
        } else {
            files[rel] = read_text(entry.path());
        }
    }
    return files;
}

// The stats with paths relative to the root and times left out.
std::vector<std::string> stats_text(const Stats& stats, const std::filesystem::path& root) {
    std::vector<std::string> lines;
    const auto rel = [&](const std::filesystem::path& p) { return relative_to_root_text(p, root); };
    for (const auto& p : stats.inputs)
        lines.push_back("input " + rel(p));
    for (const auto& p : stats.cooked)
        lines.push_back("cooked " + rel(p));
    for (const auto& p : stats.skipped)
        lines.push_back("skipped " + rel(p));
    for (const auto& r : stats.outputs)
        lines.push_back("output " + rel(r.input) + " " + rel(r.output) + " " + r.rule);
    for (const auto& t : stats.timings)
        lines.push_back("timing " + rel(t.output));
    return lines;
}

// What one cook did, seen from outside.
struct Outcome {
    std::vector<std::string> stats;  // empty on failure
    std::string error;               // the root's path replaced by "ROOT"
    std::string diagnostics;         // standard error during the cook, "ROOT" as well
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> left_in_temp;  // the cook's stages must all be gone
};

// Points the system's temporary directory elsewhere for as long as it lives.
class TempDirectoryScope {
  public:
    explicit TempDirectoryScope(const std::filesystem::path& dir) {
        if (const char* old = std::getenv("TMPDIR"))
            old_ = old;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    TempDirectoryScope(const TempDirectoryScope&) = delete;
    TempDirectoryScope& operator=(const TempDirectoryScope&) = delete;
    ~TempDirectoryScope() {
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

  private:
    std::optional<std::string> old_;
};

Outcome cook(const std::function<void(const std::filesystem::path&)>& make, unsigned threads) {
    TempDir dir;
    const std::filesystem::path root = dir / "res";
    const std::filesystem::path temp = dir / "temp";
    make(root);
    std::filesystem::create_directory(temp);
    Pipeline pipeline(root);
    pipeline.set_threads(threads);
    testing::internal::CaptureStderr();
    Result<Stats> stats = [&] {
        const TempDirectoryScope scope(temp);
        return pipeline.run();
    }();
    const auto rooted = [&](std::string text) {
        for (std::size_t at; (at = text.find(root.native())) != std::string::npos;)
            text.replace(at, root.native().size(), "ROOT");
        return text;
    };
    Outcome outcome;
    outcome.diagnostics = rooted(testing::internal::GetCapturedStderr());
    if (stats)
        outcome.stats = stats_text(*stats, root);
    else
        outcome.error = rooted(stats.error()->display());
    outcome.files = tree(root);
    outcome.left_in_temp = tree(temp);
    return outcome;
}

void expect_same_files(const std::map<std::string, std::string>& got,
                       const std::map<std::string, std::string>& want) {
    std::vector<std::string> got_names;
    std::vector<std::string> want_names;
    for (const auto& [name, bytes] : got)
        got_names.push_back(name);
    for (const auto& [name, bytes] : want)
        want_names.push_back(name);
    std::vector<std::string> extra;
    std::vector<std::string> missing;
    std::set_difference(got_names.begin(), got_names.end(), want_names.begin(), want_names.end(),
                        std::back_inserter(extra));
    std::set_difference(want_names.begin(), want_names.end(), got_names.begin(), got_names.end(),
                        std::back_inserter(missing));
    EXPECT_TRUE(extra.empty()) << "extra: " << fmt::format("{}", fmt::join(extra, ", "));
    EXPECT_TRUE(missing.empty()) << "missing: " << fmt::format("{}", fmt::join(missing, ", "));
    for (const auto& [name, bytes] : want) {
        const auto it = got.find(name);
        if (it != got.end()) {
            EXPECT_TRUE(it->second == bytes) << name << " differs";
        }
    }
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// What the cases rest on, seen in the many-thread cook itself: later inputs
// see what earlier builds of their rule wrote, lines come in input order,
// and a failure leaves later inputs' files alone.
void later_inputs_see_earlier_builds(const Outcome& many) {
    EXPECT_TRUE(has_line(many.stats, "skipped meshes/a__Body.cooked_mesh"));
    EXPECT_TRUE(has_line(many.stats,
                         "output meshes/car_mat1.glb "
                         "meshes/car_mat1_albedo.cooked_tex glb_to_cooked_mesh"));
    EXPECT_TRUE(many.files.contains("sky/brdf_lut.cooked_tex"));
    EXPECT_TRUE(std::regex_search(many.diagnostics,
                                  std::regex("r=0\\.0800[^\n]*\n(.*\n)*[^\n]*r=0\\.1200")))
        << many.diagnostics;
}

void later_inputs_untouched(const Outcome& many) {
    EXPECT_EQ(many.files.at("t8.cooked_tex"), "old");
    EXPECT_FALSE(many.files.contains("t6.cooked_tex"));
    EXPECT_TRUE(many.files.contains("t4.cooked_tex"));  // earlier ones cooked
    EXPECT_EQ(many.files.at(".zunt_assets_cache"), "#\tt1.cooked_tex\n#\tgone.cooked_tex\n");
}

TEST(PipelineThreads, ManyThreadsCookWhatOneThreadCooks) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        const char* error;  // the start of the error, or null for a success
        std::function<void(const Outcome&)> check_many;
    };
    const Case cases[] = {
        {"textures", textures, nullptr, {}},
        {"every rule", everything, nullptr, later_inputs_see_earlier_builds},
        {"a texture that fails", failing_texture,
         "rule png_to_cooked_tex failed: \"ROOT/t5.png\" -> \"ROOT/t5.cooked_tex\": ",
         later_inputs_untouched},
        {"the first of many fails",
         failing_first_of_many,
         "rule obj_to_cooked_mesh failed: \"ROOT/a.obj\" -> \"ROOT/a.cooked_mesh\": ",
         {}},
        {"a mesh that fails",
         failing_mesh,
         "rule obj_to_cooked_mesh failed: \"ROOT/m3.obj\" -> \"ROOT/m3.cooked_mesh\": ",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome one = cook(c.make, 1);
        const Outcome many = cook(c.make, kManyThreads);
        if (c.error) {
            EXPECT_TRUE(one.error.starts_with(c.error)) << one.error;
        } else {
            EXPECT_EQ(one.error, "");
            EXPECT_FALSE(one.stats.empty());
        }
        EXPECT_EQ(many.error, one.error);
        EXPECT_EQ(many.stats, one.stats);
        EXPECT_EQ(many.diagnostics, one.diagnostics);
        expect_same_files(many.files, one.files);
        EXPECT_TRUE(many.left_in_temp.empty())
            << fmt::format("{}", fmt::join(std::views::keys(many.left_in_temp), ", "));
        if (c.check_many)
            c.check_many(many);
    }
}

}  // namespace
}  // namespace zunt::assets
