#pragma once

#include <cstdint>

// What a commit of the recognised text hands on: the utterance the cue store
// recorded, its length, whether it ends a sentence and whether the committed
// text holds anything to translate. The live joint turns
// it into the translation road's call; a recognition test records it.
namespace ui {

struct SentenceCommit {
    std::uint64_t utteranceID = 0;
    int runes = 0;
    bool sentenceEnd = false;
    bool committedText = false;
};

// Called on the UI thread, once per commit, after the committed text, its
// views and the cue store have taken the sentence.
class CommitPort {
public:
    virtual ~CommitPort() = default;
    virtual void onSentenceCommitted(const SentenceCommit& commit) = 0;
};

} // namespace ui
