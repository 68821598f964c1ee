#include "Classes.h"

#include <algorithm>

TComponent::TComponent(TComponent* Owner) : OwnerComponent(Owner)
{
    if (OwnerComponent != nullptr) {
        OwnerComponent->Owned.push_back(this);
    }
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (OwnerComponent != nullptr) {
        auto& siblings = OwnerComponent->Owned;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::DestroyComponents()
{
    while (!Owned.empty()) {
        delete Owned.back();  // its destructor unlinks it from Owned
    }
}
