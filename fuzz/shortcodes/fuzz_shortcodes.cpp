// libFuzzer target: a document template with its shortcodes, filled with
// what users typed (the document number, the client's requisites, project
// titles and currencies), and the cleaning of such texts for file names.
// The input is split at \x01 into the template and the typed fields.
// Promises: expansion gives a page or a clear error, never a crash; nothing typed reaches the page as
// markup; a cleaned file name part is never empty, holds no path separator,
// reserved or control character, no leading blank and at most 80 characters
// (a trailing blank only where the cut fell); a document's file stays in its
// folder.

#include "fuzz_support.h"

#include "core/errors.h"
#include "core/paths.h"
#include "core/documents/pdf_documents.h"
#include "core/store/row.h"

#include <QDir>
#include <QStringList>

#include <cstdint>

namespace {

// Typed texts carry this tag: seeing it in the page means a typed text was
// taken as markup.
const QString kInjected = QStringLiteral("<i id=\"typed\">");

void check_file_name_part(const QString& input)
{
    const QString part = pdf_documents::sanitize_filename_part(input);
    if (part.isEmpty())
        fuzz_support::fail(QStringLiteral("an empty file name part"));
    // Blanks are trimmed before the cut to 80 characters, so only a cut
    // part can end in one.
    if (part.startsWith(QLatin1Char(' ')) || (part.endsWith(QLatin1Char(' ')) && part.toUcs4().size() < 80))
        fuzz_support::fail(QStringLiteral("a blank at an end: [%1]").arg(part));
    if (part.toUcs4().size() > 80)
        fuzz_support::fail(QStringLiteral("longer than 80 characters: %1").arg(part));
    for (qsizetype i = 0; i < part.size(); ++i) {
        const QChar c = part.at(i);
        if (QStringLiteral("\\/:*?\"<>|").contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F)
            fuzz_support::fail(QStringLiteral("a forbidden character U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz_support::start_application(argc, argv);
    set_app_root_for_tests(fuzz_support::scratch_dir());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList fields = fuzz_support::text_of(data, size).split(QChar(1));
    auto field = [&](int i) { return i < fields.size() ? fields.at(i) : QString(); };

    check_file_name_part(field(1));
    // The same bytes read as UTF-16: lone surrogate halves and every BMP character.
    check_file_name_part(QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2)));

    pdf_documents::TemplatedDocumentArgs args;
    args.doc_type = size % 2 ? QStringLiteral("INVOICE") : QStringLiteral("ACT");
    args.doc_number = kInjected + field(1);
    args.created_date = QStringLiteral("15.12.2026");
    args.client = Row::from_map({{QStringLiteral("requisites_text"), kInjected + field(2)},
                                 {QStringLiteral("company_name"), kInjected + field(3)}});
    for (int p = 0; p < 3; ++p) {
        const QString currency = field(4 + 3 * p);
        args.projects.append(Row::from_map({
            {QStringLiteral("project_number"), p + 1},
            {QStringLiteral("title"), kInjected + field(5 + 3 * p)},
            {QStringLiteral("currency"), currency},
            {QStringLiteral("total_amount"), field(6 + 3 * p).toDouble()},
        }));
    }
    args.supplier_requisites_text = kInjected + field(13);
    args.template_text = field(0);
    try {
        const QString page = pdf_documents::_expand_template(args);
        if (page.contains(kInjected) && !args.template_text.contains(kInjected))
            fuzz_support::fail(QStringLiteral("typed text became markup"));
    } catch (const KelvoError& e) {
        // Amounts that are no money (not finite, too large) are refused with a message.
        if (e.text().isEmpty())
            fuzz_support::fail(QStringLiteral("a refusal without a message"));
    }

    const QString folder = args.doc_type == QLatin1String("ACT") ? pdf_documents::act_dir() : pdf_documents::invoice_dir();
    const QString file = QDir(folder).relativeFilePath(pdf_documents::_templated_document_path(args));
    if (file.contains(QLatin1Char('/')))
        fuzz_support::fail(QStringLiteral("the document leaves its folder: %1").arg(file));
    return 0;
}
