#include "kit/headless/HeadlessFactory.h"

#include "kit/headless/HeadlessWindow.h"

namespace plat {

std::unique_ptr<CKitWindow> CHeadlessFactory::CreatePopupWindow(const std::string& name,
                                                                const KitRect& rect,
                                                                unsigned style) {
    return std::make_unique<CHeadlessWindow>(nullptr, rect, name, style);
}

}  // namespace plat
