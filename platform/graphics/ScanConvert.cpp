#include "platform/graphics/ScanConvert.h"

#include <cmath>

#include "platform/graphics/Blitter.h"
#include "platform/graphics/Lanes.h"

namespace kelvane::raster {

void PolygonScan::Clear() {
  edges_.clear();
  polygons_ = 0;
  convex_ = true;
  box_ = {1e30f, 1e30f, -1e30f, -1e30f};
}

namespace {

int Sign(double d) { return static_cast<int>(d > 0.0) - static_cast<int>(d < 0.0); }

// Whether a closed path turns one way only and goes round once: along it, x and y each change
// direction at most twice. Fed its pieces in order, none of them of no length, with the signs
// of their dx and dy; without branches, as the signs change from piece to piece.
class ConvexTest {
 public:
  void Add(double dx, double dy, int sx, int sy) {
    // The first piece meets no piece before it: its cross product with (0, 0) is 0.
    const int t = Sign(px_ * dy - py_ * dx);
    convex_ &= t * turn_ >= 0;
    turn_ = t != 0 ? t : turn_;
    x_.Add(sx);
    y_.Add(sy);
    px_ = dx;
    py_ = dy;
  }
  bool Convex() const { return convex_ && x_.Turns() <= 2 && y_.Turns() <= 2; }

 private:
  struct Way {
    int last = 0, first = 0, turns = 0;
    // A piece of no change this way keeps the way it went.
    void Add(int now) {
      turns += static_cast<int>(now * last < 0);
      first = first != 0 ? first : now;
      last = now != 0 ? now : last;
    }
    // With the way back round from the last piece to the first.
    int Turns() const { return turns + (last != first ? 1 : 0); }
  };
  Way x_, y_;
  double px_ = 0.0, py_ = 0.0;
  int turn_ = 0;
  bool convex_ = true;
};

}  // namespace

void PolygonScan::AddPolygon(const float* xs, const float* ys, int n) {
  if (n < 3) return;
  DeviceRect box{1e30f, 1e30f, -1e30f, -1e30f};
  ConvexTest convex;
  double ax = static_cast<double>(xs[0]), ay = static_cast<double>(ys[0]);
  for (int k = 0; k < n; ++k) {
    const float x = xs[k], y = ys[k];
    box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
    const int m = k + 1 < n ? k + 1 : 0;
    const double bx = static_cast<double>(xs[m]), by = static_cast<double>(ys[m]);
    if (ax != bx || ay != by) {
      // A difference has the sign of the order of its terms, and is 0 only where they are equal.
      const double ex = bx - ax, ey = by - ay;
      // Vertical edges cover no width, so the sweep along a row never meets them; they only turn
      // the winding along a row's top.
      const int winding = Sign(ex), rising = -Sign(ey);
      convex.Add(ex, ey, winding, -rising);
      const bool right = ax <= bx;
      const double x0 = right ? ax : bx, y0 = right ? ay : by, x1 = right ? bx : ax, y1 = right ? by : ay;
      // Both quotients in one division, neither by 0: a vertical edge has no slope, a level one
      // no dxdy.
      const double dx = x1 - x0, dy = y1 - y0;
      const lanes::D2 q = lanes::D2::Set(dy, dx) / lanes::D2::Set(winding != 0 ? dx : 1.0, rising != 0 ? dy : 1.0);
      const double slope = winding != 0 ? q.Lane<0>() : 0.0, dxdy = rising != 0 ? q.Lane<1>() : 0.0;
      const double down = -rising;
      edges_.push_back({x0, y0, x1, y1, std::min(ay, by), std::max(ay, by), slope, dxdy, winding, rising,
                        ay < by ? ax : bx, ay < by ? bx : ax, down, std::fabs(slope) * down});
    }
    ax = bx;
    ay = by;
  }
  box_ = {std::min(box_.x0, box.x0), std::min(box_.y0, box.y0), std::max(box_.x1, box.x1), std::max(box_.y1, box.y1)};
  ++polygons_;
  convex_ = convex_ && convex.Convex();
}

void PolygonScan::AddRect(const DeviceRect& r) {
  const float xs[4] = {r.x0, r.x1, r.x1, r.x0}, ys[4] = {r.y0, r.y0, r.y1, r.y1};
  AddPolygon(xs, ys, 4);
}

void PolygonScan::Fill(const PixelRect& clip, bool evenOdd, Blitter& blitter) {
  const PixelRect p = PixelsOf(box_, clip);
  if (p.Empty()) return;
  const double left = p.x0, right = p.x1;
  byTop_.clear();
  for (Edge& e : edges_) {
    e.crosses = (e.rising * e.winding != 0) & (e.x1 > left) & (e.x0 < right);
    byTop_.push_back(&e);
  }
  std::sort(byTop_.begin(), byTop_.end(), [](const Edge* a, const Edge* b) { return a->yTop < b->yTop; });
  down_.clear();
  size_t next = 0;
  int crossing = 0;       // the edges in down_ that cross the clip's columns sloping
  bool repeats = false;   // the last row's spans hold for this one while the edges stay
  int first = p.y0;       // the first row of the spans in hand
  double leaves = 1e300;  // the highest bottom of the edges in down_
  for (int y = p.y0; y < p.y1; ++y) {
    const double top = y, bottom = y + 1.0;
    bool changed = false;
    for (; next < byTop_.size() && byTop_[next]->yTop < bottom; ++next) {
      changed = true;
      const Edge* e = byTop_[next];
      if (e->yBottom > top) {
        down_.push_back(e);
        crossing += e->crosses;
        leaves = std::min(leaves, e->yBottom);
      }
    }
    if (leaves <= top) {
      // Some edge ends above this row: the others stay, in order.
      changed = true;
      size_t kept = 0;
      leaves = 1e300;
      for (const Edge* e : down_) {
        if (e->yBottom <= top) {
          crossing -= e->crosses;
          continue;
        }
        down_[kept++] = e;
        leaves = std::min(leaves, e->yBottom);
      }
      down_.resize(kept);
    }
    if (repeats && !changed) continue;
    if (y > first) Hand(first, y, blitter);
    if (polygons_ == 1 && convex_) {
      CellRow(top, bottom, p.x0, p.x1);
    } else {
      ScanRow(top, bottom, p.x0, p.x1, evenOdd);
    }
    // While no edge crosses the row sloping, its spans hold for the rows below; a level edge
    // never stays for the row below, so it need not count.
    repeats = crossing == 0;
    first = y;
    if (repeats) {
      // Nothing changes before the row the next edge starts in or the one after an edge ends.
      const double until = std::min(next < byTop_.size() ? std::floor(byTop_[next]->yTop) : 1e300, std::ceil(leaves));
      if (until > y + 1.0) y = static_cast<int>(std::min(until, static_cast<double>(p.y1))) - 1;
    }
  }
  Hand(first, p.y1, blitter);
}

// The spans in hand for rows [y0, y1): one row in one call. Over many rows, a span fully covered or one or two pixels
// wide is a rectangle, and a full span with a one-pixel edge on either side is one rectangle.
void PolygonScan::Hand(int y0, int y1, Blitter& blitter) const {
  if (y1 - y0 == 1) {
    blitter.Row(y0, spans_.data(), nSpans_, cover_.data());
    return;
  }
  const auto edgePixel = [this](size_t k, int x) {
    return k < nSpans_ && spans_[k].x == x && spans_[k].n == 1 && spans_[k].cover >= 0;
  };
  for (size_t k = 0; k < nSpans_; ++k) {
    const Span& s = spans_[k];
    if (edgePixel(k, s.x) && k + 1 < nSpans_ && spans_[k + 1].cover < 0 && spans_[k + 1].x == s.x + 1) {
      // An edge pixel, the full span it opens and the edge pixel that closes it.
      const Span& full = spans_[++k];
      const bool closed = edgePixel(k + 1, full.x + full.n);
      const float right = closed ? cover_[static_cast<size_t>(spans_[++k].cover)] : 1.0f;
      blitter.Rect(
          {s.x, y0, full.x + full.n + (closed ? 1 : 0), y1, cover_[static_cast<size_t>(s.cover)], right, 1.0f, 1.0f});
      continue;
    }
    if (s.cover < 0 || s.n <= 2) {
      const float* c = s.cover < 0 ? nullptr : cover_.data() + s.cover;
      const bool closed = s.cover < 0 && edgePixel(k + 1, s.x + s.n);
      const float left = c ? c[0] : 1.0f, right = closed     ? cover_[static_cast<size_t>(spans_[++k].cover)]
                                                  : s.n == 1 ? 0.0f
                                                  : c        ? c[1]
                                                             : 1.0f;
      blitter.Rect({s.x, y0, s.x + s.n + (closed ? 1 : 0), y1, left, right, 1.0f, 1.0f});
      continue;
    }
    for (int y = y0; y < y1; ++y) {
      if (s.cover < 0) {
        blitter.Run(y, s.x, s.n);
      } else {
        blitter.Run(y, s.x, s.n, cover_.data() + s.cover);
      }
    }
  }
}

void PolygonScan::AddCoverage(int pixel, int n, float cover) {
  if (!(cover > 0.0f)) return;
  if (cover >= 1.0f) {
    spans_.push_back({pixel, n, -1});
    return;
  }
  if (spans_.empty() || spans_.back().cover < 0 || spans_.back().x + spans_.back().n != pixel)
    spans_.push_back({pixel, 0, static_cast<int>(cover_.size())});
  spans_.back().n += n;
  cover_.insert(cover_.end(), static_cast<size_t>(n), cover);
}

// The cuts inside (x0, x1) other than pixel boundaries, in order. Where an edge is above or below
// the row it changes nothing along the row, so only its ends inside the row are cuts.
void PolygonScan::RowCuts(double top, double bottom, int x0, int x1) {
  cuts_.clear();
  const auto cut = [&](double x) {
    if (x > x0 && x < x1) cuts_.push_back(x);
  };
  for (const TopCrossing& t : tops_) cut(t.x);
  for (const Edge* e : rowEdges_) {
    if (e->y0 >= top && e->y0 <= bottom) cut(e->x0);
    if (e->y1 >= top && e->y1 <= bottom) cut(e->x1);
    if (e->y0 == e->y1) continue;
    // The crossing of the top is among tops_ already.
    if (e->yTop < bottom && e->yBottom > bottom) cut(e->XAt(bottom));
  }
  // Crossings of two edges, each pair once, a sloped one first; two level edges never cross.
  for (size_t a = 0; a < rowEdges_.size(); ++a) {
    for (size_t b = a + 1; b < rowEdges_.size(); ++b) {
      const Edge* p = rowEdges_[a];
      const Edge* q = rowEdges_[b];
      if (p->y0 == p->y1) {
        if (q->y0 == q->y1) continue;
        std::swap(p, q);
      }
      const double lo = std::max(p->x0, q->x0), hi = std::min(p->x1, q->x1);
      const double sp = p->slope, sq = q->slope;
      if (!(hi > lo) || sp == sq) continue;
      const double x = (q->y0 - p->y0 + sp * p->x0 - sq * q->x0) / (sp - sq);
      if (x > lo && x < hi) cut(x);
    }
  }
  std::sort(cuts_.begin(), cuts_.end());
  cuts_.erase(std::unique(cuts_.begin(), cuts_.end()), cuts_.end());
}

// The length inside of the vertical line at the piece's middle x through the row, and how fast it
// changes along x (between two cuts it is linear): from the winding just below the row's top, then
// where each of the piece's edges crosses the line, top to bottom. An edge above or below the row
// there stays so over the piece, and adds nothing to the change.
inline PolygonScan::Covered PolygonScan::CoveredAt(double x, double top, double bottom, bool evenOdd,
                                                   int windingAtTop) {
  const auto inside = [evenOdd](int winding) { return evenOdd ? (winding & 1) != 0 : winding != 0; };
  if (crossingEdges_.empty()) return {inside(windingAtTop) ? bottom - top : 0.0, 0.0};
  if (crossingEdges_.size() == 1) {
    // The walk below for one crossing.
    const Edge& e = *crossingEdges_[0];
    const double raw = e.y0 + e.slope * (x - e.x0);
    const double at = std::clamp(raw, top, bottom), slope = raw > top && raw < bottom ? e.slope : 0.0;
    Covered c{0.0, 0.0};
    if (inside(windingAtTop)) c = {at - top, slope};
    if (inside(windingAtTop + e.winding)) c = {c.length + (bottom - at), c.slope - slope};
    return c;
  }
  crossings_.clear();
  crossings_.push_back({top, 0.0, windingAtTop});
  for (const Edge* e : crossingEdges_) {
    const double at = e->y0 + e->slope * (x - e->x0);
    if (at <= top) {
      crossings_.push_back({top, 0.0, e->winding});
    } else if (at >= bottom) {
      crossings_.push_back({bottom, 0.0, e->winding});
    } else {
      crossings_.push_back({at, e->slope, e->winding});
    }
  }
  for (size_t a = 1; a < crossings_.size(); ++a) {
    for (size_t b = a; b > 1 && crossings_[b].y < crossings_[b - 1].y; --b) std::swap(crossings_[b], crossings_[b - 1]);
  }
  // Edges below the row were left out: the winding after the last crossing holds to the
  // row's bottom.
  crossings_.push_back({bottom, 0.0, 0});
  int winding = 0;
  Covered c{0.0, 0.0};
  for (size_t k = 0; k < crossings_.size(); ++k) {
    if (k > 0 && inside(winding)) {
      c.length += crossings_[k].y - crossings_[k - 1].y;
      c.slope += crossings_[k].slope - crossings_[k - 1].slope;
    }
    winding += crossings_[k].winding;
  }
  return c;
}

void PolygonScan::ScanRow(double top, double bottom, int x0, int x1, bool evenOdd) {
  spans_.clear();
  cover_.clear();
  rowEdges_.clear();
  tops_.clear();
  for (const Edge* e : down_) {
    if (e->rising != 0 && e->yTop <= top) tops_.push_back({e->winding == 0 ? e->x0 : e->XAt(top), e->rising});
    if (e->winding != 0 && e->x1 > x0 && e->x0 < x1) rowEdges_.push_back(e);
  }
  std::sort(tops_.begin(), tops_.end(), [](const TopCrossing& a, const TopCrossing& b) { return a.x < b.x; });
  RowCuts(top, bottom, x0, x1);
  // The pieces go left to right: an edge joins the piece edges at its left end and leaves
  // them at its right end, both of which are cuts.
  std::sort(rowEdges_.begin(), rowEdges_.end(), [](const Edge* a, const Edge* b) { return a->x0 < b->x0; });
  pieceEdges_.clear();
  size_t nextEdge = 0, nextTop = 0;
  int windingAtTop = 0;
  double area = 0.0;
  for (size_t c = 0; c <= cuts_.size(); ++c) {
    // Between two cuts the covered length is linear in x: its value and slope at the middle give
    // each pixel's part, its length at the part's middle times its width.
    const double ca = c == 0 ? x0 : cuts_[c - 1], cb = c < cuts_.size() ? cuts_[c] : x1;
    while (nextEdge < rowEdges_.size() && rowEdges_[nextEdge]->x0 <= ca) pieceEdges_.push_back(rowEdges_[nextEdge++]);
    std::erase_if(pieceEdges_, [ca](const Edge* e) { return e->x1 <= ca; });
    const double mid = (ca + cb) * 0.5;
    for (; nextTop < tops_.size() && tops_[nextTop].x < mid; ++nextTop) windingAtTop += tops_[nextTop].rising;
    // The edges over the whole piece that cross it inside the row; one above the row's top over
    // the piece is in the winding there already.
    crossingEdges_.clear();
    for (const Edge* e : pieceEdges_) {
      if (e->x0 > ca || e->x1 < cb) continue;
      if (e->y0 != e->y1 && e->y0 + e->slope * (mid - e->x0) <= top) continue;
      crossingEdges_.push_back(e);
    }
    const Covered l = CoveredAt(mid, top, bottom, evenOdd, windingAtTop);
    for (double xa = ca; xa < cb;) {
      const int pixel = FloorInt(xa);
      if (l.slope == 0.0 && xa == pixel && cb >= pixel + 1.0) {
        // Whole pixels of the same area: one span.
        const int whole = std::min(FloorInt(cb), x1) - pixel;
        AddCoverage(pixel, whole, static_cast<float>(std::min(l.length, 1.0)));
        xa = pixel + whole;
        continue;
      }
      const double xb = std::min(cb, pixel + 1.0);
      area += (xb - xa) * (l.length + l.slope * ((xa + xb) * 0.5 - mid));
      xa = xb;
      // A pixel is done at its right side, which may end a piece or not.
      if (xa == pixel + 1.0) {
        AddCoverage(pixel, 1, static_cast<float>(std::min(area, 1.0)));
        area = 0.0;
      }
    }
  }
  nSpans_ = spans_.size();
}

void PolygonScan::CellRow(double top, double bottom, int x0, int x1) {
  const int n = x1 - x0;
  const size_t width = static_cast<size_t>(n) + 1;
  if (area_.size() < width) {
    area_.assign(width, 0.0);
    carry_.assign(width, 0.0);
  }
  // Written in place: a row has at most one coverage per pixel and five spans.
  if (cover_.size() < width) cover_.resize(width);
  if (spans_.size() < 5) spans_.resize(5);
  double* area = area_.data();
  double* carry = carry_.data();
  // The pixels the edges pass, from the clip's left: those going up and those going down each
  // make one line through the row, so each passes one range of pixels.
  int lo[2] = {n, n}, hi[2] = {-1, -1};
  const auto passes = [&lo, &hi](int side, int from, int to) {
    lo[side] = std::min(lo[side], from);
    hi[side] = std::max(hi[side], to);
  };
  for (const Edge* e : down_) {
    // Every edge here reaches into the row; a level one adds no height.
    if (e->rising == 0) continue;
    const double ya = std::max(e->yTop, top), yb = std::min(e->yBottom, bottom);
    // An end inside the row is the edge's own; a line between its ends meets neither.
    const double xa = e->yTop >= top ? e->xTop : e->XAt(top);
    const double xb = e->yBottom <= bottom ? e->xBottom : e->XAt(bottom);
    const double xl = std::min(xa, xb), xr = std::max(xa, xb), height = (yb - ya) * e->down;
    // Its height into the cells: a pixel it passes gets the area right of it, the pixels right
    // of that all of it.
    const int first = FloorInt(xl);
    if (xr <= first + 1.0 && first >= x0 && first < x1) {
      // Inside one pixel of the clip, as it mostly is.
      passes(e->rising > 0, first - x0, first - x0);
      area[first - x0] += height * (first + 1.0 - (xl + xr) * 0.5);
      carry[first - x0 + 1] += height;
      continue;
    }
    if (first >= x1) continue;
    const int whole = static_cast<int>(xr), last = std::max(first, (whole < xr ? whole + 1 : whole) - 1);
    if (last < x0) {
      carry[0] += height;
      continue;
    }
    // Over more than one pixel (one inside the clip was taken above).
    const int from = std::max(first, x0), to = std::min(last, x1 - 1);
    passes(e->rising > 0, from - x0, to - x0);
    double left = height;
    if (first < x0) {
      // Left of the clip, the edge adds its height to every pixel.
      const double h = (x0 - xl) * e->perX;
      carry[0] += h;
      left -= h;
    }
    for (int px = from; px <= to; ++px) {
      const double a = std::max(xl, static_cast<double>(px)), b = std::min(xr, px + 1.0);
      const double h = px == last ? left : (b - a) * e->perX;
      left -= h;
      area[px - x0] += h * (px + 1.0 - (a + b) * 0.5);
      carry[px - x0 + 1] += h;
    }
  }
  // The two ranges left to right, one where they meet.
  if (lo[1] < lo[0]) {
    std::swap(lo[0], lo[1]);
    std::swap(hi[0], hi[1]);
  }
  if (lo[1] <= hi[0] + 1) {
    hi[0] = std::max(hi[0], hi[1]);
    hi[1] = -1;
  }
  // Left to right: the winding sums the heights; between the edges' pixels it holds, and a
  // pixel an edge passes adds the area the edges leave it.
  float* cover = cover_.data();
  Span* spans = spans_.data();
  int nSpans = 0, used = 0;  // spans and coverages written
  int i = 0;
  double winding = 0.0;
  // Pixels [x0 + i, x0 + end) at the winding's area: none, a run at full coverage, or a run of
  // one coverage.
  const auto run = [&](int end) {
    winding += carry[i];
    carry[i] = 0.0;
    const double c = std::fabs(winding);
    // What is left of the heights that cancel right of a shape counts as none.
    if (c >= 1.0) {
      spans[nSpans++] = {x0 + i, end - i, -1};
    } else if (c >= 1e-9) {
      spans[nSpans++] = {x0 + i, end - i, used, true};
      std::fill(cover + used, cover + used + (end - i), static_cast<float>(c));
      used += end - i;
    }
    i = end;
  };
  for (int r = 0; r < 2; ++r) {
    if (hi[r] < lo[r]) continue;
    if (lo[r] > i) run(lo[r]);
    // The pixels the edges pass, as one run of coverages.
    spans[nSpans++] = {x0 + i, hi[r] + 1 - i, used};
    for (; i <= hi[r]; ++i) {
      winding += carry[i];
      const double c = std::fabs(winding + area[i]);
      carry[i] = area[i] = 0.0;
      cover[used++] = static_cast<float>(std::min(c, 1.0));
    }
  }
  if (i < n) {
    run(n);
  } else {
    carry[n] = 0.0;
  }
  nSpans_ = static_cast<size_t>(nSpans);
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
