// The code of the glTF reader (tinygltf) and its JSON parser, compiled here
// with the fuzzer's instrumentation and the sanitizers in place of the
// system's prebuilt copy (see README.md). The image decoder's code is in
// header_library_image.cpp.
#include <stb_image.h>
#include <stb_image_write.h>

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_INCLUDE_STB_IMAGE
#define TINYGLTF_NO_INCLUDE_STB_IMAGE_WRITE
#include <tiny_gltf.h>
