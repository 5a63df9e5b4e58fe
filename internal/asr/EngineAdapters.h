/*
 * Fits the concrete recognition engines to the interfaces the rest of the recognition code calls,
 * by forwarding each call to a shared engine object. A template base carries what the two
 * DashScope engines have in common and takes the interface as its base class, so one set of
 * overrides serves both. The Azure adapter stands apart because its sessions deliver another
 * result type. The adapters hold no state besides the engine pointer.
 */
#pragma once

#include <memory>

#include "internal/asr/AzureSidecarEngine.h"
#include "internal/asr/DashScopeInferenceEngine.h"
#include "internal/asr/QwenRealtimeEngine.h"
#include "internal/asr/EngineSeams.h"

// The three recognition engines as the recognition road uses them.
namespace asr {

// What both DashScope engines offer alike: sessions whose refused
// handshake wraps errQwenAuthFailed, audio, and Stop.
template<class Seam, class Engine>
class DashScopeEngineAdapterBase : public Seam {
public:
    // The engine must not be null: Start, Stop, Feed and engine() use the pointer without checking
    // it.
    explicit DashScopeEngineAdapterBase(std::shared_ptr<Engine> engine)
        : m_engine(std::move(engine))
    {
    }
    SessionQueues<QwenRealtimeResult> Start(const core::Context& ctx, std::string_view language) override
    {
        auto q = m_engine->Start(ctx, language);
        return { std::move(q.results), std::move(q.errors) };
    }
    void Stop() override { m_engine->Stop(); }
    // For the inference engine this is true after a handshake refused with 401 or 403; a 500 wraps
    // a different error and gives false.
    bool isAuthFailure(const core::Error& err) const override { return err.is(errQwenAuthFailed); }
    bool Feed(std::span<const std::uint8_t> pcm) override { return m_engine->Feed(pcm); }
    // The reference stays valid only while this adapter or another owner holds the engine.
    Engine& engine() const { return *m_engine; }

protected:
    // Protected, so that derived adapters can forward calls that just their own engine offers.
    std::shared_ptr<Engine> m_engine;
};

class QwenRealtimeEngineAdapter final : public DashScopeEngineAdapterBase<QwenEngine, QwenRealtimeEngine> {
public:
    using DashScopeEngineAdapterBase::DashScopeEngineAdapterBase;
};

class DashScopeInferenceEngineAdapter final
    : public DashScopeEngineAdapterBase<DashScopeEngine, DashScopeInferenceEngine> {
public:
    using DashScopeEngineAdapterBase::DashScopeEngineAdapterBase;
    // The engine applies the range itself: a maxSentences outside 1..5 counts as 5.
    void NoteRecognizedSentence(std::string_view text, int maxSentences) override
    {
        m_engine->NoteRecognizedSentence(text, maxSentences);
    }
    void SetModel(std::string_view model) override { m_engine->SetModel(model); }
    std::string Model() const override { return m_engine->Model(); }
    void SetSemanticPunctuation(bool on) override { m_engine->SetSemanticPunctuation(on); }
    bool SemanticPunctuationEnabled() const override { return m_engine->SemanticPunctuationEnabled(); }
};

class AzureSidecarEngineAdapter final : public AzureEngine {
public:
    explicit AzureSidecarEngineAdapter(std::shared_ptr<AzureSidecarEngine> engine)
        : m_engine(std::move(engine))
    {
    }
    SessionQueues<AzureSidecarResult> Start(const core::Context& ctx, std::string_view language) override
    {
        auto q = m_engine->Start(ctx, language);
        return { std::move(q.results), std::move(q.errors) };
    }
    bool Feed(std::span<const std::uint8_t> pcm) override { return m_engine->Feed(pcm); }
    AzureSidecarEngine& engine() const { return *m_engine; }

private:
    std::shared_ptr<AzureSidecarEngine> m_engine;
};

} // namespace asr
