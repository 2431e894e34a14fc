// libFuzzer entry point for the template editor's paste path: every input is
// taken as the bytes another program put on the clipboard.
//
// Build (from the source root), e.g.:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fPIC -Isrc -Ifuzz/html_paste \
//     $(pkg-config --cflags Qt6Core Qt6Gui) fuzz/html_paste/fuzz_html_paste.cpp src/core/html_paste.cpp \
//     $(pkg-config --libs Qt6Core Qt6Gui) -o fuzz_html_paste
//   ./fuzz_html_paste -max_total_time=600 -max_len=65536 fuzz/html_paste/corpus
//
// Set KELVO_FUZZ_LAYOUT=0 to leave out the rich-text layout check (faster).

#include "paste_checks.h"

#include <QByteArray>
#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

bool lay_out = true;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const char* layout = std::getenv("KELVO_FUZZ_LAYOUT");
    lay_out = !(layout && layout[0] == '0');
    if (lay_out) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static QGuiApplication app(*argc, *argv);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString error = paste_checks::check_paste_input(bytes, lay_out && size <= 65536);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "paste check failed: %s\n", error.toUtf8().constData());
        std::abort();
    }
    return 0;
}
