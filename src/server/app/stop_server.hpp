#pragma once
// The clean stop of what start_server left running, the program's answer to
// a stop signal and to the end of the desktop window: no new connection, the
// requests under way answered, the backup under way finished (or its
// temporary file removed), then PostgreSQL stopped with a fast shutdown, so
// that no database server is left behind the data folder.
#include <chrono>

#include "app/start_server.hpp"

namespace mervane::app {

struct StopOptions {
    // How long the requests under way get to be answered.
    std::chrono::milliseconds requests{std::chrono::seconds(5)};
    // How long a backup under way gets, counted from the start of the stop.
    std::chrono::milliseconds backups{std::chrono::seconds(30)};
    // How long PostgreSQL gets for its checkpoint before it is killed.
    std::chrono::milliseconds database{std::chrono::seconds(30)};
};

// Safe on a partly started server (no listener yet) and on one already stopped.
void stop_server(RunningServer& running, const StopOptions& options = {});

}  // namespace mervane::app
