#pragma once

#include <exception>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/WorkerPool.h"

namespace tamarindle {

// Runs a synchronous body that may throw on the shared worker pool and hands
// its result, or what it threw, to the returned future exactly once. The
// caller's thread is free meanwhile; it blocks only if it asks the future.
template <typename Body>
std::future<std::invoke_result_t<Body&>> runDetached(Body body, WorkerPool& pool = WorkerPool::shared()) {
    using Result = std::invoke_result_t<Body&>;
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    // std::function needs a copyable target; the body itself may not be.
    auto shared = std::make_shared<Body>(std::move(body));
    pool.submit([promise, shared] {
        try {
            if constexpr (std::is_void_v<Result>) {
                (*shared)();
                promise->set_value();
            } else {
                promise->set_value((*shared)());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return future;
}

}  // namespace tamarindle
