// CWaveWindow: the receiver of the notifications of wave devices on the main thread. A device posts
// to the window's post address from any thread; the window delivers each notification later on the
// main thread, in the order posted, through OnWaveMessage, never inside the call that posted it.
// Notifications posted to a window that is destroyed (or never created) are dropped, also those
// already waiting. Ownership: the window belongs to whoever made it; its post address is shared
// with the devices opened on it and outlives the window. Threading: main thread only, except Post.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace plat {

struct WAVEHDR;

class CWaveWindow {
public:
    class CPostAddress;

    CWaveWindow();
    virtual ~CWaveWindow();
    CWaveWindow(const CWaveWindow&) = delete;
    CWaveWindow& operator=(const CWaveWindow&) = delete;

    // Makes the window (never shown); false when there is no event loop to deliver to.
    bool Create(const std::string& title);
    bool HasSystemWindow() const;
    const std::string& GetTitle() const { return m_title; }

    // Where devices post; null before Create.
    std::shared_ptr<CPostAddress> GetPostAddress() const { return m_address; }
    // Posts a notification from any thread; false when the window is gone.
    static bool Post(const std::shared_ptr<CPostAddress>& address, uint32_t message,
                     uint32_t device, WAVEHDR* header);

protected:
    // One notification: MM_WOM_DONE or MM_WIM_DATA, the device's handle, the returned header.
    virtual void OnWaveMessage(uint32_t message, uint32_t device, WAVEHDR* header) = 0;

private:
    friend class CPostAddress;
    std::shared_ptr<CPostAddress> m_address;
    std::string m_title;
};

}  // namespace plat
