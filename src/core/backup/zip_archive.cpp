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
    archive_ = zip_open(native.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error_code);
    if (!archive_)
        throw KelvoError(cannot_write_file_text(path, open_error_text(error_code)));
    if (progress_)
        zip_register_progress_callback_with_state(archive_, PROGRESS_PRECISION, &zip_progress, nullptr, &progress_);
}

ZipWriter::~ZipWriter()
{
    if (archive_)
        zip_discard(archive_);
}

void ZipWriter::add_file(const QString& file_path, const QString& entry_name)
{
    const QByteArray native = QFile::encodeName(file_path);
    zip_source_t* source = zip_source_file(archive_, native.constData(), 0, -1);
    if (!source)
        throw KelvoError(with_detail(QStringLiteral("Не вдалося прочитати файл %1 для резервної копії.").arg(file_path),
                                     zip_error_text(archive_)));
    const QByteArray name = entry_name.toUtf8();
    const zip_int64_t index = zip_file_add(archive_, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        throw KelvoError(with_detail(QStringLiteral("Не вдалося додати %1 до резервної копії.").arg(entry_name),
                                     zip_error_text(archive_)));
    }
    if (zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, DEFLATE_LEVEL) < 0)
        throw KelvoError(with_detail(QStringLiteral("Не вдалося стиснути %1 для резервної копії.").arg(entry_name),
                                     zip_error_text(archive_)));
}

void ZipWriter::close()
{
    // The files are read and compressed here; libzip writes under a
    // temporary name beside the archive and renames it at the end.
    if (zip_close(archive_) < 0) {
        const QString why = zip_error_text(archive_);
        zip_discard(archive_);
        archive_ = nullptr;
        throw KelvoError(cannot_write_file_text(path_, why));
    }
    archive_ = nullptr;
}

// ---------------------------------------------------------------- reading

ZipReader::ZipReader(const QString& path) : path_(path)
{
    int error_code = 0;
    const QByteArray native = QFile::encodeName(path);
    archive_ = zip_open(native.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error_code);
    if (!archive_)
        throw KelvoError(QStringLiteral("Не вдалося прочитати архів %1: %2").arg(path, open_error_text(error_code)));
}

ZipReader::~ZipReader() { zip_discard(archive_); }

qint64 ZipReader::count() const { return zip_get_num_entries(archive_, 0); }

ZipEntry ZipReader::entry(quint64 index) const
{
    ZipEntry entry;
    entry.index = index;
    const char* raw = zip_get_name(archive_, index, ZIP_FL_ENC_GUESS);
    if (!raw)
        throw KelvoError(QStringLiteral("Не вдалося прочитати архів %1: %2").arg(path_, zip_error_text(archive_)));
    entry.name = QString::fromUtf8(raw);

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX)
        entry.is_symlink = ((attributes >> 16) & 0170000u) == 0120000u;

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && (st.valid & ZIP_STAT_CRC)) {
        entry.declared = true;
        entry.size = st.size;
        entry.crc = st.crc;
        entry.has_mtime = (st.valid & ZIP_STAT_MTIME) != 0;
        entry.mtime = st.mtime;
    }
    return entry;
}

void ZipReader::extract(const ZipEntry& planned, const QString& target, const QString& shown_name,
                        const std::function<void(quint64 bytes)>& on_bytes) const
{
    const QString& name = shown_name;
    zip_file_t* entry = zip_fopen_index(archive_, planned.index, 0);
    if (!entry)
        throw KelvoError(QStringLiteral("Не вдалося прочитати запис «%1» з резервної копії: %2")
                             .arg(name, zip_error_text(archive_)));
    const QByteArray native = QFile::encodeName(target);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        zip_fclose(entry);
        throw KelvoError(cannot_write_file_text(target, why));
    }
    auto fail_write = [&](int error_number) {
        const QString why = QString::fromLocal8Bit(std::strerror(error_number));
        zip_fclose(entry);
        ::close(fd);
        throw KelvoError(cannot_write_file_text(target, why));
    };
    // The checksum is worked out here from what is written, so that an entry
    // is checked against its header whatever the reader does.
    uLong crc = crc32(0L, Z_NULL, 0);
    quint64 written = 0;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        // One byte beyond the declared size is asked for, to see whether the
        // entry ends where its header says.
        const quint64 left = planned.size - written + 1;
        const quint64 want = std::min<quint64>(left, static_cast<quint64>(buffer.size()));
        const zip_int64_t n = zip_fread(entry, buffer.data(), want);
        if (n < 0) {
            const QString why = QString::fromUtf8(zip_error_strerror(zip_file_get_error(entry)));
            zip_fclose(entry);
            ::close(fd);
            throw KelvoError(QStringLiteral("%1 (%2)").arg(damaged_entry_text(name), why));
        }
        if (n == 0)
            break;
        if (written + static_cast<quint64>(n) > planned.size) {
            zip_fclose(entry);
            ::close(fd);
            throw KelvoError(damaged_entry_text(name));
        }
        if (!write_all(fd, buffer.constData(), n))
            fail_write(errno);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.constData()), static_cast<uInt>(n));
        written += static_cast<quint64>(n);
        if (on_bytes)
            on_bytes(static_cast<quint64>(n));
    }
    zip_fclose(entry);
    if (written != planned.size || crc != planned.crc) {
        ::close(fd);
        throw KelvoError(damaged_entry_text(name));
    }
    if (planned.has_mtime) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {planned.mtime, 0}};
        ::futimens(fd, times);
    }
    if (::close(fd) != 0)
        throw KelvoError(cannot_write_file_text(target, QString::fromLocal8Bit(std::strerror(errno))));
}
