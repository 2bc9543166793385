#pragma once
// For engine stores that keep their own tables in the settings database (the purchase ledger):
// one transaction over their rows and settings values together. Not for game code.
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace engine::Settings {

// The open settings connection, or nullptr while the store lives in memory.
sqlite3* Connection();

// Integer settings a transaction writes, in order.
using StagedInts = std::vector<std::pair<std::string, int>>;

// Runs `body` inside one write transaction on the settings connection, then writes the
// integers it staged in the same transaction. The in-memory copy takes them only after the
// commit. A body that returns false, or a failed write or commit, rolls everything back and
// changes nothing. Without an open store the body runs and the staged values go to memory.
// `beforeCommit` runs after every write, just before the commit.
bool RunTransaction(const std::function<bool(StagedInts& ints)>& body,
                    const std::function<void()>& beforeCommit = {});

}  // namespace engine::Settings
