/*
 * Turns an OBJ file into cooked meshes. The reader's models are merged by name into groups, and
 * the first group goes to the main output. When there are two or more groups, each one also gets
 * its own file named {stem}__{sanitised name}.cooked_mesh. `extra_outputs` predicts those files
 * from the names alone, while `build` refuses point or line elements and names that sanitise
 * alike. `assemble_obj_mesh` copies attributes into cooked vertices and fills in tangents.
 */
#include "rules/obj_to_cooked_mesh.hpp"

#include <fmt/format.h>

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cwctype>
#include <limits>
#include <map>

#include "build_context.hpp"
#include "file_io.hpp"
#include "path_text.hpp"
#include "rules/mesh_tangents.hpp"

namespace zunt::assets {

namespace {

// The Unicode character classes of the C.UTF-8 locale, made once; null when
// the system has no such locale (then only ASCII letters and digits count).
locale_t unicode_ctype() {
    // Made once by the static initialisation and never freed, so it lasts for the whole process.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

bool is_alphanumeric(char32_t c) {
    // ASCII is decided without any locale, so these characters behave the same on every system.
    if (c < 0x80) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    const locale_t locale = unicode_ctype();
    return locale != static_cast<locale_t>(0) && iswalnum_l(static_cast<wint_t>(c), locale) != 0;
}

// Decodes one UTF-8 character of valid text at `at`, advancing it.
char32_t next_char(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // The lead byte gives the sequence length, and 0x3F >> extra keeps its payload bits. For
    // example, bytes 0xC3 0xA9 give extra 1, c = 0x03, then 0xE9.
    int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    ++at;
    for (; extra > 0; --extra)
        c = (c << 6) | (byte(at++) & 0x3F);
    return c;
}

std::filesystem::path group_path(const std::filesystem::path& input, std::string_view group) {
    // For example, "ship.obj" with group "hull 2" gives "ship__hull_2.cooked_mesh" in the input's
    // directory.
    return input.parent_path() /
           (file_stem(input) + "__" + sanitize_group_name(group) + ".cooked_mesh");
}

// Appends `part` to `group`, its indices shifted by the group's vertex count.
Status append_model(ObjModel& group, const ObjModel& part) {
    const std::size_t base = group.positions.size();
    // Checked before appending, so every shifted index stays within 32 bits.
    if (base + part.positions.size() > std::numeric_limits<std::uint32_t>::max()) {
        return fail(fmt::format("object {} has more vertices than 32-bit indices can reach",
                                quote_text(group.name)));
    }
    group.positions.insert(group.positions.end(), part.positions.begin(), part.positions.end());
    group.normals.insert(group.normals.end(), part.normals.begin(), part.normals.end());
    group.uvs.insert(group.uvs.end(), part.uvs.begin(), part.uvs.end());
    // Triangle, point and line indices all shift by the same base, since they index the same
    // merged vertex arrays.
    const auto shift = [&](const std::vector<std::uint32_t>& from, std::vector<std::uint32_t>& to) {
        for (const std::uint32_t i : from)
            to.push_back(static_cast<std::uint32_t>(i + base));
    };
    shift(part.indices, group.indices);
    shift(part.point_indices, group.point_indices);
    shift(part.line_indices, group.line_indices);
    return {};
}

}  // namespace

std::string sanitize_group_name(std::string_view name) {
    // Made valid UTF-8 first, because `next_char` assumes valid text.
    const std::string text = lossy_utf8(name);
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = at;
        const char32_t c = next_char(text, at);
        // A letter or digit is copied with all its bytes. Any other character, whatever its
        // length, becomes a single '_': "a-b" becomes "a_b".
        if (is_alphanumeric(c)) {
            out.append(text, start, at - start);
        } else {
            out.push_back('_');
        }
    }
    return out;
}

CookedMesh assemble_obj_mesh(const ObjModel& model) {
    CookedMesh mesh;
    mesh.vertices.resize(model.positions.size());
    for (std::size_t k = 0; k < model.positions.size(); ++k) {
        CookedVertex& v = mesh.vertices[k];
        v.position = model.positions[k];
        // A missing texture coordinate becomes (0, 0) and a missing normal becomes zero.
        v.tex_coord = k < model.uvs.size() ? model.uvs[k] : std::array<float, 2>{0, 0};
        v.normal = k < model.normals.size() ? model.normals[k] : std::array<float, 3>{0, 0, 0};
    }
    mesh.indices = model.indices;
    // Tangents come from the texture coordinates. Vertices in no triangle with texture area keep
    // their frame as constructed.
    compute_tangents(mesh.vertices, mesh.indices);
    return mesh;
}

Status write_cooked_mesh(const ObjModel& model, const std::filesystem::path& path) {
    return write_cooked_mesh(assemble_obj_mesh(model), path);
}

std::filesystem::path ObjToCookedMesh::output_for(const std::filesystem::path& input) const {
    return with_extension(input, "cooked_mesh");
}

std::vector<std::filesystem::path> ObjToCookedMesh::extra_outputs(
    const std::filesystem::path& input) const {
    // An unreadable file simply reports no extra outputs.
    auto bytes = read_file_bytes(input);
    if (!bytes)
        return {};
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // The groups `build` writes: the reader's models merged by name.
    std::vector<std::string> names;
    // Duplicates are dropped while first appearances keep their order, the same grouping `build`
    // performs.
    for (std::string& name : obj_model_names(text)) {
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    // A single group is written to the main output only, so no extra files are expected.
    if (names.size() < 2)
        return {};
    std::vector<std::filesystem::path> outputs;
    for (const std::string& name : names)
        outputs.push_back(group_path(input, name));
    return outputs;
}

Status ObjToCookedMesh::build(const std::filesystem::path& input,
                              const std::filesystem::path& output) const {
    // Flips v and fills in missing normals, leaving (0, 0, 0) as the default.
    auto models = read_obj_file(
        input, {.flip_v = true, .default_normal = {0, 0, 0}, .compute_missing_normals = true});
    if (!models)
        return std::unexpected(std::move(models.error()));

    std::vector<ObjModel> groups;
    for (ObjModel& model : *models) {
        auto same = std::find_if(groups.begin(), groups.end(),
                                 [&](const ObjModel& g) { return g.name == model.name; });
        if (same == groups.end()) {
            // Moved in as the first model of its name. Later models with that name are copied onto
            // it.
            groups.push_back(std::move(model));
        } else if (auto s = append_model(*same, model); !s) {
            // The error from `append_model` names the object; this adds the input path.
            return std::unexpected(
                with_context(std::move(s.error()), make_text_error(quote_path(input))));
        }
    }
    if (groups.empty())
        return fail(fmt::format("{}: OBJ file contains no meshes", quote_path(input)));

    for (const ObjModel& group : groups) {
        if (!group.point_indices.empty() || !group.line_indices.empty()) {
            return fail(fmt::format(
                "{}: object {} holds point or line elements; a cooked mesh holds triangles only",
                quote_path(input), quote_text(group.name)));
        }
    }
    // Two names that sanitise alike would write one file twice.
    if (groups.size() >= 2) {
        // Maps each sanitised name to the first group that produced it, so a clash can name both
        // objects.
        std::map<std::string, std::size_t> files;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const auto [first, fresh] = files.emplace(sanitize_group_name(groups[g].name), g);
            if (!fresh) {
                return fail(fmt::format("{}: objects {} and {} would both be written to {}",
                                        quote_path(input), quote_text(groups[first->second].name),
                                        quote_text(groups[g].name),
                                        quote_path(group_path(input, groups[g].name))));
            }
        }
    }

    // The main output holds the first group alone.
    if (auto s = write_cooked_mesh(groups.front(), output); !s)
        return s;
    if (groups.size() < 2)
        return {};
    std::string files;
    for (const ObjModel& group : groups) {
        // Only the file name is kept; the file is placed in the output's directory.
        const std::filesystem::path file = group_path(input, group.name).filename();
        if (auto s = write_cooked_mesh(group, output.parent_path() / file); !s)
            return s;
        // Builds a comma-separated list of the group files for the note below.
        files += fmt::format("{}{}", files.empty() ? "" : ", ", quote_path(file));
    }
    // The main file alone would look like the whole model: say what it holds.
    build_note(fmt::format(
        "obj_to_cooked_mesh: {} holds {} objects; {} holds only the first, {}; every object "
        "has a file of its own: {}\n",
        quote_path(input), groups.size(), quote_path(output.filename()),
        quote_text(groups.front().name), files));
    return {};
}

}  // namespace zunt::assets
