/*
 * Stands in for a real graphics back end so that tests can check what drawing code asks for
 * instead of its pixels. Each overridden drawing call goes through Add, which appends a Call to
 * one ordered list, and then fills in the arguments that call has. Tests read the list directly,
 * filter it with Of, or compare two recordings with SameCalls, which uses Describe to word a
 * failure.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "platform/graphics/IGraphics.h"

namespace kelvane {

// Readable failure messages for the records.
inline void PrintTo(const IRECT& r, std::ostream* os) {
  // Nine significant digits are enough to tell any two different floats apart, so unequal
  // rectangles do not print alike.
  os->precision(9);
  *os << "(" << r.L << ", " << r.T << ", " << r.R << ", " << r.B << ")";
}
inline void PrintTo(const IColor& c, std::ostream* os) {
  *os << "(" << c.A << ", " << c.R << ", " << c.G << ", " << c.B << ")";
}

}  // namespace kelvane

namespace kelvane::test {

// A graphics object that draws nothing and records every drawing call with its exact arguments.
class RecordingGraphics : public IGraphics {
 public:
  // Describe indexes its name table by these values, so both must keep the same order.
  enum class Op { FillRect, DrawLine, DrawFittedBitmap, PathClear, PathRect, PathFill };

  // One record shape serves all operations. Fields an operation does not use keep their defaults,
  // which lets SameCalls compare them without knowing the operation.
  struct Call {
    Op op;
    IColor color{};
    IRECT rect{};
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0, thickness = 0;
    IPattern pattern{IColor{}};
    IFillOptions fill{};
    std::string bitmap;  // resource name of a fitted bitmap
    // Not owned, and compared by address: two bitmaps with the same resource name but different
    // image objects count as different.
    const APIBitmap* image = nullptr;
    // Only the presence of a blend is kept, so calls with different blend settings compare as
    // equal.
    bool blended = false;  // a blend record was passed
  };

  RecordingGraphics(int width = 260, int height = 820) : IGraphics(nullptr, width, height) {}

  void FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend) override {
    Call& c = Add(Op::FillRect, blend);
    c.color = color;
    c.rect = bounds;
  }
  void DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend,
                float thickness) override {
    Call& c = Add(Op::DrawLine, blend);
    c.color = color;
    c.x1 = x1, c.y1 = y1, c.x2 = x2, c.y2 = y2, c.thickness = thickness;
  }
  void DrawFittedBitmap(const IBitmap& bitmap, const IRECT& bounds, const IBlend* blend) override {
    Call& c = Add(Op::DrawFittedBitmap, blend);
    c.rect = bounds;
    c.bitmap = bitmap.GetResourceName();
    c.image = bitmap.GetAPIBitmap();
  }
  // Path calls are recorded one by one, not merged into a shape, so a test also sees the order of
  // clear, rectangle and fill.
  void PathClear() override { Add(Op::PathClear, nullptr); }
  void PathRect(const IRECT& bounds) override { Add(Op::PathRect, nullptr).rect = bounds; }
  void PathFill(const IPattern& pattern, const IFillOptions& options, const IBlend* blend) override {
    Call& c = Add(Op::PathFill, blend);
    c.pattern = pattern;
    c.fill = options;
  }

  std::vector<Call> calls;

  // Copies the matching calls in their original order; how they interleaved with other operations
  // is lost.
  std::vector<Call> Of(Op op) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.op == op) out.push_back(c);
    return out;
  }
  // Equal call by call, with every argument; reports the first difference.
  static ::testing::AssertionResult SameCalls(const std::vector<Call>& got, const std::vector<Call>& want) {
    // The common part is compared before the lengths, so an extra call in the middle is normally
    // reported where it occurs and not just as a wrong count.
    const size_t n = std::min(got.size(), want.size());
    for (size_t i = 0; i < n; ++i) {
      const Call& a = got[i];
      const Call& b = want[i];
      // Floats are compared exactly, without tolerance: both recordings must come from the same
      // arithmetic.
      bool same = a.op == b.op && a.color == b.color && a.rect == b.rect && a.x1 == b.x1 && a.y1 == b.y1 &&
                  a.x2 == b.x2 && a.y2 == b.y2 && a.thickness == b.thickness && a.bitmap == b.bitmap &&
                  a.image == b.image && a.blended == b.blended && a.fill.mFillRule == b.fill.mFillRule &&
                  a.fill.mPreserve == b.fill.mPreserve;
      // Patterns matter for PathFill only; elsewhere the field holds its starting value.
      if (same && a.op == Op::PathFill) {
        const IPattern &p = a.pattern, &q = b.pattern;
        same = p.mType == q.mType && p.mX1 == q.mX1 && p.mY1 == q.mY1 && p.mX2 == q.mX2 && p.mY2 == q.mY2 &&
               p.NStops() == q.NStops();
        // Runs only if the stop counts agreed, so index k is valid in both patterns, and it ends
        // at the first difference.
        for (int k = 0; same && k < p.NStops(); ++k)
          same = p.GetStop(k).mColor == q.GetStop(k).mColor && p.GetStop(k).mOffset == q.GetStop(k).mOffset;
      }
      if (!same)
        return ::testing::AssertionFailure()
               << "calls differ first at index " << i << " (" << Describe(a) << " vs " << Describe(b) << ")";
    }
    // Reached only when one list is the start of the other.
    if (got.size() != want.size())
      return ::testing::AssertionFailure() << got.size() << " calls, expected " << want.size();
    return ::testing::AssertionSuccess();
  }

  // Leaves out thickness, blending, fill options and pattern; calls that differ only there print
  // alike, and the index in the failure message is what locates them.
  static std::string Describe(const Call& c) {
    const char* names[] = {"FillRect", "DrawLine", "DrawFittedBitmap", "PathClear", "PathRect", "PathFill"};
    char buf[200];
    // snprintf cuts the text to fit the buffer, so a very long bitmap name loses its end.
    std::snprintf(buf, sizeof buf, "%s colour %d,%d,%d,%d rect %.9g,%.9g,%.9g,%.9g line %.9g,%.9g,%.9g,%.9g %s",
                  names[static_cast<int>(c.op)], c.color.A, c.color.R, c.color.G, c.color.B,
                  static_cast<double>(c.rect.L), static_cast<double>(c.rect.T), static_cast<double>(c.rect.R),
                  static_cast<double>(c.rect.B), static_cast<double>(c.x1), static_cast<double>(c.y1),
                  static_cast<double>(c.x2), static_cast<double>(c.y2), c.bitmap.c_str());
    return buf;
  }

  bool AnyBlend() const {
    for (const Call& c : calls)
      if (c.blended) return true;
    return false;
  }

 private:
  // The returned reference points into the vector and is valid only until the next call is added,
  // so callers fill it in at once.
  Call& Add(Op op, const IBlend* blend) {
    calls.push_back({});
    calls.back().op = op;
    calls.back().blended = blend != nullptr;
    return calls.back();
  }
};

}  // namespace kelvane::test
