/*
 * Carries a web page from its options to its destination, online or in a local folder, and builds
 * the common parts of the sheets that ask for it. Publishing fixes the destination, builds the
 * files with its address, uploads them, and returns the address with the options as JSON. Saving
 * asks for a folder, writes there and keeps a warning or failure as text. The coroutines that
 * touch their object after an await hold a guarded pointer, since the object may be destroyed
 * meanwhile.
 */
#include "Corvel/Shell/PageExport.h"

#include <QColor>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "Corvel/Shell/FileManager.h"
#include "Corvel/Shell/PageFolderPrompts.h"
#include "Corvel/Shell/SavePanel.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Style/SheetScroll.h"
#include "Corvel/Style/Style.h"

namespace corvel {

PageExport::PageExport(std::function<Settings&()> defaults, std::string_view prefix, QString folderTitle,
                       QObject* parent)
    : QObject(parent), config_(pageConfigurationFromEnvironment()),
      confirm_([title = std::move(folderTitle)](const std::filesystem::path& folder) {
          return askReplacePageFolder(folder, title);
      }),
      reveal_(revealInFileManager), publication_(std::move(defaults), prefix)
{
    // One thread makes jobs given to this pool run one after another, never side by side.
    pool_.setMaxThreadCount(1);
}

void PageExport::takeStoredOptions(const std::optional<std::string>& stored)
{
    // Absent or unreadable options leave the current ones in place. The output is set afterwards
    // in either case, so a stored choice of folder cannot survive here.
    if (stored)
        if (auto read = WebExportOptions::fromJson(*stored))
            options_ = *read;
    options_.output = WebExportOptions::Output::publishBunny;
}

QCoro::Task<std::optional<std::string>> PageExport::sendPage(Publication::Destination destination, PageFiles files,
                                                             WebExportOptions options, UploadProgress report,
                                                             PublicationRecord record)
{
    // Recorded only once the page is whole online, with the options it was built with.
    std::optional<std::string> json = options.toJson();
    auto sending = publication_.publishPage(std::move(destination), std::move(files), std::move(report),
                                            publicationWindow(*this), record(json));
    co_await sending;
    co_return json;
}

QCoro::Task<std::optional<PageExport::PublishedPage>>
PageExport::publishBuilt(std::optional<std::string> stored, WebExportOptions options,
                         std::function<QCoro::Task<std::optional<PageFiles>>(const std::string& address)> build,
                         UploadProgress report, PublicationRecord record)
{
    QPointer<PageExport> self(this);
    // Where the page goes is decided before it is built: its address is in it.
    Publication::Destination destination = publication_.destination(stored);
    // Copied out because the destination is moved into `sendPage` below, while the address is
    // still needed for the result. As a local of this coroutine it also outlives the build, which
    // takes it by reference.
    std::string address = destination.address;
    auto building = build(address);
    auto files = co_await building;
    // Nothing is sent when the build yields no files or this object went away during it; both give
    // an empty result.
    if (!self || !files)
        co_return std::nullopt;
    auto sending = sendPage(std::move(destination), std::move(*files), std::move(options), std::move(report),
                            std::move(record));
    std::optional<std::string> json = co_await sending;
    co_return PublishedPage{std::move(address), std::move(json)};
}

QCoro::Task<std::optional<QString>> PageExport::removePage(Publication::Removal removal,
                                                          std::optional<std::string> stored,
                                                          std::function<void()> clear)
{
    std::optional<QString> failure;
    try {
        auto removing = publication_.remove(removal, std::move(stored), std::move(clear));
        co_await removing;
    } catch (...) {
        // The exception ends here as text for the user, so an empty result means the removal went
        // through.
        failure = pageFailureText(std::current_exception());
    }
    co_return failure;
}

PagePreviewExport::PagePreviewExport(std::function<Settings&()> defaults, std::string_view prefix,
                                     QString folderTitle, QObject* parent)
    : PageExport(std::move(defaults), prefix, std::move(folderTitle), parent),
      open_([](const std::filesystem::path& file) {
          QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
      })
{
    // A preview starts with the folder output; `takeStoredOptions` would switch it to publishing.
    options_.output = WebExportOptions::Output::folder;
}

QCoro::Task<> PagePreviewExport::saveToChosenFolder(std::map<std::string, QByteArray> files, QString title,
                                                    std::string proposed, WindowModel* window,
                                                    std::function<void()> writing)
{
    QPointer<PagePreviewExport> self(this);
    std::shared_ptr<SavePanel> panel = panel_;
    // A panel set on this object comes before the window's. With neither, no folder is chosen and
    // the call ends without writing.
    if (!panel && window)
        panel = window->savePanel();
    auto folder = panel ? panel->choose(title, QString::fromStdString(proposed), {}) : std::nullopt;
    // The panel may run its own event loop, in which this object can be destroyed, so `self` is
    // tested before any member is used.
    if (folder && self) {
        if (writing)
            writing();
        // The new folder is shown selected in the file manager.
        auto revealFolder = [reveal = reveal_](const std::filesystem::path& index) {
            // The callback receives the page's file and reveals its folder: /tmp/page/index.html
            // gives /tmp/page. `reveal_` was copied into the lambda, which therefore doesn't
            // depend on this object during the await.
            if (reveal)
                reveal(index.parent_path());
        };
        auto written = writeAndOpenChosenPageFolder(*folder, std::move(files), confirm_, revealFolder);
        const std::optional<QString> warning = co_await written;
        if (warning && self)
            error_ = *warning;
    }
}

QCoro::Task<bool> PagePreviewExport::failureKept(QCoro::Task<> job)
{
    QPointer<PagePreviewExport> self(this);
    try {
        co_await job;
    } catch (...) {
        if (self)
            error_ = pageFailureText(std::current_exception());
    }
    // Tells whether this object still exists, not whether the job succeeded: a failed job also
    // gives true, with its text in `error_`. A caller must stop using the object on false.
    co_return !self.isNull();
}

QVBoxLayout* pageSheetColumn(QDialog& sheet, const QString& name, const QString& title, const QString& description,
                             int width, int margin)
{
    sheet.setObjectName(name);
    sheet.setWindowTitle(title);
    sheet.setWindowModality(Qt::WindowModal);
    // With the width fixed, the wrapped description can only grow downwards, and the scroll area
    // takes up the excess height.
    sheet.setFixedWidth(width);
    // Its content scrolls where the screen is lower than the sheet.
    QVBoxLayout* column = (new SheetScroll(sheet))->column();
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(16);
    auto* heading = new QLabel(title, &sheet);
    heading->setFont(Style::systemFont(15, QFont::Bold));
    column->addWidget(heading);
    auto* text = new QLabel(description, &sheet);
    text->setWordWrap(true);
    Style::setTextColor(*text, Style::secondaryColor(sheet.palette()));
    column->addWidget(text);
    // The caller adds its own controls to this column, below the heading and description.
    return column;
}

QLabel* pageSheetNotConfigured(QWidget* parent, const Publication& publication, const QString& name)
{
    auto* warning = new QLabel(publication.notConfiguredText(), parent);
    warning->setObjectName(name);
    warning->setWordWrap(true);
    warning->setFont(Style::captionFont());
    Style::setTextColor(*warning, QColor(255, 149, 0));
    return warning;
}

QLabel* pageSheetError(QWidget* parent, const QString& text, const QString& name)
{
    auto* error = new QLabel(text, parent);
    error->setObjectName(name);
    error->setWordWrap(true);
    error->setFont(Style::captionFont());
    Style::setTextColor(*error, QColor(255, 59, 48));
    // With no text the label is still created but hidden, so it leaves no gap in the layout.
    error->setVisible(!text.isEmpty());
    return error;
}

QPushButton* pageSheetButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press one
    // the user didn't mean.
    button->setAutoDefault(false);
    return button;
}

void closeSheetThen(QDialog& sheet, QPushButton& button, std::function<void()> action)
{
    // The sheet is the connection's context, so the captured reference cannot be used after the
    // sheet is destroyed.
    QObject::connect(&button, &QPushButton::clicked, &sheet, [&sheet, action = std::move(action)] {
        // Taken first: the sheet and this connection may be gone once it is closed.
        const std::function<void()> run = action;
        // The sheet closes before the action runs, so a dialog opened by the action doesn't appear
        // over a sheet still on screen.
        sheet.accept();
        run();
    });
}

} // namespace corvel
