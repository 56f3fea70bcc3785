#pragma once
// Texts that become a menu entry's or a submenu's title: Qt reads an "&" there
// as the mark of the next letter's shortcut ("Marche & course" would show
// "Marche _course"), so a name from data or from the type tables has each of
// its "&" doubled, which Qt shows as one.

#include <QString>

#include <string_view>

namespace corvel {

inline QString menuText(const QString& text)
{
    QString literal = text;
    literal.replace(u'&', QStringLiteral("&&"));
    return literal;
}

inline QString menuText(std::string_view text)
{
    return menuText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

} // namespace corvel
