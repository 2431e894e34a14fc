#pragma once

// ZIP archives through libzip: writing one entry file by file, and reading
// one entry by entry into new files with each entry's size and checksum
// checked. Entries may be encrypted with AES-256 (WinZip AES, libzip's own):
// such an entry is checked by its authentication code, which libzip tests
// when the entry has been read to its end (an AE-2 entry carries no CRC).
// What goes into an archive and which entries may come out of one is the
// backup service's business; failures are KelvoErrors with the user's
// message.

#include <QByteArray>
#include <QList>
#include <QString>

#include <ctime>
#include <functional>

struct zip;
struct zip_source;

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
    // that name), deflated; encrypted with AES-256 when `password` is not empty.
    void add_file(const QString& file_path, const QString& entry_name, const QString& password = {});
    // `bytes` under `entry_name`, deflated and never encrypted.
    void add_bytes(const QByteArray& bytes, const QString& entry_name);
    void close();

private:
    // Adds `source` (taken over) under `entry_name`, deflated; its index.
    quint64 add_source(zip_source* source, const QString& entry_name);

    QString path_;
    zip* archive_ = nullptr;
    std::function<void(double)> progress_;
    QList<QByteArray> buffers_; // what add_bytes gave, kept until close()
};

// One entry of an archive as its headers declare it.
struct ZipEntry {
    quint64 index = 0;
    QString name;            // as stored
    bool is_symlink = false; // a Unix symbolic link
    bool declared = false;   // size and checksum are known
    quint64 size = 0;
    quint32 crc = 0;
    bool encrypted = false;  // any encryption at all
    bool aes = false;        // WinZip AES: carries an authentication code
    // Whether `crc` is the checksum of the content. An AES entry may carry
    // none (AE-2): its authentication code stands for it.
    bool crc_known = false;
    bool has_mtime = false;
    time_t mtime = 0;
};

// An archive opened for reading, its structure checked.
class ZipReader {
public:
    // Strict also compares every local header with the central directory
    // (reads a little of every entry); Light reads the central directory alone.
    enum class Check { Strict, Light };
    // `password` opens the encrypted entries (none: they cannot be read).
    explicit ZipReader(const QString& path, const QString& password = {}, Check check = Check::Strict);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    qint64 count() const;
    ZipEntry entry(quint64 index) const;
    // The index of the entry named `name`, or -1.
    qint64 find(const QString& name) const;

    // The whole entry in memory, when it declares at most `limit` bytes;
    // its size and checksum are checked as extract does.
    QByteArray read(const ZipEntry& entry, const QString& shown_name, quint64 limit) const;
    // Reads the entry to its end and checks it as extract does, keeping nothing.
    void check(const ZipEntry& entry, const QString& shown_name,
               const std::function<void(quint64 bytes)>& on_bytes = {}) const;

    // Writes the entry into the new file `target` (which must not exist; its
    // folder must): at most the declared size is taken, and the entry must
    // end there with the declared checksum, or the file is refused as
    // damaged, under `shown_name`. Every write and the closing of the file
    // are checked; `on_bytes` hears of each piece written.
    void extract(const ZipEntry& entry, const QString& target, const QString& shown_name,
                 const std::function<void(quint64 bytes)>& on_bytes = {}) const;

private:
    // Reads the entry, giving every piece to `sink` (which throws to stop),
    // and checks its size and checksum at the end; an AES entry's
    // authentication code too.
    void stream(const ZipEntry& entry, const QString& shown_name,
                const std::function<void(const char* data, quint64 size)>& sink) const;
    // Reads an AES entry's stored (decrypted, still compressed) data to its
    // end, where libzip compares the authentication code.
    void authenticate(const ZipEntry& entry, const QString& shown_name) const;

    QString path_;
    zip* archive_ = nullptr;
};

// The refusal of an entry whose size or checksum is not what it declares.
QString damaged_entry_text(const QString& name);
// An encrypted entry opened with a wrong password, or with none.
QString wrong_password_text();
QString password_needed_text();
