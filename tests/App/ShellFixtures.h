#pragma once
// What the shell's tests share: a hub over a temporary home, an update gate
// over its defaults, and a list model over a fixed set of summaries standing
// for the library's list model in window-model tests.

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowListModel.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "tests/support/TempDir.h"

namespace corvel::test {

/// A hub over its own temporary home.
struct ShellHome {
    TempDir dir;
    AppServices services{AppServices::Folders::under(dir.path())};
};

/// A gate for build `build`, reading the feed of `site` (none: no site).
inline UpdateGate::Environment gateEnvironment(std::int64_t build, std::optional<std::string> site = std::nullopt)
{
    return {AppLinks{std::move(site)}, build, "1.4", "Debian GNU/Linux 12 (bookworm)"};
}

inline ActivitySummary summary(const std::string& title, bool isCourse = false)
{
    ActivitySummary s;
    s.id = Uuid::random();
    s.title = title;
    s.isCourse = isCourse;
    return s;
}

/// The listed summaries are given in display order; the filtered list is
/// `shown` when set, else all of them. Operations record what they were asked.
class FixedListModel final : public WindowListModel {
public:
    explicit FixedListModel(std::vector<ActivitySummary> activities = {}) : activities_(std::move(activities)) {}

    const std::vector<ActivitySummary>& allActivities() const override { return activities_; }
    const std::vector<Raid>& raids() const override { return raids_; }
    std::vector<ActivitySummary> filteredActivities() const override
    {
        if (!shown)
            return activities_;
        std::vector<ActivitySummary> result;
        std::copy_if(activities_.begin(), activities_.end(), std::back_inserter(result),
                     [this](const ActivitySummary& s) { return std::find(shown->begin(), shown->end(), s.id) != shown->end(); });
        return result;
    }
    QString error() const override { return error_; }
    void setError(const QString& text) override
    {
        error_ = text;
        emit errorChanged();
    }

    QCoro::Task<> reload() override
    {
        ++reloads;
        if (pendingActivities) {
            activities_ = *pendingActivities;
            emit listChanged();
        }
        co_return;
    }
    QCoro::Task<> renameFromRoute(Uuid id) override
    {
        renamed.push_back(id);
        co_return;
    }
    QCoro::Task<> changeTypeOfSelection(std::set<Uuid> ids, ActivityType type) override
    {
        retyped.emplace_back(std::move(ids), type);
        co_return;
    }
    QCoro::Task<> deleteActivities(std::vector<Uuid> ids) override
    {
        for (const Uuid& id : ids) {
            deleted.push_back(id);
            if (id == failingDeletion)
                setError(QStringLiteral("Échec de la suppression : test"));
        }
        co_return;
    }

    void setActivities(std::vector<ActivitySummary> activities)
    {
        activities_ = std::move(activities);
        emit listChanged();
    }
    void setRaids(std::vector<Raid> raids)
    {
        raids_ = std::move(raids);
        emit listChanged();
    }

    std::optional<std::vector<Uuid>> shown;
    std::optional<std::vector<ActivitySummary>> pendingActivities;
    std::optional<Uuid> failingDeletion;
    int reloads = 0;
    std::vector<Uuid> renamed;
    std::vector<std::pair<std::set<Uuid>, ActivityType>> retyped;
    std::vector<Uuid> deleted;

private:
    std::vector<ActivitySummary> activities_;
    std::vector<Raid> raids_;
    QString error_;
};

} // namespace corvel::test
