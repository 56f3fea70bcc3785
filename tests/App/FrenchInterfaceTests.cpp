// Qt's own texts and the date pickers speak French whatever the system's
// language: the suite starts from an English default locale and no Qt
// catalogue, as on an English desktop, then sets the application up.
#include <QApplication>
#include <QCalendarWidget>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "Corvel/App/Startup.h"

namespace corvel {
namespace {

TEST(FrenchInterface, QtDialogsAndDatePickersReadFrenchOnAnEnglishSystem)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    describeApplication();

    EXPECT_EQ(QLocale().language(), QLocale::French);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Supprimer ?"), QStringLiteral("Supprimer l'activité ?"),
                    QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No | QMessageBox::Close);
    const struct {
        QMessageBox::StandardButton button;
        const char* text;
    } buttons[] = {{QMessageBox::Cancel, "&Annuler"}, {QMessageBox::Yes, "&Oui"}, {QMessageBox::No, "&Non"},
                   {QMessageBox::Close, "&Fermer"}};
    for (const auto& b : buttons)
        EXPECT_EQ(box.button(b.button)->text().remove(u'&'), QString::fromUtf8(b.text).remove(u'&'))
            << b.text;

    // A date picker in the long format of the locale, and its calendar.
    QDateEdit picker(QDate(2024, 8, 21));
    picker.setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    EXPECT_TRUE(picker.text().contains(QStringLiteral("août"))) << picker.text().toStdString();
    QCalendarWidget calendar;
    EXPECT_EQ(calendar.locale().language(), QLocale::French);
    EXPECT_EQ(calendar.locale().monthName(2), QStringLiteral("février"));

    // The file dialogs' "Type" column.
    const QFileIconProvider kinds;
    EXPECT_EQ(kinds.type(QFileInfo(QDir::tempPath())), QStringLiteral("Dossier"));
}

} // namespace
} // namespace corvel
