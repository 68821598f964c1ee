// Base classes: objects, and components that own and free other components.
#pragma once

#include <functional>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* Owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

protected:
    // Frees owned components, newest first; derived classes call it before
    // tearing down what those components live in.
    void DestroyComponents();

private:
    TComponent* OwnerComponent;
    std::vector<TComponent*> Owned;
};
