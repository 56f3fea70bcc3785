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
    pool_.setMaxThreadCount(1);
}

PagePreviewExport::PagePreviewExport(std::function<Settings&()> defaults, std::string_view prefix,
                                     QString folderTitle, QObject* parent)
    : PageExport(std::move(defaults), prefix, std::move(folderTitle), parent),
      open_([](const std::filesystem::path& file) {
          QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
      })
{
    options_.output = WebExportOptions::Output::folder;
}

QCoro::Task<> PagePreviewExport::saveToChosenFolder(std::map<std::string, QByteArray> files, QString title,
                                                    std::string proposed, WindowModel* window,
                                                    std::function<void()> writing)
{
    QPointer<PagePreviewExport> self(this);
    std::shared_ptr<SavePanel> panel = panel_;
    if (!panel && window)
        panel = window->savePanel();
    auto folder = panel ? panel->choose(title, QString::fromStdString(proposed), {}) : std::nullopt;
    if (folder && self) {
        if (writing)
            writing();
        // The new folder is shown selected in the file manager.
        auto revealFolder = [reveal = reveal_](const std::filesystem::path& index) {
            if (reveal)
                reveal(index.parent_path());
        };
        auto written = writeAndOpenChosenPageFolder(*folder, std::move(files), confirm_, revealFolder);
        const std::optional<QString> warning = co_await written;
        if (warning && self)
            error_ = *warning;
    }
}

QVBoxLayout* pageSheetColumn(QDialog& sheet, const QString& name, const QString& title, const QString& description,
                             int width, int margin)
{
    sheet.setObjectName(name);
    sheet.setWindowTitle(title);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setFixedWidth(width);
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(16);
    auto* heading = new QLabel(title, &sheet);
    heading->setFont(Style::systemFont(15, QFont::Bold));
    column->addWidget(heading);
    auto* text = new QLabel(description, &sheet);
    text->setWordWrap(true);
    Style::setTextColor(*text, Style::secondaryColor(sheet.palette()));
    column->addWidget(text);
    return column;
}

QLabel* pageSheetNotConfigured(QWidget* parent, const QString& name)
{
    auto* warning = new QLabel(QStringLiteral("⚠︎ Bunny non configuré (renseigner CORVEL_BUNNY_API_KEY et "
                                              "CORVEL_BUNNY_STORAGE_ZONE_ID, dans l'environnement ou les réglages)."),
                               parent);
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
    error->setVisible(!text.isEmpty());
    return error;
}

QPushButton* pageSheetButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

void closeSheetThen(QDialog& sheet, QPushButton& button, std::function<void()> action)
{
    QObject::connect(&button, &QPushButton::clicked, &sheet, [&sheet, action = std::move(action)] {
        // Taken first: the sheet and this connection may be gone once it is closed.
        const std::function<void()> run = action;
        sheet.accept();
        run();
    });
}

} // namespace corvel
