// Studio profile, currencies, document and e-mail templates, e-mail history.
#include "core/store/repository.h"


#include "core/timeutil.h"

#include <SQLiteCpp/Transaction.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

// Serves as the fallback text when a client's invoice template is asked for. The names in double
// square brackets pass through the code here unchanged; fill_placeholders handles curly braces,
// which belong to the e-mail texts.
const QString DEFAULT_INVOICE_TEMPLATE = QStringLiteral(
    "Рахунок № [[DOC_NUMBER]]\n"
    "Дата створення: [[CREATED_DATE]]\n"
    "\n"
    "Платник:\n"
    "[[PAYER_REQUISITES]]\n"
    "\n"
    "Постачальник:\n"
    "[[SUPPLIER_REQUISITES]]\n"
    "\n"
    "Проєкти:\n"
    "[[PROJECTS_TABLE]]\n"
    "\n"
    "Разом: [[TOTAL_AMOUNT]]");

// Same layout and bracketed names as the invoice, with other headings for the two parties. It is
// also the fallback for every document type other than INVOICE.
const QString DEFAULT_ACT_TEMPLATE = QStringLiteral(
    "Акт № [[DOC_NUMBER]]\n"
    "Дата створення: [[CREATED_DATE]]\n"
    "\n"
    "Замовник:\n"
    "[[PAYER_REQUISITES]]\n"
    "\n"
    "Виконавець:\n"
    "[[SUPPLIER_REQUISITES]]\n"
    "\n"
    "Проєкти:\n"
    "[[PROJECTS_TABLE]]\n"
    "\n"
    "Разом: [[TOTAL_AMOUNT]]");

// Puts the title in quotes on a second line. The quotes stay even when the title is empty.
QString default_email_signature(const QString& studio_title)
{
    return QStringLiteral("З повагою\n\"%1\"").arg(studio_title);
}

namespace {

// These exact lower-case words are written to the stored currency settings and compared with on
// reading, so changing one would leave saved settings unmatched.
const QString STATUS_ACTIVE = QStringLiteral("active");
const QString STATUS_ARCHIVED = QStringLiteral("archived");
const QString STATUS_DISABLED = QStringLiteral("disabled");

// A code as taken in: trimmed, upper case, "UAH" when empty.
QString normalize_code(const QString& code)
{
    const QString c = code.trimmed().toUpper();
    return c.isEmpty() ? QStringLiteral("UAH") : c;
}

// Built once, on the first call, and then shared by all currency rows. The order of the names must
// match the order of the values in currency_row, which pairs them by position.
const RowColumnsPtr& currency_columns()
{
    static const RowColumnsPtr columns = std::make_shared<RowColumns>(
        QStringList{"code", "symbol", "name", "default_status", "status"});
    return columns;
}

Row currency_row(const QString& code, const QString& symbol, const QString& name,
                 const QString& default_status, const QString& status)
{
    return Row(currency_columns(), {code, symbol, name, default_status, status});
}

// The status is passed apart from the catalogue entry because a saved setting may override
// default_status; the row carries both.
Row catalog_row(const CurrencyInfo& info, const QString& status)
{
    return currency_row(info.code, info.symbol, info.name, info.default_status, status);
}

// Cuts the end alone, so indentation and blank lines at the start survive. Text made of nothing
// but whitespace becomes empty.
QString strip_trailing_whitespace(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

// The invoice, act and report texts differ in one sentence, so only that sentence is chosen here
// and the common greeting and closing are added at the end. The reminder has a text of its own and
// returns early. An unknown key gives an empty string. The names in braces must match the keys
// passed to build_email_text, or they remain in the letter as written.
QString default_email_template(const QString& key)
{
    QString third;
    if (key == QLatin1String("client_invoice"))
        third = QStringLiteral("Надсилаємо вам рахунок {doc_number}.");
    else if (key == QLatin1String("client_act"))
        third = QStringLiteral("Надсилаємо вам акт {doc_number}.");
    else if (key == QLatin1String("client_report") || key == QLatin1String("actor_report"))
        third = QStringLiteral("Надсилаємо вам звіт {doc_number}.");
    else if (key == QLatin1String("client_reminder"))
        return QStringLiteral("Добрий день, {recipient_name}!\n\n"
                              "Нагадуємо, що за проєкти студії {studio_name} залишаються неоплаченими:\n"
                              "{unpaid_projects}\n\n"
                              "Разом до сплати:\n"
                              "{total_due}\n\n"
                              "Рахунки додано у вкладенні. Якщо ви вже оплатили, просимо не зважати на цей лист.");
    else
        return QString("");
    return QStringLiteral("Добрий день!\n\n") + third + QStringLiteral("\nФайл додано у вкладенні.");
}

// Fills each "{name}" of `values`; "{{" and "}}" give one brace. Any other
// brace, or another name between braces, is kept as written.
QString fill_placeholders(const QString& text, const QMap<QString, QString>& values)
{
    // One pass from left to right: inserted values go straight to the output and are not scanned
    // again, so braces inside a client's name stay as they are. With doc_number = 7, "{doc_number}
    // {{x}}" becomes "7 {x}".
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('{') || c == QLatin1Char('}')) {
            // Doubled braces are tested before names, so "{{doc_number}}" gives the literal
            // "{doc_number}" and not the number.
            if (i + 1 < n && text.at(i + 1) == c) {
                out.append(c);
                i += 2;
                continue;
            }
            if (c == QLatin1Char('{')) {
                const qsizetype close = text.indexOf(QLatin1Char('}'), i + 1);
                // indexOf gives -1 when no closing brace follows, which fails this test too. The
                // name must match exactly: spaces inside the braces or another letter case make it
                // unknown.
                if (close > i) {
                    const auto found = values.constFind(text.mid(i + 1, close - i - 1));
                    if (found != values.constEnd()) {
                        out.append(found.value());
                        i = close + 1;
                        continue;
                    }
                }
            }
        }
        // An unmatched brace is copied alone and the scan moves on by one character, so a
        // placeholder after it is still found: in "{a {doc_number}" the first brace stays and the
        // number is filled in.
        out.append(c);
        ++i;
    }
    return out;
}

// Reading and writing both build the key here, so " Invoice " and "INVOICE" reach the same
// setting: for client 12 it is "client_12_invoice_template".
QString client_template_key(qint64 client_id, const QString& doc_type)
{
    return QStringLiteral("client_%1_%2_template").arg(client_id).arg(doc_type.trimmed().toUpper().toLower());
}

} // namespace

// ---------------------------------------------------------------- studio profile

Row Repo::get_studio_profile()
{
    // The profile is a single row with the fixed id 1. Until it exists the caller gets an empty
    // Row.
    const Rows rows = query_rows(conn, "SELECT * FROM studio_profile WHERE id = 1");
    return rows.isEmpty() ? Row() : rows.first();
}

// The first save creates row 1 and later ones update it in place, so the other columns of the row
// keep their values. Null text is stored as an empty string.
void Repo::update_studio_profile(const QString& supplier_requisites_text)
{
    JournalAction action(conn, "update_studio_profile");
    exec_sql(conn,
             "INSERT INTO studio_profile (id, supplier_requisites_text, updated_at) VALUES (1, ?, datetime('now')) "
             "ON CONFLICT(id) DO UPDATE SET supplier_requisites_text = excluded.supplier_requisites_text, "
             "updated_at = excluded.updated_at",
             {supplier_requisites_text.isNull() ? QString("") : supplier_requisites_text});
    action.commit();
}

// ---------------------------------------------------------------- client document templates

QString Repo::get_client_document_template(qint64 client_id, const QString& doc_type)
{
    const QString type = doc_type.trimmed().toUpper();
    // Only INVOICE selects the invoice text; any other type, even an unknown one, gets the act.
    const QString fallback = type == QLatin1String("INVOICE") ? DEFAULT_INVOICE_TEMPLATE : DEFAULT_ACT_TEMPLATE;
    return get_app_setting(client_template_key(client_id, type), fallback);
}

void Repo::set_client_document_template(qint64 client_id, const QString& doc_type, const QString& template_text)
{
    JournalAction action(conn, "set_client_document_template");
    // Whitespace at the end is dropped before storing, while the rest of the text is kept exactly
    // as entered.
    set_app_setting(client_template_key(client_id, doc_type), strip_trailing_whitespace(template_text));
    action.commit();
}

// ---------------------------------------------------------------- currencies

Rows Repo::get_currencies()
{
    // The catalogue decides which currencies exist and in what order; the stored setting only
    // overrides their statuses. A setting that is empty, is not valid JSON or is not an array
    // therefore leaves all currencies at their defaults.
    QHash<QString, QString> statuses;
    const QString config = get_app_setting("currencies_config");
    if (!config.isEmpty()) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(config.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && doc.isArray()) {
            for (const QJsonValue& item : doc.array()) {
                if (!item.isObject())
                    continue;
                const QJsonObject obj = item.toObject();
                const QJsonValue code_value = obj.value("code");
                // A code that is not a JSON string is converted through QVariant first, so odd
                // input ends in a failed catalogue lookup and not in an error.
                const QString code = code_value.isString() ? code_value.toString().trimmed().toUpper()
                                                           : code_value.toVariant().toString().trimmed().toUpper();
                // Entries outside the catalogue are skipped. Storing under info->code below makes
                // the key equal to the one looked up when the rows are built.
                const CurrencyInfo* info = catalog_currency(code);
                if (!info)
                    continue;
                const QJsonValue status_value = obj.value("status");
                QString status = status_value.isString() ? status_value.toString()
                                                         : status_value.toVariant().toString();
                // A missing or null status becomes an empty string above and falls back to the
                // catalogue's default, or to disabled if that is empty too.
                if (status.isEmpty())
                    status = info->default_status.isEmpty() ? STATUS_DISABLED : info->default_status;
                // When a code appears twice in the setting, the later entry replaces the earlier
                // one.
                statuses.insert(info->code, status);
            }
        }
    }
    Rows rows;
    rows.reserve(CURRENCY_CATALOG.size());
    for (const CurrencyInfo& info : CURRENCY_CATALOG)
        rows.append(catalog_row(info, statuses.value(info.code, info.default_status)));
    return rows;
}

// Codes are trimmed and upper-cased to compare with the catalogue's, and null counts as UAH, the
// same default the money sums use for priced items. save_currencies relies on this set to keep
// used currencies from being disabled.
QSet<QString> Repo::get_used_currency_codes()
{
    static const char* const QUERIES[] = {
        "SELECT DISTINCT currency FROM projects",
        "SELECT DISTINCT currency FROM client_payments",
        "SELECT DISTINCT currency FROM voice_actor_payments",
        "SELECT DISTINCT fee_currency FROM project_voice_actors",
        "SELECT DISTINCT currency FROM documents",
    };
    QSet<QString> codes;
    for (const char* sql : QUERIES) {
        // The try block sits inside the loop so that a failing query ends the reading of its own
        // table alone: codes already collected stay, and the next table is still read.
        try {
            for (const Row& row : query_rows(conn, sql)) {
                const QVariant v = row.values().value(0);
                const QString code = v.isNull() ? QStringLiteral("UAH") : v.toString().trimmed().toUpper();
                if (!code.isEmpty())
                    codes.insert(code);
            }
        } catch (const std::exception&) {
            // A table that cannot be read adds nothing.
        }
    }
    return codes;
}

// The stored list is replaced as a whole. A catalogue currency missing from the given rows loses
// its saved status and shows its default again at the next get_currencies.
void Repo::save_currencies(const QVector<QVariantMap>& rows)
{
    const QSet<QString> used = get_used_currency_codes();
    QJsonArray out;
    for (const QVariantMap& row : rows) {
        const QString code = row.value("code").toString().trimmed().toUpper();
        if (!catalog_currency(code))
            continue;
        const QVariant raw = row.value("status");
        QString status = raw.isNull() ? STATUS_DISABLED : raw.toString().trimmed().toLower();
        // Unknown words become disabled before the check for use below, and the order matters: a
        // used currency given the status "hidden" turns first into disabled and then into
        // archived.
        if (status != STATUS_ACTIVE && status != STATUS_ARCHIVED && status != STATUS_DISABLED)
            status = STATUS_DISABLED;
        // A currency that stored records still refer to is archived instead of disabled, so it
        // remains distinct from those that were never used.
        if (status == STATUS_DISABLED && used.contains(code))
            status = STATUS_ARCHIVED;
        QJsonObject obj;
        obj.insert("code", code);
        obj.insert("status", status);
        out.append(obj);
    }
    JournalAction action(conn, "save_currencies");
    set_app_setting("currencies_config", QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact)));
    action.commit();
}

Rows Repo::get_active_currencies()
{
    Rows active;
    for (const Row& row : get_currencies()) {
        if (row.text("status") == STATUS_ACTIVE)
            active.append(row);
    }
    // Callers get at least one currency even if all are switched off: the first of the catalogue,
    // shown as active whatever its saved status. This needs a catalogue that is not empty.
    if (active.isEmpty())
        active.append(catalog_row(CURRENCY_CATALOG.first(), STATUS_ACTIVE));
    return active;
}

// Offers the active currencies plus those a record already has, so that editing an old record does
// not lose its currency. With USD archived and current codes "usd" and "XYZ", the list holds the
// active ones and USD in catalogue order, then XYZ.
Rows Repo::get_selectable_currencies(const QStringList& current_codes)
{
    QStringList current;
    for (const QString& code : current_codes) {
        // Cleaned and without repeats, so that the codes match the catalogue's and a foreign code
        // gives a single row.
        const QString c = code.trimmed().toUpper();
        if (!c.isEmpty() && !current.contains(c))
            current.append(c);
    }
    Rows rows;
    for (const Row& row : get_currencies()) {
        if (row.text("status").trimmed().toLower() == STATUS_ACTIVE || current.contains(row.text("code")))
            rows.append(row);
    }
    QStringList foreign;
    for (const QString& code : current) {
        if (!catalog_currency(code))
            foreign.append(code);
    }
    // Sorted so that the order of the added rows does not depend on the order in which the caller
    // passed the codes.
    std::sort(foreign.begin(), foreign.end());
    for (const QString& code : foreign)
        rows.append(currency_row(code, get_currency_symbol(code), code, QString(""), STATUS_ARCHIVED));
    if (rows.isEmpty())
        rows.append(catalog_row(CURRENCY_CATALOG.first(), STATUS_ACTIVE));
    return rows;
}

// An empty code is judged as UAH. A code outside the catalogue has no row and is therefore not
// active.
bool Repo::is_currency_active(const QString& code)
{
    const QString c = normalize_code(code);
    for (const Row& row : get_currencies()) {
        if (row.text("code") == c)
            return row.text("status").toLower() == STATUS_ACTIVE;
    }
    return false;
}

// Falls back to the cleaned code, so the result is the code itself for currencies outside the
// catalogue, and the UAH entry stands in for an empty one.
QString Repo::get_currency_name(const QString& code)
{
    const QString c = normalize_code(code);
    const CurrencyInfo* info = catalog_currency(c);
    return info ? info->name : c;
}

QString Repo::get_currency_symbol(const QString& code)
{
    const QString c = normalize_code(code);
    const CurrencyInfo* info = catalog_currency(c);
    if (!info)
        return c;
    // Catalogue entries without a symbol show their code, so an amount is not left without a
    // currency beside it.
    return info->symbol.isEmpty() ? c : info->symbol;
}

// ---------------------------------------------------------------- e-mail templates

QString Repo::get_email_template(const QString& key)
{
    // The built-in text is passed as the fallback. For a key that default_email_template does not
    // know, that fallback is empty.
    return get_app_setting(QStringLiteral("email_template_") + key, default_email_template(key));
}

void Repo::set_email_template(const QString& key, const QString& value)
{
    JournalAction action(conn, "set_email_template");
    // Stored exactly as given, placeholders included; they are filled when a letter is built, so
    // an edit affects later letters alone.
    set_app_setting(QStringLiteral("email_template_") + key, value);
    action.commit();
}

QString Repo::get_email_signature()
{
    // Letters are signed by the studio that sends them: its own title, as the
    // settings hold it now.
    return get_app_setting("email_signature", default_email_signature(get_studio_branding().value("studio_title")));
}

// Supplies two values. A template that uses other names, such as the reminder with
// {unpaid_projects}, keeps them unfilled here and has to go through build_email_text with a full
// map.
QString Repo::build_email_body(const EmailBodyArgs& args)
{
    return build_email_text(args.template_key, {{QStringLiteral("doc_number"), args.doc_number},
                                                {QStringLiteral("recipient_name"), args.recipient_name}});
}

QString Repo::build_email_text(const QString& template_key, const QMap<QString, QString>& values)
{
    // Placeholders are filled before the signature is added, so braces in the signature are left
    // untouched.
    const QString body = fill_placeholders(get_email_template(template_key), values);
    const QString signature = get_email_signature().trimmed();
    // With a blank signature the body is returned as filled, including any whitespace around it;
    // trimming happens only when a signature is joined on.
    if (signature.isEmpty())
        return body;
    // Cutting the end of the body first leaves exactly one blank line before the signature,
    // however many line breaks the template ends with.
    return (strip_trailing_whitespace(body) + QStringLiteral("\n\n") + signature).trimmed();
}

// ---------------------------------------------------------------- e-mail history

qint64 Repo::add_email_history(const EmailHistoryEntry& entry)
{
    // One timestamp serves both sent_at and created_at, so the two are equal in a new row.
    const QString now = now_iso();
    JournalAction action(conn, "add_email_history");
    // Ids of 0 or below mean "none" and are stored as NULL, which the joins in the history lists
    // treat as no document. Null texts become empty strings, whereas an empty template key becomes
    // NULL.
    exec_sql(conn,
             "INSERT INTO email_send_history (client_id, document_id, sent_to_email, sent_at, "
             "subject_snapshot, body_snapshot, created_at, template_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             {entry.client_id > 0 ? QVariant(entry.client_id) : QVariant(),
              entry.document_id > 0 ? QVariant(entry.document_id) : QVariant(),
              entry.sent_to_email.isNull() ? QString("") : entry.sent_to_email, now,
              entry.subject_snapshot.isNull() ? QString("") : entry.subject_snapshot,
              entry.body_snapshot.isNull() ? QString("") : entry.body_snapshot, now,
              entry.template_key.isEmpty() ? QVariant() : QVariant(entry.template_key)});
    const qint64 id = last_insert_id(conn);
    action.commit();
    return id;
}

// The LEFT JOIN keeps letters sent without a document, or whose document is gone; their document
// columns are then null.
Rows Repo::list_client_email_history(qint64 client_id)
{
    return query_rows(conn,
                      "SELECT h.*, d.doc_type AS doc_type, d.doc_number AS doc_number, d.file_path AS file_path "
                      "FROM email_send_history h LEFT JOIN documents d ON d.id = h.document_id "
                      "WHERE h.client_id = ? ORDER BY h.sent_at DESC, h.id DESC",
                      {client_id});
}

// The history row holds no actor id, so the actor is found through the document. Hence the inner
// join: a letter without a document cannot be assigned to an actor and does not appear.
Rows Repo::list_actor_email_history(qint64 voice_actor_id)
{
    return query_rows(conn,
                      "SELECT h.*, d.doc_type AS doc_type, d.doc_number AS doc_number, d.file_path AS file_path "
                      "FROM email_send_history h JOIN documents d ON d.id = h.document_id "
                      "WHERE d.voice_actor_id = ? ORDER BY h.sent_at DESC, h.id DESC",
                      {voice_actor_id});
}

void Repo::delete_email_history(qint64 history_id)
{
    JournalAction action(conn, "delete_email_history");
    exec_sql(conn, "DELETE FROM email_send_history WHERE id = ?", {history_id});
    action.commit();
}
