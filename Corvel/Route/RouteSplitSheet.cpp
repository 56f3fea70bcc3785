/*
 * Lets the user pick a cut point on a slider and runs the split through the route's commands
 * model. A slider move goes to `refresh`, which rewrites the distance line. A click on the split
 * button starts a coroutine that outlives the click handler; it accepts the sheet on success and
 * leaves it open, with the button enabled again, on failure.
 */
#include "Corvel/Route/RouteSplitSheet.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteCommandsModel.h"
#include "CorvelCore/Platform/Numbers.h"

namespace corvel {

RouteSplitSheet::RouteSplitSheet(RouteDetailModel& model, QWidget* parent)
    : QDialog(parent), model_(model), slider_(new QSlider(Qt::Horizontal, this)), where_(new QLabel(this)),
      split_(new QPushButton(QStringLiteral("Scinder"), this))
{
    setWindowTitle(QStringLiteral("Scinder le parcours"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("<b>Scinder le parcours</b>"), this));
    const auto n = static_cast<int>(model_.points().size());
    slider_->setObjectName(QStringLiteral("splitPoint"));
    slider_->setAccessibleName(QStringLiteral("Point de coupure"));
    // A cut keeps at least one step on each side.
    slider_->setRange(1, std::max(1, n - 2));
    // With 11 points the range is 1 to 9 and the slider starts at 5. With 2 points everything
    // clamps to 1, and the button stays disabled because there is no inner point to cut at.
    slider_->setValue(std::max(1, (n - 1) / 2));
    layout->addWidget(slider_);
    layout->addWidget(where_);
    auto* box = new QDialogButtonBox(this);
    split_->setObjectName(QStringLiteral("Scinder"));
    box->addButton(split_, QDialogButtonBox::AcceptRole);
    box->addButton(QStringLiteral("Annuler"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("Annuler"));
    layout->addWidget(box);
    split_->setEnabled(n >= 3);
    connect(slider_, &QSlider::valueChanged, this, &RouteSplitSheet::refresh);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(split_, &QPushButton::clicked, this, [this] {
        split_->setEnabled(false);
        QPointer<RouteSplitSheet> self(this);
        // Sheet, model and index are parameters rather than captures: a coroutine keeps its
        // parameters in its own frame, while the lambda object is gone after the first suspension.
        [](QPointer<RouteSplitSheet> sheet, RouteDetailModel* m, std::int64_t index) -> QCoro::Task<> {
            const bool done = co_await m->commandsModel().split(index);
            // The sheet deletes itself on close, so it may be gone once the split answers.
            if (!sheet)
                co_return;
            if (done)
                sheet->accept();
            else
                sheet->split_->setEnabled(true);
        }(self, &model_, slider_->value());
    });
    refresh();
}

void RouteSplitSheet::refresh()
{
    const auto& d = model_.dists();
    const auto i = static_cast<std::size_t>(slider_->value());
    // The distances are in metres; an index past their end, as on an empty route, reads as 0 km.
    const double km = i < d.size() ? d[i] / 1000.0 : 0.0;
    const double total = d.empty() ? 0.0 : d.back() / 1000.0;
    where_->setText(QStringLiteral("Coupure à %1 km sur %2 km")
                        .arg(QString::fromStdString(Numbers::formatFixed(km, 1)),
                             QString::fromStdString(Numbers::formatFixed(total, 1))));
}

} // namespace corvel
