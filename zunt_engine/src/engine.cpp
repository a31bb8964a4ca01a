#include "engine.hpp"

#include <fmt/format.h>

#include "ecs/components/audio_manager_component.hpp"
#include "ecs/components/gui_component.hpp"
#include "ecs/systems/audio_system.hpp"
#include "ecs/systems/deferred_update_system.hpp"
#include "ecs/systems/gui_system.hpp"
#include "ecs/systems/input_system.hpp"
#include "ecs/systems/rendering_system.hpp"
#include "ecs/systems/time_system.hpp"
#include "guest_call.hpp"
#include "log.hpp"
#include "timer.hpp"
#include "utils.hpp"

namespace zunt {
namespace {

constexpr std::string_view kRenderingSystem = "rendering_system";

// Missing or invalid counts as true.
bool game_errors_are_fatal(const EngineConfig& config) {
    return config.get_bool("PANIC_ON_GAME_ERRORS").value_or(true);
}

}  // namespace

Engine::Engine(std::unique_ptr<ZuntGame> game, std::filesystem::path project_root,
               std::unique_ptr<ZuntRenderer> renderer, EngineConfig config)
    : config_(std::move(config)),
      game_(std::move(game)),
      renderer_(std::move(renderer)),
      scene_manager_(get_limit(config_, "MAX_ENTITIES", 1000, config_limits::kMaxEntities)),
      system_manager_(SystemManager::with_phases(
          {UpdatePhase::PreGame, UpdatePhase::Game, UpdatePhase::PostGame})),
      project_root_(std::move(project_root)),
      logger_bridge_(logging::logger_bridge()),
      game_errors_fatal_(game_errors_are_fatal(config_)) {}

void route_game_logging(const Engine& engine) {
    logging::use_logger_bridge(engine.logger_bridge());
}

Engine::~Engine() {
    game_.reset();
    renderer_.reset();
    scene_manager_.clear();
    system_manager_.clear();
    resource_manager_.clear();
    global_components_.clear();
    input_queue_.clear();
    shutdown_callbacks_.clear();
}

Status Engine::initialize(std::optional<Extent2D> window_size) {
    const Extent2D size = window_size.value_or(Extent2D{800, 600});
    window_width_ = size.width;
    window_height_ = size.height;

    const uint32_t sounds_2d =
        get_limit(config_, "MAX_CONCURRENT_2D_SOUNDS", 10, config_limits::kMaxConcurrentSounds);
    const uint32_t sounds_3d =
        get_limit(config_, "MAX_CONCURRENT_3D_SOUNDS", 10, config_limits::kMaxConcurrentSounds);
    // The audio device opens on a thread of its own while the systems and
    // the default resources are made; its component, and with it any
    // message about the device, is added before the game starts or a
    // failure of the default resources is reported.
    AudioManagerComponent::OpeningOutput audio =
        AudioManagerComponent::start_opening(sounds_2d, sounds_3d);
    Status added = add_global_component(TimeComponent{});
    if (added) {
        added = add_global_component(DeferredUpdateComponent::create());
    }
    if (added) {
        added = add_global_component(GuiComponent::create());
    }
    if (added) {
        added = add_global_component(InputComponent{});
    }
    if (added) {
        added = add_global_component(RenderStateComponent{});
    }
    if (!added) {
        return added;
    }

    struct BuiltIn {
        std::string_view name;
        SystemFunction function;
        UpdatePhase phase;
    };
    // Within PostGame the run order is time, deferred updates, audio, debug
    // window, rendering; the input system is the whole of PreGame.
    const BuiltIn built_ins[] = {
        {"time_system", &time_system, UpdatePhase::PostGame},
        {"deferred_update_system", &deferred_update_system, UpdatePhase::PostGame},
        {"input_system", &input_system, UpdatePhase::PreGame},
        {"audio_system", &audio_system, UpdatePhase::PostGame},
        {"gui_system", &gui_system, UpdatePhase::PostGame},
        {kRenderingSystem, &rendering_system, UpdatePhase::PostGame},
    };
    for (const BuiltIn& system : built_ins) {
        if (Status ok = add_system(std::string(system.name), system.function, system.phase); !ok) {
            return ok;
        }
    }

    Status resources = context(create_default_resources(), "Failed to create default resources");
    resource_manager_.keep_present_resources();
    Status audio_added = add_global_component(
        AudioManagerComponent::create(std::move(audio), sounds_2d, sounds_3d));
    if (!resources) {
        return resources;
    }
    if (!audio_added) {
        return audio_added;
    }
    return start_game();
}

Status Engine::start_game() {
    std::unique_ptr<ZuntGame> game = std::move(game_);
    if (!game) {
        return fail(EngineError::Other("Cannot get game"));
    }
    const bool fatal = game_errors_are_fatal(config_);
    Status started = call_guest("start", [&] { return game->start(*this); });
    if (fatal) {
        if (!started) {
            game.reset();
            return context(std::move(started),
                           ZuntStyle::module_object_style("Game") + std::string(" error"));
        }
        game_.reset();  // one that the game's start may have put there
        game_ = std::move(game);
        return {};
    }
    if (std::optional<std::string> message = utils::get_game_error_message(std::move(started))) {
        ZUNT_LOG_ERROR("engine", "{}", *message);
    }
    game_.reset();
    game_ = std::move(game);
    return {};
}

void Engine::update(uint64_t seconds, uint32_t nanos) {
    const bool fatal = game_errors_fatal_;
    handoff_.reset();
    // By position: systems may add systems (even phases) while they run, so
    // no reference into the lists is held across a system call. A phase's
    // count is taken when it begins; systems added to it run next frame.
    for (size_t phase = 0; phase < system_manager_.phases().size(); ++phase) {
        const size_t count = system_manager_.phases()[phase].systems.size();
        // A list shortened meanwhile (through phase_systems_mut) ends the phase.
        for (size_t position = 0;
             position < count && position < system_manager_.phases()[phase].systems.size();
             ++position) {
            run_system(phase, position, fatal);
        }
    }
    frame_time_ms_ = duration_ms(seconds, nanos);
}

void Engine::run_system(size_t phase_position, size_t system_position, bool game_errors_fatal) {
    // "<name> system update", the name of the system's timer context; the
    // system's name is its start. Made in memory kept from the last system
    // (taken, so that a system that runs an update of its own gets its own).
    std::string label = std::move(label_buffer_);
    std::string_view name;
    UpdatePhase phase;
    SystemFunction function;
    {
        System& system =
            system_manager_.phases_mut()[phase_position].systems[system_position].second;
        if (!system.enabled) {
            label_buffer_ = std::move(label);
            return;
        }
        label.assign(system.name).append(" system update");
        name = std::string_view(label).substr(0, system.name.size());
        phase = system.phase;
        function = system.function;
        if (name != kRenderingSystem) {
            // rendering_system makes its own timer and hands it back. The
            // last run's timer is emptied and used again: it keeps its
            // memory.
            if (!system.timer) {
                system.timer.emplace();
            }
            system.timer->reset();
            system.timer->begin_context_at(label, handoff_ ? *handoff_ : Timer::Clock::now());
        }
        handoff_.reset();
    }

    Status result = call_guest("the system", [&] { return function(*this); });

    std::optional<std::string> failure;
    if (!result) {
        std::string text = EngineError::SystemUpdateFailed(std::string(name),
                                                           std::string(update_phase_name(phase)))
                               .display() +
                           ": " + result.error()->display();
        if (game_errors_fatal && phase == UpdatePhase::Game) {
            fatal_stop(text);
        }
        failure = utils::get_game_error_message(fail(std::move(text)));
    }

    Result<System*> entry = system_manager_.get_system(name, phase);
    if (!entry) {
        fatal_stop(EngineError::Other(entry.error()->display()).display());
    }
    System& system = **entry;
    if (!result) {
        // The same failure every frame (no camera or no scene, say) is
        // logged the first time, then at most once a second with its count.
        if (failure) {
            failure = system.failure_log.next(*failure, RepeatThrottle::Clock::now());
        }
        if (failure) {
            ZUNT_LOG_ERROR("default", "{}", *failure);
        }
    } else if (system.failure_log.last_logged) {
        system.failure_log = {};
    }
    if (!system.timer) {
        fatal_stop(EngineError::NonReturnedSystemTimer(std::string(name)).display());
    }
    if (name != kRenderingSystem) {
        const Timer::Clock::time_point now = Timer::Clock::now();
        if (Status ended = system.timer->end_context_at(now); !ended) {
            fatal_stop("Failed to end timer context for " + std::string(name) + ": " +
                       ended.error()->display());
        }
        handoff_ = now;
    }
    label_buffer_ = std::move(label);
}

void Engine::shutdown() {
    std::vector<ShutdownCallback> callbacks = std::exchange(shutdown_callbacks_, {});
    for (ShutdownCallback& callback : callbacks) {
        Status done = call_guest("a shutdown callback", [&] {
            callback(*this);
            return Status{};
        });
        if (!done) {
            ZUNT_LOG_ERROR("engine", "{}", done.error()->display());
        }
        callback = nullptr;
    }
}

void Engine::resize(uint32_t width, uint32_t height) {
    window_width_ = width;
    window_height_ = height;
    renderer_->resize(width, height);
}

void Engine::pass_input_to_gui(const SDL_Event& event) {
    Result<const GuiComponent*> gui = get_global_component<GuiComponent>();
    if (gui && (*gui)->client) {
        (*gui)->client->handle_input(event);
    }
}

Status Engine::queue_deferred_update(std::unique_ptr<DeferredUpdateRequest> request) {
    Result<DeferredUpdateComponent*> component =
        get_global_component_mut<DeferredUpdateComponent>();
    if (!component) {
        return std::unexpected(std::move(component.error()));
    }
    if (!(*component)->queue) {
        return fail(
            EngineError::GlobalComponentNotFound(type_short_name<DeferredUpdateComponent>()));
    }
    (*component)->queue->push(std::move(request));
    return {};
}

}  // namespace zunt
