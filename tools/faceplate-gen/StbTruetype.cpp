// The one translation unit holding stb_truetype's implementation, for the shared text drawing.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
