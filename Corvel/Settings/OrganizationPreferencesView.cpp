/*
 * Builds the two boxes of the pane and redraws them from the model and the reorganisation job.
 * User actions go to the model; its change signals and those of the job come back to one refresh,
 * which recomputes the widgets from the current state, so the order in which signals arrive does
 * not matter. Reorganising takes two steps: the check plans the moves, and a dialog then asks
 * before they are applied. The stored folder is read again whenever the pane is shown.
 */
#include "Corvel/Settings/OrganizationPreferencesView.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Settings/PaneText.h"
#include "Corvel/Shell/OpenPanel.h"

namespace corvel {

namespace {

// Passes a cancelled panel on as nullopt, so the caller can tell it from a chosen path and leaves
// the stored folder alone.
std::optional<QString> platformFolderPanel(QWidget* parent)
{
    const auto folder = FileDialogOpenPanel(parent).chooseFolder(QStringLiteral("Choisir un dossier à surveiller"), {});
    if (!folder)
        return std::nullopt;
    return QString::fromStdString(folder->string());
}

// A path label that keeps both ends of a long path: at most two lines, the
// middle elided.
class PathLabel final : public QLabel {
public:
    void setPath(const QString& path)
    {
        // The full path is kept apart from the label's text, which may be split and elided: each
        // new width must be laid out from the whole path, not from an already shortened one.
        path_ = path;
        setToolTip(path);
        relayout();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        relayout();
    }

private:
    void relayout()
    {
        const QFontMetrics metrics(font());
        // The floor of 40 pixels keeps a usable width before the label has been laid out or when
        // the pane is very narrow.
        const int width = std::max(40, contentsRect().width());
        if (metrics.horizontalAdvance(path_) <= width) {
            setText(path_);
            return;
        }
        // The first line takes what fits from the start, the second the rest elided in its middle.
        qsizetype cut = 1;
        // Grows the first line one character at a time while it still fits, keeping at least one.
        // In a fixed-width font with room for 30 characters, a path of 50 is cut at 30 and its
        // last 20 are shown whole; a path of 90 leaves 60, which are elided in the middle to fit
        // the second line.
        while (cut < path_.size() && metrics.horizontalAdvance(path_.left(cut + 1)) <= width)
            ++cut;
        setText(path_.left(cut) + QStringLiteral("\n") + metrics.elidedText(path_.mid(cut), Qt::ElideMiddle, width));
    }

    QString path_;
};

} // namespace

OrganizationPreferencesView::OrganizationPreferencesView(AppServices& services, QWidget* parent)
    : QWidget(parent), model_(services), picker_(&platformFolderPanel)
{
    auto* layout = new QVBoxLayout(this);

    auto* patternBox = new QGroupBox(QStringLiteral("Modèle d'organisation"));
    auto* patternLayout = new QVBoxLayout(patternBox);
    auto* pattern = PaneText::callout(PaneText::inlineMarkup(QStringLiteral(
        "Vos fichiers GPX/FIT sont rangés dans le dossier synchronisé par **chronologie** : `Année / Mois`, chaque fichier nommé "
        "`aaaa-mm-jj_activité_titre`. Ce modèle est imposé et n'est pas modifiable.")));
    // inlineMarkup returns HTML tags and escaped text, so the format is set explicitly instead of
    // being left to Qt's detection.
    pattern->setTextFormat(Qt::RichText);
    patternLayout->addWidget(pattern);
    auto* row = new QHBoxLayout;
    spinner_ = PaneText::spinner(QStringLiteral("reorganizeSpinner"));
    row->addWidget(spinner_);
    status_ = PaneText::caption(QString());
    status_->setObjectName(QStringLiteral("reorganizeStatus"));
    row->addWidget(status_, 1);
    reorganize_ = new QPushButton(QStringLiteral("Réorganiser maintenant"));
    reorganize_->setObjectName(QStringLiteral("reorganizeNow"));
    reorganize_->setToolTip(QStringLiteral("Déplace les fichiers du dossier synchronisé pour les ranger par chronologie"));
    row->addWidget(reorganize_);
    patternLayout->addLayout(row);
    layout->addWidget(patternBox);

    auto* folderBox = new QGroupBox(QStringLiteral("Dossier surveillé (HealthFit, etc.)"));
    auto* folderLayout = new QVBoxLayout(folderBox);
    auto* pathLabel = new PathLabel;
    // Kept as a plain QLabel because the class is local to this source; refresh casts it back, so
    // nothing but a PathLabel may be stored here.
    folder_ = pathLabel;
    folder_->setObjectName(QStringLiteral("watchedFolderPath"));
    folderLayout->addWidget(folder_);
    folderFailure_ = PaneText::caption(QString(), PaneText::Tone::failure);
    folderFailure_->setObjectName(QStringLiteral("watchedFolderFailure"));
    folderLayout->addWidget(folderFailure_);
    auto* buttons = new QHBoxLayout;
    auto* choose = new QPushButton(QStringLiteral("Choisir un dossier…"));
    choose->setObjectName(QStringLiteral("chooseWatchedFolder"));
    buttons->addWidget(choose);
    forget_ = new QPushButton(QStringLiteral("Oublier"));
    forget_->setObjectName(QStringLiteral("forgetWatchedFolder"));
    buttons->addWidget(forget_);
    buttons->addStretch(1);
    folderLayout->addLayout(buttons);
    folderLayout->addWidget(PaneText::caption(QStringLiteral(
        "Les fichiers GPX/FIT déposés par HealthFit ou un autre service de sync dans ce dossier seront "
        "proposés à l'import (avec filtrage automatique des doublons).")));
    layout->addWidget(folderBox);
    layout->addStretch(1);

    connect(reorganize_, &QPushButton::clicked, this, &OrganizationPreferencesView::checkReorganization);
    connect(choose, &QPushButton::clicked, this, [this] {
        if (const auto chosen = picker_(this))
            model_.chooseFolder(chosen->toStdString());
    });
    connect(forget_, &QPushButton::clicked, this, [this] { model_.forgetFolder(); });

    AppServices& hub = model_.services();
    connect(&hub.libraryJobs().reorganization(), &JobProgress::changed, this, &OrganizationPreferencesView::refresh);
    // All four signals share one signature, which lets a single loop connect them to refresh.
    for (auto signal : {&OrganizationPreferencesModel::watchedFolderPathChanged,
                        &OrganizationPreferencesModel::reorganizeAlreadyTidyChanged,
                        &OrganizationPreferencesModel::reorganizeFailureChanged,
                        &OrganizationPreferencesModel::folderFailureChanged})
        connect(&model_, signal, this, &OrganizationPreferencesView::refresh);
    // No signal has fired yet, so this first call hides the spinner and gives the labels and
    // buttons their starting state.
    refresh();
}

void OrganizationPreferencesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A QCoro task starts at once and runs on when its handle is dropped. The path arrives later
    // through watchedFolderPathChanged, and until then the previous one stays on screen.
    model_.refreshWatchedFolder();
}

void OrganizationPreferencesView::refresh()
{
    AppServices& hub = model_.services();
    const JobProgress& reorganization = hub.libraryJobs().reorganization();
    const bool running = reorganization.running();
    spinner_->setVisible(running);
    reorganize_->setEnabled(!running);
    // The order of the cases is their priority: a running job hides older verdicts, and a failure
    // wins over the tidy message.
    if (running) {
        // The size was already reduced when the label was built. Passing 0 changes only the
        // colour; any other value would shrink the text again at every refresh.
        PaneText::makeCaption(status_, PaneText::Tone::secondary, 0);
        status_->setText(reorganization.summary());
    } else if (!model_.reorganizeFailure().isNull()) {
        status_->setText(model_.reorganizeFailure());
        PaneText::makeCaption(status_, PaneText::Tone::failure, 0);
    } else if (model_.reorganizeAlreadyTidy()) {
        PaneText::makeCaption(status_, PaneText::Tone::secondary, 0);
        status_->setText(QStringLiteral("Déjà organisé selon le modèle."));
    } else {
        status_->clear();
    }

    const QString path = model_.watchedFolderPath();
    auto* pathLabel = static_cast<PathLabel*>(folder_);
    if (path.isEmpty()) {
        // An earlier refresh may have left the fixed-width font here, so the pane's own font is
        // put back for the placeholder.
        folder_->setFont(font());
        PaneText::makeCaption(folder_, PaneText::Tone::secondary, 0);
        // makeCaption turns word wrap on, so this has to come after it. PathLabel makes its own
        // line break, and wrapping could add more lines.
        folder_->setWordWrap(false);
        pathLabel->setPath(QStringLiteral("Aucun dossier configuré."));
    } else {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // Derived from the pane's font and not the label's, so repeated refreshes give the same
        // size: 13 points give 12 each time, and never less than 6.
        mono.setPointSizeF(std::max(6.0, font().pointSizeF() - 1));
        folder_->setFont(mono);
        PaneText::makeCaption(folder_, PaneText::Tone::plain, 0);
        folder_->setWordWrap(false);
        // Set after the font, because the layout measures the path with the label's current font.
        pathLabel->setPath(path);
    }
    forget_->setEnabled(!path.isEmpty());
    folderFailure_->setText(model_.folderFailure());
    folderFailure_->setVisible(!model_.folderFailure().isNull());
}

void OrganizationPreferencesView::checkReorganization()
{
    // The view is passed as a parameter and not captured: parameters are copied into the
    // coroutine's frame, whereas captures would die with this temporary lambda at the first
    // suspension. The QPointer then tells whether the view still exists when the count is known.
    [](OrganizationPreferencesView* self) -> QCoro::Task<> {
        QPointer<OrganizationPreferencesView> guard(self);
        auto checking = self->model_.checkReorganization();
        const bool toConfirm = co_await checking;
        if (guard && toConfirm)
            guard->confirm();
    }(this);
}

void OrganizationPreferencesView::confirm()
{
    // Read once, so the explanation and the button name the same number of files.
    const QString count = QString::number(model_.services().pendingReorganizeCount());
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Réorganiser les fichiers ?"),
                                QStringLiteral("Réorganiser les fichiers ?"), QMessageBox::NoButton, this);
    box->setInformativeText(count + QStringLiteral(" fichier(s) seront déplacés dans le dossier synchronisé pour les ranger par "
                                                   "chronologie (Année / Mois). La synchronisation s'appliquera sur "
                                                   "tous vos appareils."));
    QPushButton* move = box->addButton(QStringLiteral("Déplacer ") + count + QStringLiteral(" fichier(s)"),
                                       QMessageBox::AcceptRole);
    move->setObjectName(QStringLiteral("confirmReorganize"));
    QPushButton* cancel = box->addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelReorganize"));
    box->setWindowModality(Qt::WindowModal);
    // The box deletes itself when closed, and the destroyed handler below then clears
    // confirmation_, so the accessor does not return a dangling pointer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    confirmation_ = box;
    // Only the move button applies the plan; cancelling leaves the files where they are.
    connect(box, &QMessageBox::buttonClicked, this, [this, move](QAbstractButton* clicked) {
        if (clicked == move)
            model_.applyReorganization();
    });
    connect(box, &QObject::destroyed, this, [this] { confirmation_ = nullptr; });
    // open returns at once, unlike exec, so the answer is handled in the connections made above
    // and they must exist before this call.
    box->open();
}

} // namespace corvel
