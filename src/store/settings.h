#pragma once
// Stored settings: the player's persistent key-value store of integers, floats and texts.
// Reads come from an in-memory copy; every change is written through to disk at once, except
// while the log worker copies the log into the database file: changes then wait in memory and
// are written together at the first change or Poll after the copy (a few milliseconds later).
// Without an open store the same calls work on the in-memory copy alone (unit tests).
// Main thread only (a worker thread of its own keeps the write-ahead log short).
//
// Faults the player must not notice:
// - a store that cannot be written (read-only folder or file, full disk, another game owning
//   it) is read read-only: the game plays with the stored values, keeps changes in memory and
//   stores them once writing works again (retried every kRetrySeconds by Poll);
// - a failed write is retried the same way; each outage gets one log line, not one a write;
// - a file that is not a readable settings database (or a database without the settings
//   table) is moved aside to <path>.corrupt-<time> and a fresh store started;
// - a row this code cannot have written (wrong type, out of range) is copied to the table
//   settings_quarantine(key, type, value, problem, at) with a log line before the default is
//   used; so is a value read as another type than it holds.
//
// The settings live in the current context's store (store/store.h): each context has its own,
// in memory until Open. Its retries run at the end of every frame and its housekeeping at the
// context's safe moments, through the context's hooks.
//
// Other tables in the same database (the purchase ledger) go through store/transaction.h:
// a transaction commits their rows and settings values together or not at all, and the
// in-memory copy sees the values only after the commit. On a store that cannot be written
// now the connection refuses writes and the transaction fails, changing nothing.
#include <cstdint>
#include <string>
#include <string_view>

namespace store::Settings {

inline constexpr double kRetrySeconds = 2.0;

// Opens or creates the store at path, replacing the in-memory copy with its contents.
// Returns true when the stored values were read (writable or not, see IsWritable); false
// (after an error line) when no file could be read; the copy then lives in memory.
bool Open(const std::string& path);
void Close();  // writes anything pending and checkpoints; the in-memory copy stays readable
bool IsOpen();      // a file is in use, writable or read-only
bool IsWritable();  // changes reach the file now (false during an outage)
// $FISHGAME_DATA_DIR, else $XDG_DATA_HOME/fishgame, else ~/.local/share/fishgame, plus
// "settings.db". Creates the folder.
std::string DefaultPath();

// A key holds one typed value; reading it as another type gives the default.
int GetInt(std::string_view key, int def = 0);
float GetFloat(std::string_view key, float def = 0);
std::string GetString(std::string_view key, std::string_view def = "");
void SetInt(std::string_view key, int v);
void SetFloat(std::string_view key, float v);
void SetString(std::string_view key, std::string_view v);
bool HasKey(std::string_view key);
void DeleteKey(std::string_view key);
void DeleteAll();

// Once a frame with the real time in seconds (the store's frame hook calls it): retries what
// could not be written, at most every kRetrySeconds. Costs nothing while everything is stored.
void Poll(double now);
// At safe moments (scene load, pause, quit: the store's idle hook calls it): retries failed
// writes now and asks the worker thread
// to move the log into the database file. Never waits for the disk beyond a retry.
void Idle();
// Moves the whole log into the database file now and waits for it (tests, measurements).
bool Checkpoint();
// How the log is kept short: a worker thread on its own connection (the default), or small
// checkpoints on the main thread as soon as one is due (for comparing the two). Takes effect
// at the next Open.
void UseLogWorker(bool worker);

}  // namespace store::Settings
