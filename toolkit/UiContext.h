#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "internal/core/Environment.h"
#include "toolkit/Resource.h"

namespace toolkit {

class Theme;
class FontSystem;
struct RgbaImage;

namespace detail {
class MainCalls;
}

// The words on the toolkit's own dialogs (file and folder pickers, colour
// picker, message boxes); a program in another language sets its own.
struct DialogTexts {
    std::string openFile = "Open File";
    std::string openFolder = "Open Folder";
    std::string open = "Open";
    std::string choose = "Choose";
    std::string cancel = "Cancel";
    std::string ok = "OK";
    std::string yes = "Yes";
    std::string no = "No";
    std::string error = "Error";
};

// The toolkit's state for one application: the environment variables it
// was started with (the theme's font files, the scale, the user's folders),
// its theme and the font files the
// theme loaded, its font system, the built-in font files found so far, the
// calls queued for its main thread, the icons decoded so far and its
// clipboard. The application owns one and enters it on its UI thread; a test
// that builds widgets without an application builds and enters its own
// (OwnUiContext). Tasks started from a thread carry the thread's context
// along (core::ThreadContext), so a worker's runOnMain reaches its own
// application. The toolkit's free calls (currentTheme, activeFonts,
// runOnMain, clipboardText, ...) act on the calling thread's context; on a
// thread without one they throw std::logic_error.
class UiContext {
public:
    explicit UiContext(core::Environment env = {});
    ~UiContext();
    UiContext(const UiContext&) = delete;
    UiContext& operator=(const UiContext&) = delete;

    // Fixed at construction; any thread may read it.
    const core::Environment& environment() const { return m_env; }

    // An immutable snapshot, safe to read from any thread.
    std::shared_ptr<const Theme> theme() const;
    void setTheme(std::shared_ptr<const Theme> theme);
    // A font file a theme names by path, loaded once per path (null when it
    // does not load). Safe from any thread.
    ResourcePtr themeFontFile(const std::string& path);

    // Parsed fonts, glyphs, face lists and shaped texts.
    FontSystem& fonts() { return *m_fonts; }
    // A built-in font file by name, looked up once (null when absent).
    ResourcePtr builtinFontFile(std::string_view fileName);

    // Decoded icon images by key (null: did not decode). UI thread only.
    std::optional<std::shared_ptr<const RgbaImage>> icon(const std::string& key) const;
    void keepIcon(const std::string& key, std::shared_ptr<const RgbaImage> image);

    // The clipboard: the window system's once attached (the application's
    // driver), else text kept here.
    struct Clipboard {
        std::function<std::string()> get;
        std::function<void(const std::string&)> set;
    };
    void attachClipboard(Clipboard clipboard);
    void detachClipboard();
    std::string clipboardText() const;
    void setClipboardText(const std::string& text);

    detail::MainCalls& mainCalls() { return *m_calls; }

    // UI thread.
    const DialogTexts& dialogTexts() const { return m_dialogTexts; }
    void setDialogTexts(DialogTexts texts) { m_dialogTexts = std::move(texts); }

    // Makes `context` the calling thread's until destroyed, on that thread.
    class Scope {
    public:
        explicit Scope(const std::shared_ptr<UiContext>& context);
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope();

    private:
        struct Impl;
        std::unique_ptr<Impl> m_impl;
    };

private:
    const core::Environment m_env;
    std::atomic<std::shared_ptr<const Theme>> m_theme;
    std::mutex m_themeFilesMu;
    std::unordered_map<std::string, ResourcePtr> m_themeFiles;
    std::unique_ptr<FontSystem> m_fonts;
    std::mutex m_builtinMu;
    std::unordered_map<std::string, ResourcePtr> m_builtin;
    std::unordered_map<std::string, std::shared_ptr<const RgbaImage>> m_icons;
    mutable std::mutex m_clipboardMu;
    Clipboard m_clipboard;
    std::string m_clipboardText;
    // Shared with the tasks that carry this context: a task that outlives
    // the context still finds a (closed) queue to drop its call into.
    std::shared_ptr<detail::MainCalls> m_calls;
    DialogTexts m_dialogTexts;
};

// The calling thread's context. Throws std::logic_error when the thread has
// none (or its owner is gone).
UiContext& currentUiContext();
// The calling thread's main-call queue, or null when the thread has no
// context.
std::shared_ptr<detail::MainCalls> currentMainCalls();

// A new context, entered on the calling thread for this object's lifetime:
// the one line a test that builds widgets without an application starts
// with.
class OwnUiContext {
public:
    explicit OwnUiContext(core::Environment env = {});
    UiContext& operator*() const { return *m_context; }
    UiContext* operator->() const { return m_context.get(); }

private:
    std::shared_ptr<UiContext> m_context;
    UiContext::Scope m_scope;
};

} // namespace toolkit
