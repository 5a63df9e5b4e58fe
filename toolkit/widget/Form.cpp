/*
 * Builds a container whose objects alternate between caption and field, so a row is found again by
 * position alone.
 */
#include "toolkit/widget/Form.h"

#include "toolkit/Layouts.h"

namespace toolkit {

Form::Form()
    : Container(std::make_shared<FormLayout>())
{
}

std::shared_ptr<Label> Form::append(std::string caption, ObjectPtr field)
{
    auto label = Label::make(std::move(caption));
    add(label);
    add(std::move(field));
    return label;
}

void Form::appendRow(ObjectPtr field)
{
    // The hidden object fills the caption's place and keeps the pairs aligned.
    auto spacer = std::make_shared<CanvasObject>();
    spacer->hide();
    add(spacer);
    add(std::move(field));
}

void Form::setRowVisible(const ObjectPtr& field, bool visible)
{
    const auto& objs = objects();
    // Fields sit at odd indexes, each caption just before: the third row is objects 4 and 5.
    for (size_t i = 1; i < objs.size(); i += 2) {
        if (objs[i] != field)
            continue;
        if (visible) {
            field->show();
            // Rows added without a caption keep their hidden stand-in.
            if (std::dynamic_pointer_cast<Label>(objs[i - 1]))
                objs[i - 1]->show();
        } else {
            field->hide();
            objs[i - 1]->hide();
        }
    }
}

} // namespace toolkit
