// Plain check for the cross build, run under wine: the module's embedded images are the committed
// PNG files, byte for byte. Arguments: the three files, in the order faceplate, fixed scale, float ticks.

#include <cstdio>
#include <cstring>
#include <vector>

#include "resources/EmbeddedImages.h"

namespace {

bool Matches(const kelvane::resources::EmbeddedImage& image, const char* path) {
  std::vector<unsigned char> file;
  if (std::FILE* f = std::fopen(path, "rb")) {
    unsigned char buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
    std::fclose(f);
  }
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const bool ok = !file.empty() && image.size == static_cast<long>(file.size()) &&
                  std::memcmp(image.data, kSignature, 8) == 0 && std::memcmp(image.data, file.data(), file.size()) == 0;
  std::printf("%s %s: %d embedded bytes, file %s has %zu\n", ok ? "ok" : "FAIL", image.name,
              static_cast<int>(image.size), path, file.size());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: embedded_images_check FACEPLATE FIXEDSCALE FLOATTICKS\n");
    return 2;
  }
  const bool ok = Matches(kelvane::resources::kFaceplate, argv[1]) & Matches(kelvane::resources::kFixedScale, argv[2]) &
                  Matches(kelvane::resources::kFloatTicks, argv[3]);
  return ok ? 0 : 1;
}
