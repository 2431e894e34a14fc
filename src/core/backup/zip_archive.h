#pragma once

// ZIP archives through libzip: writing one entry file by file, and reading
// one entry by entry into new files with each entry's size and checksum
// checked. What goes into an archive and which entries may come out of one
// is the backup service's business; failures are KelvoErrors with the
// user's message.

#include <QString>

#include <ctime>
#include <functional>

struct zip;

// An archive being written at `path` (created, or truncated). The files are
// read and deflated when close() runs; an archive never closed is discarded
// and leaves nothing at `path`.
class ZipWriter {
public:
    // `progress`, when set, is called with 0..1 while close() writes.
    explicit ZipWriter(const QString& path, std::function<void(double fraction)> progress = {});
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // The file of the disk under `entry_name` (UTF-8, replacing an entry of
    // that name), deflated.
    void add_file(const QString& file_path, const QString& entry_name);
    void close();

private:
    QString path_;
    zip* archive_ = nullptr;
    std::function<void(double)> progress_;
};

// One entry of an archive as its headers declare it.
struct ZipEntry {
    quint64 index = 0;
    QString name;            // as stored
    bool is_symlink = false; // a Unix symbolic link
    bool declared = false;   // size and checksum are known
    quint64 size = 0;
    quint32 crc = 0;
    bool has_mtime = false;
    time_t mtime = 0;
};

// An archive opened for reading, its structure checked.
class ZipReader {
public:
    explicit ZipReader(const QString& path);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    qint64 count() const;
    ZipEntry entry(quint64 index) const;

    // Writes the entry into the new file `target` (which must not exist; its
    // folder must): at most the declared size is taken, and the entry must
    // end there with the declared checksum, or the file is refused as
    // damaged, under `shown_name`. Every write and the closing of the file
    // are checked; `on_bytes` hears of each piece written.
    void extract(const ZipEntry& entry, const QString& target, const QString& shown_name,
                 const std::function<void(quint64 bytes)>& on_bytes = {}) const;

private:
    QString path_;
    zip* archive_ = nullptr;
};

// The refusal of an entry whose size or checksum is not what it declares.
QString damaged_entry_text(const QString& name);
