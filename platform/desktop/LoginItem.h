#pragma once

namespace tamarindle {

// Whether the program opens when the user logs in.
class LoginItem {
public:
    enum class Status {
        notRegistered,
        enabled,
        // The registration waits for the user's approval (never on Linux).
        requiresApproval,
        // The program cannot be registered from where it is.
        notFound,
    };

    virtual ~LoginItem() = default;

    virtual Status status() const = 0;
    // Register or unregister; failures throw std::exception, whose what()
    // says what went wrong.
    virtual void enable() = 0;
    virtual void disable() = 0;
};

}  // namespace tamarindle
