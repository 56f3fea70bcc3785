/*
 * Feeds two cards with what is published for a raid, one for its web site and one for its film.
 * Each hands present() the stored address, whether publishing is configured and whether an export
 * is running, and does so again when the address or the running state changes. Requests from the
 * card go the other way, to the site or the film controller.
 */
#include "Corvel/Raid/RaidPublicationCards.h"

#include "Corvel/Film/FilmController.h"
#include "Corvel/Raid/RaidScreenModel.h"
#include "Corvel/Raid/RaidWebSiteSheet.h"

namespace corvel {

namespace {

// A function, because the base class needs the finished look before the card's constructor body
// runs.
WebPublishedCard::Look siteLook()
{
    WebPublishedCard::Look look;
    look.removable = false;
    return look;
}

} // namespace

RaidWebPublicationCard::RaidWebPublicationCard(RaidWebSite& site, RaidScreenModel& model, QWidget* parent)
    : WebPublishedCard(siteLook(), parent), site_(site), model_(model)
{
    setObjectName(QStringLiteral("raidWebPublicationCard"));
    connect(this, &WebPublishedCard::republishRequested, this, [this] { site_.republish(); });
    connect(this, &WebPublishedCard::openRequested, this, [this] {
        // Read at the click, so the current address is opened; without one nothing happens.
        if (const auto& address = model_.publication().publishedURL())
            site_.publication().open(*address);
    });
    connect(&model_.publication(), &RaidDetailViewModel::publishedURLChanged, this, &RaidWebPublicationCard::refresh);
    connect(&site_, &RaidWebSite::busyChanged, this, &RaidWebPublicationCard::refresh);
    refresh();
}

void RaidWebPublicationCard::refresh()
{
    // Any web export of the raid, a folder's too, keeps "Republier" waiting.
    present(model_.publication().publishedURL(), true, site_.publication().isConfigured(), site_.isBusy(), false);
}

RaidFilmPublicationCard::RaidFilmPublicationCard(FilmController& film, RaidScreenModel& model,
                                                 std::function<void()> openOptions, QWidget* parent)
    : WebPublishedCard(WebPublishedCard::filmLook(), parent), film_(film), model_(model)
{
    setObjectName(QStringLiteral("raidFilmPublicationCard"));
    // The sheet opens with publication chosen, and keeps that choice for later openings.
    connect(this, &WebPublishedCard::republishRequested, this, [this, openOptions = std::move(openOptions)] {
        // Set before the sheet is shown, so it already holds when the options open. With an empty
        // callback the choice is still made, but no sheet appears.
        film_.setPublish(true);
        if (openOptions)
            openOptions();
    });
    connect(this, &WebPublishedCard::openRequested, this, [this] {
        if (const auto& address = model_.publication().filmPublishedURL())
            film_.publication().open(*address);
    });
    connect(&model_.publication(), &RaidDetailViewModel::filmPublishedURLChanged, this,
            &RaidFilmPublicationCard::refresh);
    connect(&film_, &FilmController::exportingChanged, this, &RaidFilmPublicationCard::refresh);
    refresh();
}

void RaidFilmPublicationCard::refresh()
{
    present(model_.publication().filmPublishedURL(), true, film_.publication().isConfigured(), film_.isExporting(), false);
}

} // namespace corvel
