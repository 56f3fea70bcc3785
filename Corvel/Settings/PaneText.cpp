/*
 * Gives the settings panes their shared label styles, busy bar and small markup converter. The
 * caption and callout helpers create a label and hand it to makeCaption, which sets size, colour
 * and wrapping together.
 */
#include "Corvel/Settings/PaneText.h"

#include <QPalette>
#include <QProgressBar>

#include "Corvel/Style/Style.h"

#include <algorithm>

namespace corvel::PaneText {

QColor toneColor(Tone tone, const QWidget* widget)
{
    // Without a widget the application's default palette decides the colours.
    const QPalette palette = widget ? widget->palette() : QPalette();
    switch (tone) {
    case Tone::secondary: return Style::secondaryColor(palette);
    case Tone::tertiary: return Style::tertiaryColor(palette);
    case Tone::warning: return QColor(0xE0, 0x7B, 0x00);
    case Tone::failure: return QColor(0xD0, 0x21, 0x21);
    case Tone::plain: return palette.color(QPalette::WindowText);
    }
    return palette.color(QPalette::WindowText);
}

void makeCaption(QLabel* label, Tone tone, int smaller)
{
    QFont font = label->font();
    // The reduction applies to the label's current size, so calls add up: from 13 points, two
    // calls with 2 give 11, then 9. The floor is 6.
    font.setPointSizeF(std::max(6.0, font.pointSizeF() - smaller));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toneColor(tone, label));
    label->setPalette(palette);
    label->setWordWrap(true);
}

QLabel* caption(const QString& text, Tone tone, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    makeCaption(label, tone, 2);
    return label;
}

QLabel* callout(const QString& text, Tone tone, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    makeCaption(label, tone, 1);
    return label;
}

QProgressBar* spinner(const QString& objectName)
{
    auto* bar = new QProgressBar;
    // An empty range from 0 to 0 makes Qt show a moving busy indicator instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(40, 10);
    bar->setObjectName(objectName);
    return bar;
}

QString inlineMarkup(const QString& text)
{
    QString out;
    bool bold = false;
    bool code = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Asterisks inside back quotes stay literal, and a single one is ordinary text.
        if (!code && c == u'*' && i + 1 < text.size() && text[i + 1] == u'*') {
            out += bold ? QStringLiteral("</b>") : QStringLiteral("<b>");
            bold = !bold;
            ++i;
        } else if (c == u'`') {
            out += code ? QStringLiteral("</code>") : QStringLiteral("<code>");
            code = !code;
        } else {
            out += QString(c).toHtmlEscaped();
        }
    }
    // Unclosed marks are ended here, code first because it can only have been opened inside bold.
    if (code)
        out += QStringLiteral("</code>");
    if (bold)
        out += QStringLiteral("</b>");
    return out;
}

} // namespace corvel::PaneText
