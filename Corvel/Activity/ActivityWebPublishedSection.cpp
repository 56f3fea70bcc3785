#include "Corvel/Activity/ActivityWebPublishedSection.h"

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityWebExportSheet.h"

namespace corvel {

ActivityWebPublishedSection::ActivityWebPublishedSection(ActivityWebExport& exporter, ActivityDetailModel& model,
                                                         QWidget* parent)
    : WebPublishedCard(parent), exporter_(exporter), model_(model)
{
    setObjectName(QStringLiteral("webPublishedSection"));
    connect(this, &WebPublishedCard::republishRequested, this, [this] { exporter_.republishWebPage(); });
    connect(this, &WebPublishedCard::removeRequested, this, [this] { exporter_.unpublishWebPage(); });
    connect(this, &WebPublishedCard::openRequested, this, [this] {
        if (const auto& address = model_.publishedURL())
            exporter_.openAddress(*address);
    });
    connect(&model_, &ActivityDetailModel::publicationChanged, this, &ActivityWebPublishedSection::refresh);
    connect(&model_, &ActivityDetailModel::settingsChanged, this, &ActivityWebPublishedSection::refresh);
    connect(&model_, &ActivityDetailModel::actionsChanged, this, &ActivityWebPublishedSection::refresh);
    connect(&exporter_, &ActivityWebExport::unpublishingChanged, this, &ActivityWebPublishedSection::refresh);
    refresh();
}

void ActivityWebPublishedSection::refresh()
{
    present(model_.publishedURL(), model_.isExpanded(DetailSection::info), exporter_.isPublishingConfigured(),
            model_.isExportingWeb(), exporter_.isUnpublishingWeb());
}

} // namespace corvel
