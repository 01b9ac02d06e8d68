#pragma once

namespace qf {

// Ends the event loop normally on SIGTERM, SIGINT and SIGHUP, so that a session logout or a
// Ctrl+C closes the program the same way as closing its window.
void quitOnTerminationSignals();

} // namespace qf
