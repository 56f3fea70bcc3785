#pragma once
// The activity screen's film: the sheet (templates bar, options, the four
// toggles and the layout editor) over the screen's film controller and its
// activity source, the dialog that names a template, and the progress shown
// while a film is made.

#include <QFrame>
#include <QInputDialog>
#include <QPointer>

#include <memory>

#include "Corvel/Film/FilmOptionsSheet.h"

class QCheckBox;
class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;

namespace corvel {

class ActivityDetailModel;
class ActivityFilmSource;
class FilmController;
class FilmTemplateChoice;
class VideoLayoutEditor;

/// The "MODÈLE" card: the template menu, "• modifié", save as, update, rename and delete.
class FilmTemplateBar final : public QFrame {
    Q_OBJECT

public:
    FilmTemplateBar(FilmTemplateChoice& choice, QWidget* parent = nullptr);
    void refresh();

    QToolButton* templateMenuButton() const noexcept { return menuButton_; }
    QMenu* templateMenu() const noexcept { return menu_; }
    QLabel* modifiedMark() const noexcept { return modified_; }
    QToolButton* saveAsButton() const noexcept { return saveAs_; }
    QToolButton* updateButton() const noexcept { return update_; }
    QToolButton* moreButton() const noexcept { return more_; }
    /// The name dialog while it is open.
    QInputDialog* nameDialog() const { return dialog_; }
    /// Opens the name dialog, for a new template or for the selected one's new name.
    void askName(bool savingNew);

private:
    void fillMenu();

    FilmTemplateChoice& choice_;
    QToolButton* menuButton_;
    QMenu* menu_;
    QLabel* modified_;
    QToolButton* saveAs_;
    QToolButton* update_;
    QToolButton* more_;
    QPointer<QInputDialog> dialog_;
};

class ActivityFilmSheet final : public FilmOptionsSheet {
    Q_OBJECT

public:
    /// Over a film controller made by `makeActivityFilm`.
    ActivityFilmSheet(FilmController& film, QWidget* parent = nullptr);

    FilmTemplateBar* templateBar() const noexcept { return bar_; }
    VideoLayoutEditor* layoutEditor() const noexcept { return editor_; }
    QCheckBox* profileToggle() const noexcept { return profile_; }
    QCheckBox* heartRateToggle() const noexcept { return heartRate_; }
    QCheckBox* introToggle() const noexcept { return intro_; }
    QCheckBox* outroToggle() const noexcept { return outro_; }

private:
    struct Parts {
        FilmTemplateBar* bar;
        QWidget* toggles;
        VideoLayoutEditor* editor;
        std::shared_ptr<ActivityFilmSheet*> self;
    };
    ActivityFilmSheet(FilmController& film, Parts parts, QWidget* parent);
    static Parts makeParts(ActivityFilmSource& source);
    static FilmOptionsContent contentFor(FilmController& film, const Parts& parts);
    void refreshAll();

    FilmController& film_;
    ActivityFilmSource& source_;
    FilmTemplateBar* bar_;
    VideoLayoutEditor* editor_;
    QCheckBox* profile_ = nullptr;
    QCheckBox* heartRate_ = nullptr;
    QCheckBox* intro_ = nullptr;
    QCheckBox* outro_ = nullptr;
};

/// "Génération de la vidéo… 42 %" with its bar, over the screen while a film is made.
class FilmProgressOverlay final : public QFrame {
    Q_OBJECT

public:
    FilmProgressOverlay(FilmController& film, QWidget* parent);
    QProgressBar* bar() const noexcept { return bar_; }
    QLabel* label() const noexcept { return label_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void place();

    FilmController& film_;
    QProgressBar* bar_;
    QLabel* label_;
};

/// The screen's film controller over the activity, its sheet whenever the
/// model asks for it, and its progress; the film's busy state and failures
/// reach the model.
FilmController& attachActivityFilm(QWidget& host, ActivityDetailModel& model);
/// The sheet open over the screen, if any.
ActivityFilmSheet* openFilmSheet(const QWidget& host);

} // namespace corvel
