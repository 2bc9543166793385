#pragma once
// Facts about the application and the device, and the few things the game asks of the OS.
#include <functional>
#include <string>

namespace engine {

namespace Application {
std::string version();        // the game's version
std::string engineVersion();  // this engine's version
std::string platform();       // "Linux", "Android", ...
std::string systemLanguage(); // "English", "Vietnamese", ... from the locale
std::string deviceModel();
std::string operatingSystem();
std::string persistentDataPath();  // the player's data folder
// Opens an address with the desktop's handler (never through a shell).
bool OpenURL(const std::string& url);
void Quit();
bool isFocused();
// Tests and front ends replace what opening a URL does.
void SetUrlOpener(std::function<bool(const std::string&)> opener);
const std::string& lastOpenedUrl();
}  // namespace Application

namespace Permissions {
bool HasUserAuthorizedPermission(const std::string& name);
void RequestUserPermission(const std::string& name);  // granted at once on desktop
}  // namespace Permissions

namespace Clipboard {
std::string Get();
void Set(const std::string& text);
void SetBackend(std::function<std::string()> get, std::function<void(const std::string&)> set);
}  // namespace Clipboard

}  // namespace engine
