/*
 * Answers Qt's requests for Ukrainian text from a small built-in table first and from the loaded
 * catalogue otherwise, so a table entry wins even where the catalogue has a text of its own.
 */
#include "ui/qt_ukrainian.h"

#include <QLibraryInfo>
#include <QLocale>

#include <cstring>

namespace {

// Texts the system catalogue keeps in English or leaves out.
struct Filled {
    const char* context;
    const char* source;
    const char* text;
};

// Context and source must both match exactly: "Cancel" is replaced for QFileDialog, while the same
// word under QPlatformTheme goes to the catalogue.
const Filled FILLED[] = {
    {"QPlatformTheme", "OK", "Гаразд"},
    {"QPlatformTheme", "Don't Save", "Не зберігати"},
    {"QPlatformTheme", "Close without Saving", "Закрити без збереження"},
    {"QFileDialog", "Cancel", "Скасувати"},
};

} // namespace

QtUkrainianTranslator::QtUkrainianTranslator(QObject* parent) : QTranslator(parent) {}

bool QtUkrainianTranslator::load_system_catalogue()
{
    return load(QLocale(QLocale::Ukrainian, QLocale::Ukraine), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

QString QtUkrainianTranslator::translate(const char* context, const char* source_text, const char* disambiguation,
                                         int n) const
{
    // strcmp must not be given null.
    if (context && source_text) {
        for (const Filled& f : FILLED) {
            if (std::strcmp(context, f.context) == 0 && std::strcmp(source_text, f.source) == 0)
                return QString::fromUtf8(f.text);
        }
    }
    return QTranslator::translate(context, source_text, disambiguation, n);
}
