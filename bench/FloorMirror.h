#pragma once

// The floor of a window benchmark: a bare window beside each subject window
// that shows the subject's pixels with the least work. Its canvas holds a
// copy of the subject's canvas tree, object by object (containers, clips,
// rectangles, lines and images at the same places); the images are the very
// pixels the subject painted, handed over as they are, with the columns they
// share with the pixels before them (a typed line), as the subject hands
// them to its own images. So a floor frame uploads no more than the
// subject's (only the columns that changed), draws and presents the same
// changed part, through the same toolkit frame, and leaves out what the
// subject adds: its content, layout, wrapping and painting. Copying happens
// between frames, outside the floor's timing.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "toolkit/Application.h"
#include "toolkit/Canvas.h"
#include "toolkit/Container.h"
#include "toolkit/Image.h"
#include "toolkit/Shapes.h"
#include "toolkit/Window.h"
#include "toolkit/testing/AppProbe.h"

namespace benchutil {

class FloorMirror {
public:
    FloorMirror(toolkit::Application& app, std::shared_ptr<toolkit::Window> subject, const std::string& title)
        : m_subject(std::move(subject))
        , m_floor(app.CreateUndecoratedWindow(title))
    {
        m_floor->setPadded(m_subject->canvas().padded());
        m_floor->setKeyColour(m_subject->keyColour());
        sync();
        m_floor->setContent(m_content.floor);
        for (auto& o : m_overlays)
            m_floor->canvas().addOverlay(o.floor);
        m_floor->resize(m_subject->canvas().size());
        m_floor->show();
    }

    const std::shared_ptr<toolkit::Window>& window() const { return m_floor; }

    // Where the floor's pixels first differ from the subject's, as the two
    // windows' back buffers hold them after their last paints (what their
    // partial presents copied to the screen); empty when they are the same.
    // Reading them back leaves the buffers unknown: each window's next paint
    // is whole.
    std::string difference(toolkit::test::AppProbe& probe) const
    {
        const toolkit::RgbaImage a = probe.capture(*m_subject), b = probe.capture(*m_floor);
        if (a.width != b.width || a.height != b.height)
            return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " against "
                + std::to_string(b.width) + "x" + std::to_string(b.height);
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                if (!std::equal(a.at(x, y), a.at(x, y) + 4, b.at(x, y)))
                    return "pixel " + std::to_string(x) + "," + std::to_string(y) + " of " + m_floor->title();
        return {};
    }
    // Objects of kinds not copied (none in the subtitle windows).
    std::size_t skipped() const { return m_skipped; }

    // Copies what the subject shows now.
    void sync()
    {
        m_changed = false;
        syncNode(m_content, m_subject->canvas().content());
        const auto& overlays = m_subject->canvas().overlays();
        m_overlays.resize(overlays.size());
        for (std::size_t i = 0; i < overlays.size(); ++i)
            syncNode(m_overlays[i], overlays[i]);
        if (m_changed)
            m_floor->canvas().setDirty();
    }

private:
    struct Node {
        toolkit::ObjectPtr subject;
        toolkit::ObjectPtr floor;
        std::vector<Node> children;
        std::shared_ptr<const toolkit::RgbaImage> pixels;
        // The subject image's generation `pixels` came from.
        std::uint64_t generation = 0;
    };

    static toolkit::ObjectPtr makeFloor(const toolkit::ObjectPtr& s)
    {
        if (dynamic_cast<toolkit::Clip*>(s.get()))
            return std::make_shared<toolkit::Clip>();
        if (dynamic_cast<toolkit::Rectangle*>(s.get()))
            return std::make_shared<toolkit::Rectangle>();
        if (dynamic_cast<toolkit::Line*>(s.get()))
            return std::make_shared<toolkit::Line>();
        if (dynamic_cast<toolkit::Image*>(s.get()))
            return std::make_shared<toolkit::Image>();
        if (!s->children().empty() || dynamic_cast<toolkit::Container*>(s.get()))
            return std::make_shared<toolkit::Container>();
        return nullptr;
    }

    template<class T, class V>
    void set(T& field, const V& value)
    {
        if (field != value) {
            field = value;
            m_changed = true;
        }
    }

    void syncNode(Node& n, const toolkit::ObjectPtr& s)
    {
        if (!s)
            return;
        if (n.subject != s) {
            n = Node { s, makeFloor(s), {}, nullptr, 0 };
            if (!n.floor)
                ++m_skipped;
            m_changed = true;
        }
        auto* f = n.floor.get();
        if (!f)
            return;
        if (f->position() != s->position()) {
            f->move(s->position());
            m_changed = true;
        }
        if (f->size() != s->size()) {
            f->resize(s->size());
            m_changed = true;
        }
        if (f->visible() != s->visible()) {
            s->visible() ? f->show() : f->hide();
            m_changed = true;
        }
        if (auto* r = dynamic_cast<toolkit::Rectangle*>(s.get())) {
            auto* fr = static_cast<toolkit::Rectangle*>(f);
            set(fr->fillColor, r->fillColor);
            set(fr->strokeColor, r->strokeColor);
            set(fr->strokeWidth, r->strokeWidth);
            set(fr->cornerRadius, r->cornerRadius);
        } else if (auto* l = dynamic_cast<toolkit::Line*>(s.get())) {
            auto* fl = static_cast<toolkit::Line*>(f);
            set(fl->strokeColor, l->strokeColor);
            set(fl->strokeWidth, l->strokeWidth);
        } else if (auto* i = dynamic_cast<toolkit::Image*>(s.get())) {
            auto* fi = static_cast<toolkit::Image*>(f);
            if (n.pixels != i->image() || n.generation != i->generation()) {
                // The subject's kept columns hold of the pixels its image
                // showed before, which the floor's shows only when it copied
                // that generation too: after a missed one, all goes up.
                const bool fromLast = n.pixels && n.generation + 1 == i->generation();
                n.pixels = i->image();
                n.generation = i->generation();
                // Placed by the copy of the subject's size and position, as
                // the subject's display places its own lines: new pixels ask
                // for painting only, not for a layout of the window.
                fi->setPlacedImage(n.pixels, fromLast ? i->keptColumns() : 0);
                m_changed = true;
            }
            set(fi->fillMode, i->fillMode);
            set(fi->translucency, i->translucency);
        }
        auto* fc = dynamic_cast<toolkit::Container*>(f);
        if (!fc)
            return;
        const auto kids = s->children();
        bool rebuilt = n.children.size() != kids.size();
        n.children.resize(kids.size());
        for (std::size_t k = 0; k < kids.size(); ++k) {
            const auto before = n.children[k].floor;
            syncNode(n.children[k], kids[k]);
            rebuilt = rebuilt || before != n.children[k].floor;
        }
        if (rebuilt) {
            std::vector<toolkit::ObjectPtr> objs;
            for (auto& c : n.children)
                if (c.floor)
                    objs.push_back(c.floor);
            fc->setObjects(std::move(objs));
            m_changed = true;
        }
    }

    std::shared_ptr<toolkit::Window> m_subject;
    std::shared_ptr<toolkit::Window> m_floor;
    Node m_content;
    std::vector<Node> m_overlays;
    std::size_t m_skipped = 0;
    bool m_changed = false;
};

// Brings the windows to where a measured frame redraws and presents only
// what changed, on either side. A window's first paint swaps its buffers,
// after which its back buffer holds nothing known, so its next paint is
// whole again; and the window system reports a window's first exposure
// (another whole paint) when it will. So every window paints whole once
// more, and frames run until one presents nothing in any of them, at most
// `maxFrames`.
inline void settle(toolkit::test::AppProbe& probe, const std::vector<std::shared_ptr<toolkit::Window>>& ws, int maxFrames = 100)
{
    for (const auto& w : ws)
        w->repaintWhole();
    auto presents = [&] {
        std::uint64_t n = 0;
        for (const auto& w : ws)
            n += w->presentCount();
        return n;
    };
    for (int i = 0; i < maxFrames; ++i) {
        const std::uint64_t before = presents();
        probe.runFrames(1);
        if (presents() == before)
            return;
    }
}

// Each window's present count, to count what they present from here on.
inline std::vector<std::uint64_t> presentCounts(const std::vector<std::shared_ptr<toolkit::Window>>& ws)
{
    std::vector<std::uint64_t> n;
    for (const auto& w : ws)
        n.push_back(w->presentCount());
    return n;
}

// The pixels the windows presented since `before` (presentCounts), each in
// one frame: a paint presents the part it redrew (the whole window when the
// buffers are swapped, which redraws it whole).
inline double presentedPixels(const std::vector<std::shared_ptr<toolkit::Window>>& ws, const std::vector<std::uint64_t>& before)
{
    double n = 0;
    for (std::size_t i = 0; i < ws.size() && i < before.size(); ++i)
        if (ws[i]->presentCount() != before[i]) {
            const toolkit::PixelRect r = ws[i]->lastRedrawn();
            n += double(r.width) * double(r.height);
        }
    return n;
}

// What one side of a floor benchmark did over the measured frames.
struct FloorWork {
    std::uint64_t uploaded = 0;
    double presentedPixels = 0;
};

// A floor does no more than its subject and shows what it shows: fails the
// case when it uploaded or presented more, or when a floor window's pixels
// differ from its subject window's. `subjectName` names the subject's
// windows in the message.
inline void checkFloor(benchmark::State& state, const std::string& subjectName, FloorWork subject, FloorWork floor,
    const std::vector<std::unique_ptr<FloorMirror>>& mirrors, toolkit::test::AppProbe& probe)
{
    std::string difference;
    for (const auto& m : mirrors)
        if (difference.empty())
            difference = m->difference(probe);
    if (floor.uploaded > subject.uploaded)
        checkFailed(state, "the floor uploaded " + std::to_string(floor.uploaded) + " bytes, the " + subjectName + " "
            + std::to_string(subject.uploaded));
    else if (floor.presentedPixels > subject.presentedPixels)
        checkFailed(state, "the floor presented " + std::to_string(std::uint64_t(floor.presentedPixels)) + " pixels, the "
            + subjectName + " " + std::to_string(std::uint64_t(subject.presentedPixels)));
    else if (!difference.empty())
        checkFailed(state, "the floor shows other pixels than the " + subjectName + ": " + difference);
}

} // namespace benchutil
