#pragma once

// Reading a written PDF back with poppler's command-line tools, as a reader
// independent of the code that wrote it.

#include <QString>
#include <QStringList>

// The standard output of `program` run with `args`; empty when it cannot be
// started, fails or takes longer than a minute.
QString run_tool(const QString& program, const QStringList& args);

// The text of a PDF laid out as on the page (pages `first` to `last`, 1-based;
// 0: from the first, to the last); empty when it cannot be read.
QString pdf_text(const QString& path, int first = 0, int last = 0);

// The value of one "Key: value" line of pdfinfo, trimmed; empty without it.
QString pdf_info_value(const QString& path, const QString& key);
