/*
 * Builds the dialog around a track-operation model: a title, then a stack of three pages for
 * loading, a track that is too short, and the map with its controls. The first show starts the
 * model's load, and the model's signals drive refreshState() and refreshButton(), which choose the
 * page and the look of the apply button. addButtonRow() appends to the controls column, so rows
 * meant to sit above the buttons are added before it. The dialog closes on dismissRequested or on
 * cancel.
 */
#include "Corvel/TrackOperations/TrackOperationSheet.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvel/TrackOperations/TrackOperationModel.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace {

QFrame* sheetDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame is drawn in the foreground colour, which is what this style sheet sets.
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,90);"));
    return line;
}

} // namespace

TrackOperationSheet::TrackOperationSheet(TrackOperationModel* model, const QString& title, QSize size,
                                         std::optional<TooShort> tooShort,
                                         std::optional<TrackMapView::TileSource> tiles, QWidget* parent)
    : QDialog(parent), model_(*model)
{
    // The dialog owns the model from here on. As it deletes itself on closing, the model can
    // vanish in the middle of an operation, which its coroutines allow for.
    model->setParent(this);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(size);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 16, 12);
    title_ = new QLabel(title, header);
    title_->setObjectName(QStringLiteral("sheetTitle"));
    title_->setFont(Style::systemFont(QApplication::font().pointSizeF() + 1, QFont::DemiBold));
    headerRow->addWidget(title_);
    headerRow->addStretch(1);
    layout->addWidget(header);
    layout->addWidget(sheetDivider(this));

    states_ = new QStackedWidget(this);
    layout->addWidget(states_, 1);

    auto* loading = new QWidget(states_);
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    auto* spinner = new QProgressBar(loading);
    // An empty range turns the bar into a moving busy indicator with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(160, 6);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* loadingText = new QLabel(QStringLiteral("Chargement…"), loading);
    loadingText->setObjectName(QStringLiteral("loadingLabel"));
    Style::setTextColor(*loadingText, Style::secondaryColor(loadingText->palette()));
    loadingColumn->addWidget(loadingText, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    states_->addWidget(loading);

    if (tooShort)
        tooShort_ = new ContentUnavailableView(tooShort->symbol, QStringLiteral("Trace trop courte"),
                                               tooShort->description, states_);
    // refreshState() selects pages by number: 0 loading, 1 too short, 2 ready. A blank widget
    // takes place 1 when no text was given, so that the ready page stays at 2.
    states_->addWidget(tooShort_ ? static_cast<QWidget*>(tooShort_) : new QWidget(states_));

    auto* ready = new QWidget(states_);
    auto* readyColumn = new QVBoxLayout(ready);
    readyColumn->setContentsMargins(0, 0, 0, 0);
    readyColumn->setSpacing(0);
    map_ = new TrackOperationMap(std::move(tiles), ready);
    readyColumn->addWidget(map_, 1);
    auto* panel = new QWidget(ready);
    controls_ = new QVBoxLayout(panel);
    controls_->setContentsMargins(16, 12, 16, 12);
    controls_->setSpacing(12);
    readyColumn->addWidget(panel);
    states_->addWidget(ready);

    // Created here so that the signal below has a label to fill; it joins the layout only in
    // addButtonRow().
    error_ = new QLabel(panel);
    error_->setObjectName(QStringLiteral("sheetError"));
    error_->setWordWrap(true);
    Style::setTextColor(*error_, QColor(200, 40, 30));
    error_->hide();

    connect(&model_, &TrackOperationModel::isLoadingChanged, this, &TrackOperationSheet::refreshState);
    connect(&model_, &TrackOperationModel::isWorkingChanged, this, &TrackOperationSheet::refreshButton);
    // A parameter change can alter readyToApply(), so the button is checked again.
    connect(&model_, &TrackOperationModel::previewChanged, this, &TrackOperationSheet::refreshButton);
    connect(&model_, &TrackOperationModel::errorTextChanged, this, [this] {
        error_->setText(model_.errorText());
        // An empty text hides the label, so it takes no room in the column.
        error_->setVisible(!model_.errorText().isEmpty());
    });
    connect(&model_, &TrackOperationModel::dismissRequested, this, &QDialog::accept);
}

TrackOperationSheet::~TrackOperationSheet() = default;

void TrackOperationSheet::setTitle(const QString& title)
{
    title_->setText(title);
    setWindowTitle(title);
}

void TrackOperationSheet::addButtonRow(const QString& applyText, std::string_view applySymbol)
{
    // Added first, so a failure shows right above the buttons.
    controls_->addWidget(error_);
    auto* row = new QHBoxLayout;
    cancel_ = new QPushButton(QStringLiteral("Annuler"), this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    // Push buttons in a QDialog are auto-default, so Enter pressed in another control could
    // otherwise trigger one of them.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel_);
    row->addStretch(1);
    // Text and icon are kept because refreshButton() removes them while working and has to put
    // them back.
    applyText_ = applyText;
    applyIcon_ = Icons::named(applySymbol, Qt::white);
    apply_ = new QPushButton(applyIcon_, applyText, this);
    apply_->setObjectName(QStringLiteral("applyButton"));
    apply_->setAccessibleName(applyText);
    apply_->setAutoDefault(false);
    apply_->setMinimumWidth(150);
    // The prominent style: the tint behind white text, dimmed while disabled.
    const QColor tint = Style::tintColor(palette());
    // The border is the tint darkened by a factor of 1.2 and the disabled background the tint
    // lightened by 1.5: a brightness of 120 gives 100 and 180.
    apply_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid %2;"
                                         " border-radius: 5px; padding: 5px 14px; }"
                                         "QPushButton:disabled { background: %3; color: rgba(255,255,255,200); }")
                              .arg(tint.name(), tint.darker(120).name(), tint.lighter(150).name()));
    // A child of the button outside any layout, so refreshButton() places it by hand.
    busy_ = new QProgressBar(apply_);
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(60, 6);
    busy_->hide();
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. The outcome arrives through the model's signals.
    connect(apply_, &QPushButton::clicked, this, [this] { model_.apply(); });
    row->addWidget(apply_);
    controls_->addLayout(row);
    refreshButton();
}

int TrackOperationSheet::shownState() const { return states_->currentIndex(); }

void TrackOperationSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Selects the loading page before the load begins. The flag below keeps a later show from
    // asking for another load.
    refreshState();
    if (!loadStarted_) {
        loadStarted_ = true;
        model_.load();
    }
}

void TrackOperationSheet::refreshState()
{
    if (model_.isLoading())
        states_->setCurrentIndex(0);
    else if (tooShort_ && isTooShort())
        states_->setCurrentIndex(1);
    else {
        states_->setCurrentIndex(2);
        // Reached only once loading has ended, so the track and whatever the sheet derived from it
        // are already in the model.
        refreshPreview();
    }
    refreshButton();
}

void TrackOperationSheet::refreshButton()
{
    // The model's signals can arrive before addButtonRow() has made the buttons; busy_ is created
    // along with apply_, so one test covers both.
    if (!apply_)
        return;
    const bool working = model_.isWorking();
    apply_->setEnabled(model_.canApply());
    // The label gives way to the bar while working. The accessible name set in addButtonRow()
    // stays, and the minimum width keeps the button from collapsing.
    apply_->setText(working ? QString() : applyText_);
    apply_->setIcon(working ? QIcon() : applyIcon_);
    busy_->setVisible(working);
    // Centres the bar in the button's present size: with a button of 150 by 30 and a bar of 60 by
    // 6 it goes to (45, 12).
    busy_->move((apply_->width() - busy_->width()) / 2, (apply_->height() - busy_->height()) / 2);
}

} // namespace corvel
