#pragma once

#include <QString>

#include <functional>

// The second destination of the archives: a folder on a USB disk, a network
// share or a synced folder that receives a copy of each finished, verified
// archive.

// Copies `archive` into `folder` under its own name and gives the copy's path.
//
// The copy is written as ".<name>.part" (never ending ".zip", so nothing takes
// it for an archive), flushed to the disk, read back and checked against the
// original (size and CRC-32 of the whole file), and only then renamed to the
// archive's name. A file of that name already there is never replaced: an
// identical one counts as the copy done, a different one is an error.
//
// Throws KelvoError with a Ukrainian message naming the folder when the folder
// is missing (it is never made: an unplugged disk must not turn into a folder
// on the system disk), cannot be written, is full, already holds a different
// file of that name, or vanishes during the copy, and when the copy read back
// differs from the original. On every failure the partial copy is removed and
// every other file in the folder is left as it was.
QString copy_archive_to(const QString& archive, const QString& folder);

// Removes the partial copies (".kelvo_*backup_<stamp>.zip.part", plain files
// only) that a killed run left in `folder`. A missing folder is no error.
void remove_unfinished_copies(const QString& folder);

// Tests only: called before each piece of a copy is written, with the number
// of bytes written so far. A non-zero result fails that write with it as the
// system's error number (ENOSPC: a full disk). Null: none.
void set_copy_write_hook_for_tests(std::function<int(qint64 written)> hook);
