/*
 * Builds one box per maintenance job from a table, then keeps the boxes in step with the model. A
 * click starts the job at once, except for the deletion, which first goes through a confirmation
 * dialog. Whenever the model reports a change, `refresh` rewrites all five rows, without tracking
 * which job moved. The rows are indexed by the `Job` value, so the table, the rows and the enum
 * must keep the same order. The dialog opens with a general warning, which `sayWhatGoes` replaces
 * once the library has been counted.
 */
#include "Corvel/Settings/MaintenanceView.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Corvel/Services/JobProgress.h"
#include "Corvel/Settings/PaneText.h"
#include "Corvel/Style/Icons.h"

namespace corvel {

namespace {

using Job = MaintenanceModel::Job;

// The texts of one box, in UTF-8. `objectName` names the button and is the stem for the row's
// other widgets: `renameAll` gives `renameAllSpinner`, `renameAllProgress` and `renameAllSummary`.
struct Box {
    const char* title;
    const char* explanation;
    const char* button;
    const char* symbol;
    const char* objectName;
    // Must point to a string, if only an empty one: the constructor reads its first character to
    // decide whether to add the note.
    const char* note; ///< none when empty
};

// In the order of `MaintenanceModel::Job`: renaming, sources, reprocessing, rebuild, deletion. A
// box moved here without the enum would put its button on another job. The `**` marks belong in
// the explanations, which are passed through `inlineMarkup`.
const Box maintenanceBoxes[] = {
    {"Nommage d'après le parcours",
     "Renomme **toutes** les activités de la bibliothèque selon le lieu de départ, le point de passage notable et le "
     "lieu d'arrivée (via géocodage inverse).",
     "Renommer toutes les activités", "mappin.and.ellipse", "renameAll",
     "Nécessite une connexion réseau. Le débit du géocodage est limité ; sur de gros volumes, certaines activités "
     "peuvent être ignorées (leur nom actuel est alors conservé)."},
    {"Origine des fichiers",
     "Relit chaque fichier GPX/FIT/TCX stocké pour déterminer l'application qui l'a généré (Strava, Garmin, "
     "Komoot…). Utile pour les activités importées avant l'ajout de cette information.",
     "Recalculer les sources", "arrow.triangle.2.circlepath", "recalculateSources", ""},
    {"Re-traitement des tracés",
     "Relit chaque fichier et **recalcule le tracé et les statistiques** (distance, durée, dénivelé). Corrige les "
     "tracés mal interprétés, comme les fichiers Scenic dont les waypoints départ/arrivée déformaient la carte et "
     "annulaient la durée.",
     "Re-traiter les fichiers", "arrow.clockwise.circle", "reprocessAll", ""},
    {"Récupération",
     "Recrée les activités depuis les fichiers GPX/FIT déjà présents dans le conteneur, **sans rien copier ni "
     "supprimer**. À utiliser après une perte des métadonnées. Les tags, notes, raids et parcours manuels ne sont "
     "pas restaurés.",
     "Reconstruire depuis les fichiers", "arrow.clockwise", "reconstructLibrary", ""},
    {"Zone de danger",
     "Supprime **toutes** les activités et leurs fichiers, localement et dans le dossier synchronisé (la suppression se "
     "synchronise sur tous vos appareils). Action **irréversible**.",
     "Tout supprimer…", "trash", "deleteAll", ""},
};

} // namespace

MaintenanceView::MaintenanceView(AppServices& services, QWidget* parent) : QWidget(parent), model_(services)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    // A Tab stop, where the keys scroll the boxes: named for a screen reader.
    scroll->setAccessibleName(QStringLiteral("Maintenance"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that stays visible keeps the boxes at one width, whether or not they overflow the
    // height.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setSpacing(18);
    scroll->setWidget(content);

    for (const Box& box : maintenanceBoxes) {
        auto* group = new QGroupBox(QString::fromUtf8(box.title));
        auto* inner = new QVBoxLayout(group);
        inner->setSpacing(10);
        auto* explanation = PaneText::callout(PaneText::inlineMarkup(QString::fromUtf8(box.explanation)));
        // Set explicitly so that the converted text is rendered as markup, without leaving it to
        // the label to detect.
        explanation->setTextFormat(Qt::RichText);
        inner->addWidget(explanation);

        auto* jobRow = new QHBoxLayout;
        auto* button = new QPushButton(Icons::named(box.symbol), QString::fromUtf8(box.button));
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setObjectName(QString::fromUtf8(box.objectName));
        button->setAccessibleName(QString::fromUtf8(box.button));
        jobRow->addWidget(button);
        auto* spinner = PaneText::spinner(QString::fromUtf8(box.objectName) + QStringLiteral("Spinner"));
        jobRow->addWidget(spinner);
        auto* progress = PaneText::caption(QString());
        progress->setWordWrap(false);
        progress->setObjectName(QString::fromUtf8(box.objectName) + QStringLiteral("Progress"));
        // A long progress line is cut, never widening the pane.
        progress->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The ignored width hint and the stretch work together: the line gets whatever the button
        // and spinner leave free, however long its text is.
        jobRow->addWidget(progress, 1);
        jobRow->addStretch(0);
        inner->addLayout(jobRow);

        // Each box says what its own job did, and no other's.
        QLabel* summary = PaneText::caption(QString());
        summary->setObjectName(QString::fromUtf8(box.objectName) + QStringLiteral("Summary"));
        inner->addWidget(summary);
        if (*box.note) {
            auto* note = PaneText::caption(QString::fromUtf8(box.note), PaneText::Tone::tertiary);
            PaneText::makeCaption(note, PaneText::Tone::tertiary, 3);
            inner->addWidget(note);
        }
        stack->addWidget(group);
        // The position in `rows_` is the job's number, so this push happens once per table entry
        // and before the connections below index into it.
        rows_.push_back({button, spinner, progress, summary});
    }
    stack->addStretch(1);

    // Nobody waits for a job: the pane follows what it publishes.
    for (Job job : {MaintenanceModel::renaming, MaintenanceModel::sources, MaintenanceModel::reprocessing,
                    MaintenanceModel::rebuild})
        connect(rows_[job].button, &QPushButton::clicked, this, [this, job] { model_.start(job); });
    // The deletion is left out of the loop above so that its click opens the dialog instead of
    // starting the job.
    connect(rows_[MaintenanceModel::deletion].button, &QPushButton::clicked, this, [this] { confirmDeletion(); });
    connect(&model_, &MaintenanceModel::changed, this, &MaintenanceView::refresh);
    // A job may already be running when the pane is built, so the rows are filled now rather than
    // at the next change.
    refresh();
}

// Repaints every row from the model's current state, so it can be called at any time once the rows
// exist. Progress lines and outcomes are handled separately, because a job's last outcome outlives
// its run.
void MaintenanceView::refresh()
{
    // `running` locks the button by itself, while the spinner and line also need `lineShown`. A
    // row can thus be locked with nothing turning in it.
    const auto show = [](Row& row, bool running, bool lineShown, const QString& line) {
        row.button->setEnabled(!running);
        row.spinner->setVisible(running && lineShown);
        row.progress->setVisible(running && lineShown);
        row.progress->setText(line);
    };
    const auto showJob = [&](Job job) {
        const JobProgress& progress = model_.progress(job);
        show(rows_[job], progress.running(), true, progress.summary());
    };
    showJob(MaintenanceModel::renaming);
    showJob(MaintenanceModel::sources);
    showJob(MaintenanceModel::reprocessing);
    // The rebuild shares the deletion's progress; its line shows only while it reports.
    const JobProgress& whole = model_.progress(MaintenanceModel::rebuild);
    // The test is for a null summary, not an empty one. Since rebuild and deletion read the same
    // `running`, both buttons are disabled while either job runs, so one can't be started from
    // here on top of the other.
    show(rows_[MaintenanceModel::rebuild], whole.running(), !whole.summary().isNull(), whole.summary());
    show(rows_[MaintenanceModel::deletion], whole.running(), true, QStringLiteral("Suppression en cours…"));

    for (Job job : {MaintenanceModel::renaming, MaintenanceModel::sources, MaintenanceModel::reprocessing,
                    MaintenanceModel::rebuild, MaintenanceModel::deletion}) {
        const QString outcome = model_.outcome(job);
        rows_[job].summary->setText(outcome);
        // Hidden when there is nothing to say, so an empty label takes no space in the box.
        rows_[job].summary->setVisible(!outcome.isEmpty());
    }
}

namespace {

// A message box sizes itself to its texts, and the window manager cuts a
// title wider than the window: room is kept for it, its bold form, and the
// title bar's icon and buttons. A new informative text lays the box out
// anew, so the room is kept again after each.
void keepRoomForTitle(QMessageBox& box)
{
    // Measured in bold, the wider form. The margin grows with the font: a height of 16 pixels adds
    // 8 * 16 = 128 to the title's width.
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 8 * QFontMetrics(titleFont).height();
    // The spacer goes in a new row below the last, across all columns, with no height: it widens
    // the box without moving its content. If the layout isn't a grid, nothing is added.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

} // namespace

// Opens the confirmation without blocking: `open` returns at once and the answer arrives through
// `buttonClicked`. The box is on the heap and deletes itself on closing.
void MaintenanceView::confirmDeletion()
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Supprimer toutes les données ?"),
                                QStringLiteral("Supprimer toutes les données ?"), QMessageBox::NoButton, this);
    // This wording has to hold without any figures: it stands until the count arrives, and for
    // good if the count fails.
    box->setInformativeText(QStringLiteral("Toutes les activités et leurs fichiers GPX/FIT/TCX seront définitivement "
                                           "supprimés, y compris dans le dossier synchronisé. Cette action est irréversible."));
    QPushButton* confirm = box->addButton(QStringLiteral("Tout supprimer"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmDeleteAll"));
    QPushButton* cancel = box->addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelDeleteAll"));
    // Enter therefore cancels; deleting takes a deliberate choice of the other button.
    box->setDefaultButton(cancel);
    keepRoomForTitle(*box);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    confirmation_ = box;
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* clicked) {
        // Compares with the button itself, so cancelling or any other way of closing starts
        // nothing.
        if (clicked == confirm)
            model_.start(MaintenanceModel::deletion);
    });
    // Clears the member when the box is gone, so it doesn't keep pointing at a deleted dialog.
    connect(box, &QObject::destroyed, this, [this] { confirmation_ = nullptr; });
    box->open();
    // Called after `open` so that the dialog doesn't wait for the store to be counted.
    sayWhatGoes(box);
}

// Rewrites the open dialog's text with what the library holds. The box comes as a `QPointer`
// because the user can close it, and so delete it, while the count is still running.
QCoro::Task<> MaintenanceView::sayWhatGoes(QPointer<QMessageBox> box)
{
    auto counting = model_.contents();
    const std::optional<MaintenanceModel::Contents> counted = co_await counting;
    // Either the box has closed or the store couldn't be read; in the second case the general
    // warning stays.
    if (!box || !counted)
        co_return;
    // Picks the singular for exactly 1. Zero doesn't get here, as both calls are guarded by a test
    // above it.
    const auto count = [](std::size_t n, const char* one, const char* many) {
        return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(n == 1 ? one : many);
    };
    QString what;
    if (counted->activities > 0)
        what = count(counted->activities, "activité", "activités");
    // The joining word appears only after activities: 3 and 2 give "3 activités et 2 parcours", 0
    // and 2 just "2 parcours".
    if (counted->routes > 0)
        what += (what.isEmpty() ? QString() : QStringLiteral(" et ")) + count(counted->routes, "parcours", "parcours");
    // Needs a sentence of its own and an early return, since the one below starts with the counts
    // and would have no subject.
    if (what.isEmpty()) {
        box->setInformativeText(QStringLiteral("La bibliothèque est vide : seuls les fichiers GPX/FIT/TCX restés dans le "
                                               "dossier synchronisé seront supprimés. Cette action est irréversible."));
        keepRoomForTitle(*box);
        co_return;
    }
    // Agreed as French does: feminine for activities alone, plural beyond one.
    const bool plural = counted->activities + counted->routes > 1;
    // One activity gives "supprimée", three give "supprimées", one route "supprimé", and three
    // activities with two routes "supprimés". A single route is enough to drop the feminine "e".
    const QString agreed = QStringLiteral("supprimé") + (counted->routes == 0 ? QStringLiteral("e") : QString())
                           + (plural ? QStringLiteral("s") : QString());
    box->setInformativeText(what
                            + (plural ? QStringLiteral(", avec leurs fichiers GPX/FIT/TCX, seront définitivement ")
                                      : QStringLiteral(", avec son fichier GPX/FIT/TCX, sera définitivement "))
                            + agreed + QStringLiteral(", y compris dans le dossier synchronisé. Cette action est "
                                                      "irréversible."));
    // Needed again here because the new text has made the box lay itself out afresh.
    keepRoomForTitle(*box);
}

} // namespace corvel
