#include "os/ModalScope.h"

namespace plat {

namespace {

int g_modalDepth = 0;

}  // namespace

CModalScope::CModalScope() {
    ++g_modalDepth;
}

CModalScope::~CModalScope() {
    --g_modalDepth;
}

bool InModalLoop() {
    return g_modalDepth > 0;
}

}  // namespace plat
