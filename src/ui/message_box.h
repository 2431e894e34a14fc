#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <optional>

// Every question and message the program puts in front of the user goes
// through here: the same arguments as QMessageBox's static functions, plus
// boxes with named buttons. Tests answer a box before it opens with
// `MessageBox::set_next_answer` / `set_next_choice`; in test mode a box with
// no answer waiting returns its default at once instead of blocking, and
// every box is recorded in `MessageBox::shown()` so a test can check the
// title and text the user would have read.
class MessageBox {
public:
    using Button = QMessageBox::StandardButton;
    using Buttons = QMessageBox::StandardButtons;

    static Button information(QWidget* parent, const QString& title, const QString& text,
                              Buttons buttons = QMessageBox::Ok,
                              Button default_button = QMessageBox::NoButton);
    static Button warning(QWidget* parent, const QString& title, const QString& text,
                          Buttons buttons = QMessageBox::Ok,
                          Button default_button = QMessageBox::NoButton);
    static Button critical(QWidget* parent, const QString& title, const QString& text,
                           Buttons buttons = QMessageBox::Ok,
                           Button default_button = QMessageBox::NoButton);
    // Default buttons Yes and No; the default answer is No unless given.
    static Button question(QWidget* parent, const QString& title, const QString& text,
                           Buttons buttons = QMessageBox::Yes | QMessageBox::No,
                           Button default_button = QMessageBox::No);

    // A box with buttons of our own texts, in the given order. Returns the
    // index of the pressed button; `escape_index` when the box is closed
    // without a choice (-1 when there is none).
    static int choose(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                      const QString& text, const QStringList& button_texts,
                      int default_index = 0, int escape_index = -1);

    // A password typed into a masked field. nullopt when the box is closed
    // without one (Cancel, Esc).
    static std::optional<QString> ask_password(QWidget* parent, const QString& title, const QString& label);

    // "Sentence\n\nerror text": a message that carries an error.
    static QString with_error(const QString& sentence, const QString& error);

    // ---- test hooks -------------------------------------------------------
    struct Shown {
        QString kind;  // "information", "warning", "critical", "question", "choose", "password"
        QString title;
        QString text;
        QStringList buttons;  // texts of a `choose` box
    };
    // In test mode no box ever opens: a queued answer is used, else the default.
    static void set_test_mode(bool on);
    static bool test_mode();
    // Queue answers for the next standard boxes / `choose` boxes (FIFO).
    static void set_next_answer(Button answer);
    static void set_next_choice(int index);
    // Queue what the next password boxes give (FIFO); nullopt: cancelled.
    // A password box with nothing queued in test mode is cancelled.
    static void set_next_password(std::optional<QString> password);
    static const QList<Shown>& shown();
    static void clear_shown();
    // Forgets queued answers and the record of shown boxes.
    static void reset();
};
