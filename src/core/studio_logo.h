#pragma once

#include <QString>

// The studio's logo lives in the data folder (data/media/branding), so that
// moving or deleting the file the user picked loses nothing and backups with
// media carry it.
QString studio_logo_dir();

// Copies the image at `source` into studio_logo_dir() and gives the copy's
// absolute path. The copy is named after its content, so picking the same
// picture again reuses it. A path already inside that folder is given back
// unchanged, and an empty path gives the empty text. Fails with a KelvoError
// when `source` is not a readable image or cannot be copied.
QString keep_studio_logo(const QString& source);

// Removes the files of studio_logo_dir() other than `keep` (logos picked
// before and replaced since). Failures are ignored.
void prune_studio_logos(const QString& keep);
