/*
 * Builds the form once, in the constructor, then keeps its controls in step with the caller's
 * bindings. A user's choice goes to the binding's `set`, and `refresh` then reads the bindings
 * back and updates the pickers, the segments, the warning and the generate button together.
 * `picker` stores each enum value as item data, which is what `select` and the handlers go by. The
 * constructor itself ends in `refresh`, so the getters must be callable before the sheet is built.
 */
#include "Corvel/Film/FilmOptionsSheet.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "Corvel/MapWidget/MapControls.h"
#include "Corvel/Style/SheetScroll.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace {

template <typename E>
QComboBox* picker(QWidget* parent, const QString& name, QHBoxLayout* row, const QString& label)
{
    auto* l = new QLabel(label, parent);
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(label);
    // The item data holds the enum's integer, so the handlers read a value back without relying on
    // its position in the list.
    for (E value : allCases<E>())
        box->addItem(QString::fromUtf8(corvel::label(value).data(), static_cast<qsizetype>(corvel::label(value).size())),
                     static_cast<int>(value));
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    l->setBuddy(box);
    // Its own layout keeps a label 6 px from its box, whatever spacing the row puts between pairs.
    auto* pair = new QHBoxLayout;
    pair->setSpacing(6);
    pair->addWidget(l);
    pair->addWidget(box);
    row->addLayout(pair);
    return box;
}

// Shows `value` without telling listeners of the box. A value that is not in the list gives index
// -1, which leaves the box with nothing selected.
template <typename E>
void select(QComboBox* box, E value)
{
    const QSignalBlocker blocked(box);
    box->setCurrentIndex(box->findData(static_cast<int>(value)));
}

} // namespace

// `content` has been moved from once the body runs: everything below reads `content_`.
FilmOptionsSheet::FilmOptionsSheet(FilmOptionsContent content, QWidget* parent)
    : QDialog(parent), content_(std::move(content))
{
    setObjectName(QStringLiteral("filmOptionsSheet"));
    setWindowTitle(content_.title);
    setWindowModality(Qt::WindowModal);
    // Its content scrolls where the screen is lower than the sheet.
    QVBoxLayout* column = (new SheetScroll(*this))->column();
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* title = new QLabel(content_.title, this);
    title->setObjectName(QStringLiteral("filmSheetTitle"));
    title->setFont(Style::systemFont(15, QFont::Bold));
    column->addWidget(title);
    // Qt reparents a widget put in a layout to the widget that layout serves, which then deletes
    // it; the same goes for `toggles` and `extra`.
    if (content_.header)
        column->addWidget(content_.header);

    auto* options = new QHBoxLayout;
    options->setSpacing(16);
    quality_ = picker<VideoQuality>(this, QStringLiteral("filmQuality"), options, QStringLiteral("Qualité"));
    format_ = picker<VideoFormat>(this, QStringLiteral("filmFormat"), options, QStringLiteral("Format"));
    transition_ = picker<MediaTransition>(this, QStringLiteral("filmTransition"), options, QStringLiteral("Animation"));
    options->addStretch(1);
    column->addLayout(options);

    auto* toggles = new QHBoxLayout;
    toggles->setSpacing(18);
    if (content_.toggles)
        toggles->addWidget(content_.toggles);
    toggles->addStretch(1);
    column->addLayout(toggles);

    auto* mapRow = new QHBoxLayout;
    mapRow->setSpacing(8);
    auto* mapLabel = new QLabel(QStringLiteral("Fond de carte"), this);
    mapRow->addWidget(mapLabel);
    layer_ = new LayerPicker(this);
    layer_->setObjectName(QStringLiteral("filmMapLayer"));
    mapRow->addWidget(layer_);
    mapRow->addStretch(1);
    mapRow->addWidget(new QLabel(QStringLiteral("Destination"), this));
    auto* segments = new QButtonGroup(this);
    segments->setExclusive(true);
    auto segment = [&](const QString& text, const QString& name, int id) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setObjectName(name);
        b->setAccessibleName(text);
        b->setCheckable(true);
        b->setMinimumHeight(26);
        // The id is what `idClicked` reports: 0 for the file, 1 for the site, so the handler's `id
        // == 1` gives `publish`.
        segments->addButton(b, id);
        return b;
    };
    auto* pair = new QHBoxLayout;
    pair->setSpacing(0);
    file_ = segment(QStringLiteral("Fichier"), QStringLiteral("filmDestinationFile"), 0);
    site_ = segment(content_.siteName, QStringLiteral("filmDestinationSite"), 1);
    pair->addWidget(file_);
    pair->addWidget(site_);
    mapRow->addLayout(pair);
    column->addLayout(mapRow);

    warning_ = new QLabel(this);
    warning_->setObjectName(QStringLiteral("filmStorageWarning"));
    warning_->setWordWrap(true);
    warning_->setFont(Style::systemFont(Style::captionFont().pointSizeF() - 1));
    Style::setTextColor(*warning_, QColor(255, 149, 0));
    column->addWidget(warning_);

    auto* caption = new QLabel(content_.caption, this);
    caption->setObjectName(QStringLiteral("filmCaption"));
    caption->setWordWrap(true);
    caption->setFont(Style::captionFont());
    Style::setTextColor(*caption, Style::secondaryColor(palette()));
    column->addWidget(caption);
    if (content_.extra)
        column->addWidget(content_.extra);

    auto* buttons = new QHBoxLayout;
    // Without `onReset`, `reset_` stays null, and so does what `resetButton()` returns.
    if (content_.onReset) {
        reset_ = new QPushButton(QStringLiteral("Réinitialiser"), this);
        reset_->setObjectName(QStringLiteral("filmReset"));
        // Buttons in a dialog are auto-default unless told otherwise: with focus here, Enter would
        // reset instead of generating.
        reset_->setAutoDefault(false);
        buttons->addWidget(reset_);
        // Nothing is refreshed here: the controls show the reset values once `refresh` is called.
        connect(reset_, &QPushButton::clicked, this, [this] { content_.onReset(); });
    }
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Annuler"), this);
    cancel_->setObjectName(QStringLiteral("filmCancel"));
    cancel_->setAutoDefault(false);
    generate_ = new QPushButton(this);
    generate_->setObjectName(QStringLiteral("filmGenerate"));
    generate_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(generate_);
    SheetScroll::addFooter(*this, buttons, 20);

    // `activated` comes only from the user, even when the same item is picked again, so `set` may
    // receive an unchanged value.
    connect(quality_, &QComboBox::activated, this, [this](int index) {
        content_.quality.set(static_cast<VideoQuality>(quality_->itemData(index).toInt()));
        refresh();
    });
    connect(format_, &QComboBox::activated, this, [this](int index) {
        content_.format.set(static_cast<VideoFormat>(format_->itemData(index).toInt()));
        refresh();
    });
    connect(transition_, &QComboBox::activated, this, [this](int index) {
        content_.transition.set(static_cast<MediaTransition>(transition_->itemData(index).toInt()));
        refresh();
    });
    connect(layer_, &LayerPicker::layerChosen, this, [this](MapLayer layer) {
        content_.mapLayer.set(layer);
        refresh();
    });
    // `idClicked` follows clicks, not `setChecked`, so `refresh` can move the segments without
    // writing the binding.
    connect(segments, &QButtonGroup::idClicked, this, [this](int id) {
        content_.publish.set(id == 1);
        refresh();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] { content_.onCancel(); });
    connect(generate_, &QPushButton::clicked, this, [this] {
        if (generate_->isEnabled())
            content_.onGenerate();
    });
    // Last, since it touches the controls made above; until then neither segment is checked and
    // the generate button has no text.
    refresh();
}

// The larger of each dimension wins: a 640 × 500 hint becomes 760 × 500, a 900 × 500 one stays.
QSize FilmOptionsSheet::sizeHint() const
{
    // 760 wide where the screen has it (the placement fits it to a smaller one).
    return QDialog::sizeHint().expandedTo(QSize(760, 0));
}

void FilmOptionsSheet::refresh()
{
    select(quality_, content_.quality.get());
    select(format_, content_.format.get());
    select(transition_, content_.transition.get());
    {
        // A `layerChosen` sent while the layer is set would write the binding and enter `refresh`
        // again.
        const QSignalBlocker blocked(layer_);
        layer_->setLayer(content_.mapLayer.get());
    }
    const bool publish = content_.publish.get();
    // Qt ignores unchecking the checked button of an exclusive group. From file to site, this call
    // does nothing and the next one, checking `site_`, unchecks `file_`.
    file_->setChecked(!publish);
    site_->setChecked(publish);
    // The storage is asked about only when publishing is chosen, so a film made to a file is never
    // blocked.
    const bool blocked = publish && !content_.publishingConfigured();
    if (blocked)
        warning_->setText(content_.notConfiguredText());
    warning_->setVisible(blocked);
    generate_->setText(publish ? QStringLiteral("Générer et publier") : QStringLiteral("Générer"));
    generate_->setEnabled(!blocked);
}

} // namespace corvel
