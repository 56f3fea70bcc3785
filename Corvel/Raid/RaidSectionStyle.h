#pragma once
// The raid screen's faint fills: its secondary colour, see-through.

#include <QColor>
#include <QPalette>

#include "Corvel/Style/Style.h"

namespace corvel {

inline QColor raidFaintColor(const QPalette& palette, double alpha)
{
    QColor c = Style::secondaryColor(palette);
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace corvel
