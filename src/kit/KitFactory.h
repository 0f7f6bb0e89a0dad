// CKitFactory: makes the top-level (popup) windows of the window kit, which have no parent to
// make them. One factory is installed per process: the headless one unless the client installs
// the Qt one. Ownership: the installed factory is not owned by the kit (the headless one is a
// static of the kit). Threading: main thread only.
#pragma once

#include <memory>
#include <string>

#include "kit/KitRect.h"
#include "kit/KitWindow.h"

namespace plat {

class CKitFactory {
public:
    virtual ~CKitFactory() = default;
    // A top-level window at rect (screen coordinates) with window text name, or null.
    virtual std::unique_ptr<CKitWindow> CreatePopupWindow(const std::string& name,
                                                          const KitRect& rect, unsigned style) = 0;
};

// Installs factory (not owned; it must outlive its use); null restores the headless one.
void SetKitFactory(CKitFactory* factory);
CKitFactory& GetKitFactory();

// A popup window made by the installed factory.
std::unique_ptr<CKitWindow> CreatePopupWindow(const std::string& name, const KitRect& rect,
                                              unsigned style);

}  // namespace plat
