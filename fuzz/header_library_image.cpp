// The code of the image decoder under the glTF reader (stb_image, and the
// writer the glTF reader links), compiled here with the fuzzer's
// instrumentation and the sanitizers in place of the system's prebuilt copy
// (see README.md).
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
