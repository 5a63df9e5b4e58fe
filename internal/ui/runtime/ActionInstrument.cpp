/*
 * Wraps a control's handler so that its use is logged before the handler runs and a slow run is
 * logged after it. Both wrappers take the same path: log, stop if the handler is empty, time the
 * call, compare the time with uiActionSlowAfter.
 */
#include "internal/ui/runtime/ActionInstrument.h"

#include "internal/core/Format.h"

namespace ui {

const char* const instrumentedButtonNames[25] = { "投屏开关", "重置翻译框", "保存位置", "背景图窗口开关",
    "窗口置顶开关", "窗口透明开关", "选择背景图", "清除背景图", "ASR开关", "翻译开关", "音频采集开关",
    "目标语言多选", "切换识别语言", "ASR识别配置", "热词识别优化", "会议场景", "会议AI控制台", "讲稿模式",
    "语言单独样式配置", "敏感词配置", "替换词配置", "文字阴影开关", "清空输入", "账户", "显示样式(暂无入口)" };
const char* const instrumentedSelectNames[4] = { "ASR引擎", "断句模式", "服务器区域", "识别语言" };

std::function<void()> instrumentedTap(DiagLoggerPtr logger, const core::Clock& clock, std::string name,
    std::function<void()> handler)
{
    return [logger = std::move(logger), &clock, name = std::move(name), handler = std::move(handler)] {
        // Written before the handler runs, so the press is on record even when the handler is
        // empty, throws or never returns.
        diagPrintf(logger, "ui_action button=%q", name);
        if (!handler)
            return;
        // Read after the first log line, so the time spent writing that line does not count
        // against the handler.
        const auto start = clock.now();
        handler();
        const auto elapsed = clock.now() - start;
        if (elapsed > uiActionSlowAfter)
            diagPrintf(logger, "ui_action_slow button=%q elapsed=%s（回调在 UI 线程上执行，界面这段时间是卡住的）", name,
                elapsed);
    };
}

std::function<void(const std::string&)> instrumentedChange(DiagLoggerPtr logger, const core::Clock& clock,
    std::string name, std::function<void(const std::string&)> handler)
{
    return [logger = std::move(logger), &clock, name = std::move(name), handler = std::move(handler)](
               const std::string& value) {
        diagPrintf(logger, "ui_action select=%q value=%q", name, value);
        if (!handler)
            return;
        const auto start = clock.now();
        handler(value);
        const auto elapsed = clock.now() - start;
        // The comparison is strict: a handler that takes exactly 150 ms is not reported.
        if (elapsed > uiActionSlowAfter)
            diagPrintf(logger, "ui_action_slow select=%q elapsed=%s", name, elapsed);
    };
}

} // namespace ui
