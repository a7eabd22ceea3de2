#pragma once

#include <stdexcept>

namespace tamarindle {

// A message that does not follow the protocol between the program and an
// engine worker: the process at the other end cannot be trusted to go on.
class WorkerProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tamarindle
