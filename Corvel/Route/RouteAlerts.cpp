/*
 * Turns the state of the route's models into window-modal dialogs and sends the user's answers
 * back to those models. Change signals from the commands, calendar and stages models all lead to
 * follow(), which opens a dialog when its flag is set and its pointer is null; the add and
 * recalculate dialogs have no flag here and open when called. Openers connect the outcome first,
 * then hand the dialog to show(), which returns at once, so results arrive through signals.
 * Closing a dialog that a flag opened reports back to the model holding that flag.
 */
#include "Corvel/Route/RouteAlerts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteCalendarModel.h"
#include "Corvel/Route/RouteCommandsModel.h"
#include "Corvel/Route/RouteSplitSheet.h"
#include "Corvel/Route/RouteStagesModel.h"

namespace corvel {

namespace {

/// A window-modal alert: a bold title, a message, and the buttons in order.
QMessageBox* alert(QWidget* parent, const QString& title, const QString& message)
{
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(title);
    // The title is escaped because this label is rich text: a "<" or "&" in it would otherwise be
    // read as markup.
    box->setText(QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped()));
    box->setTextFormat(Qt::RichText);
    box->setInformativeText(message);
    box->setIcon(QMessageBox::NoIcon);
    // A long message reads better on a wider alert than Qt's default.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 400px; }"));
    // The box is destroyed after it closes, which turns the QPointer kept for it to null, and that
    // is what lets follow() open the same alert again later.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    return box;
}

/// An alert with text fields: title, message, one field per (placeholder, text).
QDialog* fieldAlert(QWidget* parent, const QString& title, const QString& message,
                    const std::vector<std::pair<QString, QString>>& fields, std::vector<QLineEdit*>& edits)
{
    // The line edits come back through `edits` in the order of `fields`, so edits[0] belongs to
    // the first pair. The dialog owns them, and the pointers hold only as long as it lives.
    // Buttons are added afterwards with addButton().
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumWidth(360);
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped()), dialog);
    layout->addWidget(heading);
    // An empty message, as the rename dialog passes, gets no label, so no blank row stands between
    // heading and fields.
    if (!message.isEmpty()) {
        auto* text = new QLabel(message, dialog);
        text->setWordWrap(true);
        layout->addWidget(text);
    }
    for (const auto& [placeholder, value] : fields) {
        auto* edit = new QLineEdit(value, dialog);
        edit->setPlaceholderText(placeholder);
        // The field has no label beside it, so a screen reader needs the placeholder as its name.
        edit->setAccessibleName(placeholder);
        edit->setObjectName(placeholder);
        layout->addWidget(edit);
        edits.push_back(edit);
    }
    return dialog;
}

// Creates the button box on the first call and reuses it on the next ones, so `box` must start as
// null. The box goes to the end of the layout, hence the fields have to be there already. Its
// role, not the order of calls, decides where a button sits, as the platform's style arranges
// them.
QPushButton* addButton(QDialog* dialog, QDialogButtonBox*& box, const QString& text, QDialogButtonBox::ButtonRole role)
{
    if (!box) {
        box = new QDialogButtonBox(dialog);
        dialog->layout()->addWidget(box);
    }
    auto* button = box->addButton(text, role);
    button->setObjectName(text);
    return button;
}

} // namespace

// Being a child of `host`, this object is destroyed with it, while `model` is only referenced and
// must outlive it. No flag is read here: one that is already set waits for the next change signal.
RouteAlerts::RouteAlerts(RouteDetailModel& model, QWidget& host) : QObject(&host), model_(model), host_(host)
{
    connect(&model_.commandsModel(), &RouteCommandsModel::alertsChanged, this, &RouteAlerts::follow);
    connect(&model_.calendarModel(), &RouteCalendarModel::calendarChanged, this, &RouteAlerts::follow);
    connect(&model_.stagesModel(), &RouteStagesModel::renameChanged, this, &RouteAlerts::follow);
}

// open() does not block, so code after a call to show() runs while the dialog is still up.
// `current_` holds the dialog opened last; if one pass of follow() opens two, it is the second.
void RouteAlerts::show(QDialog* dialog)
{
    current_ = dialog;
    dialog->open();
}

// Runs on any change of the three models, so it must be harmless to repeat: the null check on each
// pointer keeps a signal that arrives while an alert is up from opening a second copy. It only
// opens dialogs; a flag going down closes nothing here.
void RouteAlerts::follow()
{
    if (model_.stagesModel().renamingStageId() && !rename_)
        openRename();
    if (model_.commandsModel().showEditableRouteDialog() && !lock_)
        openLockDialog();
    if (model_.commandsModel().showReverseConfirm() && !reverse_)
        openReverseConfirm();
    if (model_.commandsModel().showSplitConfirm() && !splitConfirm_)
        openSplitConfirm();
    if (model_.commandsModel().showSplitSheet() && !splitSheet_)
        openSplitSheet();
    if (model_.calendarModel().calendarError() && !calendar_)
        openCalendarError();
}

void RouteAlerts::openAddStageDialog()
{
    std::vector<QLineEdit*> edits;
    auto* dialog = fieldAlert(&host_, QStringLiteral("Ajouter une étape"),
                              QStringLiteral("Coupe la dernière étape à la distance indiquée, ou plus tôt si le D+ max est atteint."),
                              {{QStringLiteral("Distance (km)"), QString::fromStdString(model_.stagesModel().addKmRaw())},
                               {QStringLiteral("D+ max (m, optionnel)"), QString::fromStdString(model_.stagesModel().addGainRaw())}},
                              edits);
    // What is typed is a setting at once, also when the alert is then cancelled.
    const auto store = [this, edits] { model_.stagesModel().setAddFields(edits[0]->text().toStdString(), edits[1]->text().toStdString()); };
    // textEdited fires for the user's typing, not for text set by code. Each keystroke stores both
    // fields together, and `store` holds its own copy of `edits` because the local vector is gone
    // by then.
    for (auto* e : edits)
        connect(e, &QLineEdit::textEdited, this, store);
    QDialogButtonBox* box = nullptr;
    auto* add = addButton(dialog, box, QStringLiteral("Ajouter"), QDialogButtonBox::AcceptRole);
    auto* cancel = addButton(dialog, box, QStringLiteral("Annuler"), QDialogButtonBox::RejectRole);
    // The cut takes no arguments, since the typed values reached the model through setAddFields()
    // beforehand. The dialog is closed before the stages change.
    connect(add, &QPushButton::clicked, dialog, [this, dialog] {
        dialog->accept();
        model_.stagesModel().cutLastStage();
    });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    show(dialog);
}

void RouteAlerts::openRecalcDialog()
{
    std::vector<QLineEdit*> edits;
    auto* dialog = fieldAlert(&host_, QStringLiteral("Recalculer les étapes"),
                              QStringLiteral("Remplace toutes les étapes du parcours : il est redécoupé en étapes ne "
                                             "dépassant pas la distance et/ou le D+ indiqués."),
                              {{QStringLiteral("Distance max (km)"), QString::fromStdString(model_.stagesModel().recalcKmRaw())},
                               {QStringLiteral("D+ max (m, optionnel)"), QString::fromStdString(model_.stagesModel().recalcGainRaw())}},
                              edits);
    // Indexes 0 and 1 follow the order of the pairs above, distance then climb; reordering those
    // pairs would swap the two settings.
    const auto store = [this, edits] {
        model_.stagesModel().setRecalcFields(edits[0]->text().toStdString(), edits[1]->text().toStdString());
    };
    for (auto* e : edits)
        connect(e, &QLineEdit::textEdited, this, store);
    QDialogButtonBox* box = nullptr;
    // A button box emits neither accepted nor rejected for a destructive button, so its own
    // clicked signal has to close the dialog and start the work.
    auto* recalc = addButton(dialog, box, QStringLiteral("Recalculer"), QDialogButtonBox::DestructiveRole);
    auto* cancel = addButton(dialog, box, QStringLiteral("Annuler"), QDialogButtonBox::RejectRole);
    connect(recalc, &QPushButton::clicked, dialog, [this, dialog] {
        dialog->accept();
        model_.stagesModel().recalculateStages();
    });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    show(dialog);
}

// Needs a stage id in renamingStageId(), which follow() has checked.
void RouteAlerts::openRename()
{
    std::vector<QLineEdit*> edits;
    QString name;
    // Looks up the present name to prefill the field. If no stage has that id, the field starts
    // empty.
    for (const auto& s : model_.stagesModel().stages())
        if (s.id == *model_.stagesModel().renamingStageId())
            name = QString::fromStdString(s.name);
    auto* dialog = fieldAlert(&host_, QStringLiteral("Renommer l'étape"), QString(), {{QStringLiteral("Nom"), name}}, edits);
    QDialogButtonBox* box = nullptr;
    auto* rename = addButton(dialog, box, QStringLiteral("Renommer"), QDialogButtonBox::AcceptRole);
    auto* cancel = addButton(dialog, box, QStringLiteral("Annuler"), QDialogButtonBox::RejectRole);
    QLineEdit* field = edits[0];
    // The order matters: accept() emits finished, which runs cancelRename() below, so the new name
    // has to be applied while the renaming is still under way.
    connect(rename, &QPushButton::clicked, dialog, [this, dialog, field] {
        model_.stagesModel().applyStageRename(field->text());
        dialog->accept();
    });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Closing the alert by any means ends the renaming.
    connect(dialog, &QDialog::finished, &model_.stagesModel(), &RouteStagesModel::cancelRename);
    // Set before the dialog opens, so that a renameChanged from then on finds the renaming already
    // served.
    rename_ = dialog;
    show(dialog);
}

void RouteAlerts::openLockDialog()
{
    // Read once on opening and captured below, so the texts and the action agree even if the route
    // changes meanwhile: an alert that offers to lock always sets editable to false, and the other
    // one sets it to true.
    const bool editable = model_.route().isEditableRoute;
    auto* box = alert(&host_,
                      editable ? QStringLiteral("Verrouiller le tracé ?") : QStringLiteral("Rendre le tracé modifiable ?"),
                      editable ? QStringLiteral("Le re-routage entre points de passage sera désactivé : le tracé restera "
                                                "fidèle (recommandé pour un GR importé). Les arrêts et POI restent éditables.")
                               : QStringLiteral("Tu pourras re-router l'itinéraire entre les points de passage. ⚠️ Sur un "
                                                "tracé précis (GR importé), le re-routage peut le dégrader — à n'activer "
                                                "que pour un parcours dessiné."));
    auto* confirm = box->addButton(editable ? QStringLiteral("Verrouiller") : QStringLiteral("Rendre modifiable"),
                                   QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("lockConfirm"));
    box->addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("Annuler"));
    // Either button lowers the flag, but only the confirming one changes the route.
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm, editable](QAbstractButton* button) {
        model_.commandsModel().setShowEditableRouteDialog(false);
        if (button == confirm)
            model_.setRouteEditable(!editable);
    });
    // Lowers the flag again for any way of closing, so a dismissal that comes without a button
    // click does not leave it set and bring the alert back at the next signal.
    connect(box, &QDialog::finished, &model_, [this] { model_.commandsModel().setShowEditableRouteDialog(false); });
    lock_ = box;
    show(box);
}

void RouteAlerts::openReverseConfirm()
{
    auto* box = alert(&host_, QStringLiteral("Inverser le sens du parcours"),
                      QString::fromStdString(RouteMath::reverseMessage(model_.stagesModel().stages().size())));
    auto* reverse = box->addButton(QStringLiteral("Inverser"), QMessageBox::DestructiveRole);
    reverse->setObjectName(QStringLiteral("Inverser"));
    box->addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("Annuler"));
    // Listening to finished rather than to the button gives the model an answer however the box
    // closes: true for "Inverser", false for "Annuler" or a dismissal. The box can still be asked
    // here, as its deletion is deferred until control returns to the event loop.
    connect(box, &QMessageBox::finished, this, [this, box, reverse] {
        model_.commandsModel().confirmReverse(box->clickedButton() == reverse);
    });
    reverse_ = box;
    show(box);
}

void RouteAlerts::openSplitConfirm()
{
    auto* box = alert(&host_, QStringLiteral("Scinder le parcours"),
                      QString::fromStdString(RouteMath::splitMessage(model_.stagesModel().stages().size())));
    auto* proceed = box->addButton(QStringLiteral("Continuer"), QMessageBox::DestructiveRole);
    proceed->setObjectName(QStringLiteral("Continuer"));
    box->addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("Annuler"));
    // As with the reverse, any ending other than "Continuer" is reported as a refusal, so the
    // model is not left waiting.
    connect(box, &QMessageBox::finished, this, [this, box, proceed] {
        model_.commandsModel().confirmSplit(box->clickedButton() == proceed);
    });
    splitConfirm_ = box;
    show(box);
}

void RouteAlerts::openSplitSheet()
{
    // The sheet works on the model itself, so there is no result to pass on here; its end,
    // accepted or not, is simply reported to the commands model.
    auto* sheet = new RouteSplitSheet(model_, &host_);
    connect(sheet, &QDialog::finished, &model_.commandsModel(), &RouteCommandsModel::closeSplitSheet);
    splitSheet_ = sheet;
    show(sheet);
}

// Needs an error to be present, as it is dereferenced without a check; follow() sees to that.
void RouteAlerts::openCalendarError()
{
    auto* box = alert(&host_, QStringLiteral("Calendrier"), *model_.calendarModel().calendarError());
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole)->setObjectName(QStringLiteral("OK"));
    // Clearing the error emits calendarChanged and so runs follow() once more, which finds no
    // error and opens nothing.
    connect(box, &QDialog::finished, &model_.calendarModel(), &RouteCalendarModel::clearCalendarError);
    calendar_ = box;
    show(box);
}

} // namespace corvel
