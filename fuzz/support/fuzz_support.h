#pragma once

// What the fuzz targets share: an offscreen application, a scratch folder for
// the whole run, a fingerprint of a folder to prove it unchanged, and the one
// way a target reports a broken promise.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzz_support {

// Starts an offscreen QGuiApplication (once); call from LLVMFuzzerInitialize.
void start_application(int* argc, char*** argv);

// A folder of its own for this run, removed when the process ends normally.
const QString& scratch_dir();

// The input as bytes (no copy is kept past the call).
inline QByteArray bytes_of(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The input as text: taken as UTF-8, bad sequences replaced.
inline QString text_of(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Every file below `dir` with its size and contents, as one hash: equal
// fingerprints mean nothing below the folder was added, removed or changed.
QByteArray fingerprint(const QString& dir);

// Prints what broke and aborts, so that libFuzzer keeps the input.
[[noreturn]] void fail(const QString& what);

} // namespace fuzz_support
