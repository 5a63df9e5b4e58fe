#pragma once

#include <string>
#include <vector>

#include "toolkit/widget/Widget.h"

namespace toolkit {

class Button;

struct AccordionItem {
    std::string title;
    ObjectPtr detail;
    bool open = false;
};

// Sections with a header each; tapping a header shows or hides the section's
// detail. With multiOpen off, opening one section closes the others.
class Accordion : public Widget {
public:
    explicit Accordion(std::vector<AccordionItem> items = {});
    static std::shared_ptr<Accordion> make(std::vector<AccordionItem> items)
    {
        return std::make_shared<Accordion>(std::move(items));
    }

    const std::vector<AccordionItem>& items() const { return m_items; }
    void append(AccordionItem item);
    bool isOpen(int i) const;
    void open(int i);
    void close(int i);
    void toggle(int i);
    void closeAll();
    bool multiOpen() const { return m_multiOpen; }
    void setMultiOpen(bool m) { m_multiOpen = m; }
    std::shared_ptr<Button> header(int i) const;

protected:
    std::unique_ptr<WidgetRenderer> createRenderer() override;

private:
    std::vector<AccordionItem> m_items;
    bool m_multiOpen = false;
};

} // namespace toolkit
