#pragma once
// An item screen's cover: the picture cut to fill the width, with its menu
// ("Changer la photo…", "Retirer la photo"), or, without one (or with data
// that are not an image), the invitation to add one. The screen gives the
// picture's bytes and takes what the user asks; the picture is chosen through
// an open panel.

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class QToolButton;

namespace corvel {

class OpenPanel;

class CoverPictureView : public QWidget {
    Q_OBJECT
public:
    /// How a screen's cover differs from another's.
    struct Look {
        QString addName;
        QString menuName;
        /// The invitation's text.
        QString addText = QStringLiteral("Ajouter une photo de couverture");
        /// The invitation's type made smaller by these points (0: the screen's).
        qreal addFontShrink = 0;
        /// The menu's name for assistive tools, and the open panel's title.
        QString pickTitle = QStringLiteral("Photo de couverture");
        /// The image files the open panel offers.
        QString pickFilter = QStringLiteral("Images (*.jpg *.jpeg *.png *.heic *.webp *.tif *.tiff *.bmp *.gif)");
        /// The menu's disc, as wide as high (0: as its glyph asks, rounded by 14).
        int menuDiameter = 0;
        /// Without a picture; 0: the invitation with 24 points above and below.
        int emptyHeight = 0;
        /// The menu's distance from the top and trailing edges.
        int menuInset = 8;
        /// The opacity (0 to 255) of the dark disc under the menu's glyph.
        int menuShade = 115;
        /// The opacity of the grey that fills the frame without a picture.
        float emptyFill = 0.08f;
        qreal pictureRadius = 14;
    };

    CoverPictureView(const Look& look, QWidget* parent);

    /// Tests hand their own panel.
    void setOpenPanel(std::shared_ptr<OpenPanel> panel) { panel_ = std::move(panel); }
    QPushButton* addButton() const noexcept { return add_; }
    QToolButton* menuButton() const noexcept { return menu_; }
    bool showsImage() const noexcept { return !image_.isNull(); }
    /// Asks for an image file, and tells `chosen` when one was picked.
    void pickCover();

signals:
    void chosen(const QString& file);
    void removeRequested();

protected:
    /// The picture these bytes encode, or the invitation when they encode none.
    void showPicture(const std::optional<std::vector<std::uint8_t>>& bytes);
    void showPicture(const std::optional<QByteArray>& bytes);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showImage(QImage image);

    Look look_;
    std::shared_ptr<OpenPanel> panel_;
    QImage image_;
    QPushButton* add_;
    QToolButton* menu_;
};

} // namespace corvel
