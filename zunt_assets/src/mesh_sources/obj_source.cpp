#include "mesh_sources/obj_source.hpp"

#include <fmt/format.h>
#include <tiny_obj_loader.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <tuple>

#include "file_io.hpp"
#include "path_text.hpp"

namespace zunt::assets {

namespace {

// A model's name: the reader's without leading and trailing white space,
// "unnamed_object" when that leaves nothing.
std::string obj_model_name(std::string_view raw) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const std::size_t first = raw.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return std::string(kObjUnnamedModel);
    return std::string(raw.substr(first, raw.find_last_not_of(blanks) - first + 1));
}

// --- Statements ----------------------------------------------------------------
//
// The reader's grouping and numbering, read from the text the way the reader
// reads it: lines end at LF, CR LF or a lone CR, a line ends at its first NUL
// byte, and blanks (space, tab) before the statement are skipped. The reader
// itself gives no line numbers, so faces and attribute values are traced
// back to their lines from here.

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Calls visit(line number from 1, statement) for every line, the statement
// being the line without leading blanks and cut at its first NUL.
template <class Visit>
void for_each_statement(std::string_view text, const Visit& visit) {
    std::size_t at = 0;
    std::size_t number = 0;
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        std::string_view line = text.substr(at, end - at);
        at = end;
        if (at < text.size()) {
            if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
                ++at;
            ++at;
        }
        ++number;
        if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos)
            line = line.substr(0, nul);
        while (!line.empty() && is_blank(line.front()))
            line.remove_prefix(1);
        visit(number, line);
    }
}

// The blank-separated words of `text`.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_blank(text[at]))
            ++at;
        const std::size_t start = at;
        while (at < text.size() && !is_blank(text[at]))
            ++at;
        if (at > start)
            out.push_back(text.substr(start, at - start));
    }
    return out;
}

// True when `word` spells "nan" or "inf" (any case, optional sign), which the
// reader would silently take as 0.
bool spells_non_finite(std::string_view word) {
    if (!word.empty() && (word.front() == '+' || word.front() == '-'))
        word.remove_prefix(1);
    if (word.size() < 3)
        return false;
    std::string head(word.substr(0, 3));
    for (char& c : head)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return head == "nan" || head == "inf";
}

struct FaceLine {
    std::size_t line = 0;
    std::size_t corners = 0;
};

struct ObjScan {
    std::vector<std::string> model_names;
    // Filled only when asked for details.
    std::vector<FaceLine> faces;
    std::vector<std::size_t> position_lines;
    std::vector<std::size_t> normal_lines;
    std::vector<std::size_t> uv_lines;
    std::optional<std::string> problem;  // the first, with its line
};

ObjScan scan_obj(std::string_view text, bool details) {
    ObjScan scan;
    std::string name;
    // What the model being read holds: faces of three or more corners, line
    // or point elements that name a vertex, any element at all.
    bool faces = false;
    bool lines_or_points = false;
    bool elements = false;
    const auto flush = [&](bool keep) {
        if (keep)
            scan.model_names.push_back(obj_model_name(name));
        faces = lines_or_points = elements = false;
    };
    const auto note = [&](std::size_t line, std::string message) {
        if (!scan.problem)
            scan.problem = fmt::format("line {}: {}", line, message);
    };
    const auto check_values = [&](std::size_t line, std::string_view rest, std::size_t used,
                                  std::string_view what) {
        const std::vector<std::string_view> values = words(rest);
        for (std::size_t i = 0; i < values.size() && i < used; ++i) {
            if (spells_non_finite(values[i])) {
                note(line, fmt::format("{} value {} is not a finite number", what,
                                       quote_text(values[i])));
                return;
            }
        }
    };
    for_each_statement(text, [&](std::size_t line, std::string_view s) {
        if (s.size() < 2)
            return;
        const char c = s[0];
        if (c == 'v' && is_blank(s[1])) {
            if (details) {
                scan.position_lines.push_back(line);
                check_values(line, s.substr(2), 3, "position");
            }
        } else if (c == 'v' && s.size() >= 3 && (s[1] == 'n' || s[1] == 't') && is_blank(s[2])) {
            if (details) {
                const bool normal = s[1] == 'n';
                (normal ? scan.normal_lines : scan.uv_lines).push_back(line);
                check_values(line, s.substr(3), normal ? 3 : 2,
                             normal ? "normal" : "texture coordinate");
            }
        } else if ((c == 'l' || c == 'p') && is_blank(s[1])) {
            elements = true;
            lines_or_points = lines_or_points || s.size() > 2;
        } else if (c == 'f' && is_blank(s[1])) {
            elements = true;
            const std::size_t corners = words(s.substr(2)).size();
            faces = faces || corners >= 3;
            if (details) {
                scan.faces.push_back({line, corners});
                if (corners < 3) {
                    note(line, fmt::format("a face needs at least three corners, this one has {}",
                                           corners));
                }
            }
        } else if (c == 'g' && is_blank(s[1])) {
            flush(faces);
            name.clear();
            for (const std::string_view word : words(s.substr(1))) {
                if (!name.empty())
                    name += ' ';
                name += word;
            }
        } else if (c == 'o' && is_blank(s[1])) {
            flush(faces || lines_or_points);
            name = std::string(s.substr(2));
        }
    });
    flush(elements);
    return scan;
}

// --- Triangles -----------------------------------------------------------------
//
// A face of four or more corners is split the way the packaged reader splits
// it (a quadrilateral along its shorter diagonal, a larger face by the
// reader's ear clipping), as long as every triangle that gives is a true ear
// of the face: turned the face's way, with no other corner inside. The
// reader's clipping does not know which way the face turns, so on concave
// faces it can clip outside the face or stop early; those faces are split
// again by an ear clipping that does.

using Real = tinyobj::real_t;
using Point = std::array<double, 3>;

struct Corners {
    const std::vector<Real>& v;  // the file's positions, three per vertex
    std::span<const tinyobj::index_t> corners;

    std::size_t size() const { return corners.size(); }
    bool has(std::size_t k) const {
        const int i = corners[k].vertex_index;
        return i >= 0 && static_cast<std::size_t>(i) * 3 + 2 < v.size();
    }
    // The reader's coordinate `axis` of corner k, 0 for a vertex it does not have.
    Real at(std::size_t k, std::size_t axis) const {
        return has(k) ? v[static_cast<std::size_t>(corners[k].vertex_index) * 3 + axis] : Real(0);
    }
    Point point(std::size_t k) const { return {at(k, 0), at(k, 1), at(k, 2)}; }
};

using Triangle = std::array<std::size_t, 3>;  // corner numbers within the face

// The reader's split of a quadrilateral.
std::vector<Triangle> reader_quad(const Corners& f) {
    const Real e02x = f.at(2, 0) - f.at(0, 0), e02y = f.at(2, 1) - f.at(0, 1),
               e02z = f.at(2, 2) - f.at(0, 2);
    const Real e13x = f.at(3, 0) - f.at(1, 0), e13y = f.at(3, 1) - f.at(1, 1),
               e13z = f.at(3, 2) - f.at(1, 2);
    const Real sqr02 = e02x * e02x + e02y * e02y + e02z * e02z;
    const Real sqr13 = e13x * e13x + e13y * e13y + e13z * e13z;
    if (sqr02 < sqr13)
        return {{0, 1, 2}, {0, 2, 3}};
    return {{0, 1, 3}, {1, 2, 3}};
}

// Even-odd test of (tx, ty) against a triangle, as the reader does it.
bool reader_inside(const Real* vx, const Real* vy, Real tx, Real ty) {
    bool c = false;
    for (int i = 0, j = 2; i < 3; j = i++) {
        if (((vy[i] > ty) != (vy[j] > ty)) &&
            (tx < (vx[j] - vx[i]) * (ty - vy[i]) / (vy[j] - vy[i]) + vx[i]))
            c = !c;
    }
    return c;
}

using Point2 = std::array<double, 2>;

// The corners still to be clipped, in face order, as a ring: erasing one
// takes constant time, and a position counts from `head` as in a list.
struct CornerRing {
    std::vector<std::size_t> next;
    std::vector<std::size_t> prev;
    std::size_t head = 0;
    std::size_t count = 0;

    explicit CornerRing(std::size_t n) : next(n), prev(n), count(n) {
        for (std::size_t k = 0; k < n; ++k) {
            next[k] = (k + 1) % n;
            prev[k] = (k + n - 1) % n;
        }
    }
    // When the head goes, the corner after it becomes the head, as the
    // first element of a list does.
    void erase(std::size_t k) {
        next[prev[k]] = next[k];
        prev[next[k]] = prev[k];
        if (head == k)
            head = next[k];
        --count;
    }
};

// Which corners of a face are left, counted by index in logarithmic time.
class CornerCount {
  public:
    explicit CornerCount(std::size_t n) : tree_(n + 1, 0) {
        for (std::size_t k = 1; k <= n; ++k) {
            tree_[k] += 1;
            if (const std::size_t up = k + (k & (~k + 1)); up <= n)
                tree_[up] += tree_[k];
        }
    }
    void remove(std::size_t k) {
        for (std::size_t i = k + 1; i < tree_.size(); i += i & (~i + 1))
            --tree_[i];
    }
    // The corners left whose index is below k.
    std::size_t before(std::size_t k) const {
        std::size_t sum = 0;
        for (std::size_t i = k; i > 0; i -= i & (~i + 1))
            sum += tree_[i];
        return sum;
    }

  private:
    std::vector<std::size_t> tree_;
};

// A set of a face's corners in bits, a word of them per bit of `words_`:
// finding the next corner in it takes a few word scans, not a node per
// corner as a tree set would.
class CornerSet {
  public:
    explicit CornerSet(std::size_t n) : bits_(n / 64 + 1, 0), words_(n / 4096 + 1, 0) {}
    void insert(std::size_t k) {
        bits_[k / 64] |= std::uint64_t{1} << (k % 64);
        words_[k / 4096] |= std::uint64_t{1} << (k / 64 % 64);
    }
    void erase(std::size_t k) {
        bits_[k / 64] &= ~(std::uint64_t{1} << (k % 64));
        if (bits_[k / 64] == 0)
            words_[k / 4096] &= ~(std::uint64_t{1} << (k / 64 % 64));
    }
    // The least corner in the set at k or after; the least of all when none
    // is; `none` when the set is empty.
    std::size_t at_or_after(std::size_t k) const {
        if (const std::size_t found = from(k); found != none)
            return found;
        return from(0);
    }
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

  private:
    std::size_t from(std::size_t k) const {
        std::size_t word = k / 64;
        if (word >= bits_.size())
            return none;
        if (const std::uint64_t here = bits_[word] & (~std::uint64_t{0} << (k % 64)); here != 0)
            return word * 64 + static_cast<std::size_t>(std::countr_zero(here));
        ++word;
        std::size_t group = word / 64;
        if (group >= words_.size())
            return none;
        std::uint64_t mask = words_[group] & (~std::uint64_t{0} << (word % 64));
        while (mask == 0) {
            if (++group >= words_.size())
                return none;
            mask = words_[group];
        }
        word = group * 64 + static_cast<std::size_t>(std::countr_zero(mask));
        return word * 64 + static_cast<std::size_t>(std::countr_zero(bits_[word]));
    }

    std::vector<std::uint64_t> bits_;
    std::vector<std::uint64_t> words_;
};

// The length of (x, y), for bounds that allow far more than its rounding
// (std::hypot, exact to the last bit, is several times slower).
double vector_length(double x, double y) {
    return std::sqrt(x * x + y * y);
}

// Where a corner must lie to pass a test against a triangle: on the right
// side of up to three lines, and, when `boxed`, in a box. A corner x passes a
// line (p, q) when side * turn(p, q, x) > least, turn being twice the signed
// area of (p, q, x).
struct CornerRegion {
    struct Line {
        Point2 p;
        Point2 q;
        double side = 1;
        double least = 0;
    };
    std::array<Line, 3> lines{};
    std::size_t line_count = 0;
    bool boxed = false;
    Point2 low{};
    Point2 high{};
    // When `reach` is not negative: within `reach` of the triangle of these
    // corners, too.
    std::array<Point2, 3> corners{};
    double reach = -1;
};

// A face's corners in a tree of boxes, so that the corners in a region are
// found without looking at all of them. What it yields is a superset: the
// callers put each corner to their own exact test, so the tree changes how
// fast an answer comes, never the answer.
//
// A large box is split across its own long or short axis (the principal
// axes of its corners) where that leaves clearly less area in its two halves
// than halving it would, and else across its longer side at its median
// corner. Each box keeps a rectangle along its own long axis as well: rows
// of corners (the tops and the feet of a comb's teeth, at any angle) come
// apart into boxes of their own, and a long, thin region that runs between
// two rows is seen to miss both.
class CornerTree {
  public:
    // The points are the caller's and must outlive the tree. A plain tree
    // is one box: it yields every corner left.
    explicit CornerTree(std::span<const Point2> points, bool plain = false)
        : points_(points), plain_(plain) {
        const std::size_t n = points_.size();
        items_.resize(n);
        for (std::size_t k = 0; k < n; ++k)
            items_[k] = k;
        leaf_of_.assign(n, 0);
        removed_.assign(n, false);
        if (n > kSmallFace && !plain_) {
            bin_of_[0].resize(n);
            bin_of_[1].resize(n);
        }
        double magnitude = 0;
        Point2 low{0, 0};
        Point2 high{0, 0};
        for (std::size_t k = 0; k < n; ++k) {
            const Point2& p = points_[k];
            magnitude = std::max({magnitude, std::fabs(p[0]), std::fabs(p[1])});
            for (int axis = 0; axis < 2; ++axis) {
                low[axis] = k == 0 ? p[axis] : std::min(low[axis], p[axis]);
                high[axis] = k == 0 ? p[axis] : std::max(high[axis], p[axis]);
            }
        }
        const double span = std::max(high[0] - low[0], high[1] - low[1]);
        // Far above the rounding of a box's bounds or of a turn within the face.
        slack_ = 1e-12 * magnitude;
        turn_slack_ = 1e-12 * (magnitude + span) * span;
        if (n > 0)
            build(0, n, 0, 0);
    }

    // Takes corner k out; the boxes shrink to the corners left in them, so
    // that a corner gone no longer widens a box.
    void remove(std::size_t k) {
        removed_[k] = true;
        std::size_t node = leaf_of_[k];
        --nodes_[node].alive;
        if (nodes_.size() == 1)
            return;  // one box, never tested
        fit_leaf(nodes_[node]);
        while (node != 0) {
            node = nodes_[node].parent;
            Node& up = nodes_[node];
            --up.alive;
            const Node& first = nodes_[up.first];
            const Node& second = nodes_[up.second];
            if (first.alive == 0 || second.alive == 0) {
                const Node& only = first.alive == 0 ? second : first;
                std::copy(only.low, only.low + 2, up.low);
                std::copy(only.high, only.high + 2, up.high);
                continue;
            }
            for (int axis = 0; axis < 2; ++axis) {
                up.low[axis] = std::min(first.low[axis], second.low[axis]);
                up.high[axis] = std::max(first.high[axis], second.high[axis]);
            }
        }
    }

    // Calls visit(k) for every corner left that may lie in the region
    // region_of() gives, until visit returns true; returns whether it did. A
    // tree of one box (a small face) visits every corner without asking.
    // The corners come box by box, from the high halves first or, when
    // `low_first`, from the low ones.
    template <class RegionOf, class Visit>
    bool any_in(const RegionOf& region_of, const Visit& visit, bool low_first = false) const {
        if (nodes_.empty())
            return false;
        const CornerRegion region = nodes_.size() > 1 ? region_of() : CornerRegion{};
        const auto outside = [&](const Node& node) {
            if (region.boxed &&
                (node.high[0] < region.low[0] - slack_ || node.low[0] > region.high[0] + slack_ ||
                 node.high[1] < region.low[1] - slack_ || node.low[1] > region.high[1] + slack_))
                return true;
            for (std::size_t i = 0; i < region.line_count; ++i) {
                const CornerRegion::Line& line = region.lines[i];
                const auto out = [&](double x, double y) {
                    const double t = (line.q[0] - line.p[0]) * (y - line.p[1]) -
                                     (line.q[1] - line.p[1]) * (x - line.p[0]);
                    return line.side * t <= line.least - turn_slack_;
                };
                if (out(node.low[0], node.low[1]) && out(node.low[0], node.high[1]) &&
                    out(node.high[0], node.low[1]) && out(node.high[0], node.high[1]))
                    return true;
                if (node.first != 0 && out(node.rect[0][0], node.rect[0][1]) &&
                    out(node.rect[1][0], node.rect[1][1]) && out(node.rect[2][0], node.rect[2][1]) &&
                    out(node.rect[3][0], node.rect[3][1]))
                    return true;
            }
            if (region.reach >= 0) {
                // Apart by more than the reach along the line from a corner
                // of the triangle to the nearest point of the box.
                for (const Point2& v : region.corners) {
                    const Point2 d{std::clamp(v[0], node.low[0], node.high[0]) - v[0],
                                   std::clamp(v[1], node.low[1], node.high[1]) - v[1]};
                    const double length = vector_length(d[0], d[1]);
                    if (!(length > region.reach + slack_))
                        continue;
                    const Point2 u{d[0] / length, d[1] / length};
                    double box_near = std::numeric_limits<double>::infinity();
                    for (const double x : {node.low[0], node.high[0]}) {
                        for (const double y : {node.low[1], node.high[1]})
                            box_near = std::min(box_near, u[0] * (x - v[0]) + u[1] * (y - v[1]));
                    }
                    double triangle_far = 0;
                    for (const Point2& w : region.corners)
                        triangle_far = std::max(triangle_far, u[0] * (w[0] - v[0]) + u[1] * (w[1] - v[1]));
                    if (box_near - triangle_far > region.reach + 2 * slack_)
                        return true;
                }
            }
            return false;
        };
        std::size_t stack[128];
        std::size_t depth = 0;
        stack[depth++] = 0;
        while (depth > 0) {
            const Node& node = nodes_[stack[--depth]];
            if (node.alive == 0 || outside(node))
                continue;
            if (node.first == 0) {
                for (std::size_t at = node.begin; at < node.end; ++at) {
                    const std::size_t k = items_[at];
                    if (!removed_[k] && visit(k))
                        return true;
                }
                continue;
            }
            stack[depth++] = low_first ? node.second : node.first;
            stack[depth++] = low_first ? node.first : node.second;
        }
        return false;
    }

  private:
    struct Node {
        double low[2];  // the box of the corners left
        double high[2];
        Point2 rect[4]{};  // a rectangle around all of the node's corners; not kept in a leaf
        std::size_t begin = 0;  // the node's corners: items_[begin, end)
        std::size_t end = 0;
        std::size_t first = 0;  // its two halves; 0 for a leaf (the root is no one's half)
        std::size_t second = 0;
        std::size_t parent = 0;
        std::size_t alive = 0;  // corners not removed
    };
    static constexpr std::size_t kLeafSize = 4;
    // A face of a few dozen corners is scanned whole faster than a tree is built.
    static constexpr std::size_t kSmallFace = 64;

    // A leaf's box: that of the corners left in it.
    void fit_leaf(Node& leaf) const {
        bool first = true;
        for (std::size_t at = leaf.begin; at < leaf.end; ++at) {
            if (removed_[items_[at]])
                continue;
            const Point2& p = points_[items_[at]];
            for (int axis = 0; axis < 2; ++axis) {
                leaf.low[axis] = first ? p[axis] : std::min(leaf.low[axis], p[axis]);
                leaf.high[axis] = first ? p[axis] : std::max(leaf.high[axis], p[axis]);
            }
            first = false;
        }
    }

    static constexpr std::size_t kBins = 16;
    // Boxes of fewer corners are split at their median.
    static constexpr std::size_t kBinnedBox = 128;
    // Boxes deeper than this are split at their median, which keeps the tree shallow.
    static constexpr std::size_t kBinnedDepth = 40;

    // Corners counted in bins along one axis of a rectangle, with the
    // rectangle (in that rectangle's frame) around each bin's corners.
    struct Bin {
        std::size_t count = 0;
        double low[2] = {std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::infinity()};
        double high[2] = {-std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
        void take(const double c[2]) {
            ++count;
            for (int i = 0; i < 2; ++i) {
                low[i] = std::min(low[i], c[i]);
                high[i] = std::max(high[i], c[i]);
            }
        }
        void take(const Bin& other) {
            count += other.count;
            for (int i = 0; i < 2; ++i) {
                low[i] = std::min(low[i], other.low[i]);
                high[i] = std::max(high[i], other.high[i]);
            }
        }
        double area() const { return (high[0] - low[0]) * (high[1] - low[1]); }
    };

    // Where to cut a row of bins: the cut that leaves the least sum over both
    // halves of corners times the area of their rectangle, the more even one
    // of equal sums. The cost is infinite when no cut leaves corners on both sides.
    struct Cut {
        std::size_t last_low_bin = 0;
        double cost = std::numeric_limits<double>::infinity();
        std::size_t imbalance = std::numeric_limits<std::size_t>::max();

        bool better_than(const Cut& other) const {
            return cost < other.cost || (cost == other.cost && imbalance < other.imbalance);
        }
    };
    static Cut best_cut(const Bin (&bins)[kBins]) {
        Bin after[kBins];
        after[kBins - 1] = bins[kBins - 1];
        for (std::size_t b = kBins - 1; b-- > 0;) {
            after[b] = bins[b];
            after[b].take(after[b + 1]);
        }
        Cut best;
        Bin before;
        for (std::size_t b = 0; b + 1 < kBins; ++b) {
            before.take(bins[b]);
            const Bin& rest = after[b + 1];
            if (before.count == 0 || rest.count == 0)
                continue;
            Cut cut;
            cut.last_low_bin = b;
            cut.cost = static_cast<double>(before.count) * before.area() +
                       static_cast<double>(rest.count) * rest.area();
            cut.imbalance =
                before.count > rest.count ? before.count - rest.count : rest.count - before.count;
            if (cut.better_than(best))
                best = cut;
        }
        return best;
    }

    std::size_t build(std::size_t begin, std::size_t end, std::size_t parent, std::size_t depth) {
        const std::size_t index = nodes_.size();
        nodes_.push_back({});
        Node node;
        node.begin = begin;
        node.end = end;
        node.parent = parent;
        node.alive = end - begin;
        const std::size_t size = end - begin;
        // The box, and the second moments of the corners about the first.
        const Point2 origin = points_[items_[begin]];
        node.low[0] = node.high[0] = origin[0];
        node.low[1] = node.high[1] = origin[1];
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        for (std::size_t at = begin; at < end; ++at) {
            const Point2& p = points_[items_[at]];
            for (int axis = 0; axis < 2; ++axis) {
                node.low[axis] = std::min(node.low[axis], p[axis]);
                node.high[axis] = std::max(node.high[axis], p[axis]);
            }
            const double dx = p[0] - origin[0];
            const double dy = p[1] - origin[1];
            sx += dx;
            sy += dy;
            sxx += dx * dx;
            syy += dy * dy;
            sxy += dx * dy;
        }
        if (plain_ || size <= kLeafSize || points_.size() <= kSmallFace) {
            for (std::size_t at = begin; at < end; ++at)
                leaf_of_[items_[at]] = index;
            nodes_[index] = node;
            return index;
        }
        // The box's own long axis: the principal axis of its corners, the
        // eigenvector of the larger eigenvalue of their covariance.
        const double m = static_cast<double>(size);
        const double xx = sxx - sx * sx / m;
        const double yy = syy - sy * sy / m;
        const double xy = sxy - sx * sy / m;
        const double larger = 0.5 * (xx + yy) + std::sqrt(0.25 * (xx - yy) * (xx - yy) + xy * xy);
        Point2 axis = xx >= yy ? Point2{larger - yy, xy} : Point2{xy, larger - xx};
        const double length = vector_length(axis[0], axis[1]);
        axis = length > 0 && std::isfinite(length) ? Point2{axis[0] / length, axis[1] / length}
                                                   : Point2{1, 0};
        const Point2 across{-axis[1], axis[0]};
        // The rectangle along that axis, and the corners binned along and across it.
        Bin rect;
        for (std::size_t at = begin; at < end; ++at) {
            const Point2& p = points_[items_[at]];
            const double c[2] = {p[0] * axis[0] + p[1] * axis[1], p[0] * across[0] + p[1] * across[1]};
            rect.take(c);
        }
        // Widened by far more than the rounding of its corners.
        const double low[2] = {rect.low[0] - slack_, rect.low[1] - slack_};
        const double high[2] = {rect.high[0] + slack_, rect.high[1] + slack_};
        const double corner_along[4] = {low[0], high[0], high[0], low[0]};
        const double corner_across[4] = {low[1], low[1], high[1], high[1]};
        for (int c = 0; c < 4; ++c) {
            node.rect[c] = {corner_along[c] * axis[0] + corner_across[c] * across[0],
                            corner_along[c] * axis[1] + corner_across[c] * across[1]};
        }

        const auto first = items_.begin() + static_cast<std::ptrdiff_t>(begin);
        const auto last = items_.begin() + static_cast<std::ptrdiff_t>(end);
        if (size > kBinnedBox && depth < kBinnedDepth) {
            // Cuts along and across the rectangle; one wins over the median
            // when it leaves clearly less area than halving the box would.
            Bin bins[2][kBins];
            double scale[2];
            for (int d = 0; d < 2; ++d) {
                const double extent = rect.high[d] - rect.low[d];
                scale[d] = extent > 0 ? static_cast<double>(kBins) / extent : 0;
            }
            for (std::size_t at = begin; at < end; ++at) {
                const std::size_t k = items_[at];
                const Point2& p = points_[k];
                const double c[2] = {p[0] * axis[0] + p[1] * axis[1],
                                     p[0] * across[0] + p[1] * across[1]};
                for (int d = 0; d < 2; ++d) {
                    const double at_bin = (c[d] - rect.low[d]) * scale[d];
                    const auto bin = static_cast<std::uint8_t>(
                        at_bin > 0 ? std::min(at_bin, static_cast<double>(kBins - 1)) : 0);
                    bin_of_[d][k] = bin;
                    // Kept in the frame of the cut: along the cut's axis first.
                    const double in_frame[2] = {c[d], c[1 - d]};
                    bins[d][bin].take(in_frame);
                }
            }
            const Cut cuts[2] = {best_cut(bins[0]), best_cut(bins[1])};
            const int d = cuts[1].better_than(cuts[0]) ? 1 : 0;
            const Cut& cut = cuts[d];
            const double halved = 0.5 * static_cast<double>(size) * (node.high[0] - node.low[0]) *
                                  (node.high[1] - node.low[1]);
            if (cut.cost < 0.5 * halved) {
                const std::vector<std::uint8_t>& bin_of = bin_of_[d];
                const auto cut_at = std::partition(
                    first, last, [&](std::size_t k) { return bin_of[k] <= cut.last_low_bin; });
                return split(node, index, static_cast<std::size_t>(cut_at - items_.begin()), depth);
            }
        }
        // The median across the box's longer side.
        const std::size_t middle = begin + size / 2;
        const int side = node.high[0] - node.low[0] >= node.high[1] - node.low[1] ? 0 : 1;
        std::nth_element(first, items_.begin() + static_cast<std::ptrdiff_t>(middle), last,
                         [&](std::size_t i, std::size_t j) {
                             return points_[i][side] < points_[j][side];
                         });
        return split(node, index, middle, depth);
    }

    // Builds the halves of `node` (at `index`), items_[begin, middle) and
    // items_[middle, end), and stores the node.
    std::size_t split(Node node, std::size_t index, std::size_t middle, std::size_t depth) {
        node.first = build(node.begin, middle, index, depth + 1);
        node.second = build(middle, node.end, index, depth + 1);
        nodes_[index] = node;
        return index;
    }

    std::span<const Point2> points_;
    bool plain_ = false;
    std::vector<std::size_t> items_;
    std::array<std::vector<std::uint8_t>, 2> bin_of_;  // scratch of build()
    std::vector<std::size_t> leaf_of_;
    std::vector<bool> removed_;
    std::vector<Node> nodes_;
    double slack_ = 0;
    double turn_slack_ = 0;
};

// Whether the reader passes over a triple of corners: it turns against the
// sign of the first corner's term of the area.
bool reader_turns_away(const Real vx[3], const Real vy[3]) {
    const Real e0x = vx[1] - vx[0], e0y = vy[1] - vy[0];
    const Real e1x = vx[2] - vx[1], e1y = vy[2] - vy[1];
    const Real cross = e0x * e1y - e0y * e1x;
    const Real area = (vx[0] * vy[1] - vy[0] * vx[1]) * static_cast<Real>(0.5);
    return cross * area < static_cast<Real>(0.0);
}

// The two axes the reader's clipping projects a face onto: those of the
// plane most nearly across the first corner that turns.
std::array<std::size_t, 2> reader_axes(const Corners& f) {
    const std::size_t n = f.size();
    std::size_t axes[2] = {1, 2};
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t a = k % n, b = (k + 1) % n, c = (k + 2) % n;
        if (!f.has(a) || !f.has(b) || !f.has(c))
            continue;
        const Real e0x = f.at(b, 0) - f.at(a, 0), e0y = f.at(b, 1) - f.at(a, 1),
                   e0z = f.at(b, 2) - f.at(a, 2);
        const Real e1x = f.at(c, 0) - f.at(b, 0), e1y = f.at(c, 1) - f.at(b, 1),
                   e1z = f.at(c, 2) - f.at(b, 2);
        const Real cx = std::fabs(e0y * e1z - e0z * e1y);
        const Real cy = std::fabs(e0z * e1x - e0x * e1z);
        const Real cz = std::fabs(e0x * e1y - e0y * e1x);
        const Real epsilon = std::numeric_limits<Real>::epsilon();
        if (cx > epsilon || cy > epsilon || cz > epsilon) {
            if (!(cx > cy && cx > cz)) {
                axes[0] = 0;
                if (cz > cx && cz > cy)
                    axes[1] = 1;
            }
            break;
        }
    }
    return {axes[0], axes[1]};
}

// The reader's ear clipping of a face of a few dozen corners, as the reader
// does it: the corners left in a list, a test of every other one per ear.
std::vector<Triangle> reader_clip_list(const Corners& f, const std::array<std::size_t, 2>& axes) {
    const std::size_t n = f.size();
    std::vector<Triangle> out;
    std::vector<std::size_t> left(n);
    for (std::size_t k = 0; k < n; ++k)
        left[k] = k;
    std::size_t guess = 0;
    std::size_t iterations = n;
    std::size_t previous = n;
    while (left.size() > 3 && iterations > 0) {
        const std::size_t count = left.size();
        if (guess >= count)
            guess -= count;
        if (previous != count) {
            previous = count;
            iterations = count;
        } else {
            --iterations;
        }
        std::size_t ind[3];
        Real vx[3];
        Real vy[3];
        for (std::size_t k = 0; k < 3; ++k) {
            ind[k] = left[(guess + k) % count];
            vx[k] = f.at(ind[k], axes[0]);
            vy[k] = f.at(ind[k], axes[1]);
        }
        if (reader_turns_away(vx, vy)) {
            ++guess;
            continue;
        }
        bool overlap = false;
        for (std::size_t other = 3; other < count; ++other) {
            const std::size_t k = left[(guess + other) % count];
            if (!f.has(k))
                continue;
            if (reader_inside(vx, vy, f.at(k, axes[0]), f.at(k, axes[1]))) {
                overlap = true;
                break;
            }
        }
        if (overlap) {
            ++guess;
            continue;
        }
        out.push_back({ind[0], ind[1], ind[2]});
        left.erase(left.begin() + static_cast<std::ptrdiff_t>((guess + 1) % count));
    }
    if (left.size() == 3)
        out.push_back({left[0], left[1], left[2]});
    return out;
}

// The reader's ear clipping of a face of five or more corners; the triangles
// it gives, which may be fewer than the face needs.
std::vector<Triangle> reader_clip(const Corners& f, bool plain) {
    const std::size_t n = f.size();
    const std::array<std::size_t, 2> axes = reader_axes(f);
    // Below this a list and a scan of every corner are the faster.
    constexpr std::size_t kListedFace = 64;
    if (n <= kListedFace || plain)
        return reader_clip_list(f, axes);

    // The reader keeps the corners left in a list and its place in it as a
    // position; here they are a ring and the corner at that position, and
    // the corners that could lie in an ear come from a grid. The ears, their
    // order and every test on them are the reader's.
    std::vector<Point2> projected(n);
    for (std::size_t k = 0; k < n; ++k)
        projected[k] = {f.at(k, axes[0]), f.at(k, axes[1])};
    CornerTree grid(projected);
    CornerRing left(n);
    // The reader passes over a corner whose triple (it and the next two)
    // turns against the sign of its odd area term. Those that do not are
    // kept in `open`, so that a run of passed-over corners is crossed at
    // once; the ring keeps the corners in ascending order from its head, so
    // `present` counts the positions crossed.
    const auto turned_away = [&](std::size_t a) {
        const std::size_t b = left.next[a];
        const std::size_t c = left.next[b];
        const Real vx[3] = {f.at(a, axes[0]), f.at(b, axes[0]), f.at(c, axes[0])};
        const Real vy[3] = {f.at(a, axes[1]), f.at(b, axes[1]), f.at(c, axes[1])};
        return reader_turns_away(vx, vy);
    };
    CornerSet open(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (!turned_away(k))
            open.insert(k);
    }
    CornerCount present(n);
    // The corners from `from` up to `to` (cyclically, `to` not counted).
    const auto positions = [&](std::size_t from, std::size_t to) {
        const std::size_t a = present.before(from);
        const std::size_t b = present.before(to);
        return to >= from ? b - a : left.count - (a - b);
    };
    std::vector<Triangle> out;
    std::size_t guess = 0;  // the corner at the reader's position
    std::size_t iterations = n;
    std::size_t previous = n;
    while (left.count > 3 && iterations > 0) {
        const std::size_t count = left.count;
        if (previous != count) {
            previous = count;
            iterations = count;
        } else {
            --iterations;
        }
        // Each corner passed over takes one more round, while rounds are left.
        const std::size_t next_open = open.at_or_after(guess);
        if (next_open == CornerSet::none)
            break;
        const std::size_t passed = positions(guess, next_open);
        if (passed > iterations)
            break;
        iterations -= passed;
        guess = next_open;
        const std::size_t ind[3] = {guess, left.next[guess], left.next[left.next[guess]]};
        Real vx[3];
        Real vy[3];
        for (std::size_t k = 0; k < 3; ++k) {
            vx[k] = f.at(ind[k], axes[0]);
            vy[k] = f.at(ind[k], axes[1]);
        }
        // The reader's test rounds in its own precision: a corner it finds
        // inside lies within a few units of that precision (relative to the
        // coordinates) of the ear. Where a side crosses the corner's row it
        // errs by at most 2^-24 times the ear's largest coordinate plus six
        // times its span, some five times less than this margin.
        double magnitude = 0;
        double low[2] = {vx[0], vy[0]};
        double high[2] = {vx[0], vy[0]};
        for (std::size_t k = 0; k < 3; ++k) {
            magnitude = std::max({magnitude, std::fabs(double{vx[k]}), std::fabs(double{vy[k]})});
            low[0] = std::min(low[0], double{vx[k]});
            low[1] = std::min(low[1], double{vy[k]});
            high[0] = std::max(high[0], double{vx[k]});
            high[1] = std::max(high[1], double{vy[k]});
        }
        const double margin =
            1e-6 * (magnitude + 2 * std::max(high[0] - low[0], high[1] - low[1])) + 1e-300;
        // The ear widened by the margin: its box, and each side moved out.
        CornerRegion near;
        near.boxed = true;
        // Across the projection's second axis the reader's test is exact: a
        // corner inside crosses a side, so lies from the least corner of the
        // ear to below its greatest, and a flat ear holds none.
        near.low = {low[0] - margin, low[1]};
        near.high = {high[0] + margin, high[1]};
        const Point2 p[3] = {{vx[0], vy[0]}, {vx[1], vy[1]}, {vx[2], vy[2]}};
        const double turned =
            (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
        if (turned != 0) {
            for (std::size_t i = 0; i < 3; ++i) {
                const Point2& a = p[i];
                const Point2& b = p[(i + 1) % 3];
                near.lines[i] = {a, b, turned > 0 ? 1.0 : -1.0,
                                 -margin * vector_length(b[0] - a[0], b[1] - a[1])};
            }
            near.line_count = 3;
        }
        near.corners = {p[0], p[1], p[2]};
        near.reach = margin;
        // An ear flat across either axis holds no corner for the reader's
        // test: flat across the second, no side is crossed; flat across the
        // first, the sides a corner's row crosses come in pairs that count
        // alike (unless a coordinate is not a number or infinite).
        bool finite = true;
        for (std::size_t k = 0; k < 3; ++k)
            finite = finite && std::isfinite(vx[k]) && std::isfinite(vy[k]);
        const bool overlap =
            low[1] < high[1] && (low[0] < high[0] || !finite) &&
            grid.any_in([&] { return near; },
                        [&](std::size_t k) {
                            return k != ind[0] && k != ind[1] && k != ind[2] && f.has(k) &&
                                   reader_inside(vx, vy, f.at(k, axes[0]), f.at(k, axes[1]));
                        });
        if (overlap) {
            guess = left.next[guess];
            continue;
        }
        out.push_back({ind[0], ind[1], ind[2]});
        // The reader erases the ear's tip; when that was the list's first
        // corner, its position now lies past the end and wraps to the new first.
        const bool tip_first = ind[1] == left.head;
        left.erase(ind[1]);
        grid.remove(ind[1]);
        present.remove(ind[1]);
        open.erase(ind[1]);
        // The triples that held the tip are new.
        for (const std::size_t k : {left.prev[ind[0]], ind[0]}) {
            if (turned_away(k))
                open.erase(k);
            else
                open.insert(k);
        }
        if (tip_first)
            guess = left.head;
    }
    if (left.count == 3)
        out.push_back({left.head, left.next[left.head], left.next[left.next[left.head]]});
    return out;
}

// The face in the plane it mostly lies in, turned so that the face runs
// counter-clockwise there (its area is positive).
struct Plane {
    std::vector<std::array<double, 2>> points;
    double area2 = 0;      // twice the face's area
    double tolerance = 0;  // twice the area below which a triangle counts as flat
};

Plane face_plane(const Corners& f) {
    const std::size_t n = f.size();
    Point normal{0, 0, 0};
    double extent = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const Point a = f.point(k);
        const Point b = f.point((k + 1) % n);
        normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
        normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
        normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
        for (int i = 0; i < 3; ++i)
            extent = std::max(extent, std::fabs(a[i] - f.point(0)[i]));
    }
    std::size_t drop = 0;
    for (std::size_t i = 1; i < 3; ++i) {
        if (std::fabs(normal[i]) > std::fabs(normal[drop]))
            drop = i;
    }
    std::size_t u = (drop + 1) % 3;
    std::size_t w = (drop + 2) % 3;
    if (normal[drop] < 0)
        std::swap(u, w);
    Plane plane;
    plane.points.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const Point p = f.point(k);
        plane.points[k] = {p[u], p[w]};
    }
    for (std::size_t k = 0; k < n; ++k) {
        const auto& a = plane.points[k];
        const auto& b = plane.points[(k + 1) % n];
        plane.area2 += a[0] * b[1] - a[1] * b[0];
    }
    plane.tolerance = 1e-9 * extent * extent;
    return plane;
}

// Twice the signed area of (a, b, c).
double turn(const std::array<double, 2>& a, const std::array<double, 2>& b,
            const std::array<double, 2>& c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Whether p lies inside triangle (a, b, c) of positive turn; on its edges
// counts when `edges` is set. A point at a corner never counts.
bool inside(const Plane& plane, std::size_t a, std::size_t b, std::size_t c, std::size_t p,
            bool edges) {
    const auto& q = plane.points[p];
    for (const std::size_t k : {a, b, c}) {
        if (plane.points[k] == q)
            return false;
    }
    const double t = edges ? -plane.tolerance : plane.tolerance;
    const auto& pa = plane.points[a];
    const auto& pb = plane.points[b];
    const auto& pc = plane.points[c];
    return turn(pa, pb, q) > t && turn(pb, pc, q) > t && turn(pc, pa, q) > t;
}

// Where a point must lie to pass `inside` against (a, b, c): each of its three
// turns above the threshold (less far more than the rounding of a turn), and
// within the box of the triangle those three lines bound. With edges counted
// the lines lie outside the triangle's sides, each by the threshold over the
// side's length, and the corner at p moves out to p - (d_prev u + d_next v)
// / sin(angle), u and v the unit sides from p, d their offsets; without,
// the region lies inside the triangle. A triangle turned the other way, or
// flat, has no box.
CornerRegion inside_region(const Plane& plane, std::size_t a, std::size_t b, std::size_t c,
                           bool edges) {
    const double least = (edges ? -plane.tolerance : plane.tolerance) - 1e-3 * plane.tolerance;
    CornerRegion region;
    const Point2 p[3] = {plane.points[a], plane.points[b], plane.points[c]};
    for (std::size_t i = 0; i < 3; ++i)
        region.lines[i] = {p[i], p[(i + 1) % 3], 1.0, least};
    region.line_count = 3;
    const double turned = turn(p[0], p[1], p[2]);
    if (!(turned > 0))
        return region;
    region.boxed = true;
    region.low = p[0];
    region.high = p[0];
    const auto take = [&](const Point2& q, double reach) {
        for (int axis = 0; axis < 2; ++axis) {
            region.low[axis] = std::min(region.low[axis], q[axis] - reach);
            region.high[axis] = std::max(region.high[axis], q[axis] + reach);
        }
    };
    if (least >= 0) {
        for (const Point2& q : p)
            take(q, 0);
        return region;
    }
    double length[3];
    for (std::size_t i = 0; i < 3; ++i)
        length[i] = vector_length(p[(i + 1) % 3][0] - p[i][0], p[(i + 1) % 3][1] - p[i][1]);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t before = (i + 2) % 3;  // the side from p[before] to p[i]
        const Point2& next = p[(i + 1) % 3];
        const Point2& prev = p[before];
        const Point2 u = {(next[0] - p[i][0]) / length[i], (next[1] - p[i][1]) / length[i]};
        const Point2 v = {(prev[0] - p[i][0]) / length[before],
                          (prev[1] - p[i][1]) / length[before]};
        const double sine = turned / (length[i] * length[before]);
        const double d_next = -least / length[i];
        const double d_prev = -least / length[before];
        const Point2 moved = {p[i][0] - (d_prev * u[0] + d_next * v[0]) / sine,
                              p[i][1] - (d_prev * u[1] + d_next * v[1]) / sine};
        // The rounding of `moved`, many times over.
        const double off = vector_length(moved[0] - p[i][0], moved[1] - p[i][1]);
        take(moved, 1e-6 * off + 1e-9 * (length[i] + length[before]));
        take(p[i], 0);
    }
    return region;
}

// Whether the reader's triangles are a true splitting of the face.
bool splits_face(const Plane& plane, std::size_t n, const std::vector<Triangle>& triangles,
                 bool plain) {
    if (triangles.size() != n - 2)
        return false;
    // Replays the clipping: each triangle must be an ear of what is left. A
    // point inside an ear (edges not counted) lies inside the triangle
    // itself, so the grid needs no margin.
    CornerTree grid(plane.points, plain);
    std::vector<bool> left(n, true);
    std::size_t count = n;
    for (const Triangle& t : triangles) {
        if (turn(plane.points[t[0]], plane.points[t[1]], plane.points[t[2]]) < -plane.tolerance)
            return false;
        const bool covers =
            grid.any_in([&] { return inside_region(plane, t[0], t[1], t[2], false); },
                        [&](std::size_t p) {
                            return p != t[0] && p != t[1] && p != t[2] &&
                                   inside(plane, t[0], t[1], t[2], p, false);
                        });
        if (covers)
            return false;
        if (count > 3) {
            if (!left[t[1]])
                return false;
            left[t[1]] = false;
            grid.remove(t[1]);
            --count;
        }
    }
    return true;
}

// Ear clipping that knows the face's turn. Empty when no ear is left (the
// face's edges cross).
std::vector<Triangle> clip_ears(const Plane& plane, std::size_t n, bool plain) {
    // A face of a few dozen corners is searched whole: remembering what was
    // found costs it more than it saves.
    constexpr std::size_t kRememberedFace = 64;
    const bool scan = plain || n <= kRememberedFace;
    CornerTree grid(plane.points, plain);
    CornerRing left(n);
    std::vector<Triangle> out;
    // The search goes on from the last ear, where the next one usually is:
    // `start` is the corner at that position.
    std::size_t start = 0;
    // The corners last found inside each corner's ear, with edges counted
    // and without (a few of them, so that one going does not mean a new
    // search): while one is left and the ear's corners are the same, the
    // ear is still blocked and is passed over without a search.
    constexpr std::size_t kKept = 4;
    struct Blocker {
        std::size_t a = 0;
        std::size_t c = 0;
        std::array<std::size_t, kKept> inside{};
        std::size_t count = 0;
    };
    std::vector<std::array<Blocker, 2>> blockers(scan ? 0 : n);
    std::vector<bool> gone(scan ? 0 : n, false);
    // The corners whose ear was seen blocked by each corner.
    std::vector<std::vector<std::size_t>> blocking(scan ? 0 : n);
    const auto blocked = [&](std::size_t a, std::size_t b, std::size_t c, bool edges) {
        if (scan) {
            return grid.any_in([&] { return inside_region(plane, a, b, c, edges); },
                               [&](std::size_t p) {
                                   return p != a && p != b && p != c &&
                                          inside(plane, a, b, c, p, edges);
                               });
        }
        Blocker& last = blockers[b][edges ? 1 : 0];
        if (last.a == a && last.c == c) {
            for (std::size_t i = 0; i < last.count; ++i) {
                if (!gone[last.inside[i]])
                    return true;
            }
        }
        last.a = a;
        last.c = c;
        last.count = 0;
        // Half of them from each end of the tree: corners are clipped in
        // runs, and a run seldom reaches both ends of an ear.
        std::optional<CornerRegion> region;
        const auto region_of = [&] {
            if (!region)
                region = inside_region(plane, a, b, c, edges);
            return *region;
        };
        for (const bool low_first : {false, true}) {
            const std::size_t wanted = low_first ? kKept : kKept / 2;
            grid.any_in(region_of,
                        [&](std::size_t p) {
                            if (p == a || p == b || p == c ||
                                std::find(last.inside.begin(), last.inside.begin() + last.count,
                                          p) != last.inside.begin() + last.count ||
                                !inside(plane, a, b, c, p, edges))
                                return false;
                            last.inside[last.count++] = p;
                            return last.count == wanted;
                        },
                        low_first);
            if (last.count < kKept / 2)
                break;  // every corner inside was seen
        }
        for (std::size_t i = 0; i < last.count; ++i)
            blocking[last.inside[i]].push_back(b);
        return last.count > 0;
    };
    // For each of the four searches (tips that turn or flat ones, edges
    // counted or not), the corners it may take: a corner leaves when the
    // search passes over it, and comes back when a corner beside it goes or
    // the corner that blocked its ear does. Every other corner the search
    // would pass over again.
    std::vector<CornerSet> maybe(scan ? 0 : 4, CornerSet(scan ? 0 : n));
    for (CornerSet& set : maybe) {
        for (std::size_t k = 0; k < n; ++k)
            set.insert(k);
    }
    // The first corner from `start` on that the search takes. A search of
    // the whole face walks the ring and tests every corner.
    const auto search = [&](bool flat_tips, bool edges) -> std::optional<std::size_t> {
        CornerSet* set = scan ? nullptr : &maybe[(flat_tips ? 2 : 0) + (edges ? 0 : 1)];
        bool wrapped = false;
        std::size_t b = scan ? start : set->at_or_after(start);
        for (std::size_t step = 0; step < left.count && b != CornerSet::none; ++step) {
            wrapped = wrapped || b < start;
            if (!scan && wrapped && b >= start)
                break;
            const std::size_t a = left.prev[b];
            const std::size_t c = left.next[b];
            const double t = turn(plane.points[a], plane.points[b], plane.points[c]);
            const bool tip = flat_tips ? std::fabs(t) <= plane.tolerance : t > plane.tolerance;
            if (tip && !blocked(a, b, c, edges))
                return b;
            if (scan) {
                b = c;
                continue;
            }
            set->erase(b);
            b = set->at_or_after(b + 1);
        }
        return std::nullopt;
    };
    const auto find_ear = [&](bool flat_tips) -> std::optional<std::size_t> {
        if (const std::optional<std::size_t> ear = search(flat_tips, true))
            return ear;
        return search(flat_tips, false);
    };
    while (left.count > 3) {
        std::optional<std::size_t> ear = find_ear(false);
        if (!ear)
            ear = find_ear(true);  // a corner on a straight stretch of edge
        if (!ear)
            return {};
        const std::size_t b = *ear;
        out.push_back({left.prev[b], b, left.next[b]});
        // From the corner before the ear, or from the first when the ear was first.
        const bool first = b == left.head;
        start = first ? left.next[b] : left.prev[b];
        left.erase(b);
        grid.remove(b);
        if (scan)
            continue;
        gone[b] = true;
        for (CornerSet& set : maybe) {
            set.erase(b);
            set.insert(left.prev[b]);
            set.insert(left.next[b]);
            for (const std::size_t k : blocking[b]) {
                if (!gone[k])
                    set.insert(k);
            }
        }
        std::vector<std::size_t>().swap(blocking[b]);
    }
    out.push_back({left.head, left.next[left.head], left.next[left.next[left.head]]});
    return out;
}

// The triangles of a face of three or more corners, as corners of the face.
Result<std::vector<Triangle>> triangulate(const Corners& f, bool plain) {
    const std::size_t n = f.size();
    if (n == 3)
        return std::vector<Triangle>{{0, 1, 2}};
    std::vector<Triangle> reader = n == 4 ? reader_quad(f) : reader_clip(f, plain);
    const Plane plane = face_plane(f);
    // A face without area: any splitting into n - 2 triangles covers it.
    if (std::fabs(plane.area2) <= plane.tolerance) {
        if (reader.size() == n - 2)
            return reader;
        std::vector<Triangle> fan;
        for (std::size_t k = 1; k + 1 < n; ++k)
            fan.push_back({0, k, k + 1});
        return fan;
    }
    if (splits_face(plane, n, reader, plain))
        return reader;
    if (n == 4) {
        // The other diagonal of a concave quadrilateral.
        std::vector<Triangle> other = reader[0] == Triangle{0, 1, 2}
                                          ? std::vector<Triangle>{{0, 1, 3}, {1, 2, 3}}
                                          : std::vector<Triangle>{{0, 1, 2}, {0, 2, 3}};
        if (splits_face(plane, n, other, plain))
            return other;
    }
    std::vector<Triangle> clipped = clip_ears(plane, n, plain);
    if (clipped.empty())
        return fail(
            fmt::format("the face of {} corners cannot be split into triangles (its "
                        "edges cross)",
                        n));
    return clipped;
}

// --- Models --------------------------------------------------------------------

// The lengths of the file's attribute lists, in whole entries.
struct AttributeCounts {
    std::size_t positions = 0;
    std::size_t normals = 0;
    std::size_t uvs = 0;
};

// Builds one model's vertices from the reader's corners, one vertex per
// distinct index triple.
class ModelBuilder {
  public:
    ModelBuilder(const tinyobj::attrib_t& attrib, const AttributeCounts& counts,
                 const ObjReadOptions& options, ObjModel& model)
        : attrib_(attrib), counts_(counts), options_(options), model_(model) {}

    Result<std::uint32_t> vertex_of(const tinyobj::index_t& corner) {
        const auto key =
            std::make_tuple(corner.vertex_index, corner.texcoord_index, corner.normal_index);
        if (const auto found = known_.find(key); found != known_.end())
            return found->second;

        if (corner.vertex_index < 0 ||
            static_cast<std::size_t>(corner.vertex_index) >= counts_.positions) {
            return fail(out_of_range("position", corner.vertex_index, counts_.positions));
        }
        // -1 is the reader's "none" for texture coordinates and normals.
        if (corner.texcoord_index < -1 ||
            (corner.texcoord_index >= 0 &&
             static_cast<std::size_t>(corner.texcoord_index) >= counts_.uvs)) {
            return fail(out_of_range("texture coordinate", corner.texcoord_index, counts_.uvs));
        }
        if (corner.normal_index < -1 ||
            (corner.normal_index >= 0 &&
             static_cast<std::size_t>(corner.normal_index) >= counts_.normals)) {
            return fail(out_of_range("normal", corner.normal_index, counts_.normals));
        }
        if (model_.positions.size() >= std::numeric_limits<std::uint32_t>::max()) {
            return fail(fmt::format("model {} has more vertices than 32-bit indices can reach",
                                    quote_text(model_.name)));
        }

        const auto p = static_cast<std::size_t>(corner.vertex_index) * 3;
        model_.positions.push_back({static_cast<float>(attrib_.vertices[p]),
                                    static_cast<float>(attrib_.vertices[p + 1]),
                                    static_cast<float>(attrib_.vertices[p + 2])});
        std::array<float, 2> uv{0.0f, 0.0f};
        if (corner.texcoord_index >= 0) {
            const auto t = static_cast<std::size_t>(corner.texcoord_index) * 2;
            uv = {static_cast<float>(attrib_.texcoords[t]),
                  static_cast<float>(attrib_.texcoords[t + 1])};
        }
        if (options_.flip_v)
            uv[1] = 1.0f - uv[1];
        model_.uvs.push_back(uv);
        std::array<float, 3> normal = options_.default_normal;
        if (corner.normal_index >= 0) {
            const auto n = static_cast<std::size_t>(corner.normal_index) * 3;
            normal = {static_cast<float>(attrib_.normals[n]),
                      static_cast<float>(attrib_.normals[n + 1]),
                      static_cast<float>(attrib_.normals[n + 2])};
        }
        model_.normals.push_back(normal);
        without_normal_.push_back(corner.normal_index < 0);

        const auto index = static_cast<std::uint32_t>(model_.positions.size() - 1);
        known_.emplace(key, index);
        return index;
    }

    Status append(const std::vector<tinyobj::index_t>& corners, std::vector<std::uint32_t>& out) {
        for (const tinyobj::index_t& corner : corners) {
            auto index = vertex_of(corner);
            if (!index)
                return std::unexpected(std::move(index.error()));
            out.push_back(*index);
        }
        return {};
    }

    // Per vertex: its corners name no normal.
    const std::vector<bool>& without_normal() const { return without_normal_; }

    // How many of each list the file holds before the element being read,
    // when that is known (the element's line is); null otherwise.
    void set_before(const AttributeCounts* before) { before_ = before; }

  private:
    // The reader stores a positive index less one and a negative (relative)
    // one added to the count read so far; the file counts from 1.
    std::string out_of_range(std::string_view what, int index, std::size_t count) const {
        if (index >= 0) {
            return fmt::format("model {} uses {} {} but the file has {}", quote_text(model_.name),
                               what, static_cast<long long>(index) + 1, count);
        }
        if (before_ == nullptr) {
            return fmt::format(
                "model {} uses a {} before the file's first (a relative index "
                "reaching back too far)",
                quote_text(model_.name), what);
        }
        const std::size_t earlier = what == "position" ? before_->positions
                                    : what == "normal" ? before_->normals
                                                       : before_->uvs;
        return fmt::format(
            "model {} uses {} {} but the file has {} before that line", quote_text(model_.name),
            what, static_cast<long long>(index) - static_cast<long long>(earlier), earlier);
    }

    const tinyobj::attrib_t& attrib_;
    const AttributeCounts& counts_;
    const ObjReadOptions& options_;
    ObjModel& model_;
    std::map<std::tuple<int, int, int>, std::uint32_t> known_;
    std::vector<bool> without_normal_;
    const AttributeCounts* before_ = nullptr;
};

// Area-weighted vertex normals for the vertices marked in `missing`: the
// cross product of a triangle's edges is its normal times twice its area.
void compute_missing_normals(ObjModel& model, const std::vector<bool>& missing) {
    if (std::find(missing.begin(), missing.end(), true) == missing.end())
        return;
    std::vector<Point> sums(model.positions.size(), Point{0, 0, 0});
    for (std::size_t t = 0; t + 2 < model.indices.size(); t += 3) {
        const std::uint32_t i[3] = {model.indices[t], model.indices[t + 1], model.indices[t + 2]};
        Point p[3];
        for (int k = 0; k < 3; ++k) {
            const std::array<float, 3>& q = model.positions[i[k]];
            p[k] = {q[0], q[1], q[2]};
        }
        const Point e1 = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const Point e2 = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        const Point n = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
        for (const std::uint32_t k : i) {
            for (int c = 0; c < 3; ++c)
                sums[k][c] += n[c];
        }
    }
    for (std::size_t k = 0; k < sums.size(); ++k) {
        const Point& s = sums[k];
        const double length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        if (!missing[k] || !(length > 0) || !std::isfinite(length))
            continue;
        model.normals[k] = {static_cast<float>(s[0] / length), static_cast<float>(s[1] / length),
                            static_cast<float>(s[2] / length)};
    }
}

// Where one face of a model came from: its line when the faces could be
// traced back to the text, else its number within the model (from 1).
struct FaceSource {
    std::size_t corners = 0;
    std::size_t line = 0;    // 0: not known
    AttributeCounts before;  // what the file holds before the line, when it is known
};

std::string face_place(const ObjModel& model, const FaceSource& face, std::size_t number) {
    if (face.line != 0)
        return fmt::format("line {}", face.line);
    return fmt::format("model {} face {}", quote_text(model.name), number + 1);
}

Result<ObjModel> build_model(const tinyobj::shape_t& shape, const tinyobj::attrib_t& attrib,
                             const AttributeCounts& counts, const ObjReadOptions& options,
                             std::span<const FaceSource> faces) {
    ObjModel model;
    model.name = obj_model_name(shape.name);
    ModelBuilder builder(attrib, counts, options, model);

    std::size_t first = 0;
    std::vector<tinyobj::index_t> triangles;
    for (std::size_t k = 0; k < faces.size(); ++k) {
        const std::span<const tinyobj::index_t> corners(shape.mesh.indices.data() + first,
                                                        faces[k].corners);
        first += faces[k].corners;
        const Corners face{attrib.vertices, corners};
        builder.set_before(faces[k].line != 0 ? &faces[k].before : nullptr);
        // The reader drops a quadrilateral with an unknown vertex; so does
        // this, by failing.
        bool known = true;
        for (std::size_t c = 0; c < corners.size(); ++c)
            known = known && face.has(c);
        if (!known && corners.size() == 4)
            return fail("a face uses a vertex the file does not have");
        // A larger face with an unknown vertex is not split: its corners go
        // to the builder as they are, which names the one it does not have.
        if (!known && corners.size() > 4) {
            auto done = builder.append({corners.begin(), corners.end()}, model.indices);
            if (!done)
                return std::unexpected(std::move(done.error()));
            return fail("a face uses a vertex the file does not have");
        }
        auto split = triangulate(face, options.plain_clipping);
        if (!split) {
            return std::unexpected(with_context(std::move(split.error()),
                                                make_text_error(face_place(model, faces[k], k))));
        }
        triangles.clear();
        for (const Triangle& t : *split) {
            for (const std::size_t c : t)
                triangles.push_back(corners[c]);
        }
        if (auto done = builder.append(triangles, model.indices); !done)
            return std::unexpected(std::move(done.error()));
    }

    builder.set_before(nullptr);
    if (auto done = builder.append(shape.points.indices, model.point_indices); !done)
        return std::unexpected(std::move(done.error()));

    // Polylines become segments.
    first = 0;
    for (const int length : shape.lines.num_line_vertices) {
        if (length < 0 || static_cast<std::size_t>(length) > shape.lines.indices.size() - first) {
            return fail(fmt::format("model {} has a line element of {} vertices past its list",
                                    quote_text(model.name), length));
        }
        std::vector<std::uint32_t> line;
        const auto begin = shape.lines.indices.begin() + static_cast<std::ptrdiff_t>(first);
        if (auto done = builder.append({begin, begin + length}, line); !done)
            return std::unexpected(std::move(done.error()));
        for (std::size_t i = 1; i < line.size(); ++i) {
            model.line_indices.push_back(line[i - 1]);
            model.line_indices.push_back(line[i]);
        }
        first += static_cast<std::size_t>(length);
    }
    if (options.compute_missing_normals)
        compute_missing_normals(model, builder.without_normal());
    return model;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace

std::vector<std::string> obj_model_names(std::string_view text) {
    return scan_obj(text, false).model_names;
}

Result<std::vector<ObjModel>> parse_obj(std::string_view text, const ObjReadOptions& options) {
    try {
        const ObjScan scan = scan_obj(text, true);
        if (scan.problem)
            return fail(*scan.problem);

        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warning;
        std::string error;
        std::istringstream stream{std::string(text)};
        // No material reader: "mtllib" statements read nothing. Faces come
        // whole and are split into triangles here.
        const bool loaded = tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error,
                                             &stream, nullptr, /*triangulate=*/false,
                                             /*default_vcols_fallback=*/false);
        if (!loaded)
            return fail(error.empty() ? std::string("the OBJ reader failed") : trimmed(error));

        // Values the reader took as numbers but that are none.
        const auto check_finite = [](const std::vector<tinyobj::real_t>& values, std::size_t per,
                                     const std::vector<std::size_t>& lines,
                                     std::string_view what) -> Status {
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (std::isfinite(values[i]))
                    continue;
                const std::size_t entry = i / per;
                if (entry < lines.size()) {
                    return fail(fmt::format("line {}: a {} value is not a finite number",
                                            lines[entry], what));
                }
                return fail(
                    fmt::format("{} {} has a value that is not a finite number", what, entry + 1));
            }
            return {};
        };
        if (auto s = check_finite(attrib.vertices, 3, scan.position_lines, "position"); !s)
            return std::unexpected(std::move(s.error()));
        if (auto s = check_finite(attrib.normals, 3, scan.normal_lines, "normal"); !s)
            return std::unexpected(std::move(s.error()));
        if (auto s = check_finite(attrib.texcoords, 2, scan.uv_lines, "texture coordinate"); !s)
            return std::unexpected(std::move(s.error()));

        // The faces in file order, traced back to their lines. The reader
        // counts a face's corners in one byte, so the text's counts are taken
        // when they agree with it.
        std::size_t reader_faces = 0;
        std::size_t reader_corners = 0;
        bool counts_add_up = true;
        for (const tinyobj::shape_t& shape : shapes) {
            reader_faces += shape.mesh.num_face_vertices.size();
            std::size_t sum = 0;
            for (const unsigned char c : shape.mesh.num_face_vertices)
                sum += c;
            counts_add_up = counts_add_up && sum == shape.mesh.indices.size();
            reader_corners += shape.mesh.indices.size();
        }
        bool traced = scan.faces.size() == reader_faces;
        std::size_t scanned_corners = 0;
        for (const FaceLine& face : scan.faces)
            scanned_corners += face.corners;
        traced = traced && scanned_corners == reader_corners;
        std::vector<FaceSource> faces;
        faces.reserve(reader_faces);
        std::size_t next = 0;
        for (const tinyobj::shape_t& shape : shapes) {
            for (const unsigned char c : shape.mesh.num_face_vertices) {
                if (traced && (scan.faces[next].corners & 0xFF) != c)
                    traced = false;
                ++next;
            }
        }
        if (!traced && !counts_add_up)
            return fail("the OBJ reader's faces do not match the file's face statements");
        next = 0;
        for (const tinyobj::shape_t& shape : shapes) {
            for (const unsigned char c : shape.mesh.num_face_vertices) {
                if (!traced) {
                    faces.push_back(FaceSource{c, 0, {}});
                } else {
                    const std::size_t line = scan.faces[next].line;
                    const auto before = [line](const std::vector<std::size_t>& lines) {
                        return static_cast<std::size_t>(
                            std::lower_bound(lines.begin(), lines.end(), line) - lines.begin());
                    };
                    faces.push_back(FaceSource{scan.faces[next].corners,
                                               line,
                                               {before(scan.position_lines),
                                                before(scan.normal_lines), before(scan.uv_lines)}});
                }
                ++next;
            }
        }

        const AttributeCounts counts{attrib.vertices.size() / 3, attrib.normals.size() / 3,
                                     attrib.texcoords.size() / 2};
        std::vector<ObjModel> models;
        models.reserve(shapes.size());
        std::size_t first_face = 0;
        for (const tinyobj::shape_t& shape : shapes) {
            const std::size_t count = shape.mesh.num_face_vertices.size();
            auto model = build_model(shape, attrib, counts, options,
                                     std::span<const FaceSource>(faces).subspan(first_face, count));
            first_face += count;
            if (!model)
                return std::unexpected(std::move(model.error()));
            models.push_back(std::move(*model));
        }
        return models;
    } catch (const std::exception& e) {
        return fail(fmt::format("the OBJ reader failed: {}", e.what()));
    }
}

Result<std::vector<ObjModel>> read_obj_file(const std::filesystem::path& path,
                                            const ObjReadOptions& options) {
    const std::string context_text = fmt::format("load obj {}", quote_path(path));
    auto bytes = context(read_file_bytes(path), context_text);
    if (!bytes)
        return std::unexpected(std::move(bytes.error()));
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return context(parse_obj(text, options), context_text);
}

}  // namespace zunt::assets
