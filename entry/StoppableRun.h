#pragma once

#include <memory>
#include <stop_token>
#include <utility>

#include "core/EngineRunner.h"
#include "core/ProcessCancellation.h"
#include "core/RunDetached.h"

namespace tamarindle {

// The runner itself when it carries a cancellation, else a copy of it (same
// helper folder and limits) with a new one, so that a stop can reach its runs.
inline EngineRunner withCancellation(const EngineRunner& runner) {
    if (runner.cancellation()) return runner;
    return EngineRunner(runner.directory(), ProcessCancellation::create(), runner.maximumOutputBytes(),
                        runner.maximumDiagnosticBytes());
}

// Runs the body through runDetached; while it runs, a stop requested through
// `stop` cancels the cancellation, which stops the body's helpers and ends it
// as cancelled.
template <typename Body>
auto runStoppable(std::shared_ptr<ProcessCancellation> cancellation, std::stop_token stop, Body body) {
    return runDetached([cancellation = std::move(cancellation), stop = std::move(stop), body = std::move(body)] {
        const std::stop_callback onStop(stop, [&cancellation] { cancellation->cancel(); });
        return body();
    });
}

}  // namespace tamarindle
