// Ends the event loop on SIGTERM, SIGINT and SIGHUP, so a session logout or a kill still saves
// what the program keeps (preferences, the window's geometry) on the normal way out.
#pragma once

namespace brimgorn::host {

// Call once, after the QCoreApplication exists. Returns false when the signals could not be hooked.
bool quitOnTerminationSignals();

}  // namespace brimgorn::host
