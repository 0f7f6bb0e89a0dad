// CHeadlessControl<TKit>: the operations that every headless window and control shares (those of
// CKitControl), answered by its in-memory node.
// Ownership: a base of each headless control. Threading: main thread only.
#pragma once

#include <string>

#include "kit/headless/HeadlessNode.h"

namespace plat {

template <class TKit>
class CHeadlessControl : public TKit, public CHeadlessNode {
public:
    CHeadlessControl(CHeadlessNode* parent, const std::string& name, int id, const KitRect& rect,
                     unsigned style)
        : CHeadlessNode(parent, name, id, rect, style) {}

    bool HasSystemWindow() const override { return IsAlive(); }
    int GetId() const override { return GetNodeId(); }
    void Show(bool show) override { NodeShow(show); }
    bool IsVisible() const override { return NodeVisible(); }
    void Move(const KitRect& rect) override { NodeMove(rect); }
    KitRect GetRect() const override { return NodeRect(); }
    KitRect GetClientRect() const override { return NodeClientRect(); }
    void Destroy() override { NodeDestroy(); }
    void Enable(bool enable) override { NodeEnable(enable); }
    bool IsEnabled() const override { return NodeEnabled(); }
    void SetToolTip(const std::string& tip) override { m_toolTip = tip; }
    std::string GetToolTip() const override { return m_toolTip; }
    void SetAccessibleName(const std::string& name) override { m_accessibleName = name; }
    std::string GetAccessibleName() const override { return m_accessibleName; }

private:
    std::string m_toolTip;
    std::string m_accessibleName;
};

}  // namespace plat
