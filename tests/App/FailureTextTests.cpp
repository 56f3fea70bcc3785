/*
 * Checks the French text that `describeFailure` gives for errors of the file readers, the GPX
 * writer, archives, the synchronised folder and the file system. A single table pairs each error
 * with its whole expected sentence, and one loop passes it through the function. The loop also
 * checks the second half of the result, the representation meant for the console, which must exist
 * and differ from the sentence shown to the user. No hub, store or file is needed, because the
 * errors are built directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "Corvel/Services/FailureText.h"
#include "CorvelCore/Import/ArchiveError.h"
#include "CorvelCore/Import/FITParseError.h"
#include "CorvelCore/Import/GPXParseError.h"
#include "CorvelCore/Import/GPXWriter.h"
#include "CorvelCore/Import/TCXParseError.h"
#include "CorvelCore/Store/FileStorageService.h"

using namespace corvel;

// To cover another error, add a row to the table; the loop needs no change. A changed wording in
// the application has to be changed here too.
TEST(FailureText, ReaderAndStorageErrorsReachTheUserInFrench)
{
    const struct { std::exception_ptr error; const char* description; } cases[] = {
        {std::make_exception_ptr(GPXParseError(GPXParseErrorKind::noTracks)),
         "Le fichier GPX ne contient aucune trace ni aucun itinéraire."},
        {std::make_exception_ptr(GPXParseError(GPXParseErrorKind::xmlError, "mismatched tag at line 2, column 11")),
         "Le fichier GPX est mal formé : balise fermante qui ne correspond pas à la balise ouverte (ligne 2, colonne 11)."},
        {std::make_exception_ptr(TCXParseError(TCXParseErrorKind::xmlError, "syntax error at line 1, column 1")),
         "Le fichier TCX est mal formé : erreur de syntaxe (ligne 1, colonne 1)."},
        // The readers' own reasons, in English or already in French.
        {std::make_exception_ptr(GPXParseError(GPXParseErrorKind::xmlError, "elements nested too deeply at line 40, column 3")),
         "Le fichier GPX est mal formé : éléments imbriqués trop profondément (ligne 40, colonne 3)."},
        {std::make_exception_ptr(GPXParseError(GPXParseErrorKind::xmlError, "une balise dépasse 16 Mio (ligne 1, colonne 2)")),
         "Le fichier GPX est mal formé : une balise dépasse 16 Mio (ligne 1, colonne 2)."},
        {std::make_exception_ptr(TCXParseError(TCXParseErrorKind::noTracks)), "Le fichier TCX ne contient aucun point de trace."},
        {std::make_exception_ptr(GPXParseError(GPXParseErrorKind::unknownEncoding, "x-mac-klingon")),
         "Le fichier GPX est écrit dans un encodage que Corvel ne sait pas lire (« x-mac-klingon »)."},
        {std::make_exception_ptr(TCXParseError(TCXParseErrorKind::unknownEncoding, "EBCDIC-US")),
         "Le fichier TCX est écrit dans un encodage que Corvel ne sait pas lire (« EBCDIC-US »)."},
        {std::make_exception_ptr(FITParseError(FITParseErrorKind::truncated)), "Le fichier FIT est tronqué."},
        {std::make_exception_ptr(FITParseError::notAnActivity(2)),
         "Ce fichier FIT ne contient pas d'activité (réglages de l'appareil)."},
        {std::make_exception_ptr(FITParseError::notAnActivity(9)), "Ce fichier FIT ne contient pas d'activité (pesées)."},
        {std::make_exception_ptr(FITParseError::notAnActivity(200)),
         "Ce fichier FIT ne contient pas d'activité (fichier de type 200)."},
        {std::make_exception_ptr(GPXWriteError(GPXWriteErrorKind::encodingFailed)),
         "Le fichier GPX n’a pas pu être écrit : un texte n’est pas de l’UTF-8 valide."},
        {std::make_exception_ptr(ArchiveError(ArchiveErrorKind::notAZipFile)), "Ce fichier n’est pas une archive zip."},
        {std::make_exception_ptr(
             ArchiveError(ArchiveErrorKind::damagedMember, "sa somme de contrôle (CRC-32) ne correspond pas à son contenu")),
         "Le fichier compressé (gzip) est endommagé : sa somme de contrôle (CRC-32) ne correspond pas à son contenu. "
         "Rien n’en est lu ; reprenez le fichier d’origine."},
        {std::make_exception_ptr(FileStorageError(FileStorageErrorKind::collisionUnresolvable)),
         "Le dossier synchronisé contient déjà trop de fichiers de ce nom."},
        {std::make_exception_ptr(FileStorageError(FileStorageErrorKind::notWritable, "/home/a/Drive/Documents/2024")),
         "Le dossier « /home/a/Drive/Documents/2024 » est en lecture seule : le fichier n’a pas pu y être copié. "
         "Rien n’a été perdu : la bibliothèque et vos fichiers sont intacts ; rendez ce dossier modifiable puis "
         "recommencez."},
        {std::make_exception_ptr(DriveError(DriveErrorKind::away, "/mnt/partage/Documents")),
         "Le dossier synchronisé « /mnt/partage/Documents » est absent (un partage ou un disque non branché ?) : les "
         "fichiers des activités y sont inaccessibles et Corvel n’y écrit rien. Rien n’a été perdu ; tout reprend dès "
         "qu’il est de retour."},
        {std::make_exception_ptr(std::filesystem::filesystem_error(
             "rename", "/home/a/Drive/Documents/2024/x.gpx", std::make_error_code(std::errc::permission_denied))),
         "Corvel n’a pas le droit d’écrire dans « /home/a/Drive/Documents/2024 ». Rien n’a été perdu : la "
         "bibliothèque est intacte."},
    };
    for (const auto& c : cases) {
        // Both checks read the same result, so text and representation come from one call.
        const FailureText text = describeFailure(c.error);
        // Compared character by character, so quotation marks, typographic apostrophes and
        // punctuation count as well as the words.
        EXPECT_EQ(text.description, c.description);
        // The console keeps the error's own representation.
        EXPECT_NE(text.representation, text.description);
        // Needed besides the check above, since an empty representation would also differ from the
        // description.
        EXPECT_FALSE(text.representation.empty());
    }
}
