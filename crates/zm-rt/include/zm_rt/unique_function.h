#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace zm_rt {

template <class Signature>
class UniqueFunction;

// A callable that owns what it calls and can only be moved: the one type for
// jobs, continuations and callbacks that hold move-only state (a promise, a
// unique_ptr, a coroutine handle). The Mac's C++ library has no
// standard move-only function type, so this stands in for it with the two properties
// the hot paths rely on: a callable of up to six pointers lives inside the
// object (no allocation per job or continuation), and moving never throws
// (queues of jobs and the pool's hand-off move them under a lock).
template <class R, class... Args>
class UniqueFunction<R(Args...)> {
  public:
    UniqueFunction() noexcept = default;
    UniqueFunction(std::nullptr_t) noexcept {}

    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, UniqueFunction> &&
             std::is_invocable_r_v<R, std::decay_t<F>&, Args...>)
        UniqueFunction(F&& f) {  // NOLINT: converts like std::function
        using Stored = std::decay_t<F>;
        if constexpr (std::is_pointer_v<Stored> || std::is_member_pointer_v<Stored>) {
            if (f == nullptr) return;  // a null pointer makes an empty function
        }
        if constexpr (kFitsInside<Stored>) {
            ::new (static_cast<void*>(storage_)) Stored(std::forward<F>(f));
            ops_ = &kInsideOps<Stored>;
        } else {
            ::new (static_cast<void*>(storage_)) Stored*(new Stored(std::forward<F>(f)));
            ops_ = &kOutsideOps<Stored>;
        }
    }

    UniqueFunction(UniqueFunction&& other) noexcept : ops_(other.ops_) {
        if (ops_) {
            ops_->move(storage_, other.storage_);
            other.ops_ = nullptr;
        }
    }

    UniqueFunction& operator=(UniqueFunction&& other) noexcept {
        if (this != &other) {
            reset();
            if (other.ops_) {
                other.ops_->move(storage_, other.storage_);
                ops_ = std::exchange(other.ops_, nullptr);
            }
        }
        return *this;
    }

    UniqueFunction& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    UniqueFunction(const UniqueFunction&) = delete;
    UniqueFunction& operator=(const UniqueFunction&) = delete;

    ~UniqueFunction() { reset(); }

    explicit operator bool() const noexcept { return ops_ != nullptr; }
    friend bool operator==(const UniqueFunction& f, std::nullptr_t) noexcept { return !f; }

    // Calling an empty function is a programming error, as with std::function.
    R operator()(Args... args) { return ops_->call(storage_, std::forward<Args>(args)...); }

  private:
    static constexpr std::size_t kInsideSize = 6 * sizeof(void*);
    static constexpr std::size_t kInsideAlign = alignof(std::max_align_t);

    template <class F>
    static constexpr bool kFitsInside =
        sizeof(F) <= kInsideSize &&
        alignof(F) <= kInsideAlign&& std::is_nothrow_move_constructible_v<F>;

    struct Ops {
        R (*call)(void* storage, Args&&... args);
        // Move-constructs into `to` and destroys what `from` held.
        void (*move)(void* to, void* from) noexcept;
        void (*destroy)(void* storage) noexcept;
    };

    template <class F>
    static R call_inside(void* storage, Args&&... args) {
        return invoke(*std::launder(static_cast<F*>(storage)), std::forward<Args>(args)...);
    }
    template <class F>
    static void move_inside(void* to, void* from) noexcept {
        F* source = std::launder(static_cast<F*>(from));
        ::new (to) F(std::move(*source));
        source->~F();
    }
    template <class F>
    static void destroy_inside(void* storage) noexcept {
        std::launder(static_cast<F*>(storage))->~F();
    }

    template <class F>
    static F*& held(void* storage) noexcept {
        return *std::launder(static_cast<F**>(storage));
    }
    template <class F>
    static R call_outside(void* storage, Args&&... args) {
        return invoke(*held<F>(storage), std::forward<Args>(args)...);
    }
    template <class F>
    static void move_outside(void* to, void* from) noexcept {
        ::new (to) F*(held<F>(from));
    }
    template <class F>
    static void destroy_outside(void* storage) noexcept {
        delete held<F>(storage);
    }

    template <class F>
    static R invoke(F& f, Args&&... args) {
        if constexpr (std::is_void_v<R>) {
            std::invoke(f, std::forward<Args>(args)...);
        } else {
            return std::invoke(f, std::forward<Args>(args)...);
        }
    }

    template <class F>
    static constexpr Ops kInsideOps{&call_inside<F>, &move_inside<F>, &destroy_inside<F>};
    template <class F>
    static constexpr Ops kOutsideOps{&call_outside<F>, &move_outside<F>, &destroy_outside<F>};

    void reset() noexcept {
        if (ops_) std::exchange(ops_, nullptr)->destroy(storage_);
    }

    alignas(kInsideAlign) std::byte storage_[kInsideSize];
    const Ops* ops_ = nullptr;
};

}  // namespace zm_rt
