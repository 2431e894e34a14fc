#pragma once

// The income register as a PDF, laid out by the report writer.

#include "core/documents/pdf_documents.h"
#include "core/store/income_register.h"

namespace pdf_documents {

// Every payment with its rate and hryvnias, the totals per month and for the
// period, and what lacks a rate.
Story _income_register_story(const IncomeRegister& income, const QString& studio_title);
// Writes it to `path` (chosen by the user); PdfWriteError when it cannot be.
void build_income_register_pdf(const IncomeRegister& income, const QString& studio_title, const QString& path);

} // namespace pdf_documents
