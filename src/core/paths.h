#pragma once

#include <QMap>
#include <QString>

// The data directories map: root, data, db, docs, media, backups (absolute paths).
using DataPaths = QMap<QString, QString>;

inline constexpr const char* DB_FILE_NAME = "app.sqlite";

// The program's name: the window title, the studio title until one is set,
// the author of the PDFs.
inline const QString APP_TITLE = QStringLiteral("Kelvo Studio Manager");

// The application root, where data/, documents/ and Projects/ live: the
// directory of the executable (links resolved) for a program built and run
// from its build folder; the per-user data folder
// (~/.local/share/kelvo-studio-manager) for an installed program, whose
// folder is not the user's to write. Which of the two is fixed when the
// program is built (CMake option KELVO_USER_DATA_DIR).
QString get_app_root();

// The program's own files (assets/icons): beside the executable, or
// <prefix>/share/kelvo-studio-manager for an installed program.
QString get_program_files_dir();

// Makes data/, data/db, data/docs, data/media (with voice_actors) and
// data/backups under the root and gives the map.
DataPaths ensure_dirs();

// Tests run the code under a temporary root; the shipped program never calls it.
void set_app_root_for_tests(const QString& root);

// Writes all of `data` to the open file `fd`, again after an interruption;
// false on any failure (a full disk among them), errno telling which.
bool write_all(int fd, const char* data, qint64 size);

// Makes a rename, creation or removal in the folder `dir` durable; nothing
// when the folder cannot be opened.
void sync_folder(const QString& dir);

// Renames `from` to `to` unless something is at `to`: 0, or the errno of the
// failure (EEXIST when `to` is taken). File systems without an atomic way
// (some network shares) are looked at first, then renamed.
int rename_without_replacing(const QString& from, const QString& to);
