/*
 * Joins the shared published-page card to one activity's model and exporter. The card's requests
 * go out to the exporter, and a change in the publication, the settings, the actions or the
 * removal flag comes back through one refresh, which hands the card its whole state anew.
 */
#include "Corvel/Activity/ActivityWebPublishedSection.h"

#include "Corvel/Activity/ActivityActionsModel.h"
#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityPublicationModel.h"
#include "Corvel/Activity/ActivityWebExportSheet.h"

namespace corvel {

ActivityWebPublishedSection::ActivityWebPublishedSection(ActivityWebExport& exporter, ActivityDetailModel& model,
                                                         QWidget* parent)
    : WebPublishedCard(parent), exporter_(exporter), model_(model)
{
    setObjectName(QStringLiteral("webPublishedSection"));
    connect(this, &WebPublishedCard::republishRequested, this, [this] { exporter_.republishWebPage(); });
    // The task is not awaited here; the card follows the removal through unpublishingChanged,
    // connected below.
    connect(this, &WebPublishedCard::removeRequested, this, [this] { exporter_.unpublishWebPage(); });
    connect(this, &WebPublishedCard::openRequested, this, [this] {
        // Read at the click, so the page opened is the one stored then; without an address nothing
        // opens.
        if (const auto& address = model_.publicationModel().publishedURL())
            exporter_.publication().open(*address);
    });
    connect(&model_.publicationModel(), &ActivityPublicationModel::publicationChanged, this, &ActivityWebPublishedSection::refresh);
    connect(&model_, &ActivityDetailModel::settingsChanged, this, &ActivityWebPublishedSection::refresh);
    connect(&model_.actionsModel(), &ActivityActionsModel::actionsChanged, this, &ActivityWebPublishedSection::refresh);
    connect(&exporter_, &ActivityWebExport::unpublishingChanged, this, &ActivityWebPublishedSection::refresh);
    // The signals report later changes only, so the first state is set here.
    refresh();
}

void ActivityWebPublishedSection::refresh()
{
    present(model_.publicationModel().publishedURL(), model_.isExpanded(DetailSection::info), exporter_.publication().isConfigured(),
            model_.actionsModel().isExportingWeb(), exporter_.isUnpublishingWeb());
}

} // namespace corvel
