#pragma once
// The card of the activity screen that shows the activity's published film:
// "Film publié" with three actions, make and publish it again, open it, copy
// its link, and the address as a link under them. Shown while the stored
// address parses as a web address.

#include "Corvel/Shell/WebPublishedCard.h"

namespace corvel {

class ActivityDetailModel;
class FilmController;

class ActivityFilmPublishedRow final : public WebPublishedCard {
    Q_OBJECT

public:
    ActivityFilmPublishedRow(FilmController& controller, ActivityDetailModel& model, QWidget* parent = nullptr);

    QToolButton* recreateButton() const noexcept { return republishButton(); }

private:
    void refresh();

    FilmController& controller_;
    ActivityDetailModel& model_;
};

} // namespace corvel
