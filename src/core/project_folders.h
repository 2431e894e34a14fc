#pragma once

// Project working folders: Projects / year / month / client / title (stamp)
// under the application root.

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

namespace project_folders {

// Text fit for a file or folder name: a run of characters that names may not
// hold becomes one "_", a run of white space one blank, the ends trimmed, at
// most 80 characters; "document" when nothing is left. The one rule for
// project folders, documents and contract files.
QString sanitize_filename_part(const QString& value);

// Month number -> directory name ("01 Січень" .. "12 Грудень").
extern const QMap<int, QString> MONTHS_UA;

// One cleaned level of a folder path; `fallback` when nothing is left.
QString _safe_name(const QString& text, const QString& fallback);

// The "Projects" directory under the application root, made when missing
// (KelvoError when it cannot be made).
QString project_root_dir();

struct ProjectFolderPathArgs {
    QString project_title;
    QString company_name;
    QString created_date; // "yyyy-MM-dd"; anything else means the current month
    std::optional<QDateTime> stamp; // default: now, local time
};
// The path of a new project folder; only "Projects" is made.
QString build_project_folder_path(const ProjectFolderPathArgs& args);

struct EnsureProjectFolderArgs {
    QString project_title;
    QString company_name;
    QString created_date;
    QString existing_path;
};
// `existing_path` when it names something that exists; otherwise a new
// folder, made with its parents (KelvoError when it cannot be made).
QString ensure_project_folder(const EnsureProjectFolderArgs& args);

// Removes a project's folder with everything in it, unless it is a directory
// the whole studio lives in: a file-system root, the application root, the
// projects root or one of their parents, or no directory at all. What resists
// removal stays. True when the folder was taken on.
bool remove_project_folder(const QString& path);

// Opens the folder in the desktop's file manager; false when it does not exist
// or the desktop refuses.
bool open_folder(const QString& path);

} // namespace project_folders
