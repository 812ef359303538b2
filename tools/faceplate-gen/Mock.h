#pragma once

#include "Canvas.h"

namespace faceplate {

// Stand-ins for what the editor draws over the images (bars, ticks, markers, figures, the Float
// mark), at the editor's geometry, for looking at the artwork in context.
void DrawMockElements(Canvas& c, bool floating);

}  // namespace faceplate
