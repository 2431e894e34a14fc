/*
 * Walks a widget tree and tightens it in place: a widget gets its layouts squeezed and then,
 * depending on its class, small heights, table row sizes or zero text margins. The root is handled
 * first, then the descendants that exist at that moment, so widgets added later keep their own
 * look until the pass runs again. A dynamic property makes the pass leave a widget's layouts
 * alone, so it has to be set before the pass reaches that widget.
 */
#include "ui/compact.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QWidget>

namespace {
// Just under 16777215, the maximum height Qt reports for a widget that nobody limited, so a larger
// value means no maximum was set.
constexpr int UNBOUNDED = 16'700'000;
constexpr char KEEP_LAYOUT_PROPERTY[] = "kelvo_keep_layout";

// Follows nested layouts only. The layout of a child widget is reached when the walk comes to that
// widget.
void compact_layout(QLayout* layout)
{
    if (!layout)
        return;
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);
    for (int i = 0; i < layout->count(); ++i) {
        if (QLayout* child = layout->itemAt(i)->layout())
            compact_layout(child);
    }
}

// Keeps limits that are already tight: a minimum of 12 stays, while 0 or 30 becomes 18, and a
// maximum of 40 stays. A second pass changes nothing, as 18 and 22 meet both tests.
void compact_heights(QWidget* w)
{
    if (w->minimumHeight() == 0 || w->minimumHeight() > 20)
        w->setMinimumHeight(18);
    if (w->maximumHeight() > UNBOUNDED)
        w->setMaximumHeight(22);
}

// Qt's own containers that hold the scroll bars of a scroll area: their
// layouts are sized for the bar alone, and margins there would squeeze the
// bar to a line with no room for its handle.
bool is_scroll_bar_container(const QWidget* w)
{
    const QString name = w->objectName();
    return name == QLatin1String("qt_scrollarea_vcontainer") || name == QLatin1String("qt_scrollarea_hcontainer");
}

void compact_widget(QWidget* w)
{
    if (!is_scroll_bar_container(w) && !w->property(KEEP_LAYOUT_PROPERTY).toBool())
        compact_layout(w->layout());
    if (auto* table = qobject_cast<QTableView*>(w)) {
        table->verticalHeader()->setDefaultSectionSize(COMPACT_ROW_HEIGHT);
        table->verticalHeader()->setMinimumSectionSize(COMPACT_MIN_ROW_HEIGHT);
        table->horizontalHeader()->setMinimumHeight(18);
        table->setAlternatingRowColors(true);
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
        compact_heights(button);
        if (!button->icon().isNull())
            button->setIconSize(QSize(14, 14));
    } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        tabs->setDocumentMode(true);
    } else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QDateEdit*>(w)
               || qobject_cast<QSpinBox*>(w) || qobject_cast<QDoubleSpinBox*>(w)) {
        compact_heights(w);
    } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
        // setViewportMargins is protected in QAbstractScrollArea.
        struct MarginAccess : QTextEdit {
            using QTextEdit::setViewportMargins;
        };
        static_cast<MarginAccess*>(text)->setViewportMargins(0, 0, 0, 0);
    }
}
} // namespace

void keep_layout_as_built(QWidget* widget)
{
    widget->setProperty(KEEP_LAYOUT_PROPERTY, true);
}

void apply_compact_ui(QWidget* root)
{
    if (!root)
        return;
    compact_widget(root);
    const auto children = root->findChildren<QWidget*>();
    for (QWidget* w : children)
        compact_widget(w);
}
