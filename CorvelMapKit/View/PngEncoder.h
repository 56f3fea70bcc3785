#pragma once
// PNG files of the pictures the exports write (the map picture, the pages'
// charts), made quickly: each row filtered against the one above it and
// deflated at level 3. Qt's own writer tries every filter on every row at
// level 6, four times the time for a file some 15 % smaller.

#include <QByteArray>
#include <QImage>

namespace corvel::PngEncoder {

/// The picture as PNG bytes (8 bits a channel; an alpha channel only when the
/// picture has one), or empty bytes when it is null or cannot be encoded.
QByteArray encode(const QImage& picture);

} // namespace corvel::PngEncoder
