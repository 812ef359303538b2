// The single translation unit that holds the stb implementations the generator uses beside the
// text library's.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
