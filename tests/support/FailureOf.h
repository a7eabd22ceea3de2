#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/ConversionFailure.h"

namespace tamarindle::test {

// The failure the body throws; a body that returns fails the test.
inline ConversionFailure failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const ConversionFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure";
    return ConversionFailure::invalid("");
}

// The message of the failure the body throws, or "(no failure)".
inline std::string failureMessage(const std::function<void()>& body) {
    try {
        body();
    } catch (const ConversionFailure& failure) {
        return failure.message();
    }
    return "(no failure)";
}

}  // namespace tamarindle::test
