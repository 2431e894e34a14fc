// ZIP writing and reading: what ZipWriter writes, an independent reader
// (Info-ZIP's unzip) accepts whole, and ZipReader gives back byte for byte;
// an entry that is not what its header declares is refused.
#include "core/backup/zip_archive.h"
#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

namespace {

using Files = QList<QPair<QString, QByteArray>>; // entry name, content

// The fixed seed gives the same bytes on every run, so a failure repeats. Such bytes hardly
// compress, which keeps the stored data about as large as the content.
QByteArray random_bytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (char& b : bytes)
        b = static_cast<char>(generator.bounded(256));
    return bytes;
}

// Works the checksum out with zlib directly, so that ZipReader's figure is held against one it had
// no part in. The inner call with Z_NULL gives the starting value that the outer call continues
// from.
quint32 zlib_crc(const QByteArray& bytes)
{
    return static_cast<quint32>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<uInt>(bytes.size())));
}

// Makes the parent folders first and replaces any earlier content, which damage_stored needs when
// it writes an archive back. By default a failed check returns from this helper alone: the test is
// marked failed, but its caller runs on.
void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes `files` (from disk under `dir/src`) into `archive`.
void make_archive(const QString& dir, const QString& archive, const Files& files,
                  std::function<void(double)> progress = {})
{
    ZipWriter writer(archive, std::move(progress));
    int n = 0;
    for (const auto& [name, content] : files) {
        // The sources are named src/0, src/1 and so on, so the entry names, with their folders and
        // Cyrillic letters, reach the archive through add_file alone and not through the file
        // system.
        const QString source = QDir(dir).filePath(QStringLiteral("src/%1").arg(n++));
        write_file(source, content);
        writer.add_file(source, name);
    }
    // The archive stays in place only once close() has run; writer_not_closed_leaves_nothing
    // checks the other case.
    writer.close();
}

// Flips one byte of the stored data of `entry` (found by its local header):
// `from_end` bytes before its end, or in its middle when negative.
bool damage_stored(const QString& archive, const QByteArray& entry, int from_end)
{
    QByteArray bytes = read_file(archive);
    // The name also stands in the central directory at the end of the archive; the first match is
    // the one in the local header, which comes before it.
    const qsizetype name_at = bytes.indexOf(entry);
    // The fixed part of a local header takes 30 bytes and the name follows at once, so the
    // signature must lie exactly 30 bytes before the match. Anything else is reported as not
    // found, and the archive stays as it was.
    if (name_at < 30 || !bytes.mid(name_at - 30).startsWith("PK\x03\x04"))
        return false;
    const auto u16 = [&](qsizetype at) { return quint8(bytes[at]) | quint8(bytes[at + 1]) << 8; };
    const qsizetype header = name_at - 30;
    // ZIP numbers are little-endian, so the 32-bit stored size is put together from its low half
    // at 18 and its high half at 20.
    const quint32 stored = static_cast<quint32>(u16(header + 18)) | static_cast<quint32>(u16(header + 20)) << 16;
    // The data begins after the name and the extra field, whose lengths stand at 26 and 28. The
    // extra field must be counted: encrypted entries carry their AES details there.
    const qsizetype data = header + 30 + u16(header + 26) + u16(header + 28);
    // With 32 stored bytes, 0 picks the byte at 31, 11 the byte at 20, and a negative value the
    // byte at 16.
    const qsizetype at = from_end < 0 ? data + stored / 2 : data + stored - 1 - from_end;
    // XOR with a value other than zero changes the byte whatever it was, and the length stays the
    // same, so the offsets in the archive still hold.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x21);
    write_file(archive, bytes);
    return true;
}

} // namespace

// Lets the test tables carry a Files column. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Files)

class TestZipArchive : public QObject {
    Q_OBJECT

private slots:
    void round_trip_data()
    {
        QTest::addColumn<Files>("files");
        QTest::newRow("one small") << Files{{"db/app.sqlite", "SQLite format 3"}};
        QTest::newRow("empty file") << Files{{"docs/empty.txt", QByteArray()}};
        QTest::newRow("Cyrillic names, nested")
            << Files{{"docs/Клієнт «Ранок»/Рахунок №1.pdf", "%PDF-1.4 рахунок"},
                     {"media/voice_actors/Олена/фото.png", random_bytes(5000)}};
        // One entry that hardly compresses and one that compresses very well, both read and
        // written in several steps.
        QTest::newRow("larger than one read buffer")
            << Files{{"media/big.bin", random_bytes(300'000)}, {"docs/a.txt", QByteArray(100'000, 'a')}};
    }

    void round_trip()
    {
        QFETCH(Files, files);
        QTemporaryDir dir;
        const QString archive = dir.filePath("a.zip");
        make_archive(dir.path(), archive, files);

        // An independent reader finds every entry and its checksum right.
        QProcess unzip;
        // The -t option unpacks each entry in memory and compares its checksum, writing no files.
        // The program must be on the PATH; if it cannot be started, the wait below gives false and
        // the test fails.
        unzip.start("unzip", {"-tq", archive});
        QVERIFY(unzip.waitForFinished(30000));
        QCOMPARE(unzip.exitCode(), 0);

        const ZipReader reader(archive);
        QCOMPARE(reader.count(), files.size());
        for (qsizetype i = 0; i < files.size(); ++i) {
            const auto& [name, content] = files.at(i);
            // Entries are expected in the order they were added, so the index in the archive is
            // also the index in `files`.
            const ZipEntry entry = reader.entry(static_cast<quint64>(i));
            QCOMPARE(entry.name, name);
            QVERIFY(entry.declared);
            QVERIFY(!entry.is_symlink);
            QCOMPARE(entry.size, static_cast<quint64>(content.size()));
            QCOMPARE(entry.crc, zlib_crc(content));

            const QString target = dir.filePath(QStringLiteral("out/%1").arg(i));
            QDir().mkpath(dir.filePath("out"));
            quint64 heard = 0;
            // The callback is given the bytes of each step, not a running total, so their sum must
            // come to the content's size: 0 for the empty file.
            reader.extract(entry, target, name, [&heard](quint64 bytes) { heard += bytes; });
            QCOMPARE(read_file(target), content);
            QCOMPARE(heard, static_cast<quint64>(content.size()));
        }
    }

    // A declared size or checksum the entry does not match refuses it.
    void entry_unlike_its_header_is_refused_data()
    {
        QTest::addColumn<int>("size_change");
        QTest::addColumn<quint32>("crc_change");
        QTest::newRow("checksum off by one") << 0 << 1u;
        // The content has 200,000 bytes. A change of -1 declares 199,999, so the data runs one
        // byte past its header; a change of 1 declares 200,001, so it ends one byte early.
        QTest::newRow("entry longer than declared") << -1 << 0u;
        QTest::newRow("entry shorter than declared") << 1 << 0u;
    }

    void entry_unlike_its_header_is_refused()
    {
        QFETCH(int, size_change);
        QFETCH(quint32, crc_change);
        QTemporaryDir dir;
        const QString archive = dir.filePath("a.zip");
        make_archive(dir.path(), archive, {{"docs/big.bin", random_bytes(200'000)}});
        const ZipReader reader(archive);
        ZipEntry entry = reader.entry(0);
        // The archive itself stays sound; what is altered is this copy of the entry, which
        // extract() must hold the data against. The sum is done in signed numbers because the
        // change may be negative.
        entry.size = static_cast<quint64>(static_cast<qint64>(entry.size) + size_change);
        entry.crc += crc_change;
        try {
            reader.extract(entry, dir.filePath("out.bin"), "docs/big.bin");
            // Reached when extract() does not throw; QFAIL then leaves the test.
            QFAIL("the damaged entry was taken");
        } catch (const KelvoError& e) {
            QVERIFY2(e.text().startsWith(damaged_entry_text("docs/big.bin")), qPrintable(e.text()));
        }
    }

    void extraction_never_overwrites()
    {
        QTemporaryDir dir;
        const QString archive = dir.filePath("a.zip");
        make_archive(dir.path(), archive, {{"db/app.sqlite", "new"}});
        const QString target = dir.filePath("there");
        write_file(target, "old");
        const ZipReader reader(archive);
        QVERIFY_THROWS_EXCEPTION(KelvoError, reader.extract(reader.entry(0), target, "db/app.sqlite"));
        // The refusal must come before the target is opened for writing, or the old content would
        // already be gone.
        QCOMPARE(read_file(target), QByteArray("old"));
    }

    void writer_not_closed_leaves_nothing()
    {
        QTemporaryDir dir;
        const QString archive = dir.filePath("a.zip");
        write_file(dir.filePath("f"), "x");
        {
            // The inner block ends the writer's life without close(), so its destructor has run
            // before the folder is looked at.
            ZipWriter writer(archive);
            writer.add_file(dir.filePath("f"), "docs/f");
        }
        QVERIFY(!QFileInfo::exists(archive));
        // The listing also shows a partial archive left under some other, not hidden, name.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"f"});
    }

    void progress_runs_towards_the_end()
    {
        QTemporaryDir dir;
        QList<double> heard;
        make_archive(dir.path(), dir.filePath("a.zip"), {{"media/big.bin", random_bytes(2'000'000)}},
                     [&heard](double fraction) { heard << fraction; });
        QVERIFY(!heard.isEmpty());
        // Equal neighbours pass, so a fraction may be reported twice but may not go back.
        QVERIFY(std::is_sorted(heard.begin(), heard.end()));
        QVERIFY(heard.first() >= 0.0);
        // The last report need not be exactly 1.0; anything above 0.9 counts as having come near
        // the end.
        QVERIFY2(heard.last() > 0.9 && heard.last() <= 1.0, qPrintable(QString::number(heard.last())));
    }

    // Entries written with a password are AES-256 encrypted and come back
    // byte for byte with it (also an AE-2 entry, which has no CRC: libzip
    // checks its authentication code); without it or with a wrong one they
    // are refused with the password's own message. Bytes added in memory are
    // never encrypted.
    void encrypted_round_trip_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("refusal"); // empty: read back
        QTest::newRow("right password") << "пароль-1" << "";
        QTest::newRow("wrong password") << "пароль-2" << wrong_password_text();
        // An empty password stands for none given.
        QTest::newRow("no password") << "" << password_needed_text();
    }
    void encrypted_round_trip()
    {
        QFETCH(QString, password);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const QString archive = dir.filePath("a.zip");
        // Random bytes followed by a long run of one letter, so both kinds of content go through
        // compression and encryption.
        const QByteArray secret = random_bytes(150'000) + QByteArray(50'000, 's');
        write_file(dir.filePath("secret.bin"), secret);
        write_file(dir.filePath("tiny.txt"), "tiny"); // libzip writes it as AE-2, without CRC
        {
            ZipWriter writer(archive);
            writer.add_file(dir.filePath("secret.bin"), "db/app.sqlite", "пароль-1");
            writer.add_file(dir.filePath("tiny.txt"), "docs/tiny.txt", "пароль-1");
            writer.add_bytes("{\"format\": 1}", "kelvo_manifest.json");
            writer.close();
        }
        QVERIFY(!read_file(archive).contains(QByteArray(50'000, 's').left(64)));
        QProcess unzip;
        // Listing needs no password, because encryption covers the content of the entries and not
        // their names or sizes.
        unzip.start("unzip", {"-l", archive});
        QVERIFY(unzip.waitForFinished(30000));
        QCOMPARE(unzip.exitCode(), 0);
        QVERIFY(unzip.readAllStandardOutput().contains("db/app.sqlite"));

        // Opening the archive and reading the entries' details must work in all three rows, also
        // with a wrong password or none; the refusal is due when encrypted content is read.
        const ZipReader reader(archive, password);
        QCOMPARE(reader.count(), 3);
        const ZipEntry entry = reader.entry(static_cast<quint64>(reader.find("db/app.sqlite")));
        QVERIFY(entry.encrypted);
        QVERIFY(entry.declared);
        QCOMPARE(entry.size, static_cast<quint64>(secret.size()));
        const ZipEntry manifest = reader.entry(static_cast<quint64>(reader.find("kelvo_manifest.json")));
        QVERIFY(!manifest.encrypted);
        QCOMPARE(reader.read(manifest, manifest.name, 1024), QByteArray("{\"format\": 1}"));
        try {
            reader.extract(entry, dir.filePath("out.bin"), entry.name);
            // In the two refusal rows extract() must have thrown before this line, so getting here
            // with a refusal expected is the failure.
            QVERIFY2(refusal.isEmpty(), "read without the right password");
            QCOMPARE(read_file(dir.filePath("out.bin")), secret);
            const ZipEntry tiny = reader.entry(static_cast<quint64>(reader.find("docs/tiny.txt")));
            QVERIFY(tiny.encrypted);
            QVERIFY(!tiny.crc_known);
            QCOMPARE(reader.read(tiny, tiny.name, 100), QByteArray("tiny"));
        } catch (const KelvoError& e) {
            // With the right password `refusal` is empty, so an unexpected error with a message
            // fails here and shows its text.
            QCOMPARE(e.text(), refusal);
            QCOMPARE(e.kind(), ErrorKind::Refused);
        }
    }

    // A changed byte inside an encrypted entry is found: by the CRC where the
    // entry has one, by the authentication code (its last ten bytes, here
    // changed themselves) where it has none.
    void damaged_encrypted_entry_is_refused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("from_end");
        QTest::newRow("with CRC, data changed") << QByteArray(30'000, 'c') << -1;
        // The code takes the last ten bytes, which are 0 to 9 counted from the end. Position 11
        // therefore lies in the encrypted content, one byte before its last.
        QTest::newRow("without CRC, data changed") << QByteArray("tiny") << 11;
        QTest::newRow("without CRC, code changed") << QByteArray("tiny") << 0;
    }
    void damaged_encrypted_entry_is_refused()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, from_end);
        QTemporaryDir dir;
        const QString archive = dir.filePath("a.zip");
        write_file(dir.filePath("f"), content);
        {
            ZipWriter writer(archive);
            writer.add_file(dir.filePath("f"), "docs/f.bin", "пароль");
            writer.close();
        }
        // The change is made after close() and before the reader opens the archive, so the reader
        // meets it already damaged.
        QVERIFY(damage_stored(archive, "docs/f.bin", from_end));
        const ZipReader reader(archive, "пароль");
        const ZipEntry entry = reader.entry(0);
        QVERIFY(entry.encrypted);
        try {
            // The limit of 1,048,576 bytes is far above the content's size, so the refusal cannot
            // come from the limit.
            reader.read(entry, entry.name, 1 << 20);
            QFAIL("the damaged entry was taken");
        } catch (const KelvoError& e) {
            QVERIFY2(e.text().startsWith(damaged_entry_text("docs/f.bin")), qPrintable(e.text()));
        }
    }

    void read_refuses_entries_over_its_limit()
    {
        QTemporaryDir dir;
        const QString archive = dir.filePath("a.zip");
        make_archive(dir.path(), archive, {{"kelvo_manifest.json", QByteArray(5000, '{')}});
        const ZipReader reader(archive);
        // The limit is inclusive: 5000 bytes are refused at 4999 and read at 5000.
        QVERIFY_THROWS_EXCEPTION(KelvoError, reader.read(reader.entry(0), "kelvo_manifest.json", 4999));
        QCOMPARE(reader.read(reader.entry(0), "kelvo_manifest.json", 5000), QByteArray(5000, '{'));
    }

    void unreadable_archives_are_refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not a ZIP") << QByteArray("plain text, no archive");
        // The length is given because the text holds zero bytes: without it the array would end at
        // the first one and have 5 bytes instead of 8.
        QTest::newRow("a local header and nothing more") << QByteArray("PK\x03\x04\x14\x00\x00\x00", 8);
    }

    void unreadable_archives_are_refused()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString archive = dir.filePath("a.zip");
        write_file(archive, bytes);
        try {
            // The constructor itself must refuse; no entry is asked for.
            ZipReader reader(archive);
            QFAIL("the archive was opened");
        } catch (const KelvoError& e) {
            QVERIFY2(e.text().startsWith(QStringLiteral("Не вдалося прочитати архів %1: ").arg(archive)),
                     qPrintable(e.text()));
        }
    }
};

// Runs without a GUI application, so no display is needed. The include below brings in the moc
// output, which a Q_OBJECT class declared in a .cpp file needs.
QTEST_GUILESS_MAIN(TestZipArchive)
#include "test_zip_archive.moc"
