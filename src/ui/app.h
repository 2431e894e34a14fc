#pragma once

class QApplication;

// The whole start-up; returns 0 when another instance already runs, else the
// event loop's exit code.
int run_app(int argc, char** argv);

namespace app_start {

void _apply_global_tooltip_style(QApplication& app);

// Qt's own texts in Ukrainian and the program's window icon; false when the
// Ukrainian Qt translations are not installed.
bool _prepare_application(QApplication& app);

} // namespace app_start
