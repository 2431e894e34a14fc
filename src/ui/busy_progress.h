#pragma once

#include <QElapsedTimer>
#include <QString>

#include <memory>

class QProgressBar;
class QProgressDialog;
class QWidget;

// Long work on the user-interface thread: while the object lives the pointer
// is a busy cursor and a progress dialog without a cancel button is shown.
// `set_fraction` moves the bar (0..1); until it is first called the bar only
// shows that work is going on. Each update lets the windows repaint, but no
// user input is taken, so nothing can start a second piece of work meanwhile.
class BusyProgress {
public:
    BusyProgress(QWidget* parent, const QString& label);
    ~BusyProgress();
    BusyProgress(const BusyProgress&) = delete;
    BusyProgress& operator=(const BusyProgress&) = delete;

    void set_fraction(double fraction);
    // Repaints now and then (at most every 100 ms) without moving the bar.
    void tick();

    QProgressDialog* dialog() const { return dialog_.get(); }

private:
    void repaint(bool force);

    std::unique_ptr<QProgressDialog> dialog_;
    QElapsedTimer since_paint_;
    int shown_value_ = -1;
    QProgressBar* bar_ = nullptr;
};
