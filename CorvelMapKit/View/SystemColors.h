#pragma once
// The fixed colours the maps use for the named system colours (red, orange,
// green, gray, blue): one light-appearance value each, so
// that screens and exported images agree.

#include <QColor>

namespace corvel::SystemColors {

inline QColor red() { return {255, 59, 48}; }
inline QColor orange() { return {255, 149, 0}; }
inline QColor green() { return {52, 199, 89}; }
inline QColor gray() { return {142, 142, 147}; }
inline QColor blue() { return {0, 122, 255}; }

} // namespace corvel::SystemColors
