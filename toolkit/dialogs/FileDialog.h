#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/Result.h"
#include "internal/core/Subscription.h"
#include "toolkit/widget/Dialog.h"

namespace toolkit {

class Label;
class List;

// The toolkit's own open-file and folder dialogs: a folder's sub-folders and
// (for files) the files that pass the extension filter, with a button to go
// up. Tapping a folder opens it; tapping a file selects it; Open (or Return)
// answers with the chosen file, or for a folder dialog with the folder shown.
//
// The callback gets the chosen path, nothing when the user cancelled, or an
// error when no folder could be listed at all. The dialog keeps itself alive
// while it is shown; when its window closes it goes with it, unanswered.
class FileDialog : public std::enable_shared_from_this<FileDialog> {
public:
    using Callback = std::function<void(core::Result<std::optional<std::filesystem::path>>)>;

    static std::shared_ptr<FileDialog> newFileOpen(Callback callback, Window& parent);
    static std::shared_ptr<FileDialog> newFolderOpen(Callback callback, Window& parent);

    // Extensions with their dot (".png"), compared without case. Empty: all
    // files.
    void setFilter(std::vector<std::string> extensions);
    // The folder shown first (the home folder by default).
    void setLocation(std::filesystem::path folder);
    void setConfirmText(std::string text);
    void setDismissText(std::string text);
    void resize(Size size) { m_dialog->resize(size); }
    void show();
    // Closes as Cancel would.
    void hide();

    const std::shared_ptr<Dialog>& dialog() const { return m_dialog; }
    const std::filesystem::path& folder() const { return m_folder; }
    // Folders first, then files, each sorted by name without case.
    const std::vector<std::filesystem::directory_entry>& entries() const { return m_entries; }
    // Opens a folder or selects a file of the listing, as a tap does.
    void activate(size_t index);
    void goUp();
    std::optional<std::filesystem::path> selectedFile() const { return m_selected; }
    // Whether a file name passes the filter.
    bool accepts(const std::filesystem::path& file) const;

    FileDialog(bool folders, Callback callback, Window& parent);

private:
    core::Result<> open(const std::filesystem::path& folder);
    void answer(bool confirmed);
    void updateState();

    bool m_folders;
    Callback m_callback;
    std::vector<std::string> m_filter;
    std::filesystem::path m_folder;
    std::optional<std::filesystem::path> m_selected;
    std::vector<std::filesystem::directory_entry> m_entries;
    std::shared_ptr<Dialog> m_dialog;
    std::shared_ptr<Label> m_path, m_status;
    std::shared_ptr<List> m_list;
    std::shared_ptr<FileDialog> m_self;
    // The parent's close, watched while the dialog is shown.
    core::Subscription m_parentClosed;
};

} // namespace toolkit
