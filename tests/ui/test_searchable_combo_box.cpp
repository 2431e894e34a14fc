// Searchable combo box: matching, the pop-up, choices by pick, list and
// program, and typed text that never changes the value.
#include "ui/widgets/searchable_combo_box.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A shown window with a combo and a second field to move the focus to.
struct Form {
    // The two fields are children of this window and Qt deletes them with it, so the plain
    // pointers below must not be deleted by a test.
    QWidget window;
    SearchableComboBox* combo = nullptr;
    QLineEdit* other = nullptr;

    Form()
    {
        auto* layout = new QVBoxLayout(&window);
        combo = new SearchableComboBox(&window);
        other = new QLineEdit(&window);
        layout->addWidget(combo);
        layout->addWidget(other);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The focus starts on the other field so that a later setFocus() on the combo is a real
        // change of focus. On a combo that already had it, the call would send no focus event.
        other->setFocus();
    }
};

// Types text key by key, letters outside ASCII included.
void type_text(QWidget* widget, const QString& text)
{
    // The letter travels as the text of the event with an unknown key code, since a line edit
    // inserts the text and needs no key for it. Each character is one press and release, so the
    // field is edited once per letter.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The value of each item is its index plus one, so a test that mixes the two up fails. "Альфа"
// stands at indexes 0 and 3 with values 1 and 4, which only the extra text tells apart. Several
// tests rely on these numbers.
void add_clients(SearchableComboBox* combo)
{
    combo->add_search_item("Альфа", 1, "Альфа Іван Петренко");
    combo->add_search_item("Бета", 2, "Бета Ольга Шевчук");
    combo->add_search_item("Гамма", 3, "Гамма Петро Коваль");
    combo->add_search_item("Альфа", 4, "Альфа Марія Бондар"); // same label as the first
}

} // namespace

class TestSearchableComboBox : public QObject {
    Q_OBJECT
private slots:
    void matches_data();
    void matches();
    void matches_give_at_most_ten();
    void items_start_with_nothing_chosen();
    void program_choice_sets_value_and_text();
    void typed_text_never_changes_the_value();
    void typing_opens_and_closes_the_popup();
    void focus_opens_popup_with_matches();
    void first_press_takes_the_keyboard();
    void popup_pick_chooses_the_picked_item_of_a_shared_label();
    void drop_down_choice_sets_value();
    void clear_forgets_everything();
    void shared_items_fill_without_choice();
};

void TestSearchableComboBox::matches_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty gives all") << "" << QStringList{"Альфа", "Бета", "Гамма", "Альфа"};
    QTest::newRow("blanks only") << "   " << QStringList{"Альфа", "Бета", "Гамма", "Альфа"};
    QTest::newRow("label part, other case") << "БЕТ" << QStringList{"Бета"};
    QTest::newRow("extra text: contact person") << "шевчук" << QStringList{"Бета"};
    QTest::newRow("extra text of the second Альфа") << "бондар" << QStringList{"Альфа"};
    // Without the blanks the query is "петр", found in "Петренко" of the first item and in "Петро"
    // of the third. The result keeps the order in which the items were added.
    QTest::newRow("trimmed") << "  петр  " << QStringList{"Альфа", "Гамма"};
    QTest::newRow("nothing") << "zzz" << QStringList{};
    // If the query were used as a pattern, as in SQL LIKE, this one would match every item.
    QTest::newRow("percent is plain text") << "%" << QStringList{};
}

void TestSearchableComboBox::matches()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    SearchableComboBox combo;
    add_clients(&combo);
    QCOMPARE(combo._matches(query), expected);
}

void TestSearchableComboBox::matches_give_at_most_ten()
{
    SearchableComboBox combo;
    // The labels run from "Item 0" to "Item 24", and the twelve odd ones carry "odd" as extra
    // text. Both queries below therefore find more than ten items and the limit has something to
    // cut.
    for (int i = 0; i < 25; ++i)
        combo.add_search_item(QString("Item %1").arg(i), i, i % 2 ? "odd" : "even");
    QCOMPARE(combo._matches("").size(), 10);
    QCOMPARE(combo._matches("").first(), QString("Item 0"));
    const QStringList odd = combo._matches("odd");
    QCOMPARE(odd.size(), 10);
    QCOMPARE(odd.first(), QString("Item 1"));
    // The odd items are 1, 3, 5 and so on, so the tenth is 2 * 9 + 1 = 19. The limit keeps the
    // first matches, not the last.
    QCOMPARE(odd.last(), QString("Item 19"));
    // Both lists, the combo's own drop-down and the search pop-up, show ten rows at most.
    QCOMPARE(combo.maxVisibleItems(), 10);
    QCOMPARE(combo.search_completer()->maxVisibleItems(), 10);
}

void TestSearchableComboBox::items_start_with_nothing_chosen()
{
    SearchableComboBox combo;
    // The spy is set before the items are added, because a plain QComboBox without a placeholder
    // makes the first item added to an empty list current, and that signal has to be counted here.
    QSignalSpy changed(&combo, &QComboBox::currentIndexChanged);
    add_clients(&combo);
    QVERIFY(combo.currentData().isNull());
    QCOMPARE(combo.currentText(), QString());
    QCOMPARE(combo.count(), 4);
    QCOMPARE(changed.count(), 0);
}

void TestSearchableComboBox::program_choice_sets_value_and_text()
{
    SearchableComboBox combo;
    add_clients(&combo);
    combo.setCurrentIndex(2);
    QCOMPARE(combo.currentData().toInt(), 3);
    QCOMPARE(combo.currentText(), QString("Гамма"));
    // Value 4 belongs to the second "Альфа" at index 3. A search by label would stop at index 0.
    QCOMPARE(combo.index_of_data(4), 3);
    QCOMPARE(combo.index_of_data(99), -1);
    // Index -1 means no choice, and it has to empty the text as well as the value.
    combo.setCurrentIndex(-1);
    QVERIFY(combo.currentData().isNull());
    QCOMPARE(combo.currentText(), QString());
}

void TestSearchableComboBox::typed_text_never_changes_the_value()
{
    Form form;
    add_clients(form.combo);
    // The value is now 2 with the text "Бета". From here the text changes and the value must not.
    form.combo->setCurrentIndex(1);
    form.combo->setFocus();
    form.combo->lineEdit()->selectAll();
    // The text of another item's label, Return, and leaving the field.
    type_text(form.combo->lineEdit(), "Гамма");
    QCOMPARE(form.combo->currentText(), QString("Гамма"));
    // With the pop-up closed, Return is a key of the field and not a pick from the list. By
    // default an editable QComboBox would take an item with the same text as its choice on Return.
    form.combo->search_completer()->popup()->hide();
    QTest::keyClick(form.combo->lineEdit(), Qt::Key_Return);
    form.other->setFocus();
    // Work queued by the change of focus has to run before the checks, or a late change of value
    // would be missed.
    QApplication::processEvents();
    QCOMPARE(form.combo->currentData().toInt(), 2);
    QCOMPARE(form.combo->currentText(), QString("Гамма"));
    QCOMPARE(form.combo->count(), 4); // never added as an item
}

void TestSearchableComboBox::typing_opens_and_closes_the_popup()
{
    Form form;
    add_clients(form.combo);
    form.combo->setFocus();
    // "ковал" occurs only in the extra text of "Гамма". The pop-up must then offer the label and
    // not the text that matched.
    type_text(form.combo->lineEdit(), "ковал");
    QTRY_VERIFY(form.combo->search_popup_visible());
    QCOMPARE(form.combo->search_completer()->model()->rowCount(), 1);
    QCOMPARE(form.combo->search_completer()->model()->index(0, 0).data().toString(), QString("Гамма"));
    // The letters are added to the earlier ones, so the query becomes "ковалzz" and nothing
    // matches. An empty result closes the pop-up and empties its model.
    type_text(form.combo->lineEdit(), "zz");
    QTRY_VERIFY(!form.combo->search_popup_visible());
    QCOMPARE(form.combo->search_completer()->model()->rowCount(), 0);
    // Closing the pop-up must leave the cursor behind the last letter, here at position 7, or the
    // next letter typed would land in the middle.
    QCOMPARE(form.combo->lineEdit()->cursorPosition(), form.combo->currentText().size());
}

void TestSearchableComboBox::focus_opens_popup_with_matches()
{
    Form form;
    add_clients(form.combo);
    form.combo->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(form.combo->search_popup_visible());
    // The field is empty, so the search gives all the items. Four is below the limit of ten.
    QCOMPARE(form.combo->search_completer()->model()->rowCount(), 4);
}

// One press on the field, while another field has the keyboard, is enough:
// the letters typed next land in the combo, through the open pop-up too.
void TestSearchableComboBox::first_press_takes_the_keyboard()
{
    Form form;
    add_clients(form.combo);
    // A widget gets the keyboard only in the active window, so the window is made active before
    // the focus is moved.
    QApplication::setActiveWindow(&form.window);
    QVERIFY(QTest::qWaitForWindowActive(&form.window));
    form.other->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(form.other->hasFocus());

    // The press goes to the line edit inside the combo, because that is the widget under the mouse
    // in real use.
    QTest::mouseClick(form.combo->lineEdit(), Qt::LeftButton, {}, QPoint(10, form.combo->lineEdit()->height() / 2));
    QTRY_VERIFY(form.combo->search_popup_visible());
    // Keys go where the keyboard would send them: to the open pop-up, which
    // hands them to its field, else to the focused widget.
    for (const QChar c : QStringLiteral("гам")) {
        // The target is looked up again for each letter, since the pop-up may open or close in
        // between.
        QWidget* target = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                            : QApplication::focusWidget();
        QVERIFY(target);
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QCOMPARE(form.other->text(), QString());
    QCOMPARE(form.combo->currentText(), QString("гам"));
    QTRY_COMPARE(form.combo->search_completer()->popup()->model()->rowCount(), 1);
}

void TestSearchableComboBox::popup_pick_chooses_the_picked_item_of_a_shared_label()
{
    Form form;
    add_clients(form.combo);
    // The spy starts after the items are in place, so it counts the signals of the pick alone.
    QSignalSpy changed(form.combo, &QComboBox::currentIndexChanged);
    form.combo->setFocus();
    type_text(form.combo->lineEdit(), "альфа");
    QTRY_VERIFY(form.combo->search_popup_visible());
    QAbstractItemView* popup = form.combo->search_completer()->popup();
    QCOMPARE(popup->model()->rowCount(), 2);
    // The second "Альфа" of the list.
    QTest::keyClick(popup, Qt::Key_Down);
    // The first Down moves from no row to row 0 and this one to row 1, the item with value 4.
    QTest::keyClick(popup, Qt::Key_Down);
    QCOMPARE(popup->currentIndex().row(), 1);
    QTest::keyClick(popup, Qt::Key_Return);
    // The choice has to follow the picked row. Finding the item again by its label would give
    // value 1.
    QCOMPARE(form.combo->currentData().toInt(), 4);
    QCOMPARE(form.combo->currentText(), QString("Альфа"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(form.combo->lineEdit()->cursorPosition(), form.combo->currentText().size());

    // And the first one after that.
    form.combo->lineEdit()->selectAll();
    type_text(form.combo->lineEdit(), "альф");
    QTRY_VERIFY(form.combo->search_popup_visible());
    // One Down after the list has opened again stands on row 0, so the value goes from 4 to 1
    // although the label stays the same.
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    QCOMPARE(form.combo->currentData().toInt(), 1);
}

void TestSearchableComboBox::drop_down_choice_sets_value()
{
    Form form;
    add_clients(form.combo);
    form.combo->showPopup();
    QAbstractItemView* view = form.combo->view();
    QTRY_VERIFY(view->isVisible());
    // Row 3 is again the second "Альфа", this time in the combo's own list of all items, where the
    // row equals the index.
    view->setCurrentIndex(view->model()->index(3, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(form.combo->currentData().toInt(), 4);
    QCOMPARE(form.combo->currentText(), QString("Альфа"));
}

void TestSearchableComboBox::clear_forgets_everything()
{
    Form form;
    add_clients(form.combo);
    form.combo->setCurrentIndex(0);
    form.combo->clear();
    QCOMPARE(form.combo->count(), 0);
    QVERIFY(form.combo->currentData().isNull());
    QCOMPARE(form.combo->currentText(), QString());
    // The completer has a model of its own, which must be emptied too, or the pop-up would go on
    // offering removed items.
    QCOMPARE(form.combo->search_completer()->model()->rowCount(), 0);
    QVERIFY(form.combo->_matches("").isEmpty());
}

void TestSearchableComboBox::shared_items_fill_without_choice()
{
    QVector<SearchItem> items;
    for (int i = 0; i < 500; ++i)
        items.append(SearchableComboBox::make_item(QString("Actor %1").arg(i), i + 1));
    SearchableComboBox a;
    SearchableComboBox b;
    // QVector shares its data until one of the copies is changed. The two combos keep the same
    // storage as long as neither writes to its list, and the address check below proves it.
    a.set_search_items(items);
    b.set_search_items(items);
    QCOMPARE(a.count(), 500);
    QVERIFY(a.currentData().isNull());
    // One list, not one copy per combo.
    QVERIFY(a.search_items().constData() == b.search_items().constData());
    // The choice belongs to the combo and not to the shared list, so choosing in one leaves the
    // other without a value.
    a.setCurrentIndex(499);
    QCOMPARE(a.currentData().toInt(), 500);
    QVERIFY(b.currentData().isNull());
    // "actor 49" is part of "Actor 49" and of "Actor 490" to "Actor 499", eleven labels in all, of
    // which ten are given.
    QCOMPARE(a._matches("actor 49").size(), 10);
    QCOMPARE(a._matches("actor 499"), QStringList{"Actor 499"});
}

// Widgets need a QApplication, which this macro creates. The moc file is included at the end
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSearchableComboBox)
#include "test_searchable_combo_box.moc"
