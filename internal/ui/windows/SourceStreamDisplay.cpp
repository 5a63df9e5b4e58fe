#include "internal/ui/windows/SourceStreamDisplay.h"

#include <cmath>

#include "internal/ui/windows/StreamLinePainter.h"
#include "toolkit/Canvas.h"
#include "toolkit/MainThread.h"
#include "toolkit/Window.h"

namespace ui {

class SourceStreamRenderer final : public toolkit::WidgetRenderer {
public:
    SourceStreamRenderer(SourceStreamDisplay& display, const StreamTextEngine& engine)
        : m_display(display)
        , m_engine(engine)
        , m_background(std::make_shared<toolkit::Rectangle>())
        , m_border(std::make_shared<toolkit::Container>())
        , m_clip(std::make_shared<SourceStreamClip>())
    {
        m_background->fillColor = display.GetStyle().backgroundColor;
        for (auto& e : m_edges) {
            e = std::make_shared<toolkit::Rectangle>();
            m_border->add(e);
        }
        syncObjects();
    }

    void layout(toolkit::Size size) override;
    toolkit::Size minSize() const override
    {
        auto m = m_display.model().MinSize();
        return { m.width, m.height };
    }
    void refresh() override { layout(m_display.size()); }
    std::vector<toolkit::ObjectPtr> objects() const override { return { m_background, m_border, m_clip }; }

private:
    void syncObjects();

    SourceStreamDisplay& m_display;
    const StreamTextEngine& m_engine;
    std::shared_ptr<toolkit::Rectangle> m_background;
    // Four one-unit edges: a stroked rectangle would shade every pixel of
    // the window once more.
    std::shared_ptr<toolkit::Container> m_border;
    std::shared_ptr<toolkit::Rectangle> m_edges[4];
    std::shared_ptr<SourceStreamClip> m_clip;
    std::vector<std::shared_ptr<SourceStreamLineImage>> m_pool;
    std::vector<std::string> m_keys;
    // Width of each slot's image in units: painted columns only, so the
    // transparent rest of a short line costs no upload and no drawing.
    std::vector<float> m_widths;
    // Each slot's last painting, which the next one starts from.
    std::vector<PaintedStreamLine> m_painted;
    std::string m_styleKey;
};

void SourceStreamRenderer::syncObjects()
{
    const std::size_t want = sourceStreamPoolSize(m_display.GetStyle().visibleLines);
    if (m_pool.size() >= want)
        return;
    while (m_pool.size() < want) {
        auto img = std::make_shared<SourceStreamLineImage>();
        img->hide();
        m_pool.push_back(std::move(img));
        m_keys.emplace_back();
        m_widths.push_back(0);
        m_painted.emplace_back();
    }
    std::vector<toolkit::ObjectPtr> objs(m_pool.begin(), m_pool.end());
    m_clip->setObjects(std::move(objs));
}

namespace {

// To the nearest whole unit, halves away from zero.
float roundUnit(float v) { return std::round(v); }

void setDirtyIfShown(toolkit::CanvasObject& o)
{
    if (auto c = o.canvas())
        c->setDirty();
}

} // namespace

void SourceStreamRenderer::layout(toolkit::Size size)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    auto& model = m_display.model();
    ++m_display.m_counters.layouts;
    syncObjects();
    const SourceStreamStyle style = model.GetStyle();
    m_background->fillColor = style.backgroundColor;
    m_background->move({ 0, 0 });
    m_background->resize(size);
    m_border->move({ 0, 0 });
    m_border->resize(size);
    const toolkit::Rect edges[4] = { { 0, 0, size.width, 1 }, { 0, size.height - 1, size.width, 1 },
        { 0, 0, 1, size.height }, { size.width - 1, 0, 1, size.height } };
    for (int i = 0; i < 4; ++i) {
        m_edges[i]->fillColor = style.borderColor;
        m_edges[i]->move({ edges[i].x, edges[i].y });
        m_edges[i]->resize({ edges[i].width, edges[i].height });
    }

    const SourceStreamLayoutPlan& plan = model.planLayout(size.width);
    if (plan.styleKey != m_styleKey) {
        for (auto& k : m_keys)
            k.clear();
        m_styleKey = plan.styleKey;
    }
    m_clip->move({ 0, 0 });
    m_clip->resize({ size.width, plan.clipHeight });

    std::vector<bool> used(m_pool.size(), false);
    for (auto& pl : plan.lines) {
        const std::size_t slot = std::size_t(pl.index) % m_pool.size();
        auto& img = m_pool[slot];
        if (m_keys[slot] != pl.key) {
            // A line typed a character further repaints only from where it
            // changed.
            const auto shown = m_painted[slot].image;
            m_painted[slot] = paintSourceStreamLine(m_engine, style, pl.line, plan.innerWidth, plan.lineHeight, &m_painted[slot]);
            const auto& pixels = m_painted[slot].image;
            const int fullWidth = std::max(1, int(plan.innerWidth + 0.5f));
            m_widths[slot] = pixels ? plan.innerWidth * float(pixels->width) / float(fullWidth) : 0;
            // Painted from what the slot's image shows, the kept columns need
            // not go up again.
            img->setPlacedImage(pixels, shown && img->image() == shown ? m_painted[slot].keptColumns : 0);
            img->text = sourceStreamLineText(pl.line);
            m_keys[slot] = pl.key;
            ++m_display.m_counters.linesRendered;
            setDirtyIfShown(*img);
        }
        if (img->translucency != pl.translucency) {
            img->translucency = pl.translucency;
            setDirtyIfShown(*img);
        }
        img->move({ roundUnit(style.padding), roundUnit(pl.y) });
        img->resize({ m_widths[slot], plan.lineHeight });
        used[slot] = true;
        if (m_widths[slot] > 0)
            img->show();
        else
            img->hide();
    }
    for (std::size_t i = 0; i < m_pool.size(); ++i)
        if (!used[i])
            m_pool[i]->hide();
    // Only the last line is typed into: the other slots let their layers go
    // (a line's layers are as large as its image) and paint whole if they
    // change.
    const std::size_t typing = plan.lines.empty() ? m_pool.size() : std::size_t(plan.lines.back().index) % m_pool.size();
    for (std::size_t i = 0; i < m_painted.size(); ++i)
        if (i != typing)
            m_painted[i].layers.clear();
}

SourceStreamDisplay::SourceStreamDisplay(SourceStreamParts ctx, std::string placeholder)
    : m_model(std::move(ctx), std::move(placeholder))
{
    m_model.setRefreshHandler([this] { refresh(); });
    m_model.setContentRefreshHandler([this] { refreshContent(); });
}

void SourceStreamDisplay::refreshContent()
{
    auto* c = canvas();
    if (!c || (c->window() && !c->window()->visible())) {
        refresh();
        return;
    }
    // Only the lines changed: the display places them itself, and the window
    // repaints. A layout of the window would lay the display out again in
    // the same frame, several times over.
    renderer().layout(size());
    c->setDirty();
}

void SourceStreamDisplay::refresh()
{
    // A hidden window's frames lay nothing out, and its show lays the whole
    // window out again: laying the lines out now would only measure the
    // style's line height, which loads every fallback face its samples need,
    // for a window that may never show (the speaker window at start).
    if (auto* c = canvas(); c && c->window() && !c->window()->visible()) {
        toolkit::CanvasObject::refresh();
        return;
    }
    toolkit::Widget::refresh();
}

std::unique_ptr<toolkit::WidgetRenderer> SourceStreamDisplay::createRenderer()
{
    return std::make_unique<SourceStreamRenderer>(*this, m_model.textEngine());
}

std::shared_ptr<SourceStreamDisplay> newSourceStreamDisplay(SourceStreamParts ctx, std::string placeholder)
{
    return std::make_shared<SourceStreamDisplay>(std::move(ctx), std::move(placeholder));
}

} // namespace ui
