#pragma once
// French answers shared by several layers, kept here so that a lower layer need not include a higher one
// to give the same text.

#include <string_view>

namespace qv {

// The neutral answer of a failed database step, and of a failure no other message describes.
inline constexpr std::string_view kStorageFailureMessage = "Impossible d’effectuer cette opération. Réessayez.";
// The answer of every write refused while an update installation is being prepared.
inline constexpr std::string_view kWritesPausedMessage =
    "Mise à jour en préparation. Les écritures sont temporairement suspendues.";

// The answers of a database failure whose cause a retry cannot mend. Each begins with its own head, which
// tells it from every other answer; « {} » is the file (or, read-only, the folder) it concerns.
inline constexpr std::string_view kDiskFullMessage =
    "Espace disque insuffisant : rien n’a été enregistré. Les données déjà enregistrées sont conservées ; "
    "libérez de l’espace sur le disque, puis recommencez.";
inline constexpr std::string_view kReadOnlyHead = "Dossier de données en lecture seule : ";
// The same for a folder the user chose (an export's, a backup's destination).
inline constexpr std::string_view kChosenReadOnlyHead = "Dossier en lecture seule : ";
inline constexpr std::string_view kReadOnlyTail =
    " ne peut pas être modifié, rien n’a été enregistré. Les données déjà enregistrées sont conservées ; rendez ce "
    "dossier accessible en écriture, puis recommencez.";
inline constexpr std::string_view kDamagedHead = "Fichier de données endommagé : ";
inline constexpr std::string_view kDamagedTail =
    " ne peut pas être utilisé. Il est conservé tel quel ; restaurez une sauvegarde ou transmettez ce fichier à "
    "l’assistance.";
inline constexpr std::string_view kUnreadableHead = "Fichier de données inaccessible : ";
inline constexpr std::string_view kUnreadableTail =
    " n’a pas pu être lu ou écrit (erreur du disque ou accès refusé). Il est conservé tel quel ; vérifiez le disque "
    "et les droits d’accès, puis recommencez.";
// A save that reached the file although the disk answered an error while it was written (a failed flush):
// it is there, but the disk may be failing.
inline constexpr std::string_view kKeptDespiteDiskMessage =
    "Enregistrement effectué, mais le disque a signalé une erreur pendant l’écriture. Sauvegardez vos données dès "
    "que possible et faites vérifier ce disque.";
// The event that carries it to the page, {"message": …, "title": …} (disk_notice.hpp).
inline constexpr std::string_view kDiskWarningEvent = "storage-warning";
// A plain database of ours where a profile's encrypted one should be (a copy put back by hand, say).
inline constexpr std::string_view kPlainProfileHead = "Base non chiffrée : ";
inline constexpr std::string_view kPlainProfileTail =
    " est une base de Quentrovia Studio enregistrée en clair, à la place de la base chiffrée de ce profil. Elle est "
    "laissée telle quelle ; déplacez-la ou renommez-la, puis relancez Quentrovia Studio.";
// Said after the encrypted-storage text when it concerns a profile's database file, which it names.
inline constexpr std::string_view kConcernedFileHead = " Fichier concerné : ";
// A database written by a newer build than this one, refused untouched.
inline constexpr std::string_view kNewerDatabaseMessage =
    "Cette base nécessite une version plus récente de Quentrovia Studio.";
// A migration of the database to this build's schema that failed: the file is left as it was, beside the backup
// written just before the attempt, which « {} » names.
inline constexpr std::string_view kMigrationFailedHead = "Mise à jour des données impossible : ";
inline constexpr std::string_view kMigrationFailedBody =
    "la base n’a pas pu être convertie pour cette version de Quentrovia Studio. Elle est conservée telle qu’elle "
    "était, et une sauvegarde en a été faite avant la tentative : ";
inline constexpr std::string_view kMigrationFailedTail =
    ". Réinstallez la version précédente de Quentrovia Studio, puis transmettez le journal de l’application à "
    "l’assistance.";
// A database file that another application wrote, found where one of ours should be.
inline constexpr std::string_view kForeignHead = "Fichier étranger à Quentrovia Studio : ";
inline constexpr std::string_view kForeignTail =
    " appartient à une autre application. Il est laissé tel quel ; déplacez-le ou renommez-le, puis relancez "
    "Quentrovia Studio.";

}  // namespace qv
