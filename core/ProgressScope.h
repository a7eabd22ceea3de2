#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace tamarindle {

// A slice of one call's progress, from `lower` to `upper` of the whole 0 to 1.
// Work reports a fraction of its own (0 to 1) into the scope it was given; a
// step made of sub-steps cuts its scope into equal children. All scopes of one
// call share one Shared value, which publishes a value to the handler only
// when it rises: on the first report, by at least 0.001, or to 1 or more.
//
// A scope is a small immutable value: copy it freely, across threads.
class ProgressScope {
public:
    using Handler = std::function<void(double)>;

    // The published value and the handler of one root scope.
    class Shared {
    public:
        explicit Shared(Handler handler) : handler_(std::move(handler)) {}

        // Publishes the mapped value when it passes the filter, calling the
        // handler with the lock held (so values arrive in increasing order).
        void publish(double mapped);

    private:
        std::mutex lock_;
        double value_ = -1;  // below 0 until the first publication
        Handler handler_;
    };

    // A silent scope over 0 to 1.
    ProgressScope() = default;
    // A root over 0 to 1 that publishes to the handler; an empty handler gives
    // a silent root. The handler is called with the progress lock held: it must
    // be short and must not report into the same tree.
    explicit ProgressScope(Handler handler);
    ProgressScope(std::shared_ptr<Shared> shared, double lower, double upper);

    // The constant silent scope for callers that want no progress.
    static ProgressScope silent() { return {}; }

    // Maps a fraction of this slice's work (clamped to 0...1; a non-finite one
    // is ignored) into the whole range and publishes it when it passes.
    void report(double fraction) const;

    // The index-th of `count` equal parts of this slice (the index is not
    // checked); a count below 1 gives this scope itself.
    ProgressScope child(int index, int count) const;

    bool isSilent() const { return !shared_; }
    double lower() const { return lower_; }
    double upper() const { return upper_; }

private:
    std::shared_ptr<Shared> shared_;
    double lower_ = 0;
    double upper_ = 1;
};

}  // namespace tamarindle
