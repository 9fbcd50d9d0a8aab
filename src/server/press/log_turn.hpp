// A press's entry in the action log, awaited on the press's own executor: written in place when no
// append is in progress, otherwise queued for the next group commit, and the press waits, without
// holding its thread, until its entry is in the file. A press that wrote in place while others
// queued writes their groups afterwards, on its own thread, after its own reply.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "server/action_logs/action_logs.hpp"

namespace tolvex::server::press {

// Returns once the entry's append is done; its failure has then been printed.
boost::asio::awaitable<void> record_entry(action_logs::ActionLog& log, action_logs::ActionLogEntry entry);

}  // namespace tolvex::server::press
