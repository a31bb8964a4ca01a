// The check that keeps truncated and foreign files away from the dynamic
// loader: a small ELF image made here, broken one field at a time, and the
// test game library cut to 4 KiB.
#include "library_file_check.hpp"

#include <elf.h>
#include <link.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zunt::runtime {
namespace {

namespace fs = std::filesystem;

// Tests check_library_image and check_library_file, which turn a byte image or a path into a
// Status whose error names why a file is refused. Image builds a minimal shared object for this
// machine in memory. Each case changes one field or cuts the bytes, and check_text reduces the
// result to the error text, which is empty when the file is accepted. The second test checks a
// real file on disk: a copy of the test game library resized to 4096 bytes, next to a bare name
// and a missing path that the check lets through.
constexpr size_t kImageSize = 512;

// A shared object for this machine: the ELF header, one loadable segment
// covering the whole file, zeros.
struct Image {
    ElfW(Ehdr) header{};
    ElfW(Phdr) segment{};

    Image() {
        std::memcpy(header.e_ident, ELFMAG, SELFMAG);
        // The class follows the pointer size, as ElfW does, so the header and program header
        // structs written below match what the class byte claims.
        header.e_ident[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
        header.e_ident[EI_DATA] = ELFDATA2LSB;
        header.e_ident[EI_VERSION] = EV_CURRENT;
        header.e_type = ET_DYN;
        // Hard-coded to x86-64, which is why the test skips on other machines: there the machine
        // field would be refused before any case ran.
        header.e_machine = EM_X86_64;
        header.e_version = EV_CURRENT;
        // The program header sits right after the ELF header. On a 64-bit build that is bytes 64
        // to 120, well inside the 512-byte image.
        header.e_phoff = sizeof header;
        header.e_phentsize = sizeof segment;
        header.e_phnum = 1;
        header.e_ehsize = sizeof header;
        segment.p_type = PT_LOAD;
        segment.p_offset = 0;
        // One segment spanning the whole image from byte 0, so any cut shorter than kImageSize
        // leaves the segment's end past the file's end.
        segment.p_filesz = kImageSize;
        segment.p_memsz = kImageSize;
    }

    // Both headers are written into a full-size buffer first, and only then is the buffer cut or
    // padded with zeros to `size`. For example, 40 keeps only the first 40 header bytes.
    std::vector<std::byte> bytes(size_t size = kImageSize) const {
        std::vector<std::byte> out(kImageSize);
        std::memcpy(out.data(), &header, sizeof header);
        std::memcpy(out.data() + sizeof header, &segment, sizeof segment);
        out.resize(size);
        return out;
    }
};

// Returns an empty string for an accepted image, so a single string comparison covers both success
// and the exact refusal message.
std::string check_text(const std::vector<std::byte>& bytes) {
    Status checked = check_library_image(bytes);
    return checked ? std::string() : checked.error()->display();
}

TEST(LibraryFileCheck, RefusesWhatTheLoaderCannotMapSafely) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the image made here is an x86-64 one";
#endif
    // The baseline must pass first, so that each case below fails because of its one change only.
    ASSERT_EQ(check_text(Image().bytes()), "") << "the untouched image is fit";
    struct Case {
        std::string name;
        std::function<void(Image&)> change;
        size_t size;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"shorter than a header", [](Image&) {}, 40,
         "the file is 40 bytes long, shorter than an ELF header"},
        {"not ELF", [](Image& i) { i.header.e_ident[1] = 'X'; }, kImageSize,
         "the file is not an ELF file"},
        {"other word size", [](Image& i) { i.header.e_ident[EI_CLASS] = ELFCLASS32; }, kImageSize,
         "the file is for another word size"},
        {"other byte order", [](Image& i) { i.header.e_ident[EI_DATA] = ELFDATA2MSB; }, kImageSize,
         "the file is for another byte order"},
        {"executable", [](Image& i) { i.header.e_type = ET_EXEC; }, kImageSize,
         "the file is not a shared object (ELF type 2)"},
        {"other machine", [](Image& i) { i.header.e_machine = EM_AARCH64; }, kImageSize,
         "the file is for another machine (ELF machine 183, this one is 62)"},
        {"odd program header size", [](Image& i) { i.header.e_phentsize = 32; }, kImageSize,
         "the file has no usable program headers"},
        {"program headers past the end", [](Image& i) { i.header.e_phoff = kImageSize - 8; },
         kImageSize,
         "its program headers end past the end of the file of 512 bytes: the file is truncated or "
         "corrupt"},
        {"segment past the end", [](Image&) {}, 256,
         "segment 0 (512 bytes from byte 0) ends past the end of the file of 256 bytes: the file "
         "is truncated or corrupt"},
        {"segment offset wrapping around",
         [](Image& i) {
             // The offset is UINT64_MAX - 8, which is 18446744073709551607. Adding the 64-byte
             // size wraps to 2^64 + 55, which becomes 55 and is under 512, so an end computed
             // without an overflow guard would look in range.
             i.segment.p_offset = UINT64_MAX - 8;
             i.segment.p_filesz = 64;
         },
         kImageSize,
         "segment 0 (64 bytes from byte 18446744073709551607) ends past the end of the file of "
         "512 bytes: the file is truncated or corrupt"},
        {"nothing to load", [](Image& i) { i.segment.p_type = PT_NOTE; }, kImageSize,
         "the file has no loadable segment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Image for each case, so the changes do not add up from one case to the next.
        Image image;
        c.change(image);
        EXPECT_EQ(check_text(image.bytes(c.size)),
                  "not a loadable shared library for this machine: " + c.reason);
    }
}

// A real library cut short, as a full disk or an interrupted copy leaves it:
// its program headers survive, its segments do not. Paths the loader
// searches for itself and files it cannot open are left to it.
TEST(LibraryFileCheck, ATruncatedLibraryIsRefusedByPath) {
    char pattern[] = "/tmp/zunt_library_check_XXXXXX";
    // mkdtemp rewrites the X's in `pattern` in place, so `pattern` then holds the unique folder's
    // path.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path whole = fs::path(ZUNT_TEST_LIBRARY_DIR) / "libtest_game.so";
    const fs::path cut = dir / "libtruncated.so";
    fs::copy_file(whole, cut);
    // 4096 bytes keeps the headers at the front of the library but cuts off the segments behind
    // them.
    fs::resize_file(cut, 4096);

    EXPECT_TRUE(check_library_file(whole.string()));
    Status truncated = check_library_file(cut.string());
    ASSERT_FALSE(truncated);
    const std::string text = truncated.error()->display();
    // rfind with position 0 checks that the text starts with this prefix. The segment number and
    // sizes after it depend on the real library's layout.
    EXPECT_EQ(text.rfind("not a loadable shared library for this machine: segment ", 0), 0u)
        << text;
    EXPECT_NE(text.find("of 4096 bytes: the file is truncated or corrupt"), std::string::npos)
        << text;
    EXPECT_TRUE(check_library_file("libtruncated.so")) << "searched for by the loader";
    EXPECT_TRUE(check_library_file((dir / "libmissing.so").string()));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zunt::runtime
