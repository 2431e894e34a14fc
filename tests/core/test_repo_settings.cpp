// Studio profile, currencies, money texts, document and e-mail templates, e-mail history.
#include "core/store/repository.h"
#include "support/temp_root.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Tests that touch the database build one of these as a local. The member order matters: repo is
// initialized from *studio.conn, and C++ builds members in declaration order and destroys them in
// reverse, so the studio must stay above the Repo that refers to its connection.
struct Fixture {
    TempStudio studio;
    Repo repo{*studio.conn};

    // Inserts the row with plain SQL, so a test that needs a client depends on the table columns
    // only. The id has to be read right after the insert, on the same connection, before another
    // insert replaces it.
    qint64 client(const QString& name = "A")
    {
        exec_sql(*studio.conn,
                 "INSERT INTO clients (display_name, created_at, updated_at) VALUES (?, 'x', 'x')", {name});
        return last_insert_id(*studio.conn);
    }

    // The currency is bound as given and goes around the Repo, so a test can put raw text such as
    // " usd " into the table and see how the readers cope with it.
    void project(qint64 client_id, const QVariant& currency)
    {
        // Shared by all fixtures in the process, so numbers go on rising from one test to the
        // next. No test may rely on a certain project number.
        static int number = 0;
        exec_sql(*studio.conn,
                 "INSERT INTO projects (project_number, client_id, title, created_date, work_status, currency, "
                 "created_at, updated_at) VALUES (?, ?, 'P', '2024-01-01', 'IN_PROGRESS', ?, 'x', 'x')",
                 {++number, client_id, currency});
    }

    // Builds file_path from the number, so "Р2" becomes "/docs/Р2.pdf"; emailHistory compares
    // against exactly that text. Unlike client() and project(), the row is made through the Repo.
    qint64 document(qint64 client_id, const QString& number)
    {
        NewDocument d;
        d.doc_type = "INVOICE";
        d.client_id = client_id;
        d.doc_number = number;
        d.file_path = "/docs/" + number + ".pdf";
        return repo.create_document(d);
    }
};

// Keeps the order of the rows, so comparing the result with a list checks the sort order as well
// as the content.
QStringList codes_of(const Rows& rows)
{
    QStringList codes;
    for (const Row& r : rows)
        codes.append(r.text("code"));
    return codes;
}

// The marker "<missing>" tells a code with no row apart from a row whose status is empty. Codes
// are compared exactly, so pass them in upper case, as the catalog spells them.
QString status_of(const Rows& rows, const QString& code)
{
    for (const Row& r : rows) {
        if (r.text("code") == code)
            return r.text("status");
    }
    return "<missing>";
}

// An invalid status leaves the key out of the map altogether, which is a different input from an
// empty status. saveCurrenciesNormalizes uses this for PLN.
QVariantMap cur(const QVariant& code, const QVariant& status)
{
    QVariantMap m;
    m.insert("code", code);
    if (status.isValid())
        m.insert("status", status);
    return m;
}

} // namespace

// Qt Test finds the cases through the private slots and runs them in declaration order. A slot
// ending in _data fills the table for the slot with the same name before the suffix, so the two
// must be renamed together. State is not carried over in members; each test that needs a studio
// makes its own Fixture.
class TestRepoSettings : public QObject {
    Q_OBJECT

private slots:
    void studioProfile();

    void catalog();
    void defaultCurrencies();
    void storedStatusesApply();
    void unreadableConfigMeansDefaults_data();
    void unreadableConfigMeansDefaults();
    void saveCurrenciesNormalizes();
    void usedCurrenciesAreNeverDisabled();
    void usedCurrencyCodes();
    void selectableCurrencies();
    void selectableFallsBackToUah();
    void currencyActiveNameSymbol_data();
    void currencyActiveNameSymbol();

    void formatMoney_data();
    void formatMoney();
    void formatCurrencyMap_data();
    void formatCurrencyMap();
    void formatCurrencyMapAllZero();

    void clientDocumentTemplates_data();
    void clientDocumentTemplates();
    void clientTemplateStoredTrimmed();

    void emailTemplateDefaults_data();
    void emailTemplateDefaults();
    void buildEmailBody_data();
    void buildEmailBody();
    void defaultSignatureFollowsStudioTitle();
    void buildEmailBodyWithoutSignature();

    void emailHistory();
    void actorEmailHistory();
};

// ---------------------------------------------------------------- profile

void TestRepoSettings::studioProfile()
{
    Fixture f;
    Row profile = f.repo.get_studio_profile();
    // A new studio already has its profile row, with id 1 and an empty text, so the update below
    // has a row to change.
    QCOMPARE(profile.integer("id"), 1);
    QCOMPARE(profile.text("supplier_requisites_text"), QString(""));
    // Pushes the stamp far into the past. Without this, creation and update could fall within the
    // same second and the later check for a newer stamp could not tell them apart.
    exec_sql(*f.studio.conn, "UPDATE studio_profile SET updated_at = '2000-01-01 00:00:00'");

    f.repo.update_studio_profile("ФОП Кельво\nIBAN UA00");
    profile = f.repo.get_studio_profile();
    QCOMPARE(profile.text("supplier_requisites_text"), QString("ФОП Кельво\nIBAN UA00"));
    // Comparing as text works because both stamps run from year to second with fixed width, so
    // alphabetical order is time order.
    QVERIFY(profile.text("updated_at") > QString("2000-01-01 00:00:00"));
    QCOMPARE(profile.text("updated_at").size(), 19); // SQLite's own time stamp form
    // Still one row: the update must change the existing profile and not add a second.
    QCOMPARE(query_value(*f.studio.conn, "SELECT COUNT(*) FROM studio_profile").toLongLong(), 1);
}

// ---------------------------------------------------------------- currencies

void TestRepoSettings::catalog()
{
    QCOMPARE(CURRENCY_CATALOG.size(), 13);
    QStringList codes;
    for (const CurrencyInfo& c : CURRENCY_CATALOG)
        codes.append(c.code);
    QCOMPARE(codes, (QStringList{"UAH", "USD", "EUR", "CAD", "GBP", "PLN", "CZK", "RON", "BGN", "MDL", "HUF",
                                 "RSD", "CHF"}));
    QCOMPARE(CURRENCY_CATALOG[2].symbol, QString("€"));
    QCOMPARE(CURRENCY_CATALOG[11].name, QString("Сербський динар"));
    QCOMPARE(CURRENCY_CATALOG[0].default_status, QString("active"));
    QCOMPARE(CURRENCY_CATALOG[3].default_status, QString("disabled"));
}

void TestRepoSettings::defaultCurrencies()
{
    Fixture f;
    // Nothing has been saved under currencies_config here, so each status has to come from the
    // catalog default.
    const Rows all = f.repo.get_currencies();
    QCOMPARE(all.size(), 13);
    QCOMPARE(all[4].text("code"), QString("GBP"));
    QCOMPARE(all[4].text("symbol"), QString("£"));
    QCOMPARE(all[4].text("name"), QString("Фунт стерлінгів"));
    QCOMPARE(all[4].text("default_status"), QString("disabled"));
    QCOMPARE(all[4].text("status"), QString("disabled"));
    const Rows active = f.repo.get_active_currencies();
    QCOMPARE(codes_of(active), (QStringList{"UAH", "USD", "EUR"}));
    for (const Row& r : active)
        QCOMPARE(r.text("status"), QString("active"));
}

void TestRepoSettings::storedStatusesApply()
{
    Fixture f;
    // Written by hand: order of the array, lower-case codes, an unknown code,
    // an empty status (default applies) and a status outside the three.
    f.repo.set_app_setting("currencies_config",
                           R"([{"code":"pln","status":"active"},{"code":"USD","status":"archived"},)"
                           R"({"code":"XYZ","status":"active"},{"code":"EUR","status":""},)"
                           R"({"code":"GBP","status":"Active"}])");
    const Rows all = f.repo.get_currencies();
    QCOMPARE(codes_of(all).first(), QString("UAH")); // catalog order regardless of the array
    // Stored codes are matched regardless of case: "pln" in the setting switches on PLN, which is
    // disabled by default.
    QCOMPARE(status_of(all, "PLN"), QString("active"));
    QCOMPARE(status_of(all, "USD"), QString("archived"));
    QCOMPARE(status_of(all, "EUR"), QString("active"));
    QCOMPARE(status_of(all, "GBP"), QString("Active")); // read back as it is
    QCOMPARE(status_of(all, "XYZ"), QString("<missing>"));
    // UAH is active because the array does not mention it, EUR because its empty status gives way
    // to the default, and PLN because it was stored so. GBP stays out: the comparison with
    // "active" is exact, and "Active" does not match.
    QCOMPARE(codes_of(f.repo.get_active_currencies()), (QStringList{"UAH", "EUR", "PLN"}));
}

// The rows fail at different depths: text that does not parse, valid JSON that is not an array, no
// text at all, and an array whose elements carry no code. In the last row even the object with a
// status must be skipped, since nothing says which currency it belongs to.
void TestRepoSettings::unreadableConfigMeansDefaults_data()
{
    QTest::addColumn<QString>("config");
    QTest::newRow("not json") << "{oops";
    QTest::newRow("an object") << R"({"code":"USD","status":"disabled"})";
    QTest::newRow("empty text") << "";
    QTest::newRow("array of junk") << R"([1, "x", null, {"status":"disabled"}])";
}

void TestRepoSettings::unreadableConfigMeansDefaults()
{
    QFETCH(QString, config);
    Fixture f;
    f.repo.set_app_setting("currencies_config", config);
    // The object row would disable USD if it were read as an entry, so finding USD here proves
    // that an object at the top level is ignored.
    QCOMPARE(codes_of(f.repo.get_active_currencies()), (QStringList{"UAH", "USD", "EUR"}));
    QCOMPARE(f.repo.get_currencies().size(), 13);
}

void TestRepoSettings::saveCurrenciesNormalizes()
{
    Fixture f;
    // Each entry covers one rule. " usd " and " ACTIVE " are trimmed and brought to the right
    // case; the unknown status "gone" and the absent status of PLN both become "disabled"; XYZ and
    // the empty code are dropped; CHF passes through. Six entries go in and four come out.
    f.repo.save_currencies({cur(" usd ", " ACTIVE "), cur("gbp", "gone"), cur("XYZ", "active"), cur("", "active"),
                            cur("PLN", QVariant()), cur("CHF", "archived")});
    const QString stored = f.repo.get_app_setting("currencies_config");
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8());
    QVERIFY2(doc.isArray(), qPrintable(stored));
    QJsonArray expected;
    for (const auto& [code, status] : QVector<QPair<QString, QString>>{
             {"USD", "active"}, {"GBP", "disabled"}, {"PLN", "disabled"}, {"CHF", "archived"}}) {
        QJsonObject o;
        o.insert("code", code);
        o.insert("status", status);
        expected.append(o);
    }
    // Compares parsed values, so the order of keys inside an object does not matter, while the
    // order of the entries does.
    QCOMPARE(doc.array(), expected);
    QVERIFY(!stored.contains(' ')); // compact
    const Rows all = f.repo.get_currencies();
    QCOMPARE(status_of(all, "USD"), QString("active"));
    QCOMPARE(status_of(all, "CHF"), QString("archived"));
    QCOMPARE(status_of(all, "EUR"), QString("active")); // not in the list: default
}

void TestRepoSettings::usedCurrenciesAreNeverDisabled()
{
    Fixture f;
    const qint64 c = f.client();
    f.project(c, "UAH");
    // The currency is stored as ' eur ' on purpose: a payment must protect EUR even when its text
    // has blanks and lower case.
    exec_sql(*f.studio.conn,
             "INSERT INTO client_payments (client_id, payment_date, amount, currency, created_at, updated_at) "
             "VALUES (?, '2024-01-01', 5, ' eur ', 'x', 'x')",
             {c});
    // Asks for the whole catalog to be disabled. UAH is used by the project and EUR by the
    // payment, so saving turns those two into "archived"; USD is used nowhere and is disabled as
    // asked.
    QVector<QVariantMap> rows;
    for (const CurrencyInfo& info : CURRENCY_CATALOG)
        rows.append(cur(info.code, "disabled"));
    f.repo.save_currencies(rows);

    const Rows all = f.repo.get_currencies();
    QCOMPARE(status_of(all, "UAH"), QString("archived"));
    QCOMPARE(status_of(all, "EUR"), QString("archived"));
    QCOMPARE(status_of(all, "USD"), QString("disabled"));
    QVERIFY(!f.repo.get_app_setting("currencies_config").contains(R"({"code":"UAH","status":"disabled"})"));
    // No stored status is "active" now, so the list falls back to a single UAH row that reports
    // itself active. is_currency_active does not apply this fallback and answers from the stored
    // status, so the two calls disagree here by design of this check.
    const Rows active = f.repo.get_active_currencies();
    QCOMPARE(active.size(), 1);
    QCOMPARE(active[0].text("code"), QString("UAH"));
    QCOMPARE(active[0].text("status"), QString("active"));
    QCOMPARE(active[0].text("symbol"), QString("грн"));
    QVERIFY(!f.repo.is_currency_active("UAH")); // the stored status is archived
}

void TestRepoSettings::usedCurrencyCodes()
{
    Fixture f;
    // A studio without records uses no currency; UAH is not added by default.
    QCOMPARE(f.repo.get_used_currency_codes(), QSet<QString>{});
    const qint64 c = f.client();
    f.project(c, " usd ");
    exec_sql(*f.studio.conn,
             "INSERT INTO voice_actors (first_name, last_name, display_name, created_at, updated_at) "
             "VALUES ('a', 'b', 'ab', 'x', 'x')");
    const qint64 actor = last_insert_id(*f.studio.conn);
    exec_sql(*f.studio.conn,
             "INSERT INTO voice_actor_payments (voice_actor_id, payment_date, amount, currency, created_at, "
             "updated_at) VALUES (?, '2024-01-01', 1, 'pln', 'x', 'x')",
             {actor});
    // The subquery picks the project inserted above, so that insert has to come first. This row
    // covers fee_currency, a separate column from the currency of the project itself.
    exec_sql(*f.studio.conn,
             "INSERT INTO project_voice_actors (project_id, voice_actor_name_snapshot, fee, fee_currency, created_at, "
             "updated_at) VALUES ((SELECT MIN(id) FROM projects), 'ab', 1, 'CHF', 'x', 'x')");
    // A currency made of blanks only. The expected set has no empty code, so the blanks must not
    // come through as one.
    exec_sql(*f.studio.conn,
             "INSERT INTO client_payments (client_id, payment_date, amount, currency, created_at, updated_at) "
             "VALUES (?, '2024-01-01', 5, '  ', 'x', 'x')",
             {c});
    NewDocument multi;
    multi.doc_type = "CLIENT_REPORT";
    multi.client_id = c;
    multi.doc_number = "CRPT-0001";
    // MULTI is not in the catalog, yet it is reported as used. Codes are collected as the records
    // have them and not filtered by the catalog.
    multi.currency = "MULTI";
    f.repo.create_document(multi);
    NewDocument none;
    none.doc_type = "CLIENT_REPORT";
    none.client_id = c;
    none.doc_number = "CRPT-0002";
    none.currency = QString(); // null: counts as UAH
    f.repo.create_document(none);

    // Each source adds its own code: USD from the project, PLN from the actor payment, CHF from
    // the fee, MULTI and UAH from the documents. Being a set, the result says nothing about order.
    QCOMPARE(f.repo.get_used_currency_codes(), (QSet<QString>{"USD", "PLN", "CHF", "MULTI", "UAH"}));
}

void TestRepoSettings::selectableCurrencies()
{
    Fixture f;
    QVector<QVariantMap> rows{cur("UAH", "active"), cur("USD", "archived"), cur("EUR", "disabled")};
    f.repo.save_currencies(rows);
    // The extra codes are trimmed and upper-cased, and the empty one is dropped. Catalog codes
    // come first in catalog order, then the foreign ones alphabetically, so "abc" ends up before "
    // XYZ " although it was passed later.
    const Rows sel = f.repo.get_selectable_currencies({"usd", " XYZ ", "", "abc"});
    QCOMPARE(codes_of(sel), (QStringList{"UAH", "USD", "ABC", "XYZ"}));
    QCOMPARE(sel[1].text("status"), QString("archived")); // keeps its stored status
    QCOMPARE(sel[1].text("name"), QString("Долар США"));
    // A code outside the catalog has no name or symbol to look up, so the code stands in for both,
    // and its status is "archived".
    QCOMPARE(sel[3].text("name"), QString("XYZ"));
    QCOMPARE(sel[3].text("symbol"), QString("XYZ"));
    QCOMPARE(sel[3].text("status"), QString("archived"));

    // usd and XYZ while only UAH is active.
    const Rows two = f.repo.get_selectable_currencies({"usd", "XYZ"});
    QCOMPARE(codes_of(two), (QStringList{"UAH", "USD", "XYZ"}));
    // Without extra codes only active currencies remain: USD is archived and EUR disabled, so
    // neither is offered.
    QCOMPARE(codes_of(f.repo.get_selectable_currencies()), QStringList{"UAH"});
    // A disabled catalog currency is offered while a record uses it.
    QCOMPARE(codes_of(f.repo.get_selectable_currencies({"eur"})), (QStringList{"UAH", "EUR"}));
}

void TestRepoSettings::selectableFallsBackToUah()
{
    Fixture f;
    // Disables the three currencies that are active by default; the other ten are already
    // disabled, so nothing active is left. The setting is written directly, without the
    // normalizing of save_currencies.
    f.repo.set_app_setting("currencies_config", R"([{"code":"UAH","status":"disabled"},)"
                                                R"({"code":"USD","status":"disabled"},)"
                                                R"({"code":"EUR","status":"disabled"}])");
    // Blank extra codes count as none, so the list would be empty. UAH is returned in its place
    // with status "active", although "disabled" is stored.
    const Rows sel = f.repo.get_selectable_currencies({" ", ""});
    QCOMPARE(sel.size(), 1);
    QCOMPARE(sel[0].text("code"), QString("UAH"));
    QCOMPARE(sel[0].text("status"), QString("active"));
    QCOMPARE(codes_of(f.repo.get_active_currencies()), QStringList{"UAH"});
}

void TestRepoSettings::currencyActiveNameSymbol_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("uah") << " uah " << true << "Українська гривня" << "грн";
    QTest::newRow("empty is UAH") << "" << true << "Українська гривня" << "грн";
    QTest::newRow("null is UAH") << QString() << true << "Українська гривня" << "грн";
    QTest::newRow("usd") << "usd" << true << "Долар США" << "$";
    QTest::newRow("disabled by default") << "CZK" << false << "Чеська крона" << "Kč";
    // An unknown code is inactive, and its trimmed, upper-case form serves as name and symbol.
    QTest::newRow("outside the catalog") << " xyz " << false << "XYZ" << "XYZ";
}

void TestRepoSettings::currencyActiveNameSymbol()
{
    QFETCH(QString, code);
    QFETCH(bool, active);
    QFETCH(QString, name);
    QFETCH(QString, symbol);
    Fixture f;
    QCOMPARE(f.repo.is_currency_active(code), active);
    QCOMPARE(f.repo.get_currency_name(code), name);
    // Called on the class, not on the fixture's Repo: the symbol does not depend on the data of a
    // studio.
    QCOMPARE(Repo::get_currency_symbol(code), symbol);
}

// ---------------------------------------------------------------- money texts

void TestRepoSettings::formatMoney_data()
{
    QTest::addColumn<QVariant>("amount");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    // A null amount counts as zero and a null code as UAH, so an empty record still gives a
    // readable sum.
    QTest::newRow("null and null") << QVariant() << QString() << "0.00 грн";
    QTest::newRow("uah") << QVariant(1500) << "UAH" << "1500.00 грн";
    QTest::newRow("negative usd") << QVariant(-12.5) << "USD" << "-12.50 $";
    // 1234567.891 is cut to two decimals by rounding, giving .89, and the thousands are not
    // separated. The lower-case code still finds the € symbol.
    QTest::newRow("no grouping, rounded") << QVariant(1234567.891) << "eur" << "1234567.89 €";
    QTest::newRow("outside the catalog") << QVariant(3.0) << "xyz" << "3.00 XYZ";
    QTest::newRow("text amount") << QVariant("7.5") << "GBP" << "7.50 £";
}

void TestRepoSettings::formatMoney()
{
    QFETCH(QVariant, amount);
    QFETCH(QString, code);
    QFETCH(QString, text);
    QCOMPARE(format_money(amount, code), text);
}

void TestRepoSettings::formatCurrencyMap_data()
{
    QTest::addColumn<CurrencyMap>("map");
    QTest::addColumn<QString>("text");
    QTest::newRow("catalog order") << CurrencyMap{{"USD", 5}, {"UAH", 10}} << "10.00 грн\n5.00 $";
    // With nothing to show, the text is a zero sum in UAH and not an empty string.
    QTest::newRow("empty") << CurrencyMap{} << "0.00 грн";
    QTest::newRow("tiny") << CurrencyMap{{"UAH", 0.0000000001}} << "0.00 грн";
    // Lines are dropped for being zero, not for lacking a positive value: UAH 0 disappears and EUR
    // -3 stays.
    QTest::newRow("zero dropped, negative kept") << CurrencyMap{{"UAH", 0}, {"EUR", -3}} << "-3.00 €";
    // PLN stands before CHF in the catalog, so it comes first whatever the order of the map. MULTI
    // and ZZZ follow in alphabetical order with their codes as symbols.
    QTest::newRow("foreign codes last, ascending")
        << CurrencyMap{{"ZZZ", 1}, {"MULTI", 2}, {"CHF", 4}, {"PLN", 3}} << "3.00 zł\n4.00 CHF\n2.00 MULTI\n1.00 ZZZ";
}

void TestRepoSettings::formatCurrencyMap()
{
    QFETCH(CurrencyMap, map);
    QFETCH(QString, text);
    QCOMPARE(format_currency_map(map), text);
}

void TestRepoSettings::formatCurrencyMapAllZero()
{
    // With the second argument true, every catalog currency gets a line even at zero, so an empty
    // map gives 13 lines.
    const QStringList lines = format_currency_map({}, true).split('\n');
    QCOMPARE(lines.size(), 13);
    QCOMPARE(lines.first(), QString("0.00 грн"));
    QCOMPARE(lines[1], QString("0.00 $"));
    QCOMPARE(lines.last(), QString("0.00 CHF"));
    // The foreign code adds a line after the catalog ones, 13 + 1 = 14, and keeps it even though
    // its sum is zero.
    const QStringList with_foreign = format_currency_map({{"XYZ", 0}, {"USD", 2}}, true).split('\n');
    QCOMPARE(with_foreign.size(), 14);
    QCOMPARE(with_foreign[1], QString("2.00 $"));
    QCOMPARE(with_foreign.last(), QString("0.00 XYZ"));
}

// ---------------------------------------------------------------- templates

void TestRepoSettings::clientDocumentTemplates_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("invoice");
    QTest::newRow("invoice") << "INVOICE" << "client_12_invoice_template" << true;
    QTest::newRow("blank lower-case invoice") << " invoice " << "client_12_invoice_template" << true;
    QTest::newRow("act with blanks") << " act " << "client_12_act_template" << false;
    QTest::newRow("any other type") << "CLIENT_REPORT" << "client_12_client_report_template" << false;
}

void TestRepoSettings::clientDocumentTemplates()
{
    QFETCH(QString, type);
    QFETCH(QString, key);
    QFETCH(bool, invoice);
    Fixture f;
    // No client row exists for 12 or 13. Templates live in the app settings, so reading and
    // writing them needs just the id.
    QCOMPARE(f.repo.get_client_document_template(12, type), invoice ? DEFAULT_INVOICE_TEMPLATE : DEFAULT_ACT_TEMPLATE);
    f.repo.set_client_document_template(12, type, "<p>mine</p>");
    QCOMPARE(f.repo.get_app_setting(key), QString("<p>mine</p>"));
    QCOMPARE(f.repo.get_client_document_template(12, type), QString("<p>mine</p>"));
    // Saving for client 12 must not leak to client 13, who still gets the default.
    QCOMPARE(f.repo.get_client_document_template(13, type), invoice ? DEFAULT_INVOICE_TEMPLATE : DEFAULT_ACT_TEMPLATE);
}

void TestRepoSettings::clientTemplateStoredTrimmed()
{
    Fixture f;
    // Only the end is trimmed. The two leading blanks and the empty line in the middle survive, as
    // they are part of the layout. Storing under "ACT" and reading under "act" reaches the same
    // key.
    f.repo.set_client_document_template(3, "ACT", "  Акт\n\nтекст  \n \t\n");
    QCOMPARE(f.repo.get_client_document_template(3, "act"), QString("  Акт\n\nтекст"));

    // Pins the default texts by line position, so adding or removing a line in either template has
    // to be matched here. The [[...]] marks are still unfilled at this stage.
    const QStringList invoice = DEFAULT_INVOICE_TEMPLATE.split('\n');
    QCOMPARE(invoice.size(), 13);
    QCOMPARE(invoice.first(), QString("Рахунок № [[DOC_NUMBER]]"));
    QCOMPARE(invoice[3], QString("Платник:"));
    QCOMPARE(invoice[6], QString("Постачальник:"));
    QCOMPARE(invoice.last(), QString("Разом: [[TOTAL_AMOUNT]]"));
    const QStringList act = DEFAULT_ACT_TEMPLATE.split('\n');
    QCOMPARE(act.size(), 13);
    QCOMPARE(act.first(), QString("Акт № [[DOC_NUMBER]]"));
    QCOMPARE(act[3], QString("Замовник:"));
    QCOMPARE(act[6], QString("Виконавець:"));
    QCOMPARE(act[10], QString("[[PROJECTS_TABLE]]"));
}

void TestRepoSettings::emailTemplateDefaults_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("third");
    QTest::newRow("client_invoice") << "client_invoice" << "Надсилаємо вам рахунок {doc_number}.";
    QTest::newRow("client_act") << "client_act" << "Надсилаємо вам акт {doc_number}.";
    QTest::newRow("client_report") << "client_report" << "Надсилаємо вам звіт {doc_number}.";
    QTest::newRow("actor_report") << "actor_report" << "Надсилаємо вам звіт {doc_number}.";
    QTest::newRow("unknown") << "letter" << "";
}

void TestRepoSettings::emailTemplateDefaults()
{
    QFETCH(QString, key);
    QFETCH(QString, third);
    Fixture f;
    // An empty third line marks a key without a default template, for which the Repo returns an
    // empty text and no greeting.
    const QString expected =
        third.isEmpty() ? QString("") : "Добрий день!\n\n" + third + "\nФайл додано у вкладенні.";
    QCOMPARE(f.repo.get_email_template(key), expected);
    // E-mail templates are kept to the character, including blanks and the final line break,
    // unlike document templates, whose end is trimmed. A key without a default can be stored too.
    f.repo.set_email_template(key, "  Текст {doc_number}  \n");
    QCOMPARE(f.repo.get_app_setting("email_template_" + key), QString("  Текст {doc_number}  \n")); // unchanged
    QCOMPARE(f.repo.get_email_template(key), QString("  Текст {doc_number}  \n"));
}

void TestRepoSettings::buildEmailBody_data()
{
    QTest::addColumn<QString>("stored"); // empty: the default template
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("recipient");
    // Starts with two line breaks because the signature is set off from the text by one empty
    // line.
    QTest::addColumn<QString>("body");
    // Signed with the title of the studio that sends it (set by the test).
    const QString sig = "\n\nЗ повагою\n\"Студія Світанок\"";
    QTest::newRow("client_act default")
        << "" << "client_act" << "А1" << ""
        << "Добрий день!\n\nНадсилаємо вам акт А1.\nФайл додано у вкладенні." + sig;
    // Doubled braces stand for one literal brace, while the single pair inside is a placeholder:
    // "{{ {doc_number} }}" with "Р5" gives "{ Р5 }".
    QTest::newRow("both placeholders, doubled braces")
        << "Шановний {recipient_name}, {{ {doc_number} }}" << "client_invoice" << "Р5" << "Іван"
        << "Шановний Іван, { Р5 }" + sig;
    // {{doc_number}} must come out as the literal {doc_number}. Filling it again after the braces
    // are reduced would wrongly put in "Р5".
    QTest::newRow("other names and single braces stay")
        << "{name} { x } {{doc_number}}" << "client_invoice" << "Р5" << ""
        << "{name} { x } {doc_number}" + sig;
    QTest::newRow("trailing blanks before the signature, leading blanks trimmed")
        << "  \nТекст\n\n  \n" << "client_report" << "" << ""
        << "Текст" + sig;
    // An empty body takes no separator, so the result begins with the signature itself and not
    // with two line breaks.
    QTest::newRow("unknown template: the signature alone")
        << "" << "nothing" << "1" << "x" << QString("З повагою\n\"Студія Світанок\"");
}

void TestRepoSettings::buildEmailBody()
{
    QFETCH(QString, stored);
    QFETCH(QString, key);
    QFETCH(QString, number);
    QFETCH(QString, recipient);
    QFETCH(QString, body);
    Fixture f;
    // Has to run before the body is built, since the default signature takes its title from the
    // saved branding.
    f.repo.save_studio_branding("Студія Світанок", "");
    // An empty cell leaves the setting untouched, so the Repo falls back to its default template
    // for the key.
    if (!stored.isEmpty())
        f.repo.set_email_template(key, stored);
    QCOMPARE(f.repo.get_email_signature(), QString("З повагою\n\"Студія Світанок\""));
    QCOMPARE(f.repo.build_email_body({.template_key = key, .doc_number = number, .recipient_name = recipient}), body);
}

void TestRepoSettings::defaultSignatureFollowsStudioTitle()
{
    Fixture f;
    // No title chosen yet: the program's own name stands for the studio.
    QCOMPARE(f.repo.get_email_signature(), QString("З повагою\n\"Kelvo Studio Manager\""));
    // The outer blanks of the title are dropped, while its own «» quotes stay inside the straight
    // ones. The signature asked for before this call had another title, so it is worked out on
    // reading and not fixed once.
    f.repo.save_studio_branding("  Озвучка «Лелека»  ", "");
    QCOMPARE(f.repo.get_email_signature(), QString("З повагою\n\"Озвучка «Лелека»\""));
    QCOMPARE(f.repo.build_email_body({.template_key = "client_invoice", .doc_number = "Р2"}),
             QString("Добрий день!\n\nНадсилаємо вам рахунок Р2.\nФайл додано у вкладенні.\n\n"
                     "З повагою\n\"Озвучка «Лелека»\""));
    QCOMPARE(default_email_signature("Студія"), QString("З повагою\n\"Студія\""));
}

void TestRepoSettings::buildEmailBodyWithoutSignature()
{
    Fixture f;
    // A stored signature of blanks means "no signature". That differs from having none stored,
    // which gives the default one built from the studio title.
    f.repo.set_app_setting("email_signature", " \n ");
    f.repo.set_email_template("client_invoice", "Рахунок {doc_number}\n\n");
    QCOMPARE(f.repo.build_email_body({.template_key = "client_invoice", .doc_number = "Р1"}),
             QString("Рахунок Р1\n\n")); // left as filled in
    // The signature is trimmed to "Команда". With one present, the line breaks at the end of the
    // body are cut before the separator is added; otherwise four breaks would stand between the
    // two texts instead of two.
    f.repo.set_app_setting("email_signature", "  Команда  ");
    QCOMPARE(f.repo.build_email_body({.template_key = "client_invoice", .doc_number = "Р1"}),
             QString("Рахунок Р1\n\nКоманда"));
}

// ---------------------------------------------------------------- history

void TestRepoSettings::emailHistory()
{
    Fixture f;
    const qint64 c = f.client("A");
    const qint64 other = f.client("B");
    const qint64 d1 = f.document(c, "Р1");
    const qint64 d2 = f.document(c, "Р2");
    // The fields are given by position: client, document, address, subject, body. Two sends of the
    // same document, d1, make two separate entries.
    const qint64 h1 = f.repo.add_email_history({c, d1, "a@x.ua", "Тема 1", "Тіло 1"});
    const qint64 h2 = f.repo.add_email_history({c, d2, "b@x.ua", "Тема 2", "Тіло 2"});
    const qint64 h3 = f.repo.add_email_history({c, d1, "c@x.ua", "Тема 3", "Тіло 3"});
    f.repo.add_email_history({other, f.document(other, "Р3"), "z@x.ua", "s", "b"});
    // h3 was added last and has the highest id. Giving it an old send time proves that the time
    // decides the order before the id does, so it must come last.
    exec_sql(*f.studio.conn, "UPDATE email_send_history SET sent_at = '2024-05-01T10:00:00' WHERE id = ?", {h3});

    Rows rows = f.repo.list_client_email_history(c);
    QCOMPARE(rows.size(), 3);
    // Newest send first; the same time stamp falls back to the newest id.
    QCOMPARE(rows[0].integer("id"), h2);
    QCOMPARE(rows[1].integer("id"), h1);
    QCOMPARE(rows[2].integer("id"), h3);
    // Number, type and path were not passed to add_email_history; they are looked up through the
    // document id. Subject and body come from the entry itself, as they were sent.
    QCOMPARE(rows[0].text("doc_number"), QString("Р2"));
    QCOMPARE(rows[0].text("doc_type"), QString("INVOICE"));
    QCOMPARE(rows[0].text("file_path"), QString("/docs/Р2.pdf"));
    QCOMPARE(rows[0].text("sent_to_email"), QString("b@x.ua"));
    QCOMPARE(rows[0].text("subject_snapshot"), QString("Тема 2"));
    QCOMPARE(rows[0].text("body_snapshot"), QString("Тіло 2"));
    // Both stamps are set to the same moment on insert, in the form with a "T" between date and
    // time.
    QCOMPARE(rows[1].text("sent_at"), rows[1].text("created_at"));
    QVERIFY(QDateTime::fromString(rows[1].text("sent_at"), "yyyy-MM-ddTHH:mm:ss").isValid());

    // Removes one entry only. The other send of the same document, h3, has to remain.
    f.repo.delete_email_history(h1);
    rows = f.repo.list_client_email_history(c);
    QCOMPARE(rows.size(), 2);
    // Deleting the document takes its history with it.
    f.repo.delete_document(d2);
    rows = f.repo.list_client_email_history(c);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].integer("id"), h3);
    // The deletions above must not touch the history of the other client.
    QCOMPARE(f.repo.list_client_email_history(other).size(), 1);
}

void TestRepoSettings::actorEmailHistory()
{
    Fixture f;
    const qint64 actor = f.repo.create_voice_actor({.display_name = "Олена"});
    const qint64 other = f.repo.create_voice_actor({.display_name = "Інший"});
    // Makes a report that belongs to an actor and has no client, with the path derived from the
    // number as in Fixture::document.
    const auto report = [&](qint64 owner, const QString& number) {
        return f.repo.create_document({.doc_type = "ACTOR_REPORT",
                                       .voice_actor_id = owner,
                                       .doc_number = number,
                                       .created_date = "15.12.2026",
                                       .file_path = "/docs/" + number + ".pdf"});
    };
    const qint64 mine = report(actor, "ЗА-1");
    // Neither a client nor an actor is named here. The actor's list has to find the entry through
    // the voice_actor_id of its document, and client_id stays null, as checked below.
    const qint64 h = f.repo.add_email_history({.document_id = mine, .sent_to_email = "olena@x.ua"});
    f.repo.add_email_history({.document_id = report(other, "ЗА-2"), .sent_to_email = "z@x.ua"});
    // A client's send never shows as an actor's.
    const qint64 c = f.client("A");
    f.repo.add_email_history({c, f.document(c, "Р1"), "a@x.ua", "s", "b"});

    Rows rows = f.repo.list_actor_email_history(actor);
    // Three entries were added, one each for this actor, the other actor and a client; only the
    // first may appear.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].integer("id"), h);
    QVERIFY(rows[0].value("client_id").isNull());
    QCOMPARE(rows[0].text("doc_number"), QString("ЗА-1"));
    QCOMPARE(rows[0].text("sent_to_email"), QString("olena@x.ua"));
    QCOMPARE(f.repo.list_client_email_history(c).size(), 1);
    // As with client documents, deleting the report removes the entries that refer to it.
    f.repo.delete_document(mine);
    QVERIFY(f.repo.list_actor_email_history(actor).isEmpty());
}

// Supplies main() with a QCoreApplication, so the tests run without a display. The .moc include
// has to follow because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestRepoSettings)
#include "test_repo_settings.moc"
