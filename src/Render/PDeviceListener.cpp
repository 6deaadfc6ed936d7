#include "Render/PDeviceListener.h"

namespace {

// Created on first use, so that listeners built during static start-up find
// it; its nodes go at exit.
std::list<IPDeviceListener*>& List()
{
    static std::list<IPDeviceListener*> list;
    return list;
}

// While a notification walks the list, a listener that goes away empties its
// node instead of erasing it, so the walk never stands on a freed node.
int g_notifying = 0;

void Notify(void (IPDeviceListener::*call)())
{
    auto& list = List();
    ++g_notifying;
    // Listeners created during the walk are appended and told as well.
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it) ((*it)->*call)();
    if (--g_notifying == 0) list.remove(nullptr);
}

} // namespace

IPDeviceListener::IPDeviceListener()
{
    m_position = List().insert(List().end(), this);
}

IPDeviceListener::~IPDeviceListener()
{
    if (g_notifying)
        *m_position = nullptr;
    else
        List().erase(m_position);
}

const std::list<IPDeviceListener*>& IPDeviceListener::Listeners()
{
    return List();
}

void NotifyDeviceLost()
{
    Notify(&IPDeviceListener::OnLostDevice);
}

void NotifyDeviceReset()
{
    Notify(&IPDeviceListener::OnResetDevice);
}
