#pragma once
// Stored settings: the player's persistent key-value store of integers, floats and texts.
// Reads come from an in-memory copy; every change is written through to disk at once.
// Without an open store the same calls work on the in-memory copy alone (unit tests).
// Main thread only.
#include <string>
#include <string_view>

namespace engine::Settings {

// Opens or creates the store at path, replacing the in-memory copy with its contents.
// A file that is not a readable settings database is moved aside and a fresh store started.
// Returns false (after an error line) when no file can be used; the copy then lives in memory.
bool Open(const std::string& path);
void Close();  // writes anything pending and checkpoints; the in-memory copy stays readable
bool IsOpen();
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

// Call at safe moments (scene load, pause): the disk housekeeping that may take milliseconds
// happens here and at Close, never inside a Set.
void Idle();

}  // namespace engine::Settings
