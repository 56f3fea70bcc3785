/*
 * Puts up a window-modal dialog over one file and, separately, a presenter that shows it on
 * request. The dialog's buttons lead to copyToClipboard, to saveCopy or to the desktop's folder
 * view. Copying closes the dialog, saving closes it only on success, and opening the folder leaves
 * it up. The presenter waits for the next turn of the event loop before it creates the dialog, and
 * holds it only through a guarded pointer because the dialog deletes itself.
 */
#include "Corvel/Shell/ShareDialog.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "Corvel/Shell/SavePanel.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Platform/AtomicFile.h"

namespace corvel {

namespace {

QString pathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

QPushButton* shareButton(const char* symbol, const QString& title, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(Icons::named(symbol), title, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Inside a QDialog a push button is auto-default unless told otherwise, and would take the
    // Enter key when focused. Turning that off leaves "Fermer" as the one default.
    button->setAutoDefault(false);
    return button;
}

} // namespace

ShareDialog::ShareDialog(std::filesystem::path file, QWidget* parent)
    : QDialog(parent), file_(std::move(file)), savePanel_(std::make_shared<FileDialogSavePanel>(this))
{
    setObjectName(QStringLiteral("shareDialog"));
    setWindowTitle(QStringLiteral("Partager"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(420);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* symbol = new QLabel(this);
    // The size is in logical pixels: at a device ratio of 2 the icon is rendered at 64 by 64 and
    // still occupies 32 by 32.
    symbol->setPixmap(Icons::named("square.and.arrow.up", Style::tintColor()).pixmap(QSize(32, 32), devicePixelRatioF()));
    header->addWidget(symbol, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout();
    lines->setSpacing(2);
    auto* name = new QLabel(QString::fromStdString(file_.filename().string()), this);
    name->setObjectName(QStringLiteral("shareFileName"));
    name->setFont(Style::systemFont(12, QFont::Bold));
    name->setWordWrap(true);
    auto* hint = new QLabel(QStringLiteral("Copiez le fichier pour le coller dans un gestionnaire de fichiers ou un "
                                           "message, ou enregistrez-en une copie."),
                            this);
    hint->setWordWrap(true);
    hint->setFont(Style::captionFont());
    Style::setTextColor(*hint, Style::secondaryColor());
    lines->addWidget(name);
    lines->addWidget(hint);
    header->addLayout(lines, 1);
    layout->addLayout(header);

    auto* folder = shareButton("folder", QStringLiteral("Ouvrir le dossier"), "openFolderButton", this);
    auto* copy = shareButton("doc.on.doc", QStringLiteral("Copier le fichier"), "copyFileButton", this);
    auto* save = shareButton("square.and.arrow.down", QStringLiteral("Enregistrer une copie…"), "saveCopyButton", this);
    layout->addWidget(folder);
    layout->addWidget(copy);
    layout->addWidget(save);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Fermer"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setDefault(true);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(folder, &QPushButton::clicked, this, [this] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(pathText(file_.parent_path())));
    });
    connect(copy, &QPushButton::clicked, this, [this] {
        copyToClipboard();
        accept();
    });
    // A cancelled panel or a failed write leaves the dialog open, so the user can try again.
    connect(save, &QPushButton::clicked, this, [this] {
        if (saveCopy())
            accept();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void ShareDialog::copyToClipboard() const
{
    // It has no parent on purpose: the clipboard takes ownership in setMimeData, so it must not be
    // deleted here.
    auto* mime = new QMimeData();
    const QUrl url = QUrl::fromLocalFile(pathText(file_));
    mime->setUrls({url});
    // What GNOME's and KDE's file managers read to paste a copied file.
    mime->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
    QGuiApplication::clipboard()->setMimeData(mime);
}

bool ShareDialog::saveCopy()
{
    const auto chosen = savePanel_->choose(QStringLiteral("Enregistrer une copie"),
                                           QString::fromStdString(file_.filename().string()),
                                           {QStringLiteral("GPX (*.gpx)")});
    if (!chosen)
        return false;
    QFile source(pathText(file_));
    if (!source.open(QIODevice::ReadOnly))
        return false;
    // The whole source is in memory before writing starts, so the target can be the source file
    // itself.
    const QByteArray bytes = source.readAll();
    // The view only borrows the bytes, which stay alive until the call returns.
    return AtomicFile::writeExport(*chosen, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void ShareSheetPresenter::update(bool isPresented, const std::optional<std::filesystem::path>& url,
                                 std::function<void()> lower)
{
    if (!isPresented || !url)
        return;
    // The lambda owns copies of the path and the callback, since the caller's may be gone by the
    // time it runs. With this as the timer's context, a presenter destroyed first cancels the
    // call.
    QTimer::singleShot(0, this, [this, file = *url, lower = std::move(lower)] {
        auto* dialog = new ShareDialog(file, anchor_);
        // Closing deletes the dialog, and dialog_ then turns null by itself.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog_ = dialog;
        // open() returns at once instead of waiting for an answer, so the host's flag is lowered
        // while the dialog is still showing.
        dialog->open();
        if (lower)
            lower();
    });
}

} // namespace corvel
