/*
 * Lets the user browse folders and choose a file or a folder. open() reads a folder into
 * m_entries, which the list draws from by index, and resets the selection; activate(), goUp(),
 * setFilter() and show() all list through it. A click on a row reaches activate(), which either
 * opens a folder or records the selected file. show() makes the dialog hold itself until answer()
 * or the parent window's close releases it, and answer() turns the button pressed into the
 * callback's result.
 */
#include "toolkit/dialogs/FileDialog.h"

#include <algorithm>

#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "toolkit/Layouts.h"
#include "toolkit/UiContext.h"
#include "toolkit/widget/IconWidget.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/List.h"

namespace toolkit {

namespace fs = std::filesystem;

namespace {

// One row of the listing: an icon and a name.
class FileRow : public Container {
public:
    FileRow()
        : Container(std::make_shared<HBoxLayout>())
    {
        m_icon = std::make_shared<IconWidget>("file");
        m_name = Label::make("M");
        m_name->setTruncation(TextTruncation::Ellipsis);
        setObjects({ m_icon, m_name });
        // Replaces the box layout given to the base class: the border layout needs the icon
        // object, which does not exist until the constructor body runs.
        setLayout(std::make_shared<BorderLayout>(nullptr, nullptr, m_icon, nullptr));
    }
    void set(const fs::directory_entry& e)
    {
        std::error_code ec;
        // With an error code, an entry that has vanished since the listing gets the file icon
        // instead of raising an exception.
        m_icon->setThemeIcon(e.is_directory(ec) ? "folder" : "file");
        m_name->setText(e.path().filename().string());
    }

private:
    std::shared_ptr<IconWidget> m_icon;
    std::shared_ptr<Label> m_name;
};

} // namespace

std::shared_ptr<FileDialog> FileDialog::newFileOpen(Callback callback, Window& parent)
{
    return std::make_shared<FileDialog>(false, std::move(callback), parent);
}

std::shared_ptr<FileDialog> FileDialog::newFolderOpen(Callback callback, Window& parent)
{
    return std::make_shared<FileDialog>(true, std::move(callback), parent);
}

FileDialog::FileDialog(bool folders, Callback callback, Window& parent)
    : m_folders(folders)
    , m_callback(std::move(callback))
{
    m_path = Label::make("");
    m_path->setTruncation(TextTruncation::Ellipsis);
    m_status = Label::make("");
    m_status->setTruncation(TextTruncation::Ellipsis);
    m_status->setImportance(Importance::Low);
    // The list pulls its rows from m_entries on demand. open() can shorten that vector, so the
    // index is checked before use; the cast holds because the list's rows are the FileRow objects
    // made here.
    m_list = List::make([this] { return int(m_entries.size()); }, [] { return std::make_shared<FileRow>(); },
        [this](int i, const ObjectPtr& o) {
            if (i >= 0 && size_t(i) < m_entries.size())
                std::static_pointer_cast<FileRow>(o)->set(m_entries[size_t(i)]);
        });
    m_list->setMinSize({ 420, 300 });
    // A negative index becomes a huge size_t, which activate() rejects as out of range.
    m_list->setOnSelected([this](int i) { activate(size_t(i)); });
    auto up = Button::makeWithIcon("", std::string("move-up"), [this] { goUp(); });
    auto top = newBorder(nullptr, nullptr, up, nullptr, { m_path });
    auto body = newBorder(top, m_status, nullptr, nullptr, { m_list });
    const DialogTexts& texts = currentUiContext().dialogTexts();
    m_dialog = Dialog::make(folders ? texts.openFolder : texts.openFile, body, parent);
    m_dialog->setDismissText(texts.cancel);
    m_dialog->setConfirmText(folders ? texts.choose : texts.open);
    // Escape answers like Cancel, so every close ends in answer().
    m_dialog->setCallback([this](bool ok) { answer(ok); });
}

// Stores the extensions in lower case, as accepts() expects. A folder already set is listed again
// at once; if that fails, the old listing stays and the error is dropped.
void FileDialog::setFilter(std::vector<std::string> extensions)
{
    m_filter.clear();
    for (auto& e : extensions)
        m_filter.push_back(core::toLower(e));
    if (!m_folder.empty())
        (void)open(m_folder);
}

void FileDialog::setLocation(fs::path folder) { m_folder = std::move(folder); }

void FileDialog::setConfirmText(std::string text) { m_dialog->setConfirmText(std::move(text)); }

void FileDialog::setDismissText(std::string text) { m_dialog->setDismissText(std::move(text)); }

// Compares only the last extension: "Photo.PNG" passes for ".png", but "a.tar.gz" has the
// extension ".gz" and does not match a filter of ".tar.gz".
bool FileDialog::accepts(const fs::path& file) const
{
    if (m_filter.empty())
        return true;
    std::string ext = core::toLower(file.extension().string());
    return std::find(m_filter.begin(), m_filter.end(), ext) != m_filter.end();
}

// Collects into local vectors and touches the members only after reading, so a folder that cannot
// be opened leaves the listing, path and selection as they were.
core::Result<> FileDialog::open(const fs::path& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return core::fail(core::sprintf("cannot open folder %q: %s", folder.string(), ec.message()));
    std::vector<fs::directory_entry> dirs, files;
    // An error while advancing ends the loop, and the entries read so far are still shown.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const auto& e = *it;
        std::string name = e.path().filename().string();
        if (name.starts_with("."))
            continue;
        // A separate error code, so that one unreadable entry is skipped without ending the loop
        // through `ec`.
        std::error_code ec2;
        if (e.is_directory(ec2))
            dirs.push_back(e);
        else if (!m_folders && e.is_regular_file(ec2) && accepts(e.path()))
            files.push_back(e);
    }
    auto byName = [](const fs::directory_entry& a, const fs::directory_entry& b) {
        // Lower case on both sides puts "b.txt" before "C.txt"; names that differ only in case
        // count as equal and may come in either order.
        return core::toLower(a.path().filename().string()) < core::toLower(b.path().filename().string());
    };
    std::sort(dirs.begin(), dirs.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    m_entries = std::move(dirs);
    m_entries.insert(m_entries.end(), files.begin(), files.end());
    m_folder = folder;
    // The selection belonged to the previous listing. It has to go before updateState(), which
    // would otherwise leave Open enabled for a file no longer shown.
    m_selected.reset();
    m_status->setText("");
    m_list->unselectAll();
    m_list->refreshItems();
    m_list->scrollToTop();
    updateState();
    return {};
}

void FileDialog::updateState()
{
    m_path->setText(m_folder.string());
    if (auto& c = m_dialog->confirmButton()) {
        // A folder dialog can be confirmed at any time, since its answer is the folder shown; a
        // file dialog needs a selection first.
        if (m_folders || m_selected)
            c->enable();
        else
            c->disable();
    }
}

void FileDialog::activate(size_t index)
{
    if (index >= m_entries.size())
        return;
    // A copy, not a reference: open() replaces m_entries while still reading the path passed to
    // it.
    auto entry = m_entries[index];
    std::error_code ec;
    if (entry.is_directory(ec)) {
        if (auto r = open(entry.path()); !r)
            m_status->setText(r.error().message());
        return;
    }
    m_selected = entry.path();
    m_status->setText(entry.path().filename().string());
    updateState();
}

void FileDialog::goUp()
{
    auto parent = m_folder.parent_path();
    // The root is its own parent, and a relative path of one part such as "docs" has an empty one;
    // both stop here.
    if (parent.empty() || parent == m_folder)
        return;
    if (auto r = open(parent); !r)
        m_status->setText(r.error().message());
}

void FileDialog::show()
{
    fs::path start = m_folder;
    // Without a location the start is the home folder, or the working directory when no home is
    // known.
    if (start.empty()) {
        auto home = core::homeDir(currentUiContext().environment());
        start = home ? *home : core::workingDir();
    }
    auto r = open(start);
    if (!r) {
        // The folder asked for is gone: fall back to the home folder, and
        // report only when nothing can be listed.
        auto home = core::homeDir(currentUiContext().environment());
        if (!home || !open(*home)) {
            if (auto cb = m_callback)
                cb(std::unexpected(r.error()));
            return;
        }
        // Set after the fallback has been listed, because open() clears the status line. The user
        // sees the home folder together with the reason.
        m_status->setText(r.error().message());
    }
    // Held while shown: the dialog's buttons and list reach it through `this`.
    m_self = shared_from_this();
    // Its window's close takes the card away unanswered; nothing reaches
    // the dialog after that, so it lets go of itself.
    m_parentClosed = m_dialog->parent().whenClosed([weak = weak_from_this()] {
        // A weak reference, because the subscription is a member: a strong one would make the
        // dialog keep itself alive through it.
        if (auto self = weak.lock())
            self->m_self.reset();
    });
    m_dialog->show();
}

void FileDialog::hide()
{
    if (m_dialog->shown())
        m_dialog->respond(false);
}

void FileDialog::answer(bool confirmed)
{
    // Takes over the self-hold so that the dialog lives until the callback has returned. Because
    // m_self and the subscription are cleared first, the callback can call show() again and set up
    // new ones.
    auto keep = std::move(m_self);
    m_parentClosed.reset();
    auto cb = m_callback;
    if (!cb)
        return;
    if (!confirmed) {
        // Cancelling is a success without a path, which the callback can tell apart from the error
        // show() reports.
        cb(std::optional<fs::path> {});
        return;
    }
    cb(m_folders ? std::optional<fs::path>(m_folder) : m_selected);
}

} // namespace toolkit
