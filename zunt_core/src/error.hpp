// Boxed errors and the error-context convention.
//
// Every fallible operation returns `Result<T>`: the value, or a `BoxedError`
// (an owned pointer to a polymorphic `Error`). Callers add context on the way
// up with `context(result, ctx)`, which folds both texts into one text error
// "ctx: inner". Nothing here throws.
//
// Contents: Error and its typed views; TextError; fail() and context();
// fatal_stop(); CoreError; EngineError (40 variants); RendererError.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zunt {

class EngineError;
class RendererError;

class Error {
  public:
    virtual ~Error() = default;
    // What users see: log lines and the runtime's last-error text.
    virtual std::string display() const = 0;
    // The developer's view: variant names and quoted payloads.
    virtual std::string debug() const = 0;
    // The error that caused this one, or null.
    virtual const Error* source() const { return nullptr; }
    // Typed views without dynamic_cast, which is unreliable for objects made by
    // another shared library's copy of this code.
    virtual const EngineError* as_engine_error() const { return nullptr; }
    virtual const RendererError* as_renderer_error() const { return nullptr; }
};

using BoxedError = std::unique_ptr<Error>;

template <class T>
using Result = std::expected<T, BoxedError>;
using Status = Result<void>;

// An error that is only a text.
class TextError final : public Error {
  public:
    explicit TextError(std::string text) : text_(std::move(text)) {}
    std::string display() const override { return text_; }
    std::string debug() const override;
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

BoxedError make_text_error(std::string text);

// Anything that converts into a boxed error: an error object, a boxed error,
// or a text.
inline BoxedError to_boxed_error(BoxedError error) {
    return error;
}
inline BoxedError to_boxed_error(std::string text) {
    return make_text_error(std::move(text));
}
inline BoxedError to_boxed_error(std::string_view text) {
    return make_text_error(std::string(text));
}
inline BoxedError to_boxed_error(const char* text) {
    return make_text_error(std::string(text));
}
template <class E>
requires std::is_base_of_v<Error, std::remove_cvref_t<E>> BoxedError to_boxed_error(E&& error) {
    return std::make_unique<std::remove_cvref_t<E>>(std::forward<E>(error));
}

// `return fail("text");` or `return fail(EngineError::...);` in a function
// returning a Result.
template <class E>
std::unexpected<BoxedError> fail(E&& error) {
    return std::unexpected(to_boxed_error(std::forward<E>(error)));
}

// The text error "<ctx>: <inner>"; both errors are released.
BoxedError with_context(BoxedError inner, BoxedError ctx);

// Passes a success through unchanged; on failure replaces the error with the
// context text, ": " and the wrapped error's text.
template <class T, class C>
Result<T> context(Result<T>&& result, C&& ctx) {
    if (result) {
        return std::move(result);
    }
    return std::unexpected(
        with_context(std::move(result.error()), to_boxed_error(std::forward<C>(ctx))));
}

// Writes the message and a line feed to standard error and ends the process
// with status 1. For violated invariants only; nothing catches it.
[[noreturn]] void fatal_stop(std::string_view message);

// Errors of the core containers. Its only producer is the version-limited slot
// map constructor.
class CoreError final : public Error {
  public:
    enum class Kind : uint8_t { NotMultipleOf2 = 0, Other = 1 };

    static CoreError NotMultipleOf2() { return CoreError(Kind::NotMultipleOf2); }
    static CoreError Other() { return CoreError(Kind::Other); }

    Kind kind() const { return kind_; }
    // CoreError has no text of its own: display() is the debug text, the
    // variant name.
    std::string display() const override { return debug(); }
    std::string debug() const override;

  private:
    explicit CoreError(Kind kind) : kind_(kind) {}
    Kind kind_;
};

// The engine's error enumeration. Texts name their objects through the
// `ZuntStyle` styles, computed from the colour decision in force when
// display() runs. Every payload is owned.
class EngineError final : public Error {
  public:
    enum class Kind : uint8_t {
        InvalidGameConfig = 0,
        NoActiveScene = 1,
        InvalidSceneHandle = 2,
        SceneAlreadyExists = 3,
        InvalidSceneName = 4,
        InvalidEntityHandle = 5,
        EntityLimitReached = 6,
        NoActiveCamera = 7,
        ComponentAlreadyRegistered = 8,
        ComponentNotRegistered = 9,
        ComponentAlreadyExists = 10,
        GlobalComponentAlreadyExists = 11,
        GlobalComponentNotFound = 12,
        GlobalComponentCannotBeRemoved = 13,
        SystemUpdateFailed = 14,
        SystemAlreadyExists = 15,
        SystemNotFound = 16,
        SystemUpdatePhaseNotFound = 17,
        InvalidAssetPath = 18,
        InvalidAssetFormat = 19,
        ResourceNotRegistered = 20,
        ResourceAlreadyExists = 21,
        InvalidResourceHandle = 22,
        InvalidResourceName = 23,
        InvalidModelFile = 24,
        InvalidModelFileMultipleMeshes = 25,
        RemoveDefaultResource = 26,
        WrongResourceName = 27,
        ResourceLimitReached = 28,
        WrongRenderingOrder = 29,
        WrongTextureType = 30,
        MaterialParameterSlotNotFound = 31,
        MaterialTextureSlotNotFound = 32,
        InvalidTextureHandleForSlot = 33,
        InvalidTimerContext = 34,
        NonReturnedSystemTimer = 35,
        NoTimerContextToEnd = 36,
        InvalidNetworkAction = 37,
        ConnectionNotStable = 38,
        Other = 39,
    };

    static EngineError InvalidGameConfig();
    static EngineError NoActiveScene();
    static EngineError InvalidSceneHandle();
    static EngineError SceneAlreadyExists(std::string scene_name);
    static EngineError InvalidSceneName(std::string scene_name);
    static EngineError InvalidEntityHandle();
    // `source` follows the text's closing "Source: ": the setting and what
    // was being added.
    static EngineError EntityLimitReached(std::string source = {});
    static EngineError NoActiveCamera();
    static EngineError ComponentAlreadyRegistered(std::string component_type_name,
                                                  std::string scene_name);
    static EngineError ComponentNotRegistered(std::string component_type_name,
                                              std::string scene_name);
    static EngineError ComponentAlreadyExists(std::string component_type_name);
    static EngineError GlobalComponentAlreadyExists(std::string component_type_name);
    static EngineError GlobalComponentNotFound(std::string component_type_name);
    static EngineError GlobalComponentCannotBeRemoved(std::string component_type_name);
    static EngineError SystemUpdateFailed(std::string system_name, std::string phase_name);
    static EngineError SystemAlreadyExists(std::string system_name, std::string phase_name);
    static EngineError SystemNotFound(std::string system_name, std::string phase_name);
    static EngineError SystemUpdatePhaseNotFound(std::string phase_name);
    static EngineError InvalidAssetPath(std::string path);
    static EngineError InvalidAssetFormat(std::vector<std::string> allowed, std::string extension);
    static EngineError ResourceNotRegistered(std::string resource_type_name);
    static EngineError ResourceAlreadyExists(std::string resource_type_name,
                                             std::string resource_name);
    static EngineError InvalidResourceHandle(std::string resource_type_name);
    static EngineError InvalidResourceName(std::string resource_name,
                                           std::string resource_type_name);
    static EngineError InvalidModelFile(std::string path);
    static EngineError InvalidModelFileMultipleMeshes(std::string path);
    static EngineError RemoveDefaultResource(std::string resource_name);
    static EngineError WrongResourceName(std::string resource_name);
    // `source`, when given, follows the text's closing "Source: ": where the
    // maximum came from and what was being added.
    static EngineError ResourceLimitReached(std::string resource_type_name,
                                            std::string source = {});
    static EngineError WrongRenderingOrder(std::string value, std::string accepted_range);
    static EngineError WrongTextureType(std::string texture_type, std::string slot_name,
                                        std::string slot_type);
    static EngineError MaterialParameterSlotNotFound(std::string slot_name,
                                                     std::string parameter_type,
                                                     std::string material_name);
    static EngineError MaterialTextureSlotNotFound(std::string slot_name);
    static EngineError InvalidTextureHandleForSlot(std::string slot_name);
    static EngineError InvalidTimerContext(std::string context_name);
    static EngineError NonReturnedSystemTimer(std::string system_name);
    static EngineError NoTimerContextToEnd();
    static EngineError InvalidNetworkAction(uint8_t byte);
    static EngineError ConnectionNotStable();
    static EngineError Other(std::string text);

    Kind kind() const { return kind_; }
    // Text payloads in the order the variant stores them (names, paths, the
    // extension of InvalidAssetFormat, the text of Other).
    const std::vector<std::string>& texts() const { return texts_; }
    // InvalidAssetFormat only: the allowed extensions.
    const std::vector<std::string>& allowed_extensions() const { return allowed_; }
    // InvalidNetworkAction only.
    uint8_t byte() const { return byte_; }

    std::string display() const override;
    // The variant name, then the payload in parentheses: texts quoted, the
    // list in list form, the byte in decimal.
    std::string debug() const override;
    const EngineError* as_engine_error() const override { return this; }

    bool operator==(const EngineError&) const = default;

  private:
    explicit EngineError(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::vector<std::string> texts_;
    std::vector<std::string> allowed_;
    uint8_t byte_ = 0;
};

// The variant name of a kind ("SceneAlreadyExists").
std::string_view engine_error_name(EngineError::Kind kind);

// Errors of the renderer. The render driver matches on kind(); use
// `error->as_renderer_error()` on a boxed error to get there.
class RendererError final : public Error {
  public:
    enum class Kind : uint8_t {
        Other = 0,
        RendererResourceNotFound = 1,
        SurfaceLost = 2,
        SurfaceOutOfMemory = 3,
        SurfaceOther = 4,
    };

    // `source`, when given, follows the text's closing "Source: ": what was
    // being done (for RendererResourceNotFound, which resource was looked
    // for).
    static RendererError Other(std::string source = {}) {
        return RendererError(Kind::Other, std::move(source));
    }
    static RendererError RendererResourceNotFound(std::string source = {}) {
        return RendererError(Kind::RendererResourceNotFound, std::move(source));
    }
    static RendererError SurfaceLost(std::string source = {}) {
        return RendererError(Kind::SurfaceLost, std::move(source));
    }
    static RendererError SurfaceOutOfMemory(std::string source = {}) {
        return RendererError(Kind::SurfaceOutOfMemory, std::move(source));
    }
    static RendererError SurfaceOther(std::string source = {}) {
        return RendererError(Kind::SurfaceOther, std::move(source));
    }

    Kind kind() const { return kind_; }
    std::string display() const override;
    std::string debug() const override;  // the variant name
    const RendererError* as_renderer_error() const override { return this; }

    bool operator==(const RendererError&) const = default;

  private:
    RendererError(Kind kind, std::string source) : kind_(kind), source_(std::move(source)) {}
    Kind kind_;
    std::string source_;
};

// True when the boxed error is a RendererError of that kind.
bool is_renderer_error(const BoxedError& error, RendererError::Kind kind);

}  // namespace zunt
