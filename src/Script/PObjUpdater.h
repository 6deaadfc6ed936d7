// A task that calls one member function of one object every pass; the level
// runs its per-frame update through one.
#pragma once

#include "Core/PTask.h"

#include <cstdint>
#include <cstring>

class CPObjUpdater : public IPTask {
public:
    // The target is not referenced: whoever binds it keeps it alive while the
    // task runs. thisAdjustment is added to the target's address before the
    // call.
    template <class T, class R>
    CPObjUpdater(std::int32_t group, T* target, R (T::*method)(), std::int32_t thisAdjustment = 0)
        : m_group(group), m_target(target), m_thisAdjustment(thisAdjustment), m_invoke(&Invoke<T, R>)
    {
        static_assert(sizeof(method) <= sizeof(m_method), "member function pointer too large");
        std::memcpy(m_method, &method, sizeof(method));
    }

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPObjUpdater"; }
    std::int32_t GetKind() override { return m_group; }

    void Update() override { m_invoke(static_cast<char*>(m_target) + m_thisAdjustment, m_method); }

private:
    template <class T, class R> static void Invoke(void* object, const unsigned char* stored)
    {
        R (T::*method)();
        std::memcpy(&method, stored, sizeof(method));
        (static_cast<T*>(object)->*method)();
    }

    std::int32_t m_group;
    void* m_target;
    std::int32_t m_thisAdjustment;
    void (*m_invoke)(void*, const unsigned char*);
    alignas(void*) unsigned char m_method[2 * sizeof(void*)];
};
