// The update check at start.
#pragma once

// Asks the service for the newest version and, when it is newer, downloads, verifies and starts its
// installer. True only when an installer was started: the program must then end.
bool run_auto_update();
