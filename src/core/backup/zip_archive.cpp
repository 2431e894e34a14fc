/*
 * Writes ZIP archives and reads them back with each entry's content checked, turning libzip's
 * failures into KelvoErrors. The writer only queues sources; the work happens in close(), so the
 * files and buffers given to it must last until then. On the reading side, entry() collects what
 * the headers declare, and read(), check() and extract() pass that to stream(), which compares the
 * real data with it. They differ only in what their sinks do with the pieces. Those pieces arrive
 * before the final checks, so nothing counts as good until the call returns.
 */
#include "core/backup/zip_archive.h"

#include "core/errors.h"
#include "core/paths.h"

#include <zip.h>
#include <zlib.h>

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int DEFLATE_LEVEL = 6;
// Progress is reported in steps of about 1%.
constexpr double PROGRESS_PRECISION = 0.01;

QString zip_error_text(zip_t* archive) { return QString::fromUtf8(zip_strerror(archive)); }

// For a failed zip_open() there is no archive to ask, only a code. The text is copied into a
// QString before zip_error_fini() releases the error that may own it.
QString open_error_text(int error_code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, error_code);
    const QString why = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return why;
}

// libzip's progress callback; the state is the handler to call.
void zip_progress(zip_t*, double fraction, void* state)
{
    (*static_cast<const std::function<void(double)>*>(state))(fraction);
}

} // namespace

QString wrong_password_text() { return QStringLiteral("Неправильний пароль резервної копії."); }

QString password_needed_text()
{
    return QStringLiteral("Резервна копія зашифрована: для неї потрібен пароль.");
}

QString damaged_entry_text(const QString& name)
{
    return QStringLiteral("Запис «%1» у резервній копії пошкоджений: його розмір або контрольна сума "
                          "не збігаються із заявленими")
        .arg(name);
}

// ---------------------------------------------------------------- writing

ZipWriter::ZipWriter(const QString& path, std::function<void(double fraction)> progress)
    : path_(path), progress_(std::move(progress))
{
    int error_code = 0;
    const QByteArray native = QFile::encodeName(path);
    // With ZIP_TRUNCATE the entries of an archive already at `path` are ignored, so the new one
    // starts empty.
    archive_ = zip_open(native.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error_code);
    if (!archive_)
        throw KelvoError(cannot_write_file_text(path, open_error_text(error_code)));
    // libzip keeps the address of `progress_` and calls through it during close(). The member must
    // therefore stay in place, which holds because the writer cannot be copied or moved.
    if (progress_)
        zip_register_progress_callback_with_state(archive_, PROGRESS_PRECISION, &zip_progress, nullptr, &progress_);
}

// Runs before the members are destroyed, so `buffers_` and `progress_` still exist while libzip
// lets go of its sources. After close() the pointer is null and nothing is left to discard.
ZipWriter::~ZipWriter()
{
    if (archive_)
        zip_discard(archive_);
}

void ZipWriter::add_file(const QString& file_path, const QString& entry_name, const QString& password)
{
    const QByteArray native = QFile::encodeName(file_path);
    // Takes the whole file, from offset 0 to its end. Its content is not read yet, so the file
    // must stay in place and unchanged until close() is done.
    zip_source_t* source = zip_source_file(archive_, native.constData(), 0, -1);
    if (!source)
        throw KelvoError(with_detail(QStringLiteral("Не вдалося прочитати файл %1 для резервної копії.").arg(file_path),
                                     zip_error_text(archive_)));
    const zip_uint64_t index = add_source(source, entry_name);
    if (!password.isEmpty()) {
        // May be a local although encryption happens in close(): libzip keeps its own copy of the
        // password.
        const QByteArray secret = password.toUtf8();
        if (zip_file_set_encryption(archive_, index, ZIP_EM_AES_256, secret.constData()) < 0)
            throw KelvoError(with_detail(QStringLiteral("Не вдалося зашифрувати %1 у резервній копії.").arg(entry_name),
                                         zip_error_text(archive_)));
    }
}

void ZipWriter::add_bytes(const QByteArray& bytes, const QString& entry_name)
{
    // The source made below does not copy the bytes; its last argument, 0, also tells libzip not
    // to free them. The list holds a reference to the data until close(). Growing the list moves
    // the QByteArray objects but not the heap data they point to, so earlier sources remain valid.
    buffers_.append(bytes);
    const QByteArray& kept = buffers_.last();
    zip_source_t* source = zip_source_buffer(archive_, kept.constData(), static_cast<zip_uint64_t>(kept.size()), 0);
    if (!source)
        throw KelvoError(with_detail(QStringLiteral("Не вдалося додати %1 до резервної копії.").arg(entry_name),
                                     zip_error_text(archive_)));
    add_source(source, entry_name);
}

quint64 ZipWriter::add_source(zip_source_t* source, const QString& entry_name)
{
    const QByteArray name = entry_name.toUtf8();
    const zip_int64_t index = zip_file_add(archive_, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        // zip_file_add() takes over the source only when it succeeds; after a failure it still
        // belongs to this function and would leak. Later failures must not free it, since the
        // archive owns it by then.
        zip_source_free(source);
        throw KelvoError(with_detail(QStringLiteral("Не вдалося додати %1 до резервної копії.").arg(entry_name),
                                     zip_error_text(archive_)));
    }
    if (zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, DEFLATE_LEVEL) < 0)
        throw KelvoError(with_detail(QStringLiteral("Не вдалося стиснути %1 для резервної копії.").arg(entry_name),
                                     zip_error_text(archive_)));
    return static_cast<zip_uint64_t>(index);
}

void ZipWriter::close()
{
    // The files are read and compressed here; libzip writes under a
    // temporary name beside the archive and renames it at the end.
    if (zip_close(archive_) < 0) {
        // A failed zip_close() leaves the archive open, so its error text is fetched before the
        // discard frees it. Clearing the pointer then keeps the destructor from discarding it a
        // second time.
        const QString why = zip_error_text(archive_);
        zip_discard(archive_);
        archive_ = nullptr;
        throw KelvoError(cannot_write_file_text(path_, why));
    }
    // The handle is gone after a successful close, so the writer takes no more entries and close()
    // is not to be called again.
    archive_ = nullptr;
}

// ---------------------------------------------------------------- reading

ZipReader::ZipReader(const QString& path, const QString& password, Check check) : path_(path)
{
    int error_code = 0;
    const QByteArray native = QFile::encodeName(path);
    archive_ = zip_open(native.constData(), ZIP_RDONLY | (check == Check::Strict ? ZIP_CHECKCONS : 0), &error_code);
    if (!archive_)
        throw KelvoError(QStringLiteral("Не вдалося прочитати архів %1: %2").arg(path, open_error_text(error_code)));
    // The temporary UTF-8 bytes live only until the end of this statement, which is enough because
    // libzip copies the password.
    if (!password.isEmpty())
        zip_set_default_password(archive_, password.toUtf8().constData());
}

// Discarding suits a read-only archive: there are no changes to write. A constructor that throws
// never gets here, so the pointer is always set.
ZipReader::~ZipReader() { zip_discard(archive_); }

qint64 ZipReader::count() const { return zip_get_num_entries(archive_, 0); }

qint64 ZipReader::find(const QString& name) const
{
    return zip_name_locate(archive_, name.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
}

ZipEntry ZipReader::entry(quint64 index) const
{
    ZipEntry entry;
    entry.index = index;
    // The guess returns UTF-8: a name stored in the old DOS code page is converted, so the name
    // may differ from the raw bytes in the archive.
    const char* raw = zip_get_name(archive_, index, ZIP_FL_ENC_GUESS);
    if (!raw)
        throw KelvoError(QStringLiteral("Не вдалося прочитати архів %1: %2").arg(path_, zip_error_text(archive_)));
    entry.name = QString::fromUtf8(raw);

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // For entries made on Unix the upper 16 bits hold the file mode. Masking with 0170000 leaves
    // the file type: mode 0120777 gives 0120000, a symbolic link, while 0100644 gives 0100000, a
    // regular file. Other systems use these bits differently, hence the test of `opsys`.
    if (zip_file_get_external_attributes(archive_, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX)
        entry.is_symlink = ((attributes >> 16) & 0170000u) == 0120000u;

    zip_stat_t st;
    zip_stat_init(&st);
    // When this fails, or the size is missing, the entry stays undeclared with size 0: read()
    // refuses it and stream() accepts no byte of it.
    if (zip_stat_index(archive_, index, 0, &st) == 0) {
        entry.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        const bool aes = entry.encrypted
            && (st.encryption_method == ZIP_EM_AES_128 || st.encryption_method == ZIP_EM_AES_192
                || st.encryption_method == ZIP_EM_AES_256);
        entry.aes = aes;
        const bool has_crc = (st.valid & ZIP_STAT_CRC) != 0;
        // An AES entry without a CRC (AE-2) is checked by its authentication code.
        if ((st.valid & ZIP_STAT_SIZE) && (has_crc || aes)) {
            entry.declared = true;
            entry.size = st.size;
            entry.crc = has_crc ? st.crc : 0;
            // A zero CRC on an AES entry is taken as absent, so the content is not compared with
            // it. On an entry without AES zero is kept as a real checksum, as an empty file has.
            entry.crc_known = has_crc && !(aes && st.crc == 0);
            entry.has_mtime = (st.valid & ZIP_STAT_MTIME) != 0;
            entry.mtime = st.mtime;
        }
    }
    return entry;
}

namespace {

// Opens entry `index` with `flags`; a missing or wrong password is refused
// with its own message.
zip_file_t* open_entry(zip_t* archive, quint64 index, zip_flags_t flags, const QString& name)
{
    zip_file_t* entry = zip_fopen_index(archive, index, flags);
    if (!entry) {
        // The code is taken from the archive, because no entry handle exists when opening fails.
        // Both password cases are marked Refused, which sets them apart from a damaged or
        // unreadable archive.
        const int code = zip_error_code_zip(zip_get_error(archive));
        if (code == ZIP_ER_WRONGPASSWD)
            throw KelvoError(wrong_password_text(), ErrorKind::Refused);
        if (code == ZIP_ER_NOPASSWD)
            throw KelvoError(password_needed_text(), ErrorKind::Refused);
        throw KelvoError(QStringLiteral("Не вдалося прочитати запис «%1» з резервної копії: %2")
                             .arg(name, zip_error_text(archive)));
    }
    return entry;
}

} // namespace

void ZipReader::authenticate(const ZipEntry& planned, const QString& name) const
{
    // libzip compares the code when its decryption is asked for more after
    // the last byte, which its inflater, stopping at the end of the deflate
    // stream, never does: the stored data are read here to their end.
    zip_file_t* entry = open_entry(archive_, planned.index, ZIP_FL_COMPRESSED, name);
    // Closes the entry on every way out, including a throw. The error text below is copied before
    // that happens, since it belongs to the entry.
    struct Closer {
        zip_file_t* file;
        ~Closer() { zip_fclose(file); }
    } closer{entry};
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const zip_int64_t n = zip_fread(entry, buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
        if (n < 0) {
            const QString why = QString::fromUtf8(zip_error_strerror(zip_file_get_error(entry)));
            throw KelvoError(QStringLiteral("%1 (%2)").arg(damaged_entry_text(name), why));
        }
        if (n == 0)
            return;
    }
}

void ZipReader::stream(const ZipEntry& planned, const QString& name,
                       const std::function<void(const char* data, quint64 size)>& sink) const
{
    zip_file_t* entry = open_entry(archive_, planned.index, 0, name);
    struct Closer {
        zip_file_t* file;
        ~Closer() { zip_fclose(file); }
    } closer{entry};
    // The checksum is worked out here from what is read, so that an entry
    // is checked against its header whatever the reader does. An AES entry
    // without one is checked by libzip: its authentication code is compared
    // once the entry has been read to its end, which this loop always does.
    uLong crc = crc32(0L, Z_NULL, 0);
    quint64 done = 0;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        // One byte beyond the declared size is asked for, to see whether the
        // entry ends where its header says.
        const quint64 left = planned.size - done + 1;
        const quint64 want = std::min<quint64>(left, static_cast<quint64>(buffer.size()));
        const zip_int64_t n = zip_fread(entry, buffer.data(), want);
        if (n < 0) {
            const QString why = QString::fromUtf8(zip_error_strerror(zip_file_get_error(entry)));
            throw KelvoError(QStringLiteral("%1 (%2)").arg(damaged_entry_text(name), why));
        }
        if (n == 0)
            break;
        // Tested before the sink is called, so a consumer never receives more than the declared
        // size.
        if (done + static_cast<quint64>(n) > planned.size)
            throw KelvoError(damaged_entry_text(name));
        sink(buffer.constData(), static_cast<quint64>(n));
        if (planned.crc_known)
            crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.constData()), static_cast<uInt>(n));
        done += static_cast<quint64>(n);
    }
    // The loop catches an entry that is too long; this catches one that ends early, or has the
    // right length but other content.
    if (done != planned.size || (planned.crc_known && crc != planned.crc))
        throw KelvoError(damaged_entry_text(name));
    // Opens the entry a second time, as the pass above went through the inflater. This comes last,
    // so an AES entry costs two reads and its data have already reached the sink if the code does
    // not match.
    if (planned.aes)
        authenticate(planned, name);
}

QByteArray ZipReader::read(const ZipEntry& planned, const QString& shown_name, quint64 limit) const
{
    // Checked before the reserve below, so a header that claims a huge size cannot cause a huge
    // allocation.
    if (!planned.declared || planned.size > limit)
        throw KelvoError(damaged_entry_text(shown_name));
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(planned.size));
    stream(planned, shown_name, [&bytes](const char* data, quint64 size) {
        bytes.append(data, static_cast<qsizetype>(size));
    });
    return bytes;
}

void ZipReader::check(const ZipEntry& planned, const QString& shown_name,
                      const std::function<void(quint64 bytes)>& on_bytes) const
{
    stream(planned, shown_name, [&on_bytes](const char*, quint64 size) {
        if (on_bytes)
            on_bytes(size);
    });
}

void ZipReader::extract(const ZipEntry& planned, const QString& target, const QString& shown_name,
                        const std::function<void(quint64 bytes)>& on_bytes) const
{
    const QByteArray native = QFile::encodeName(target);
    // O_EXCL makes the call fail if anything already has that name, even a symbolic link, so an
    // existing file is never overwritten or written through.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw KelvoError(cannot_write_file_text(target, QString::fromLocal8Bit(std::strerror(errno))));
    // stream() can throw for a damaged entry, and the sink for a failed write; either way the
    // descriptor is closed before the error goes on. The partly written file is left to the
    // caller.
    try {
        stream(planned, shown_name, [&](const char* data, quint64 size) {
            if (!write_all(fd, data, static_cast<qint64>(size)))
                throw KelvoError(cannot_write_file_text(target, QString::fromLocal8Bit(std::strerror(errno))));
            if (on_bytes)
                on_bytes(size);
        });
    } catch (...) {
        ::close(fd);
        throw;
    }
    // Set after the last write, because writing would move the modification time to now.
    // UTIME_OMIT leaves the access time as it is.
    if (planned.has_mtime) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {planned.mtime, 0}};
        ::futimens(fd, times);
    }
    // Some file systems report a failed write only on closing, so the result counts as part of the
    // extraction. It stands outside the try block, so the descriptor is not closed twice.
    if (::close(fd) != 0)
        throw KelvoError(cannot_write_file_text(target, QString::fromLocal8Bit(std::strerror(errno))));
}
