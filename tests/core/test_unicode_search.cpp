// The connection's like() (case folded over all of Unicode, "%" and "_" kept)
// and the "UKR" collation (Ukrainian alphabetical order without regard to case).
#include "core/store/db.h"
#include "core/store/repository.h"
#include "support/temp_root.h"

#include <QtTest>

// Runs SQL on a real connection to check the LIKE and collation that the application installs on
// it. SQLite's built-in LIKE folds only ASCII letters and its default ordering goes by bytes, so
// the Cyrillic cases fail if the connection loses its own versions. Tests that need tables create
// temporary ones, which belong to the connection and vanish with the TempStudio that init() renews
// for each test and data row.
class TestUnicodeSearch : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempStudio> studio;

    // Both sides are bound as parameters, so quotes as in "Мар'яна" need no escaping. The QVariant
    // is returned unconverted to keep NULL distinct from 0.
    QVariant like(const QVariant& text, const QVariant& pattern)
    {
        return query_value(*studio->conn, "SELECT ? LIKE ?", {text, pattern});
    }

private slots:
    void init() { studio = std::make_unique<TempStudio>(); }
    void cleanup() { studio.reset(); }

    void like_matches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("matches");
        QTest::newRow("cyrillic lower finds capital") << "Студія Звук" << "%студія%" << true;
        QTest::newRow("cyrillic upper finds lower") << "студія звук" << "%ЗВУК%" << true;
        QTest::newRow("ukrainian letters fold") << "ЇЖАК ҐАНОК ЄВА ІРА" << "%їжак ґанок єва іра%" << true;
        QTest::newRow("latin folds") << "Kelvo Studio" << "kelvo%" << true;
        QTest::newRow("no match") << "Студія" << "%звук%" << false;
        QTest::newRow("percent alone matches everything") << "будь-що" << "%%%" << true;
        QTest::newRow("percent matches empty") << "" << "%" << true;
        // "_" must count characters: "Їж" takes four bytes in UTF-8 but is matched by two
        // underscores.
        QTest::newRow("underscore is one cyrillic letter") << "Їж" << "__" << true;
        QTest::newRow("underscore is not two letters") << "Їжа" << "__" << false;
        QTest::newRow("underscore inside") << "кіт" << "к_т" << true;
        QTest::newRow("whole text without wildcards") << "Кіт" << "кіт" << true;
        QTest::newRow("prefix only is not whole") << "Кіт" << "кі" << false;
        QTest::newRow("suffix anchored") << "2024-03-15" << "%-15" << true;
        QTest::newRow("suffix anchored fails") << "2024-03-15" << "%-03" << false;
        // The first "а" after "%" is followed by another "а", not "б", so the matcher has to go
        // back and try later starts until the final "аб" fits.
        QTest::newRow("backtracking over repeats") << "ааааб" << "%аб" << true;
        QTest::newRow("several runs") << "ТОВ «Зелена студія»" << "%зел%студ%" << true;
        QTest::newRow("runs out of order") << "ТОВ «Зелена студія»" << "%студ%зел%" << false;
        QTest::newRow("apostrophe kept") << "Мар'яна" << "%р'я%" << true;
    }

    void like_matches()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(bool, matches);
        QCOMPARE(like(text, pattern).toLongLong(), matches ? 1 : 0);
    }

    // NULL on either side gives NULL, which toLongLong() would turn into 0 and make look like a
    // plain mismatch; hence isNull().
    void like_null_and_numbers()
    {
        QVERIFY(like(QVariant(), "%").isNull());
        QVERIFY(like("x", QVariant()).isNull());
        // Numbers are compared as their text, as SQLite does.
        QCOMPARE(like(qint64(1205), "%20%").toLongLong(), 1);
        QCOMPARE(like(qint64(1205), "%21%").toLongLong(), 0);
    }

    // In "%0!%%" the middle "!%" is a literal percent sign, so a "0" must be directly followed by
    // "%". "50% знижки" fits and "505 знижки" does not. An escape of two characters is an error
    // and not a mismatch.
    void like_escape_clause()
    {
        Connection& c = *studio->conn;
        QCOMPARE(query_value(c, "SELECT ? LIKE ? ESCAPE '!'", {"50% знижки", "%0!%%"}).toLongLong(), 1);
        QCOMPARE(query_value(c, "SELECT ? LIKE ? ESCAPE '!'", {"505 знижки", "%0!%%"}).toLongLong(), 0);
        QCOMPARE(query_value(c, "SELECT ? LIKE ? ESCAPE '!'", {"a_b", "a!_b"}).toLongLong(), 1);
        QCOMPARE(query_value(c, "SELECT ? LIKE ? ESCAPE '!'", {"axb", "a!_b"}).toLongLong(), 0);
        QVERIFY_THROWS_EXCEPTION(std::exception, query_value(c, "SELECT ? LIKE ? ESCAPE 'ab'", {"a", "a"}));
    }

    void like_uses_pattern_per_row()
    {
        // A constant pattern is compiled once per statement; a pattern from a
        // column changes on every row and must be read afresh.
        Connection& c = *studio->conn;
        exec_sql(c, "CREATE TEMP TABLE pairs (t TEXT, p TEXT, expected INTEGER)");
        exec_sql(c, "INSERT INTO pairs VALUES ('Київ', 'к%', 1), ('Львів', 'к%', 0), ('Львів', '%ВІВ', 1), "
                    "('Одеса', '_деса', 1)");
        // Counts rows whose result equals the expected one. Were 'к%' kept from the first row,
        // 'Львів' against '%ВІВ' would fail and the count would drop below 4.
        QCOMPARE(query_value(c, "SELECT COUNT(*) FROM pairs WHERE (t LIKE p) = expected").toLongLong(), 4);
        QCOMPARE(query_value(c, "SELECT COUNT(*) FROM pairs WHERE t LIKE ?", {"%В%"}).toLongLong(), 3);
    }

    void collation_orders_ukrainian_alphabet()
    {
        Connection& c = *studio->conn;
        exec_sql(c, "CREATE TEMP TABLE names (n TEXT)");
        const QStringList shuffled = {"ясен", "Їжак", "Єва", "Ґава", "Яр", "Іра", "аґрус", "Ерік",
                                      "Ига", "Банан", "Гай", "Дім", "Йод", "банка"};
        for (const QString& n : shuffled)
            exec_sql(c, "INSERT INTO names VALUES (?)", {n});
        QStringList ordered;
        for (const Row& r : query_rows(c, "SELECT n FROM names ORDER BY n COLLATE UKR"))
            ordered << r.text("n");
        // By code point Є, І and Ї would come before А, and Ґ after я. Here each stands in its
        // alphabetical place, and capitals mix with small letters: "Банан" precedes "банка"
        // because its fourth letter is "а" against "к".
        const QStringList expected = {"аґрус", "Банан", "банка", "Гай", "Ґава", "Дім", "Ерік",
                                      "Єва", "Ига", "Іра", "Їжак", "Йод", "Яр", "ясен"};
        QCOMPARE(ordered, expected);
    }

    // COLLATE binds tighter than the comparison, so it attaches to the right operand, and an
    // explicit collation on one side governs the whole comparison. In the first check the shorter
    // text sorts first although its letters are small, which a byte comparison would reverse.
    void collation_ignores_case_but_is_total()
    {
        Connection& c = *studio->conn;
        QCOMPARE(query_value(c, "SELECT 'студія' < 'СТУДІЯ Б' COLLATE UKR").toLongLong(), 1);
        QCOMPARE(query_value(c, "SELECT 'Ґ' > 'г' COLLATE UKR").toLongLong(), 1);
        QCOMPARE(query_value(c, "SELECT 'є' > 'Е' COLLATE UKR").toLongLong(), 1);
        // Same letters in another case are not equal (a stable order), yet sort together.
        QCOMPARE(query_value(c, "SELECT 'Аня' = 'аня' COLLATE UKR").toLongLong(), 0);
        QCOMPARE(query_value(c, "SELECT 'аня' < 'Боря' COLLATE UKR AND 'Аня' < 'боря' COLLATE UKR").toLongLong(), 1);
    }
};

QTEST_GUILESS_MAIN(TestUnicodeSearch)
#include "test_unicode_search.moc"
