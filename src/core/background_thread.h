#pragma once

// Lowers the scheduling priority of the calling thread below that of the
// user-interface thread, so that work done in the background (a check of the
// file, reading a long list) never slows what the user sees.
void lower_current_thread_priority();
