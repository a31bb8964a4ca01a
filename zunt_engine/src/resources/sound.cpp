/*
 * Decodes sound resources. load_sound wraps a path in a Sound for the engine to add. initialize
 * reads the bytes from memory or from the project root, decodes them, and warns when a WAV holds
 * fewer frames than its header declares. Only then does it replace the rate, channels, samples and
 * identity, so a failure leaves those fields as they were.
 */
#include "resources/sound.hpp"

#include "debug_text.hpp"
#include "engine.hpp"
#include "log.hpp"
#include "resources/sound_decoding.hpp"

namespace zunt {

Sound Sound::create(std::string name, ResourceLoader source) {
    Sound sound;
    sound.name = std::move(name);
    sound.source = std::move(source);
    return sound;
}

Status Sound::initialize(Engine& engine) {
    // A sound without a source succeeds without touching its fields.
    if (!source) {
        return {};
    }
    std::string what;
    // Declared outside the branch so that the vector bytes points into outlives it.
    Result<std::vector<uint8_t>> read;
    std::span<const uint8_t> bytes;
    if (const std::vector<uint8_t>* given = source->bytes()) {
        what = zunt::quoted(name);
        bytes = *given;
    } else {
        const std::filesystem::path full = engine.project_root() / *source->path();
        what = zunt::quoted(full.string());
        read = read_file_bytes(full);
        if (!read) {
            return std::unexpected(with_not_found_hint(
                make_text_error("Failed to read sound " + what + ": " + read.error()->display()),
                engine.project_root(), *source->path()));
        }
        bytes = *read;
    }
    Result<DecodedSound> decoded = context(decode_sound(bytes), "Failed to read sound " + what);
    if (!decoded) {
        return std::unexpected(std::move(decoded.error()));
    }
    // decode_sound keeps channels at 1 or 2. For example, 88200 stereo samples make 44100 frames,
    // and a declared_frames of 0 never warns.
    const uint64_t frames = decoded->samples.size() / decoded->channels;
    if (decoded->declared_frames > frames) {
        const double rate = decoded->sample_rate;
        ZUNT_LOG_WARN("engine",
                      "Sound {} is cut off inside its data: it holds {} of the {} frames its "
                      "header declares ({:.3f} s of {:.3f} s) and plays at the shorter length",
                      what, frames, decoded->declared_frames, static_cast<double>(frames) / rate,
                      static_cast<double>(decoded->declared_frames) / rate);
    }
    sample_rate = decoded->sample_rate;
    channels = decoded->channels;
    samples = std::move(decoded->samples);
    identity = std::make_shared<char>();
    return {};
}

Result<SoundHandle> load_sound(Engine& engine, std::string name,
                               std::filesystem::path relative_path) {
    return engine.add_resource_internal(
        Sound::create(std::move(name), ResourceLoader::from_path(std::move(relative_path))));
}

}  // namespace zunt
