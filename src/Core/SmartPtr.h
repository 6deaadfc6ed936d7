// A pointer that owns one reference to an engine object.
#pragma once

#include "Core/PMMObject.h"

#include <type_traits>
#include <utility>

template <class T>
class SmartPtr {
public:
    SmartPtr() = default;
    SmartPtr(std::nullptr_t) {}
    SmartPtr(T* object) : m_object(object)
    {
        if (m_object)
            m_object->AddRef();
    }
    SmartPtr(const SmartPtr& other) : SmartPtr(other.m_object) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SmartPtr(const SmartPtr<U>& other) : SmartPtr(other.Get())
    {
    }
    ~SmartPtr()
    {
        if (m_object)
            m_object->Release();
    }

    // Releases the held object first and adds the reference afterwards; the
    // release cannot delete anything at once, so assigning the held object to
    // itself is safe even with a count of one.
    SmartPtr& operator=(T* object)
    {
        if (m_object)
            m_object->Release();
        m_object = object;
        if (m_object)
            m_object->AddRef();
        return *this;
    }
    SmartPtr& operator=(const SmartPtr& other) { return *this = other.m_object; }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SmartPtr& operator=(const SmartPtr<U>& other)
    {
        return *this = other.Get();
    }
    SmartPtr& operator=(std::nullptr_t) { return *this = static_cast<T*>(nullptr); }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator==(const SmartPtr& other) const { return m_object == other.m_object; }
    bool operator==(const T* other) const { return m_object == other; }

private:
    T* m_object = nullptr;
};
