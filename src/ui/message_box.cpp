/*
 * Shows message, choice and password boxes, or answers them from queues without opening a window.
 * Each entry point first looks at one shared `State`: in test mode, or when an answer of the
 * matching kind is queued, it records the request and returns the queued answer or a fallback.
 * Otherwise it opens a modal box and blocks until the user responds. The four standard kinds share
 * `show_standard` and one answer queue, while `choose` and `ask_password` have a queue each.
 */
#include "ui/message_box.h"

#include <QAbstractButton>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>

#include <deque>

namespace {

// The queues are separate by return type, so an answer queued for a standard box is never used up
// by a `choose` or password box.
struct State {
    bool test_mode = false;
    std::deque<QMessageBox::StandardButton> answers;
    std::deque<int> choices;
    std::deque<std::optional<QString>> passwords;
    QList<MessageBox::Shown> shown;
};

// Created on first use and kept until the program ends. Nothing locks it, so it belongs to the GUI
// thread, like the boxes themselves.
State& state() {
    static State s;
    return s;
}

// Walks the button flags from the lowest bit up, so the result follows Qt's numeric values, not
// the order on screen. Ok (0x400) with Cancel (0x400000) gives Ok; an empty set gives `NoButton`.
QMessageBox::StandardButton first_button(QMessageBox::StandardButtons buttons) {
    for (int bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (buttons.testFlag(QMessageBox::StandardButton(bit))) return QMessageBox::StandardButton(bit);
    }
    return QMessageBox::NoButton;
}

QMessageBox::StandardButton show_standard(const char* kind, QMessageBox::Icon icon, QWidget* parent,
                                          const QString& title, const QString& text,
                                          QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton default_button) {
    State& s = state();
    // A queued answer is used even outside test mode. It goes to the next standard box of whatever
    // kind, and is not checked against the buttons offered.
    if (s.test_mode || !s.answers.empty()) {
        s.shown.append({QString::fromLatin1(kind), title, text, {}});
        if (!s.answers.empty()) {
            const auto answer = s.answers.front();
            s.answers.pop_front();
            return answer;
        }
        return default_button != QMessageBox::NoButton ? default_button : first_button(buttons);
    }
    QMessageBox box(icon, title, text, buttons, parent);
    if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
    const int result = box.exec();
    // With standard buttons only, `exec` returns the value of the pressed button, so the cast is
    // valid.
    return QMessageBox::StandardButton(result);
}

}  // namespace

MessageBox::Button MessageBox::information(QWidget* parent, const QString& title, const QString& text,
                                           Buttons buttons, Button default_button) {
    return show_standard("information", QMessageBox::Information, parent, title, text, buttons,
                         default_button);
}

MessageBox::Button MessageBox::warning(QWidget* parent, const QString& title, const QString& text,
                                       Buttons buttons, Button default_button) {
    return show_standard("warning", QMessageBox::Warning, parent, title, text, buttons, default_button);
}

MessageBox::Button MessageBox::critical(QWidget* parent, const QString& title, const QString& text,
                                        Buttons buttons, Button default_button) {
    return show_standard("critical", QMessageBox::Critical, parent, title, text, buttons, default_button);
}

MessageBox::Button MessageBox::question(QWidget* parent, const QString& title, const QString& text,
                                        Buttons buttons, Button default_button) {
    return show_standard("question", QMessageBox::Question, parent, title, text, buttons, default_button);
}

int MessageBox::choose(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                       const QStringList& button_texts, int default_index, int escape_index) {
    State& s = state();
    if (s.test_mode || !s.choices.empty()) {
        s.shown.append({QStringLiteral("choose"), title, text, button_texts});
        if (!s.choices.empty()) {
            const int choice = s.choices.front();
            s.choices.pop_front();
            return choice;
        }
        // The fallback is the default button, not the escape one: a test without a queued choice
        // acts as if the user pressed Enter.
        return default_index;
    }
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < button_texts.size(); ++i) {
        // ActionRole keeps the buttons in the order given on every platform.
        QPushButton* b = box.addButton(button_texts[i], QMessageBox::ActionRole);
        buttons.append(b);
        // An index outside the list matches no button, so -1 simply leaves the default or escape
        // button unset.
        if (i == default_index) box.setDefaultButton(b);
        if (i == escape_index) box.setEscapeButton(b);
    }
    box.exec();
    // The index is -1 when no listed button was clicked, and the caller then gets `escape_index`.
    // Pressing the second of three buttons gives 1.
    const int index = buttons.indexOf(box.clickedButton());
    return index >= 0 ? index : escape_index;
}

std::optional<QString> MessageBox::ask_password(QWidget* parent, const QString& title, const QString& label) {
    State& s = state();
    if (s.test_mode || !s.passwords.empty()) {
        // Only the title and label are recorded, not the password given.
        s.shown.append({QStringLiteral("password"), title, label, {}});
        if (!s.passwords.empty()) {
            const std::optional<QString> answer = s.passwords.front();
            s.passwords.pop_front();
            return answer;
        }
        return std::nullopt;
    }
    QInputDialog box(parent);
    box.setWindowTitle(title);
    box.setLabelText(label);
    box.setTextEchoMode(QLineEdit::Password);
    box.setInputMode(QInputDialog::TextInput);
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    // An empty field confirmed with OK returns an empty text, which callers can tell apart from
    // the `nullopt` of a cancelled box.
    return box.textValue();
}

QString MessageBox::with_error(const QString& sentence, const QString& error) {
    return sentence + QStringLiteral("\n\n") + error;
}

// Leaves the queues alone, so answers still queued when test mode is turned off go on replacing
// real boxes.
void MessageBox::set_test_mode(bool on) { state().test_mode = on; }
bool MessageBox::test_mode() { return state().test_mode; }
void MessageBox::set_next_answer(Button answer) { state().answers.push_back(answer); }
void MessageBox::set_next_choice(int index) { state().choices.push_back(index); }
void MessageBox::set_next_password(std::optional<QString> password) { state().passwords.push_back(std::move(password)); }
// Refers to the live record, which grows with later boxes and is emptied by `clear_shown` and
// `reset`; copy it to keep a snapshot.
const QList<MessageBox::Shown>& MessageBox::shown() { return state().shown; }
void MessageBox::clear_shown() { state().shown.clear(); }

// Does not touch `test_mode`, which stays as last set.
void MessageBox::reset() {
    State& s = state();
    s.answers.clear();
    s.choices.clear();
    s.passwords.clear();
    s.shown.clear();
}
