#include "platform/graphics/ScanConvert.h"

#include <cmath>

namespace kelvane::raster {

void PolygonScan::Clear() {
  edges_.clear();
  polygonBoxes_.clear();
  box_ = {1e30f, 1e30f, -1e30f, -1e30f};
}

void PolygonScan::AddPolygon(const float* xs, const float* ys, int n) {
  if (n < 3) return;
  const int polygon = static_cast<int>(polygonBoxes_.size());
  DeviceRect box{1e30f, 1e30f, -1e30f, -1e30f};
  for (int k = 0; k < n; ++k) {
    const float x = xs[k], y = ys[k];
    box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
    const int m = k + 1 < n ? k + 1 : 0;
    // Vertical edges cover no width: the sweep never meets them.
    const double ax = static_cast<double>(xs[k]), ay = static_cast<double>(ys[k]);
    const double bx = static_cast<double>(xs[m]), by = static_cast<double>(ys[m]);
    if (ax < bx) edges_.push_back({ax, ay, bx, by, 1, polygon});
    if (ax > bx) edges_.push_back({bx, by, ax, ay, -1, polygon});
  }
  polygonBoxes_.push_back(box);
  box_ = {std::min(box_.x0, box.x0), std::min(box_.y0, box.y0), std::max(box_.x1, box.x1), std::max(box_.y1, box.y1)};
}

void PolygonScan::AddRect(const DeviceRect& r) {
  const float xs[4] = {r.x0, r.x1, r.x1, r.x0}, ys[4] = {r.y0, r.y0, r.y1, r.y1};
  AddPolygon(xs, ys, 4);
}

// The cuts inside (x0, x1) other than pixel boundaries, in order.
void PolygonScan::RowCuts(double top, double bottom, int x0, int x1) {
  cuts_.clear();
  const auto cut = [&](double x) {
    if (x > x0 && x < x1) cuts_.push_back(x);
  };
  for (const Edge* e : rowEdges_) {
    cut(e->x0);
    cut(e->x1);
    if (e->y0 == e->y1) continue;
    for (const double y : {top, bottom}) {
      const double t = (y - e->y0) / (e->y1 - e->y0);
      if (t > 0.0 && t < 1.0) cut(e->x0 + (e->x1 - e->x0) * t);
    }
  }
  // Crossings of two edges; two level edges never cross.
  for (size_t a = 0; a < rowEdges_.size(); ++a) {
    const Edge& p = *rowEdges_[a];
    if (p.y0 == p.y1) continue;
    const double sp = (p.y1 - p.y0) / (p.x1 - p.x0);
    for (size_t b = 0; b < rowEdges_.size(); ++b) {
      const Edge& q = *rowEdges_[b];
      // Each pair once: a sloped edge with every level one, two sloped ones in order.
      if (b == a || (q.y0 != q.y1 && b < a)) continue;
      const double lo = std::max(p.x0, q.x0), hi = std::min(p.x1, q.x1);
      const double sq = (q.y1 - q.y0) / (q.x1 - q.x0);
      if (!(hi > lo) || sp == sq) continue;
      const double x = (q.y0 - p.y0 + sp * p.x0 - sq * q.x0) / (sp - sq);
      if (x > lo && x < hi) cut(x);
    }
  }
  std::sort(cuts_.begin(), cuts_.end());
  cuts_.erase(std::unique(cuts_.begin(), cuts_.end()), cuts_.end());
}

// The length inside of the vertical line at x through the row, the active edges being those
// over the piece [xa, xb] that holds x: where each crosses it, top to bottom, and the winding
// between.
double PolygonScan::CoveredLength(double x, double xa, double xb, double top, double bottom, bool evenOdd) {
  crossings_.clear();
  for (const Edge* e : active_) {
    if (e->x0 > xa || e->x1 < xb) continue;
    const double at = e->y0 == e->y1 ? e->y0 : e->y0 + (e->y1 - e->y0) * ((x - e->x0) / (e->x1 - e->x0));
    crossings_.push_back({std::clamp(at, top, bottom), e->winding});
  }
  for (size_t a = 1; a < crossings_.size(); ++a) {
    for (size_t b = a; b > 0 && crossings_[b].y < crossings_[b - 1].y; --b) std::swap(crossings_[b], crossings_[b - 1]);
  }
  // Edges below the row were left out: the winding after the last crossing holds to the
  // row's bottom.
  crossings_.push_back({bottom, 0});
  int winding = 0;
  double covered = 0.0;
  for (size_t k = 0; k < crossings_.size(); ++k) {
    const bool in = evenOdd ? (winding & 1) != 0 : winding != 0;
    if (k > 0 && in) covered += crossings_[k].y - crossings_[k - 1].y;
    winding += crossings_[k].winding;
  }
  return covered;
}

const float* PolygonScan::Row(int y, int x0, int x1, bool evenOdd) {
  const int n = std::max(x1 - x0, 0);
  const double top = y, bottom = y + 1;
  rowEdges_.clear();
  for (const Edge& e : edges_) {
    // A polygon wholly above or below the row winds zero times round each of its points.
    const DeviceRect& box = polygonBoxes_[static_cast<size_t>(e.polygon)];
    if (!(static_cast<double>(box.y1) > top && static_cast<double>(box.y0) < bottom)) continue;
    if (e.x1 <= x0 || e.x0 >= x1 || std::min(e.y0, e.y1) >= bottom) continue;
    rowEdges_.push_back(&e);
  }
  cover_.assign(static_cast<size_t>(n), 0.0f);
  if (rowEdges_.empty()) return cover_.data();
  RowCuts(top, bottom, x0, x1);
  // The pieces go left to right: an edge joins the active ones at its left end and leaves
  // them at its right end, both of which are cuts.
  std::sort(rowEdges_.begin(), rowEdges_.end(), [](const Edge* a, const Edge* b) { return a->x0 < b->x0; });
  active_.clear();
  size_t nextEdge = 0;
  double area = 0.0;
  for (size_t c = 0; c <= cuts_.size(); ++c) {
    // Between two cuts the covered length is linear in x: its value at both ends gives each
    // pixel's part, its length at the part's middle times its width.
    const double ca = c == 0 ? x0 : cuts_[c - 1], cb = c < cuts_.size() ? cuts_[c] : x1;
    while (nextEdge < rowEdges_.size() && rowEdges_[nextEdge]->x0 <= ca) active_.push_back(rowEdges_[nextEdge++]);
    std::erase_if(active_, [ca](const Edge* e) { return e->x1 <= ca; });
    const bool any = !active_.empty();
    const double la = any ? CoveredLength(ca, ca, cb, top, bottom, evenOdd) : 0.0;
    const double lb = any ? CoveredLength(cb, ca, cb, top, bottom, evenOdd) : 0.0;
    const double slope = (lb - la) / (cb - ca);
    for (double xa = ca; xa < cb;) {
      const int pixel = static_cast<int>(std::floor(xa));
      const double xb = std::min(cb, pixel + 1.0);
      area += (xb - xa) * (la + slope * ((xa + xb) * 0.5 - ca));
      xa = xb;
      // A pixel is done at its right side, which may end a piece or not.
      if (xa == pixel + 1.0) {
        cover_[static_cast<size_t>(pixel - x0)] = static_cast<float>(std::min(area, 1.0));
        area = 0.0;
      }
    }
  }
  return cover_.data();
}

ScanScratch::ScanScratch() = default;
ScanScratch::~ScanScratch() = default;
ScanScratch::ScanScratch(const ScanScratch&) {}
ScanScratch& ScanScratch::operator=(const ScanScratch&) { return *this; }

PolygonScan& ScanScratch::Scan() {
  if (!scan_) scan_ = std::make_unique<PolygonScan>();
  return *scan_;
}

}  // namespace kelvane::raster
