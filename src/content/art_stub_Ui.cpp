#include "content/art_canvas.h"
namespace content::art { void registerUi() {} }
