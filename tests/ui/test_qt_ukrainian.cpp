// Qt's own texts reach the user in Ukrainian once the application is
// prepared, and the windows carry the program's own icon.
#include "ui/app.h"
#include "ui/qt_ukrainian.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The box is built but not shown, because its standard buttons and their captions exist as soon as
// it is constructed. Sorting drops the button order, which QMessageBox takes from the platform, so
// callers must compare against a sorted list.
QStringList button_texts(QMessageBox::StandardButtons buttons)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Питання"), QStringLiteral("Текст"), buttons);
    QStringList texts;
    for (QAbstractButton* b : box.buttons())
        texts << b->text();
    texts.sort();
    return texts;
}

// Latin words of three letters or more: English left in a Ukrainian screen.
QStringList english_words(const QStringList& texts)
{
    // Shorter runs pass: "OK" is not reported, while "Open" is. A text is returned whole if one
    // such run occurs anywhere in it.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
    QStringList found;
    for (const QString& t : texts) {
        if (word.match(t).hasMatch())
            found << t;
    }
    return found;
}

} // namespace

// The tests share one application, which initTestCase prepares before the others run, so none of
// them installs the translation itself.
class TestQtUkrainian : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Unprepared, Qt speaks English: the checks below can tell the difference.
        QVERIFY(button_texts(QMessageBox::Ok).first().contains(QStringLiteral("OK")));
        QVERIFY(app_start::_prepare_application(*qobject_cast<QApplication*>(QApplication::instance())));
        // Preparing twice installs one translator, not two.
        QVERIFY(app_start::_prepare_application(*qobject_cast<QApplication*>(QApplication::instance())));
        // Only translators parented to the application are counted here, so the check also pins
        // down who owns the translator.
        QCOMPARE(qApp->findChildren<QTranslator*>().size(), 1);
    }

    // The flags travel as a plain int and are cast back in the test. An ampersand marks the
    // mnemonic letter and is part of the text compared, as in "Т&ак".
    void message_box_buttons_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("ok") << int(QMessageBox::Ok) << QStringList{"Гаразд"};
        QTest::newRow("yes no") << int(QMessageBox::Yes | QMessageBox::No) << QStringList{"&Ні", "Т&ак"};
        QTest::newRow("save cancel") << int(QMessageBox::Save | QMessageBox::Cancel)
                                     << QStringList{"Зберегти", "Скасувати"};
        QTest::newRow("discard close") << int(QMessageBox::Discard | QMessageBox::Close)
                                       << QStringList{"Відхилити", "Закрити"};
    }
    void message_box_buttons()
    {
        QFETCH(int, buttons);
        QFETCH(QStringList, texts);
        texts.sort();
        QCOMPARE(button_texts(QMessageBox::StandardButtons(buttons)), texts);
    }

    void text_field_context_menu()
    {
        QLineEdit edit(QStringLiteral("текст"));
        // The caller owns this menu. Declared after the edit, it is destroyed first.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator())
                texts << a->text().section(QLatin1Char('\t'), 0, 0); // the shortcut after a tab is no word
        }
        // An empty list would pass the search for English words, so a minimum size comes first.
        QVERIFY(texts.size() >= 6);
        QVERIFY2(english_words(texts).isEmpty(), qPrintable(texts.join(" | ")));
        QVERIFY2(texts.contains(QStringLiteral("&Копіювати")), qPrintable(texts.join(" | ")));
        QVERIFY2(texts.contains(QStringLiteral("Виділити все")), qPrintable(texts.join(" | ")));
    }

    // Qt's own file chooser, as the program shows it where no desktop gives one.
    void file_chooser()
    {
        // An empty directory keeps the machine's own files out of the dialog, and being declared
        // first it outlives the dialog.
        QTemporaryDir dir;
        QFileDialog dialog(nullptr, QStringLiteral("Виберіть файл"), dir.path(), QStringLiteral("PDF (*.pdf)"));
        // A native chooser would have no Qt child widgets to search for texts.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.show();
        // The loops below skip invisible widgets, so the window has to be up before they run.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QStringList texts;
        for (QLabel* l : dialog.findChildren<QLabel*>()) {
            if (l->isVisible() && !l->text().isEmpty())
                texts << l->text();
        }
        for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
            if (b->isVisible() && !b->text().isEmpty())
                texts << b->text();
        }
        // Buttons that show just an icon have their words in the tooltip.
        for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>()) {
            if (b->isVisible() && !b->toolTip().isEmpty())
                texts << b->toolTip();
        }
        // The filter is the test's own text, and its "PDF" would count as an English word.
        texts.removeAll(QStringLiteral("PDF (*.pdf)"));
        QVERIFY(texts.size() >= 4);
        QVERIFY2(english_words(texts).isEmpty(), qPrintable(texts.join(" | ")));
        QVERIFY2(texts.contains(QStringLiteral("&Відкрити")), qPrintable(texts.join(" | ")));
        QVERIFY2(texts.contains(QStringLiteral("Скасувати")), qPrintable(texts.join(" | ")));
    }

    // Every window shows the program's own icon.
    void window_icon()
    {
        const QIcon icon = QApplication::windowIcon();
        QVERIFY(!icon.isNull());
        QVERIFY(!icon.pixmap(48, 48).isNull());
        QWidget window;
        // A window without an icon of its own falls back to the application's. Equal cache keys
        // mean the same icon, with no comparison of pixels.
        QCOMPARE(window.windowIcon().cacheKey(), icon.cacheKey());
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("kelvo-studio-manager"));
    }
};

// The macro creates the QApplication that initTestCase casts and prepares.
QTEST_MAIN(TestQtUkrainian)
#include "test_qt_ukrainian.moc"
