#include "Corvel/Shell/PagePublishing.h"

#include <atomic>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "Corvel/Shell/PublicationUploadSheet.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

QCoro::Task<> uploadToZone(BunnyStorageConfiguration zone, std::shared_ptr<const HttpClient> client,
                           std::vector<PublishedFile> files, std::string remoteFolder, UploadProgress report,
                           UploadControl control)
{
    // "Annuler" raises the flag of a client of the upload's own; the
    // requests it stops end within about a second, also on a silent zone.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    HttpClient::Options options = (client ? *client : BunnyStorageService::sharedClient()).options();
    if (!options.cancellation)
        options.cancellation = cancelled;
    auto sender = std::make_shared<const HttpClient>(std::move(options));
    QPointer<PublicationUploadSheet> sheet;
    if (control.window) {
        sheet = new PublicationUploadSheet(files.size(), control.window->window());
        QObject::connect(sheet, &PublicationUploadSheet::cancelRequested, sheet, [cancelled] { *cancelled = true; });
        sheet->open();
    }
    // The client reports from its worker; the report moves to the main
    // thread, and none lands after the upload ended.
    auto live = std::make_shared<std::atomic<bool>>(true);
    BunnyStorageService::Progress forward = [live, report, sheet](const std::string& text, double fraction) {
        QMetaObject::invokeMethod(
            qApp,
            [live, report, sheet, line = QString::fromStdString(text), fraction] {
                if (!*live)
                    return;
                if (sheet)
                    sheet->report(line, fraction);
                if (report)
                    report(line, fraction);
            },
            Qt::QueuedConnection);
    };
    const BunnyStorageService::PublishOptions publishing{.newFolder = control.newFolder};
    auto sending = offMainThread([zone, sender, files = std::move(files), remoteFolder, forward, publishing] {
        BunnyStorageService::publish(zone, *sender, files, remoteFolder, forward, publishing);
    });
    auto outcome = co_await sending;
    *live = false;
    if (sheet) {
        sheet->accept();
        sheet->deleteLater();
    }
    outcome.valueOrThrow();
}

bool askForgetUntrustedAddress(const std::string& address)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Supprimer la page publiée"),
                    QStringLiteral("L'adresse enregistrée de cette page (%1) n'est pas celle d'un dossier publié par "
                                   "Corvel : rien ne peut être supprimé sur le serveur.\n\nOublier cette adresse ? "
                                   "La page ne sera plus indiquée comme publiée ; rien n'est envoyé au serveur.")
                        .arg(QString::fromStdString(address)),
                    QMessageBox::NoButton, QApplication::activeWindow());
    QPushButton* forget = box.addButton(QStringLiteral("Oublier l'adresse"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == forget;
}

QWidget* publicationWindow(const QObject& owner)
{
    auto* widget = qobject_cast<QWidget*>(owner.parent());
    return widget ? widget->window() : nullptr;
}

QCoro::Task<> uploadPageFiles(BunnyStorageConfiguration zone, std::shared_ptr<const HttpClient> client,
                              std::map<std::string, QByteArray> files, std::string remoteFolder,
                              UploadProgress report, UploadControl control)
{
    std::vector<PublishedFile> sent;
    sent.reserve(files.size());
    for (auto& [path, bytes] : files)
        sent.push_back({path, bytes.toStdString()});
    files.clear();
    if (!report)
        report = [](const QString& line, double fraction) { webExportProgress().report(line, 0.6 + 0.4 * fraction); };
    auto sending = uploadToZone(std::move(zone), std::move(client), std::move(sent), std::move(remoteFolder),
                                std::move(report), std::move(control));
    co_await sending;
}

} // namespace corvel
