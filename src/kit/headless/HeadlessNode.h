// CHeadlessNode: the in-memory system window behind every headless window and control: its
// name, id, rectangle, style, visibility, its place in the tree of windows and whether it still
// exists. Destroying a node destroys its children's nodes; the C++ objects stay with their owners.
// Ownership: a base of each headless control, owned with it; parent and children are not owned.
// Threading: main thread only.
#pragma once

#include <string>
#include <vector>

#include "kit/KitRect.h"

namespace plat {

class CHeadlessNode {
public:
    CHeadlessNode(CHeadlessNode* parent, const std::string& name, int id, const KitRect& rect,
                  unsigned style);
    virtual ~CHeadlessNode();
    CHeadlessNode(const CHeadlessNode&) = delete;
    CHeadlessNode& operator=(const CHeadlessNode&) = delete;

    bool IsAlive() const { return m_alive; }
    const std::string& GetName() const { return m_name; }
    int GetNodeId() const { return m_id; }
    unsigned GetStyle() const { return m_style; }
    CHeadlessNode* GetParentNode() const { return m_parent; }

    // The first descendant (depth first, in creation order) with this id or name, or null.
    CHeadlessNode* FindById(int id) const;
    CHeadlessNode* FindByName(const std::string& name) const;
    template <class T>
    T* FindById(int id) const {
        return dynamic_cast<T*>(FindById(id));
    }
    template <class T>
    T* FindByName(const std::string& name) const {
        return dynamic_cast<T*>(FindByName(name));
    }

    // While set on a window, every creation of a child below it fails (for tests of the paths
    // that handle a failed creation).
    void SetFailCreate(bool fail) { m_failCreate = fail; }
    bool CreationRefused() const;

protected:
    void NodeShow(bool show);
    bool NodeVisible() const { return m_alive && m_visible; }
    void NodeMove(const KitRect& rect);
    KitRect NodeRect() const { return m_alive ? m_rect : KitRect{}; }
    KitRect NodeClientRect() const;
    void NodeDestroy();
    void NodeEnable(bool enable) { m_enabled = enable; }
    // False while the node or one of its parents is disabled.
    bool NodeEnabled() const;
    // Called when the node's window goes, before its children's.
    virtual void OnNodeDestroyed() {}
    // Called after the node was moved or sized.
    virtual void OnNodeMoved() {}

private:
    CHeadlessNode* m_parent;
    std::vector<CHeadlessNode*> m_children;
    std::string m_name;
    int m_id;
    KitRect m_rect;
    unsigned m_style;
    bool m_visible;
    bool m_alive = true;
    bool m_enabled = true;
    bool m_failCreate = false;
};

}  // namespace plat
