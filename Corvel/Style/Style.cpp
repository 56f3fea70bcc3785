/*
 * Derives the shared fonts and text colours from the application's font and from a palette,
 * computing them at each call so that they follow the current settings. The secondary colour is
 * the centre: it is a mix of text and background tested by contrast ratio, the tertiary colour is
 * a fainter version of it, and the placeholder role is filled with it. An event filter on the
 * application repeats that last step when the palette changes.
 */
#include "Corvel/Style/Style.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace corvel::Style {

QFont captionFont()
{
    QFont font = QApplication::font();
    // A font sized in pixels reports -1 points; it counts as 10, which gives a caption of 8. The
    // floor of 6 keeps a small application font legible.
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(std::max(6.0, size - 2.0));
    return font;
}

QFont systemFont(double points, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

namespace {

double channel(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

/// WCAG's relative luminance of an opaque colour.
double luminance(const QColor& c)
{
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// A share of 0 gives `from`, 1 gives `to`. The result is opaque, whatever the alpha of either.
QColor mixed(const QColor& from, const QColor& to, double share)
{
    auto at = [&](float a, float b) { return static_cast<float>(a + (b - a) * share); };
    return QColor::fromRgbF(at(from.redF(), to.redF()), at(from.greenF(), to.greenF()), at(from.blueF(), to.blueF()));
}

/// The secondary colour of one colour group.
QColor secondaryOf(const QPalette& palette, QPalette::ColorGroup group)
{
    const QColor text = palette.color(group, QPalette::Text);
    const QColor window = palette.color(group, QPalette::Window);
    const QColor base = palette.color(group, QPalette::Base);
    const QColor between = mixed(window, base, 0.5);
    // The worse of the two backgrounds decides. With black text on white for both, the first
    // share, 0.45, gives a grey of about 4.8:1 and is taken at once; lower contrast palettes step
    // closer to the text.
    auto readable = [&](const QColor& c) {
        return std::min(contrastRatio(c, window), contrastRatio(c, base)) >= minimumSecondaryContrast;
    };
    // The text nearly half way to the backgrounds, brought back toward
    // the text until it reads on both (4.5:1); a palette whose own text does
    // not read keeps its text.
    for (double share = 0.45; share > 0; share -= 0.025)
        if (const QColor c = mixed(text, between, share); readable(c))
            return c;
    return text;
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    // Lighter over darker, so the order of the arguments does not matter: black and white give
    // 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor secondaryColor(const QPalette& palette) { return secondaryOf(palette, palette.currentColorGroup()); }
QColor secondaryColor() { return secondaryColor(QApplication::palette()); }

QColor tertiaryColor(const QPalette& palette)
{
    QColor color = secondaryColor(palette);
    color.setAlphaF(0.7f * color.alphaF());
    return color;
}
QColor tertiaryColor() { return tertiaryColor(QApplication::palette()); }

QColor tintColor(const QPalette& palette) { return palette.color(QPalette::Highlight); }
QColor tintColor() { return tintColor(QApplication::palette()); }

QPalette withReadablePlaceholder(QPalette palette)
{
    // Each group is computed from its own text and backgrounds, so a disabled field's hint is
    // measured against the disabled colours.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::PlaceholderText, secondaryOf(palette, group));
    return palette;
}

namespace {

/// Gives the application's palette a readable placeholder whenever the platform changes it.
class PlaceholderFollower final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter on the application also sees the events of other objects, hence the test on the
        // receiver. Returning false lets the event go on to its normal handling.
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
            apply();
        return false;
    }
    static void apply()
    {
        const QPalette now = QApplication::palette();
        // The result does not depend on the placeholder role it replaces, so a second pass yields
        // an equal palette and the chain of events ends there.
        const QPalette readable = withReadablePlaceholder(now);
        // Only a real change: setting the palette sends the event again.
        if (readable != now)
            QApplication::setPalette(readable);
    }
};

} // namespace

void keepPlaceholderReadable()
{
    // One follower for the application, however often this is called; later calls only apply the
    // colour again.
    static PlaceholderFollower* follower = nullptr;
    if (!follower) {
        follower = new PlaceholderFollower(qApp);
        qApp->installEventFilter(follower);
    }
    // The palette already in force sends no event, so it is treated here.
    PlaceholderFollower::apply();
}

void setTextColor(QWidget& widget, const QColor& color)
{
    QPalette palette = widget.palette();
    // Without a group, setColor() covers all of them, so the disabled text takes this colour too.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget.setPalette(palette);
}

} // namespace corvel::Style
