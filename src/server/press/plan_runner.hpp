// Runs a plan step by step: each delay is an asynchronous timer wait on the calling coroutine's
// executor (the connection's thread), never a sleeping worker thread; each step goes to the
// executor.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "actions/executor.hpp"
#include "server/action_planner/action_planner.hpp"
#include "util/result.hpp"

namespace tolvex::server::press {

// "Step {n} failed: {e}" at the first failure; otherwise "Action executed.", the single step's
// text, or "Executed {n} actions.", with the last brightness level any step reported. The
// controller and the stores outlive the run.
boost::asio::awaitable<Result<actions::GridActionOutcome>> execute_planned_actions(
    brightness::BrightnessController& brightness, actions::UserStoreSteps& user_stores,
    action_planner::Plan plan);

}  // namespace tolvex::server::press
