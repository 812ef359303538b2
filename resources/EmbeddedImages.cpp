#include "resources/EmbeddedImages.h"

#include "EmbeddedImageFiles.h"

// The assembler copies each file into read-only data (.incbin), so the build needs no program of
// its own to turn the images into source, and the cross build works the same way.
#if defined(__ELF__)
#define KELVANE_IMAGE_SECTION ".pushsection .rodata.kelvane_images,\"a\",@progbits\n"
#define KELVANE_IMAGE_SECTION_END ".popsection\n"
#define KELVANE_IMAGE_SYMBOL(sym) ".globl " sym "\n.hidden " sym "\n.type " sym ", @object\n"
#define KELVANE_IMAGE_END(sym) ".size " sym ", . - " sym "\n"
#elif defined(_WIN32)
// COFF has no section stack; top-level asm is emitted before any code, so return to .text.
#define KELVANE_IMAGE_SECTION ".section .rdata,\"dr\"\n"
#define KELVANE_IMAGE_SECTION_END ".text\n"
#define KELVANE_IMAGE_SYMBOL(sym) ".globl " sym "\n"
#define KELVANE_IMAGE_END(sym) ""
#else
#error "no embedding for this object format"
#endif

#define KELVANE_EMBED(sym, path)                                                              \
  asm(KELVANE_IMAGE_SECTION KELVANE_IMAGE_SYMBOL(sym) ".balign 16\n" sym ":\n.incbin \"" path \
                                                      "\"\n" KELVANE_IMAGE_END(               \
                                                          sym) ".byte 0\n" KELVANE_IMAGE_SECTION_END)

KELVANE_EMBED("kelvane_faceplate_png", KELVANE_FACEPLATE_PATH);
KELVANE_EMBED("kelvane_fixed_scale_png", KELVANE_FIXED_SCALE_PATH);
KELVANE_EMBED("kelvane_float_ticks_png", KELVANE_FLOAT_TICKS_PATH);

extern "C" {
extern const unsigned char kelvane_faceplate_png[];
extern const unsigned char kelvane_fixed_scale_png[];
extern const unsigned char kelvane_float_ticks_png[];
}

namespace kelvane::resources {

constinit const EmbeddedImage kFaceplate{"KelvaneFaceplate.png", kelvane_faceplate_png, KELVANE_FACEPLATE_SIZE};
constinit const EmbeddedImage kFixedScale{"KelvaneFixedScale.png", kelvane_fixed_scale_png, KELVANE_FIXED_SCALE_SIZE};
constinit const EmbeddedImage kFloatTicks{"KelvaneFloatTicks.png", kelvane_float_ticks_png, KELVANE_FLOAT_TICKS_SIZE};

}  // namespace kelvane::resources
