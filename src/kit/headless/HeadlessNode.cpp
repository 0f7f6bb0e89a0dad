#include "kit/headless/HeadlessNode.h"

#include <algorithm>

#include "kit/KitStyle.h"

namespace plat {

CHeadlessNode::CHeadlessNode(CHeadlessNode* parent, const std::string& name, int id,
                             const KitRect& rect, unsigned style)
    : m_parent(parent),
      m_name(name),
      m_id(id),
      m_rect(rect),
      m_style(style),
      m_visible((style & kStyleVisible) != 0) {
    if (m_parent) {
        m_parent->m_children.push_back(this);
    }
}

CHeadlessNode::~CHeadlessNode() {
    // The children outlive their parent's object only when their owners keep them longer; they
    // then stay without a window.
    for (CHeadlessNode* child : m_children) {
        child->NodeDestroy();
        child->m_parent = nullptr;
    }
    if (m_parent) {
        auto& siblings = m_parent->m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

bool CHeadlessNode::NodeEnabled() const {
    for (const CHeadlessNode* node = this; node != nullptr; node = node->m_parent) {
        if (!node->m_enabled) {
            return false;
        }
    }
    return m_alive;
}

CHeadlessNode* CHeadlessNode::FindById(int id) const {
    for (CHeadlessNode* child : m_children) {
        if (child->m_id == id) {
            return child;
        }
        if (CHeadlessNode* found = child->FindById(id)) {
            return found;
        }
    }
    return nullptr;
}

CHeadlessNode* CHeadlessNode::FindByName(const std::string& name) const {
    for (CHeadlessNode* child : m_children) {
        if (child->m_name == name) {
            return child;
        }
        if (CHeadlessNode* found = child->FindByName(name)) {
            return found;
        }
    }
    return nullptr;
}

bool CHeadlessNode::CreationRefused() const {
    for (const CHeadlessNode* node = this; node; node = node->m_parent) {
        if (node->m_failCreate) {
            return true;
        }
    }
    return !m_alive;
}

void CHeadlessNode::NodeShow(bool show) {
    if (m_alive) {
        m_visible = show;
    }
}

void CHeadlessNode::NodeMove(const KitRect& rect) {
    if (m_alive) {
        m_rect = rect;
        OnNodeMoved();
    }
}

KitRect CHeadlessNode::NodeClientRect() const {
    if (!m_alive) {
        return KitRect{};
    }
    int inset = (m_style & kStyleBorder) ? 2 : 0;
    return KitRect{0, 0, std::max(0, m_rect.Width() - inset), std::max(0, m_rect.Height() - inset)};
}

void CHeadlessNode::NodeDestroy() {
    if (!m_alive) {
        return;
    }
    m_alive = false;
    m_visible = false;
    OnNodeDestroyed();
    for (CHeadlessNode* child : m_children) {
        child->NodeDestroy();
    }
}

}  // namespace plat
