// Steps that block (starting a process, saving a store, the brightness backend) run on a small pool
// of their own while the connection waits asynchronously, so that its thread goes on serving the
// other connections pinned to it meanwhile; the caller resumes on its own executor with the result.
// Without a pool executor (tests, tools) the step runs in place.
#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tolvex::server::press {

// What `step` throws is thrown here, in the caller.
template <class Step>
boost::asio::awaitable<std::invoke_result_t<Step&>> run_blocking(const boost::asio::any_io_executor& pool,
                                                                 Step step) {
  using R = std::invoke_result_t<Step&>;
  if (!pool) co_return step();
  std::optional<R> result = co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable),
                                                                 void(std::exception_ptr, std::optional<R>)>(
      [&pool](auto handler, Step work) {
        boost::asio::post(pool, [handler = std::move(handler), work = std::move(work)]() mutable {
          std::exception_ptr error;
          std::optional<R> value;
          try {
            value.emplace(work());
          } catch (...) {
            error = std::current_exception();
          }
          auto home = boost::asio::get_associated_executor(handler);
          boost::asio::dispatch(home, [handler = std::move(handler), error, value = std::move(value)]() mutable {
            std::move(handler)(error, std::move(value));
          });
        });
      },
      boost::asio::use_awaitable, std::move(step));
  co_return std::move(*result);
}

}  // namespace tolvex::server::press
