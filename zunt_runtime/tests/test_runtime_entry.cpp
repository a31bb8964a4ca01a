// The entry of the test runtime library: the real table, except that `create`
// builds engines with the recording renderer instead of the GPU one.
#include <memory>

#include "api.hpp"
#include "engine_test_support.hpp"
#include "runtime.hpp"

namespace {

using zunt::runtime::API;
using zunt::runtime::CreateArgs;
using zunt::runtime::Runtime;

int32_t create_with_recording_renderer(const CreateArgs* args, Runtime** out_engine) {
    return zunt::runtime::create_with_renderer_factory(
        args, out_engine,
        [](zunt::platform::WindowRef, zunt::EngineConfig, std::shared_ptr<zunt::RendererGpu>&)
            -> zunt::Result<std::unique_ptr<zunt::ZuntRenderer>> {
            return std::make_unique<zunt::testing::RecordingRenderer>(
                zunt::testing::make_journal());
        });
}

const API kTable = [] {
    API table = zunt::runtime::api_table();
    table.create = &create_with_recording_renderer;
    return table;
}();

}  // namespace

const API* get_zunt_engine_api_v1() {
    return &kTable;
}
