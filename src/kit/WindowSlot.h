// CWindowSlot: where a new main window goes when other MERVOX windows of this user are open. A
// window holds the lowest free slot (a lock on a small file in the user's runtime directory,
// $XDG_RUNTIME_DIR/mervox, else /tmp/mervox-UID) for as long as it lives; the system frees it
// when the process ends, however it ends. Slot 0 is the default place; without a lock to be had
// every window gets slot 0.
// Ownership: a member of the main frame; owns the lock file's descriptor. Threading: main thread.
#pragma once

namespace plat {

class CWindowSlot {
public:
    CWindowSlot();   // takes the lowest free slot
    ~CWindowSlot();  // gives it up
    CWindowSlot(const CWindowSlot&) = delete;
    CWindowSlot& operator=(const CWindowSlot&) = delete;

    int GetSlot() const { return m_slot; }

private:
    int m_fd = -1;
    int m_slot = 0;
};

}  // namespace plat
