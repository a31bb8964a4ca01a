// Game libraries that break the get_game contract, one per ZUNT_BROKEN_KIND:
//   1 get_game returns null
//   2 the block's object is null
//   3 the block's operations table is null
//   4 the start operation is null
//   5 no get_game at all
//   6 a symbol that nothing defines (the library loads only lazily)
#include <cstdlib>

#include "game_object_ref.hpp"

#ifndef ZUNT_BROKEN_KIND
#error "ZUNT_BROKEN_KIND must be set"
#endif

namespace {

[[maybe_unused]] int g_object = 0;

[[maybe_unused]] const zunt::runtime::GameObjectOps kNoStart{
    .release = [](void*) {},
    .size = sizeof(int),
    .alignment = alignof(int),
    .start = nullptr,
};

[[maybe_unused]] const zunt::runtime::GameObjectOps kNoop{
    .release = [](void*) {},
    .size = sizeof(int),
    .alignment = alignof(int),
    .start = [](void*, zunt::Engine&) -> zunt::Status { return {}; },
};

[[maybe_unused]] zunt::runtime::GameObjectRef* block(void* object,
                                                     const zunt::runtime::GameObjectOps* ops) {
    auto* ref = static_cast<zunt::runtime::GameObjectRef*>(
        std::malloc(sizeof(zunt::runtime::GameObjectRef)));
    ref->object = object;
    ref->ops = ops;
    return ref;
}

}  // namespace

#if ZUNT_BROKEN_KIND == 5
extern "C" __attribute__((visibility("default"))) int not_get_game() {
    return 0;
}
#elif ZUNT_BROKEN_KIND == 6
extern "C" int zunt_test_symbol_nobody_defines();
extern "C" __attribute__((visibility("default"))) zunt::runtime::GameObjectRef* get_game() {
    zunt_test_symbol_nobody_defines();
    return nullptr;
}
#else
extern "C" __attribute__((visibility("default"))) zunt::runtime::GameObjectRef* get_game() {
#if ZUNT_BROKEN_KIND == 1
    return nullptr;
#elif ZUNT_BROKEN_KIND == 2
    return block(nullptr, &kNoop);
#elif ZUNT_BROKEN_KIND == 3
    return block(&g_object, nullptr);
#elif ZUNT_BROKEN_KIND == 4
    return block(&g_object, &kNoStart);
#endif
}
#endif
