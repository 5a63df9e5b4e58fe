#pragma once

#include <string>

#include "toolkit/Container.h"
#include "toolkit/widget/Label.h"

namespace toolkit {

// Rows of a caption and a field; rows without a caption give the field the
// whole width. Hiding a row's field hides its caption too.
class Form : public Container {
public:
    Form();
    static std::shared_ptr<Form> make() { return std::make_shared<Form>(); }

    // Adds a row; returns the caption label.
    std::shared_ptr<Label> append(std::string caption, ObjectPtr field);
    void appendRow(ObjectPtr field);
    // Shows or hides a row by its field.
    void setRowVisible(const ObjectPtr& field, bool visible);
};

} // namespace toolkit
