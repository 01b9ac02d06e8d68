#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

namespace qf {

// A container entry that start-up fills once; empty until then (or for good, when the
// service behind it could not be started).
template <typename T>
class ValueProvider {
public:
    T *read() const { return value_.get(); }
    bool isEmpty() const { return !value_; }
    void set(std::shared_ptr<T> value) { value_ = std::move(value); }

private:
    std::shared_ptr<T> value_;
};

// A container entry whose object is created on first read and then kept for the life of the
// container. A failed creation is not cached: the next read tries again.
template <typename T>
class LazyProvider {
public:
    using Factory = std::function<std::shared_ptr<T>()>;

    explicit LazyProvider(const char *name) : name_(name) {}

    void setFactory(Factory factory) { factory_ = std::move(factory); }

    T &read() {
        if (!value_) {
            if (!factory_)
                throw std::logic_error(std::string(name_) + " is not available in this build");
            value_ = factory_();
        }
        return *value_;
    }

    // The object if it was created already; never creates it.
    T *peek() const { return value_.get(); }

    // Drops the object so that the next read creates it anew from the current entries.
    void invalidate() { value_.reset(); }

private:
    const char *name_;
    Factory factory_;
    std::shared_ptr<T> value_;
};

} // namespace qf
