/*
 * Keeps the process's one factory pointer and makes popup windows through it; while that pointer
 * is null, each request goes to a static headless factory instead.
 */
#include "kit/KitFactory.h"

#include "kit/headless/HeadlessFactory.h"

namespace plat {

static CHeadlessFactory g_headlessFactory;
static CKitFactory* g_factory = nullptr;

void SetKitFactory(CKitFactory* factory) {
    g_factory = factory;
}

CKitFactory& GetKitFactory() {
    return g_factory ? *g_factory : g_headlessFactory;
}

std::unique_ptr<CKitWindow> CreatePopupWindow(const std::string& name, const KitRect& rect,
                                              unsigned style) {
    return GetKitFactory().CreatePopupWindow(name, rect, style);
}

}  // namespace plat
