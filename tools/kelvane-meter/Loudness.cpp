#include "tools/kelvane-meter/Loudness.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <cmath>
#include <limits>
#include <vector>

#include <ebur128.h>

namespace kelvane::meter_tool {

namespace {
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

double LufsOf(double energy) { return energy > 0.0 ? 10.0 * std::log10(energy) - 0.691 : kMinusInfinity; }
double EnergyOf(double lufs) { return std::isfinite(lufs) ? std::pow(10.0, (lufs + 0.691) / 10.0) : 0.0; }
}  // namespace

double LoudnessRange(const std::vector<double>& shortTerm, int& gatedCount) {
  std::vector<double> gated;
  double sum = 0.0;
  for (double v : shortTerm)
    if (v > -70.0) {
      gated.push_back(v);
      sum += EnergyOf(v);
    }
  gatedCount = 0;
  if (gated.empty()) return 0.0;
  const double relative = LufsOf(sum / static_cast<double>(gated.size())) - 20.0;
  std::erase_if(gated, [relative](double v) { return v < relative; });
  gatedCount = static_cast<int>(gated.size());
  if (gated.empty()) return 0.0;
  std::sort(gated.begin(), gated.end());
  const double last = static_cast<double>(gated.size() - 1);
  auto at = [&](double fraction) { return gated[static_cast<size_t>(std::lround(last * fraction))]; };
  return at(0.95) - at(0.10);
}

namespace {
double Decibels(double linear) { return linear > 0.0 ? 20.0 * std::log10(linear) : kMinusInfinity; }

int LibraryChannel(Speaker s) {
  switch (s) {
    case Speaker::Right: return EBUR128_RIGHT;
    case Speaker::Centre: return EBUR128_CENTER;
    case Speaker::Lfe: return EBUR128_UNUSED;
    case Speaker::LeftSurround: return EBUR128_LEFT_SURROUND;
    case Speaker::RightSurround: return EBUR128_RIGHT_SURROUND;
    default: return EBUR128_LEFT;  // weight 1
  }
}

// A short-term value counts towards the range once its 3 s window is full.
constexpr int kFullShortTermTenths = 30;
}  // namespace

// 100 ms of audio (or the rest after the last mark), the same for every stage that reads it.
struct Chunk {
  std::vector<float> samples;  // `prefix` frames of the audio before, then `frames` frames
  int prefix = 0;
  int frames = 0;
  int64_t mark = -1;    // the mark that ends it; -1 for the rest
  size_t truePeak = 0;  // the true peak stage that takes it
};
using ChunkPointer = std::shared_ptr<const Chunk>;

// One stage of the measurement: runs `process` on each chunk in order, on a thread of its own
// or at once on the caller's.
class Stage {
 public:
  Stage(bool threaded, std::function<void(const Chunk&)> process) : process_(std::move(process)) {
    if (threaded) thread_ = std::thread([this] { Run(); });
  }
  ~Stage() { Finish(); }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  void Push(ChunkPointer chunk) {
    if (!thread_.joinable()) return process_(*chunk);
    std::unique_lock<std::mutex> lock(mutex_);
    // A few seconds of audio in flight at most: decoding never runs away from the stages.
    space_.wait(lock, [this] { return queue_.size() < kMaxQueued; });
    queue_.push_back(std::move(chunk));
    ready_.notify_one();
  }
  void Finish() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }

 private:
  static constexpr size_t kMaxQueued = 64;
  void Run() {
    for (;;) {
      ChunkPointer chunk;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return done_ || !queue_.empty(); });
        if (queue_.empty()) return;
        chunk = std::move(queue_.front());
        queue_.pop_front();
      }
      space_.notify_one();
      process_(*chunk);
    }
  }
  std::function<void(const Chunk&)> process_;
  std::mutex mutex_;
  std::condition_variable ready_, space_;
  std::deque<ChunkPointer> queue_;
  bool done_ = false;
  std::thread thread_;
};

// Loudness: one state over the whole file, marks in order.
struct LoudnessStage {
  ebur128_state* state = nullptr;
  int marks = 0;
  std::vector<double> shortTerm;  // every full window's value, for the range
  std::vector<float> shortTermAtMarks;
  double maxMomentary = kMinusInfinity;
  double maxShortTerm = kMinusInfinity;
  // The energy of each of the last 30 tenths of a second: the momentary window is the mean of
  // the last 4, the short-term one of all 30, the way the library sums them, without summing
  // three seconds of samples again at every mark. Before the first 3 s the missing tenths count
  // as silence, as they do in the library.
  double tenths[30] = {};
  int next = 0;

  void Process(const Chunk& c, int channels) {
    if (c.frames > 0)
      ebur128_add_frames_float(state, c.samples.data() + static_cast<size_t>(c.prefix) * channels,
                               static_cast<size_t>(c.frames));
    if (c.mark < 0) return;
    double lastTenth = kMinusInfinity;
    if (ebur128_loudness_window(state, 100, &lastTenth) != EBUR128_SUCCESS) lastTenth = kMinusInfinity;
    tenths[next] = EnergyOf(lastTenth);
    next = (next + 1) % 30;
    double momentary = 0.0, sum = 0.0;
    for (int i = 0; i < 30; ++i) {
      const double e = tenths[(next + 29 - i) % 30];  // newest first
      if (i < 4) momentary += e;
      sum += e;
    }
    const double momentaryLufs = LufsOf(momentary / 4.0), shortTermLufs = LufsOf(sum / 30.0);
    if (++marks >= kFullShortTermTenths) shortTerm.push_back(shortTermLufs);
    shortTermAtMarks.push_back(static_cast<float>(shortTermLufs));
    maxMomentary = std::fmax(maxMomentary, momentaryLufs);
    maxShortTerm = std::fmax(maxShortTerm, shortTermLufs);
  }
};

// True peak, 4 times oversampled: the costly part. Chunks go round the stages; each chunk
// carries the audio just before it, which fills the oversampling filter as a continuous run
// would have and whose own peaks are left out, so every stage's peaks are exactly the ones
// one state over the whole file finds.
struct TruePeakStage {
  ebur128_state* state = nullptr;
  std::vector<double> peak;                         // per channel, linear
  std::vector<std::pair<int64_t, double>> atMarks;  // the highest of any channel per mark

  void Process(const Chunk& c, int channels) {
    if (c.prefix > 0) ebur128_add_frames_float(state, c.samples.data(), static_cast<size_t>(c.prefix));
    if (c.frames > 0)
      ebur128_add_frames_float(state, c.samples.data() + static_cast<size_t>(c.prefix) * channels,
                               static_cast<size_t>(c.frames));
    double highest = 0.0;
    for (int ch = 0; ch < channels; ++ch) {
      double p = 0.0;
      if (c.frames > 0 && ebur128_prev_true_peak(state, static_cast<unsigned>(ch), &p) == EBUR128_SUCCESS) {
        peak[static_cast<size_t>(ch)] = std::max(peak[static_cast<size_t>(ch)], p);
        highest = std::max(highest, p);
      }
    }
    if (c.mark >= 0) atMarks.emplace_back(c.mark, highest);
  }
};

// Frames of the audio before a chunk that set the oversampling filter (49 taps at 4 times: 13
// input frames reach each output), with room to spare.
constexpr int kFilterFrames = 64;

struct LoudnessMeter::Impl {
  int channels = 0;
  unsigned long rate = 0;
  LoudnessStage loudness;
  std::deque<TruePeakStage> truePeaks;         // stays in place as it grows
  std::vector<std::unique_ptr<Stage>> stages;  // the loudness first, then those of true peaks alone
  bool together = false;                       // the loudness stage also takes the first true peak
  int threads = 1;                             // the caller's included
  ThreadBudget* budget = nullptr;
  int taken = 0;  // threads taken from the budget
  std::shared_ptr<Chunk> current = std::make_shared<Chunk>();
  std::vector<float> before;  // the last frames pushed, for the next chunk's prefix
  int64_t marks = 0;
  size_t chunkSamples = 0;  // 100 ms and a prefix, reserved up front
  bool finished = false;

  std::shared_ptr<Chunk> NewChunk() const {
    auto chunk = std::make_shared<Chunk>();
    chunk->samples.reserve(chunkSamples);
    return chunk;
  }

  bool AddTruePeak() {
    TruePeakStage& t = truePeaks.emplace_back();
    t.state = ebur128_init(static_cast<unsigned>(channels), rate, EBUR128_MODE_TRUE_PEAK);
    t.peak.assign(static_cast<size_t>(channels), 0.0);
    return t.state != nullptr;
  }

  // One more thread for the true peak, while the budget has one to spare.
  void Grow() {
    if (!budget || threads >= budget->MostPerFile() || !budget->Take()) return;
    ++taken;
    ++threads;
    if (!AddTruePeak()) return;
    const int width = channels;
    TruePeakStage& t = truePeaks.back();
    stages.push_back(std::make_unique<Stage>(true, [&t, width](const Chunk& c) { t.Process(c, width); }));
  }

  void Push(int64_t mark) {
    current->mark = mark;
    // Round the stages of true peak alone; the loudness stage's own only while there are none.
    const size_t alone = stages.size() - 1, first = together ? 1 : 0;
    current->truePeak = alone == 0 || mark < 0 ? 0 : first + static_cast<size_t>(mark) % alone;
    const ChunkPointer chunk = current;
    stages[0]->Push(chunk);
    if (!together || chunk->truePeak > 0) stages[chunk->truePeak + 1 - first]->Push(chunk);
    // The next chunk starts with the end of this one, whichever stage takes it.
    current = NewChunk();
    const auto width = static_cast<size_t>(channels);
    before.insert(before.end(), chunk->samples.begin() + static_cast<std::ptrdiff_t>(chunk->prefix * width),
                  chunk->samples.end());
    const size_t keep = std::min(before.size(), static_cast<size_t>(kFilterFrames) * width);
    before.erase(before.begin(), before.end() - static_cast<std::ptrdiff_t>(keep));
    current->samples = before;
    current->prefix = static_cast<int>(keep / width);
  }
  void Finish() {
    if (finished) return;
    finished = true;
    if (current->frames > 0) Push(-1);
    for (auto& stage : stages) stage->Finish();
    GiveBack();
  }
  void GiveBack() {
    if (budget && taken > 0) budget->Give(taken);
    taken = 0;
  }
  ~Impl() {
    for (auto& stage : stages) stage->Finish();
    GiveBack();
    if (loudness.state) ebur128_destroy(&loudness.state);
    for (TruePeakStage& t : truePeaks)
      if (t.state) ebur128_destroy(&t.state);
  }
};

bool ThreadBudget::Take() {
  int n = free_.load(std::memory_order_relaxed);
  while (n > 0)
    if (free_.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return true;
  return false;
}

void ThreadBudget::Give(int threads) { free_.fetch_add(threads, std::memory_order_relaxed); }

LoudnessMeter::LoudnessMeter(const ChannelLayout& layout, double sampleRate, int threads, ThreadBudget* budget)
    : impl_(std::make_unique<Impl>()) {
  Impl& p = *impl_;
  const auto channels = static_cast<unsigned>(layout.speakers.size());
  p.rate = static_cast<unsigned long>(std::lround(sampleRate));
  p.channels = static_cast<int>(channels);
  p.chunkSamples = (p.rate / 10 + 1 + kFilterFrames) * channels;
  p.current = p.NewChunk();
  p.budget = budget;
  p.threads = std::max(1, threads);
  // Short-term values come from the 100 ms windows, so the library keeps 400 ms.
  p.loudness.state = ebur128_init(channels, p.rate, EBUR128_MODE_M | EBUR128_MODE_I);
  if (!p.loudness.state) return;
  for (unsigned c = 0; c < channels; ++c) ebur128_set_channel(p.loudness.state, c, LibraryChannel(layout.speakers[c]));
  // The caller's thread decodes; one more takes the loudness and the true peak together, and
  // threads beyond that share the true peak while the loudness keeps one.
  const int stageThreads = p.threads - 1;
  const int width = p.channels;
  p.together = stageThreads <= 1;
  if (!p.AddTruePeak()) return;
  if (p.together) {
    TruePeakStage& t = p.truePeaks[0];
    p.stages.push_back(std::make_unique<Stage>(stageThreads > 0, [&p, &t, width](const Chunk& c) {
      p.loudness.Process(c, width);
      if (c.truePeak == 0) t.Process(c, width);
    }));
    return;
  }
  for (int i = 1; i < stageThreads - 1; ++i)
    if (!p.AddTruePeak()) return;
  p.stages.push_back(std::make_unique<Stage>(true, [&p, width](const Chunk& c) { p.loudness.Process(c, width); }));
  for (TruePeakStage& t : p.truePeaks)
    p.stages.push_back(std::make_unique<Stage>(true, [&t, width](const Chunk& c) { t.Process(c, width); }));
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::Add(const float* interleaved, int frames) {
  Impl& p = *impl_;
  if (p.stages.empty() || frames <= 0) return;
  p.current->samples.insert(p.current->samples.end(), interleaved,
                            interleaved + static_cast<size_t>(frames) * static_cast<size_t>(p.channels));
  p.current->frames += frames;
}

void LoudnessMeter::Mark() {
  Impl& p = *impl_;
  if (p.stages.empty()) return;
  p.Grow();
  p.Push(p.marks++);
}

LoudnessFigures LoudnessMeter::Figures() {
  Impl& p = *impl_;
  LoudnessFigures f;
  if (p.stages.empty()) return f;
  p.Finish();
  f.measured = true;
  if (ebur128_loudness_global(p.loudness.state, &f.integratedLufs) != EBUR128_SUCCESS)
    f.integratedLufs = kMinusInfinity;
  f.rangeLu = LoudnessRange(p.loudness.shortTerm, f.rangeValues);
  f.maxMomentaryLufs = p.loudness.maxMomentary;
  f.maxShortTermLufs = p.loudness.maxShortTerm;
  f.shortTermAtMarks = p.loudness.shortTermAtMarks;
  f.truePeakAtMarks.assign(static_cast<size_t>(p.marks), -std::numeric_limits<float>::infinity());
  for (int c = 0; c < p.channels; ++c) {
    double peak = 0.0;
    for (const TruePeakStage& t : p.truePeaks) peak = std::max(peak, t.peak[static_cast<size_t>(c)]);
    f.truePeakDb.push_back(Decibels(peak));
  }
  for (const TruePeakStage& t : p.truePeaks)
    for (const auto& [mark, peak] : t.atMarks)
      f.truePeakAtMarks[static_cast<size_t>(mark)] = static_cast<float>(Decibels(peak));
  return f;
}

std::string LoudnessLibrary() {
  int major = 0, minor = 0, patch = 0;
  ebur128_get_version(&major, &minor, &patch);
  return "libebur128 " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

}  // namespace kelvane::meter_tool
