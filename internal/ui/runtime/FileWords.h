#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "internal/core/Result.h"
#include "internal/core/UserFile.h"

// The operator's words for what the program's stores do with the user's
// files: a file a read refused (where it is now, why, what to do), a save
// or a removal that did not happen, a key that cannot be used. The stores
// say kinds (core::UnreadFile, core::NotWritten); these are their sentences,
// for the start-up card and the status line alike.
namespace ui {

struct UnreadWords {
    std::string why;
    std::string todo;
};
UnreadWords unreadWords(const core::UnreadFile& file);
// One line of the start-up card: "<where it is now>: <why>。<what to do>".
std::string unreadLine(const core::UnreadFile& file);
// A file a save found changed under it that did not read, set aside on the
// way: what the status line says of it.
std::string setAsideWords(const core::UnreadFile& file);

// A failed write or removal of a store's file, or a protection key that
// cannot be used, in the operator's words naming the file; any other error:
// its own message.
std::string fileFailureWords(const core::Error& err);

// Why a file of the program's own under the user's folders (a download's
// ".part", a log) could not be opened or written, when the error is such a
// file's: no regular file there, or the system's refusal. None for any other
// error (the network's).
std::optional<std::string> localFileWords(const core::Error& err);

// How big a cap is ("1 MB", "8 KB", "32 字节").
std::string sizeWords(std::size_t bytes);

} // namespace ui
