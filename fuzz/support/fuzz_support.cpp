/*
 * Gives the fuzz targets their common ground: one Qt application, one temporary folder for the
 * run, a hash of a folder tree and a single way to stop. The application and the folder are made
 * on first use and shared by later calls. A target takes a fingerprint, lets an input run and
 * compares it with a second one.
 */
#include "fuzz_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace fuzz_support {

void start_application(int* argc, char*** argv)
{
    // The application lives until the process ends and is never destroyed:
    // libFuzzer leaves through exit(), after the arguments it was made with
    // are gone. Its own copy of them is kept here.
    static int app_argc = 1;
    static char* app_argv[] = {(*argc > 0 ? (*argv)[0] : const_cast<char*>("fuzz")), nullptr};
    static QGuiApplication* app = nullptr;
    if (app)
        return;
    // Set before the application is made, because Qt picks its platform plugin in that
    // constructor.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app = new QGuiApplication(app_argc, app_argv);
}

const QString& scratch_dir()
{
    static QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("kelvo-fuzz-XXXXXX")));
    static const QString path = dir.path();
    if (!dir.isValid())
        fail(QStringLiteral("no scratch folder"));
    return path;
}

QByteArray fingerprint(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(dir).relativeFilePath(it.next()));
    // The iterator promises no order, and the hash depends on it.
    files.sort();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& name : files) {
        QFile file(QDir(dir).filePath(name));
        hash.addData(name.toUtf8());
        // The zero byte ends the name: "a" with size 12 and "a1" with size 2 would otherwise both
        // begin as "a12".
        hash.addData(QByteArray(1, '\0'));
        if (!file.open(QIODevice::ReadOnly)) {
            hash.addData("<unreadable>");
            continue;
        }
        hash.addData(QByteArray::number(file.size()));
        hash.addData(&file);
    }
    return hash.result();
}

void fail(const QString& what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzz_support
