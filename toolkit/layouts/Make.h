/*
 * Declares one function per common layout, each taking its objects by value so that callers can
 * move a list in. Spacing arguments may be left out, which passes an empty optional on.
 */
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "toolkit/Container.h"

namespace toolkit {

// Short ways to build the common containers.
std::shared_ptr<Container> newVBox(std::vector<ObjectPtr> objects, std::optional<float> gap = std::nullopt);
std::shared_ptr<Container> newHBox(std::vector<ObjectPtr> objects, std::optional<float> gap = std::nullopt);
std::shared_ptr<Container> newStack(std::vector<ObjectPtr> objects);
std::shared_ptr<Container> newPadded(std::vector<ObjectPtr> objects, std::optional<float> padding = std::nullopt);
std::shared_ptr<Container> newCenter(std::vector<ObjectPtr> objects);

} // namespace toolkit
