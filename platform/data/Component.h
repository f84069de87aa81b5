// The component tree: a component may have an owner, which destroys it with
// itself; it has a name unique among its owner's components, knows when it is
// being destroyed, and tells the components that asked for it when it goes.
//
// A component with an owner is freed by its owner (or deleted directly, which
// takes it out of its owner's list); one without an owner belongs to whoever
// created it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace db {

enum class TOperation : std::uint8_t { opInsert, opRemove };

class TComponent {
public:
    explicit TComponent(TComponent* owner = nullptr);
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    // Marks the component as being destroyed, tells every component that
    // asked for it, frees its owned components (last added first) and leaves
    // its owner.
    virtual ~TComponent();

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    // An empty name or an identifier not used by another component of the
    // same owner (compared without case); EDatabaseError otherwise.
    virtual void SetName(std::string_view name);

    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(static_cast<std::size_t>(index)); }
    // The owned component of that name (without regard to case), or nullptr.
    TComponent* FindComponent(std::string_view name) const;

    // True from the start of destruction on.
    bool Destroying() const { return destroying_; }

    // `other` is told (Notification with opRemove) when this component is
    // destroyed, and this one when `other` is; the link is mutual.
    void FreeNotification(TComponent* other);
    void RemoveFreeNotification(TComponent* other);

    // Takes `component` into the owned list or out of it.
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

protected:
    // Told when a component owned by this one is inserted or removed, and when
    // a component this one asked to be told about is destroyed.
    virtual void Notification(TComponent* component, TOperation operation);

private:
    TComponent* owner_ = nullptr;
    std::string name_;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
    bool destroying_ = false;
};

} // namespace db
