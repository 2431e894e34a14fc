// libFuzzer entry point for the template editor's paste path: every input is
// taken as the bytes another program put on the clipboard. Built with the
// KELVO_FUZZ option (clang); a bounded run is a test of the sanitizer pass.
//
// Set KELVO_FUZZ_LAYOUT=0 to leave out the rich-text layout check (faster).

#include "paste_checks.h"

#include "fuzz_support.h"

#include <QByteArray>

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
    if (lay_out)
        fuzz_support::start_application(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString error = paste_checks::check_paste_input(fuzz_support::bytes_of(data, size), lay_out && size <= 65536);
    if (!error.isEmpty())
        fuzz_support::fail(error);
    return 0;
}
