// Runs a plan step by step: each delay is an asynchronous timer wait on the calling coroutine's
// executor (the connection's strand), never a sleeping worker thread.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "actions/executor.hpp"
#include "server/action_planner.hpp"
#include "util/result.hpp"

namespace tolvex::server::action_planner {

// "Step {n} failed: {e}" at the first failure; otherwise "Action executed.", the single step's
// text, or "Executed {n} actions.", with the last brightness level any step reported.
boost::asio::awaitable<Result<actions::GridActionOutcome>> execute_planned_actions(
    std::shared_ptr<ServerState> state, Plan plan);

}  // namespace tolvex::server::action_planner
