#include "toolkit/UiContext.h"

#include <stdexcept>

#include "internal/core/ThreadContext.h"
#include "toolkit/MainThread.h"
#include "toolkit/Theme.h"
#include "toolkit/image/RgbaImage.h"
#include "toolkit/text/BuiltinFonts.h"
#include "toolkit/text/FontSystem.h"

namespace toolkit {

namespace {

// What a thread carries of its context: the context itself only weakly, so
// a task outliving it never ends it (its font workers would be joined from
// one of their own), and the queue strongly, so such a task's main-thread
// call is dropped rather than lost in freed memory.
struct UiLink {
    std::weak_ptr<UiContext> context;
    std::shared_ptr<detail::MainCalls> calls;
};

// Decoded icons kept before the cache starts over.
constexpr size_t kIconLimit = 256;

} // namespace

struct UiContext::Scope::Impl {
    explicit Impl(const std::shared_ptr<UiContext>& context, std::shared_ptr<detail::MainCalls> calls)
        : entered(std::make_shared<UiLink>(UiLink { context, std::move(calls) }))
    {
    }
    core::ThreadContext::Enter<UiLink> entered;
};

UiContext::UiContext(core::Environment env)
    : m_env(std::move(env))
    , m_theme(std::make_shared<const DefaultTheme>())
    , m_fonts(std::make_unique<FontSystem>())
    , m_calls(std::make_shared<detail::MainCalls>())
{
}

UiContext::~UiContext()
{
    // Tasks that carried the context and outlive it post into a closed
    // queue: their calls are dropped, and whatever is still queued runs now
    // so that nobody waits on it forever.
    m_calls->stop();
}

std::shared_ptr<const Theme> UiContext::theme() const { return m_theme.load(); }

void UiContext::setTheme(std::shared_ptr<const Theme> theme)
{
    m_theme.store(theme ? std::move(theme) : std::make_shared<const DefaultTheme>());
}

ResourcePtr UiContext::themeFontFile(const std::string& path)
{
    std::lock_guard lk(m_themeFilesMu);
    if (auto it = m_themeFiles.find(path); it != m_themeFiles.end())
        return it->second;
    auto r = m_fonts->files().open(path);
    return m_themeFiles[path] = r ? *r : nullptr;
}

ResourcePtr UiContext::builtinFontFile(std::string_view fileName)
{
    std::lock_guard lk(m_builtinMu);
    if (auto it = m_builtin.find(std::string(fileName)); it != m_builtin.end())
        return it->second;
    return m_builtin[std::string(fileName)] = detail::searchFontFile(m_fonts->files(), fileName);
}

std::optional<std::shared_ptr<const RgbaImage>> UiContext::icon(const std::string& key) const
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    auto it = m_icons.find(key);
    if (it == m_icons.end())
        return std::nullopt;
    return it->second;
}

void UiContext::keepIcon(const std::string& key, std::shared_ptr<const RgbaImage> image)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    if (m_icons.size() >= kIconLimit)
        m_icons.clear();
    m_icons[key] = std::move(image);
}

void UiContext::attachClipboard(Clipboard clipboard)
{
    std::lock_guard lk(m_clipboardMu);
    m_clipboard = std::move(clipboard);
}

void UiContext::detachClipboard()
{
    std::lock_guard lk(m_clipboardMu);
    m_clipboard = {};
}

std::string UiContext::clipboardText() const
{
    std::function<std::string()> get;
    {
        std::lock_guard lk(m_clipboardMu);
        if (!m_clipboard.get)
            return m_clipboardText;
        get = m_clipboard.get;
    }
    // The window system is asked without the lock: it may take a while.
    return get();
}

void UiContext::setClipboardText(const std::string& text)
{
    std::function<void(const std::string&)> set;
    {
        std::lock_guard lk(m_clipboardMu);
        if (!m_clipboard.set) {
            m_clipboardText = text;
            return;
        }
        set = m_clipboard.set;
    }
    set(text);
}

UiContext::Scope::Scope(const std::shared_ptr<UiContext>& context)
    : m_impl(std::make_unique<Impl>(context, context ? context->m_calls : nullptr))
{
}

UiContext::Scope::~Scope() = default;

UiContext& currentUiContext()
{
    auto link = core::ThreadContext::current().find<UiLink>();
    if (!link)
        throw std::logic_error("toolkit: no UI context on this thread (an application, or OwnUiContext in a test)");
    auto context = link->context.lock();
    if (!context)
        throw std::logic_error("toolkit: the UI context of this thread is gone");
    // Its owner (the application, a test's OwnUiContext) keeps it alive on
    // the threads that use it.
    return *context;
}

std::shared_ptr<detail::MainCalls> currentMainCalls()
{
    auto link = core::ThreadContext::current().find<UiLink>();
    return link ? link->calls : nullptr;
}

OwnUiContext::OwnUiContext(core::Environment env)
    : m_context(std::make_shared<UiContext>(std::move(env)))
    , m_scope(m_context)
{
}

} // namespace toolkit
