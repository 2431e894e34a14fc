// What keyboard and screen-reader users reach: every icon-only button of the
// window, on every page and in every panel, is named; Tab goes through each
// panel's controls in reading order and misses none.
#include "core/store/repository.h"
#include "support/builders.h"
#include "support/temp_root.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/pages/actors_page.h"
#include "ui/pages/clients_page.h"
#include "ui/pages/projects_page.h"
#include "ui/panels/client_detail.h"
#include "ui/panels/project_detail.h"
#include "ui/panels/voice_actor_detail.h"
#include "ui/widgets/action_cell_delegate.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

enum Page { Projects = 0, Clients = 1, Actors = 2, Debts = 3 };

// The icon-only buttons under `root` that have no accessible name, as
// "object name (tooltip)" for the failure message.
QStringList unnamed_buttons(QWidget* root)
{
    QStringList unnamed;
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!qobject_cast<QPushButton*>(button) && !qobject_cast<QToolButton*>(button))
            continue;
        if (!button->text().trimmed().isEmpty())
            continue;
        if (button->accessibleName().trimmed().isEmpty())
            unnamed << QStringLiteral("%1 %2 (%3)")
                           .arg(QString::fromLatin1(button->metaObject()->className()), button->objectName(),
                                button->toolTip());
    }
    return unnamed;
}

// The cells of buttons painted in the lists under `root` that a screen
// reader cannot name (the accessible text of a cell is what it reads), as
// "table row,column"; `painted` counts the cells looked at.
QStringList unnamed_painted_buttons(QWidget* root, int& painted)
{
    QStringList unnamed;
    for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
        QAbstractItemModel* model = view->model();
        if (!model)
            continue;
        for (int r = 0; r < model->rowCount(); ++r)
            for (int c = 0; c < model->columnCount(); ++c) {
                const QModelIndex index = model->index(r, c);
                const QVariantList buttons = index.data(ActionCellDelegate::ROLE_BUTTONS).toList();
                if (buttons.isEmpty())
                    continue;
                ++painted;
                QStringList tooltips;
                for (const QVariant& b : buttons)
                    if (!ActionCellDelegate::is_spacer(b.toMap()))
                        tooltips << b.toMap().value("tooltip").toString();
                if (index.data(Qt::AccessibleTextRole).toString() != tooltips.join(", "))
                    unnamed << QStringLiteral("%1 %2,%3").arg(view->objectName()).arg(r).arg(c);
            }
    }
    return unnamed;
}

// Whether `w` is a control Tab must reach: shown, enabled, taking focus by
// Tab, and not the inner part of another control (a spin box's or combo
// box's own edit field).
bool tab_stop(QWidget* w)
{
    if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
        return false;
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractItemView*>(p))
            return false;
    return true;
}

QString name_of(QWidget* w)
{
    const QString name = w->objectName().isEmpty() ? w->accessibleName() : w->objectName();
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + (name.isEmpty() ? w->toolTip() : name);
}

} // namespace

class TestKeyboardReach : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
        MessageBox::set_test_mode(true);
    }

    void init()
    {
        studio_ = std::make_unique<TempStudio>();
        repo_ = std::make_unique<Repo>(*studio_->conn);
        client_id_ = client(*repo_, {.company = QStringLiteral("Альфа"), .email = QStringLiteral("a@alfa.example")});
        actor_id_ = actor(*repo_, QStringLiteral("Борис"));
        project_id_ = project(*repo_, client_id_,
                              {.title = QStringLiteral("Ролик"), .amount = 1500,
                               .actors = QVector<ActorRow>{{.voice_actor_id = actor_id_,
                                                            .voice_actor_name_snapshot = QStringLiteral("Борис"),
                                                            .fee = 300}}});
        repo_->add_client_payment(client_id_, QStringLiteral("2024-02-01"), 500, QStringLiteral("UAH"), QString());
        window_ = std::make_unique<MainWindow>(studio_->conn, studio_->paths);
        window_->show();
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }

    void cleanup()
    {
        window_.reset();
        repo_.reset();
        studio_.reset();
        MessageBox::reset();
    }

    // Every page, and every panel with each of its tabs: no icon-only
    // button without a name.
    void every_icon_button_is_named()
    {
        for (int page = Projects; page <= Debts; ++page) {
            window_->_switch_page(page);
            QVERIFY2(unnamed_buttons(window_.get()).isEmpty(),
                     qPrintable(QString("page %1: ").arg(page) + unnamed_buttons(window_.get()).join(", ")));
        }
        int panels = 0;
        int painted = 0; // cells of painted buttons looked at
        for (int kind = Projects; kind <= Actors; ++kind) {
            for (bool new_record : {false, true}) {
                QWidget* panel = open_panel(kind, new_record);
                QVERIFY(panel);
                ++panels;
                const QList<QTabWidget*> tab_widgets = panel->findChildren<QTabWidget*>();
                const auto check = [&](const QString& where) {
                    QVERIFY2(unnamed_buttons(window_.get()).isEmpty(),
                             qPrintable(where + ": " + unnamed_buttons(window_.get()).join(", ")));
                    const QStringList cells = unnamed_painted_buttons(window_.get(), painted);
                    QVERIFY2(cells.isEmpty(), qPrintable(where + ": painted buttons without a name: " + cells.join(", ")));
                };
                check(panel->metaObject()->className());
                for (QTabWidget* tabs : tab_widgets)
                    for (int t = 0; t < tabs->count(); ++t) {
                        tabs->setCurrentIndex(t);
                        check(QString(panel->metaObject()->className()) + " / " + tabs->tabText(t));
                    }
            }
        }
        QCOMPARE(panels, 6);
        QVERIFY(painted > 0);
    }

    // Tab from the panel's first control walks through every control of the
    // panel (of each of its tabs) in reading order: top to bottom, and left
    // to right within a line. No control keeps Tab for itself.
    void tab_goes_through_a_panel_in_reading_order_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("project") << int(Projects);
        QTest::newRow("client") << int(Clients);
        QTest::newRow("actor") << int(Actors);
    }

    void tab_goes_through_a_panel_in_reading_order()
    {
        QFETCH(int, kind);
        QWidget* panel = open_panel(kind, false);
        QVERIFY(panel);
        auto* tabs = panel->findChild<QTabWidget*>();
        const int tab_count = tabs ? tabs->count() : 1;
        for (int t = 0; t < tab_count; ++t) {
            if (tabs)
                tabs->setCurrentIndex(t);
            QApplication::processEvents();
            walk_tabs(panel, tabs ? tabs->tabText(t) : QString());
            if (QTest::currentTestFailed())
                return;
        }
    }

private:
    void walk_tabs(QWidget* panel, const QString& where)
    {
        QList<QWidget*> stops;
        for (QWidget* w : panel->findChildren<QWidget*>())
            if (tab_stop(w))
                stops << w;
        QVERIFY2(!stops.isEmpty(), qPrintable(where + ": nothing takes the focus"));
        // A tab that is one list (a history) has no order to keep.
        if (stops.size() < 2)
            return;
        // The first in reading order.
        QWidget* first = *std::min_element(stops.begin(), stops.end(), [&](QWidget* a, QWidget* b) {
            return before(rect_in(panel, a), rect_in(panel, b));
        });
        first->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(first->hasFocus());

        QList<QWidget*> walked = {first};
        int presses_here = 0; // a date field takes Tab from day to month to year
        for (int step = 0; step < 300; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (now == walked.last()) {
                QVERIFY2(++presses_here < 4, qPrintable(where + ": Tab stays in " + name_of(now)));
                continue;
            }
            presses_here = 0;
            if (!now || !panel->isAncestorOf(now) || walked.contains(now))
                break;
            walked << now;
        }
        QStringList names;
        for (QWidget* w : walked)
            names << name_of(w);
        for (QWidget* w : stops)
            QVERIFY2(walked.contains(w),
                     qPrintable(where + ": not reached: " + name_of(w) + "\nwalked: " + names.join(" → ")));
        for (int i = 1; i < walked.size(); ++i)
            QVERIFY2(before(rect_in(panel, walked[i - 1]), rect_in(panel, walked[i])),
                     qPrintable(QString("%1: %2 → %3 is not the reading order\nwalked: %4")
                                    .arg(where, name_of(walked[i - 1]), name_of(walked[i]), names.join(" → "))));
    }

    static QRect rect_in(QWidget* panel, QWidget* w) { return QRect(w->mapTo(panel, QPoint(0, 0)), w->size()); }

    // Reading order: a control on the same line (their heights overlap by
    // half the smaller) to the right, or a control lower down.
    static bool before(const QRect& a, const QRect& b)
    {
        const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
        if (overlap * 2 >= std::min(a.height(), b.height()))
            return a.left() < b.left();
        return a.center().y() < b.center().y();
    }

    QWidget* open_panel(int kind, bool new_record)
    {
        window_->_switch_page(kind);
        QWidget* page = kind == Projects ? static_cast<QWidget*>(window_->projects_page)
                        : kind == Clients ? static_cast<QWidget*>(window_->clients_page)
                                          : window_->actors_page;
        auto* keys = dynamic_cast<PageKeys*>(page);
        if (!keys)
            return nullptr;
        if (new_record) {
            keys->new_record();
        } else {
            QAbstractItemView* list = keys->key_lists().first();
            const int row = kind == Projects ? 1 : 0; // under the projects' group line
            list->setCurrentIndex(list->model()->index(row, 0));
            keys->open_selected(list);
        }
        return window_->current_panel();
    }

    QTemporaryDir runtime_;
    std::unique_ptr<TempStudio> studio_;
    std::unique_ptr<Repo> repo_;
    std::unique_ptr<MainWindow> window_;
    qint64 client_id_ = 0;
    qint64 actor_id_ = 0;
    qint64 project_id_ = 0;
};

QTEST_MAIN(TestKeyboardReach)
#include "test_keyboard_reach.moc"
