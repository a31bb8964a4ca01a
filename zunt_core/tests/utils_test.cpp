/*
 * Checks the utils helpers against exact expected strings: short and full type names, the variant
 * name cut from an enum's debug text, asset paths checked for existence and an allowed extension,
 * and the message built from a failed status with one line per error in its chain. The AssetPaths
 * fixture makes a fresh directory of sample files for each test with colour output turned off.
 */
#include "utils.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "style.hpp"

namespace zunt {

struct TransformComponent {};
template <class T>
struct Wrapper {};

namespace detail_test {
struct Inner {};
}  // namespace detail_test

namespace {

struct LocalType {};
enum class TextureType { Color, Normal };

TEST(TypeNames, ShortNames) {
    // Namespaces are dropped at every level, template arguments included, as the Wrapper case
    // shows.
    EXPECT_EQ(utils::get_type_name<TransformComponent>(), "TransformComponent");
    EXPECT_EQ(utils::get_type_name<detail_test::Inner>(), "Inner");
    EXPECT_EQ(utils::get_type_name<LocalType>(), "LocalType");
    EXPECT_EQ(utils::get_type_name<int>(), "int");
    EXPECT_EQ(utils::get_type_name<Wrapper<detail_test::Inner>>(), "Wrapper<Inner>");
    using StringMap = std::map<int, std::string>;
    // The alias is not kept; the expected text spells the string as basic_string<char> and puts a
    // space before the final bracket.
    EXPECT_EQ(utils::get_type_name<StringMap>(), "map<int, basic_string<char> >");
}

TEST(TypeNames, FullNamesAreQualifiedAndConstant) {
    constexpr std::string_view name = utils::get_full_type_name<TransformComponent>();
    // static_assert proves the full name is a compile-time constant.
    static_assert(name == "zunt::TransformComponent");
    EXPECT_EQ(utils::get_full_type_name<Wrapper<detail_test::Inner>>(),
              "zunt::Wrapper<zunt::detail_test::Inner>");
    EXPECT_NE(utils::get_full_type_name<LocalType>(),
              utils::get_full_type_name<detail_test::Inner>());
    EXPECT_EQ(utils::get_full_type_name<int[3]>(), "int [3]");
}

TEST(EnumVariantNames, CutBeforeTheParenthesisAndTrimmed) {
    EXPECT_EQ(utils::get_enum_variant_type_name("Normal"), "Normal");
    EXPECT_EQ(utils::get_enum_variant_type_name(EngineError::SceneAlreadyExists("main").debug()),
              "SceneAlreadyExists");
    // Everything from the first opening parenthesis on is dropped and surrounding spaces are
    // trimmed.
    EXPECT_EQ(utils::get_enum_variant_type_name("  Mixed (1, 2) (3)"), "Mixed");
    EXPECT_EQ(utils::get_enum_variant_type_name(""), "");
}

class AssetPaths : public testing::Test {
  protected:
    void SetUp() override {
        // Colour off keeps display() text exact for ErrorTexts; TearDown restores Auto.
        set_colour_mode(ColourMode::Never);
        // A directory per test name keeps tests from sharing files.
        dir = std::filesystem::path(testing::TempDir()) /
              ("zunt_asset_paths_" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        for (const char* name :
             {"a.png", "a.PNG", "noext", ".png", "a.", "b.tar.cooked_tex", "shader.wgsl"}) {
            std::ofstream(dir / name) << "x";
        }
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        set_colour_mode(ColourMode::Auto);
    }
    std::filesystem::path dir;
};

TEST_F(AssetPaths, Table) {
    const std::vector<std::string_view> textures = {"png", "cooked_tex"};
    struct Case {
        const char* name;
        const char* expected;  // "" for success, else the error's debug text
    };
    // Only the last extension counts and matching is case-sensitive, so a.PNG fails. A missing
    // file, no extension, or a name like .png, whose std::filesystem extension is empty, gives
    // InvalidAssetPath; any other unlisted extension, even the empty one after a trailing dot,
    // gives InvalidAssetFormat with the list and the extension found.
    const Case cases[] = {
        {"a.png", ""},
        {"b.tar.cooked_tex", ""},
        {"missing.png", "InvalidAssetPath"},
        {"noext", "InvalidAssetPath"},
        {".png", "InvalidAssetPath"},
        {"a.PNG", "InvalidAssetFormat([\"png\", \"cooked_tex\"], \"PNG\")"},
        {"a.", "InvalidAssetFormat([\"png\", \"cooked_tex\"], \"\")"},
        {"shader.wgsl", "InvalidAssetFormat([\"png\", \"cooked_tex\"], \"wgsl\")"},
    };
    for (const Case& c : cases) {
        const std::filesystem::path path = dir / c.name;
        Status result = utils::validate_asset_path(path, textures);
        if (std::string_view(c.expected).empty()) {
            EXPECT_TRUE(result) << c.name << ": " << result.error()->debug();
            continue;
        }
        // ASSERT ends the test on an unexpected success, before error() is read.
        ASSERT_FALSE(result) << c.name;
        std::string expected = c.expected;
        if (expected == "InvalidAssetPath") {
            // The path error holds the full temporary path, so its expected text is built, not
            // written out.
            expected = EngineError::InvalidAssetPath(path.string()).debug();
        }
        EXPECT_EQ(result.error()->debug(), expected) << c.name;
    }
    EXPECT_TRUE(utils::validate_asset_path(dir / "shader.wgsl", {"wgsl"}));
    // A directory with an allowed extension exists; the check is by name.
    std::filesystem::create_directory(dir / "folder.wgsl");
    EXPECT_TRUE(utils::validate_asset_path(dir / "folder.wgsl", {"wgsl"}));
}

TEST_F(AssetPaths, ErrorTexts) {
    Status format = utils::validate_asset_path(dir / "a.PNG", {"png", "cooked_tex"});
    ASSERT_FALSE(format);
    // The display text puts a dot before the quoted extension.
    EXPECT_EQ(format.error()->display(),
              "Asset format is not supported. Expected one of: [\"png\", \"cooked_tex\"] but is "
              ".\"PNG\"");
    Status missing = utils::validate_asset_path(dir / "gone.png", {"png"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error()->display(),
              "Path to Asset is invalid: \"" + (dir / "gone.png").string() + "\"");
}

// An error with a chain of causes, as a game library may return.
class ChainedError final : public Error {
  public:
    // Owns the next error in the chain; source() lends it as a raw pointer.
    ChainedError(std::string text, BoxedError source)
        : text_(std::move(text)), source_(std::move(source)) {}
    std::string display() const override { return text_; }
    std::string debug() const override { return text_; }
    const Error* source() const override { return source_.get(); }

  private:
    std::string text_;
    BoxedError source_;
};

TEST(GameErrorMessage, OneLinePerErrorInTheChain) {
    // A default-constructed status is a success and yields no message.
    EXPECT_EQ(utils::get_game_error_message({}), std::nullopt);

    set_colour_mode(ColourMode::Never);
    EXPECT_EQ(utils::get_game_error_message(fail(EngineError::NoActiveScene())),
              "Game error: There is no active Scene set\n");
    set_colour_mode(ColourMode::Auto);

    BoxedError chain = std::make_unique<ChainedError>(
        "top", std::make_unique<ChainedError>("middle", make_text_error("root")));
    // Each cause after the top error gets its own line, indented two spaces and numbered from 0.
    EXPECT_EQ(utils::get_game_error_message(std::unexpected(std::move(chain))),
              "Game error: top\n  0: middle\n  1: root\n");
}

}  // namespace
}  // namespace zunt
