// Reading a `DagFile` from the tree of RON values.
#include <fmt/format.h>

#include <array>
#include <set>

#include "dag/graph.hpp"
#include "dag/ron.hpp"

namespace zunt::assets {

namespace {

using ron::Value;

// The word written for a kind and the NodeKind it selects; read_kind matches names exactly, case
// included.
constexpr std::array<std::pair<std::string_view, NodeKind>, 7> kKindNames{{
    {"LoadMesh", NodeKind::LoadMesh},
    {"VolumeScatter", NodeKind::VolumeScatter},
    {"SpherePacking", NodeKind::SpherePacking},
    {"SurfaceScatter", NodeKind::SurfaceScatter},
    {"Ellipsoid", NodeKind::Ellipsoid},
    {"GroupTag", NodeKind::GroupTag},
    {"Merge", NodeKind::Merge},
}};

// Attaches the value's position through ron::at, so each error points at the value that caused it.
std::unexpected<BoxedError> error_at(const Value& value, std::string_view message) {
    return fail(ron::at(value.position, message));
}

// For error messages: a word in backticks, a named struct or tuple as its kind name and name,
// anything else as "a" and its kind name.
std::string describe(const Value& value) {
    if (value.kind == Value::Kind::Word)
        return fmt::format("`{}`", value.text);
    if ((value.kind == Value::Kind::Struct || value.kind == Value::Kind::Tuple) &&
        !value.text.empty())
        return fmt::format("{} {}", value.kind_name(), value.text);
    return fmt::format("a {}", value.kind_name());
}

// A struct written with no name or with `name`; `()` is an empty struct.
Status expect_struct(const Value& value, std::string_view name) {
    // An empty tuple counts as a struct, so "()" and "NodeDto()" pass; a tuple with items does
    // not.
    const bool shape = value.kind == Value::Kind::Struct ||
                       (value.kind == Value::Kind::Tuple && value.items.empty());
    // No name is accepted; only a different name fails.
    if (!shape || (!value.text.empty() && value.text != name))
        return error_at(value, fmt::format("expected struct {}, found {}", name, describe(value)));
    return {};
}

Result<std::string> read_text(const Value& value) {
    if (value.kind != Value::Kind::String)
        return error_at(value, fmt::format("expected a string, found {}", describe(value)));
    return value.text;
}

// The value inside an optional: null for `None`, the item of `Some(x)`, or
// the bare value itself.
Result<const Value*> unwrap_option(const Value& value) {
    // None must be a bare word; a value written neither as None nor as Some(...) is passed
    // through, so a field may leave out Some.
    if (value.kind == Value::Kind::Word && value.text == "None")
        return nullptr;
    if (value.kind == Value::Kind::Tuple && value.text == "Some") {
        if (value.items.size() != 1)
            return error_at(value, "expected one value inside Some(...)");
        return &value.items[0];
    }
    return &value;
}

Result<Vec3> read_triple(const Value& value) {
    // Only an unnamed tuple of exactly three items is accepted; the first item that ron::to_f32
    // refuses stops the read with its error.
    if (value.kind != Value::Kind::Tuple || !value.text.empty() || value.items.size() != 3)
        return error_at(
            value, fmt::format("expected a tuple of three numbers, found {}", describe(value)));
    Vec3 out{};
    for (std::size_t i = 0; i < 3; ++i) {
        auto v = ron::to_f32(value.items[i]);
        if (!v)
            return std::unexpected(std::move(v.error()));
        out[i] = *v;
    }
    return out;
}

Result<NodeKind> read_kind(const Value& value) {
    if (value.kind == Value::Kind::Word) {
        for (const auto& [name, kind] : kKindNames) {
            if (value.text == name)
                return kind;
        }
    }
    return error_at(value, fmt::format("expected a node kind (LoadMesh, VolumeScatter, "
                                       "SpherePacking, SurfaceScatter, Ellipsoid, GroupTag or "
                                       "Merge), found {}",
                                       describe(value)));
}

// A pair of texts: (id, port).
Result<std::pair<std::string, std::string>> read_port(const Value& value) {
    // An unnamed tuple of two strings; a named tuple or another item count fails before either
    // item is read.
    if (value.kind != Value::Kind::Tuple || !value.text.empty() || value.items.size() != 2)
        return error_at(
            value, fmt::format("expected a pair (node id, port name), found {}", describe(value)));
    auto id = read_text(value.items[0]);
    if (!id)
        return std::unexpected(std::move(id.error()));
    auto port = read_text(value.items[1]);
    if (!port)
        return std::unexpected(std::move(port.error()));
    return std::pair{std::move(*id), std::move(*port)};
}

// Two ports, the source first; their four texts fill the Edge in that order.
Result<Edge> read_edge(const Value& value) {
    if (value.kind != Value::Kind::Tuple || !value.text.empty() || value.items.size() != 2)
        return error_at(value, fmt::format("expected an edge ((from, port), (to, port)), found {}",
                                           describe(value)));
    auto from = read_port(value.items[0]);
    if (!from)
        return std::unexpected(std::move(from.error()));
    auto to = read_port(value.items[1]);
    if (!to)
        return std::unexpected(std::move(to.error()));
    return Edge{std::move(from->first), std::move(from->second), std::move(to->first),
                std::move(to->second)};
}

Status expect_list(const Value& value) {
    if (value.kind != Value::Kind::List)
        return error_at(value, fmt::format("expected a list, found {}", describe(value)));
    return {};
}

// Tracks which known fields a struct had, so a repeated one fails.
class SeenFields {
  public:
    // insert's second member is false when the name is already there, and the error points at the
    // second occurrence.
    Status note(const Value& value, const std::string& name) {
        if (!seen_.insert(name).second)
            return error_at(value, fmt::format("duplicate field `{}`", name));
        return {};
    }
    bool has(const std::string& name) const { return seen_.contains(name); }

  private:
    std::set<std::string> seen_;
};

// Reads an optional field's value into `out` with `read`; `None` leaves it
// absent.
template <class T, class Read>
Status read_optional(const Value& value, std::optional<T>& out, Read read) {
    auto inner = unwrap_option(value);
    if (!inner)
        return std::unexpected(std::move(inner.error()));
    // Reset rather than left alone, so a None field ends up absent whatever out held before.
    if (*inner == nullptr) {
        out.reset();
        return {};
    }
    auto v = read(**inner);
    if (!v)
        return std::unexpected(std::move(v.error()));
    out = std::move(*v);
    return {};
}

Result<NodeDto> read_node(const Value& value) {
    if (auto s = expect_struct(value, "NodeDto"); !s)
        return std::unexpected(std::move(s.error()));
    NodeDto node;
    SeenFields seen;
    // field_names and items are walked in step: the name at index i belongs to the value at index
    // i.
    for (std::size_t i = 0; i < value.field_names.size(); ++i) {
        const std::string& name = value.field_names[i];
        const Value& field = value.items[i];
        // Starts successful; only the read_optional branches set it, while id and kind return on
        // their own errors.
        Status status;
        if (name == "id") {
            auto text = read_text(field);
            if (!text)
                return std::unexpected(std::move(text.error()));
            node.id = std::move(*text);
        } else if (name == "kind") {
            auto kind = read_kind(field);
            if (!kind)
                return std::unexpected(std::move(kind.error()));
            node.kind = *kind;
        } else if (name == "path") {
            status = read_optional(field, node.path, read_text);
        } else if (name == "count") {
            status = read_optional(field, node.count, ron::to_u32);
        } else if (name == "seed") {
            status = read_optional(field, node.seed, ron::to_u64);
        } else if (name == "density") {
            status = read_optional(field, node.density, ron::to_f32);
        } else if (name == "center") {
            status = read_optional(field, node.center, read_triple);
        } else if (name == "radii") {
            status = read_optional(field, node.radii, read_triple);
        } else if (name == "tag") {
            status = read_optional(field, node.tag, ron::to_u8);
        } else if (name == "radius") {
            status = read_optional(field, node.radius, ron::to_f32);
        } else if (name == "radius_min") {
            status = read_optional(field, node.radius_min, ron::to_f32);
        } else if (name == "relax_iters") {
            status = read_optional(field, node.relax_iters, ron::to_u32);
        } else {
            // Skipped fields bypass SeenFields, so an unknown field may appear more than once.
            continue;  // a field of another name: read, and ignored
        }
        if (!status)
            return std::unexpected(std::move(status.error()));
        // Noted only after the value is read, so a bad second value fails with its read error
        // before the duplicate error.
        if (auto s = seen.note(field, name); !s)
            return std::unexpected(std::move(s.error()));
    }
    // Every other field is optional and stays absent when not written.
    for (const char* required : {"id", "kind"}) {
        if (!seen.has(required))
            return error_at(value, fmt::format("missing field `{}` in NodeDto", required));
    }
    return node;
}

Result<DagFile> read_dag_file(const Value& value) {
    if (auto s = expect_struct(value, "DagFile"); !s)
        return std::unexpected(std::move(s.error()));
    DagFile file;
    SeenFields seen;
    for (std::size_t i = 0; i < value.field_names.size(); ++i) {
        const std::string& name = value.field_names[i];
        const Value& field = value.items[i];
        if (name == "output") {
            auto text = read_text(field);
            if (!text)
                return std::unexpected(std::move(text.error()));
            file.output = std::move(*text);
        } else if (name == "nodes") {
            if (auto s = expect_list(field); !s)
                return std::unexpected(std::move(s.error()));
            file.nodes.clear();
            for (const Value& item : field.items) {
                // The first bad node stops the whole file with that node's error.
                auto node = read_node(item);
                if (!node)
                    return std::unexpected(std::move(node.error()));
                file.nodes.push_back(std::move(*node));
            }
        } else if (name == "edges") {
            if (auto s = expect_list(field); !s)
                return std::unexpected(std::move(s.error()));
            file.edges.clear();
            for (const Value& item : field.items) {
                auto edge = read_edge(item);
                if (!edge)
                    return std::unexpected(std::move(edge.error()));
                file.edges.push_back(std::move(*edge));
            }
        } else {
            continue;
        }
        if (auto s = seen.note(field, name); !s)
            return std::unexpected(std::move(s.error()));
    }
    // An empty list still counts as present: "nodes: []" satisfies this, a missing nodes field
    // does not.
    for (const char* required : {"output", "nodes", "edges"}) {
        if (!seen.has(required))
            return error_at(value, fmt::format("missing field `{}` in DagFile", required));
    }
    return file;
}

}  // namespace

// ron::parse builds the value tree and read_dag_file checks its shape; edges are not matched
// against node ids here.
Result<DagFile> parse_dag_file(std::string_view text) {
    auto root = ron::parse(text);
    if (!root)
        return std::unexpected(std::move(root.error()));
    return read_dag_file(*root);
}

}  // namespace zunt::assets
