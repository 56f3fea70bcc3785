#pragma once
// The two cards of the raid screen's Informations section that show what is
// published: the raid's web site ("Publié sur le web", republished with its
// stored options) and its film ("Film publié", made and published again
// through the film options). Each shows while its stored address parses as
// an address; neither takes anything off the web.

#include <functional>

#include "Corvel/Shell/WebPublishedCard.h"

namespace corvel {

class FilmController;
class RaidScreenModel;
class RaidWebSite;

class RaidWebPublicationCard final : public WebPublishedCard {
    Q_OBJECT
public:
    RaidWebPublicationCard(RaidWebSite& site, RaidScreenModel& model, QWidget* parent = nullptr);

private:
    void refresh();

    RaidWebSite& site_;
    RaidScreenModel& model_;
};

class RaidFilmPublicationCard final : public WebPublishedCard {
    Q_OBJECT
public:
    /// `openOptions` shows the film options sheet, publication chosen by then.
    RaidFilmPublicationCard(FilmController& film, RaidScreenModel& model, std::function<void()> openOptions,
                            QWidget* parent = nullptr);

private:
    void refresh();

    FilmController& film_;
    RaidScreenModel& model_;
};

} // namespace corvel
