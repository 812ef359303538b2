#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/graphics/IGraphics.h"

namespace kelvane {

// Readable failure messages for the records.
inline void PrintTo(const IRECT& r, std::ostream* os) {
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
  enum class Op { FillRect, DrawLine, DrawFittedBitmap, PathClear, PathRect, PathFill };

  struct Call {
    Op op;
    IColor color{};
    IRECT rect{};
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0, thickness = 0;
    IPattern pattern{IColor{}};
    IFillOptions fill{};
    std::string bitmap;  // resource name of a fitted bitmap
    const APIBitmap* image = nullptr;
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
  void PathClear() override { Add(Op::PathClear, nullptr); }
  void PathRect(const IRECT& bounds) override { Add(Op::PathRect, nullptr).rect = bounds; }
  void PathFill(const IPattern& pattern, const IFillOptions& options, const IBlend* blend) override {
    Call& c = Add(Op::PathFill, blend);
    c.pattern = pattern;
    c.fill = options;
  }

  std::vector<Call> calls;

  std::vector<Call> Of(Op op) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.op == op) out.push_back(c);
    return out;
  }
  bool AnyBlend() const {
    for (const Call& c : calls)
      if (c.blended) return true;
    return false;
  }

 private:
  Call& Add(Op op, const IBlend* blend) {
    calls.push_back({});
    calls.back().op = op;
    calls.back().blended = blend != nullptr;
    return calls.back();
  }
};

}  // namespace kelvane::test
