/*
 * Lets the user edit the list of photo folders and follow their analysis. Edits are written
 * through the photo jobs and are not drawn directly: the settings watch sees the stored value
 * change and calls refresh, which rebuilds the list. Progress takes a separate path, from the
 * job's signals to showProgress. When no folder is stored, the list shows the default ones, marked
 * as such, and they cannot be removed.
 */
#include "Corvel/Settings/PhotoLibraryRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Corvel/Services/PhotoLibraryJobs.h"
#include "Corvel/Settings/PaneText.h"
#include "Corvel/Shell/OpenPanel.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelQt/SettingsWatch.h"

namespace corvel {

namespace fs = std::filesystem;

PhotoLibraryRow::PhotoLibraryRow(PhotoLibraryJobs& photos, OpenPanel* panel, QWidget* parent)
    : QWidget(parent), photos_(photos), panel_(panel)
{
    setObjectName(QStringLiteral("photoLibraryRow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("Photothèque"));
    layout->addWidget(title);

    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("photoLibraryFolders"));
    list_->setAccessibleName(QStringLiteral("Dossiers de la photothèque"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setMaximumHeight(76);
    layout->addWidget(list_);

    auto* buttons = new QHBoxLayout;
    const auto button = [&](const QString& text, const char* name) {
        auto* b = new QPushButton(text);
        b->setObjectName(QString::fromUtf8(name));
        b->setAccessibleName(text);
        buttons->addWidget(b);
        return b;
    };
    add_ = button(QStringLiteral("Ajouter un dossier…"), "photoLibraryAdd");
    remove_ = button(QStringLiteral("Retirer"), "photoLibraryRemove");
    buttons->addStretch(1);
    rescan_ = button(QStringLiteral("Analyser à nouveau"), "photoLibraryRescan");
    layout->addLayout(buttons);

    bar_ = new QProgressBar;
    bar_->setObjectName(QStringLiteral("photoLibraryProgress"));
    bar_->setAccessibleName(QStringLiteral("Analyse de la photothèque"));
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    bar_->setVisible(false);
    layout->addWidget(bar_);

    status_ = PaneText::caption(QString());
    status_->setObjectName(QStringLiteral("photoLibraryStatus"));
    layout->addWidget(status_);
    layout->addWidget(PaneText::caption(QStringLiteral(
        "Corvel cherche les photos et vidéos de vos activités dans ces dossiers et leurs sous-dossiers.")));

    connect(add_, &QPushButton::clicked, this, &PhotoLibraryRow::addFolder);
    connect(remove_, &QPushButton::clicked, this, &PhotoLibraryRow::removeFolder);
    connect(rescan_, &QPushButton::clicked, this, [this] { photos_.rescan(); });
    // Selecting a row changes whether removal is possible, which refresh works out along with the
    // list.
    connect(list_, &QListWidget::currentRowChanged, this, [this] { refresh(); });
    connect(&photos_.rescanProgress(), &JobProgress::changed, this, &PhotoLibraryRow::showProgress);
    // The end of the opening has its own signal, since the status and the rescan button depend on
    // it even when no analysis runs.
    connect(&photos_, &PhotoLibraryJobs::openingEnded, this, &PhotoLibraryRow::showProgress);
    new SettingsWatch(photos_.defaults(), {PreferenceKeys::photoLibraryFolders.name}, [this] { refresh(); }, this);
    refresh();
    showProgress();
}

QStringList PhotoLibraryRow::shownFolders() const
{
    QStringList rows;
    for (int i = 0; i < list_->count(); ++i)
        rows << list_->item(i)->text();
    return rows;
}

void PhotoLibraryRow::refresh()
{
    const auto stored = photos_.storedFolders();
    // The selection is remembered by position, because the items themselves are destroyed by the
    // rebuild. After a removal it falls on the folder that moved up, or is not restored if the row
    // no longer exists.
    const int selected = list_->currentRow();
    {
        // Clearing the list and restoring the row can emit currentRowChanged, which is connected
        // to refresh; without the blocker it would run again inside itself on a half-built list.
        const QSignalBlocker block(list_);
        list_->clear();
        if (stored.empty()) {
            for (const fs::path& folder : PhotoLibrary::defaultOptions({}).folders)
                list_->addItem(QString::fromStdString(folder.string()) + QStringLiteral(" (par défaut)"));
        } else {
            for (const fs::path& folder : stored)
                list_->addItem(QString::fromStdString(folder.string()));
        }
        if (selected >= 0 && selected < list_->count())
            list_->setCurrentRow(selected);
    }
    // Default rows are not stored entries, so there is nothing to remove while the stored list is
    // empty, even with a row selected.
    remove_->setEnabled(!stored.empty() && list_->currentRow() >= 0);
}

void PhotoLibraryRow::showProgress()
{
    const JobProgress& progress = photos_.rescanProgress();
    rescan_->setEnabled(!progress.running() && photos_.library() != nullptr);
    bar_->setVisible(progress.running());
    bar_->setValue(static_cast<int>(std::lround(progress.fraction() * 100)));
    // Tested before the null library, which would otherwise be reported as a failure to open while
    // the opening is still under way.
    if (photos_.opening()) {
        status_->clear();
    } else if (photos_.library() == nullptr) {
        status_->setText(QStringLiteral("La photothèque n'a pas pu être ouverte."));
    } else if (progress.running()) {
        // The fraction is rounded to the nearest whole percent: 0.426 shows as 43 %.
        const int percent = static_cast<int>(std::lround(progress.fraction() * 100));
        status_->setText(progress.summary() + QStringLiteral(" ") + QString::number(percent) + QStringLiteral(" %"));
    } else if (!progress.error().isNull()) {
        status_->setText(progress.error());
    } else {
        QString text = progress.summary();
        // Folders that cannot be reached are listed one per line under the summary, so an
        // incomplete result is explained.
        for (const fs::path& folder : photos_.unavailableFolders())
            text += QStringLiteral("\nDossier indisponible : ") + QString::fromStdString(folder.string());
        status_->setText(text);
    }
}

void PhotoLibraryRow::addFolder()
{
    FileDialogOpenPanel dialog(this);
    // A panel given to the constructor takes the place of the platform dialog.
    OpenPanel& panel = panel_ != nullptr ? *panel_ : dialog;
    const auto folder = panel.chooseFolder(QStringLiteral("Choisir un dossier de photos"), {});
    if (!folder)
        return;
    auto folders = photos_.storedFolders();
    // The first choice keeps the default folder beside it: the photos there stay found.
    if (folders.empty())
        folders = PhotoLibrary::defaultOptions({}).folders;
    // A folder already in the list is not added twice. The comparison is on the path as written,
    // so two spellings of one folder count as different.
    if (std::find(folders.begin(), folders.end(), *folder) == folders.end())
        folders.push_back(*folder);
    photos_.setFolders(folders);
}

void PhotoLibraryRow::removeFolder()
{
    auto folders = photos_.storedFolders();
    const int row = list_->currentRow();
    // Rows and stored folders share their order, so the row serves as the index. The upper bound
    // also covers the default rows: with nothing stored the size is 0 and even row 0 is refused.
    if (row < 0 || row >= static_cast<int>(folders.size()))
        return;
    folders.erase(folders.begin() + row);
    // Removing the last folder stores an empty list, the state in which refresh shows the default
    // folders again.
    photos_.setFolders(folders);
}

} // namespace corvel
