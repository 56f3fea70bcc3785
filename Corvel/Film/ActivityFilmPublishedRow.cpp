#include "Corvel/Film/ActivityFilmPublishedRow.h"

#include "Corvel/Activity/ActivityActionsModel.h"
#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityPublicationModel.h"
#include "Corvel/Film/FilmController.h"

namespace corvel {

namespace {

WebPublishedCard::Look rowLook()
{
    WebPublishedCard::Look look = WebPublishedCard::filmLook();
    look.smallerLink = true;
    return look;
}

} // namespace

ActivityFilmPublishedRow::ActivityFilmPublishedRow(FilmController& controller, ActivityDetailModel& model,
                                                   QWidget* parent)
    : WebPublishedCard(rowLook(), parent), controller_(controller), model_(model)
{
    setObjectName(QStringLiteral("filmPublishedCard"));
    // The sheet opens with publication chosen, and keeps that choice for later openings.
    connect(this, &WebPublishedCard::republishRequested, this, [this] {
        controller_.setPublish(true);
        model_.actionsModel().trigger(ActivityAction::video);
    });
    connect(this, &WebPublishedCard::openRequested, this, [this] {
        if (const auto address = model_.publicationModel().filmAddress())
            controller_.publication().open(*address);
    });
    connect(&model_.publicationModel(), &ActivityPublicationModel::publicationChanged, this,
            &ActivityFilmPublishedRow::refresh);
    connect(&model_, &ActivityDetailModel::settingsChanged, this, &ActivityFilmPublishedRow::refresh);
    connect(&controller_, &FilmController::exportingChanged, this, &ActivityFilmPublishedRow::refresh);
    refresh();
}

void ActivityFilmPublishedRow::refresh()
{
    present(model_.publicationModel().filmAddress(), true, controller_.isPublishingConfigured(),
            controller_.isExporting(), false);
}

} // namespace corvel
