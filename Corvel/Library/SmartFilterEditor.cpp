/*
 * Edits a copy of a smart filter and shows at each change how many activities it matches. Controls
 * write to draft_ and then call draftChanged(), which refreshes the count and the save button;
 * changes that alter which controls a rule needs also call rebuildRules(). The handlers of a
 * rule's controls find it by identifier, because positions and addresses change as rules come and
 * go. The result leaves through saveRequested() and cancelRequested(): the dialog neither stores
 * the filter nor closes itself.
 */
#include "Corvel/Library/SmartFilterEditor.h"

#include <QComboBox>

#include <algorithm>
#include <QDoubleValidator>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Corvel/Library/LibraryModel.h"
#include "Corvel/Library/SmartFilterEditing.h"
#include "Corvel/Library/TypedName.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace {

// Two points below the label's font but never under 6: 9 gives 7, and 7 gives 6 instead of 5.
QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(std::max(6.0, font.pointSizeF() - 2));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Style::secondaryColor(palette));
    label->setPalette(palette);
    return label;
}

} // namespace

SmartFilterEditor::SmartFilterEditor(LibraryModel& listVM, SmartFilter filter, QWidget* parent)
    : QDialog(parent), listVM_(listVM), draft_(std::move(filter))
{
    setObjectName(QStringLiteral("smartFilterEditor"));
    setWindowTitle(QStringLiteral("Filtre intelligent"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(560);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Filtre intelligent"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() + 4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);

    name_ = new QLineEdit(QString::fromStdString(draft_.name), this);
    name_->setObjectName(QStringLiteral("smartFilterName"));
    name_->setAccessibleName(QStringLiteral("Nom du filtre"));
    name_->setPlaceholderText(QStringLiteral("Nom du filtre"));
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The draft takes the text as typed, spaces included; only the save button looks at the
        // trimmed name.
        draft_.name = text.toStdString();
        draftChanged();
    });
    column->addWidget(name_);

    auto* matchRow = new QHBoxLayout;
    matchRow->setSpacing(6);
    matchRow->addWidget(new QLabel(QStringLiteral("Correspond à"), this));
    matchAll_ = new QComboBox(this);
    matchAll_->setObjectName(QStringLiteral("smartFilterMatchAll"));
    matchAll_->setAccessibleName(QStringLiteral("Correspond à"));
    matchAll_->addItem(QStringLiteral("toutes"), true);
    matchAll_->addItem(QStringLiteral("au moins une"), false);
    // Set before the connection, since the signal would call draftChanged(), and count_ and save_
    // do not exist yet.
    matchAll_->setCurrentIndex(draft_.matchAll ? 0 : 1);
    connect(matchAll_, &QComboBox::currentIndexChanged, this, [this](int index) {
        draft_.matchAll = index == 0;
        draftChanged();
    });
    matchRow->addWidget(matchAll_);
    matchRow->addWidget(new QLabel(QStringLiteral("des règles suivantes :"), this));
    matchRow->addStretch(1);
    column->addLayout(matchRow);

    auto* rulesHolder = new QWidget(this);
    rules_ = new QVBoxLayout(rulesHolder);
    rules_->setContentsMargins(0, 0, 0, 0);
    rules_->setSpacing(8);
    column->addWidget(rulesHolder);

    auto* add = new QPushButton(QStringLiteral("Ajouter une règle"), this);
    add->setObjectName(QStringLiteral("smartFilterAddRule"));
    add->setFlat(true);
    connect(add, &QPushButton::clicked, this, [this] {
        SmartFilterEditing::addRule(draft_);
        rebuildRules();
        draftChanged();
    });
    column->addWidget(add, 0, Qt::AlignLeft);

    failure_ = new QLabel(this);
    failure_->setObjectName(QStringLiteral("smartFilterFailure"));
    failure_->setWordWrap(true);
    QPalette failurePalette = failure_->palette();
    failurePalette.setColor(QPalette::WindowText, QColor(0xC6, 0x28, 0x28));
    failure_->setPalette(failurePalette);
    failure_->hide();
    column->addWidget(failure_);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    count_ = caption(QString(), this);
    count_->setObjectName(QStringLiteral("smartFilterCount"));
    footer->addWidget(count_);
    footer->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    cancel->setObjectName(QStringLiteral("smartFilterCancel"));
    connect(cancel, &QPushButton::clicked, this, [this] { emit cancelRequested(); });
    footer->addWidget(cancel);
    save_ = new QPushButton(QStringLiteral("Enregistrer"), this);
    save_->setObjectName(QStringLiteral("smartFilterSave"));
    // Enter in the name field presses this button; while it is disabled for a blank name, Enter
    // does nothing.
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, [this] { emit saveRequested(draft_); });
    footer->addWidget(save_);
    column->addLayout(footer);

    // These two calls need rules_, count_ and save_, so they come once all controls exist.
    rebuildRules();
    draftChanged();
}

// QDialog sends Escape and the window's close button here. The base class is not called, so the
// dialog stays open until its owner closes it in answer to the signal.
void SmartFilterEditor::reject() { emit cancelRequested(); }

// An empty text hides the line, so the owner clears an earlier failure by passing one.
void SmartFilterEditor::setFailure(const QString& text)
{
    failure_->setText(text);
    failure_->setVisible(!text.isEmpty());
}

// To be called after each change of draft_. It counts over all loaded activities every time, on
// each key typed too.
void SmartFilterEditor::draftChanged()
{
    const int n = SmartFilterEditing::matchCount(draft_, listVM_);
    count_->setText(QString::number(n) + QStringLiteral(" activité(s) correspondante(s)"));
    save_->setEnabled(!trimmedSpacesAndTabs(name_->text()).isEmpty());
}

// Replaces all rows by new ones made from draft_. Needed when rules are added or removed, or when
// a new field or operator changes the controls of a row. Edits of a value skip it, or the control
// being typed in would be replaced and lose the focus.
void SmartFilterEditor::rebuildRules()
{
    while (QLayoutItem* item = rules_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Possibly the sender of the signal being handled: deleted later,
            // and out of the sheet at once.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() hands the layout item over, and deleting it does not delete its widget.
        delete item;
    }
    if (draft_.rules.empty()) {
        auto* none = caption(QStringLiteral("Aucune règle : le filtre inclut toutes les activités."), this);
        none->setObjectName(QStringLiteral("smartFilterNoRule"));
        rules_->addWidget(none);
        return;
    }
    for (std::size_t i = 0; i < draft_.rules.size(); ++i)
        rules_->addWidget(makeRuleRow(i));
}

QWidget* SmartFilterEditor::makeRuleRow(std::size_t index)
{
    // For use while the row is being built. The handlers below must not capture it, since adding
    // or removing a rule can move the others in draft_.rules.
    const SmartFilterRule& rule = draft_.rules[index];
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("smartFilterRule"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* field = new QComboBox(row);
    field->setObjectName(QStringLiteral("ruleField"));
    field->setAccessibleName(QStringLiteral("Champ"));
    field->setFixedWidth(150);
    for (SmartFilterField f : allCases<SmartFilterField>())
        field->addItem(SmartFilterEditing::fieldLabel(f), static_cast<int>(f));
    // The enum's value serves as the position in the box, which requires allCases() to list the
    // fields in numeric order from 0. The handler below turns the chosen position back into a
    // field through the same list.
    field->setCurrentIndex(static_cast<int>(rule.field));
    const Uuid ruleId = rule.id;
    // Null once the rule has been removed, and the handlers then do nothing. The pointer is for
    // immediate use, not for keeping.
    const auto find = [this, ruleId]() -> SmartFilterRule* {
        for (SmartFilterRule& r : draft_.rules)
            if (r.id == ruleId)
                return &r;
        return nullptr;
    };
    // activated comes from the user's choice, not from setCurrentIndex(). It also comes when the
    // same field is picked again, and the rule then returns to the defaults of that field.
    connect(field, &QComboBox::activated, this, [this, find](int chosen) {
        if (SmartFilterRule* r = find()) {
            SmartFilterEditing::setField(*r, allCases<SmartFilterField>()[static_cast<std::size_t>(chosen)], listVM_);
            rebuildRules();
            draftChanged();
        }
    });
    layout->addWidget(field);

    auto* op = new QComboBox(row);
    op->setObjectName(QStringLiteral("ruleOperator"));
    op->setAccessibleName(QStringLiteral("Opérateur"));
    op->setFixedWidth(140);
    const auto ops = SmartFilterEditing::allowedOperators(rule.field);
    // The list depends on the field, so a position in it is not the operator's value; the value
    // travels as item data. For a date, "between" is entry 3, after "after", "before" and "is
    // equal".
    for (SmartFilterOperator o : ops) {
        op->addItem(SmartFilterEditing::operatorLabel(o, rule.field), static_cast<int>(o));
        if (o == rule.op)
            op->setCurrentIndex(op->count() - 1);
    }
    connect(op, &QComboBox::activated, this, [this, find, op](int chosen) {
        if (SmartFilterRule* r = find()) {
            r->op = static_cast<SmartFilterOperator>(op->itemData(chosen).toInt());
            // Switching to or from "between" adds or removes the second number.
            rebuildRules();
            draftChanged();
        }
    });
    layout->addWidget(op);

    // Null for raid and published, where the operator alone makes the rule.
    if (QWidget* value = makeValueControl(index))
        layout->addWidget(value);
    layout->addStretch(1);

    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("ruleRemove"));
    remove->setAccessibleName(QStringLiteral("Supprimer la règle"));
    remove->setText(QStringLiteral("−"));
    remove->setAutoRaise(true);
    // Captures the identifier by value: the rule is gone after removeRule(), while the button
    // lives on until control returns to the event loop.
    connect(remove, &QToolButton::clicked, this, [this, ruleId] {
        SmartFilterEditing::removeRule(draft_, ruleId);
        rebuildRules();
        draftChanged();
    });
    layout->addWidget(remove);
    return row;
}

QWidget* SmartFilterEditor::makeValueControl(std::size_t index)
{
    // A copy that fills the controls; the handlers look the rule up again to write.
    const SmartFilterRule rule = draft_.rules[index];
    const Uuid ruleId = rule.id;
    const auto find = [this, ruleId]() -> SmartFilterRule* {
        for (SmartFilterRule& r : draft_.rules)
            if (r.id == ruleId)
                return &r;
        return nullptr;
    };
    const auto picker = [&](int width) {
        auto* box = new QComboBox(this);
        box->setObjectName(QStringLiteral("ruleValue"));
        box->setAccessibleName(QStringLiteral("Valeur"));
        box->setFixedWidth(width);
        connect(box, &QComboBox::activated, this, [this, find, box](int chosen) {
            if (SmartFilterRule* r = find()) {
                r->stringValue = box->itemData(chosen).toString().toStdString();
                draftChanged();
            }
        });
        return box;
    };
    const auto textField = [&](const QString& placeholder, int width) {
        auto* edit = new QLineEdit(QString::fromStdString(rule.stringValue), this);
        edit->setObjectName(QStringLiteral("ruleValue"));
        edit->setAccessibleName(placeholder);
        edit->setPlaceholderText(placeholder);
        edit->setFixedWidth(width);
        connect(edit, &QLineEdit::textChanged, this, [this, find](const QString& text) {
            if (SmartFilterRule* r = find()) {
                r->stringValue = text.toStdString();
                draftChanged();
            }
        });
        return edit;
    };
    const auto select = [&](QComboBox* box) {
        // A value that is not on offer, such as a source the snapshot no longer lists, gives -1:
        // the box shows nothing and the rule keeps its value until the user picks one.
        const int at = box->findData(QString::fromStdString(rule.stringValue));
        box->setCurrentIndex(at);
        return box;
    };

    switch (rule.field) {
    case SmartFilterField::activityType: {
        QComboBox* box = picker(160);
        for (ActivityType t : allCases<ActivityType>())
            box->addItem(QString::fromUtf8(displayName(t).data(), static_cast<qsizetype>(displayName(t).size())),
                         QString::fromUtf8(rawValue(t).data(), static_cast<qsizetype>(rawValue(t).size())));
        return select(box);
    }
    case SmartFilterField::source: {
        QComboBox* box = picker(160);
        for (const auto& [source, n] : listVM_.snapshot().sources())
            box->addItem(QString::fromStdString(source.displayName()), QString::fromStdString(source.id()));
        return select(box);
    }
    case SmartFilterField::tag: {
        const auto tags = listVM_.snapshot().tags();
        // With no tags to choose from, the tag is typed instead, so the rule can still be written.
        if (tags.empty())
            return textField(QStringLiteral("tag"), 160);
        QComboBox* box = picker(160);
        for (const auto& [tag, n] : tags)
            box->addItem(QString::fromStdString(tag), QString::fromStdString(tag));
        return select(box);
    }
    case SmartFilterField::text: return textField(QStringLiteral("texte"), 180);
    case SmartFilterField::raid:
    case SmartFilterField::published: return nullptr;
    // Date and the six measured fields go on to the number fields.
    default: break;
    }

    // One or two numbers in the user's locale, kept as typed.
    auto* numbers = new QWidget(this);
    auto* layout = new QHBoxLayout(numbers);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    const QLocale locale;
    // Builds one field and binds it to number1 or number2 through the member pointer. Up to 12
    // significant digits are shown: 2.5 reads "2,5" in a French locale.
    const auto numberField = [&](double value, double SmartFilterRule::*member, const char* name) {
        auto* edit = new QLineEdit(locale.toString(value, 'g', 12), numbers);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setAccessibleName(QStringLiteral("Nombre"));
        edit->setFixedWidth(70);
        // textEdited comes from the user's edits only. The text is read with the default locale,
        // as it was written, so "2,5" comes back as 2.5 in French; "abc" leaves both the rule and
        // the count alone.
        connect(edit, &QLineEdit::textEdited, this, [this, find, member](const QString& text) {
            bool ok = false;
            const double read = QLocale().toDouble(text, &ok);
            // Text that is not a number keeps the previous value.
            if (SmartFilterRule* r = find(); r && ok) {
                r->*member = read;
                draftChanged();
            }
        });
        return edit;
    };
    layout->addWidget(numberField(rule.number1, &SmartFilterRule::number1, "ruleNumber1"));
    // number2 stays in the rule while another operator hides it, and shows again when "between" is
    // chosen back.
    if (rule.op == SmartFilterOperator::between) {
        layout->addWidget(new QLabel(QStringLiteral("et"), numbers));
        layout->addWidget(numberField(rule.number2, &SmartFilterRule::number2, "ruleNumber2"));
    }
    // A date has no unit, so its caption is empty.
    layout->addWidget(caption(SmartFilterEditing::unit(rule.field), numbers));
    return numbers;
}

} // namespace corvel
