/*
 * Loads the showcase's cooked textures and meshes and hands them to the engine. read_cooked_levels
 * parses an "RTEX" file into one byte vector per mip level, upload turns those into a renderer
 * texture in a format chosen by the caller, and set_up_cooked_sky runs upload for four files and
 * stores each handle in the render state. spawn_cooked_models instead goes through the engine's
 * mesh, texture-resource and material helpers and spawns two objects. Each function returns the
 * first error it meets, and work done before it stays in place.
 */
#include "cooked_assets.hpp"

#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "resources/resource_loader.hpp"

namespace showcase {

using namespace zunt;

namespace {

// A cooked texture as the renderer takes it: its levels' bytes, finest first.
struct CookedLevels {
    // The file's format code decides only the texel size here (4 bytes for 1, 16 for 2 and 4); the
    // GPU format comes from the caller.
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<std::vector<uint8_t>> levels;
};

// Reads four bytes at `offset` in host byte order; callers check the length first, and memcpy
// avoids an unaligned load.
uint32_t u32_at(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Reads formats 1 (RGBA8), 2 (RGBA float) and 4 (RGBA float levels).
Result<CookedLevels> read_cooked_levels(const std::filesystem::path& path) {
    // An unreadable file reads as empty and fails below, naming the file.
    Result<std::vector<uint8_t>> read = read_file_bytes(path);
    const std::vector<uint8_t> bytes = read ? std::move(*read) : std::vector<uint8_t>{};
    const std::string name = "\"" + path.string() + "\"";
    if (bytes.size() < 16 || std::memcmp(bytes.data(), "RTEX", 4) != 0)
        return fail(EngineError::Other("no cooked texture in " + name));
    // The header holds the magic at 0, then format, width and height as u32 at 4, 8 and 12, all
    // within the 16 bytes checked above.
    CookedLevels out{u32_at(bytes, 4), u32_at(bytes, 8), u32_at(bytes, 12), {}};
    if (out.width == 0 || out.height == 0 || out.width > 16384 || out.height > 16384)
        return fail(EngineError::Other("unusable size in " + name));
    // Bytes of mip level `i`: each side halves per level but never drops below 1. For a 256×128
    // RGBA8 texture, level 0 is 256×128×4 = 131072 bytes and level 8 is 1×1×4 = 4.
    const auto level_bytes = [&](uint32_t i, size_t texel) {
        return size_t{std::max(out.width >> i, 1u)} * std::max(out.height >> i, 1u) * texel;
    };
    size_t at = 16;
    uint32_t count = 1;
    size_t texel = out.format == 1 ? 4 : 16;
    // Format 4 stores its level count at 16 and its levels from 20; formats 1 and 2 hold a single
    // level starting at 16.
    if (out.format == 4) {
        if (bytes.size() < 20)
            return fail(EngineError::Other("no mip count in " + name));
        count = u32_at(bytes, 16);
        at = 20;
    } else if (out.format != 1 && out.format != 2) {
        return fail(EngineError::Other("unknown format in " + name));
    }
    // At most 16 levels are read, whatever the stored count says.
    for (uint32_t i = 0; i < count && i < 16; ++i) {
        const size_t size = level_bytes(i, texel);
        // `at` never exceeds the file's size here, so this subtraction cannot wrap.
        if (bytes.size() - at < size)
            return fail(EngineError::Other("truncated level in " + name));
        out.levels.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    return out;
}

// Reads a cooked file under the project root and uploads all its levels as one texture in
// `format`.
Result<RendererTextureHandle> upload(Engine& engine, std::string_view label,
                                     const std::filesystem::path& relative,
                                     WGPUTextureFormat format) {
    Result<CookedLevels> cooked = read_cooked_levels(engine.project_root() / relative);
    if (!cooked)
        return std::unexpected(std::move(cooked.error()));
    // These spans point into `cooked`, which lives until create_texture_from_pixels returns.
    std::vector<std::span<const uint8_t>> levels;
    for (const std::vector<uint8_t>& level : cooked->levels)
        levels.emplace_back(level);
    return engine.renderer().create_texture_from_pixels(label, levels, cooked->width,
                                                        cooked->height, format);
}

}  // namespace

Status set_up_cooked_sky(Engine& engine, RenderStateComponent& state) {
    // Each slot names the render-state field that receives its handle, so one loop fills all four.
    struct Slot {
        RendererTextureHandle* target;
        const char* label;
        const char* file;
        WGPUTextureFormat format;
    };
    // The irradiance bytes are sRGB-encoded; the BRDF table's are linear.
    const Slot slots[] = {
        {&state.environment_texture, "showcase_environment", "sky/showcase_equirect.cooked_tex",
         WGPUTextureFormat_RGBA32Float},
        {&state.irradiance_texture, "showcase_irradiance", "sky/showcase_diffuse_ibl.cooked_tex",
         WGPUTextureFormat_RGBA8UnormSrgb},
        {&state.specular_texture, "showcase_specular", "sky/showcase_specular_ibl.cooked_tex",
         WGPUTextureFormat_RGBA32Float},
        {&state.brdf_lut_texture, "showcase_brdf_lut", "sky/brdf_lut.cooked_tex",
         WGPUTextureFormat_RGBA8Unorm},
    };
    // A failed upload returns at once: earlier slots keep their new handles, and later ones keep
    // whatever they held.
    for (const Slot& slot : slots) {
        Result<RendererTextureHandle> texture = upload(engine, slot.label, slot.file, slot.format);
        if (!texture)
            return std::unexpected(std::move(texture.error()));
        *slot.target = *texture;
    }
    return {};
}

// The ring comes from an OBJ with a metallic gold-coloured material; the crate comes from a GLB,
// with its albedo loaded from a separate cooked file. Both are spawned at unit scale.
Status spawn_cooked_models(Engine& engine, Scene& scene) {
    Result<MeshHandle> ring = load_mesh(engine, "ring", "models/ring.obj");
    if (!ring)
        return std::unexpected(std::move(ring.error()));
    Result<PBRMaterialHandle> gilt = add_pbr_material(engine, {.name = "ring_gilt",
                                                               .base_color = {1.0f, 0.78f, 0.34f},
                                                               .roughness = 0.25f,
                                                               .metallic = 1.0f});
    if (!gilt)
        return std::unexpected(std::move(gilt.error()));
    if (auto spawned = spawn_pbr_object(
            engine, scene, {.position = {-3.4f, 0.18f, -1.9f}, .scale = glm::vec3(1.0f)}, *ring,
            *gilt);
        !spawned)
        return std::unexpected(std::move(spawned.error()));

    Result<MeshHandle> crate = load_mesh(engine, "crate", "models/crate.glb");
    if (!crate)
        return std::unexpected(std::move(crate.error()));
    Result<TextureHandle> planks = engine.add_resource_internal(
        Texture::create("crate_albedo", TextureType::Color,
                        ResourceLoader::from_path("models/crate_albedo.cooked_tex")));
    if (!planks)
        return std::unexpected(std::move(planks.error()));
    Result<PBRMaterialHandle> wood = add_pbr_material(
        engine, {.name = "crate_wood", .roughness = 0.7f, .base_color_texture = *planks});
    if (!wood)
        return std::unexpected(std::move(wood.error()));
    if (auto spawned = spawn_pbr_object(engine, scene,
                                        {.position = {-0.3f, 0.5f, -3.4f}, .scale = glm::vec3(1.0f)},
                                        *crate, *wood);
        !spawned)
        return std::unexpected(std::move(spawned.error()));
    return {};
}

}  // namespace showcase
