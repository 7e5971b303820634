#pragma once
// Reference-counted component objects: the base interface every component
// interface derives from, the standard interfaces of the runtime, a smart
// pointer that holds one reference, and a helper base for implementations.
//
// Conventions: AddRef adds a reference and Release drops one (the object
// destroys itself when the last one goes); QueryInterface hands out a new
// reference to the interface with the given id, or fails with E_NOINTERFACE
// and a null pointer. Objects are never deleted through an interface pointer.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "component/com_text.h"
#include "component/guid.h"
#include "component/hresult.h"

namespace component {

class IUnknown {
public:
    virtual HRESULT QueryInterface(const Guid& iid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// Error information: a description of the most recent failure of a call.
class IErrorInfo : public IUnknown {
public:
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;

protected:
    ~IErrorInfo() = default;
};

// Offered by objects whose failures leave error information for the thread;
// answers S_OK for the interfaces whose methods do so.
class ISupportErrorInfo : public IUnknown {
public:
    virtual HRESULT InterfaceSupportsErrorInfo(const Guid& iid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

// Offered by objects that need a step to reach their running state.
class IRunnableObject : public IUnknown {
public:
    virtual HRESULT Run() = 0;

protected:
    ~IRunnableObject() = default;
};

inline constexpr Guid IID_IUnknown = GuidLiteral("{00000000-0000-0000-C000-000000000046}");
inline constexpr Guid IID_IRunnableObject = GuidLiteral("{00000126-0000-0000-C000-000000000046}");
inline constexpr Guid IID_IErrorInfo = GuidLiteral("{1CF2B120-547D-101B-8E65-08002B2BD119}");
inline constexpr Guid IID_ISupportErrorInfo = GuidLiteral("{DF0B3D60-548F-101B-8E65-08002B2BD119}");

// Holds one reference to an object, or nothing.
template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Shares the object: adds a reference of its own.
    explicit ComPtr(T* object) noexcept : object_(object) {
        if (object_ != nullptr) object_->AddRef();
    }
    ComPtr(const ComPtr& other) noexcept : ComPtr(other.object_) {}
    ComPtr(ComPtr&& other) noexcept : object_(other.Detach()) {}
    ComPtr& operator=(const ComPtr& other) noexcept {
        ComPtr copy(other);
        std::swap(object_, copy.object_);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr moved(std::move(other));
        std::swap(object_, moved.object_);
        return *this;
    }
    ~ComPtr() { Reset(); }

    // Takes over a reference that the caller owned.
    static ComPtr Adopt(T* object) noexcept {
        ComPtr held;
        held.object_ = object;
        return held;
    }

    T* Get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    // Drops the reference, leaving the pointer empty.
    void Reset() noexcept {
        if (T* object = std::exchange(object_, nullptr)) object->Release();
    }
    // Hands the reference over to the caller.
    T* Detach() noexcept { return std::exchange(object_, nullptr); }
    // Drops the reference and gives the address to pass as an out-parameter.
    T** Put() noexcept {
        Reset();
        return &object_;
    }

    // Asks the object for another interface; `out` is emptied on failure.
    template <class U>
    HRESULT QueryInterface(const Guid& iid, ComPtr<U>* out) const {
        out->Reset();
        if (object_ == nullptr) return E_POINTER;
        void* raw = nullptr;
        const HRESULT hr = object_->QueryInterface(iid, &raw);
        if (Failed(hr)) return hr;
        *out = ComPtr<U>::Adopt(static_cast<U*>(raw));
        return hr;
    }

private:
    T* object_ = nullptr;
};

// Implements the reference count of an object that offers `Interfaces`;
// `Derived` (a final class) implements QueryInterface and the interfaces'
// own methods. Make objects with MakeComObject.
template <class Derived, class... Interfaces>
class ComObject : public Interfaces... {
public:
    std::uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t Release() override {
        const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            std::unique_ptr<Derived> last(static_cast<Derived*>(this));
        }
        return left;
    }

protected:
    ComObject() = default;
    ~ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    // Answers a request for interface `I` with this object's `I` part,
    // reached through its interface `Via` when `I` is a base of several.
    template <class I, class Via = I>
    HRESULT Offer(void** object) {
        *object = static_cast<I*>(static_cast<Via*>(static_cast<Derived*>(this)));
        AddRef();
        return S_OK;
    }
    static HRESULT NoInterface(void** object) {
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    std::atomic<std::uint32_t> refs_{1};
};

// Makes an object whose one reference is held by the result; `T` must be a
// ComObject. The result points at the interface `I` of the object.
template <class I, class T, class... Args>
ComPtr<I> MakeComObject(Args&&... args) {
    auto object = std::make_unique<T>(std::forward<Args>(args)...);
    return ComPtr<I>::Adopt(static_cast<I*>(object.release()));
}

}  // namespace component
