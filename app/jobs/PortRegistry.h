#pragma once

#include <functional>
#include <memory>

namespace tamarindle {

// The one instance of a window port that a later part of the program
// provides: it installs a factory, and the instance is made on first use and
// kept until another factory is installed. Main thread only.
template <typename Port>
class PortRegistry {
public:
    using Factory = std::function<std::unique_ptr<Port>()>;

    // The process's registry of the port.
    static PortRegistry& process() {
        static PortRegistry registry;
        return registry;
    }

    Port* get() {
        if (!instance_ && factory_) instance_ = factory_();
        return instance_.get();
    }

    void setFactory(Factory factory) {
        factory_ = std::move(factory);
        instance_.reset();
    }

private:
    Factory factory_;
    std::unique_ptr<Port> instance_;
};

}  // namespace tamarindle
