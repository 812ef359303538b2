// The differ: from the previous and the current drawing list to the device rectangles whose
// pixels may change. Outside the damage every pixel must see the same drawing in the same order,
// and a fill whose edges moved must damage only along those edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "platform/graphics/Differ.h"

namespace kelvane {
namespace raster {
// For the messages of failed comparisons.
inline std::ostream& operator<<(std::ostream& os, const DeviceRect& r) {
  return os << "{" << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1 << "}";
}
}  // namespace raster
namespace {

using drawing::DrawingList;
using drawing::Entry;
using drawing::Kind;
using raster::DeviceRect;

constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kGrey = 0x80808080u;

// One entry as a test writes it: a fill of one rectangle, a run of several, or an image.
struct Item {
  Kind kind;
  uint32_t colour = 0;
  std::vector<DeviceRect> rects;
  uint64_t imageId = 0;
};

Item Fill(uint32_t colour, DeviceRect r) { return {Kind::Rect, colour, {r}}; }
Item RunOf(uint32_t colour, std::initializer_list<DeviceRect> segments) { return {Kind::Run, colour, segments}; }
Item Image(uint64_t id, DeviceRect r) { return {Kind::Image, 0, {r}, id}; }

// Segments of a run in the columns [x0, x1), one under the other from y, each h high.
std::vector<DeviceRect> Stack(float x0, float x1, float y, float h, int n) {
  std::vector<DeviceRect> out;
  for (int k = 0; k < n; ++k) out.push_back({x0, y + h * static_cast<float>(k), x1, y + h * static_cast<float>(k + 1)});
  return out;
}

DrawingList List(const std::vector<Item>& items) {
  DrawingList list;
  for (const Item& item : items) {
    Entry e{item.kind, item.colour, item.rects[0], 0, drawing::kManyTiles << 1};
    if (item.kind == Kind::Run) {
      e.ref = static_cast<uint32_t>(list.runs.size());
      list.runs.push_back({static_cast<uint32_t>(list.segments.size()), static_cast<uint32_t>(item.rects.size())});
      for (const DeviceRect& r : item.rects) {
        list.segments.push_back(r);
        e.rect = {std::min(e.rect.x0, r.x0), std::min(e.rect.y0, r.y0), std::max(e.rect.x1, r.x1),
                  std::max(e.rect.y1, r.y1)};
      }
    } else if (item.kind == Kind::Image) {
      drawing::Command command;
      command.imageId = item.imageId;
      command.dest = item.rects[0];
      e.ref = static_cast<uint32_t>(list.commands.size());
      list.commands.push_back(command);
    }
    list.entries.push_back(e);
  }
  return list;
}

struct Case {
  std::string name;
  std::vector<Item> before, now;
  std::vector<DeviceRect> damage;
};

std::vector<DeviceRect> Damage(const std::vector<Item>& before, const std::vector<Item>& now) {
  const DrawingList b = List(before), n = List(now);
  drawing::FrameList<DeviceRect> damage;
  drawing::DiffDrawingLists(n, b, damage);
  return std::vector<DeviceRect>(damage.data(), damage.data() + damage.size());
}

TEST(Differ, DamagesWhatChangedBetweenTwoLists) {
  const DeviceRect a{0, 0, 10, 10}, b{5, 5, 20, 20}, c{40, 0, 50, 10}, far{100, 100, 110, 110};
  const std::vector<Case> cases = {
      {"equal lists", {Fill(kRed, a), Image(7, b)}, {Fill(kRed, a), Image(7, b)}, {}},
      {"both empty", {}, {}, {}},
      {"a colour changes: its rectangle", {Fill(kRed, a)}, {Fill(kBlue, a)}, {a}},
      {"an image changes: its rectangle", {Image(7, b)}, {Image(8, b)}, {b}},
      // Same columns: between the old and new top, and the old and new bottom.
      {"a fill's top moves up", {Fill(kRed, {0, 10, 4, 50})}, {Fill(kRed, {0, 5, 4, 50})}, {{0, 5, 4, 10}}},
      {"a fill's bottom moves up", {Fill(kRed, {0, 10, 4, 50})}, {Fill(kRed, {0, 10, 4, 30})}, {{0, 30, 4, 50}}},
      {"a fill moves down by less than its height",
       {Fill(kRed, {0, 10, 4, 20})},
       {Fill(kRed, {0, 13, 4, 23})},
       {{0, 10, 4, 13}, {0, 20, 4, 23}}},
      // Same rows: along the sides.
      {"a fill moves right",
       {Fill(kRed, {10, 0, 20, 4})},
       {Fill(kRed, {12, 0, 22, 4})},
       {{10, 0, 12, 4}, {20, 0, 22, 4}}},
      {"a moved fill among equal ones",
       {Fill(kBlue, a), Fill(kRed, {0, 20, 4, 40}), Fill(kBlue, c)},
       {Fill(kBlue, a), Fill(kRed, {0, 25, 4, 40}), Fill(kBlue, c)},
       {{0, 20, 4, 25}}},
      {"a fill moved both ways: its rectangles",
       {Fill(kRed, {0, 0, 4, 4})},
       {Fill(kRed, {1, 1, 5, 5})},
       {{0, 0, 5, 5}}},
      {"a run grows by a segment",
       {RunOf(kGrey, {{0, 0, 4, 2}, {0, 3, 4, 5}})},
       {RunOf(kGrey, {{0, 0, 4, 2}, {0, 3, 4, 5}, {0, 6, 4, 8}})},
       {{0, 6, 4, 8}}},
      {"a run shrinks by two segments",
       {RunOf(kGrey, {{0, 0, 4, 2}, {0, 3, 4, 5}, {0, 6, 4, 8}, {0, 9, 4, 11}})},
       {RunOf(kGrey, {{0, 0, 4, 2}, {0, 3, 4, 5}})},
       {{0, 6, 4, 11}}},
      {"a run loses its first segment",
       {RunOf(kGrey, {{0, 0, 4, 2}, {0, 3, 4, 5}, {0, 6, 4, 8}})},
       {RunOf(kGrey, {{0, 3, 4, 5}, {0, 6, 4, 8}})},
       {{0, 0, 4, 2}}},
      {"a run's middle segment changes",
       {RunOf(kGrey, {{0, 0, 4, 2}, {0, 3, 4, 5}, {0, 6, 4, 8}})},
       {RunOf(kGrey, {{0, 0, 4, 2}, {0, 3, 4, 4}, {0, 6, 4, 8}})},
       {{0, 3, 4, 5}}},
      {"a run in other columns: both wholly",
       {RunOf(kGrey, {{0, 0, 4, 2}, {0, 3, 4, 5}})},
       {RunOf(kGrey, {{10, 0, 14, 2}, {10, 3, 14, 5}})},
       {{10, 0, 14, 5}, {0, 0, 4, 5}}},
      {"a fill vanishes", {Fill(kRed, a), Fill(kBlue, c), Image(7, far)}, {Fill(kRed, a), Image(7, far)}, {c}},
      {"a fill appears", {Fill(kRed, a), Image(7, far)}, {Fill(kRed, a), Fill(kBlue, c), Image(7, far)}, {c}},
      {"everything vanishes: each old rectangle", {Fill(kRed, a), Fill(kBlue, far)}, {}, {a, far}},
      // Swapped, each keeps its pixels only where the other is not: the one that moved
      // behind damages its rectangle, twice, and that is joined into one.
      {"two overlapping entries swap", {Fill(kRed, a), Fill(kBlue, b)}, {Fill(kBlue, b), Fill(kRed, a)}, {a}},
      {"an entry moves to the end",
       {Fill(kRed, a), Fill(kBlue, c), Image(7, far)},
       {Fill(kBlue, c), Image(7, far), Fill(kRed, a)},
       {a}},
      {"damage touching the box before it is joined to it",
       {Fill(kRed, {0, 0, 4, 4}), Fill(kRed, {4, 0, 8, 4}), Fill(kRed, {8, 2, 9, 9})},
       {Fill(kBlue, {0, 0, 4, 4}), Fill(kBlue, {4, 0, 8, 4}), Fill(kBlue, {8, 2, 9, 9})},
       {{0, 0, 9, 9}}},
      // The new entries of a stretch first, then the old ones.
      {"damage apart stays apart",
       {Fill(kRed, a), Fill(kRed, far)},
       {Fill(kBlue, a), Fill(kBlue, far)},
       {a, far, a, far}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(Damage(test.before, test.now), test.damage);
  }
}

TEST(Differ, ALongStretchAddedOrTakenAwayDamagesOnlyItself) {
  // Forty differing fills in one column before an image that stays: the image is found again
  // far along the list, and only the column is damaged.
  std::vector<Item> shortList = {Fill(kRed, {0, 0, 4, 4}), Image(7, {50, 0, 60, 10})};
  std::vector<Item> longList = {Fill(kRed, {0, 0, 4, 4})};
  for (const DeviceRect& r : Stack(0, 4, 10, 2, 40)) longList.push_back(Fill(kBlue + static_cast<uint32_t>(r.y0), r));
  longList.push_back(Image(7, {50, 0, 60, 10}));
  const std::vector<DeviceRect> column = {{0, 10, 4, 90}};
  EXPECT_EQ(Damage(shortList, longList), column);
  EXPECT_EQ(Damage(longList, shortList), column);
}

}  // namespace
}  // namespace kelvane
