// The check that a game or runtime library file is a whole ELF shared object
// for this machine before the dynamic loader maps it: whatever it accepts has
// its program headers and every segment's file bytes inside the file.
#include <elf.h>
#include <link.h>

#include <cstring>

#include "fuzz_support.hpp"
#include "library_file_check.hpp"

namespace zunt::fuzz {
namespace {

// A shared object for this machine: the ELF header, `segments` loadable
// segments (the first covering the whole file), zeros up to `size` bytes.
std::vector<std::uint8_t> image(std::uint16_t segments, std::size_t size) {
    ElfW(Ehdr) header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof header;
    header.e_phentsize = sizeof(ElfW(Phdr));
    header.e_phnum = segments;
    header.e_ehsize = sizeof header;
    std::vector<std::uint8_t> out(size);
    std::memcpy(out.data(), &header, sizeof header);
    for (std::uint16_t i = 0; i < segments; ++i) {
        ElfW(Phdr) segment{};
        segment.p_type = i == 0 ? PT_LOAD : PT_NOTE;
        segment.p_offset = i == 0 ? 0 : 64;
        segment.p_filesz = i == 0 ? size : 16;
        segment.p_memsz = segment.p_filesz;
        std::memcpy(out.data() + sizeof header + i * sizeof segment, &segment, sizeof segment);
    }
    return out;
}

}  // namespace

std::vector<FuzzSeed> fuzz_seeds() {
    return {{"one_segment.so", image(1, 256)}, {"two_segments.so", image(2, 512)}};
}

}  // namespace zunt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
    if (zunt::runtime::check_library_image(file)) {
        ElfW(Ehdr) header;
        FUZZ_CHECK(size >= sizeof header);
        std::memcpy(&header, data, sizeof header);
        FUZZ_CHECK(header.e_type == ET_DYN);
        const std::uint64_t table = std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
        FUZZ_CHECK(header.e_phoff <= size && table <= size - header.e_phoff);
        for (std::uint16_t i = 0; i < header.e_phnum; ++i) {
            ElfW(Phdr) segment;
            std::memcpy(&segment, data + header.e_phoff + i * sizeof segment, sizeof segment);
            FUZZ_CHECK(segment.p_filesz == 0 ||
                       (segment.p_offset <= size && segment.p_filesz <= size - segment.p_offset));
        }
    }
    return 0;
}
