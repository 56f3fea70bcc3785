#include "Corvel/Style/TitleField.h"

#include <QLineEdit>

#include <algorithm>

#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Track/TitleLimit.h"

namespace corvel {

void holdToTitleLimit(QLineEdit& field)
{
    // Room for the limit's code points however many units each takes; a
    // paste is cut by Qt there, then back to whole characters here.
    field.setMaxLength(static_cast<int>(2 * titleMaxCharacters));
    QObject::connect(&field, &QLineEdit::textEdited, &field, [&field](const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        const std::string_view typed(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        if (Text::codePointCount(typed) <= titleMaxCharacters)
            return;
        const std::string_view kept = Text::graphemePrefix(typed, titleMaxCharacters);
        const int cursor = field.cursorPosition();
        field.setText(QString::fromUtf8(kept.data(), static_cast<qsizetype>(kept.size())));
        field.setCursorPosition(std::min(cursor, static_cast<int>(field.text().size())));
    });
}

} // namespace corvel
