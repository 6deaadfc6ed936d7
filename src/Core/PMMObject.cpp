#include "Core/PMMObject.h"

#include "Core/Log.h"

#include <unordered_set>

namespace {

// The lists live for the whole process and are never torn down: the objects
// still on them at exit (the game runs no sweep after its main loop) are never
// deleted, stay reachable through them, and an object released during the
// static clean-up at exit still finds its list.
std::list<IPMMObject*>& Live()
{
    static auto* list = new std::list<IPMMObject*>;
    return *list;
}

std::list<IPMMObject*>& Pending()
{
    static auto* list = new std::list<IPMMObject*>;
    return *list;
}

// Every object from its construction to its deletion, for Exists.
std::unordered_set<const void*>& Existing()
{
    static auto* set = new std::unordered_set<const void*>;
    return *set;
}

// While the sweep walks the pending list, an AddRef (which a destructor must
// not make, but might) empties the node instead of erasing it, so the node the
// walk stands on never vanishes.
bool g_sweeping = false;

std::uint64_t g_lastSerial = 0;

} // namespace

IPMMObject::IPMMObject() : m_serial(++g_lastSerial)
{
    Existing().insert(this);
    m_livePosition = Live().insert(Live().end(), this);
}

IPMMObject::~IPMMObject()
{
    Existing().erase(this);
}

void IPMMObject::AddRef()
{
    ++m_count;
    if (!m_pending)
        return;
    m_pending = false;
    m_livePosition = Live().insert(Live().end(), this);
    auto& pending = Pending();
    for (auto it = pending.begin(); it != pending.end();) {
        if (*it != this) {
            ++it;
        } else if (g_sweeping) {
            *it = nullptr;
            ++it;
        } else {
            it = pending.erase(it);
        }
    }
}

void IPMMObject::Release()
{
    --m_count;
    if (m_pending || m_count > 0)
        return;
    m_pending = true;
    Live().erase(m_livePosition);
    Pending().push_back(this);
}

void IPMMObject::DeletePending()
{
    auto& pending = Pending();
    g_sweeping = true;
    // Destructors may append to the list; std::list iterators stay valid.
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (IPMMObject* object = *it) {
            *it = nullptr;
            // Gone for the scripts before the destructors of its kind run.
            Existing().erase(object);
            delete object;
        }
    }
    g_sweeping = false;
    pending.clear();
}

void IPMMObject::DumpObjects()
{
    for (IPMMObject* object : Pending())
        if (object)
            LogPrint(GetLogStream(), "Удаленный объект: ссылок - %d, класс - %s, размер - %d bytes", object->m_count,
                     object->GetClassName(), static_cast<int>(object->GetSize()));
    for (IPMMObject* object : Live())
        LogPrint(GetLogStream(), "Живой объект: ссылок - %d, класс - %s, размер - %d bytes", object->m_count,
                 object->GetClassName(), static_cast<int>(object->GetSize()));
}

bool IPMMObject::Exists(const void* address)
{
    return address && Existing().count(address) != 0;
}

const std::list<IPMMObject*>& IPMMObject::LiveObjects() { return Live(); }

const std::list<IPMMObject*>& IPMMObject::PendingObjects() { return Pending(); }
