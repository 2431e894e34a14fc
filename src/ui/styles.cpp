/*
 * Holds the style texts of the application and joins the shared disabled look to other sheets.
 * DISABLED_BUTTON_RULE is one complete rule, selector and braces included, and it is used in two
 * ways: the application sheet ends with it, behind two more selectors, and with_disabled_look puts
 * it at the end of a sheet that a button sets for itself. It therefore has to stay a single rule
 * that begins with its selector. The strings are built at start-up in the order written here, so
 * the rule must stay above QSS, which copies its text.
 */
#include "ui/styles.h"

// The application style sheet. Object names "Header", "Sidebar" and
// "NavButton" come from the main window; "Primary" and "Danger" mark
// emphasised and destructive push buttons; action buttons are selected by
// their dynamic property kelvo_action_button. Scroll bars are drawn whole
// (track and handle): a style sheet that only sized them would leave the
// handle unpainted.
const QString DISABLED_BUTTON_RULE = QStringLiteral(
    "QPushButton:disabled { background: #EBEBEB; color: #9CA3AF; border: 1px solid #D7D7D7; }\n");

// Adds the grey look behind the caller's own rules. The position matters: a rule such as
// QPushButton:hover weighs the same as QPushButton:disabled, and Qt lets the later of two equals
// win. A selector with an object name weighs more and would still beat the added rule. The sheet
// must consist of complete rules with selectors and braces, because bare declarations like "color:
// red;" cannot be followed by a rule. An empty sheet gives just the disabled rule.
QString with_disabled_look(const QString& sheet)
{
    // The line break only keeps the two parts apart for reading; it does not close a rule that the
    // caller left open.
    return sheet + QLatin1Char('\n') + DISABLED_BUTTON_RULE;
}

// Qt reads this text at run time, so the compiler notices no mistake in it. The more specific
// selector wins, and between equals the later one. The piece added at the end finishes with a
// comma, so the shared rule's own selector becomes the third of one list: Primary:disabled,
// Danger:disabled, QPushButton:disabled. Without the first two, a disabled Primary button would
// keep its green #5FBF7E, since an object name outweighs a state. Primary:hover and
// Primary:disabled weigh the same, so the grey must come last to win under the mouse.
const QString QSS = QStringLiteral(R"QSS(
* {
    font-family: "Segoe UI", "Segoe UI Symbol", "Segoe UI Emoji", "DejaVu Sans";
    font-size: 8pt;
    color: #222222;
}
QMainWindow {
    background: #F2F2F2;
}
QFrame#Header {
    background: #FFFFFF;
    border-bottom: 1px solid #D8D8D8;
}
QFrame#Sidebar {
    background: #FFFFFF;
    border-right: 1px solid #D8D8D8;
}
QPushButton {
    border: 1px solid #BEBEBE;
    border-radius: 2px;
    padding: 0px 4px;
    min-height: 16px;
    background: #F6F6F6;
}
QPushButton:hover {
    background: #E8E8E8;
}
QPushButton#Primary {
    background: #5FBF7E;
    color: #FFFFFF;
    border: 1px solid #4FA66B;
}
QPushButton#Primary:hover {
    background: #4FA66B;
}
QPushButton#Danger {
    background: #E58D8D;
    color: #FFFFFF;
    border: 1px solid #CC7B7B;
}
QPushButton#Danger:hover {
    background: #CC7B7B;
}
QLineEdit, QTextEdit, QPlainTextEdit, QComboBox, QDateEdit, QDoubleSpinBox, QSpinBox {
    background: #FFFFFF;
    border: 1px solid #BEBEBE;
    border-radius: 2px;
    padding: 0px 3px;
    min-height: 16px;
}
QTextEdit, QPlainTextEdit {
    padding: 2px 3px;
}
QComboBox QAbstractItemView {
    background: #FFFFFF;
    color: #222222;
    border: 1px solid #CFCFCF;
    selection-background-color: #DDF5E3;
    selection-color: #111827;
    outline: 0px;
}
QComboBox QAbstractItemView::item {
    min-height: 18px;
    padding: 2px 6px;
}
QComboBox QAbstractItemView::item:hover {
    background: #EEF7F0;
    color: #111827;
}
QTabWidget::pane {
    border: 1px solid #C8C8C8;
    top: -1px;
}
QTabBar::tab {
    font-size: 8pt;
    padding: 2px 6px;
    background: #E5E5E5;
    border: 1px solid #BEBEBE;
    border-bottom: none;
    border-top-left-radius: 2px;
    border-top-right-radius: 2px;
    margin-right: 1px;
    min-height: 16px;
}
QTabBar::tab:hover {
    background: #DCDCDC;
}
QTabBar::tab:selected {
    background: #D8D8D8;
    color: #111827;
    font-weight: 700;
}
QTableWidget, QTableView {
    background: #FFFFFF;
    border: 1px solid #C8C8C8;
    border-radius: 0px;
    gridline-color: #D8D8D8;
    selection-background-color: #DDF5E3;
}
QTableWidget::item, QTableView::item {
    padding: 0px;
}
QTableWidget::item:selected, QTableView::item:selected {
    background: #DDF5E3;
}
QHeaderView::section {
    background: #E3E3E3;
    border: 1px solid #C8C8C8;
    padding: 1px 3px;
    font-size: 8pt;
    font-weight: 600;
    min-height: 18px;
}
QScrollBar:vertical {
    width: 12px;
    background: #F2F2F2;
    margin: 0px;
}
QScrollBar:horizontal {
    height: 12px;
    background: #F2F2F2;
    margin: 0px;
}
QScrollBar::handle:vertical {
    background: #C8C8C8;
    border-radius: 3px;
    min-height: 24px;
    margin: 2px;
}
QScrollBar::handle:horizontal {
    background: #C8C8C8;
    border-radius: 3px;
    min-width: 24px;
    margin: 2px;
}
QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover {
    background: #A9A9A9;
}
QScrollBar::add-line, QScrollBar::sub-line {
    width: 0px;
    height: 0px;
    border: none;
    background: none;
}
QScrollBar::add-page, QScrollBar::sub-page {
    background: none;
}
QPushButton[kelvo_action_button="true"] {
    min-width: 24px;
    min-height: 22px;
}
QPushButton[kelvo_action_button="true"]:checked {
    background: #DDF0D2;
    border: 1px solid #BBDFAE;
}
QPushButton#NavButton {
    border: none;
    border-radius: 2px;
    text-align: left;
    padding: 3px 6px;
    background: transparent;
}
QPushButton#NavButton:hover {
    background: #E5E5E5;
}
QPushButton#NavButton[active="true"] {
    background: #DDF5E3;
    border-left: 3px solid #5FBF7E;
    padding-left: 4px;
}
QToolTip {
    background: #FFFFFF;
    color: #111827;
    border: 1px solid #CFCFCF;
    border-radius: 4px;
    padding: 4px 6px;
    opacity: 255;
}
QFrame#ProjectForm QLineEdit, QFrame#ProjectForm QComboBox, QFrame#ProjectForm QDateEdit,
QFrame#ProjectForm QDoubleSpinBox {
    border: 1px solid #CFCFCF;
}
QFrame#ProjectForm QComboBox::drop-down, QFrame#ProjectForm QDateEdit::drop-down {
    border: none;
    width: 16px;
}
QFrame#ProjectForm QComboBox::down-arrow, QFrame#ProjectForm QDateEdit::down-arrow {
    image: url(:/kelvo/arrow_down.svg);
    width: 8px;
    height: 5px;
}
QListView#SearchPopup {
    background: #FFFFFF;
    color: #222222;
    border: 1px solid #CFCFCF;
    selection-background-color: #DDF5E3;
    selection-color: #111827;
}
QLineEdit#GlobalSearch {
    padding: 0px 6px;
}
QFrame#GlobalSearchResults {
    background: #FFFFFF;
    border: 1px solid #CFCFCF;
    border-radius: 2px;
}
QListWidget#GlobalSearchList {
    background: #FFFFFF;
    color: #222222;
    border: none;
    selection-background-color: #DDF5E3;
    selection-color: #111827;
}
QFrame#ProjectForm, QFrame#ActorRows, QFrame#ActorRow {
    border: none;
    background: transparent;
}
)QSS")
    // Disabled after the colour rules of "Primary" and "Danger", and more
    // specific than each of them.
    + QStringLiteral("QPushButton#Primary:disabled, QPushButton#Danger:disabled, ") + DISABLED_BUTTON_RULE;
