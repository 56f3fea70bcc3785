#pragma once
// A colour as red, green and blue components from 0 to 1, as the screens take it.

namespace corvel {

struct ColorComponents {
    double red = 0;
    double green = 0;
    double blue = 0;

    friend bool operator==(const ColorComponents&, const ColorComponents&) = default;
};

} // namespace corvel
