/*
 * Builds a column of symbol, title and wrapping description once, in the constructor, between two
 * equal stretches that keep the group at mid-height; Qt's parent ownership frees the labels, and
 * the two text labels are kept as members so that they can be reached and the description
 * replaced.
 */
#include "Corvel/Style/ContentUnavailable.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

ContentUnavailableView::ContentUnavailableView(std::string_view symbol, const QString& title,
                                               const QString& description, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* icon = new QLabel(this);
    // The tint is read from the palette here and baked into the pixmap.
    icon->setPixmap(Icons::named(symbol, Style::secondaryColor(palette())).pixmap(40, 40));
    icon->setAlignment(Qt::AlignCenter);
    title_ = new QLabel(title, this);
    title_->setFont(Style::systemFont(QApplication::font().pointSizeF() + 4, QFont::DemiBold));
    title_->setAlignment(Qt::AlignCenter);
    description_ = new QLabel(description, this);
    description_->setWordWrap(true);
    description_->setAlignment(Qt::AlignCenter);
    Style::setTextColor(*description_, Style::secondaryColor(description_->palette()));
    layout->addWidget(icon);
    layout->addWidget(title_);
    layout->addWidget(description_);
    layout->addStretch(1);
}

void ContentUnavailableView::setDescription(const QString& text)
{
    description_->setText(text);
}

} // namespace corvel
