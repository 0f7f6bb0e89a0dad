// CHeadlessFactory: makes headless popup windows; the factory in use until another is installed.
// Ownership: one static instance (see KitFactory). Threading: main thread only.
#pragma once

#include "kit/KitFactory.h"

namespace plat {

class CHeadlessFactory : public CKitFactory {
public:
    std::unique_ptr<CKitWindow> CreatePopupWindow(const std::string& name, const KitRect& rect,
                                                  unsigned style) override;
};

}  // namespace plat
