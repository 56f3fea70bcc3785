#pragma once
// Whether a newer build exists and whether this one may still run. Each main
// window whose normal content shows (and the update-required screen) reads
// the site's version feed; the minimum build of the last good read is
// remembered across launches and closes the main, item and stage windows
// while this build is below it; a newer build is offered once per launch.
// Every failure is silent and changes nothing. Main thread only; the network
// wait runs on the thread pool.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Corvel/Shell/AppLinks.h"
#include "CorvelCore/Platform/HttpClient.h"

namespace corvel {

class Settings;

/// The body of the version feed.
struct VersionFeed {
    std::int64_t latestBuild = 0;
    std::int64_t minimumBuild = 0;
    std::optional<std::string> downloadURL;
    std::optional<std::string> notes;

    /// One JSON object with the integers "latestBuild" and "minimumBuild" and
    /// the optional texts "downloadURL" and "notes" (null counts as absent);
    /// nothing when a required key is missing or ill-typed.
    static std::optional<VersionFeed> decode(std::string_view body);
};

class UpdateGate final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl downloadURL READ downloadURL NOTIFY downloadURLChanged)
    Q_PROPERTY(QString notes READ notes NOTIFY notesChanged)
    Q_PROPERTY(bool mustUpdate READ mustUpdate NOTIFY mustUpdateChanged)
    Q_PROPERTY(bool showUpdateSheet READ showUpdateSheet WRITE setShowUpdateSheet NOTIFY showUpdateSheetChanged)
    Q_PROPERTY(bool didOfferThisLaunch READ didOfferThisLaunch NOTIFY didOfferThisLaunchChanged)

public:
    /// What the gate knows of the running program.
    struct Environment {
        AppLinks links;
        std::int64_t buildNumber = 0;
        std::string shortVersion;
        std::string os;

        /// The configured site, this build's identity and the system's name.
        static Environment current();
    };

    /// Reads "updateInstallID" (creating it) and "updateLastKnownMinimumBuild".
    UpdateGate(Settings& defaults, Environment environment, QObject* parent = nullptr);

    /// The one gate, over the hub's defaults.
    static UpdateGate& shared();

    const std::string& installID() const noexcept { return installID_; }
    const std::optional<std::int64_t>& latestBuild() const noexcept { return latestBuild_; }
    QUrl downloadURL() const { return downloadURL_; }
    QString notes() const { return notes_; }
    bool mustUpdate() const noexcept { return mustUpdate_; }
    bool showUpdateSheet() const noexcept { return showUpdateSheet_; }
    void setShowUpdateSheet(bool value);
    bool didOfferThisLaunch() const noexcept { return didOfferThisLaunch_; }
    const Environment& environment() const noexcept { return environment_; }

    /// The feed's address with the items build, id, os and v; empty without a site.
    std::string feedAddress() const;

    /// Reads the feed and applies a good answer. Never fails. When `requester`
    /// is given and is gone once the answer arrives, nothing is applied (the
    /// window that asked has closed).
    QCoro::Task<> check(QPointer<QObject> requester = nullptr);

    /// The "os" item: PRETTY_NAME of /etc/os-release, else the kernel's name and release.
    static std::string operatingSystemName();

signals:
    void latestBuildChanged();
    void downloadURLChanged();
    void notesChanged();
    void mustUpdateChanged();
    void showUpdateSheetChanged();
    void didOfferThisLaunchChanged();

private:
    void apply(const VersionFeed& feed);
    void setMustUpdate(bool value);

    Settings& defaults_;
    Environment environment_;
    HttpClient http_;
    std::string installID_;
    std::optional<std::int64_t> latestBuild_;
    QUrl downloadURL_;
    QString notes_;
    bool mustUpdate_ = false;
    bool showUpdateSheet_ = false;
    bool didOfferThisLaunch_ = false;
};

} // namespace corvel
