/*
 * Copies one archive into a second folder through a hidden partial file, and clears away partial
 * files that earlier runs left. While copying, each chunk read from the source is written and then
 * added to a running size and CRC-32; the flushed copy is read back through its own descriptor and
 * compared with that result. Only then does a rename that refuses to replace give the copy its
 * final name. Failures leave as KelvoError, many through two helpers that never return, so the
 * code after them can count on success. The only state kept between calls is the test hook, a
 * global without a lock.
 */
#include "core/backup/backup_mirror.h"

#include "core/errors.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Also bounds the piece handed to Fingerprint::add, so its cast to zlib's uInt loses nothing.
constexpr qint64 CHUNK = 1024 * 1024;

std::function<int(qint64)> g_write_hook;

QString reason(int error_number) { return QString::fromLocal8Bit(std::strerror(error_number)); }

// The pattern in remove_unfinished_copies must keep matching this form, e.g.
// ".kelvo_backup_20250131_120000.zip.part", or leftovers stay for good.
QString partial_name(const QString& archive_name) { return QLatin1Char('.') + archive_name + QStringLiteral(".part"); }

// The size and CRC-32 of a whole file.
struct Fingerprint {
    qint64 size = 0;
    // zlib's starting value, so the fingerprint of an empty file is well defined.
    uLong crc = crc32(0L, Z_NULL, 0);

    void add(const char* data, qint64 n)
    {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n));
        size += n;
    }
    bool operator==(const Fingerprint&) const = default;
};

// Reads the open file `fd` from its start to its end; false on a read error (errno tells which).
bool read_fingerprint(int fd, Fingerprint& out)
{
    out = Fingerprint{};
    // A descriptor just written to stands at its end, so without the rewind the read back would
    // find no bytes.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    QByteArray buffer(CHUNK, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal came before any data: nothing was read or lost, so the read is repeated.
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.add(buffer.constData(), n);
    }
}

// A file descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { close(); }
    // Two owners of one descriptor would close it twice.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    // False (errno set) when closing reports a failed write, as network file systems do.
    bool close()
    {
        if (fd_ < 0)
            return true;
        const int rc = ::close(fd_);
        // Forgotten even when closing failed: the number may already belong to another file, which
        // a second close would hit.
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
};

// The folder's sentence for the user, chosen by what happened. A folder that
// is gone is gone, whatever error the write met.
[[noreturn]] void fail_copy(const QString& folder, const QString& name, int error_number)
{
    // The error number comes in as an argument because this look at the folder may change errno.
    if (!QFileInfo(folder).isDir())
        throw KelvoError(QStringLiteral("Друга папка резервних копій %1 зникла під час копіювання (можливо, диск "
                                        "від'єднано). Копію %2 туди не записано.")
                             .arg(folder, name));
    switch (error_number) {
    case ENOSPC:
    case EDQUOT:
        throw KelvoError(with_detail(QStringLiteral("У другій папці резервних копій %1 не вистачає місця для копії %2. "
                                                    "Звільніть місце на диску або виберіть іншу папку.")
                                         .arg(folder, name),
                                     reason(error_number)));
    case EFBIG:
        // Met, for example, when a 5 GiB archive goes to a FAT32 disk, whose files stay below 4
        // GiB.
        throw KelvoError(with_detail(QStringLiteral("Копія %2 завелика для диска з другою папкою резервних копій %1. "
                                                    "Виберіть папку на диску з іншою файловою системою.")
                                         .arg(folder, name),
                                     reason(error_number)));
    case EACCES:
    case EPERM:
    case EROFS:
        throw KelvoError(with_detail(QStringLiteral("У другу папку резервних копій %1 не можна записувати. "
                                                    "Перевірте права доступу до неї або виберіть іншу папку.")
                                         .arg(folder),
                                     reason(error_number)));
    default:
        throw KelvoError(with_detail(QStringLiteral("Не вдалося скопіювати %2 у другу папку резервних копій %1.")
                                         .arg(folder, name),
                                     reason(error_number)));
    }
}

[[noreturn]] void fail_different_file(const QString& folder, const QString& name)
{
    throw KelvoError(QStringLiteral("У другій папці резервних копій %1 уже є інший файл з назвою %2. Його не "
                                    "перезаписано; перейменуйте або приберіть його.")
                         .arg(folder, name));
}

// Whether a plain file at `path` holds exactly `expected`; false when it is
// anything else (a link, a folder, other bytes) or cannot be read.
bool same_file(const QString& path, const Fingerprint& expected)
{
    struct stat st {};
    // The size is compared first, so a file of another length is turned down without reading it.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != expected.size)
        return false;
    // The path may have become a link since lstat looked at it; O_NOFOLLOW makes the open fail
    // then.
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    Fingerprint found;
    return fd.open() && read_fingerprint(fd.get(), found) && found == expected;
}

bool present(const QString& path)
{
    struct stat st {};
    // lstat does not follow links, so a dangling link also counts as a taken name.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

QString copy_archive_to(const QString& archive, const QString& folder)
{
    const QString name = QFileInfo(archive).fileName();
    Fd source(::open(QFile::encodeName(archive).constData(), O_RDONLY | O_CLOEXEC));
    struct stat source_stat {};
    // Asked of the open descriptor, so the size belongs to the very file being read; it is
    // compared again after the copy.
    if (!source.open() || ::fstat(source.get(), &source_stat) != 0 || !S_ISREG(source_stat.st_mode))
        throw KelvoError(QStringLiteral("Резервну копію %1 не знайдено.").arg(archive), ErrorKind::NotFound);
    if (folder.trimmed().isEmpty())
        throw KelvoError(QStringLiteral("Другу папку резервних копій не вибрано."), ErrorKind::Refused);
    const QFileInfo folder_info(folder);
    if (!folder_info.exists())
        throw KelvoError(QStringLiteral("Другу папку резервних копій %1 не знайдено. Під'єднайте диск або мережеву "
                                        "папку чи виберіть іншу папку в налаштуваннях.")
                             .arg(folder));
    if (!folder_info.isDir())
        throw KelvoError(QStringLiteral("Друга папка резервних копій %1 — це не папка. Виберіть іншу в налаштуваннях.")
                             .arg(folder));

    const QDir dir(folder);
    const QString target = dir.filePath(name);
    // In the same folder as the target, so the last step is a rename within one file system.
    const QString partial = dir.filePath(partial_name(name));

    // A file of the archive's name already there: done when it is the same.
    if (present(target)) {
        // This moves the source to its end, which is harmless because the branch always returns or
        // throws before the copy loop.
        Fingerprint original;
        if (!read_fingerprint(source.get(), original))
            throw KelvoError(with_detail(QStringLiteral("Не вдалося прочитати резервну копію %1.").arg(archive),
                                         reason(errno)));
        if (same_file(target, original))
            return target;
        fail_different_file(folder, name);
    }

    // A partial copy of this archive left by a killed run is ours to replace.
    const QByteArray partial_native = QFile::encodeName(partial);
    ::unlink(partial_native.constData());
    // O_EXCL fails if something took the name again after the unlink. Reading is allowed as well
    // because the check uses this same descriptor.
    Fd out(::open(partial_native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out.open())
        fail_copy(folder, name, errno);
    // From here on every way out but the last removes the partial copy.
    struct RemovePartial {
        const QByteArray& path;
        bool done = false;
        ~RemovePartial()
        {
            // Also runs when an identical target turns up at the rename: the call succeeds, but
            // its own partial copy is surplus.
            if (!done)
                ::unlink(path.constData());
        }
    } remove_partial{partial_native};

    Fingerprint written;
    QByteArray buffer(CHUNK, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw KelvoError(with_detail(QStringLiteral("Не вдалося прочитати резервну копію %1.").arg(archive),
                                         reason(errno)));
        if (n == 0)
            break;
        if (g_write_hook) {
            // Called before the piece is counted: with full reads, a 2.5 MiB archive gives 0,
            // 1048576 and 2097152.
            if (const int injected = g_write_hook(written.size)) {
                fail_copy(folder, name, injected);
            }
        }
        if (!write_all(out.get(), buffer.constData(), n))
            fail_copy(folder, name, errno);
        written.add(buffer.constData(), n);
    }
    // Delayed write errors, such as a full disk, surface here. It must come before the cache is
    // dropped, since pages not yet written out cannot be discarded.
    if (::fsync(out.get()) != 0)
        fail_copy(folder, name, errno);
    // Read the copy back from the disk, not from the memory that wrote it.
    ::posix_fadvise(out.get(), 0, 0, POSIX_FADV_DONTNEED);
    Fingerprint copied;
    if (!read_fingerprint(out.get(), copied))
        fail_copy(folder, name, errno);
    // Closed by hand before the rename, because the destructor would ignore a failure.
    if (!out.close())
        fail_copy(folder, name, errno);
    // The first test catches a source that changed length: if 3000000 bytes at opening shrank to
    // 2000000, copy and running result would agree but the size would not. The second catches a
    // copy the disk altered.
    if (written.size != source_stat.st_size || copied != written)
        throw KelvoError(QStringLiteral("Копія %2 у другій папці резервних копій %1 не збігається з оригіналом, тому "
                                        "її не збережено. Перевірте диск.")
                             .arg(folder, name));

    if (const int error_number = rename_without_replacing(partial, target); error_number != 0) {
        // Another copy of the same name came in meanwhile.
        if (error_number == EEXIST) {
            // The other copy is accepted only if its bytes match what was just read from the
            // source.
            if (same_file(target, written))
                return target;
            fail_different_file(folder, name);
        }
        fail_copy(folder, name, error_number);
    }
    // The partial name is free now, and another run may take it, so the guard must not unlink it.
    remove_partial.done = true;
    sync_folder(folder);
    return target;
}

// Must not run during a copy into the same folder: it would remove the partial file in use, and
// the final rename would fail.
void remove_unfinished_copies(const QString& folder)
{
    static const QRegularExpression partial(QStringLiteral("^\\.kelvo_(auto)?backup_\\d{8}_\\d{6}\\.zip\\.part$"));
    // QDir takes an empty path as the current directory, which would then be searched and cleaned.
    if (folder.trimmed().isEmpty())
        return;
    const QDir dir(folder);
    // Names that begin with a dot are listed only with the Hidden flag.
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!info.isSymLink() && partial.match(info.fileName()).hasMatch())
            QFile::remove(info.filePath());
    }
}

// The hook stays in force for later copies until another call replaces or clears it.
void set_copy_write_hook_for_tests(std::function<int(qint64 written)> hook) { g_write_hook = std::move(hook); }
