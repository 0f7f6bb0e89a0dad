// CQtFactory: makes the Qt kit's popup windows; the client installs one with SetKitFactory.
// Ownership: the client's entry owns it for the whole run. Threading: main thread only.
#pragma once

#include "kit/KitFactory.h"

namespace plat {

class CQtFactory : public CKitFactory {
public:
    std::unique_ptr<CKitWindow> CreatePopupWindow(const std::string& name, const KitRect& rect,
                                                  unsigned style) override;
};

}  // namespace plat
