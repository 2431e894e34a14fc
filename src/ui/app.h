#pragma once

class QApplication;

// The whole start-up; returns 0 when another instance already runs, else the
// event loop's exit code.
int run_app(int argc, char** argv);

void _apply_global_tooltip_style(QApplication& app);
