/*
 * Opens a dialog with one text entry per editable language of a single script unit and writes back
 * what the operator changed. The fields read at opening serve twice: they fill the entries, and on
 * save they are the baseline that speechScriptEdits compares the typed text with. Entries and
 * fields are matched by index, so both lists must keep the same order.
 */
#include "internal/ui/scriptwindow/UnitEditDialog.h"

#include <utility>
#include <vector>

#include "internal/ui/script/SpeechScriptManager.h"
#include "internal/ui/scriptwindow/UnitPane.h"
#include "toolkit/MainThread.h"
#include "toolkit/dialogs/Dialogs.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Form.h"
#include "toolkit/widget/Label.h"

namespace ui {

std::shared_ptr<toolkit::Dialog> showSpeechScriptEditDialog(toolkit::Window& window,
    std::shared_ptr<SpeechScriptManager> manager, const speechscript::Script& script, std::int64_t unit,
    std::function<void()> refresh)
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    auto fields = speechScriptEditFields(*manager, script, unit);
    const int rows = speechScriptEditRows(fields.size());

    auto note = toolkit::Label::make("改的是软件里的这份讲稿，Word 文件不变（重新导入 Word 会恢复成 Word "
                                     "里的内容）。改了讲者说的那种语言，软件按改过的内容认讲到哪里。");
    note->setWrapping(toolkit::TextWrap::Word);
    note->setImportance(toolkit::Importance::Low);
    auto form = toolkit::Form::make();
    std::vector<std::shared_ptr<toolkit::Entry>> entries;
    for (const auto& f : fields) {
        auto entry = toolkit::Entry::makeMultiLine(rows);
        entry->setWrapping(toolkit::TextWrap::Word);
        entry->setTextQuietly(f.text);
        form->append(f.label, entry);
        entries.push_back(std::move(entry));
    }

    // The callback holds its own copies of the fields and entry pointers, since it may run after
    // this function has returned; `script` is not captured, so it need only live through the call.
    // The manager is moved in here, so any other use of it must come earlier.
    auto save = [manager = std::move(manager), fields, entries, unit, refresh = std::move(refresh)](bool ok) {
        if (!ok)
            return;
        std::vector<std::string> typed;
        typed.reserve(entries.size());
        for (const auto& e : entries)
            typed.push_back(e->text());
        saveSpeechScriptEdits(*manager, unit, speechScriptEdits(fields, typed));
        if (refresh)
            refresh();
    };
    auto dialog = toolkit::newCustomConfirm("修改这一段 · " + script.Label(unit), "保存", "取消",
        toolkit::newVBox({ note, form }), std::move(save), window);
    dialog->resize({ SpeechScriptEditWidth, speechScriptEditHeight(fields.size()) });
    dialog->show();
    return dialog;
}

} // namespace ui
