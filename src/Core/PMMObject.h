// The engine object: an intrusive reference count and deferred deletion.
//
// A release to zero moves the object to the pending-deletion list; it stays
// usable until the sweep at the end of the main loop's pass deletes it, unless
// an AddRef takes it back first.
#pragma once

#include <cstdint>
#include <list>

class IPMMObject {
public:
    virtual ~IPMMObject();
    virtual void AddRef();
    virtual void Release();
    virtual std::uint32_t GetSize() = 0;
    virtual const char* GetClassName() = 0;

    // Deletes every object on the pending-deletion list, including those that
    // the destructors release to zero on the way.
    static void DeletePending();
    // Hands one line per pending, then per live object to the log sink.
    static void DumpObjects();

    std::int32_t GetRefCount() const { return m_count; }
    bool IsPending() const { return m_pending; }

    // Whether an engine object stands at the address: created and not yet
    // deleted (a pending object counts until the sweep). One hash probe; the
    // address is never dereferenced, so any value may be asked about.
    static bool Exists(const void* address);
    // A number no other object of the process had. An address that Exists
    // answers for and this number together name one object, also once a
    // deleted object's address is handed to a new one.
    std::uint64_t GetSerial() const { return m_serial; }

    // The two lists, for the object report and tests.
    static const std::list<IPMMObject*>& LiveObjects();
    static const std::list<IPMMObject*>& PendingObjects();

protected:
    IPMMObject();

private:
    IPMMObject(const IPMMObject&) = delete;
    IPMMObject& operator=(const IPMMObject&) = delete;

    std::list<IPMMObject*>::iterator m_livePosition;
    std::uint64_t m_serial;
    bool m_pending = false;
    std::int32_t m_count = 0;
};
