/*
 * Runs modal file dialogs and turns what the user accepts into filesystem paths, with an empty
 * result on cancel. Plain file and folder choices start in the shared panel folder and remember
 * the first item picked; the two export choices use dialogs of their own that take an archive or a
 * folder. Names from the dialogs handled here pass through one conversion to their on-disk bytes.
 */
#include "Corvel/Shell/OpenPanel.h"

#include <QFile>
#include <QFileDialog>

#include "Corvel/Shell/SavePanel.h"
#include "Corvel/Shell/StravaExportDialog.h"
#include "CorvelCore/Import/AppleHealthImporter.h"

namespace corvel {

namespace {

std::filesystem::path onDisk(const QString& name)
{
    // encodeName gives the bytes Qt itself uses for the file system; the explicit size copies them
    // without searching for a terminator.
    const QByteArray bytes = QFile::encodeName(name);
    return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

const QString healthTitle = QStringLiteral("Choisir l'export Apple Santé (ZIP ou dossier)");
// A non-breaking hyphen: the folder's name never wraps in two.
const QString healthMessage = QStringLiteral("Sélectionnez le fichier export.zip de l'iPhone, ou le dossier qui "
                                             "contient export.xml (et workout‑routes/).");

// Takes the export.zip, or a folder that holds export.xml, which it then
// accepts instead of opening it.
class HealthExportDialog final : public QFileDialog {
public:
    explicit HealthExportDialog(QWidget* parent) : QFileDialog(parent, healthTitle)
    {
        // The desktop's own panel cannot take a file and a folder at once.
        setOption(QFileDialog::DontUseNativeDialog);
        // Across the panel's foot: as the folder box's label, the sentence
        // would squeeze the box to nothing.
        addFileDialogMessage(*this, healthMessage);
        // This mode and the filter cover only the archive. A folder gets through by the test in
        // `accept`, not by the mode.
        setFileMode(QFileDialog::ExistingFile);
        setNameFilter(QStringLiteral("Export Apple Santé (*.zip)"));
    }

    std::filesystem::path chosenPath() const
    {
        const QStringList files = selectedFiles();
        return files.isEmpty() ? std::filesystem::path() : onDisk(files.constFirst());
    }

    void accept() override
    {
        std::error_code error;
        const auto root = AppleHealthImporter::exportRoot(chosenPath());
        // QFileDialog::accept would enter a selected folder in this mode, so a folder whose export
        // root holds export.xml goes straight to QDialog::accept, which closes the dialog.
        // Anything else keeps the usual file checks. The error_code form makes a missing or
        // unreadable path count as false instead of throwing.
        if (std::filesystem::is_regular_file(root / "export.xml", error)) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

} // namespace

std::optional<std::filesystem::path> OpenPanel::chooseAppleHealthExport()
{
    // `chooseFolder` is virtual, so a panel that overrides only that one still answers here, with
    // folders alone on offer.
    return chooseFolder(healthTitle, healthMessage);
}

std::optional<std::filesystem::path> FileDialogOpenPanel::chooseAppleHealthExport()
{
    HealthExportDialog dialog(parent_);
    if (dialog.exec() != QDialog::Accepted || dialog.chosenPath().empty())
        return std::nullopt;
    return dialog.chosenPath();
}

std::vector<std::filesystem::path> FileDialogOpenPanel::chooseFiles(const QString& title,
                                                                    const QStringList& nameFilters)
{
    QFileDialog dialog(parent_, title);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(nameFilters);
    dialog.setDirectory(panelStartFolder());
    std::vector<std::filesystem::path> files;
    if (dialog.exec() != QDialog::Accepted)
        return files;
    for (const QString& chosen : dialog.selectedFiles())
        files.push_back(onDisk(chosen));
    // constFirst needs a non-empty list. A cancelled dialog has returned before this, so it leaves
    // the remembered choice alone.
    if (!dialog.selectedFiles().isEmpty())
        rememberPanelChoice(dialog.selectedFiles().constFirst());
    return files;
}

std::optional<std::filesystem::path> FileDialogOpenPanel::chooseFolder(const QString& title, const QString& message)
{
    QFileDialog dialog(parent_, title);
    if (!message.isEmpty()) {
        // The message needs the panel of Qt's own, which has room for it.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        addFileDialogMessage(dialog, message);
    }
    dialog.setFileMode(QFileDialog::Directory);
    // ShowDirsOnly takes effect only in Directory mode, so the two settings go together.
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(panelStartFolder());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    rememberPanelChoice(dialog.selectedFiles().constFirst());
    return onDisk(dialog.selectedFiles().constFirst());
}

std::optional<std::filesystem::path> FileDialogOpenPanel::chooseStravaExport()
{
    StravaExportDialog dialog(parent_);
    // An accepted dialog can still have no path; that counts as a cancel, so the caller never
    // receives an empty path.
    if (dialog.exec() != QDialog::Accepted || dialog.chosenPath().empty())
        return std::nullopt;
    return dialog.chosenPath();
}

} // namespace corvel
