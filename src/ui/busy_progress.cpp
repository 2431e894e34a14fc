/*
 * Shows a modal dialog without a cancel button, and a wait cursor, for as long as the object
 * lives. The bar starts with an empty range, which Qt draws as a busy indicator, until the first
 * set_fraction gives it real steps. Fractions and ticks both end in repaint, which limits how
 * often events are processed.
 */
#include "ui/busy_progress.h"

#include <QApplication>
#include <QProgressBar>
#include <QProgressDialog>

#include <algorithm>

namespace {
constexpr int STEPS = 1000;
constexpr int PAINT_INTERVAL_MS = 100;
} // namespace

BusyProgress::BusyProgress(QWidget* parent, const QString& label)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    dialog_ = std::make_unique<QProgressDialog>(label, QString(), 0, 0, parent);
    dialog_->setObjectName(QStringLiteral("BusyProgress"));
    dialog_->setWindowTitle(QApplication::applicationName());
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setCancelButton(nullptr);
    dialog_->setMinimumDuration(0);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setValue(0);
    dialog_->show();
    bar_ = dialog_->findChild<QProgressBar*>();
    repaint(true);
}

BusyProgress::~BusyProgress()
{
    dialog_->hide();
    dialog_.reset();
    QApplication::restoreOverrideCursor();
}

void BusyProgress::set_fraction(double fraction)
{
    // Out-of-range fractions are clamped and the rest is cut off: 0.4567 becomes 456, and 1.5
    // becomes 1000.
    const int value = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * STEPS);
    if (dialog_->maximum() != STEPS)
        dialog_->setRange(0, STEPS);
    if (value == shown_value_)
        return;
    shown_value_ = value;
    // A modal QProgressDialog runs the event loop on every new value; the bar
    // itself is set here and the window repaints at most every 100 ms.
    if (bar_)
        bar_->setValue(value);
    else
        dialog_->setValue(value);
    repaint(value == STEPS);
}

void BusyProgress::tick() { repaint(false); }

void BusyProgress::repaint(bool force)
{
    if (!force && since_paint_.isValid() && since_paint_.elapsed() < PAINT_INTERVAL_MS)
        return;
    // Runs on the caller's stack, so timers and queued calls may execute here; user input is held
    // back until later.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    since_paint_.restart();
}
