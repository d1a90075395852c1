// The shut-down of a process ended by exit() while the engine runs: the toolkit ends the
// program that way when its display goes away (a log-out, an X server restart, a remote display
// dropped), in the middle of the main window's run and without closing any window.
//
// The handler runs on the thread that called exit(), before the destructors of everything made
// before it was installed, and does what the main window's close does to the engine, without a
// window: the recordings are finished with their index, the session and process threads are
// stopped and Setting.ini is saved (a failure is traced; no message box, the display may be
// gone). It touches no window and nothing of the display. When the engine's own shut-down ran
// already (the windows closed), it does nothing of that.
//
// Whatever ended the process, a thread of ours that still runs afterwards (one a bounded stop
// gave up on, or the worker of a window that never closed) must not see the statics it uses
// destroyed under it: the process then ends at once with the status given to exit(), without
// running the rest of the exit handlers and destructors.
#pragma once

// Installs the handler once; install it after the application's toolkit object exists.
void InstallExitShutdown();

// What the handler runs, for a process ending with `status`; it ends the process itself only
// when threads of ours are left running.
void ShutDownAtExit(int status);
