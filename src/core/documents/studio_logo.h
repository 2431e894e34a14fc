#pragma once

#include <QString>
#include <QtGlobal>

// The studio's logo lives in the data folder (data/media/branding), so that
// moving or deleting the file the user picked loses nothing and backups with
// media carry it.
QString studio_logo_dir();

// A logo is a small picture: its file at most this big, and it decodes to at
// most this many pixels.
inline constexpr qint64 STUDIO_LOGO_MAX_BYTES = 10 * 1024 * 1024;
inline constexpr qint64 STUDIO_LOGO_MAX_PIXELS = 40'000'000;

// Why the file at `path` cannot be the studio's logo (not a readable image,
// a file or a picture too big), in the user's words; empty when it can. Only
// the file's size and the image's header are read.
QString studio_logo_refusal(const QString& path);

// Copies the image at `source` into studio_logo_dir() and gives the copy's
// absolute path. The copy is named after its content, so picking the same
// picture again reuses it. A path already inside that folder is given back
// unchanged, and a blank path gives the empty text; any other path is taken
// exactly as given (a name may end in a blank). Fails with a KelvoError
// (studio_logo_refusal's text among them) when `source` may not be the logo
// or cannot be copied; then nothing is written.
QString keep_studio_logo(const QString& source);

// Removes the files of studio_logo_dir() other than `keep` (logos picked
// before and replaced since). Failures are ignored.
void prune_studio_logos(const QString& keep);
