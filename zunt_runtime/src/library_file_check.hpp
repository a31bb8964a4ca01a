// The check a library file passes before the dynamic loader sees it.
//
// The loader maps a library's segments as its program headers describe them
// and touches them while it relocates; a segment that lies past the end of a
// truncated file then stops the whole process with SIGBUS inside the loader.
// So a file is handed over only when it is an ELF shared object for this
// machine (word size, byte order, architecture) whose program headers and
// every segment's file bytes lie inside the file.
//
// The check reads the file by path and the loader opens it again, so a file
// replaced in between escapes it; the host writes library copies to a
// temporary name and renames them into place, so none changes under it.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "error.hpp"

namespace zunt::runtime {

// Whether `file`, a library file's whole contents, is fit for the loader;
// the error says why not ("not a loadable shared library for this machine:
// ..." and the reason).
Status check_library_image(std::span<const std::byte> file);

// The same for the file at `path`, reading only its ELF header and program
// headers. Paths that the loader would look up elsewhere (no '/' in them)
// and files that cannot be opened are left to the loader, which names the
// problem itself.
Status check_library_file(const std::string& path);

}  // namespace zunt::runtime
