/*
 * Builds the texts of the error types. Each EngineError factory stores its payload in texts_ in
 * argument order, keeping the allowed extensions in allowed_ and the network byte in byte_.
 * display() reads fixed positions of texts_ for each kind and passes object names through the M,
 * G, S and N style helpers. debug() prints the name from kEngineErrorNames followed by the
 * payload. with_context flattens two errors into one TextError, and fatal_stop ends the process
 * without running static destructors.
 */
#include "error.hpp"

#include "debug_text.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "style.hpp"

namespace zunt {

std::string TextError::debug() const {
    // The debug view is the text in quoted form, so quotes, backslashes and control characters
    // inside it come out escaped.
    return quoted(text_);
}

BoxedError make_text_error(std::string text) {
    return std::make_unique<TextError>(std::move(text));
}

// Only the two display texts survive: the inner error's kind and typed views are lost. A
// RendererError wrapped here no longer answers as_renderer_error, so is_renderer_error on the
// result is false. Example: ctx "loading level" around InvalidSceneName("main") gives "loading
// level: Scene main does not exist", with Scene and main styled as display() produced them.
BoxedError with_context(BoxedError inner, BoxedError ctx) {
    std::string text = ctx->display();
    text += ": ";
    text += inner->display();
    return make_text_error(std::move(text));
}

void fatal_stop(std::string_view message) {
    // Standard output is flushed first, so anything buffered there comes out before the message
    // rather than after it.
    std::fflush(stdout);
    // fwrite with an explicit size is used because a string_view need not end in a null character,
    // so a call that expects a C string cannot take it.
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    // Flushed explicitly because _Exit is not guaranteed to flush open streams.
    std::fflush(stderr);
    // No static destructors: other threads may still be running.
    std::_Exit(1);
}

std::string CoreError::debug() const {
    // Each variant prints its own name. The return after the switch covers a kind_ value outside
    // the enumerators, such as one produced by a cast.
    switch (kind_) {
        case Kind::NotMultipleOf2:
            return "NotMultipleOf2";
        case Kind::Other:
            return "Other";
    }
    return "Other";
}

namespace {

// The style helpers return new strings, so every display() call styles its names again, using
// whatever the ZuntStyle functions produce at that moment.
std::string M(std::string_view text) {
    return ZuntStyle::module_object_style(text);
}
std::string G(std::string_view text) {
    return ZuntStyle::general_object_style(text);
}
std::string S(std::string_view text) {
    return ZuntStyle::specific_object_style(text);
}
std::string N(std::string_view text) {
    return ZuntStyle::name_style(text);
}

// ["png", "cooked_tex"]
std::string list_form(const std::vector<std::string>& items) {
    // Each item goes through quoted, so it is escaped and wrapped in double quotes; an empty list
    // gives "[]".
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += quoted(items[i]);
    }
    out += "]";
    return out;
}

// engine_error_name indexes this array by the numeric value of EngineError::Kind, so entry i must
// be the name of the kind numbered i. With 40 entries, 0 through 39 are covered; a new kind needs
// its name inserted at the same position.
constexpr std::array<std::string_view, 40> kEngineErrorNames = {
    "InvalidGameConfig",
    "NoActiveScene",
    "InvalidSceneHandle",
    "SceneAlreadyExists",
    "InvalidSceneName",
    "InvalidEntityHandle",
    "EntityLimitReached",
    "NoActiveCamera",
    "ComponentAlreadyRegistered",
    "ComponentNotRegistered",
    "ComponentAlreadyExists",
    "GlobalComponentAlreadyExists",
    "GlobalComponentNotFound",
    "GlobalComponentCannotBeRemoved",
    "SystemUpdateFailed",
    "SystemAlreadyExists",
    "SystemNotFound",
    "SystemUpdatePhaseNotFound",
    "InvalidAssetPath",
    "InvalidAssetFormat",
    "ResourceNotRegistered",
    "ResourceAlreadyExists",
    "InvalidResourceHandle",
    "InvalidResourceName",
    "InvalidModelFile",
    "InvalidModelFileMultipleMeshes",
    "RemoveDefaultResource",
    "WrongResourceName",
    "ResourceLimitReached",
    "WrongRenderingOrder",
    "WrongTextureType",
    "MaterialParameterSlotNotFound",
    "MaterialTextureSlotNotFound",
    "InvalidTextureHandleForSlot",
    "InvalidTimerContext",
    "NonReturnedSystemTimer",
    "NoTimerContextToEnd",
    "InvalidNetworkAction",
    "ConnectionNotStable",
    "Other",
};

}  // namespace

std::string_view engine_error_name(EngineError::Kind kind) {
    const auto tag = static_cast<size_t>(kind);
    // Example: Kind::SystemNotFound is 16, and entry 16 is "SystemNotFound". A tag of 40 or more,
    // which only a value cast into Kind can carry, falls back to "Other".
    return tag < kEngineErrorNames.size() ? kEngineErrorNames[tag] : "Other";
}

// Each factory fills texts_ with exactly the number of texts its display() case reads by index. A
// new variant's factory and its case must agree on both count and order.
EngineError EngineError::InvalidGameConfig() {
    EngineError e(Kind::InvalidGameConfig);
    return e;
}

EngineError EngineError::NoActiveScene() {
    EngineError e(Kind::NoActiveScene);
    return e;
}

EngineError EngineError::InvalidSceneHandle() {
    EngineError e(Kind::InvalidSceneHandle);
    return e;
}

EngineError EngineError::SceneAlreadyExists(std::string scene_name) {
    EngineError e(Kind::SceneAlreadyExists);
    e.texts_ = {std::move(scene_name)};
    return e;
}

EngineError EngineError::InvalidSceneName(std::string scene_name) {
    EngineError e(Kind::InvalidSceneName);
    e.texts_ = {std::move(scene_name)};
    return e;
}

EngineError EngineError::InvalidEntityHandle() {
    EngineError e(Kind::InvalidEntityHandle);
    return e;
}

EngineError EngineError::EntityLimitReached(std::string source) {
    EngineError e(Kind::EntityLimitReached);
    // An empty source stores nothing, so texts_ stays empty. display() then ends with "Source: "
    // and nothing after it, and debug() prints only "EntityLimitReached", without parentheses.
    if (!source.empty()) {
        e.texts_.push_back(std::move(source));
    }
    return e;
}

EngineError EngineError::NoActiveCamera() {
    EngineError e(Kind::NoActiveCamera);
    return e;
}

EngineError EngineError::ComponentAlreadyRegistered(std::string component_type_name,
                                                    std::string scene_name) {
    EngineError e(Kind::ComponentAlreadyRegistered);
    e.texts_ = {std::move(component_type_name), std::move(scene_name)};
    return e;
}

EngineError EngineError::ComponentNotRegistered(std::string component_type_name,
                                                std::string scene_name) {
    EngineError e(Kind::ComponentNotRegistered);
    e.texts_ = {std::move(component_type_name), std::move(scene_name)};
    return e;
}

EngineError EngineError::ComponentAlreadyExists(std::string component_type_name) {
    EngineError e(Kind::ComponentAlreadyExists);
    e.texts_ = {std::move(component_type_name)};
    return e;
}

EngineError EngineError::GlobalComponentAlreadyExists(std::string component_type_name) {
    EngineError e(Kind::GlobalComponentAlreadyExists);
    e.texts_ = {std::move(component_type_name)};
    return e;
}

EngineError EngineError::GlobalComponentNotFound(std::string component_type_name) {
    EngineError e(Kind::GlobalComponentNotFound);
    e.texts_ = {std::move(component_type_name)};
    return e;
}

EngineError EngineError::GlobalComponentCannotBeRemoved(std::string component_type_name) {
    EngineError e(Kind::GlobalComponentCannotBeRemoved);
    e.texts_ = {std::move(component_type_name)};
    return e;
}

EngineError EngineError::SystemUpdateFailed(std::string system_name, std::string phase_name) {
    EngineError e(Kind::SystemUpdateFailed);
    e.texts_ = {std::move(system_name), std::move(phase_name)};
    return e;
}

EngineError EngineError::SystemAlreadyExists(std::string system_name, std::string phase_name) {
    EngineError e(Kind::SystemAlreadyExists);
    e.texts_ = {std::move(system_name), std::move(phase_name)};
    return e;
}

EngineError EngineError::SystemNotFound(std::string system_name, std::string phase_name) {
    EngineError e(Kind::SystemNotFound);
    e.texts_ = {std::move(system_name), std::move(phase_name)};
    return e;
}

EngineError EngineError::SystemUpdatePhaseNotFound(std::string phase_name) {
    EngineError e(Kind::SystemUpdatePhaseNotFound);
    e.texts_ = {std::move(phase_name)};
    return e;
}

EngineError EngineError::InvalidAssetPath(std::string path) {
    EngineError e(Kind::InvalidAssetPath);
    e.texts_ = {std::move(path)};
    return e;
}

EngineError EngineError::InvalidAssetFormat(std::vector<std::string> allowed,
                                            std::string extension) {
    EngineError e(Kind::InvalidAssetFormat);
    // The extension is the only text. The allowed list lives in allowed_, and display and debug
    // both render it in list form.
    e.texts_ = {std::move(extension)};
    e.allowed_ = std::move(allowed);
    return e;
}

EngineError EngineError::ResourceNotRegistered(std::string resource_type_name) {
    EngineError e(Kind::ResourceNotRegistered);
    e.texts_ = {std::move(resource_type_name)};
    return e;
}

EngineError EngineError::ResourceAlreadyExists(std::string resource_type_name,
                                               std::string resource_name) {
    EngineError e(Kind::ResourceAlreadyExists);
    e.texts_ = {std::move(resource_type_name), std::move(resource_name)};
    return e;
}

EngineError EngineError::InvalidResourceHandle(std::string resource_type_name) {
    EngineError e(Kind::InvalidResourceHandle);
    e.texts_ = {std::move(resource_type_name)};
    return e;
}

EngineError EngineError::InvalidResourceName(std::string resource_name,
                                             std::string resource_type_name) {
    EngineError e(Kind::InvalidResourceName);
    // The name comes before the type here, while ResourceAlreadyExists stores the type first.
    // display() reads each variant in its own factory's order.
    e.texts_ = {std::move(resource_name), std::move(resource_type_name)};
    return e;
}

EngineError EngineError::InvalidModelFile(std::string path) {
    EngineError e(Kind::InvalidModelFile);
    e.texts_ = {std::move(path)};
    return e;
}

EngineError EngineError::InvalidModelFileMultipleMeshes(std::string path) {
    EngineError e(Kind::InvalidModelFileMultipleMeshes);
    e.texts_ = {std::move(path)};
    return e;
}

EngineError EngineError::RemoveDefaultResource(std::string resource_name) {
    EngineError e(Kind::RemoveDefaultResource);
    e.texts_ = {std::move(resource_name)};
    return e;
}

EngineError EngineError::WrongResourceName(std::string resource_name) {
    EngineError e(Kind::WrongResourceName);
    e.texts_ = {std::move(resource_name)};
    return e;
}

EngineError EngineError::ResourceLimitReached(std::string resource_type_name, std::string source) {
    EngineError e(Kind::ResourceLimitReached);
    e.texts_ = {std::move(resource_type_name)};
    // The type is always texts_[0]. A non-empty source becomes texts_[1], which display() checks
    // with texts_.size() > 1 before reading.
    if (!source.empty()) {
        e.texts_.push_back(std::move(source));
    }
    return e;
}

EngineError EngineError::WrongRenderingOrder(std::string value, std::string accepted_range) {
    EngineError e(Kind::WrongRenderingOrder);
    e.texts_ = {std::move(value), std::move(accepted_range)};
    return e;
}

EngineError EngineError::WrongTextureType(std::string texture_type, std::string slot_name,
                                          std::string slot_type) {
    EngineError e(Kind::WrongTextureType);
    e.texts_ = {std::move(texture_type), std::move(slot_name), std::move(slot_type)};
    return e;
}

EngineError EngineError::MaterialParameterSlotNotFound(std::string slot_name,
                                                       std::string parameter_type,
                                                       std::string material_name) {
    EngineError e(Kind::MaterialParameterSlotNotFound);
    e.texts_ = {std::move(slot_name), std::move(parameter_type), std::move(material_name)};
    return e;
}

EngineError EngineError::MaterialTextureSlotNotFound(std::string slot_name) {
    EngineError e(Kind::MaterialTextureSlotNotFound);
    e.texts_ = {std::move(slot_name)};
    return e;
}

EngineError EngineError::InvalidTextureHandleForSlot(std::string slot_name) {
    EngineError e(Kind::InvalidTextureHandleForSlot);
    e.texts_ = {std::move(slot_name)};
    return e;
}

EngineError EngineError::InvalidTimerContext(std::string context_name) {
    EngineError e(Kind::InvalidTimerContext);
    e.texts_ = {std::move(context_name)};
    return e;
}

EngineError EngineError::NonReturnedSystemTimer(std::string system_name) {
    EngineError e(Kind::NonReturnedSystemTimer);
    e.texts_ = {std::move(system_name)};
    return e;
}

EngineError EngineError::NoTimerContextToEnd() {
    EngineError e(Kind::NoTimerContextToEnd);
    return e;
}

EngineError EngineError::InvalidNetworkAction(uint8_t byte) {
    EngineError e(Kind::InvalidNetworkAction);
    // The byte is stored as a number and texts_ stays empty. display and debug print it in decimal
    // through std::to_string, so byte 255 prints as "255".
    e.byte_ = byte;
    return e;
}

EngineError EngineError::ConnectionNotStable() {
    EngineError e(Kind::ConnectionNotStable);
    return e;
}

EngineError EngineError::Other(std::string text) {
    EngineError e(Kind::Other);
    // The text is stored even when empty, so the texts_[0] that display() reads always exists for
    // Other.
    e.texts_ = {std::move(text)};
    return e;
}

std::string EngineError::display() const {
    // Payloads that name something pass through N or S. The Source tails and the text of Other are
    // appended unstyled.
    switch (kind_) {
        case Kind::InvalidGameConfig:
            return std::string("Invalid ") + M("Game") + " config file";
        case Kind::NoActiveScene:
            return std::string("There is no active ") + G("Scene") + " set";
        case Kind::InvalidSceneHandle:
            return G("Scene") + " for that " + S("SceneHandle") + " not found";
        case Kind::SceneAlreadyExists:
            return G("Scene") + " " + N(texts_[0]) + " already exists";
        case Kind::InvalidSceneName:
            return G("Scene") + " " + N(texts_[0]) + " does not exist";
        case Kind::InvalidEntityHandle:
            return G("Entity") + " for that " + S("EntityHandle") + " not found";
        case Kind::EntityLimitReached:
            // Example: EntityLimitReached("max_entities while spawning") ends with "reached.
            // \n\nSource: max_entities while spawning"; without a source, the text ends right
            // after "Source: ".
            return std::string("Cannot create ") + G("Entity") +
                   ". Maximum number of entities in " + G("Scene") + " reached. \n\nSource: " +
                   (texts_.empty() ? std::string() : texts_[0]);
        case Kind::NoActiveCamera:
            return std::string("There is no active ") + G("Camera") + " set in active " +
                   G("Scene");
        case Kind::ComponentAlreadyRegistered:
            return G("Component") + " " + S(texts_[0]) + " is already registered for " +
                   G("Scene") + " " + N(texts_[1]);
        case Kind::ComponentNotRegistered:
            return G("Component") + " " + S(texts_[0]) + " is not registered for " + G("Scene") +
                   " " + N(texts_[1]);
        case Kind::ComponentAlreadyExists:
            return G("Component") + " " + S(texts_[0]) + " is already added to " + M("Entity");
        case Kind::GlobalComponentAlreadyExists:
            return G("GlobalComponent") + " " + S(texts_[0]) + " is already added to " +
                   M("Engine");
        case Kind::GlobalComponentNotFound:
            return G("GlobalComponent") + " " + S(texts_[0]) + " not found in " + M("Engine");
        case Kind::GlobalComponentCannotBeRemoved:
            return S(texts_[0]) + " is " + G("GlobalComponent") + " that cannot be removed";
        case Kind::SystemUpdateFailed:
            return std::string("Failed to update ") + G("System") + " " + S(texts_[0]) + " in " +
                   S("UpdatePhase") + " " + N(texts_[1]);
        case Kind::SystemAlreadyExists:
            return G("System") + " " + N(texts_[0]) + " is already registered for " +
                   S("UpdatePhase") + " " + N(texts_[1]);
        case Kind::SystemNotFound:
            return G("System") + " " + N(texts_[0]) + " is not registered for " + S("UpdatePhase") +
                   " " + N(texts_[1]);
        case Kind::SystemUpdatePhaseNotFound:
            return S("UpdatePhase") + " " + N(texts_[0]) + " not found";
        case Kind::InvalidAssetPath:
            return std::string("Path to ") + G("Asset") + " is invalid: " + N(texts_[0]);
        case Kind::InvalidAssetFormat:
            // Example: allowed {"png", "jpg"} with extension "bmp" gives "... Expected one of:
            // [\"png\", \"jpg\"] but is .bmp". The dot comes from the literal, so the extension is
            // stored without its own.
            return G("Asset") +
                   " format is not supported. Expected one of: " + list_form(allowed_) +
                   " but is ." + N(texts_[0]);
        case Kind::ResourceNotRegistered:
            return G("Resource") + " " + S(texts_[0]) + " is not registered";
        case Kind::ResourceAlreadyExists:
            return G("Resource") + " " + S(texts_[0]) + " " + N(texts_[1]) + " already exists";
        case Kind::InvalidResourceHandle:
            return G("Resource") + " " + S(texts_[0]) + " for that " + S("Handle") + " not found";
        case Kind::InvalidResourceName:
            return G("Resource") + " " + N(texts_[0]) + " of type " + S(texts_[1]) + " not found";
        case Kind::InvalidModelFile:
            return std::string("Invalid .obj file ") + N(texts_[0]);
        case Kind::InvalidModelFileMultipleMeshes:
            return std::string("Invalid .obj file ") + N(texts_[0]) +
                   "\nFiles with multiple meshes are not supported";
        case Kind::RemoveDefaultResource:
            return std::string("Cannot remove default ") + G("Resource") + " " + N(texts_[0]);
        case Kind::WrongResourceName:
            return std::string("Cannot add ") + G("Resource") + " with name " + N(texts_[0]) +
                   ". This name is reserved only for default engine resources";
        case Kind::ResourceLimitReached:
            return std::string("Cannot add ") + G("Resource") + " " + S(texts_[0]) +
                   ". Maximum number of resources reached. \n\nSource: " +
                   (texts_.size() > 1 ? texts_[1] : std::string());
        case Kind::WrongRenderingOrder:
            return std::string("Cannot set ") + S("RenderingOrder") + " to " + N(texts_[0]) +
                   ". Accepted range is " + N(texts_[1]);
        case Kind::WrongTextureType:
            return std::string("Cannot set ") + S("Texture") + " of type " + N(texts_[0]) +
                   " to slot " + N(texts_[1]) + " of type " + N(texts_[2]);
        case Kind::MaterialParameterSlotNotFound:
            return S("MaterialParameter") + " slot " + N(texts_[0]) + " of type " + S(texts_[1]) +
                   " does not exist in " + S("Material") + " " + N(texts_[2]);
        case Kind::MaterialTextureSlotNotFound:
            return S("MaterialTexture") + " slot " + N(texts_[0]) + " does not exist";
        case Kind::InvalidTextureHandleForSlot:
            return std::string("Invalid ") + S("Handle") + " for " + S("Texture") + " in slot " +
                   N(texts_[0]);
        case Kind::InvalidTimerContext:
            return std::string("Timer context ") + N(texts_[0]) + " is invalid";
        case Kind::NonReturnedSystemTimer:
            return std::string("System timer was used in the system ") + N(texts_[0]) +
                   " but it wasn't returned using update_system_timer function";
        case Kind::NoTimerContextToEnd:
            return std::string("There is no active timer context to end");
        case Kind::InvalidNetworkAction:
            return std::string("Invalid NetworkAction byte: ") + std::to_string(byte_);
        case Kind::ConnectionNotStable:
            return std::string("Connection not stable yet");
        case Kind::Other:
            // The text of Other is appended as given, without a style helper.
            return M("Engine") + " error: " + texts_[0];
    }
    // Reached only for a kind_ outside the enumerators; nothing follows "error: ".
    return M("Engine") + " error: ";
}

std::string EngineError::debug() const {
    // Example: SystemNotFound("physics", "late") gives SystemNotFound("physics", "late");
    // InvalidNetworkAction(7) gives InvalidNetworkAction(7); NoActiveScene gives just
    // NoActiveScene.
    std::string out(engine_error_name(kind_));
    std::vector<std::string> fields;
    // Fields come in the order allowed list, then byte, then quoted texts. Only InvalidAssetFormat
    // has a list and only InvalidNetworkAction has a byte, so each output follows its factory's
    // argument order, e.g. InvalidAssetFormat(["png"], "bmp").
    if (kind_ == Kind::InvalidAssetFormat) {
        fields.push_back(list_form(allowed_));
    }
    if (kind_ == Kind::InvalidNetworkAction) {
        fields.push_back(std::to_string(byte_));
    }
    for (const std::string& text : texts_) {
        fields.push_back(quoted(text));
    }
    if (!fields.empty()) {
        out += "(";
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) {
                out += ", ";
            }
            out += fields[i];
        }
        out += ")";
    }
    return out;
}

std::string RendererError::display() const {
    switch (kind_) {
        case Kind::Other:
            // source_ goes after "Source: " unstyled in every case, so an empty source leaves the
            // text ending in "Source: ". Example: SurfaceLost("present") gives "Renderer Surface
            // lost \n\nSource: present", with Renderer and Surface styled.
            return "Undefined " + G("Renderer") + " error \n\nSource: " + source_;
        case Kind::RendererResourceNotFound:
            return G("Renderer") + " " + S("Resource") + " not found \n\nSource: " + source_;
        case Kind::SurfaceLost:
            return G("Renderer") + " " + S("Surface") + " lost \n\nSource: " + source_;
        case Kind::SurfaceOutOfMemory:
            return G("Renderer") + " " + S("Surface") + " out of memory \n\nSource: " + source_;
        case Kind::SurfaceOther:
            return "Undefined " + G("Renderer") + " " + S("Surface") + " error \n\nSource: " +
                   source_;
    }
    // Fallback for a kind_ outside the enumerators; it prints the same text as Other.
    return "Undefined " + G("Renderer") + " error \n\nSource: " + source_;
}

std::string RendererError::debug() const {
    switch (kind_) {
        case Kind::Other:
            return "Other";
        case Kind::RendererResourceNotFound:
            return "RendererResourceNotFound";
        case Kind::SurfaceLost:
            return "SurfaceLost";
        case Kind::SurfaceOutOfMemory:
            return "SurfaceOutOfMemory";
        case Kind::SurfaceOther:
            return "SurfaceOther";
    }
    return "Other";
}

bool is_renderer_error(const BoxedError& error, RendererError::Kind kind) {
    // A null box gives false instead of being dereferenced. So does any error without a renderer
    // view, including a RendererError that with_context has already folded into a text error.
    const RendererError* renderer = error ? error->as_renderer_error() : nullptr;
    return renderer != nullptr && renderer->kind() == kind;
}

}  // namespace zunt
