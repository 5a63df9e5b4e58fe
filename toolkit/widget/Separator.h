#pragma once

#include "toolkit/widget/Widget.h"

namespace toolkit {

// A thin line in the theme's separator colour; it fills the room it gets,
// so in a column it runs across and in a row it runs down.
class Separator : public Widget {
public:
    static std::shared_ptr<Separator> make() { return std::make_shared<Separator>(); }

protected:
    std::unique_ptr<WidgetRenderer> createRenderer() override;
};

} // namespace toolkit
