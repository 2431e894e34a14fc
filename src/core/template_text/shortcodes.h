#pragma once

// The shortcodes a user can put into document and e-mail templates, with the
// descriptions the template editor lists them by.

#include <QPair>
#include <QString>
#include <QVector>

using Shortcode = QPair<QString, QString>; // code, description

// The two e-mail placeholders, the whole-document codes, then four families
// of per-currency codes for UAH, USD, EUR, PLN, CZK, RON, GBP and CHF.
const QVector<Shortcode>& SHORTCODES();

// The kinds shortcodes are grouped by in the template editor's menu, in menu
// order: e-mail placeholders, whole-document codes, then one kind per family
// of per-currency codes.
const QVector<QString>& SHORTCODE_KINDS();
// The kind of one of SHORTCODES() (the whole-document kind for any other text).
QString shortcode_kind(const QString& code);
