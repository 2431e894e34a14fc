#pragma once

#include <QMap>
#include <QString>

// The data directories map: root, data, db, docs, media, backups (absolute paths).
using DataPaths = QMap<QString, QString>;

inline constexpr const char* DB_FILE_NAME = "app.sqlite";

// The application root: the directory of the executable, links resolved.
QString get_app_root();

// Makes data/, data/db, data/docs, data/media (with voice_actors) and
// data/backups under the root and gives the map.
DataPaths ensure_dirs();

// Tests run the code under a temporary root; the shipped program never calls it.
void set_app_root_for_tests(const QString& root);
