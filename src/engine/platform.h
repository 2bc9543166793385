#pragma once
// Facts about the application and the device, and the few things the game asks of the OS.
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
// Opens an address with the desktop's handler (never through a shell), or with the platform
// hooks' opener when one is set (engine/platform_hooks.h).
bool OpenURL(const std::string& url);
void Quit();
bool isFocused();
}  // namespace Application

namespace Permissions {
bool HasUserAuthorizedPermission(const std::string& name);
void RequestUserPermission(const std::string& name);  // granted at once on desktop
}  // namespace Permissions

// The desktop's clipboard through the platform hooks; without them, a text kept in the context.
namespace Clipboard {
std::string Get();
void Set(const std::string& text);
}  // namespace Clipboard

}  // namespace engine
