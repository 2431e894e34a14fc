// The journal in Ukrainian: a title for each action and a line for each
// change, as the histories and the journal window show them.

#include "core/store/journal.h"

#include "core/money/currency.h"
#include "core/money/words.h"
#include "core/store/stored_date.h"

#include <QHash>

namespace {

// Turns one journal entry into Ukrainian text: a title for the action and a list of lines for its
// changes. Values are read from a change by name, first from its changed fields and then from its
// context, and small helpers word them as names, dates and money. Those pieces build the record's
// noun phrase, and the phrase goes into the sentence for an insert, a delete or an update. The
// title and the lines both pick the same primary change, so that the lines can leave out what the
// title has said. Everything works from the entry passed in; the shared data are constant word
// tables.
bool is_null(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Goes by the stored type, not by the look of the value: a number kept as text is not a number
// here, and value_words then quotes it unless its column is on the plain list.
bool is_number(const QVariant& v)
{
    const auto id = v.typeId();
    return id == QMetaType::LongLong || id == QMetaType::Int || id == QMetaType::Double;
}

// A field's value as the record has it after the change (before it, for a
// delete or when `old_side`); an update's unchanged fields come from its
// context.
QVariant value_of(const JournalChange& c, const QString& name, bool old_side = false)
{
    // The changed fields are searched before the context, so a changed value wins. With
    // total_amount going from 500 to 700 this gives 700, or 500 with old_side; a project_number
    // found only in the context is the same for both sides.
    for (const JournalField& f : c.fields)
        if (f.name == name)
            return old_side || c.op == JournalOp::Delete ? f.old_value : f.new_value;
    return c.context.value(name);
}

// Null, empty and blank values all come back as an empty string, so callers need just one
// isEmpty() test to choose a fallback or drop a part.
QString text_of(const JournalChange& c, const QString& name, bool old_side = false)
{
    const QVariant v = value_of(c, name, old_side);
    return is_null(v) ? QString() : v.toString().trimmed();
}

// An empty text stays empty instead of becoming a bare pair of quotes, which lets joined() drop
// it.
QString quoted(const QString& text)
{
    return text.isEmpty() ? QString() : QStringLiteral("«%1»").arg(text);
}

// Takes the list by value because it removes items from it. Empty parts go first, so a missing
// number or name leaves no double or trailing space. Qt treats a null and an empty string as
// equal, so both kinds are removed.
QString joined(QStringList parts)
{
    parts.removeAll(QString());
    return parts.join(QLatin1Char(' '));
}

// A long text is cut to one readable piece.
QString short_text(const QString& text)
{
    // simplified() also turns line breaks and tabs into single spaces, so a note of several lines
    // fits on one journal line.
    QString t = text.simplified();
    constexpr int limit = 60;
    // The ellipsis counts towards the limit: a text of 61 characters keeps at most its first 59
    // and gets the sign, 60 in all. Exactly 60 characters pass uncut.
    if (t.size() > limit)
        t = t.left(limit - 1).trimmed() + QStringLiteral("…");
    return t;
}

// A stored text that does not parse as a date is shown as it stands, so the reader still sees what
// was recorded.
QString date_text(const QString& stored)
{
    const QDate d = stored_date(stored.toUtf8());
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : stored;
}

// The amount and its currency are read from the same side of the change. When an update alters
// both, the old amount is shown with the old currency and the new with the new. An empty currency
// code counts as UAH.
QString money_field(const JournalChange& c, const QString& amount_column, const QString& currency_column,
                    bool old_side = false)
{
    const QVariant amount = value_of(c, amount_column, old_side);
    QString code = text_of(c, currency_column, old_side);
    return format_money(amount, code.isEmpty() ? QStringLiteral("UAH") : code);
}

// Names the column that holds the currency for a table's money. The strings are static because a
// reference is returned; a local string would be gone by the time the caller used it. A table not
// named here uses the plain currency column.
const QString& money_currency_of(const QString& table)
{
    static const QString currency = QStringLiteral("currency");
    static const QString fee_currency = QStringLiteral("fee_currency");
    static const QString currency_snapshot = QStringLiteral("currency_snapshot");
    if (table == QLatin1String("project_voice_actors"))
        return fee_currency;
    if (table == QLatin1String("document_projects"))
        return currency_snapshot;
    return currency;
}

// The table matters because the same column name can be money in one table and not in another:
// amount counts for the two payment tables alone. A column added here must find its currency
// through money_currency_of, or its sums will be shown in the wrong one or in the UAH fallback.
bool is_money_column(const QString& table, const QString& column)
{
    if (column == QLatin1String("total_amount"))
        return table == QLatin1String("projects") || table == QLatin1String("documents");
    if (column == QLatin1String("amount"))
        return table == QLatin1String("client_payments") || table == QLatin1String("voice_actor_payments");
    if (column == QLatin1String("fee"))
        return table == QLatin1String("project_voice_actors");
    // This snapshot column is money in whatever table it appears, so the table is not asked.
    return column == QLatin1String("amount_snapshot");
}

// Either part may be missing: a project without a title is named by its number alone, and one
// without a number by its quoted title.
QString project_name(const JournalChange& c)
{
    return joined({text_of(c, QStringLiteral("project_number")), quoted(text_of(c, QStringLiteral("title")))});
}

// Tries the display name, then the company name, then the label stored with the change. If all
// three are empty the result is empty too, and the sentence keeps just the noun.
QString client_name(const JournalChange& c)
{
    QString name = text_of(c, QStringLiteral("display_name"));
    if (name.isEmpty())
        name = text_of(c, QStringLiteral("company_name"));
    return quoted(name.isEmpty() ? c.label : name);
}

// An unknown or missing type is worded as a plain document. The codes are matched exactly,
// capitals included.
QString document_name(const JournalChange& c)
{
    static const QHash<QString, QString> kinds = {
        {QStringLiteral("INVOICE"), QStringLiteral("Рахунок")},
        {QStringLiteral("ACT"), QStringLiteral("Акт")},
        {QStringLiteral("CLIENT_REPORT"), QStringLiteral("Звіт замовникові")},
        {QStringLiteral("ACTOR_REPORT"), QStringLiteral("Звіт підрядникові")},
        {QStringLiteral("CONTRACT_FILE"), QStringLiteral("Файл договору")},
    };
    return joined({kinds.value(text_of(c, QStringLiteral("doc_type")), QStringLiteral("Документ")),
                   text_of(c, QStringLiteral("doc_number"))});
}

// The name comes from the snapshot in the engagement's own row, so no change of the voice_actors
// table has to be present in the entry.
QString engagement_name(const JournalChange& c)
{
    return quoted(text_of(c, QStringLiteral("voice_actor_name_snapshot")));
}

// A setting as the user knows it; a key this list lacks is named plainly.
QString setting_words(const QString& key)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("studio_title"), QStringLiteral("Назва студії")},
        {QStringLiteral("studio_logo_path"), QStringLiteral("Логотип студії")},
        {QStringLiteral("currencies_config"), QStringLiteral("Валюти студії")},
        {QStringLiteral("smtp_host"), QStringLiteral("Сервер SMTP")},
        {QStringLiteral("smtp_port"), QStringLiteral("Порт SMTP")},
        {QStringLiteral("smtp_username"), QStringLiteral("Користувач SMTP")},
        {QStringLiteral("smtp_sender_name"), QStringLiteral("Ім'я відправника")},
        {QStringLiteral("smtp_sender_email"), QStringLiteral("Адреса відправника")},
        {QStringLiteral("smtp_security"), QStringLiteral("Захист з'єднання SMTP")},
        {QStringLiteral("email_signature"), QStringLiteral("Підпис листів")},
        {QStringLiteral("email_template_client_invoice"), QStringLiteral("Шаблон листа з рахунком")},
        {QStringLiteral("email_template_client_act"), QStringLiteral("Шаблон листа з актом")},
        {QStringLiteral("email_template_client_report"), QStringLiteral("Шаблон листа зі звітом замовникові")},
        {QStringLiteral("email_template_actor_report"), QStringLiteral("Шаблон листа зі звітом підрядникові")},
        {QStringLiteral("email_template_client_reminder"), QStringLiteral("Шаблон нагадування про борг")},
        {QStringLiteral("backup_dir"), QStringLiteral("Папка резервних копій")},
    };
    // Exact keys are tried before the patterns below; otherwise email_template_client_act would
    // get the general words for a letter template.
    if (const auto it = names.constFind(key); it != names.constEnd())
        return *it;
    // Covers keys with a variable middle part: client_7_act_template is worded as an act template,
    // and any other key of this shape as an invoice template.
    if (key.startsWith(QLatin1String("client_")) && key.endsWith(QLatin1String("_template")))
        return key.contains(QLatin1String("_act_")) ? QStringLiteral("Шаблон акта замовника")
                                                    : QStringLiteral("Шаблон рахунку замовника");
    if (key.startsWith(QLatin1String("email_template_")))
        return QStringLiteral("Шаблон листа");
    return QStringLiteral("Налаштування програми");
}

// The record as the start of a sentence: "Проєкт 1042 «Дубляж»",
// "Оплата 500.00 $ від 12.01.2025".
QString record_subject(const JournalChange& c)
{
    // One branch for each known table. The noun stands first in the nominative, and record_object
    // relies on that to find and replace it. A new noun whose accusative differs needs a pair
    // there as well.
    const QString& t = c.table;
    if (t == QLatin1String("clients"))
        return joined({QStringLiteral("Замовник"), client_name(c)});
    if (t == QLatin1String("projects"))
        return joined({QStringLiteral("Проєкт"), project_name(c)});
    if (t == QLatin1String("voice_actors"))
        return joined({QStringLiteral("Підрядник"), quoted(text_of(c, QStringLiteral("display_name")))});
    if (t == QLatin1String("client_payments") || t == QLatin1String("voice_actor_payments")) {
        // Kept apart from the sentence so that a payment without a date loses the word before the
        // date too.
        const QString date = text_of(c, QStringLiteral("payment_date"));
        return joined({t == QLatin1String("client_payments") ? QStringLiteral("Оплата") : QStringLiteral("Виплата"),
                       money_field(c, QStringLiteral("amount"), QStringLiteral("currency")),
                       date.isEmpty() ? QString() : QStringLiteral("від ") + date_text(date)});
    }
    if (t == QLatin1String("project_voice_actors"))
        return joined({QStringLiteral("Участь підрядника"), engagement_name(c)});
    if (t == QLatin1String("documents"))
        return document_name(c);
    if (t == QLatin1String("document_projects"))
        return joined({QStringLiteral("Проєкт у документі"), text_of(c, QStringLiteral("project_number_snapshot"))});
    if (t == QLatin1String("email_send_history"))
        return joined({QStringLiteral("Лист на"), text_of(c, QStringLiteral("sent_to_email"))});
    if (t == QLatin1String("payment_rates"))
        return QStringLiteral("Курс оплати");
    // A setting has no noun of its own: the words for its key are the whole subject.
    if (t == QLatin1String("app_settings"))
        return setting_words(text_of(c, QStringLiteral("key")));
    if (t == QLatin1String("studio_profile"))
        return QStringLiteral("Реквізити студії");
    if (t == QLatin1String("project_line_items"))
        return joined({QStringLiteral("Послуга"), quoted(text_of(c, QStringLiteral("service_name_snapshot")))});
    if (t == QLatin1String("service_catalog"))
        return joined({QStringLiteral("Послуга"), quoted(text_of(c, QStringLiteral("name")))});
    // A table not listed above still gets a readable subject from the label, or the bare noun when
    // the label is empty.
    return joined({QStringLiteral("Запис"), quoted(c.label)});
}

// The same record as the object of "створено", "видалено", "змінено":
// "Замовника «Ромашка»", "Оплату 500.00 $ від 12.01.2025".
QString record_object(const JournalChange& c)
{
    // Only nouns whose two forms differ are listed. Проєкт, Рахунок and Акт are the same in both
    // cases and pass through unchanged.
    static const QList<QPair<QString, QString>> nouns = {
        {QStringLiteral("Замовник"), QStringLiteral("Замовника")},
        {QStringLiteral("Підрядник"), QStringLiteral("Підрядника")},
        {QStringLiteral("Оплата"), QStringLiteral("Оплату")},
        {QStringLiteral("Виплата"), QStringLiteral("Виплату")},
        {QStringLiteral("Послуга"), QStringLiteral("Послугу")},
    };
    const QString subject = record_subject(c);
    // The noun must be the whole subject or be followed by a space, so a longer word that merely
    // begins with it is left alone. For Замовник «Ромашка» the first 8 letters are replaced and
    // the rest, with its space, is kept.
    for (const auto& [nominative, accusative] : nouns)
        if (subject == nominative || subject.startsWith(nominative + QLatin1Char(' ')))
            return accusative + subject.mid(nominative.size());
    return subject;
}

// The record's line when the action made it.
QString inserted_line(const JournalChange& c)
{
    const QString& t = c.table;
    // Both values go into one arg() call, which fills the marks in a single pass. With two chained
    // calls a project title that contains "%2" would itself be filled in.
    if (t == QLatin1String("projects"))
        return QStringLiteral("%1 створено, ціна %2")
            .arg(record_subject(c), money_field(c, QStringLiteral("total_amount"), QStringLiteral("currency")));
    if (t == QLatin1String("project_voice_actors"))
        return QStringLiteral("Підрядника %1 додано до проєкту, гонорар %2")
            .arg(engagement_name(c), money_field(c, QStringLiteral("fee"), QStringLiteral("fee_currency")));
    // These tables take the word for "created"; the tables that reach the last line take "added".
    if (t == QLatin1String("clients") || t == QLatin1String("voice_actors") || t == QLatin1String("documents"))
        return record_object(c) + QStringLiteral(" створено");
    if (t == QLatin1String("email_send_history"))
        return QStringLiteral("Лист «%1» надіслано на %2")
            .arg(short_text(text_of(c, QStringLiteral("subject_snapshot"))), text_of(c, QStringLiteral("sent_to_email")));
    if (t == QLatin1String("payment_rates"))
        return QStringLiteral("Курс оплати записано: %1").arg(text_of(c, QStringLiteral("rate")));
    return record_object(c) + QStringLiteral(" додано");
}

// For a delete, value_of reads the old side without being asked, so the name and the fee here are
// those of the removed row.
QString deleted_line(const JournalChange& c)
{
    if (c.table == QLatin1String("project_voice_actors"))
        return QStringLiteral("Підрядника %1 прибрано з проєкту (гонорар %2)")
            .arg(engagement_name(c), money_field(c, QStringLiteral("fee"), QStringLiteral("fee_currency")));
    return record_object(c) + QStringLiteral(" видалено");
}

// The field as the object of "змінено": "Ціну", "Назву".
QString field_words(const QString& table, const QString& column)
{
    // The words are in the accusative because they stand before "змінено". The list is shared by
    // all tables; a column that means something else in one table is handled after it.
    static const QHash<QString, QString> common = {
        {QStringLiteral("display_name"), QStringLiteral("Ім'я для показу")},
        {QStringLiteral("company_name"), QStringLiteral("Назву компанії")},
        {QStringLiteral("responsible_person_name"), QStringLiteral("Контактну особу")},
        {QStringLiteral("phone"), QStringLiteral("Телефон")},
        {QStringLiteral("email"), QStringLiteral("Email")},
        {QStringLiteral("requisites_text"), QStringLiteral("Реквізити")},
        {QStringLiteral("legal_block_text"), QStringLiteral("Юридичний блок")},
        {QStringLiteral("authorized_signer_name"), QStringLiteral("Підписанта")},
        {QStringLiteral("authorized_signer_position"), QStringLiteral("Посаду підписанта")},
        {QStringLiteral("contract_number"), QStringLiteral("Номер договору")},
        {QStringLiteral("contract_date_text"), QStringLiteral("Дату договору")},
        {QStringLiteral("notes"), QStringLiteral("Нотатки")},
        {QStringLiteral("project_folder_path"), QStringLiteral("Теку проєктів")},
        {QStringLiteral("project_number"), QStringLiteral("Номер")},
        {QStringLiteral("title"), QStringLiteral("Назву")},
        {QStringLiteral("created_date"), QStringLiteral("Дату")},
        {QStringLiteral("work_status"), QStringLiteral("Стан роботи")},
        {QStringLiteral("currency"), QStringLiteral("Валюту")},
        {QStringLiteral("fee_currency"), QStringLiteral("Валюту гонорару")},
        {QStringLiteral("total_amount"), QStringLiteral("Ціну")},
        {QStringLiteral("first_name"), QStringLiteral("Ім'я")},
        {QStringLiteral("last_name"), QStringLiteral("Прізвище")},
        {QStringLiteral("payment_details_text"), QStringLiteral("Платіжні реквізити")},
        {QStringLiteral("photo_path"), QStringLiteral("Фото")},
        {QStringLiteral("is_active"), QStringLiteral("Активність")},
        {QStringLiteral("payment_date"), QStringLiteral("Дату оплати")},
        {QStringLiteral("amount"), QStringLiteral("Суму")},
        {QStringLiteral("comment"), QStringLiteral("Коментар")},
        {QStringLiteral("fee"), QStringLiteral("Гонорар")},
        {QStringLiteral("voice_actor_id"), QStringLiteral("Підрядника")},
        {QStringLiteral("voice_actor_name_snapshot"), QStringLiteral("Ім'я підрядника")},
        {QStringLiteral("client_id"), QStringLiteral("Замовника")},
        {QStringLiteral("project_id"), QStringLiteral("Проєкт")},
        {QStringLiteral("doc_number"), QStringLiteral("Номер документа")},
        {QStringLiteral("file_path"), QStringLiteral("Файл")},
        {QStringLiteral("value"), QStringLiteral("Значення")},
        {QStringLiteral("supplier_requisites_text"), QStringLiteral("Реквізити студії")},
        {QStringLiteral("rate"), QStringLiteral("Курс")},
        {QStringLiteral("rate_date"), QStringLiteral("Дату курсу")},
        {QStringLiteral("related_invoice_id"), QStringLiteral("Пов'язаний рахунок")},
        {QStringLiteral("with_contract"), QStringLiteral("Згадку договору")},
    };
    // The two table-specific wordings must be tested before the shared list, which has an entry
    // for both columns and would answer first.
    if (table == QLatin1String("projects") && column == QLatin1String("project_folder_path"))
        return QStringLiteral("Теку проєкту");
    if (table == QLatin1String("clients") && column == QLatin1String("display_name"))
        return QStringLiteral("Назву замовника");
    // A column without words is shown under its own name, so its change is still reported.
    return common.value(column, column);
}

QString value_words(const JournalChange& c, const QString& column, bool old_side)
{
    const QVariant v = value_of(c, column, old_side);
    // Money is tested before the empty check, so a null amount is worded by format_money and not
    // by the dash below.
    if (is_money_column(c.table, column))
        return money_field(c, column, money_currency_of(c.table), old_side);
    // A blank text counts as empty, so filling in a blank field reads as a dash, an arrow and the
    // new value.
    if (is_null(v) || v.toString().trimmed().isEmpty())
        return QStringLiteral("—");
    // Two states are known to the reader: anything but an exact COMPLETED is shown as in progress.
    if (column == QLatin1String("work_status"))
        return v.toString() == QLatin1String("COMPLETED") ? QStringLiteral("завершено") : QStringLiteral("в роботі");
    if (column == QLatin1String("is_active"))
        return v.toLongLong() ? QStringLiteral("так") : QStringLiteral("ні");
    // The match is on the end of the name: payment_date and rate_date are reformatted, while
    // contract_date_text is free text and stays as typed.
    if (column.endsWith(QLatin1String("_date")))
        return date_text(v.toString());
    // Codes, numbers and addresses as they are; names and texts in quotes.
    static const QStringList plain = {QStringLiteral("phone"),         QStringLiteral("email"),
                                      QStringLiteral("project_number"), QStringLiteral("currency"),
                                      QStringLiteral("fee_currency"),  QStringLiteral("doc_number"),
                                      QStringLiteral("rate"),          QStringLiteral("smtp_port")};
    // Numbers stay without quotes in any column. The list is for columns whose values may be
    // stored as text but still read better bare.
    if (plain.contains(column) || is_number(v))
        return short_text(v.toString());
    // Shortened first and quoted second, so the closing quote is never cut off.
    return quoted(short_text(v.toString()));
}

// The unchanged bookkeeping columns say nothing to the user.
bool silent_column(const QString& column)
{
    // Decided by name alone, whatever the table. An update that touched nothing but these columns
    // gives no line at all.
    return column == QLatin1String("updated_at") || column == QLatin1String("created_at")
        || column == QLatin1String("id");
}

// Appends to the caller's list, one line for each field that is not silent. The prefix says whose
// field it is and goes before the reference line and the general old-to-new line; the other
// branches are written without it.
void updated_lines(const JournalChange& c, const QString& prefix, QStringList& out)
{
    for (const JournalField& f : c.fields) {
        if (silent_column(f.name))
            continue;
        // Worked out for each field but used just by the two payment flags. Null, zero and text
        // that is not a number all mean unpaid.
        const bool paid_now = !is_null(f.new_value) && f.new_value.toLongLong() != 0;
        // The price, currency and project number usually did not change with the flag, so they
        // come from the change's context through value_of.
        if (f.name == QLatin1String("client_paid") && c.table == QLatin1String("projects")) {
            const QString money = money_field(c, QStringLiteral("total_amount"), QStringLiteral("currency"));
            const QString number = text_of(c, QStringLiteral("project_number"));
            // The parentheses choose the pattern before arg() fills it, so both patterns must take
            // the money and the number in the same order.
            out << (paid_now ? QStringLiteral("Оплату %1 розподілено на проєкт %2")
                             : QStringLiteral("Оплату %1 знято з проєкту %2"))
                       .arg(money, number);
            continue;
        }
        if (f.name == QLatin1String("paid_to_actor")) {
            const QString money = money_field(c, QStringLiteral("fee"), QStringLiteral("fee_currency"));
            out << (paid_now ? QStringLiteral("Гонорар %1 підрядника %2 позначено виплаченим")
                             : QStringLiteral("Гонорар %1 підрядника %2 позначено невиплаченим"))
                       .arg(money, engagement_name(c));
            continue;
        }
        // The column works as a mark: a value in it means the record was taken off the list, and
        // null means it was put back.
        if (f.name == QLatin1String("deleted_at")) {
            out << (is_null(f.new_value) ? record_object(c) + QStringLiteral(" повернуто до списку")
                                         : QStringLiteral("Прибрано зі списку; участь у проєктах і виплати лишаються"));
            continue;
        }
        // These columns hold row ids, which tell the reader nothing, so the line says that the
        // link changed and gives no values.
        if (f.name == QLatin1String("client_id") || f.name == QLatin1String("voice_actor_id")
            || f.name == QLatin1String("project_id") || f.name == QLatin1String("related_invoice_id")) {
            out << prefix + field_words(c.table, f.name) + QStringLiteral(" змінено");
            continue;
        }
        QString what = field_words(c.table, f.name);
        // In a settings row the changed column is just called value; what it means depends on the
        // key, which is looked up to replace the general word.
        if (c.table == QLatin1String("app_settings") && f.name == QLatin1String("value")) {
            const QString key = text_of(c, QStringLiteral("key"));
            // The currencies are a JSON list: their words belong to the title.
            if (key == QLatin1String("currencies_config")) {
                // The stored JSON is not printed; one fixed line stands for the whole setting.
                out << QStringLiteral("Стани валют змінено");
                continue;
            }
            what = setting_words(key);
        }
        // The arg() call belongs to the literal alone and the prefix is added in front of the
        // result, so a percent sign in a record's name is not taken for a mark. All three values
        // are filled in one pass for the same reason.
        out << prefix + QStringLiteral("%1 змінено: %2 → %3")
                            .arg(what, value_words(c, f.name, true), value_words(c, f.name, false));
    }
}

// The table of the record an operation is about ("projects" for
// "update_project"); empty for one about many kinds.
QString own_table(const QString& kind)
{
    // A kind that is not listed gives an empty name, as for undo and the settings actions. A new
    // create_, add_ or delete_ action needs a row here: without it the title is taken from
    // whatever change comes first, and that change is then repeated in full among the lines.
    static const QHash<QString, QString> tables = {
        {QStringLiteral("create_client"), QStringLiteral("clients")},
        {QStringLiteral("update_client"), QStringLiteral("clients")},
        {QStringLiteral("delete_client"), QStringLiteral("clients")},
        {QStringLiteral("create_project"), QStringLiteral("projects")},
        {QStringLiteral("update_project"), QStringLiteral("projects")},
        {QStringLiteral("delete_project"), QStringLiteral("projects")},
        {QStringLiteral("set_project_client_paid"), QStringLiteral("projects")},
        {QStringLiteral("set_projects_client_paid"), QStringLiteral("projects")},
        {QStringLiteral("set_project_work_status"), QStringLiteral("projects")},
        {QStringLiteral("set_project_folder_path"), QStringLiteral("projects")},
        {QStringLiteral("create_voice_actor"), QStringLiteral("voice_actors")},
        {QStringLiteral("update_voice_actor"), QStringLiteral("voice_actors")},
        {QStringLiteral("delete_voice_actor"), QStringLiteral("voice_actors")},
        {QStringLiteral("add_client_payment"), QStringLiteral("client_payments")},
        {QStringLiteral("delete_client_payment"), QStringLiteral("client_payments")},
        {QStringLiteral("add_voice_actor_payment"), QStringLiteral("voice_actor_payments")},
        {QStringLiteral("delete_voice_actor_payment"), QStringLiteral("voice_actor_payments")},
        {QStringLiteral("set_voice_actor_project_paid"), QStringLiteral("project_voice_actors")},
        {QStringLiteral("set_all_voice_actor_projects_paid"), QStringLiteral("project_voice_actors")},
        {QStringLiteral("create_document"), QStringLiteral("documents")},
        {QStringLiteral("delete_document"), QStringLiteral("documents")},
        {QStringLiteral("delete_act_and_optionally_invoices"), QStringLiteral("documents")},
        {QStringLiteral("add_email_history"), QStringLiteral("email_send_history")},
        {QStringLiteral("delete_email_history"), QStringLiteral("email_send_history")},
        {QStringLiteral("set_payment_rate"), QStringLiteral("payment_rates")},
        {QStringLiteral("clear_payment_rate"), QStringLiteral("payment_rates")},
        {QStringLiteral("import_payment_rates"), QStringLiteral("payment_rates")},
    };
    return tables.value(kind);
}

bool own_record(const JournalEntry& e, const JournalChange& c) { return c.table == own_table(e.kind); }

// The record the action is about: the first change of the operation's own
// table, else the first change.
const JournalChange* primary_change(const JournalEntry& e)
{
    // The pointer leads into the entry's own list, so it is good only while the entry lives
    // unchanged. It is null just for an entry without changes.
    if (e.changes.isEmpty())
        return nullptr;
    const QString table = own_table(e.kind);
    for (const JournalChange& c : e.changes)
        if (c.table == table)
            return &c;
    // Reached when the kind has no table, or when this entry holds no change of that table.
    // Callers that need to know the difference ask own_record.
    return &e.changes.front();
}

// Counts changes, not different records: two changes of one row count as two.
int count_of(const JournalEntry& e, const QString& table)
{
    int n = 0;
    for (const JournalChange& c : e.changes)
        n += c.table == table ? 1 : 0;
    return n;
}

QString changes_count(int n)
{
    // The three forms are those Ukrainian uses after 1, 2 and 5; the helper picks one for the
    // number.
    return QStringLiteral("%1 %2").arg(n).arg(money::_plural_uk(n, QStringLiteral("зміна"), QStringLiteral("зміни"),
                                                         QStringLiteral("змін")));
}

// What a new record's title leaves out: a project's price, a payment's
// comment, a document's sum.
QStringList details_of_new(const JournalChange& c)
{
    // The list may stay empty, and then the new record adds no line. A project always gets its
    // price; a document gets its sum only when that is not zero and its currency is in the
    // catalogue.
    QStringList out;
    if (c.table == QLatin1String("projects"))
        out << QStringLiteral("Ціна: ") + money_field(c, QStringLiteral("total_amount"), QStringLiteral("currency"));
    const QString comment = text_of(c, QStringLiteral("comment"));
    if (!comment.isEmpty())
        out << QStringLiteral("Коментар: ") + quoted(short_text(comment));
    // A report over several currencies has no one sum to name.
    if (c.table == QLatin1String("documents") && value_of(c, QStringLiteral("total_amount")).toDouble() != 0
        && catalog_currency(text_of(c, QStringLiteral("currency")).toUpper()))
        out << QStringLiteral("Сума: ") + money_field(c, QStringLiteral("total_amount"), QStringLiteral("currency"));
    // The title of a sent letter gives just the address, so the subject is told here.
    if (c.table == QLatin1String("email_send_history"))
        out << QStringLiteral("Тема: ") + quoted(short_text(text_of(c, QStringLiteral("subject_snapshot"))));
    return out;
}

} // namespace

// The branches go from special to general: fixed kinds first, then the create_, add_ and delete_
// prefixes, then a plain "changed". A special title for a kind with such a prefix must stand above
// the prefix tests.
QString journal_action_title(const JournalEntry& entry)
{
    // The change chosen here supplies the names, sums and flags of the title, even when the action
    // touched many records.
    const JournalChange* p = primary_change(entry);
    if (!p)
        return QStringLiteral("Без змін");
    const QString subject = record_subject(*p);
    const QString object = record_object(*p);
    const QString& k = entry.kind;
    // A history shows only its owner's part of an action: without the
    // action's own record the title names the operation alone.
    if (k != QLatin1String("undo") && !own_table(k).isEmpty() && !own_record(entry, *p)) {
        // For example, a create_project entry that holds just a client_payments change is titled
        // "Створено проєкт", without a number. Past this block a kind with its own table has its
        // primary change in that table, so the branches below can read client_paid or fee from it.
        static const QHash<QString, QString> nouns = {
            {QStringLiteral("clients"), QStringLiteral("замовника")},
            {QStringLiteral("projects"), QStringLiteral("проєкт")},
            {QStringLiteral("voice_actors"), QStringLiteral("підрядника")},
            {QStringLiteral("client_payments"), QStringLiteral("оплату")},
            {QStringLiteral("voice_actor_payments"), QStringLiteral("виплату")},
            {QStringLiteral("project_voice_actors"), QStringLiteral("участь підрядника")},
            {QStringLiteral("documents"), QStringLiteral("документ")},
            {QStringLiteral("email_send_history"), QStringLiteral("лист")},
            {QStringLiteral("payment_rates"), QStringLiteral("курс оплати")},
        };
        // Kinds that begin with set_, update_, clear_ or import_ have no verb of their own and end
        // up as "changed".
        const QString verb = k.startsWith(QLatin1String("create_")) ? QStringLiteral("Створено")
                           : k.startsWith(QLatin1String("add_"))    ? QStringLiteral("Додано")
                           : k.startsWith(QLatin1String("delete_")) ? QStringLiteral("Видалено")
                                                                    : QStringLiteral("Змінено");
        return verb + QLatin1Char(' ') + nouns.value(own_table(k), QStringLiteral("запис"));
    }
    if (k == QLatin1String("undo"))
        return QStringLiteral("Скасування: %1").arg(subject);
    // The first project's flag stands for the whole batch, and the number is the count of project
    // changes in this entry. Three projects marked paid give "Оплату розподілено на 3 проєкти".
    if (k == QLatin1String("set_projects_client_paid")) {
        const int n = count_of(entry, QStringLiteral("projects"));
        const bool paid = value_of(*p, QStringLiteral("client_paid")).toLongLong() != 0;
        // Chained calls are fine here: the first value is one of two fixed phrases without a
        // percent mark, and the second is a number.
        return QStringLiteral("%1 %2 %3")
            .arg(paid ? QStringLiteral("Оплату розподілено на") : QStringLiteral("Оплату знято з"))
            .arg(n)
            .arg(money::_plural_uk(n, QStringLiteral("проєкт"), QStringLiteral("проєкти"), QStringLiteral("проєктів")));
    }
    if (k == QLatin1String("set_all_voice_actor_projects_paid")) {
        const int n = count_of(entry, QStringLiteral("project_voice_actors"));
        return QStringLiteral("Виплачено гонорари: %1 %2")
            .arg(n)
            .arg(money::_plural_uk(n, QStringLiteral("участь"), QStringLiteral("участі"), QStringLiteral("участей")));
    }
    if (k == QLatin1String("set_project_client_paid")) {
        const bool paid = value_of(*p, QStringLiteral("client_paid")).toLongLong() != 0;
        return QStringLiteral("%1: %2").arg(subject, paid ? QStringLiteral("оплачено") : QStringLiteral("оплату знято"));
    }
    if (k == QLatin1String("set_voice_actor_project_paid")) {
        const bool paid = value_of(*p, QStringLiteral("paid_to_actor")).toLongLong() != 0;
        return QStringLiteral("Гонорар %1 підрядника %2 %3")
            .arg(money_field(*p, QStringLiteral("fee"), QStringLiteral("fee_currency")), engagement_name(*p),
                 paid ? QStringLiteral("виплачено") : QStringLiteral("позначено невиплаченим"));
    }
    // This and the next five kinds have no table in own_table, so the title is a fixed phrase and
    // does not depend on which change came first.
    if (k == QLatin1String("save_currencies"))
        return QStringLiteral("Валюти студії змінено");
    if (k == QLatin1String("save_email_settings"))
        return QStringLiteral("Налаштування пошти змінено");
    if (k == QLatin1String("save_studio_branding"))
        return QStringLiteral("Назву і логотип студії змінено");
    if (k == QLatin1String("set_email_template"))
        return QStringLiteral("Шаблон листа змінено");
    if (k == QLatin1String("set_client_document_template"))
        return QStringLiteral("Шаблон документа замовника змінено");
    if (k == QLatin1String("update_studio_profile"))
        return QStringLiteral("Реквізити студії змінено");
    // Must come before the add_ test, which would otherwise give the general "added" title.
    if (k == QLatin1String("add_email_history"))
        return QStringLiteral("Лист надіслано: %1").arg(text_of(*p, QStringLiteral("sent_to_email")));
    if (k.startsWith(QLatin1String("create_")))
        return object + QStringLiteral(" створено");
    if (k.startsWith(QLatin1String("add_")))
        return object + QStringLiteral(" додано");
    // An action that removes several documents is titled by the first one; the others get their
    // own lines in journal_change_lines.
    if (k.startsWith(QLatin1String("delete_")))
        return object + QStringLiteral(" видалено");
    return object + QStringLiteral(" змінено");
}

// Keeps the order of the entry's changes. A max_lines of zero or less means no limit, and an entry
// without changes gives an empty list.
QStringList journal_change_lines(const JournalEntry& entry, int max_lines)
{
    QStringList lines;
    const JournalChange* primary = primary_change(entry);
    // The title already names the record the action made or removed: its own
    // line gives only what the title leaves out.
    const bool titled = primary && own_record(entry, *primary) && entry.kind != QLatin1String("undo")
        && (entry.kind.startsWith(QLatin1String("create_")) || entry.kind.startsWith(QLatin1String("add_"))
            || entry.kind.startsWith(QLatin1String("delete_")));
    // The loop must go by reference: the primary change is recognised by its address, and a copy
    // would never match it.
    for (const JournalChange& c : entry.changes) {
        // A single fee marked paid says it all in its title.
        if (&c == primary && entry.kind == QLatin1String("set_voice_actor_project_paid") && own_record(entry, c))
            continue;
        // An update is let through even when the title speaks of deletion: a record removed by
        // setting deleted_at still gets the line that explains it. A real delete adds nothing to
        // its title.
        if (titled && &c == primary && c.op != JournalOp::Update) {
            if (c.op == JournalOp::Insert)
                lines << details_of_new(c);
            continue;
        }
        switch (c.op) {
        case JournalOp::Insert:
            lines << inserted_line(c);
            break;
        case JournalOp::Delete:
            lines << deleted_line(c);
            break;
        case JournalOp::Update: {
            // A change of another record than the action's own says whose it is.
            const bool own = primary && c.table == primary->table && c.row_id == primary->row_id;
            // A change of at most two fields with a payment flag among them, such as client_paid
            // and updated_at, needs no prefix, because the payment line names the project or the
            // person itself. With more fields the prefix returns, so that the ordinary lines say
            // whose they are.
            const bool money_mark = c.fields.size() <= 2
                && std::any_of(c.fields.begin(), c.fields.end(), [](const JournalField& f) {
                       return f.name == QLatin1String("client_paid") || f.name == QLatin1String("paid_to_actor");
                   });
            updated_lines(c, own || money_mark ? QString() : record_subject(c) + QStringLiteral(": "), lines);
            break;
        }
        }
    }
    // The closing line counts towards the limit. With 8 lines and a limit of 5, the first 4 stay
    // and the fifth says that 4 more follow; with a limit of 1 just the closing line is left,
    // counting all 8.
    if (max_lines > 0 && lines.size() > max_lines) {
        // Taken before the list is cut, since it needs the full size. It counts lines, and one
        // change can give several of them.
        const int rest = int(lines.size()) - (max_lines - 1);
        lines = lines.mid(0, max_lines - 1);
        lines << QStringLiteral("… і ще %1").arg(changes_count(rest));
    }
    return lines;
}
