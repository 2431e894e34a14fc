#include "ui/studio_search_box.h"

#include <QApplication>
#include <QColor>
#include <QFocusEvent>
#include <QFont>
#include <QFrame>
#include <QKeyEvent>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int HIT_ROLE = Qt::UserRole;     // the line's hit number; -1 for headings and "ще N…"
constexpr int POPUP_MIN_WIDTH = 720;
constexpr int POPUP_MAX_HEIGHT = 520;

// What marks a line found only through the other keyboard layout; the
// notice above the results says what it means.
const QString LAYOUT_MARK = QStringLiteral("  ↔");
const QColor LAYOUT_COLOR(0x1D, 0x4E, 0xD8);

} // namespace

StudioSearchBox::StudioSearchBox(ConnectionPtr conn, QWidget* window, QWidget* parent)
    : QLineEdit(parent), search_(std::make_unique<StudioSearch>(std::move(conn))), window_(window)
{
    setObjectName(QStringLiteral("GlobalSearch"));
    setPlaceholderText(QStringLiteral("Пошук по всій студії (Ctrl+K)"));
    setClearButtonEnabled(true);
    // The clear button has no text: screen readers read its name.
    for (QToolButton* button : findChildren<QToolButton*>()) {
        button->setAccessibleName(QStringLiteral("Очистити пошук"));
        button->setToolTip(QStringLiteral("Очистити пошук"));
    }
    setAccessibleName(QStringLiteral("Пошук по всій студії"));
    // Reached by Ctrl+K or a click: the window's first cursor stays where
    // it was, and the index is read only once the box is used.
    setFocusPolicy(Qt::ClickFocus);

    popup_ = new QFrame(window_);
    popup_->setObjectName(QStringLiteral("GlobalSearchResults"));
    popup_->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popup_);
    layout->setContentsMargins(1, 1, 1, 1);
    results_list = new QListWidget(popup_);
    results_list->setObjectName(QStringLiteral("GlobalSearchList"));
    results_list->setAccessibleName(QStringLiteral("Знайдене в студії"));
    // The cursor stays in the field: the keys move the list from there.
    results_list->setFocusPolicy(Qt::NoFocus);
    results_list->setUniformItemSizes(true);
    results_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    results_list->setTextElideMode(Qt::ElideRight);
    layout->addWidget(results_list);
    popup_->hide();

    connect(this, &QLineEdit::textEdited, this, [this] { refresh_results(); });
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The clear button empties the field without an edit.
        if (text.isEmpty() && results_open())
            refresh_results();
    });
    connect(results_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { _open_item(item); });
    window_->installEventFilter(this);
    // Ctrl+K from any field of the window, also one that would take the
    // keys itself (a text field reads Ctrl+K as "delete to the line's end"
    // on some desktops).
    qApp->installEventFilter(this);
}

StudioSearchBox::~StudioSearchBox()
{
    // The building thread is joined before anything it may call back goes.
    search_.reset();
}

void StudioSearchBox::stop()
{
    stopped_ = true;
    search_->stop();
    close_results();
    setEnabled(false);
}

void StudioSearchBox::_start_build()
{
    if (stopped_)
        return;
    QPointer<StudioSearchBox> self(this);
    search_->start_build([self] {
        // On the building thread: the box takes the index up on its own.
        if (self)
            QMetaObject::invokeMethod(
                self.data(), [self] {
                    if (self && self->results_open())
                        self->refresh_results();
                },
                Qt::QueuedConnection);
    });
}

void StudioSearchBox::activate()
{
    if (stopped_ || !isEnabled())
        return;
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused != this && !popup_->isAncestorOf(focused))
        focus_before_ = focused;
    setFocus(Qt::ShortcutFocusReason);
    selectAll();
    refresh_results();
}

bool StudioSearchBox::results_open() const
{
    return popup_->isVisible();
}

void StudioSearchBox::close_results()
{
    popup_->hide();
}

void StudioSearchBox::_show_line(const QString& text)
{
    auto* item = new QListWidgetItem(text, results_list);
    item->setData(HIT_ROLE, -1);
    item->setFlags(Qt::ItemIsEnabled);
    item->setForeground(QColor(0x6B, 0x72, 0x80));
}

void StudioSearchBox::refresh_results()
{
    if (stopped_)
        return;
    _start_build();
    results_list->clear();
    hits_.clear();
    shown_ = SearchResults();
    const QString text = this->text();
    if (text.trimmed().isEmpty()) {
        _show_line(QStringLiteral("Назва, номер, сума, телефон, e-mail або текст нотатки"));
    } else {
        try {
            shown_ = search_->search(text);
        } catch (const std::exception&) {
            shown_ = SearchResults();
        }
        if (!shown_.ready) {
            _show_line(QStringLiteral("Готую пошук…"));
        } else if (shown_.groups.empty()) {
            _show_line(QStringLiteral("Нічого не знайдено"));
        }
        QFont heading_font = results_list->font();
        heading_font.setBold(true);
        const bool any_via_layout = std::any_of(shown_.groups.begin(), shown_.groups.end(), [](const SearchGroup& g) {
            return std::any_of(g.hits.begin(), g.hits.end(), [](const SearchHit& h) { return h.via_layout; });
        });
        if (any_via_layout) {
            _show_line(QStringLiteral("↔ знайдено в іншій розкладці клавіатури: «%1»").arg(shown_.layout_query));
            results_list->item(results_list->count() - 1)->setForeground(LAYOUT_COLOR);
        }
        for (const SearchGroup& group : shown_.groups) {
            auto* heading = new QListWidgetItem(group.heading, results_list);
            heading->setData(HIT_ROLE, -1);
            heading->setFlags(Qt::ItemIsEnabled);
            heading->setFont(heading_font);
            heading->setForeground(QColor(0x37, 0x41, 0x51));
            heading->setBackground(QColor(0xF3, 0xF4, 0xF6));
            for (const SearchHit& hit : group.hits) {
                QString line = QStringLiteral("   ") + hit.text;
                if (hit.via_layout)
                    line += LAYOUT_MARK;
                auto* item = new QListWidgetItem(line, results_list);
                item->setData(HIT_ROLE, int(hits_.size()));
                item->setToolTip(hit.text);
                if (hit.via_layout) {
                    const QString how =
                        QStringLiteral("знайдено в іншій розкладці клавіатури: «%1»").arg(shown_.layout_query);
                    item->setToolTip(hit.text + QStringLiteral("\n") + how);
                    item->setData(Qt::AccessibleTextRole, hit.text + QStringLiteral(", ") + how);
                    item->setForeground(LAYOUT_COLOR);
                }
                hits_.push_back(hit);
            }
            if (group.more() > 0)
                _show_line(QStringLiteral("   ще %1…").arg(group.more()));
        }
    }
    // The best line is the one Enter opens.
    for (int row = 0; row < results_list->count(); ++row) {
        if (results_list->item(row)->data(HIT_ROLE).toInt() >= 0) {
            results_list->setCurrentRow(row);
            break;
        }
    }
    _place_results();
    popup_->show();
    popup_->raise();
}

void StudioSearchBox::_place_results()
{
    const QPoint below = mapTo(window_, QPoint(0, height() + 2));
    const int width = std::min(std::max(this->width(), POPUP_MIN_WIDTH), window_->width() - below.x() - 8);
    int rows_height = 0;
    for (int row = 0; row < results_list->count() && rows_height < POPUP_MAX_HEIGHT; ++row)
        rows_height += results_list->sizeHintForRow(row);
    const QMargins margins = popup_->contentsMargins() + popup_->layout()->contentsMargins();
    const int height = std::min(POPUP_MAX_HEIGHT, rows_height + 2 * results_list->frameWidth() + margins.top()
                                                      + margins.bottom() + 2);
    popup_->setGeometry(below.x(), below.y(), std::max(width, 200), height);
}

void StudioSearchBox::_move_current(int step)
{
    const int count = results_list->count();
    int row = results_list->currentRow();
    for (int i = 0; i < count; ++i) {
        row += step;
        if (row < 0 || row >= count)
            return;
        if (results_list->item(row)->data(HIT_ROLE).toInt() >= 0) {
            results_list->setCurrentRow(row);
            results_list->scrollToItem(results_list->item(row));
            return;
        }
    }
}

void StudioSearchBox::_open_item(QListWidgetItem* item)
{
    if (!item)
        return;
    const int index = item->data(HIT_ROLE).toInt();
    if (index < 0 || index >= int(hits_.size()))
        return;
    const SearchTarget target = hits_[size_t(index)].target;
    close_results();
    emit open_requested(target);
}

bool StudioSearchBox::event(QEvent* event)
{
    // The field keeps the keys it answers while it has the cursor, before any
    // shortcut of the window sees them (Esc closing the panel, Enter opening
    // a row).
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
                event->accept();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QLineEdit::event(event);
}

void StudioSearchBox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Esc closes the box: the results go and the cursor goes back.
        close_results();
        clear();
        if (focus_before_ && focus_before_->isVisible())
            focus_before_->setFocus(Qt::OtherFocusReason);
        else
            clearFocus();
        return;
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (!results_open())
            refresh_results();
        else
            _move_current(event->key() == Qt::Key_Down ? 1 : -1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!results_open())
            refresh_results();
        else
            _open_item(results_list->currentItem());
        return;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

void StudioSearchBox::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // The first use reads the index, on a thread of its own.
    _start_build();
}

void StudioSearchBox::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A click elsewhere closes the results; a menu or a tooltip does not.
    if (event->reason() != Qt::PopupFocusReason)
        close_results();
}

bool StudioSearchBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Resize && results_open())
        _place_results();
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (key->key() == Qt::Key_K && key->modifiers() == Qt::ControlModifier && widget
            && widget->window() == window_) {
            if (event->type() == QEvent::ShortcutOverride) {
                // Delivered as a key press, which comes here next.
                event->accept();
                return true;
            }
            activate();
            return true;
        }
    }
    return QLineEdit::eventFilter(watched, event);
}
