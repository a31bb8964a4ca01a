// The point-set node kinds, their random generator and the inside test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "dag/nodes/ellipsoid.hpp"
#include "dag/nodes/group_tag.hpp"
#include "dag/nodes/merge.hpp"
#include "dag/nodes/rng.hpp"
#include "dag/nodes/sphere_packing.hpp"
#include "dag/nodes/surface_scatter.hpp"
#include "dag/nodes/tri_grid.hpp"
#include "dag/nodes/volume_scatter.hpp"
#include "dag_fixtures.hpp"
#include "test_support.hpp"

namespace zunt::assets {
namespace {

using namespace test_support;

// Squared distance, so callers compare it with a squared reach and need no square root; for
// example (0,0,0) and (1,2,2) give 9.
float dist2(const Vec3& a, const Vec3& b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// Compares every per-point list, tags included. The optional normals, scales and uvs must agree
// both in whether they are present and in their contents, so one cloud with an empty list and one
// without the list count as different.
bool same_cloud(const PointCloud& a, const PointCloud& b) {
    return a.positions == b.positions && a.tags == b.tags && a.normals == b.normals &&
           a.scales == b.scales && a.uvs == b.uvs;
}

// --- Rng ---------------------------------------------------------------------

TEST(Rng, ReferenceVectors) {
    // Pins the four state words that from_seed derives from one seed, so any change to the seeding
    // shows up here rather than as silently different point sets downstream.
    EXPECT_EQ(Rng::from_seed(1234567).s,
              (std::array<std::uint64_t, 4>{6457827717110365317ull, 3203168211198807973ull,
                                            9817491932198370423ull, 4593380528125082431ull}));
    // Starting from an explicit state skips seeding. The next four outputs must then match
    // exactly, which fixes the step function itself independently of from_seed.
    Rng rng{{1, 2, 3, 4}};
    const std::uint64_t expected[] = {41943041ull, 58720359ull, 3588806011781223ull,
                                      3591011842654386ull};
    for (const std::uint64_t e : expected)
        EXPECT_EQ(rng.next_u64(), e);
}

// Every next_f32 result must lie in [0, 1) and be a whole multiple of 2^-24, so each value carries
// at most 24 bits of randomness.
TEST(Rng, FloatsAreMultiplesOf2ToTheMinus24BelowOne) {
    // This state makes the next word all ones: the largest float is 1 - 2^-24.
    Rng top{{0, 0, 0, ~std::uint64_t{0}}};
    // An all-ones word must give exactly 1 - 2^-24, not 1.0: the largest value stays strictly
    // below one rather than rounding up.
    EXPECT_EQ(top.next_f32(), 1.0f - 0x1p-24f);
    Rng rng = Rng::from_seed(42);
    for (int i = 0; i < 10000; ++i) {
        const float v = rng.next_f32();
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
        // Scaling by 2^24 is exact in float for a value with at most 24 significant bits, so the
        // product equals its floor only when no finer bits are set.
        const float scaled = v * 16777216.0f;
        ASSERT_EQ(scaled, std::floor(scaled));
    }
}

// --- TriGrid -----------------------------------------------------------------

TEST(TriGrid, InsideTest) {
    // Each case gives one point and whether it should count as inside the cube fixture and inside
    // the tetrahedron fixture.
    struct Case {
        Vec3 p;
        bool in_cube, in_tetrahedron;
    };
    // The tetrahedron holds points with x + y + z < 1: (0.1, 0.1, 0.15) sums to 0.35 and is inside
    // both shapes, while (0.3, 0.5, 0.6) sums to 1.4 and is inside the cube only. Each point
    // outside both leaves the cube on exactly one axis.
    const Case cases[] = {
        // Off the faces' diagonals: a ray through an edge shared by two
        // triangles counts both.
        {{0.3f, 0.5f, 0.6f}, true, false},  {{0.1f, 0.1f, 0.15f}, true, true},
        {{0.2f, 0.5f, 0.1f}, true, true},   {{0.9f, 0.05f, 0.8f}, true, false},
        {{0.3f, 1.5f, 0.6f}, false, false}, {{0.3f, -0.5f, 0.6f}, false, false},
        {{1.5f, 0.5f, 0.6f}, false, false}, {{-0.1f, 0.5f, 0.6f}, false, false},
        {{0.3f, 0.5f, 7.0f}, false, false},
    };
    const GeometryData c = cube();
    const GeometryData t = tetrahedron();
    // Each grid is built once from its mesh and then answers every query in the loop.
    const TriGrid cube_grid = TriGrid::build(c);
    const TriGrid tet_grid = TriGrid::build(t);
    for (const Case& k : cases) {
        EXPECT_EQ(cube_grid.point_inside_mesh(k.p), k.in_cube)
            << k.p[0] << " " << k.p[1] << " " << k.p[2];
        EXPECT_EQ(tet_grid.point_inside_mesh(k.p), k.in_tetrahedron)
            << k.p[0] << " " << k.p[1] << " " << k.p[2];
    }
    // A NaN coordinate and a point 1e30 away must both answer outside rather than land in some
    // cell.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(cube_grid.point_inside_mesh({nan, 0.5f, 0.5f}));
    EXPECT_FALSE(cube_grid.point_inside_mesh({0.5f, 0.5f, 1e30f}));
}

// The grid's lists are laid out as offsets: cell k owns tri_ids[cell_start[k]] up to, but not
// including, tri_ids[cell_start[k + 1]]. That needs nx * nz + 1 offsets, starting at 0 and ending
// at the total id count.
TEST(TriGrid, CellListsHoldEachTriangleOnceInAscendingOrder) {
    // A cube spanning -3 to 5 on each axis, large enough that its triangles fall into several
    // cells.
    const GeometryData g = cube(-3.0f, 5.0f);
    const TriGrid grid = TriGrid::build(g);
    ASSERT_EQ(grid.cell_start.size(), static_cast<std::size_t>(grid.nx * grid.nz) + 1);
    EXPECT_EQ(grid.cell_start.front(), 0u);
    EXPECT_EQ(grid.cell_start.back(), grid.tri_ids.size());
    // Strictly increasing ids within each cell rule out both unsorted lists and a triangle listed
    // twice in one cell.
    for (std::size_t k = 0; k + 1 < grid.cell_start.size(); ++k) {
        for (std::uint32_t i = grid.cell_start[k] + 1; i < grid.cell_start[k + 1]; ++i)
            EXPECT_LT(grid.tri_ids[i - 1], grid.tri_ids[i]);
    }
}

TEST(TriGrid, BrokenIndicesAreSkipped) {
    // The cube plus a triangle naming a position past the end and an
    // incomplete last triple: the answers are the cube's.
    GeometryData g = cube();
    // Appends triangle 12 (0, 1, 99), which names a position past the end, triangle 13, which
    // holds an index of 0xFFFFFFFF, and the dangling pair (5, 6) as index 14. The cube's own
    // triangles are 0 to 11.
    g.indices.insert(g.indices.end(), {0, 1, 99, 4, 0xFFFFFFFFu, 2, 5, 6});
    const TriGrid grid = TriGrid::build(g);
    // tri_verts returns an empty optional for any triangle that names a missing position or is
    // incomplete, and real vertices for valid ones such as 11.
    EXPECT_FALSE(grid.tri_verts(12).has_value());
    EXPECT_FALSE(grid.tri_verts(13).has_value());
    EXPECT_FALSE(grid.tri_verts(14).has_value());
    EXPECT_TRUE(grid.tri_verts(11).has_value());
    EXPECT_TRUE(grid.point_inside_mesh({0.3f, 0.5f, 0.6f}));
    EXPECT_FALSE(grid.point_inside_mesh({0.3f, 1.5f, 0.6f}));
    // Broken triangles never reach the cell lists, so every listed id is one of the cube's twelve.
    for (const std::uint32_t t : grid.tri_ids)
        EXPECT_LT(t, 12u);
}

TEST(TriGrid, SizeIsBoundedForWideFlatAndHugeMeshes) {
    // A mesh 1e30 wide and 1e-3 deep.
    GeometryData wide;
    // A single triangle in the plane y = 1 that spans 1e30 in x but only 1e-3 in z. Its shape
    // would ask for far more cells along one axis than the other.
    wide.positions = {{0, 1, 0}, {1e30f, 1, 0}, {0, 1, 1e-3f}};
    wide.indices = {0, 1, 2};
    compute_bounds(wide);
    const TriGrid grid = TriGrid::build(wide);
    // Each axis may hold at most one cell more than kMaxCellsPerAxis, however lopsided the bounds
    // are.
    EXPECT_LE(grid.nx, TriGrid::kMaxCellsPerAxis + 1);
    EXPECT_LE(grid.nz, TriGrid::kMaxCellsPerAxis + 1);
    // The point at x = 1, z = 1e-4 lies under the thin triangle, and one crossing above it is an
    // odd count, so it is inside.
    EXPECT_TRUE(grid.point_inside_mesh({1.0f, 0.0f, 1e-4f}));

    // Many triangles as large as the mesh would fill every cell: the grid
    // gets coarser until its lists fit. An odd count of one triangle above
    // the point keeps it inside.
    GeometryData stacked;
    // Triangle (0, 1, 2) lies at y = 1 over the xz corners (0,0), (8,0) and (0,8). The degenerate
    // triple (3, 3, 3) adds no area but stretches the bounds to (8, 0, 8).
    stacked.positions = {{0, 1, 0}, {8, 1, 0}, {0, 1, 8}, {8, 0, 8}};
    for (int i = 0; i < 5001; ++i)
        stacked.indices.insert(stacked.indices.end(), {0, 1, 2});
    stacked.indices.insert(stacked.indices.end(), {3, 3, 3});
    compute_bounds(stacked);
    const TriGrid coarse = TriGrid::build(stacked);
    // The total of listed ids may not exceed max(16 x 5002, 2^20), which here is 2^20 = 1048576.
    EXPECT_LE(coarse.tri_ids.size(), std::max<std::size_t>(16u * 5002u, std::size_t{1} << 20));
    // At (1, 1) the point is under the triangle because 1 + 1 < 8, giving 5001 crossings, an odd
    // count, so it is inside. At (7, 7) the sum is 14 > 8, so there are no crossings and it is
    // outside.
    EXPECT_TRUE(coarse.point_inside_mesh({1.0f, 0.5f, 1.0f}));
    EXPECT_FALSE(coarse.point_inside_mesh({7.0f, 0.5f, 7.0f}));

    // Bounds that are not finite: nothing is inside, nothing breaks.
    GeometryData infinite = cube();
    // An infinite position makes the computed bounds non-finite; building must still succeed, and
    // every query then answers outside.
    infinite.positions.push_back({std::numeric_limits<float>::infinity(), 0, 0});
    compute_bounds(infinite);
    EXPECT_FALSE(TriGrid::build(infinite).point_inside_mesh({0.3f, 0.5f, 0.6f}));
}

// --- Ellipsoid -----------------------------------------------------------------

TEST(Ellipsoid, PointsLieOnItAndNormalsAreItsGradient) {
    // Each point p is mapped by q = (p - c) / r back to the unit sphere, so a point on the
    // ellipsoid gives |q|^2 = 1.
    const Vec3 c{1.0f, -2.0f, 0.5f};
    const Vec3 r{2.0f, 1.0f, 0.5f};
    const PointCloud cloud =
        only_cloud(run(Ellipsoid({.seed = 3, .center = c, .radii = r, .count = 200})));
    ASSERT_EQ(cloud.positions.size(), 200u);
    ASSERT_TRUE(cloud.normals);
    // An ellipsoid gives tag 0 on every point and a normal list, but no scales or uvs.
    EXPECT_EQ(cloud.tags, std::vector<std::uint8_t>(200, 0));
    EXPECT_FALSE(cloud.scales || cloud.uvs);
    for (std::size_t i = 0; i < cloud.positions.size(); ++i) {
        const Vec3& p = cloud.positions[i];
        const Vec3 q{(p[0] - c[0]) / r[0], (p[1] - c[1]) / r[1], (p[2] - c[2]) / r[2]};
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2], 1.0f, 1e-5f);
        // The surface normal is the gradient (p - c) / r^2, normalised.
        Vec3 g{q[0] / r[0], q[1] / r[1], q[2] / r[2]};
        // (p - c) / r^2 equals q / r. The gradient's factor of 2 is dropped, which normalising
        // makes harmless.
        const float len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        const Vec3& n = (*cloud.normals)[i];
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(n[a], g[a] / len, 1e-5f) << "point " << i;
    }
}

TEST(Ellipsoid, CountZeroAndDeterminism) {
    // A count of zero still gives a cloud whose normal list is present but empty.
    const PointCloud none = only_cloud(run(Ellipsoid({.count = 0})));
    EXPECT_TRUE(none.positions.empty());
    ASSERT_TRUE(none.normals);
    EXPECT_TRUE(none.normals->empty());

    // Default parameters give 50 points. Two runs with the same parameters match in every list,
    // and a different seed moves the points.
    const PointCloud a = only_cloud(run(Ellipsoid()));
    const PointCloud b = only_cloud(run(Ellipsoid()));
    const PointCloud c = only_cloud(run(Ellipsoid({.seed = 100})));
    EXPECT_EQ(a.positions.size(), 50u);
    EXPECT_TRUE(same_cloud(a, b));
    EXPECT_NE(a.positions, c.positions);
}

TEST(Ellipsoid, FlatAxisGivesFiniteNormals) {
    // A zero y radius makes the gradient (p - c) / r^2 undefined on that axis, yet every normal
    // must still be finite and of unit length.
    const PointCloud disc = only_cloud(run(Ellipsoid({.radii = {1.0f, 0.0f, 1.0f}, .count = 20})));
    for (const Vec3& n : *disc.normals) {
        EXPECT_TRUE(std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]));
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
    }
}

// --- VolumeScatter -------------------------------------------------------------

TEST(VolumeScatter, FillsACubeAndNothingOfAQuad) {
    const PointCloud in_cube =
        only_cloud(run(VolumeScatter({.seed = 1, .count = 100}), {geo_value(cube(0.0f, 2.0f))}));
    ASSERT_EQ(in_cube.positions.size(), 100u);
    EXPECT_EQ(in_cube.tags.size(), 100u);
    EXPECT_FALSE(in_cube.normals || in_cube.scales || in_cube.uvs);
    for (const Vec3& p : in_cube.positions) {
        for (const float v : p) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 2.0f);
        }
    }
    // A quad has no volume, so no point can be inside it and the cloud is empty.
    const PointCloud in_quad = only_cloud(run(VolumeScatter(), {geo_value(quad())}));
    EXPECT_TRUE(in_quad.positions.empty());

    // Inside the tetrahedron only (x + y + z < 1).
    const PointCloud in_tet =
        only_cloud(run(VolumeScatter({.count = 50}), {geo_value(tetrahedron())}));
    // The full count of 50 is reached even though many candidates fall outside the tetrahedron;
    // the 1e-6 allows for float rounding near the slanted face.
    EXPECT_EQ(in_tet.positions.size(), 50u);
    for (const Vec3& p : in_tet.positions)
        EXPECT_LT(p[0] + p[1] + p[2], 1.0f + 1e-6f);
}

// With no inputs, or with a point cloud in the first slot even when geometry follows, each scatter
// kind returns no outputs and writes nothing to stderr.
TEST(ScatterKinds, NoGeometryInputGivesNothingAndPrintsNothing) {
    const PortValue cloud = points_value(PointCloud{});
    const VolumeScatter volume;
    const SpherePacking packing;
    const SurfaceScatter surface;
    for (const Node* node : std::initializer_list<const Node*>{&volume, &packing, &surface}) {
        const std::string printed = stderr_of([&] {
            EXPECT_TRUE(run(*node).empty());
            EXPECT_TRUE(run(*node, {cloud, geo_value(cube())}).empty());
        });
        EXPECT_EQ(printed, "");
    }
    // GroupTag needs a point cloud: given geometry or nothing at all, it returns no outputs.
    EXPECT_TRUE(run(GroupTag(), {geo_value(cube())}).empty());
    EXPECT_TRUE(run(GroupTag()).empty());
}

// Each node refuses a count above 67108864 (2^26) points. It names itself and the count asked for
// in its message and returns no outputs.
TEST(NodeBudget, NodesAskedForTooManyPointsSayWhoAndReturnNothing) {
    struct Case {
        std::string name;
        std::unique_ptr<Node> node;
        std::vector<PortValue> inputs;
        std::string printed;
    };
    std::vector<Case> cases;
    cases.push_back({"volume",
                     std::make_unique<VolumeScatter>(VolumeScatterParams{.count = 4000000000u}),
                     {geo_value(cube())},
                     "[volume_scatter] 4000000000 points asked for, more than the 67108864 a node "
                     "may make; none made\n"});
    cases.push_back({"ellipsoid",
                     std::make_unique<Ellipsoid>(EllipsoidParams{.count = 70000000u}),
                     {},
                     "[ellipsoid] 70000000 points asked for, more than the 67108864 a node may "
                     "make; none made\n"});
    // A density of 1e8 on the unit quad asks for 100000000 points; only the start of the message
    // is checked.
    cases.push_back({"surface",
                     std::make_unique<SurfaceScatter>(SurfaceScatterParams{.density = 1e8f}),
                     {geo_value(quad())},
                     "[surface_scatter] 100000000 points asked for"});
    // An infinite density is reported as infinitely many points, together with the area and
    // density that produced it, instead of as a number.
    cases.push_back({"surface inf",
                     std::make_unique<SurfaceScatter>(
                         SurfaceScatterParams{.density = std::numeric_limits<float>::infinity()}),
                     {geo_value(quad())},
                     "[surface_scatter] infinitely many points asked for (area 1 x density inf), "
                     "more than the 67108864 a node may make; none made\n"});
    // Float 1e20 is exactly 100000002004087734272, which is above 2^64, so the printed count shows
    // the request did not wrap in a 64-bit integer.
    cases.push_back({"surface past 64 bits",
                     std::make_unique<SurfaceScatter>(SurfaceScatterParams{.density = 1e20f}),
                     {geo_value(quad())},
                     "[surface_scatter] 100000002004087734272 points asked for, more than the "
                     "67108864 a node may make; none made\n"});
    for (Case& c : cases) {
        std::vector<PortValue> out;
        const std::string printed = stderr_of([&] { out = c.node->evaluate(c.inputs); });
        EXPECT_TRUE(out.empty()) << c.name;
        // Only a prefix of the message of each expected length is compared, so the shorter
        // expected texts check just the start of the line.
        EXPECT_EQ(printed.substr(0, c.printed.size()), c.printed) << c.name;
    }
}

// Within a cook whose earlier nodes have used all but `left` steps of the
// graph's work, as a graph of many such nodes would.
template <class F>
std::string with_work_left(std::uint64_t left, F&& f) {
    // Charges all but `left` steps of the graph's work before f runs. The scope lives only for
    // this call, so the charge does not carry into later tests.
    GraphBudgetScope graph;
    graph.add_work(kMaxGraphWork - left);
    return stderr_of(f);
}

// Each case leaves the node less work than its loop needs. The node must stop, print one line
// naming itself and the step counts, and return no outputs.
TEST(WorkBudget, NodesThatLoopOnAttemptsOrPassesStopAtItSayingWhoAndReturnNothing) {
    struct Case {
        std::string name;
        std::unique_ptr<Node> node;
        GeometryData geo;
        std::uint64_t left;
        std::string printed;
    };
    std::vector<Case> cases;
    // A quad has no inside: every attempt fails.
    cases.push_back({"volume without inside",
                     std::make_unique<VolumeScatter>(VolumeScatterParams{.count = 1000}), quad(),
                     10000,
                     "[volume_scatter] 20000 attempts for 1000 points inside the mesh took more "
                     "than the 10000 steps of work the graph had left of its 1000000000; none "
                     "made\n"});
    // A radius of 1e-6 with the largest count would need the attempt cap of 10,000,000, far more
    // than the 1,000,000 steps left.
    cases.push_back({"packing attempts",
                     std::make_unique<SpherePacking>(
                         SpherePackingParams{.radius = 1e-6f, .count = 4294967295u}),
                     cube(), 1000000, "[sphere_packing] "});
    // These spheres never come to rest; placing them takes far less than
    // what is left.
    cases.push_back({"packing passes",
                     std::make_unique<SpherePacking>(SpherePackingParams{
                         .radius = 0.1f, .count = 150, .relax_iters = 4294967295u}),
                     cube(), 50000000, "[sphere_packing] 4294967295 relax passes over "});
    for (Case& c : cases) {
        std::vector<PortValue> out;
        const std::string printed =
            with_work_left(c.left, [&] { out = run(*c.node, {geo_value(c.geo)}); });
        EXPECT_TRUE(out.empty()) << c.name;
        EXPECT_EQ(printed.substr(0, c.printed.size()), c.printed) << c.name << ": " << printed;
        EXPECT_NE(printed.find("steps of work"), std::string::npos) << c.name << ": " << printed;
        // Exactly one newline: the node reports once and then stops, rather than printing per
        // attempt or per pass.
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << c.name;
    }
}

// --- SpherePacking -------------------------------------------------------------

std::string packing_line(const SpherePacking& node, const GeometryData& g, PointCloud* cloud) {
    // Runs the node on g, stores its single cloud through cloud, and returns what was printed to
    // stderr.
    return stderr_of([&] { *cloud = only_cloud(run(node, {geo_value(g)})); });
}

TEST(SpherePacking, DrawnRadiiAreScalesAndSkipRelaxation) {
    PointCloud cloud;
    // Giving radius_min below radius draws each sphere's radius from 0.02 to 0.04 and stores the
    // radii as scales.
    const std::string line =
        packing_line(SpherePacking({.seed = 2, .radius = 0.04f, .radius_min = 0.02f, .count = 60}),
                     cube(), &cloud);
    const std::string head =
        "[sphere_packing] packed 60 / 60 spheres (r=0.0200..0.0400, 20 relax passes, ";
    EXPECT_EQ(line.substr(0, head.size()), head) << line;
    EXPECT_TRUE(line.ends_with(" attempts)\n")) << line;
    ASSERT_TRUE(cloud.scales);
    ASSERT_EQ(cloud.scales->size(), 60u);
    for (std::size_t i = 0; i < 60; ++i) {
        EXPECT_GE((*cloud.scales)[i], 0.02f);
        EXPECT_LE((*cloud.scales)[i], 0.04f);
        // Not relaxed: every sphere is where it was placed, overlapping none.
        for (std::size_t j = i + 1; j < 60; ++j) {
            const float reach = (*cloud.scales)[i] + (*cloud.scales)[j];
            // Two spheres do not overlap when the squared distance between centres is at least the
            // squared sum of their radii.
            EXPECT_GE(dist2(cloud.positions[i], cloud.positions[j]), reach * reach);
        }
    }
}

TEST(SpherePacking, DefaultsAndCountZeroLines) {
    PointCloud cloud;
    // Without radius_min every sphere has the same radius, 0.04 by default, and no scales list is
    // made.
    const std::string line = packing_line(SpherePacking({.count = 10}), cube(), &cloud);
    EXPECT_NE(line.find("packed 10 / 10 spheres (r=0.0400..0.0400, 20 relax passes, "),
              std::string::npos)
        << line;
    EXPECT_FALSE(cloud.scales);
    EXPECT_EQ(cloud.tags.size(), 10u);

    // Count zero still prints the full line, with zero spheres and zero attempts.
    EXPECT_EQ(packing_line(SpherePacking({.count = 0}), cube(), &cloud),
              "[sphere_packing] packed 0 / 0 spheres (r=0.0400..0.0400, 20 relax passes, 0 "
              "attempts)\n");
    EXPECT_TRUE(cloud.positions.empty());
}

TEST(SpherePacking, UnrelaxedFixedSpheresDoNotOverlap) {
    PointCloud cloud;
    // With no relaxation, every pair of radius-0.1 centres must stay at least 0.2 apart, so the
    // squared distance is at least 0.04, less a small float tolerance. Not all 40 need fit, so
    // only a non-empty result is required.
    packing_line(SpherePacking({.radius = 0.1f, .count = 40, .relax_iters = 0}), cube(), &cloud);
    ASSERT_FALSE(cloud.positions.empty());
    for (std::size_t i = 0; i < cloud.positions.size(); ++i) {
        for (std::size_t j = i + 1; j < cloud.positions.size(); ++j)
            EXPECT_GE(dist2(cloud.positions[i], cloud.positions[j]), 0.04f - 1e-6f);
    }
}

TEST(SpherePacking, AxisNarrowerThanTwoRadiiRelaxesToItsMiddle) {
    // Scaling y by 0.05 makes a slab 0.05 thick, narrower than one diameter of 0.08.
    GeometryData slab = cube();
    for (Vec3& p : slab.positions)
        p[1] *= 0.05f;
    compute_bounds(slab);
    PointCloud cloud;
    packing_line(SpherePacking({.radius = 0.04f, .count = 30}), slab, &cloud);
    ASSERT_FALSE(cloud.positions.empty());
    for (const Vec3& p : cloud.positions) {
        // Every centre settles exactly at the slab's middle height of 0.025. In x, centres stay a
        // radius in from the faces, from 0.04 to 0.96.
        EXPECT_EQ(p[1], 0.025f);
        EXPECT_GE(p[0], 0.04f);
        EXPECT_LE(p[0], 0.96f);
    }
}

TEST(SpherePacking, RadiusThatCannotWorkGivesNothing) {
    // Zero, negative, NaN and infinite radii each give no outputs and a message that begins with
    // the radius prefix.
    for (const float radius : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity()}) {
        std::vector<PortValue> out;
        const std::string printed =
            stderr_of([&] { out = run(SpherePacking({.radius = radius}), {geo_value(cube())}); });
        EXPECT_TRUE(out.empty()) << radius;
        // rfind with position 0 can only match at the start, so this tests that the message begins
        // with the prefix.
        EXPECT_EQ(printed.rfind("[sphere_packing] radius ", 0), 0u) << printed;
        EXPECT_NE(printed.find("is not a positive number; no spheres\n"), std::string::npos);
    }
    // A tiny radius puts centres in hash cells far beyond any integer.
    PointCloud cloud;
    // A radius of 1e-30 in a cube 1e15 wide puts centres in hash cells far beyond any integer
    // range; all 5 spheres must still be placed.
    packing_line(SpherePacking({.radius = 1e-30f, .count = 5}), cube(0.0f, 1e15f), &cloud);
    EXPECT_EQ(cloud.positions.size(), 5u);
}

// The test covers two radii. 200 passes and 4294967295 passes must give identical clouds, and the
// line must still report the full count asked for.
TEST(SpherePacking, RelaxationEndsOnceNothingMoves) {
    // Passes beyond the one that moves nothing change nothing: any number
    // from there on gives the same spheres, four billion as fast as 200.
    for (const float radius : {0.04f, 0.06f}) {
        PointCloud few, many;
        packing_line(SpherePacking({.radius = radius, .count = 150, .relax_iters = 200}), cube(),
                     &few);
        const std::string line = packing_line(
            SpherePacking({.radius = radius, .count = 150, .relax_iters = 4294967295u}), cube(),
            &many);
        EXPECT_TRUE(same_cloud(few, many)) << radius;
        EXPECT_NE(line.find(", 4294967295 relax passes, "), std::string::npos) << line;
    }
}

TEST(SpherePacking, AttemptLimitIsComputedIn64Bits) {
    // 30 x 143165577 wraps 32 bits to 14.
    EXPECT_EQ(sphere_packing_attempt_limit(143165577u), 10'000'000u);
    // The largest count also reaches the cap instead of wrapping. For 1000 spheres the limit is 30
    // attempts each, or 30,000.
    EXPECT_EQ(sphere_packing_attempt_limit(0xFFFFFFFFu), 10'000'000u);
    EXPECT_EQ(sphere_packing_attempt_limit(1000u), 30'000u);
}

// --- SurfaceScatter ------------------------------------------------------------

TEST(SurfaceScatter, PointsLieOnTheSurfaceWithFaceNormalsAndUvs) {
    // quad(2) is a 2 x 2 square in the plane y = 0, area 4, so a density of 10 gives 40 points.
    // Each point has a normal along ±y and a uv equal to its x and z divided by 2.
    const PointCloud cloud =
        only_cloud(run(SurfaceScatter({.seed = 4, .density = 10.0f}), {geo_value(quad(2.0f))}));
    ASSERT_EQ(cloud.positions.size(), 40u);  // area 4
    ASSERT_TRUE(cloud.normals && cloud.uvs);
    EXPECT_FALSE(cloud.scales);
    for (std::size_t i = 0; i < 40; ++i) {
        const Vec3& p = cloud.positions[i];
        EXPECT_EQ(p[1], 0.0f);
        EXPECT_GE(p[0], 0.0f);
        EXPECT_LE(p[0], 2.0f);
        EXPECT_EQ(std::fabs((*cloud.normals)[i][1]), 1.0f);
        EXPECT_NEAR((*cloud.uvs)[i][0], p[0] / 2.0f, 1e-6f);
        EXPECT_NEAR((*cloud.uvs)[i][1], p[2] / 2.0f, 1e-6f);
    }
}

TEST(SurfaceScatter, PointCount) {
    struct Case {
        float density;
        std::size_t points;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The unit quad has area 1.
    const Case cases[] = {{0.0f, 1}, {-5.0f, 1}, {nan, 1},     {1.5f, 2},
                          {2.5f, 3}, {2.49f, 2}, {100.0f, 100}};
    for (const Case& c : cases) {
        const PointCloud cloud =
            only_cloud(run(SurfaceScatter({.density = c.density}), {geo_value(quad())}));
        EXPECT_EQ(cloud.positions.size(), c.points) << c.density;
    }
}

TEST(SurfaceScatter, UvsOnlyWithOnePerPositionAndEmptyWithoutTriangles) {
    // With one uv fewer than there are positions, the cloud gets no uvs, but its normals remain.
    GeometryData short_uvs = quad();
    short_uvs.uvs.pop_back();
    const PointCloud cloud = only_cloud(run(SurfaceScatter(), {geo_value(short_uvs)}));
    EXPECT_FALSE(cloud.uvs);
    EXPECT_TRUE(cloud.normals);

    // With no triangles, the cloud has no points and none of the optional lists.
    GeometryData no_indices = quad();
    no_indices.indices.clear();
    const PointCloud empty = only_cloud(run(SurfaceScatter(), {geo_value(no_indices)}));
    EXPECT_TRUE(empty.positions.empty());
    EXPECT_FALSE(empty.normals || empty.uvs || empty.scales);
}

TEST(SurfaceScatter, BrokenTrianglesAreNeverSampled) {
    // A first triangle naming a missing position, then the quad, then an
    // incomplete triple.
    GeometryData g = quad();
    // Prepends a triangle naming position 1000 and appends the dangling pair (1, 2), so the valid
    // quad triangles sit between two broken entries.
    g.indices.insert(g.indices.begin(), {0, 1, 1000});
    g.indices.insert(g.indices.end(), {1, 2});
    const PointCloud cloud = only_cloud(run(SurfaceScatter({.density = 50.0f}), {geo_value(g)}));
    // Broken triangles add no area: a density of 50 on the unit quad still gives exactly 50
    // points, all within the quad.
    EXPECT_EQ(cloud.positions.size(), 50u);
    for (const Vec3& p : cloud.positions) {
        EXPECT_EQ(p[1], 0.0f);
        EXPECT_GE(p[0], 0.0f);
        EXPECT_LE(p[0], 1.0f);
    }
    // Only broken triangles: no area, no points.
    GeometryData broken;
    broken.positions = {{0, 0, 0}};
    // The only triple names positions 5 and 9, which do not exist, so the total area is zero and
    // no points come back.
    broken.indices = {0, 5, 9};
    EXPECT_TRUE(only_cloud(run(SurfaceScatter(), {geo_value(broken)})).positions.empty());
}

// --- GroupTag and Merge --------------------------------------------------------

PointCloud cloud_of(std::size_t n, bool normals, bool scales, bool uvs, std::uint8_t tag = 0) {
    // Builds n points at x = 0 to n - 1, all with the same tag, and fills each optional list that
    // is asked for with one constant value.
    PointCloud c;
    for (std::size_t i = 0; i < n; ++i)
        c.positions.push_back({static_cast<float>(i), 0.0f, 0.0f});
    c.tags.assign(n, tag);
    if (normals)
        c.normals.emplace(n, Vec3{1.0f, 0.0f, 0.0f});
    if (scales)
        c.scales.emplace(n, 2.0f);
    if (uvs)
        c.uvs.emplace(n, Vec2{0.5f, 0.5f});
    return c;
}

TEST(GroupTag, RetagsACopyOfTheFirstCloudOnly) {
    const PointCloud first = cloud_of(3, true, true, false, 1);
    // Only the first cloud is used. Its tags all become 9, its normals and scales carry over, and
    // the second cloud's uvs do not appear.
    const PointCloud cloud =
        only_cloud(run(GroupTag({.tag = 9}),
                       {points_value(first), points_value(cloud_of(5, false, false, true))}));
    EXPECT_EQ(cloud.positions, first.positions);
    EXPECT_EQ(cloud.tags, std::vector<std::uint8_t>(3, 9));
    EXPECT_EQ(cloud.normals, first.normals);
    EXPECT_EQ(cloud.scales, first.scales);
    EXPECT_FALSE(cloud.uvs);
}

TEST(Merge, FillsListsThatOnlySomeInputsHave) {
    const PointCloud merged = only_cloud(
        run(Merge(), {points_value(cloud_of(2, false, true, false, 1)), geo_value(cube()),
                      points_value(cloud_of(3, true, false, false, 2))}));
    ASSERT_EQ(merged.positions.size(), 5u);
    EXPECT_EQ(merged.tags, (std::vector<std::uint8_t>{1, 1, 2, 2, 2}));
    // A list that only some inputs have is filled for the others: scales with 0 and normals with
    // (0, 1, 0). uvs, which no input has, stay absent.
    EXPECT_EQ(merged.scales, (std::vector<float>{2.0f, 2.0f, 0.0f, 0.0f, 0.0f}));
    const Vec3 up{0.0f, 1.0f, 0.0f}, x{1.0f, 0.0f, 0.0f};
    EXPECT_EQ(merged.normals, (std::vector<Vec3>{up, up, x, x, x}));
    EXPECT_FALSE(merged.uvs);

    const PointCloud plain =
        only_cloud(run(Merge(), {points_value(cloud_of(2, false, false, false)),
                                 points_value(cloud_of(1, false, false, false))}));
    EXPECT_EQ(plain.positions.size(), 3u);
    EXPECT_FALSE(plain.normals || plain.scales || plain.uvs);

    // With no inputs, Merge still gives one empty cloud.
    const PointCloud nothing = only_cloud(run(Merge()));
    EXPECT_TRUE(nothing.positions.empty());
}

// --- Parameters ---------------------------------------------------------------

TEST(SetParam, TakesMatchingNamesAndKindsOnly) {
    VolumeScatter volume;
    // set_param applies a value only when both the name and the value's kind match. An int32 of -1
    // sets the 64-bit seed to all ones, and a float for count or an unknown name such as radius is
    // ignored.
    volume.set_param("count", std::int32_t{5});
    volume.set_param("seed", std::int32_t{-1});
    volume.set_param("count", 9.0f);  // wrong kind
    volume.set_param("radius", std::int32_t{3});
    EXPECT_EQ(volume.params().count, 5u);
    EXPECT_EQ(volume.params().seed, ~std::uint64_t{0});

    SpherePacking packing;
    packing.set_param("radius", 0.5f);
    packing.set_param("radius_min", 0.25f);
    packing.set_param("relax_iters", std::int32_t{2});
    // An int32 is the wrong kind for radius, so the earlier 0.5 stays.
    packing.set_param("radius", std::int32_t{1});
    EXPECT_EQ(packing.params().radius, 0.5f);
    EXPECT_EQ(packing.params().radius_min, 0.25f);
    EXPECT_EQ(packing.params().relax_iters, 2u);

    Ellipsoid ellipsoid;
    ellipsoid.set_param("center", Vec3{1, 2, 3});
    // A string for a Vec3 parameter is ignored, so radii keep their default of (1, 1, 1).
    ellipsoid.set_param("radii", std::string("no"));
    EXPECT_EQ(ellipsoid.params().center, (Vec3{1, 2, 3}));
    EXPECT_EQ(ellipsoid.params().radii, (Vec3{1, 1, 1}));

    GroupTag tag;
    // Only the low 8 bits are kept, so 0x1FF becomes 0xFF.
    tag.set_param("tag", std::int32_t{0x1FF});
    EXPECT_EQ(tag.params().tag, 0xFF);

    SurfaceScatter surface;
    surface.set_param("density", 3.0f);
    EXPECT_EQ(surface.params().density, 3.0f);
}

}  // namespace
}  // namespace zunt::assets
