// The studio's logo: only a small picture is taken, checked before anything
// is read whole or copied, and a picked file name is kept exactly.
#include "core/errors.h"
#include "core/documents/studio_logo.h"
#include "support/temp_root.h"

#include <QDir>
#include <QFile>
#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

namespace {

// A PNG chunk's checksum (zlib's CRC-32 of its type and data).
quint32 chunk_crc(const QByteArray& bytes)
{
    return static_cast<quint32>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<uInt>(bytes.size())));
}

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    return b;
}

// The start of a PNG whose header declares `width` x `height`: enough for a
// reader to take it for an image and to read its size.
QByteArray png_header(quint32 width, quint32 height)
{
    const QByteArray ihdr = QByteArray("IHDR") + be32(width) + be32(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
    // The first data chunk ends the header a reader looks at.
    const QByteArray idat = QByteArray("IDAT") + QByteArray(8, '\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(chunk_crc(ihdr)) + be32(8) + idat
        + be32(chunk_crc(idat));
}

QByteArray small_png()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QStringList stored_logos() { return QDir(studio_logo_dir()).entryList(QDir::Files | QDir::Hidden); }

} // namespace

class TestStudioLogo : public QObject {
    Q_OBJECT

private slots:
    // Refused before anything is copied, with a message that says why.
    void unfit_files_are_refused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("words");
        QTest::newRow("a file over 10 MB with a PNG header") << "big file" << "завеликий";
        QTest::newRow("a picture that decodes to 10 gigapixels") << "big picture" << "завелике";
    }
    void unfit_files_are_refused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, words);
        TempAppRoot root;
        const QString path = root.filePath("picked.png");
        if (kind == "big file") {
            write_file_bytes(path, small_png());
            QFile file(path);
            QVERIFY(file.resize(STUDIO_LOGO_MAX_BYTES + 1024 * 1024)); // sparse: no disk used
        } else {
            write_file_bytes(path, png_header(100000, 100000) + QByteArray(4096, '\0'));
        }
        QVERIFY2(studio_logo_refusal(path).contains(words), qPrintable(studio_logo_refusal(path)));
        QString error;
        try {
            keep_studio_logo(path);
        } catch (const KelvoError& e) {
            error = e.text();
        }
        QVERIFY2(error.contains(words), qPrintable(error));
        QCOMPARE(stored_logos(), QStringList());
    }

    // A small picture is copied under a name of its content; a name that
    // ends in a blank is the file's name, not trimmed away.
    void a_small_picture_is_kept_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain name") << "logo.png";
        QTest::newRow("name ending in a blank") << "logo.png ";
    }
    void a_small_picture_is_kept()
    {
        QFETCH(QString, name);
        TempAppRoot root;
        const QString path = root.filePath(name);
        const QByteArray bytes = small_png();
        write_file_bytes(path, bytes);
        QCOMPARE(studio_logo_refusal(path), QString());
        const QString kept = keep_studio_logo(path);
        QCOMPARE(QFileInfo(kept).absolutePath(), QFileInfo(studio_logo_dir()).absoluteFilePath());
        QVERIFY2(kept.endsWith(".png"), qPrintable(kept));
        QCOMPARE(read_file_bytes(kept), bytes);
        QCOMPARE(keep_studio_logo(path), kept);
        QCOMPARE(stored_logos().size(), 1);
        QCOMPARE(keep_studio_logo("   "), QString());
    }
};

QTEST_GUILESS_MAIN(TestStudioLogo)
#include "test_studio_logo.moc"
