/*
 * Keeps the program's update state and refreshes it from a version feed. check() builds the
 * address, waits for the network on another thread, decodes the body and passes a good feed to
 * apply(), which updates the properties and stores the minimum build. The constructor reads that
 * stored minimum, so a build already known to be too old is blocked before any network answer. A
 * failed request or a refused feed stops before apply() and leaves the state as it was.
 */
#include "Corvel/Shell/UpdateGate.h"

#include <climits>
#include <fstream>
#include <sys/utsname.h>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/AppInfo.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

namespace {

std::optional<std::int64_t> integerField(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    // Only integers pass: 120 is taken, while 120.0, "120" and true are refused.
    if (found->is_number_integer()) {
        if (found->is_number_unsigned()) {
            const auto value = found->get<std::uint64_t>();
            // 9223372036854775808, one above the signed maximum, is refused here because the cast
            // would turn it negative.
            if (value > static_cast<std::uint64_t>(INT64_MAX))
                return std::nullopt;
            return static_cast<std::int64_t>(value);
        }
        return found->get<std::int64_t>();
    }
    return std::nullopt;
}

/// A text, none for an absent key or null; an ill-typed value is ill-typed.
std::optional<std::optional<std::string>> optionalText(const Json& object, const char* key)
{
    const auto found = object.find(key);
    // The outer optional says whether the field is acceptable, the inner one whether it holds a
    // text. Null gives a present outer and an empty inner; the number 5 gives no outer, which
    // makes decode refuse the whole feed.
    if (found == object.end() || found->is_null())
        return std::optional<std::string>();
    if (!found->is_string())
        return std::nullopt;
    return std::optional<std::string>(found->get<std::string>());
}

/// Only an https address with a host replaces the current download address.
std::optional<QUrl> acceptedDownloadAddress(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    const QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

std::optional<VersionFeed> VersionFeed::decode(std::string_view body)
{
    const std::optional<Json> parsed = JsonText::parse(body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json& json = *parsed;
    if (!json.is_object())
        return std::nullopt;
    const auto latest = integerField(json, "latestBuild");
    const auto minimum = integerField(json, "minimumBuild");
    const auto download = optionalText(json, "downloadURL");
    const auto notes = optionalText(json, "notes");
    if (!latest || !minimum || !download || !notes)
        return std::nullopt;
    return VersionFeed{*latest, *minimum, *download, *notes};
}

UpdateGate::Environment UpdateGate::Environment::current()
{
    return {AppLinks::fromConfiguration(), AppInfo::buildNumber(), AppInfo::shortVersion(), operatingSystemName()};
}

// The parameter is moved from early in this list, so later initializers must read environment_.
// This works because environment_ is declared before http_ and downloadURL_.
UpdateGate::UpdateGate(Settings& defaults, Environment environment, QObject* parent)
    : QObject(parent), defaults_(defaults), environment_(std::move(environment)),
      http_(std::make_shared<const HttpClient>(
          HttpClient::Options{std::chrono::milliseconds(15'000), std::chrono::milliseconds(15'000),
                              "Corvel/" + environment_.shortVersion + " (Linux; com.velmont.Corvel)"})),
      downloadURL_(environment_.links.downloadPage())
{
    // The identifier is made once and stored, so later launches with the same settings send the
    // same one.
    if (const auto stored = defaults_.value(PreferenceKeys::updateInstallID)) {
        installID_ = *stored;
    } else {
        installID_ = Uuid::random().toString();
        defaults_.set(PreferenceKeys::updateInstallID, installID_);
    }
    const std::int64_t minimum = defaults_.value(PreferenceKeys::updateLastKnownMinimumBuild);
    // Zero or less means no known minimum. With a minimum of 120, build 118 is blocked and build
    // 120 is not. No signal is needed, as nothing can be connected yet.
    mustUpdate_ = minimum > 0 && environment_.buildNumber < minimum;
}

UpdateGate& UpdateGate::shared()
{
    // Allocated once and not deleted, so it is not torn down among the static objects at exit.
    static UpdateGate* const gate = new UpdateGate(AppServices::shared().defaults(), Environment::current());
    return *gate;
}

void UpdateGate::setShowUpdateSheet(bool value)
{
    setIfChanged(showUpdateSheet_, value, this, &UpdateGate::showUpdateSheetChanged);
}

void UpdateGate::setMustUpdate(bool value)
{
    setIfChanged(mustUpdate_, value, this, &UpdateGate::mustUpdateChanged);
}

std::string UpdateGate::feedAddress() const
{
    if (!environment_.links.baseAddress)
        return {};
    return HttpClient::url(*environment_.links.baseAddress, "/version.json",
                           {{"build", std::to_string(environment_.buildNumber)},
                            {"id", installID_},
                            {"os", environment_.os},
                            {"v", environment_.shortVersion}});
}

QCoro::Task<> UpdateGate::check(QPointer<QObject> requester)
{
    // Recorded before the wait: afterwards a null requester could mean either that none was given
    // or that it has gone.
    const bool asked = !requester.isNull();
    const std::string address = feedAddress();
    if (address.empty())
        co_return;
    const QPointer<UpdateGate> self(this);
    // The worker gets its own copies of the client and the address and touches no member of the
    // gate.
    auto reading = offMainThread([http = http_, address] { return http->get(address); });
    auto outcome = co_await reading;
    // self comes first because the gate may have been destroyed during the wait, and no member may
    // be used then.
    if (!self || (asked && requester.isNull()) || !outcome || outcome.value->status != 200)
        co_return;
    const std::optional<VersionFeed> feed = VersionFeed::decode(outcome.value->body);
    if (!feed)
        co_return;
    self->apply(*feed);
}

void UpdateGate::apply(const VersionFeed& feed)
{
    setIfChanged(latestBuild_, feed.latestBuild, this, &UpdateGate::latestBuildChanged);
    // A missing or refused address keeps the one already held.
    if (const auto url = acceptedDownloadAddress(feed.downloadURL))
        setIfChanged(downloadURL_, *url, this, &UpdateGate::downloadURLChanged);
    // No notes and empty notes read alike.
    const QString notes = QString::fromStdString(feed.notes.value_or(std::string()));
    if (notes != notes_)
        setIfChanged(notes_, notes, this, &UpdateGate::notesChanged);
    // The latest minimum replaces the stored one even when it is lower, so a later feed can lift a
    // block.
    defaults_.set(PreferenceKeys::updateLastKnownMinimumBuild, std::int64_t{feed.minimumBuild});
    const std::int64_t build = environment_.buildNumber;
    setMustUpdate(build < feed.minimumBuild);
    // Build 118 with minimum 110 and latest 120 gets the offer; with minimum 119 it is blocked
    // instead. The flag keeps a later read from reopening a sheet the user has closed.
    if (!mustUpdate_ && build < feed.latestBuild && !didOfferThisLaunch_) {
        didOfferThisLaunch_ = true;
        emit didOfferThisLaunchChanged();
        setShowUpdateSheet(true);
    }
}

std::string UpdateGate::operatingSystemName()
{
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0)
            continue;
        std::string value = line.substr(12);
        // Strips one matching pair of quotes, so "Distro 12" loses its marks. The size test keeps
        // a lone quote from counting as its own pair, which would make size() - 2 wrap around.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // An empty name does not end the search; if no line gives one, the kernel's name and
        // release are used.
        if (!value.empty())
            return value;
    }
    struct utsname names {};
    if (::uname(&names) == 0)
        return std::string(names.sysname) + " " + names.release;
    return "Linux";
}

} // namespace corvel
