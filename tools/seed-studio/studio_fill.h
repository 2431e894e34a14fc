#pragma once

// Writes a studio plan into a database, every record through Repo, so the
// data obey the same rules as data entered in the program (numbers, balances,
// snapshots).

#include "studio_plan.h"

#include <QString>

#include <functional>

class Repo;

// Progress messages: one line per finished phase.
using SeedProgress = std::function<void(const QString&)>;

// `root` is the application root: documents are registered under root/documents.
void fill_studio(Repo& repo, const StudioPlan& plan, const QString& root, const SeedProgress& progress = {});

// The cleaning rule of generated file names: runs of \ / : * ? " < > | become
// one underscore, runs of white space one blank, the ends are trimmed, the
// result is cut to 80 characters, and an empty result reads "document".
QString seed_file_name_part(const QString& value);
