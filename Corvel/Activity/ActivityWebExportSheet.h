#pragma once
// The activity screen's web export: the sheet that chooses the page's
// options, and the export that builds the page on a worker thread and writes
// it into a folder the user picks. The options live as long as the screen;
// each export takes a copy of them when it starts, so a change made while it
// runs applies to the next one.

#include <filesystem>
#include <functional>

#include <QDialog>
#include <QThreadPool>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "CorvelRender/Pages/PageConfiguration.h"
#include "CorvelRender/Pages/WebExportOptions.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;

namespace corvel {

class ActivityDetailModel;

class ActivityWebExport final : public QObject {
    Q_OBJECT

public:
    ActivityWebExport(ActivityDetailModel& model, QObject* parent = nullptr);

    /// The options the sheet shows and the next export uses.
    WebExportOptions& options() noexcept { return options_; }
    /// Whether publishing to the web is possible (the storage zone is configured).
    bool isPublishingConfigured() const noexcept { return false; }
    const PageConfiguration& configuration() const noexcept { return config_; }

    /// One export with the options as they are now.
    QCoro::Task<> exportWebPage();

    /// Asked before an existing folder is replaced; the default asks the user.
    void setConfirmReplace(std::function<bool(const std::filesystem::path&)> confirm) { confirm_ = std::move(confirm); }
    /// Shows the written folder; the default opens it in the file browser.
    void setReveal(std::function<void(const std::filesystem::path&)> reveal) { reveal_ = std::move(reveal); }

signals:
    /// An export ended, whichever way.
    void exportFinished();

private:
    ActivityDetailModel& model_;
    /// The page is built here, not on the shared pool, whose threads the map
    /// pictures it waits for are drawn on.
    QThreadPool pagePool_;
    WebExportOptions options_;
    PageConfiguration config_;
    std::function<bool(const std::filesystem::path&)> confirm_;
    std::function<void(const std::filesystem::path&)> reveal_;
};

class ActivityWebExportSheet final : public QDialog {
    Q_OBJECT

public:
    ActivityWebExportSheet(ActivityWebExport& exporter, QWidget* parent = nullptr);

    QPushButton* mainButton() const noexcept { return main_; }

private:
    QButtonGroup* segmented(QWidget* host, const QStringList& labels, int checked, const QString& name);
    void refresh();

    ActivityWebExport& exporter_;
    QButtonGroup* map_ = nullptr;
    QButtonGroup* profile_ = nullptr;
    QButtonGroup* output_ = nullptr;
    QLabel* mapCaption_ = nullptr;
    QLabel* profileCaption_ = nullptr;
    QLabel* outputCaption_ = nullptr;
    QCheckBox* photos_ = nullptr;
    QCheckBox* notes_ = nullptr;
    QPushButton* main_ = nullptr;
};

/// Opens the sheet whenever the screen's model asks for it, over the host's window.
ActivityWebExport& attachActivityWebExport(QWidget& host, ActivityDetailModel& model);

} // namespace corvel
