// The second base of everything that holds default-pool resources or state
// tied to them. Listeners are told, in the order they were created, that the
// device is lost before it is reset and that it was reset after a successful
// reset.
#pragma once

#include <list>

class IPDeviceListener {
public:
    virtual void OnLostDevice() = 0;
    virtual void OnResetDevice() = 0;
    virtual ~IPDeviceListener();

    IPDeviceListener(const IPDeviceListener&) = delete;
    IPDeviceListener& operator=(const IPDeviceListener&) = delete;

    // The listeners in notification order (for tests).
    static const std::list<IPDeviceListener*>& Listeners();

protected:
    IPDeviceListener();

private:
    std::list<IPDeviceListener*>::iterator m_position;
};

// Called by the renderer's device reset only: lost before Reset, reset after
// a successful Reset.
void NotifyDeviceLost();
void NotifyDeviceReset();
