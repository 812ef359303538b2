/*
 * Decodes PNG and JPEG bytes into premultiplied images and shares them, with their resampled and
 * composited versions, across the process. LoadBitmap finds or makes an entry by name and target
 * scale, while drawing code asks Resampled and Composite for derived images keyed by image id. All
 * three maps live in one cache behind one mutex and share a use clock. After each lookup the cache
 * is trimmed to its budget, and reference counts tell which entries are still in use outside it.
 */
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "platform/graphics/APIBitmap.h"
#include "platform/graphics/IGraphics.h"
#include "platform/graphics/Raster.h"
#include "platform/graphics/Resample.h"

// The decoder stays private to this file: static functions only, PNG and JPEG only,
// and no file access (images come from memory).
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_FAILURE_USERMSG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace kelvane {

namespace {

// Ids start at 1 and are never reused, so a cache key built from one cannot match a later image.
// The 0 in a default RasterImage therefore means that no id was given.
std::atomic<uint64_t> gNextImageId{1};

// Above this many bytes, entries that nothing refers to any more are released, oldest first.
constexpr size_t kCacheBudget = 192u * 1024u * 1024u;

struct CacheEntry {
  std::shared_ptr<APIBitmap> bitmap;  // loaded images, keyed by (name, scale)
  uint64_t lastUse = 0;
};

struct ResampledEntry {
  std::shared_ptr<const RasterImage> image;
  std::shared_ptr<const RasterImage> source;  // kept so the key's source id stays meaningful
  uint64_t lastUse = 0;
};

struct Cache {
  std::mutex mutex;
  std::map<std::pair<std::string, int>, CacheEntry> loaded;
  std::map<std::tuple<uint64_t, int, int>, ResampledEntry> resampled;
  std::map<std::pair<uint64_t, uint64_t>, ResampledEntry> composites;
  // Goes up by one on every lookup in any of the maps, so lastUse values can be compared across
  // all three and no two used entries tie.
  uint64_t clock = 0;
};

// Made on first use and released when this code is unloaded (the module's unload, or the end
// of the process), so that a host that unloads the module gets the images' memory back. The
// records hold their images themselves and never need the cache to let them go; anything
// that asks for the cache during the rest of static destruction gets a fresh, empty one.
std::atomic<Cache*> gCache{nullptr};
std::mutex gCacheCreation;

// The first load is the fast path without a lock; its acquire pairs with the release store below,
// so a thread that sees the pointer also sees a fully built Cache. The second check, under the
// lock, stops two threads from each creating one.
Cache& TheCache() {
  Cache* cache = gCache.load(std::memory_order_acquire);
  if (cache == nullptr) {
    std::lock_guard<std::mutex> lock(gCacheCreation);
    cache = gCache.load(std::memory_order_relaxed);
    if (cache == nullptr) {
      cache = new Cache;
      gCache.store(cache, std::memory_order_release);
    }
  }
  return *cache;
}

struct ReleaseCacheAtUnload {
  ~ReleaseCacheAtUnload() { delete gCache.exchange(nullptr); }
} releaseCacheAtUnload;

// The text after the last dot only has to contain one of the known extensions, in any letter case.
// The cast to unsigned char is needed because tolower is undefined for negative values.
bool HasImageExtension(const char* name) {
  const char* dot = std::strrchr(name, '.');
  if (!dot) return false;
  std::string ext(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext.find("png") != std::string::npos || ext.find("jpg") != std::string::npos ||
         ext.find("jpeg") != std::string::npos;
}

// A name may declare the scale its pixels were drawn for ("Knob@2x.png"); otherwise 1.
int SourceScaleOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  const std::string stem = name.substr(0, dot);
  if (stem.size() >= 3 && stem[stem.size() - 3] == '@' && stem.back() == 'x') {
    const char digit = stem[stem.size() - 2];
    if (digit >= '1' && digit <= '9') return digit - '0';
  }
  return 1;
}

// The final 4 asks the decoder for RGBA whatever the file holds. Missing or undecodable data gives
// a 0 x 0 image rather than null, so callers can read the result without a check.
std::shared_ptr<RasterImage> Decode(const void* data, int dataSize) {
  int w = 0, h = 0, channels = 0;
  stbi_uc* rgba = nullptr;
  if (data && dataSize > 0) {
    rgba = stbi_load_from_memory(static_cast<const stbi_uc*>(data), dataSize, &w, &h, &channels, 4);
  }
  if (!rgba) return MakeRasterImage(nullptr, 0, 0);
  auto image = MakeRasterImage(rgba, w, h);
  stbi_image_free(rgba);
  return image;
}

void MarkOpacity(RasterImage& image) {
  image.opaque = std::all_of(image.pixels.begin(), image.pixels.end(), [](uint32_t p) { return (p >> 24) == 255u; });
}

// Resamples one axis at a time, which costs far less than weighing a full block of source pixels
// for each output pixel. A source without pixels yields a fully transparent image of the requested
// size.
std::shared_ptr<RasterImage> ResampleImage(const RasterImage& src, int width, int height) {
  auto out = std::make_shared<RasterImage>();
  out->width = width;
  out->height = height;
  out->pixels.assign(static_cast<size_t>(width) * height, 0u);
  out->id = gNextImageId.fetch_add(1);
  if (src.width <= 0 || src.height <= 0 || width <= 0 || height <= 0) return out;

  // Horizontal pass into float rows, then vertical; premultiplied throughout.
  std::vector<float> rows(static_cast<size_t>(width) * src.height * 4, 0.0f);
  std::vector<ResampleTap> taps;
  for (int x = 0; x < width; ++x) {
    // The taps depend only on the output column, so they are worked out once and used for every
    // source row.
    AxisTaps(src.width, 0.0, width, x, taps);
    for (int y = 0; y < src.height; ++y) {
      float acc[4] = {0, 0, 0, 0};
      const uint32_t* line = &src.pixels[static_cast<size_t>(y) * src.width];
      for (const ResampleTap& t : taps) {
        const uint32_t p = line[t.index];
        for (int c = 0; c < 4; ++c) acc[c] += t.weight * static_cast<float>((p >> (8 * c)) & 255u);
      }
      float* dst = &rows[(static_cast<size_t>(y) * width + x) * 4];
      for (int c = 0; c < 4; ++c) dst[c] = acc[c];
    }
  }
  for (int y = 0; y < height; ++y) {
    AxisTaps(src.height, 0.0, height, y, taps);
    for (int x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (const ResampleTap& t : taps) {
        const float* s = &rows[(static_cast<size_t>(t.index) * width + x) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += t.weight * s[c];
      }
      uint32_t p = 0;
      for (int c = 0; c < 4; ++c) {
        // The clamp keeps each value within its byte; anything outside 0 to 255 would spill into
        // the neighbouring channels when shifted and merged.
        const long v = std::lround(acc[c]);
        p |= static_cast<uint32_t>(std::clamp(v, 0L, 255L)) << (8 * c);
      }
      out->pixels[static_cast<size_t>(y) * width + x] = p;
    }
  }
  MarkOpacity(*out);
  return out;
}

size_t MemoryBytesLocked(Cache& cache) {
  std::set<uint64_t> seen;
  size_t bytes = 0;
  auto count = [&](const RasterImage& image) {
    // One image can sit in several entries, for instance as a loaded bitmap and as the source of a
    // resampled one. Counting by id adds its bytes just once.
    if (seen.insert(image.id).second) bytes += image.Bytes();
  };
  for (auto& [key, entry] : cache.loaded) count(*entry.bitmap->image);
  for (auto& [key, entry] : cache.resampled) {
    count(*entry.image);
    count(*entry.source);
  }
  for (auto& [key, entry] : cache.composites) count(*entry.image);
  return bytes;
}

// Releases unreferenced entries, oldest first, until the cache fits its budget (or, with
// budget 0, every unreferenced entry).
void TrimLocked(Cache& cache, size_t budget) {
  // The total is counted afresh each round because removing an entry may free nothing yet: its
  // image can still be held as another entry's source. Once that other entry goes, the image may
  // become removable in a later round.
  while (MemoryBytesLocked(cache) > budget) {
    uint64_t oldest = UINT64_MAX;
    int which = -1;
    decltype(cache.loaded)::iterator loadedIt;
    decltype(cache.resampled)::iterator resampledIt;
    for (auto it = cache.resampled.begin(); it != cache.resampled.end(); ++it) {
      // A use count of 1 means the cache holds the only reference. The mutex must be held here,
      // since it keeps other threads from fetching the entry between this test and the erase.
      if (it->second.image.use_count() == 1 && it->second.lastUse < oldest) {
        oldest = it->second.lastUse;
        resampledIt = it;
        which = 1;
      }
    }
    decltype(cache.composites)::iterator compositeIt;
    for (auto it = cache.composites.begin(); it != cache.composites.end(); ++it) {
      if (it->second.image.use_count() == 1 && it->second.lastUse < oldest) {
        oldest = it->second.lastUse;
        compositeIt = it;
        which = 2;
      }
    }
    for (auto it = cache.loaded.begin(); it != cache.loaded.end(); ++it) {
      if (it->second.bitmap.use_count() == 1 && it->second.lastUse < oldest) {
        oldest = it->second.lastUse;
        loadedIt = it;
        which = 0;
      }
    }
    // Everything left is in use elsewhere, so the cache may stay above its budget; without this
    // exit the loop would never end.
    if (which < 0) return;
    if (which == 0) {
      cache.loaded.erase(loadedIt);
    } else if (which == 1) {
      cache.resampled.erase(resampledIt);
    } else {
      cache.composites.erase(compositeIt);
    }
  }
}

}  // namespace

uint64_t NewRasterImageId() { return gNextImageId.fetch_add(1); }

std::shared_ptr<RasterImage> MakeRasterImage(const uint8_t* rgba, int width, int height) {
  auto image = std::make_shared<RasterImage>();
  image->id = gNextImageId.fetch_add(1);
  if (!rgba || width <= 0 || height <= 0) return image;
  image->width = width;
  image->height = height;
  image->pixels.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < image->pixels.size(); ++i) {
    const uint32_t a = rgba[4 * i + 3];
    // Adding 127 before dividing rounds to the nearest value: colour 200 at alpha 128 gives (25600
    // + 127) / 255 = 100. The result never exceeds alpha, which premultiplied pixels require.
    auto premul = [a](uint32_t c) { return (c * a + 127u) / 255u; };
    image->pixels[i] = premul(rgba[4 * i]) | premul(rgba[4 * i + 1]) << 8 | premul(rgba[4 * i + 2]) << 16 | a << 24;
  }
  MarkOpacity(*image);
  return image;
}

namespace bitmap_cache {

std::shared_ptr<const RasterImage> Resampled(const std::shared_ptr<const RasterImage>& source, int width, int height) {
  if (!source) return nullptr;
  if (source->width == width && source->height == height) return source;
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  const auto key = std::make_tuple(source->id, width, height);
  auto it = cache.resampled.find(key);
  if (it == cache.resampled.end()) {
    // Resampling runs under the lock, so a second thread wanting the same size waits and then
    // finds the entry. The 0 is a placeholder that the next statement replaces.
    it = cache.resampled.emplace(key, ResampledEntry{ResampleImage(*source, width, height), source, 0}).first;
  }
  it->second.lastUse = ++cache.clock;
  // Copied before trimming: the extra reference stops TrimLocked from evicting the entry just
  // looked up, even when the cache is over budget.
  std::shared_ptr<const RasterImage> result = it->second.image;
  TrimLocked(cache, kCacheBudget);
  return result;
}

std::shared_ptr<const RasterImage> Composite(const std::shared_ptr<const RasterImage>& base,
                                             const std::shared_ptr<const RasterImage>& over) {
  if (!base || !over) return base;
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  // The order of the pair matters, as drawing A over B is not the same as drawing B over A.
  const auto key = std::make_pair(base->id, over->id);
  auto it = cache.composites.find(key);
  if (it == cache.composites.end()) {
    it = cache.composites
             .emplace(key, ResampledEntry{raster::Composite(*base, *over, gNextImageId.fetch_add(1)), base, 0})
             .first;
  }
  it->second.lastUse = ++cache.clock;
  std::shared_ptr<const RasterImage> result = it->second.image;
  TrimLocked(cache, kCacheBudget);
  return result;
}

size_t MemoryBytes() {
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  return MemoryBytesLocked(cache);
}

int NEntries() {
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  // Counts map entries, not distinct images, so a name loaded at two target scales counts twice
  // even if both share pixels.
  return static_cast<int>(cache.loaded.size() + cache.resampled.size() + cache.composites.size());
}

void Clear() {
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  TrimLocked(cache, 0);
}

}  // namespace bitmap_cache

// Returns a record in every case; with no name or an unsupported extension it carries no bitmap,
// only the frame settings. The data is decoded only when no cached entry can supply the pixels, so
// for a name already held the bytes passed in are not read.
IBitmap IGraphics::LoadBitmap(const char* name, const void* data, int dataSize, int nStates, bool framesAreHorizontal,
                              int targetScale) {
  IBitmap record;
  record.mN = std::max(1, nStates);
  record.mFramesAreHorizontal = framesAreHorizontal;
  if (!name) return record;
  record.mResourceName = name;
  if (!HasImageExtension(name)) return record;

  // The small subtraction absorbs float noise: a screen scale of 1.00005 stays at 1, while 1.25
  // goes up to 2.
  if (targetScale <= 0) targetScale = static_cast<int>(std::ceil(GetScreenScale() - 1e-4f));
  targetScale = std::clamp(targetScale, 1, 9);

  Cache& cache = TheCache();
  std::shared_ptr<APIBitmap> bitmap;
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto key = std::make_pair(std::string(name), targetScale);
    auto it = cache.loaded.find(key);
    if (it == cache.loaded.end()) {
      // Another scale of the same name may already hold the decoded pixels.
      std::shared_ptr<const RasterImage> decoded;
      for (auto& [otherKey, entry] : cache.loaded) {
        // Only an entry still at the scale its name declares will do, since one already shrunk for
        // a lower target has lost detail.
        if (otherKey.first == key.first && entry.bitmap->scale == SourceScaleOf(key.first))
          decoded = entry.bitmap->image;
      }
      if (!decoded) decoded = Decode(data, dataSize);
      auto made = std::make_shared<APIBitmap>();
      made->name = name;
      const int sourceScale = SourceScaleOf(made->name);
      // Pixels drawn for a higher scale shrink to the target with an area filter. Growing adds
      // no detail, so images are kept at their own resolution and fitted drawing resamples
      // straight from them to the device pixels.
      if (targetScale < sourceScale && decoded->width > 0) {
        // A 100-pixel-wide "@3x" image for target 2 becomes 100 * 2 / 3 = 66.7, rounded to 67. The
        // lower bound of 1 keeps very small images from vanishing.
        const int w =
            std::max(1, static_cast<int>(std::lround(static_cast<double>(decoded->width) * targetScale / sourceScale)));
        const int h = std::max(
            1, static_cast<int>(std::lround(static_cast<double>(decoded->height) * targetScale / sourceScale)));
        made->image = ResampleImage(*decoded, w, h);
        made->scale = targetScale;
      } else {
        made->image = decoded;
        made->scale = sourceScale;
      }
      it = cache.loaded.emplace(key, CacheEntry{made, 0}).first;
    }
    it->second.lastUse = ++cache.clock;
    bitmap = it->second.bitmap;
    TrimLocked(cache, kCacheBudget);
  }
  record.mAPIBitmap = bitmap.get();
  // The shared pointer is what keeps the raw pointer above valid, and it also marks the entry as
  // in use, so trimming passes over it while the record exists.
  record.mKeepAlive = bitmap;
  // Sizes are in logical pixels and the division drops any remainder: 67 pixels at scale 2 report
  // a width of 33.
  record.mW = bitmap->image->width / bitmap->scale;
  record.mH = bitmap->image->height / bitmap->scale;
  return record;
}

}  // namespace kelvane
