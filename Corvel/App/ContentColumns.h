#pragma once
// The library's columns in their splitter: sidebar, list and detail side by
// side while the window holds the three at their least widths. A narrower
// window (a laptop at scale 2: 683 logical pixels) drops the sidebar, and
// the sidebar the user opens there takes the list's place until a place in it
// is chosen, so that no column ever lies under another. The user's choice to
// hide or show the sidebar holds at every width. Main thread.

#include <QObject>

class QSplitter;
class QToolButton;
class QWidget;

namespace corvel {

class ContentColumns final : public QObject {
    Q_OBJECT

public:
    /// `split` holds `sidebar`, `list` and `detail` in that order; all outlive this.
    ContentColumns(QSplitter& split, QWidget& sidebar, QWidget& list, QWidget& detail);

    /// The toolbar's button that shows and hides the sidebar (Ctrl+Alt+S).
    QToolButton* makeToggle(QWidget* parent);
    bool sidebarShown() const;
    /// The user's choice.
    void setSidebarShown(bool shown);
    /// A place chosen in the sidebar: where the sidebar took the list's place, the list comes back.
    void placeChosen();
    /// Only the detail, for a full-window map; false brings back the columns as they were.
    void setDetailOnly(bool only);

signals:
    void sidebarShownChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Choice { automatic, shown, hidden };
    /// Whether the splitter holds the three columns at their least widths.
    bool roomForAll() const;
    void apply();

    QSplitter& split_;
    QWidget& sidebar_;
    QWidget& list_;
    QWidget& detail_;
    QToolButton* toggle_ = nullptr;
    Choice choice_ = Choice::automatic;
    bool detailOnly_ = false;
};

} // namespace corvel
