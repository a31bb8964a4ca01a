// A game library with its own copy of the engine code works on the test's
// engine: types are matched by name across the two copies.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "cross_library_types.hpp"
#include "engine_test_support.hpp"
#include "zunt_game_api.hpp"

namespace zunt::testing {
namespace {

TEST(CrossLibrary, GameLibraryTypesMeetTheEnginesByName) {
    void* library = dlopen(ZUNT_TEST_GAME_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto make_game = reinterpret_cast<MakeTestGame>(dlsym(library, kMakeTestGameSymbol));
    ASSERT_NE(make_game, nullptr) << dlerror();
    {
        auto renderer = std::make_unique<RecordingRenderer>(make_journal());
        Engine engine(std::unique_ptr<ZuntGame>(make_game()), "/tmp", std::move(renderer),
                      EngineConfig{});
        ASSERT_TRUE(engine.initialize(std::nullopt));
        engine.update(0, 16'000'000);
        engine.update(0, 16'000'000);

        // Storages, bits and the global component made by the library's copy
        // are found by this copy's lookups.
        const LibraryFrameCounter* counter = *engine.get_global_component<LibraryFrameCounter>();
        EXPECT_EQ(counter->frames, 2);
        auto view = (*std::as_const(engine).active_scene())
                        ->iterate<TransformComponent, LibraryVelocity>();
        ASSERT_TRUE(view);
        std::vector<float> xs;
        for (auto [entity, transform, velocity] : *view) {
            xs.push_back(transform.position.x);
        }
        EXPECT_EQ(xs, (std::vector<float>{2.0f, 4.0f, 6.0f}));
        // The engine's own systems ran alongside the library's.
        EXPECT_FLOAT_EQ((*engine.time())->delta, 0.016f);
    }  // the game object and the library-made storages go before the library
    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
}  // namespace zunt::testing
