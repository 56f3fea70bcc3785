#include "CorvelCharts/UnboundFont.h"

namespace corvel {

QFont unboundFont(const QFont& font)
{
    QFont copy = font;
    // A setter detaches the copy, and a detached state starts without an engine.
    if (font.pixelSize() > 0)
        copy.setPixelSize(font.pixelSize());
    else
        copy.setPointSizeF(font.pointSizeF());
    return copy;
}

} // namespace corvel
