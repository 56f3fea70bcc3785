/*
 * Turns a caught exception into a French sentence for the user and the exception's own what() for
 * the console. describeFailure rethrows the stored exception and lets the catch clauses sort it by
 * type; the parse, archive, file storage and drive errors then go to a `describe` overload that
 * picks the sentence by error kind. The two synced folder texts are also callable on their own,
 * with only the folder's name.
 */
#include "Corvel/Services/FailureText.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <sqlite3.h>

#include "CorvelCore/Import/AppleHealthImporter.h"
#include "CorvelCore/Import/ArchiveError.h"
#include "CorvelCore/Import/FITParseError.h"
#include "CorvelCore/Import/GPXParseError.h"
#include "CorvelCore/Import/GPXWriter.h"
#include "CorvelCore/Import/ImportError.h"
#include "CorvelCore/Import/TCXParseError.h"
#include "CorvelCore/Import/XmlErrorText.h"
#include "CorvelCore/Store/DriveContainer.h"
#include "CorvelCore/Store/FileStorageService.h"
#include "CorvelCore/Store/StoreError.h"
#include "CorvelCore/Track/RecordEncodingError.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel {

namespace {

// The core's errors carry no text of their own; these are the sentences the
// user reads for the ones that reach the screens.
std::string describe(const GPXParseError& e)
{
    // There is no `default`, so a compiler that checks enum switches can point out a newly added
    // kind. The return after the switch covers a value that matches no case, and the other
    // overloads follow the same pattern.
    switch (e.kind()) {
    // The XML parser's detail goes through frenchXmlError before it is put in the sentence. The
    // full stop is added here, so the translated text should not end with one.
    case GPXParseErrorKind::xmlError: return "Le fichier GPX est mal formé : " + frenchXmlError(e.detail()) + ".";
    case GPXParseErrorKind::malformedCoordinates: return "Le fichier GPX contient un point aux coordonnées illisibles.";
    case GPXParseErrorKind::noTracks: return "Le fichier GPX ne contient aucune trace ni aucun itinéraire.";
    case GPXParseErrorKind::unknownEncoding:
        return "Le fichier GPX est écrit dans un encodage que Corvel ne sait pas lire (« " + e.detail() + " »).";
    }
    return "Le fichier GPX ne peut pas être lu.";
}

std::string describe(const TCXParseError& e)
{
    switch (e.kind()) {
    case TCXParseErrorKind::xmlError: return "Le fichier TCX est mal formé : " + frenchXmlError(e.detail()) + ".";
    case TCXParseErrorKind::noTracks: return "Le fichier TCX ne contient aucun point de trace.";
    case TCXParseErrorKind::noPositions: return "Les points de trace du fichier TCX n'ont aucune position GPS.";
    case TCXParseErrorKind::unknownEncoding:
        return "Le fichier TCX est écrit dans un encodage que Corvel ne sait pas lire (« " + e.detail() + " »).";
    }
    return "Le fichier TCX ne peut pas être lu.";
}

// What a FIT file holds instead of an activity, by its file type.
std::string fitFileKind(std::uint8_t type)
{
    // The returned words land inside the parentheses of the notAnActivity sentence, so each is a
    // noun phrase without capital or full stop.
    switch (type) {
    case 1: return "description de l'appareil";
    case 2: return "réglages de l'appareil";
    case 3: return "réglages d'un sport";
    case 5: return "séance d'entraînement";
    case 7: return "programme d'entraînement";
    case 9: return "pesées";
    case 10: return "totaux";
    case 11: return "objectifs";
    case 14: return "tension artérielle";
    // Types 15 and 32 share one wording; the user is not told which of the two the file has.
    case 15:
    case 32: return "suivi de l'activité quotidienne";
    case 20: return "résumé d'activités";
    case 28: return "suivi quotidien";
    case 34: return "segment";
    case 35: return "liste de segments";
    case 40: return "configuration d'écrans";
    // An unlisted type is shown by its number: type 4 reads "fichier de type 4". std::to_string
    // takes the uint8_t as an integer, so it prints digits and not a character.
    default: return "fichier de type " + std::to_string(type);
    }
}

std::string describe(const FITParseError& e)
{
    switch (e.kind()) {
    case FITParseErrorKind::notAnActivity:
        // When the error carries no file type, 0 stands in for it; no case matches 0, so the user
        // reads "fichier de type 0".
        return "Ce fichier FIT ne contient pas d'activité (" + fitFileKind(e.fileType().value_or(0)) + ").";
    case FITParseErrorKind::headerTooShort: return "Le fichier FIT est trop court pour être lu.";
    case FITParseErrorKind::invalidSignature: return "Ce fichier n’est pas un fichier FIT.";
    case FITParseErrorKind::truncated: return "Le fichier FIT est tronqué.";
    // Both kinds mean the content cannot be decoded, and the user reads the same sentence; only
    // the console text, from what(), can tell them apart.
    case FITParseErrorKind::undefinedLocalMessageType:
    case FITParseErrorKind::unsupportedBaseType: return "Le fichier FIT est endommagé.";
    }
    return "Le fichier FIT ne peut pas être lu.";
}

std::string describe(const ArchiveError& e)
{
    switch (e.kind()) {
    case ArchiveErrorKind::notAZipFile: return "Ce fichier n’est pas une archive zip.";
    case ArchiveErrorKind::unsupportedCompression: return "L’archive utilise une compression non prise en charge.";
    case ArchiveErrorKind::corrupted:
    case ArchiveErrorKind::inflateFailed: return "L’archive est endommagée.";
    case ArchiveErrorKind::expansionLimitExceeded:
        return "L’archive se décompresse en bien plus de données qu’un export Strava n’en contient : l’import est arrêté.";
    case ArchiveErrorKind::insufficientSpace:
        return "Il n’y a pas assez d’espace libre pour décompresser l’export Strava.";
    // Here and in the gzip case the detail is inserted as it comes, followed by a full stop, so
    // whoever throws the error must supply a fragment that reads well in a French sentence.
    case ArchiveErrorKind::incompleteDirectory:
        return "L’archive ne peut pas être lue en entier : " + e.detail() + ".";
    case ArchiveErrorKind::damagedMember:
        return "Le fichier compressé (gzip) est endommagé : " + e.detail()
             + ". Rien n’en est lu ; reprenez le fichier d’origine.";
    }
    return "L’archive ne peut pas être lue.";
}

std::string describe(const FileStorageError& e)
{
    switch (e.kind()) {
    case FileStorageErrorKind::sourceNotFound: return "Le fichier à importer est introuvable.";
    case FileStorageErrorKind::fileNotFound: return "Le fichier de la trace est introuvable dans le dossier synchronisé.";
    case FileStorageErrorKind::collisionUnresolvable:
        return "Le dossier synchronisé contient déjà trop de fichiers de ce nom.";
    // For the disk, link and read-only cases the detail is the name shown as the place concerned.
    // These sentences also say that nothing was lost and what to do before trying again, so a
    // change to the storage code that breaks that promise must change them too.
    case FileStorageErrorKind::diskFull:
        return "Le disque est plein : le fichier n’a pas pu être copié dans " + e.detail()
             + ". Rien n’a été perdu : la bibliothèque et vos fichiers sont intacts ; libérez de la place puis "
               "recommencez.";
    case FileStorageErrorKind::notOwned:
        return "Ce fichier a été rangé par un autre ordinateur qui partage le dossier synchronisé : Corvel ne le "
               "modifie pas.";
    case FileStorageErrorKind::throughLink:
        return "« " + e.detail()
             + " » est un lien symbolique qui mène hors du dossier synchronisé : Corvel n’écrit rien à travers lui. "
               "Rien n’a été copié ni perdu ; remplacez ce lien par un vrai dossier puis recommencez.";
    case FileStorageErrorKind::notWritable:
        return "Le dossier « " + e.detail()
             + " » est en lecture seule : le fichier n’a pas pu y être copié. Rien n’a été perdu : la bibliothèque "
               "et vos fichiers sont intacts ; rendez ce dossier modifiable puis recommencez.";
    }
    return "Le fichier ne peut pas être rangé dans le dossier synchronisé.";
}

std::string describe(const DriveError& e)
{
    switch (e.kind()) {
    case DriveErrorKind::invalidPath: return "Le chemin du fichier sort du dossier synchronisé.";
    // A missing folder gets the same sentence as syncedFolderAwayText gives to outside callers,
    // with the error's detail as the folder's name.
    case DriveErrorKind::away: return syncedFolderAwayText(e.detail());
    case DriveErrorKind::notSignedIn:
    case DriveErrorKind::notAvailable:
    case DriveErrorKind::timeout: return "Le dossier synchronisé n’est pas disponible.";
    }
    return "Le dossier synchronisé n’est pas disponible.";
}

} // namespace

// `folder` is quoted as given, with no check that it is really away; the caller decides when the
// sentence applies.
std::string syncedFolderAwayText(const std::string& folder)
{
    return "Le dossier synchronisé « " + folder
         + " » est absent (un partage ou un disque non branché ?) : les fichiers des activités y sont "
           "inaccessibles et Corvel n’y écrit rien. Rien n’a été perdu ; tout reprend dès qu’il est de retour.";
}

std::string syncedFolderFullText(const std::string& folder)
{
    return "Le disque du dossier synchronisé « " + folder
         + " » est plein : Corvel ne peut rien y enregistrer (fichiers des activités, réglages partagés). Rien n’a "
           "été perdu ; libérez de la place, tout reprend de lui-même.";
}

// `error` must hold an exception, since rethrowing a null exception_ptr is undefined behaviour.
// The first matching clause wins, so a new error type needs its clause above the std::exception
// one, or the user would read its raw what() text.
FailureText describeFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ImportError& e) {
        return {localizedDescription(e), e.what()};
    } catch (const AppleHealthImportError& e) {
        return {std::string(localizedDescription(e.kind())), e.what()};
    } catch (const GPXParseError& e) {
        return {describe(e), e.what()};
    } catch (const TCXParseError& e) {
        return {describe(e), e.what()};
    } catch (const FITParseError& e) {
        return {describe(e), e.what()};
    } catch (const ArchiveError& e) {
        return {describe(e), e.what()};
    } catch (const FileStorageError& e) {
        return {describe(e), e.what()};
    } catch (const DriveError& e) {
        return {describe(e), e.what()};
    } catch (const GPXWriteError& e) {
        return {"Le fichier GPX n’a pas pu être écrit : un texte n’est pas de l’UTF-8 valide.", e.what()};
    } catch (const StoreError& e) {
        // SQLite's extended result codes keep the primary code in the low 8 bits, so the mask
        // makes extended variants compare like the plain code. For example 266 & 0xff is 10, an
        // I/O error, which is not SQLITE_FULL and gets the general sentence below.
        if ((e.sqliteCode() & 0xff) == SQLITE_FULL)
            return {"Le disque de la bibliothèque est plein : rien n’a été enregistré et rien n’a été perdu ; libérez "
                    "de la place puis recommencez.",
                    e.what()};
        return {"La bibliothèque n’a pas pu être enregistrée.", e.what()};
    } catch (const TrackPointCodecError& e) {
        return {"La trace enregistrée est illisible.", e.what()};
    } catch (const RecordEncodingError& e) {
        return {"Une valeur invalide empêche l’enregistrement.", e.what()};
    } catch (const std::filesystem::filesystem_error& e) {
        // The number is compared with errno constants only under the generic category, because the
        // same number in another category may mean something else. The sentence names the parent
        // of path1: for /data/tracks/a.gpx it shows /data/tracks. Without a path1 there is no
        // folder to name, so the code's own message is used.
        const int code = e.code().value();
        if (e.code().category() == std::generic_category() && (code == EACCES || code == EPERM || code == EROFS)
            && !e.path1().empty())
            return {"Corvel n’a pas le droit d’écrire dans « " + e.path1().parent_path().string()
                        + " ». Rien n’a été perdu : la bibliothèque est intacte.",
                    e.what()};
        return {e.code().message(), e.what()};
    } catch (const std::exception& e) {
        // An exception with no sentence of its own gives its what() text for both fields, so the
        // user sees it untranslated.
        return {e.what(), e.what()};
    } catch (...) {
        // Reached by thrown values that do not derive from std::exception; they have no what() to
        // show.
        return {"Erreur inconnue.", "unknown error"};
    }
}

} // namespace corvel
