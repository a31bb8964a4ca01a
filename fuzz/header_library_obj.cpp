// The code of the OBJ reader (tinyobjloader), a header library, compiled here
// with the fuzzer's instrumentation and the sanitizers in place of the
// system's prebuilt copy (see README.md). One library a file: they compile
// side by side.
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
