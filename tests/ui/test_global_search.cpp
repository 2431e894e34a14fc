// The header's search over the whole studio, through the real main window:
// Ctrl+K, the grouped results as the user types, the keys of the list, and
// opening a record in its page and panel.
#include "core/store/repository.h"
#include "support/builders.h"
#include "support/temp_root.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/pages/projects_page.h"
#include "ui/panel_host.h"
#include "ui/panels/client_detail.h"
#include "ui/panels/project_detail.h"
#include "ui/panels/voice_actor_detail.h"
#include "ui/styles.h"
#include "ui/studio_search_box.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QTabWidget>
#include <QtTest>

namespace {

// A panel that refuses to be removed.
class RefusingPanel : public QWidget, public RightPanelProtocol {
public:
    // Says no each time and counts the question, so a test can tell a refusal from never having
    // been asked.
    bool can_close_panel() override
    {
        ++asked;
        return false;
    }
    int asked = 0;
};

// Types text key by key, letters outside ASCII included.
void type_text(QWidget* widget, const QString& text)
{
    // Each character travels as the text of a key event whose key code is unknown, because
    // QTest::keyClicks reduces characters to Latin-1 and would lose Cyrillic. One event is sent
    // per QChar, so the box sees each shorter query on the way to the whole one.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Headings and notes are included, in row order. Trimming drops outer whitespace only; the two
// spaces before the ↔ mark stay and are part of the expected text.
QStringList lines_of(const QListWidget* list)
{
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines.append(list->item(i)->text().trimmed());
    return lines;
}

// With no current row this gives an empty string, so a comparison fails with a message instead of
// reading through a null item.
QString current_line(const QListWidget* list)
{
    return list->currentItem() ? list->currentItem()->text().trimmed() : QString();
}

} // namespace

// Qt Test runs init() and cleanup() around each test and each data row, so no test sees another's
// window or records. The expected lines and counts rest on the records written in init(): one more
// record there with "рахунок" or "озвучення" in it can change them.
class TestGlobalSearch : public QObject {
    Q_OBJECT

private:
    // Declared before the window, which is built on its connection and paths, so that implicit
    // destruction also takes the window first.
    std::unique_ptr<TempStudio> studio;
    std::unique_ptr<MainWindow> window;
    qint64 svarog = 0, pavlo = 0, project_1042 = 0;

    // Both accessors go through the window, so they are valid only between init() and cleanup().
    StudioSearchBox* box() { return window->search_box; }
    QListWidget* list() { return window->search_box->results_list; }

    // Ctrl+K, the query typed, and the results of the whole query shown.
    void search_for(const QString& query)
    {
        // The shortcut is sent to whatever has the focus, as a keyboard would do. The window
        // itself stands in when nothing has it.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_K,
                        Qt::ControlModifier);
        QTRY_VERIFY(box()->hasFocus());
        type_text(box(), query);
        // Ready alone is not enough: the results of a shorter, half-typed query could be ready
        // too. Comparing the query ties them to the last letter typed.
        QTRY_VERIFY(box()->shown().ready && box()->shown().query == search_fold_of(query));
    }

    // Must give the same form as the query the box reports, or search_for() waits until it times
    // out. "Gfdkj" becomes "gfdkj"; outer spaces go and inner runs of them become one.
    static QString search_fold_of(const QString& query) { return query.toLower().simplified(); }

private slots:
    void initTestCase()
    {
        qApp->setStyleSheet(QSS);
        MessageBox::set_test_mode(true);
    }

    void init()
    {
        studio = std::make_unique<TempStudio>();
        Repo repo(*studio->conn);
        // The phone ends in "10 42", which read without the space is 1042, the same digits as the
        // project number below. That gives the number search two groups to put in order.
        svarog = client(repo, ClientOptions{.company = QStringLiteral("ТОВ «Сварог Маркетинг»"),
                                            .display = QStringLiteral("Сварог Маркетинг"),
                                            .phone = QStringLiteral("+380 67 555 10 42")});
        repo.update_client(svarog, {{QStringLiteral("notes"), QStringLiteral("Дзвонити після обіду")}});
        pavlo = actor(repo, QStringLiteral("Павло Коваль"), {.phone = QStringLiteral("+380 63 123 45 67")});
        project_1042 = project(repo, svarog, {.title = QStringLiteral("Дубляж серіалу «Вовки»"), .amount = 9000});
        repo.update_project(project_1042, {.fields = {{QStringLiteral("project_number"), 1042}}});
        // Ten titles sharing one word, two over the eight lines a group shows.
        for (int i = 0; i < 10; ++i)
            project(repo, svarog, {.title = QStringLiteral("Озвучення ролика %1").arg(i)});
        repo.add_client_payment(svarog, QStringLiteral("2024-03-12"), 1500.0);
        repo.add_voice_actor_payment(pavlo, QStringLiteral("2024-04-01"), 2750.5);
        const qint64 invoice = repo.create_document({.doc_type = QStringLiteral("INVOICE"),
                                                     .client_id = svarog,
                                                     .doc_number = QStringLiteral("Р-0915-03012027"),
                                                     .created_date = QStringLiteral("03.01.2027"),
                                                     .file_path = QStringLiteral("/tmp/Рахунок_0915.pdf")});
        // "березень" occurs in this subject alone, while "рахунок" is shared with the invoice. One
        // query can therefore reach the letter by itself and another can give two groups.
        repo.add_email_history({.client_id = svarog,
                                .document_id = invoice,
                                .sent_to_email = QStringLiteral("buh@svarog.ua"),
                                .subject_snapshot = QStringLiteral("Рахунок за березень")});

        window = std::make_unique<MainWindow>(studio->conn, studio->paths);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        // A known starting place for the focus: the Esc test expects the cursor to return to this
        // field.
        window->projects_page->search->setFocus();
        QTRY_VERIFY(window->projects_page->search->hasFocus());
    }

    void cleanup()
    {
        // The window goes first, while the connection and paths it was built on still exist.
        window.reset();
        studio.reset();
    }

    void the_box_sits_in_the_header()
    {
        QCOMPARE(box()->placeholderText(), QStringLiteral("Пошук по всій студії (Ctrl+K)"));
        QVERIFY(box()->parentWidget()->objectName() == QLatin1String("Header"));
        QVERIFY(!box()->results_open());
    }

    void the_header_still_fits_at_the_smallest_window()
    {
        window->resize(window->minimumSize());
        // Waits, since a window system may apply the new size only after resize() has returned.
        QTRY_COMPARE(window->width(), window->minimumWidth());
        QWidget* header = box()->parentWidget();
        for (QWidget* w : header->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // A hidden widget takes no part in the layout, so its geometry says nothing about the
            // fit.
            if (!w->isVisible())
                continue;
            QVERIFY2(w->width() >= w->minimumSizeHint().width(),
                     qPrintable(w->objectName() + QStringLiteral(": %1 < %2").arg(w->width()).arg(w->minimumSizeHint().width())));
            QVERIFY2(w->geometry().right() <= header->width(), qPrintable(w->objectName()));
        }
        QVERIFY(box()->width() >= 240);
    }

    void ctrl_k_puts_the_cursor_in_the_box_from_any_field()
    {
        // From a text field of a panel, which would read Ctrl+K as its own key.
        window->projects_page->_open_project(project_1042);
        auto* panel = qobject_cast<ProjectDetail*>(window->current_panel());
        QVERIFY(panel);
        panel->title_edit->setFocus();
        QTRY_VERIFY(panel->title_edit->hasFocus());
        QTest::keyClick(panel->title_edit, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(box()->hasFocus());
        // Nothing has been typed yet: taking the focus by Ctrl+K is enough to open the list.
        QVERIFY(box()->results_open());
        // A line edit may take Ctrl+K as "delete to the end of the line", so an unchanged title
        // shows that the field did not act on the key as well.
        QCOMPARE(panel->title_edit->text(), QStringLiteral("Дубляж серіалу «Вовки»"));
        // Ctrl+K again with a query there selects it for typing over.
        type_text(box(), QStringLiteral("вовки"));
        QTest::keyClick(box(), Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(box()->selectedText(), QStringLiteral("вовки"));
    }

    void typing_shows_results_grouped_by_kind()
    {
        search_for(QStringLiteral("рахунок"));
        QTRY_VERIFY(box()->results_open());
        const QStringList lines = lines_of(list());
        // Two headings with one record under each.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("Документи"));
        QCOMPARE(lines[1], QStringLiteral("Рахунок Р-0915-03012027 · 03.01.2027 — ТОВ «Сварог Маркетинг» · Рахунок_0915.pdf"));
        QCOMPARE(lines[2], QStringLiteral("Листи"));
        // Only the start is compared, because init() sets nothing that would fix the text after
        // the last dot.
        QVERIFY2(lines[3].startsWith(QStringLiteral("Рахунок за березень — buh@svarog.ua · ")), qPrintable(lines[3]));
        // Headings are no lines to open; the first line is the one Enter opens.
        QVERIFY(!(list()->item(0)->flags() & Qt::ItemIsSelectable));
        QCOMPARE(list()->currentRow(), 1);
    }

    void a_number_finds_its_project_first()
    {
        search_for(QStringLiteral("1042"));
        // The project is the current line although the client's phone matches as well.
        QCOMPARE(current_line(list()), QStringLiteral("1042 · Дубляж серіалу «Вовки» — ТОВ «Сварог Маркетинг»"));
        QCOMPARE(lines_of(list()).first(), QStringLiteral("Проєкти"));
        // The phone that holds the number is found too, further down.
        QVERIFY(lines_of(list()).contains(QStringLiteral("Замовники")));
    }

    void more_than_eight_say_how_many_more()
    {
        search_for(QStringLiteral("озвучення"));
        const QStringList lines = lines_of(list());
        // Eight titles shown and "ще 2…" together account for the ten written in init().
        QCOMPARE(lines.filter(QStringLiteral("Озвучення ролика")).size(), 8);
        QVERIFY2(lines.contains(QStringLiteral("ще 2…")), qPrintable(lines.join('|')));
    }

    void the_other_layout_is_marked()
    {
        // The keys G, f, d, k, j carry п, а, в, л, о on the Ukrainian layout, hence "павло" in the
        // note.
        search_for(QStringLiteral("Gfdkj"));
        const QStringList lines = lines_of(list());
        QCOMPARE(lines.first(), QStringLiteral("↔ знайдено в іншій розкладці клавіатури: «павло»"));
        // The note stands first but is not the current line; Enter would still open the actor.
        QCOMPARE(current_line(list()), QStringLiteral("Павло Коваль  ↔"));
        QVERIFY(list()->currentItem()->data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("іншій розкладці")));
        // A query found as typed has no such line.
        QTest::keyClick(box(), Qt::Key_Escape);
        // Esc has emptied the box, so the second query does not join the first.
        search_for(QStringLiteral("павло"));
        QCOMPARE(current_line(list()), QStringLiteral("Павло Коваль"));
        QVERIFY(lines_of(list()).filter(QStringLiteral("розкладці")).isEmpty());
    }

    void nothing_found_says_so()
    {
        search_for(QStringLiteral("жодного такого"));
        QCOMPARE(lines_of(list()), QStringList{QStringLiteral("Нічого не знайдено")});
        // Enter on it opens nothing.
        QTest::keyClick(box(), Qt::Key_Return);
        QVERIFY(!window->current_panel());
    }

    void arrows_move_over_the_lines_not_the_headings()
    {
        // The rows are heading, document, heading, letter. Down goes from row 1 to row 3, a second
        // Down stays there, and Up returns to row 1.
        search_for(QStringLiteral("рахунок"));
        const QString first = current_line(list());
        QTest::keyClick(box(), Qt::Key_Down);
        // Over the heading "Листи" to the letter.
        QVERIFY2(current_line(list()).startsWith(QStringLiteral("Рахунок за березень")), qPrintable(current_line(list())));
        QTest::keyClick(box(), Qt::Key_Down);
        QVERIFY(current_line(list()).startsWith(QStringLiteral("Рахунок за березень")));
        QTest::keyClick(box(), Qt::Key_Up);
        QCOMPARE(current_line(list()), first);
        // Above the first line there is nothing to go to.
        QTest::keyClick(box(), Qt::Key_Up);
        QCOMPARE(current_line(list()), first);
        // The arrows are sent to the box and move the list's current row from there, so typing can
        // go on at any moment.
        QVERIFY(box()->hasFocus());
    }

    void enter_opens_the_record_in_its_page_and_panel_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("panel_class");
        QTest::addColumn<QString>("tab");   // the panel's tab shown, empty for a panel without tabs
        QTest::addColumn<QString>("title"); // the right panel's title

        QTest::newRow("client") << "сварог маркетинг" << 1 << "ClientDetail" << "Проєкти" << "ТОВ «Сварог Маркетинг»";
        QTest::newRow("project") << "1042" << 0 << "ProjectDetail" << "" << "Дубляж серіалу «Вовки»";
        QTest::newRow("actor") << "павло" << 2 << "VoiceActorDetail" << "Проєкти" << "Павло Коваль";
        // Stored as 1500.0 but typed with a space for the thousands and a decimal comma. The next
        // row finds 2750.5 by a point and a trailing zero.
        QTest::newRow("client payment") << "1 500,00" << 1 << "ClientDetail" << "Оплати" << "ТОВ «Сварог Маркетинг»";
        QTest::newRow("actor payment") << "2750.50" << 2 << "VoiceActorDetail" << "Оплати" << "Павло Коваль";
        QTest::newRow("document") << "р-0915" << 1 << "ClientDetail" << "Документи" << "ТОВ «Сварог Маркетинг»";
        QTest::newRow("e-mail sent") << "березень" << 1 << "ClientDetail" << "Документи" << "ТОВ «Сварог Маркетинг»";
        QTest::newRow("note") << "після обіду" << 1 << "ClientDetail" << "Дані замовника" << "ТОВ «Сварог Маркетинг»";
    }

    void enter_opens_the_record_in_its_page_and_panel()
    {
        QFETCH(QString, query);
        QFETCH(int, page);
        QFETCH(QString, panel_class);
        QFETCH(QString, tab);
        QFETCH(QString, title);
        search_for(query);
        QTest::keyClick(box(), Qt::Key_Return);
        QTRY_VERIFY(window->current_panel());
        QWidget* panel = window->current_panel();
        QCOMPARE(QString::fromLatin1(panel->metaObject()->className()), panel_class);
        QCOMPARE(window->pages->currentIndex(), page);
        QVERIFY(!box()->results_open());
        QVERIFY2(window->right_title->text().contains(title), qPrintable(window->right_title->text()));
        // Skipped for the project row, whose tab is empty.
        if (auto* tabs = panel->findChild<QTabWidget*>(); tabs && !tab.isEmpty())
            QCOMPARE(tabs->tabText(tabs->currentIndex()), tab);
    }

    void a_click_opens_the_line_clicked()
    {
        search_for(QStringLiteral("рахунок"));
        QListWidgetItem* target = nullptr;
        for (int i = 0; i < list()->count(); ++i)
            if (list()->item(i)->text().trimmed().startsWith(QStringLiteral("Рахунок за березень")))
                target = list()->item(i);
        QVERIFY(target);
        // visualItemRect() is in viewport coordinates, so the click has to go to the viewport and
        // not to the list itself.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list()->visualItemRect(target).center());
        QTRY_VERIFY(qobject_cast<ClientDetail*>(window->current_panel()));
        auto* panel = qobject_cast<ClientDetail*>(window->current_panel());
        QCOMPARE(panel->tabs->tabText(panel->tabs->currentIndex()), QStringLiteral("Документи"));
    }

    void esc_closes_the_box()
    {
        search_for(QStringLiteral("сварог"));
        QVERIFY(box()->results_open());
        QTest::keyClick(box(), Qt::Key_Escape);
        QVERIFY(!box()->results_open());
        QVERIFY(box()->text().isEmpty());
        // The cursor is back where it was before Ctrl+K.
        QTRY_VERIFY(window->projects_page->search->hasFocus());
    }

    void a_panel_that_refuses_keeps_its_place()
    {
        auto* refusing = new RefusingPanel;
        window->open_right_panel(refusing, QStringLiteral("Не закривається"));
        QCOMPARE(window->current_panel(), refusing);
        search_for(QStringLiteral("павло"));
        QTest::keyClick(box(), Qt::Key_Return);
        // There is no change to wait for here, so pending events are run once before checking that
        // everything stayed as it was.
        QCoreApplication::processEvents();
        QCOMPARE(window->current_panel(), refusing);
        // Proves that Enter got as far as asking the panel. Without it the checks around would
        // also pass if the key had done nothing.
        QVERIFY(refusing->asked >= 1);
        // Opening this actor normally leads to page 2, so the refusal has to hold back the page as
        // well as the panel.
        QCOMPARE(window->pages->currentIndex(), 0);
        QCOMPARE(window->right_title->text(), QStringLiteral("Не закривається"));
    }

    void a_record_written_meanwhile_is_found()
    {
        search_for(QStringLiteral("новий"));
        QCOMPARE(lines_of(list()), QStringList{QStringLiteral("Нічого не знайдено")});
        Repo repo(*studio->conn);
        client(repo, ClientOptions{.company = QStringLiteral("Новий Замовник")});
        // The longer query "новий з" must be searched afresh: narrowing the empty result of
        // "новий" would miss the client just written.
        type_text(box(), QStringLiteral(" з"));
        QTRY_VERIFY(lines_of(list()).contains(QStringLiteral("Новий Замовник")));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestGlobalSearch)
#include "test_global_search.moc"
