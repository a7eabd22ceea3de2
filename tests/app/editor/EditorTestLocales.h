#pragma once

#include <functional>

#include <gtest/gtest.h>

#include "tests/support/DecimalCommaLocale.h"

namespace tamarindle::test {

// Runs the checks under the program's own locale, then again under
// de_DE.UTF-8, whose decimal comma must change nothing.
inline void underEachLocale(const std::function<void()>& checks) {
    {
        SCOPED_TRACE("C locale");
        checks();
    }
    DecimalCommaLocale german;
    ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing: run scripts/install-deps";
    SCOPED_TRACE("de_DE.UTF-8");
    checks();
}

}  // namespace tamarindle::test
