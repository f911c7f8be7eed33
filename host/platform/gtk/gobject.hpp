#pragma once
// Owning reference to a GObject: one unref when it goes.
#include <glib-object.h>

#include <utility>

namespace quor::platform::gtk {

template <class T>
class Ref {
public:
    Ref() = default;
    static Ref adopt(T* p) { return Ref(p); }  // takes over a reference the caller owns
    static Ref retain(T* p) {
        if (p) g_object_ref(p);
        return Ref(p);
    }
    Ref(const Ref& o) : p_(o.p_) {
        if (p_) g_object_ref(p_);
    }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() {
        if (p_) g_object_unref(p_);
    }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    explicit Ref(T* p) : p_(p) {}
    T* p_ = nullptr;
};

}  // namespace quor::platform::gtk
